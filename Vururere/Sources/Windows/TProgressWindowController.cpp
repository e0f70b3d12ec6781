/*
 * Shows a small window with an icon, two lines of text, a bar and a Stop button while an owner's
 * work runs. CreateWithWindowNibName builds it hidden, with empty texts and a moving indeterminate
 * bar; the owner then feeds it through the setters and shows it. Stop invokes the owner's action
 * if one has a target, and the window stays open until someone closes it. On closing, the
 * controller releases itself only if setReleasedWhenClosed(true) was called; otherwise the creator
 * still holds the reference.
 */
#include "TProgressWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSString.h>

#include "NSStringFileObjectUtilities.h"

namespace {

constexpr CGFloat kWidth = 440;
constexpr CGFloat kHeight = 110;

}

// The name is ignored, since there is one fixed layout. The caller receives the reference made by
// new.
TProgressWindowController *TProgressWindowController::CreateWithWindowNibName(const char *) {
  auto *window = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                              false);
  window->setReleasedWhenClosed(false);
  auto *controller = new TProgressWindowController(window);
  window->release();
  controller->loadWindow();
  controller->awakeFromNib();
  return controller;
}

TProgressWindowController::TProgressWindowController(NSWindow *window) : TApplicationUtilityWindowController(window) {
  imageView = addView(new NSImageView(NSMakeRect(20, 54, 32, 32)));
  messageField = addLabel(NSMakeRect(64, 76, kWidth - 84, 20), nullptr);
  // The bar ends at 64 + 290 = 354 and the button starts at 362, which leaves a gap of 8.
  progressBar = addView(new NSProgressIndicator(NSMakeRect(64, 52, kWidth - 150, 16)));
  cancelButton = addView(new NSButton(NSMakeRect(kWidth - 78, 46, 58, 28)));
  cancelButton->setTitle(NSString::stringWithUTF8String("Stop"));
  cancelButton->setTarget(this);
  cancelButton->setAction(SEL(&TProgressWindowController::cancel, "cancel:"));
  captionField = addLabel(NSMakeRect(64, 24, kWidth - 84, 18), nullptr);
}

TProgressWindowController::~TProgressWindowController() = default;

void TProgressWindowController::awakeFromNib() {
  progressBar->setIndeterminate(true);
  progressBar->startAnimation(nullptr);
  NSString *empty = NSString::stringWithUTF8String("");
  setMessage(empty);
  setCaption(empty);
  setTitle(empty);
  centerWindow();
}

void TProgressWindowController::showWindow(NSObject *sender) {
  // The flag is never reset, so a late call can't bring a closed window back.
  if (shown) return;
  shown = true;
  if (NSApp) NSApp->activateIgnoringOtherApps(true);
  TApplicationUtilityWindowController::showWindow(sender);
}

void TProgressWindowController::cancel(NSObject *) {
  // With a target, closing is left to the owner, which may have to wind down its work first.
  if (cancelAction.target) {
    TResponder::InvokeAction(cancelAction);
    return;
  }
  close();
}

void TProgressWindowController::windowWillClose(NSNotification *) {
  // Deferred, because the window is still in the middle of its close call.
  if (releasedWhenClosed) autorelease();
}

void TProgressWindowController::setTitle(const NSString *title) { window()->setTitle(title); }

void TProgressWindowController::setMessage(const NSString *message) { messageField->setStringValue(message); }

void TProgressWindowController::setCaption(const NSString *caption) { captionField->setStringValue(caption); }

NSString *TProgressWindowController::messageString() const { return messageField->stringValue(); }

NSString *TProgressWindowController::captionString() const { return captionField->stringValue(); }

void TProgressWindowController::setFile(const NSString *path) {
  imageView->setImage(path ? NSStringFileObjectUtilities::fileImage(path, 32) : nullptr);
}

void TProgressWindowController::setProgress(float progress, float maxProgress) {
  progressBar->setMaxValue(maxProgress);
  progressBar->setDoubleValue(progress);
  // setProgress(25, 100) shows a quarter, while setProgress(0, 100) shows a bar without a position
  // because nothing is known yet.
  const bool indeterminate = progress == 0 || maxProgress == 0;
  progressBar->setIndeterminate(indeterminate);
  if (!indeterminate) progressBar->stopAnimation(nullptr);
}
