/*
 * Puts an icon in the desktop's tray through one of two backends, picked when the item is made and
 * kept for its life: a StatusNotifierItem when a watcher runs, otherwise a QSystemTrayIcon.
 * Exactly one of notifier_ and tray_ is set, and each change of icon, menu or tooltip goes to that
 * one. Images and custom views alike are turned into a QImage first. Clicks arrive in activated(),
 * which hands them to the view as a mouseDown or opens the menu at iconFrame(). The status bar
 * owns the items through one list for the process.
 */
#include <AppKit/NSStatusItem.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Private/AppKitQt.h"
#include "Private/StatusNotifierItem.h"

namespace {

// Holds one reference to each item, added by statusItemWithLength and given up by
// removeStatusItem.
std::vector<NSStatusItem *> &Items() {
  static std::vector<NSStatusItem *> items;
  return items;
}

QString Text(const NSString *text) { return text ? QString::fromUtf8(text->UTF8String()) : QString(); }

// The image's largest representation as a picture.
QImage PictureOf(const NSImage *image) {
  if (!image) return QImage();
  NSRect rect = NSMakeRect(0, 0, image->size().width, image->size().height);
  CGImageRef picture = image->CGImageForProposedRect(&rect, nullptr, nullptr);
  if (!picture) return QImage();
  // The pixels as they are: an encoded copy would go through Qt's image
  // writers, which load every installed image plugin to find one for PNG.
  size_t stride = 0;
  const uint8_t *rows = CGImageGetARGB32(picture, &stride);
  if (!rows) return QImage();
  // This QImage only borrows the rows, which belong to the picture; the copy below lets the result
  // outlive it.
  const QImage pixels(rows, int(CGImageGetWidth(picture)), int(CGImageGetHeight(picture)), qsizetype(stride),
                      QImage::Format_ARGB32_Premultiplied);
  return pixels.copy();
}

// The header keeps the backends as void pointers; they must be cast back before delete, or no
// destructor would run.
QSystemTrayIcon *Tray(void *tray) { return static_cast<QSystemTrayIcon *>(tray); }
appkit::StatusNotifierItem *Notifier(void *notifier) { return static_cast<appkit::StatusNotifierItem *>(notifier); }

}  // namespace

NSStatusBar *NSStatusBar::systemStatusBar() {
  static NSStatusBar *bar = new NSStatusBar();
  return bar;
}

bool NSStatusBar::isAvailable() {
  appkit::EnsureQtApplication();
  return appkit::StatusNotifierItem::WatcherRuns() || QSystemTrayIcon::isSystemTrayAvailable();
}

NSStatusItem *NSStatusBar::statusItemWithLength(CGFloat length) {
  appkit::EnsureQtApplication();
  auto *item = new NSStatusItem(length);
  Items().push_back(item);  // the bar's reference
  return item;
}

void NSStatusBar::removeStatusItem(NSStatusItem *item) {
  auto &items = Items();
  auto it = std::find(items.begin(), items.end(), item);
  // An item not in the list is left alone, so removing it twice does not release it twice.
  if (it == items.end()) return;
  items.erase(it);
  // Hidden here and not left to the destructor, because someone else may still retain the item.
  if (item->tray_) Tray(item->tray_)->hide();
  item->release();
}

NSStatusItem::NSStatusItem(CGFloat length) : length_(length) {
  if (appkit::StatusNotifierItem::WatcherRuns()) {
    notifier_ = new appkit::StatusNotifierItem([this](QPoint at, bool context) {
      // A null point (0, 0) counts as no position and leaves the last one standing. The rest go
      // through the rectangle conversion with no size, so the origin is the point itself.
      if (!at.isNull()) activatedAt_ = appkit::ScreenRectFromQtRect(QRectF(at, QSizeF(0, 0))).origin;
      activated(context);
    });
    return;
  }
  auto *tray = new QSystemTrayIcon();
  tray_ = tray;
  // A left click shows the menu too, as on a menu bar.
  QObject::connect(tray, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) activated(false);
  });
}

void NSStatusItem::activated(bool context) {
  // A context activation passes the view by and opens the menu, if there is one.
  if (view_ && !context) {
    activateView();
    return;
  }
  if (!menu_) return;
  // Screen coordinates grow upwards, so the least y is the icon's bottom edge and the menu opens
  // from its lower left corner.
  const NSRect icon = iconFrame();
  static_cast<QMenu *>(menu_->platformMenu())
      ->popup(appkit::QtRectFromScreenRect(NSMakeRect(NSMinX(icon), NSMinY(icon), 0, 0)).topLeft().toPoint());
}

