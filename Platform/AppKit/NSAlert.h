// Alerts over QMessageBox: run modally or begun as a sheet on a window
// (window-modal, answered through a completion handler).
#pragma once

#include <AppKit/NSApplication.h>
#include <Foundation/NSObject.h>

#include <functional>
#include <vector>

class NSError;
class NSString;
class NSWindow;

enum NSAlertStyle : NSUInteger { NSAlertStyleWarning = 0, NSAlertStyleInformational = 1, NSAlertStyleCritical = 2 };

class NSAlert : public NSObject {
public:
  NSAlert();  // owned by the caller
  // An alert telling of the error: its description and its recovery suggestion.
  static NSAlert *alertWithError(const NSError *error);  // autoreleased

  NSString *messageText() const;
  void setMessageText(const NSString *text);
  NSString *informativeText() const;
  void setInformativeText(const NSString *text);
  NSAlertStyle alertStyle() const { return style_; }
  void setAlertStyle(NSAlertStyle style) { style_ = style; }
  // Buttons answer NSAlertFirstButtonReturn, then the next numbers, in the
  // order added. An alert without buttons shows "OK".
  void addButtonWithTitle(const NSString *title);
  NSArray *buttonTitles() const;  // autoreleased

  NSModalResponse runModal();
  using CompletionHandler = std::function<void(NSModalResponse)>;
  // Shows the alert attached to the window and returns at once; the handler
  // (which may be empty) gets the answer.
  void beginSheetModalForWindow(NSWindow *window, CompletionHandler handler);
  bool isShowingSheet() const { return sheet_ != nullptr; }
  // Closes a sheet or a modal run with the response.
  void dismissWithResponse(NSModalResponse response);

protected:
  ~NSAlert() override;

private:
  void *makeBox(void *parent);
  NSString *message_;
  NSString *informative_;
  std::vector<NSString *> buttons_;
  NSAlertStyle style_ = NSAlertStyleWarning;
  void *sheet_ = nullptr;  // the QMessageBox while a sheet or run shows
};
