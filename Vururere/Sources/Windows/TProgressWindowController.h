#pragma once

// The progress window of the file operations and the compressor: the current
// file's icon, a status message, a bar, a caption under it and a stop button
// that invokes the owner's stop action (or just closes the window). Made
// hidden; shown once; a closed window is not shown again.

#include "TApplicationUtilityWindowController.h"
#include "TResponderUnit.h"

class NSButton;
class NSImageView;
class NSProgressIndicator;
class NSString;
class NSTextField;

class TProgressWindowController : public TApplicationUtilityWindowController {
 public:
  // The window of the named interface ("Progress"), loaded and hidden.
  static TProgressWindowController *CreateWithWindowNibName(const char *name);

  void awakeFromNib();
  // The first call activates the program and shows the window; later ones do nothing.
  void showWindow(NSObject *sender) override;
  // The stop button.
  void cancel(NSObject *sender);
  void windowWillClose(NSNotification *notification) override;

  void setReleasedWhenClosed(bool flag) { releasedWhenClosed = flag; }
  void setCancelAction(const ResponderActionInfo &action) { cancelAction = action; }
  void setTitle(const NSString *title);
  void setMessage(const NSString *message);
  void setCaption(const NSString *caption);
  NSString *messageString() const;
  NSString *captionString() const;
  // The item's icon at 32 by 32 points.
  void setFile(const NSString *path);
  // The bar shows progress of maxProgress; it is indeterminate while either is 0.
  void setProgress(float progress, float maxProgress);
  bool isShown() const { return shown; }

  NSImageView *imageView = nullptr;
  NSTextField *messageField = nullptr;
  NSTextField *captionField = nullptr;
  NSProgressIndicator *progressBar = nullptr;
  NSButton *cancelButton = nullptr;

 protected:
  explicit TProgressWindowController(NSWindow *window);
  ~TProgressWindowController() override;

 private:
  ResponderActionInfo cancelAction;
  bool releasedWhenClosed = false;
  bool shown = false;
};