NSStatusItem::~NSStatusItem() {
  // The backends go first, so that no click reaches an item whose view and menu are already
  // released.
  delete Tray(tray_);
  delete Notifier(notifier_);
  // The view may outlive the item (a window hangs under it): it leaves the
  // item's window first, so that it has no window rather than a gone one.
  if (viewWindow_) {
    viewWindow_->setContentView(nullptr);
    viewWindow_->release();
  }
  if (view_) view_->release();
  if (menu_) menu_->release();
  if (image_) image_->release();
  if (alternateImage_) alternateImage_->release();
  if (toolTip_) toolTip_->release();
}

void NSStatusItem::setMenu(NSMenu *menu) {
  // Retained before the old one is released, so setting the same menu again cannot free it. The
  // other setters keep this order too.
  if (menu) menu->retain();
  if (menu_) menu_->release();
  menu_ = menu;
  auto *qmenu = menu ? static_cast<QMenu *>(menu->platformMenu()) : nullptr;
  if (tray_) Tray(tray_)->setContextMenu(qmenu);
  if (notifier_) Notifier(notifier_)->SetMenu(qmenu);
  if (qmenu) {
    // The alternate image while the menu is open.
    QObject *context = tray_ ? static_cast<QObject *>(Tray(tray_)) : qmenu;
    QObject::connect(qmenu, &QMenu::aboutToShow, context, [this] { updateIcon(true); });
    QObject::connect(qmenu, &QMenu::aboutToHide, context, [this] { updateIcon(false); });
  }
}

void NSStatusItem::setImage(NSImage *image) {
  if (image) image->retain();
  if (image_) image_->release();
  image_ = image;
  // The icon is set before the tray is shown, as Qt warns about showing a tray icon that has none.
  updateIcon(false);
  // Shown once it has something to show.
  if (image_) showIcon();
}

void NSStatusItem::showIcon() {
  if (tray_) Tray(tray_)->show();
}

// Nothing is redrawn here: the image is looked up when the menu next opens, and used only with
// highlightMode on.
void NSStatusItem::setAlternateImage(NSImage *image) {
  if (image) image->retain();
  if (alternateImage_) alternateImage_->release();
  alternateImage_ = image;
}

void NSStatusItem::setToolTip(const NSString *text) {
  // Copied before the old text is released, so the item's own toolTip() may be passed in.
  NSString *copy = text ? static_cast<NSString *>(text->copy()) : nullptr;
  if (toolTip_) toolTip_->release();
  toolTip_ = copy;
  if (tray_) Tray(tray_)->setToolTip(Text(toolTip_));
  if (notifier_) Notifier(notifier_)->SetToolTip(Text(toolTip_));
}

