/*
 * Keeps one status item for the whole process and the view that draws it and takes its clicks.
 * Whether the window is open is not stored here: the view asks its delegate each time, and passes
 * opening and closing on to it. The functions in StatusItem reach the view through the shared
 * item, so they do nothing before setup or after removal.
 */
#include "TStatusItemView.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSStatusItem.h>

#include "CGUtilities.h"
#include "CocoaImageUtilities.h"

namespace {

NSStatusItem *gStatusItem = nullptr;  // retained
NSImage *gNormalImage = nullptr;      // retained
NSImage *gOpenImage = nullptr;        // retained

void LoadImages() {
  // The images stay loaded when the item is removed, so a later setup uses them again.
  if (gNormalImage) return;
  gNormalImage = NSImageUtilities::initWithResource("/Images/menu_icon.png");
  gOpenImage = NSImageUtilities::initWithResource("/Images/menu_icon_selected.png");
}

TStatusItemView *ViewOf(NSStatusItem *item) {
  return item && item->view() ? item->view()->as<TStatusItemView>() : nullptr;
}

}  // namespace

TStatusItemView::TStatusItemView(NSRect frame) : NSView(frame) {}

NSStatusItem *TStatusItemView::statusItem() { return gStatusItem; }

bool TStatusItemView::isOpen() const {
  bool finished = false;
  // Without a delegate the answer is closed; the finished flag is required by the call but not
  // used.
  return delegate_ && delegate_->statusItemIsOpenFinishedAnimating(statusItem(), &finished);
}

void TStatusItemView::open(bool animate) {
  if (!isOpen() && delegate_) delegate_->statusItemOpenAnimation(statusItem(), animate);
}

void TStatusItemView::close(bool animate) {
  if (isOpen() && delegate_) delegate_->statusItemCloseAnimation(statusItem(), animate);
}

void TStatusItemView::redraw() {
  setNeedsDisplay(true);
  // A view that is not the item's own only marks itself for drawing and leaves the tray alone.
  if (gStatusItem && gStatusItem->view() == this) gStatusItem->updateView();
}

void TStatusItemView::mouseDown(NSEvent *) {
  if (isOpen()) close(true);
  else open(true);
  redraw();
}

NSImage *TStatusItemView::shownImage() const { return isOpen() ? gOpenImage : gNormalImage; }

void TStatusItemView::drawRect(NSRect) {
  const bool open = isOpen();
  if (open && gStatusItem) gStatusItem->drawStatusBarBackgroundInRect(bounds(), true);
  NSImage *image = shownImage();
  if (!image) return;
  const NSSize size = image->size();
  // Centred at its own size: a 16-point image in the 22-point view starts 3 points in from each
  // edge.
  const NSRect place = CGUtilities::CGRectCenter(NSMakeRect(0, 0, size.width, size.height), bounds());
  image->drawInRectRespectFlipped(place, NSZeroRect, NSCompositingOperationSourceOver, 1, true);
}

namespace StatusItem {

void SetupStatusBarItem(TStatusItemUIDelegate *delegate) {
  if (gStatusItem) return;
  LoadImages();
  // The status bar does not hand over ownership of the item, hence the retain, which
  // RemoveStatusBarItem balances.
  gStatusItem = static_cast<NSStatusItem *>(
      NSStatusBar::systemStatusBar()->statusItemWithLength(NSVariableStatusItemLength)->retain());
  gStatusItem->setHighlightMode(true);
  gStatusItem->setImage(gNormalImage);
  gStatusItem->setAlternateImage(gOpenImage);
  auto *view = new TStatusItemView(NSMakeRect(0, 0, 22, 22));
  // The delegate is set before the view goes into the item, so that a first drawing can already
  // ask whether the window is open.
  view->setDelegate(delegate);
  gStatusItem->setView(view);
  view->release();
}

void RemoveStatusBarItem() {
  if (!gStatusItem) return;
  NSStatusBar::systemStatusBar()->removeStatusItem(gStatusItem);
  gStatusItem->release();
  // Clearing the pointer lets SetupStatusBarItem make a new item later.
  gStatusItem = nullptr;
}

void OpenStatusBarItem(bool animate) {
  if (TStatusItemView *view = ViewOf(gStatusItem)) view->open(animate);
}

void CloseStatusBarItem(bool animate) {
  if (TStatusItemView *view = ViewOf(gStatusItem)) view->close(animate);
}

void UpdateStatusBarItem() {
  if (TStatusItemView *view = ViewOf(gStatusItem)) view->redraw();
}

NSStatusItem *ApplicationStatusItem() { return gStatusItem; }

}  // namespace StatusItem
