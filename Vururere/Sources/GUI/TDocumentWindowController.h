#pragma once

// One desktop in an ordinary window, opened from a folder (its document is
// "desktop.qvdesktop" inside it) or from a saved desktop document
// (".qvdesktop"). The window keeps the desktop's frame and saves a changed
// desktop when it closes.

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>

#include <optional>

class NSNotification;
class NSString;
class TDesktop;
class TDesktopViewController;

// The document window's ground: its desktop's background.
class TBackgroundView : public NSView {
 public:
  using NSView::NSView;
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~TBackgroundView() override = default;
};

class TDocumentWindowController : public NSWindowController, public NSWindowDelegate {
 public:
  static constexpr const char *kDocumentName = "desktop.qvdesktop";
  static constexpr const char *kDocumentExtension = "qvdesktop";

  // initWithPath: a controller for the folder or document (owned by the
  // caller); nil, after an alert, for a path that is neither or a document
  // that yields no desktop.
  static TDocumentWindowController *openWithPath(const NSString *path);

  TDesktop *desktop() const;
  NSString *documentPath() const { return documentPath_; }
  TDesktopViewController *viewController() const { return viewController_; }
  void showWindow(NSObject *sender) override;
  // Writes the desktop to its document; 0, or the error.
  int32_t saveDesktop();

  // A changed desktop is saved before the window closes; a failed save
  // keeps the window open.
  std::optional<bool> windowShouldClose(NSWindow *window) override;
  void windowDidResize(NSNotification *notification) override;
  void windowDidMove(NSNotification *notification) override;
  void windowWillClose(NSNotification *notification) override;

 protected:
  TDocumentWindowController(NSWindow *window, TDesktop *desktop, NSString *documentPath);
  ~TDocumentWindowController() override;

 private:
  void storeFrame();

  TDesktopViewController *viewController_ = nullptr;  // owned
  NSString *documentPath_ = nullptr;                  // retained
};