bool NSStatusItem::isVisible() const {
  if (notifier_) return Notifier(notifier_)->IsRegistered() && (image_ || view_);
  return Tray(tray_)->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void NSStatusItem::updateIcon(bool highlighted) {
  const NSImage *shown = highlighted && highlightMode_ && alternateImage_ ? alternateImage_ : image_;
  const QImage picture = PictureOf(shown);
  if (tray_) Tray(tray_)->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
  if (notifier_) Notifier(notifier_)->SetIcon(picture);
}

// Only y is moved onto a strip; x follows the pointer. On a screen 1080 high with a strip of 30 at
// the top and a side of 22, y becomes 1080 - 30 + 4 = 1054. A strip of 10 gives 1058, flush with
// the screen's edge.
NSRect NSStatusItemFrameAtPointer(NSPoint pointer, NSRect screenFrame, NSRect visibleFrame, CGFloat side) {
  NSRect frame = NSMakeRect(std::round(pointer.x - side / 2), std::round(pointer.y - side / 2), side, side);
  const CGFloat top = NSMaxY(screenFrame) - NSMaxY(visibleFrame);
  const CGFloat bottom = NSMinY(visibleFrame) - NSMinY(screenFrame);
  // With strips at both ends, the one the pointer is in wins; from between them, the top one does.
  const bool inTop = top > 0 && pointer.y >= NSMaxY(visibleFrame);
  const bool inBottom = bottom > 0 && pointer.y < NSMinY(visibleFrame);
  // In the middle of the strip, or at its outer edge when the strip is thinner.
  if (top > 0 && !inBottom) frame.origin.y = NSMaxY(screenFrame) - std::max(top, side) + std::max<CGFloat>(0, (top - side) / 2);
  else if (bottom > 0 && !inTop) frame.origin.y = NSMinY(screenFrame) + std::max<CGFloat>(0, (bottom - side) / 2);
  // Keeps the whole square on the screen: with a right edge at 1920 and a side of 22, x is at most
  // 1898.
  frame.origin.x = std::clamp(frame.origin.x, NSMinX(screenFrame), NSMaxX(screenFrame) - side);
  return frame;
}

void NSStatusItem::setView(NSView *view) {
  if (view == view_) return;
  if (view) view->retain();
  if (view_) {
    // The old view leaves the window before its reference is given up, so the window does not go
    // on showing it.
    if (viewWindow_) viewWindow_->setContentView(nullptr);
    view_->release();
  }
  view_ = view;
  // A click on the icon is the view's: the host does not show the menu.
  if (notifier_) Notifier(notifier_)->SetItemIsMenu(!view_);
  if (!view_) return;
  const NSSize size = view_->frame().size;
  // Made once and kept for later views; activateView gives it the current view's size each time.
  if (!viewWindow_) {
    viewWindow_ = new NSWindow(NSMakeRect(0, 0, size.width, size.height), NSWindowStyleMaskBorderless,
                               NSBackingStoreBuffered, false);
    // Closing the window must not use up the item's reference, which the destructor releases.
    viewWindow_->setReleasedWhenClosed(false);
  }
  viewWindow_->setContentView(view_);
  updateView();
  showIcon();
}

void NSStatusItem::updateView() {
  if (!view_) return;
  const NSSize size = view_->bounds().size;
  // A view smaller than a point either way has nothing to draw, and the icon stays as it was.
  if (size.width < 1 || size.height < 1) return;
  auto *picture = new NSImage(size);
  // Locking focus makes the image the current context, so the view's drawRect paints into it
  // without a window on screen.
  picture->lockFocus();
  view_->drawRect(view_->bounds());
  picture->unlockFocus();
  const QImage drawn = PictureOf(picture);
  if (tray_) Tray(tray_)->setIcon(QIcon(QPixmap::fromImage(drawn)));
  if (notifier_) Notifier(notifier_)->SetIcon(drawn);
  picture->release();
}

// Tries the surest source first: the tray's own geometry, then the host's last click, then the
// pointer. A point on no screen is placed by the main screen, and with no screen at all the square
// is simply centred on it.
NSRect NSStatusItem::iconFrame() const {
  const QRect known = tray_ ? Tray(tray_)->geometry() : QRect();
  if (known.isValid() && !known.isEmpty()) return appkit::ScreenRectFromQtRect(QRectF(known));
  // A tray host says where it was clicked, or else the pointer is there.
  const NSPoint pointer = notifier_ && !NSEqualPoints(activatedAt_, NSZeroPoint) ? activatedAt_ : NSEvent::mouseLocation();
  NSScreen *on = NSScreen::screenAtPoint(pointer);
  if (!on) on = NSScreen::mainScreen();
  if (!on) return NSMakeRect(pointer.x - 11, pointer.y - 11, 22, 22);
  return NSStatusItemFrameAtPointer(pointer, on->frame(), on->visibleFrame(), 22);
}

void NSStatusItem::drawStatusBarBackgroundInRect(NSRect rect, bool highlight) {
  if (!highlight) return;
  NSGraphicsContext *context = NSGraphicsContext::currentContext();
  if (!context || !context->CGContext()) return;
  NSColor::alternateSelectedControlColor()->set();
  CGContextFillRect(context->CGContext(), rect);
}

void NSStatusItem::activateView() {
  NSView *view = view_;
  if (!view || !viewWindow_) return;
  // The handler may replace the view or remove the item. The view is held for the length of the
  // call, and no member of the item is used after it.
  view->retain();
  // The view's window stands where the icon is, so that the view's screen
  // rectangle is the icon's.
  const NSRect icon = iconFrame();
  const NSSize size = view->frame().size;
  // Centred on the icon, not fitted to it: for an icon with its middle at x 1011, a view 30 wide
  // starts at 996. This comes before the event, so that a handler asking for screen coordinates
  // gets the icon's place.
  viewWindow_->setFrame(NSMakeRect(NSMidX(icon) - size.width / 2, NSMidY(icon) - size.height / 2, size.width, size.height),
                        false);
  // The press is reported at the view's middle, in window coordinates as events carry them,
  // wherever the icon was really hit.
  const NSPoint middle = NSMakePoint(NSMidX(view->bounds()), NSMidY(view->bounds()));
  NSEvent *event = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, view->convertPointToView(middle, nullptr), 0,
                                               0, viewWindow_->windowNumber(), nullptr, 0, 1, 1);
  view->mouseDown(event);
  view->release();
}
