#pragma once

// The "Edit Desktop" panel: one desktop's title, hot key, picture, icon size,
// grid spacing, snapping, hidden files, icon previews, volumes, text size,
// label position and size. It opens as a small heads-up window of its own or
// inside a bubble popup next to a view, writes changes back to the desktop
// (and marks it changed, so that the document keeps them), and tells its
// delegate when the title, the picture or the size changed. Everything the
// controls show is written to the desktop once more when the panel goes.

#include <AppKit/NSImageView.h>
#include <AppKit/NSKeyComboField.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSViewController.h>

#include <functional>

#include "TObjectUnit.h"

class NSBubblePopupWindow;
class NSButton;
class NSMenu;
class NSObjectWrapper;
class NSPopUpButton;
class NSSlider;
class NSString;
class TDesktop;

// What the panel tells: every message is optional, and answers whether it
// was taken. Each carries the desktop's Cocoa handle.
class TDesktopInfoDelegate {
 public:
  virtual ~TDesktopInfoDelegate() = default;
  virtual bool desktopInfoTitleChanged(NSObjectWrapper *) { return false; }
  virtual bool desktopInfoBackgroundChanged(NSObjectWrapper *) { return false; }
  virtual bool desktopInfoSizeChanged(NSObjectWrapper *) { return false; }
};

// An image view that a click works like a button: a mouse-down sends its
// action to its target, when both are set.
class NSClickableImageView : public NSImageView {
 public:
  explicit NSClickableImageView(NSRect frame = NSZeroRect) : NSImageView(frame) {}
  NSObject *target() const { return target_; }
  void setTarget(NSObject *target) { target_ = target; }  // not retained
  const SEL &action() const { return action_; }
  void setAction(const SEL &action) { action_ = action; }
  void mouseDown(NSEvent *event) override;

 protected:
  ~NSClickableImageView() override = default;

 private:
  NSObject *target_ = nullptr;
  SEL action_;
};

class TDesktopInfoController : public NSViewController,
                               public NSTextFieldDelegate,
                               public NSKeyComboFieldDelegate {
 public:
  // The panel as a window one level above the desktop's window, centred;
  // autoreleased (the window keeps it while it is open).
  static TDesktopInfoController *openWithDesktopAsWindow(TDesktop *desktop);
  // The panel in a bubble popup next to the rect of the view, on the
  // preferred edge (popup edges); the popup keeps it while it is open.
  static TDesktopInfoController *openWithDesktopAsPopover(TDesktop *desktop, NSRect positioningRect,
                                                          NSView *positioningView, int32_t preferredEdge);
  // The panel of the desktop that is open now, or nullptr (not retained).
  static TDesktopInfoController *openController(TDesktop *desktop);

  // Retained (as an NSObject).
  void setDelegate(TDesktopInfoDelegate *delegate);
  TDesktopInfoDelegate *delegate() const { return delegate_; }
  TDesktop *desktop() const { return desktop_.Get(); }
  NSBubblePopupWindow *popupWindow() const { return popupWindow_; }

  // Shows the desktop's settings in the controls.
  void loadDesktop(TDesktop *desktop);

  // The title as the user types it.
  void controlTextDidChange(NSNotification *notification) override;
  // A recorded (or cleared) hot key: registered for the desktop. A
  // combination that cannot be registered (another desktop or program holds
  // it) is refused: the desktop keeps its previous hot key.
  void keyComboFieldDidChange(NSKeyComboField *field) override;
  void desktopSizeChanged(NSObject *sender);
  // Stores the icon size, grid spacing, text size, label position and
  // snapping as the defaults of new desktops.
  void makeDefault(NSObject *sender);
  void showDevicesChanged(NSObject *sender);
  void systemDesktopChanged(NSObject *sender);
  // Asks for a picture file; one that does not read as an image is refused
  // with a warning line and changes nothing.
  void choosePicture(NSObject *sender);
  // A picture of the menu of the system's pictures (its represented path).
  void pictureChanged(NSObject *sender);
  // Writes every control to the desktop.
  void updateDesktop(NSObject *sender);
  // Closes the panel (its window or its popup).
  void done(NSObject *sender);

  // The controls, made by loadView.
  NSTextField *desktopNameField = nullptr;
  NSKeyComboField *hotKeyField = nullptr;
  NSClickableImageView *pictureImageView = nullptr;
  NSSlider *iconSizeSlider = nullptr;
  NSSlider *gridSpacingSlider = nullptr;
  NSButton *snapToGridButton = nullptr;
  NSButton *showHiddenFilesButton = nullptr;
  NSButton *showIconPreviewsButton = nullptr;
  NSButton *showDevicesButton = nullptr;
  NSPopUpButton *textSizeButton = nullptr;
  NSPopUpButton *labelPositionButton = nullptr;
  NSSlider *desktopWidthSlider = nullptr;
  NSSlider *desktopHeightSlider = nullptr;
  NSButton *choosePictureButton = nullptr;
  NSButton *systemDesktopButton = nullptr;
  NSPopUpButton *choosePicturePopupButton = nullptr;
  NSButton *makeDefaultButton = nullptr;
  NSButton *doneButton = nullptr;

  // The panel's size.
  static constexpr CGFloat kWidth = 380;
  static constexpr CGFloat kHeight = 460;

 protected:
  TDesktopInfoController() = default;
  ~TDesktopInfoController() override;
  void loadView() override;

 private:
  // Shows the desktop's picture in the picture view.
  void showPicture();
  // Takes a picture file for the desktop once it reads as an image (checked
  // on a worker; a warning line when it does not), then shows it and tells
  // the delegate.
  void setPicture(NSString *path);
  void tellDelegate(bool (TDesktopInfoDelegate::*message)(NSObjectWrapper *));

  TWeak<TDesktop> desktop_;
  NSBubblePopupWindow *popupWindow_ = nullptr;  // not retained: it keeps this controller
  TDesktopInfoDelegate *delegate_ = nullptr;    // retained
  bool writing_ = false;
};

namespace DesktopInfo {

// The folders of the system's desktop pictures.
NSString *DesktopPicturesFolder();
NSString *SolidColorsFolder();
// Adds an item per picture of the folder (in the folder's order) to the
// menu: titled with the file's name, action pictureChanged: to the target,
// the full path as represented object and, when one is made, its thumbnail.
void BuildDesktopPictureMenu(NSString *folder, NSMenu *menu, TDesktopInfoController *target);
// Opens the panel as a window for the wrapped desktop.
void DesktopEditInfo(NSObjectWrapper *wrapped);
// The picture at path becomes the desktop's background (and marks it
// changed) once a worker has read it as an image; a file that cannot be read
// leaves the picture and warns. Returns at once; `then` is told on the main
// thread whether the picture changed (not when the desktop went meanwhile,
// nor when a later choice for it came first).
void SetDesktopPicture(TDesktop *desktop, NSString *path, std::function<void(bool changed)> then = nullptr);
// The desktop environment's wallpaper of the main screen, or nil where it
// names none.
NSString *SystemDesktopPicture();

}  // namespace DesktopInfo
