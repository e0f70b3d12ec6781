#pragma once

// The program's icon in the tray (window mode 4): a 22-point view that the
// tray shows as the icon, opening the main window under it on a click and
// closing it on the next. Tray icons receive no drags, so the icon does not
// open the window while something is dragged over it.

#include <AppKit/NSView.h>

class NSImage;
class NSStatusItem;

// What the icon asks of the program; the application's side answers.
class TStatusItemUIDelegate {
 public:
  virtual ~TStatusItemUIDelegate() = default;
  virtual void statusItemOpenAnimation(NSStatusItem *item, bool animate) = 0;
  virtual void statusItemCloseAnimation(NSStatusItem *item, bool animate) = 0;
  // Whether the window is open; finished tells whether it is fully faded in.
  virtual bool statusItemIsOpenFinishedAnimating(NSStatusItem *item, bool *finished) = 0;
};

class TStatusItemView : public NSView {
 public:
  explicit TStatusItemView(NSRect frame);

  static NSStatusItem *statusItem();
  TStatusItemUIDelegate *delegate() const { return delegate_; }
  void setDelegate(TStatusItemUIDelegate *delegate) { delegate_ = delegate; }
  bool isOpen() const;
  void open(bool animate);
  void close(bool animate);
  // Draws the icon again (in the tray too).
  void redraw();
  // The image shown now: the open one while the window is open.
  NSImage *shownImage() const;

  void mouseDown(NSEvent *event) override;
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~TStatusItemView() override = default;

 private:
  TStatusItemUIDelegate *delegate_ = nullptr;  // not retained: it outlives the item
};

namespace StatusItem {

// Puts the icon into the tray once (a later call while it exists does nothing).
void SetupStatusBarItem(TStatusItemUIDelegate *delegate);
void RemoveStatusBarItem();
void OpenStatusBarItem(bool animate);
void CloseStatusBarItem(bool animate);
void UpdateStatusBarItem();
NSStatusItem *ApplicationStatusItem();

}  // namespace StatusItem
