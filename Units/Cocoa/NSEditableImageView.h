#pragma once

// An image well that opens a panel to choose an image file when clicked (if
// asked to) and tells a delegate of every change of its image. Images can
// also be dropped or pasted onto it, as files or as image data.

#include <AppKit/NSControl.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSImageView.h>

class NSEditableImageView;
class NSOpenPanel;
class NSURL;

// The delegate's calls; each defaults to doing nothing.
class NSEditableImageViewDelegate {
 public:
  virtual ~NSEditableImageViewDelegate() = default;
  virtual void imageViewWillShow(NSEditableImageView *view, NSOpenPanel *panel) { (void)view, (void)panel; }
  virtual void imageViewWillHide(NSEditableImageView *view, NSOpenPanel *panel) { (void)view, (void)panel; }
  virtual void imageViewChanged(NSEditableImageView *view) { (void)view; }
  virtual void imageViewChangedNewPath(NSEditableImageView *view, NSString *path) { (void)view, (void)path; }
};

class NSEditableImageView : public NSImageView, public NSDraggingDestination {
 public:
  explicit NSEditableImageView(NSRect frame = NSZeroRect);

  // Not retained: the delegate owns the view (through its own view) and
  // clears itself here before it goes.
  NSEditableImageViewDelegate *delegate() const { return delegate_; }
  void setDelegate(NSEditableImageViewDelegate *delegate) { delegate_ = delegate; }
  NSURL *directoryURL() const { return directoryURL_; }
  void setDirectoryURL(NSURL *url);  // retained

  // Yes: a click opens the panel (the view is its own target with
  // chooseImage:); no: target and action are cleared.
  bool choosesImage() const { return choosesImage_; }
  void setChoosesImage(bool flag);
  NSObject *target() const { return target_; }
  const SEL &action() const { return action_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool flag) { enabled_ = flag; }
  bool isEditable() const { return editable_; }
  void setEditable(bool flag) { editable_ = flag; }

  // The inherited setter, then imageViewChanged: to the delegate, unless
  // the delegate is the one setting it while being told.
  void setImage(NSImage *image) override;
  // The modal panel for one image file, starting in directoryURL.
  void chooseImage(NSObject *sender);

  void mouseDown(NSEvent *event) override;

  // While editable and enabled, the view takes the keyboard; Command-V
  // (the Control key on this platform) pastes.
  bool acceptsFirstResponder() override { return editable_ && enabled_; }
  void keyDown(NSEvent *event) override;
  // The general pasteboard's image file or image data becomes the image,
  // while editable; anything else leaves the image as it is.
  void paste(NSObject *sender);

  // Drops of image files or image data, while editable.
  NSDragOperation draggingEntered(NSDraggingInfo *info) override;
  NSDragOperation draggingUpdated(NSDraggingInfo *info) override { return draggingEntered(info); }
  bool performDragOperation(NSDraggingInfo *info) override;

  // The file name extensions the panel offers.
  static NSArray *imageFileTypes();

 protected:
  ~NSEditableImageView() override;

 private:
  // A new image (owned) from the pasteboard, or nullptr.
  static NSImage *createImageFromPasteboard(NSPasteboard *pasteboard);

  NSEditableImageViewDelegate *delegate_ = nullptr;
  NSURL *directoryURL_ = nullptr;
  bool choosesImage_ = false;
  bool settingImage_ = false;
  bool enabled_ = true;
  bool editable_ = false;
  NSObject *target_ = nullptr;
  SEL action_;
};
