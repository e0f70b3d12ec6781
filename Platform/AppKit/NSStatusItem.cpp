#include <AppKit/NSStatusItem.h>

#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <vector>

#include "Private/AppKitQt.h"

namespace {

std::vector<NSStatusItem *> &Items() {
  static std::vector<NSStatusItem *> items;
  return items;
}

QString Text(const NSString *text) { return text ? QString::fromUtf8(text->UTF8String()) : QString(); }

// The image's largest representation as an icon.
QIcon IconOf(const NSImage *image) {
  if (!image) return QIcon();
  NSRect rect = NSMakeRect(0, 0, image->size().width, image->size().height);
  CGImageRef picture = image->CGImageForProposedRect(&rect, nullptr, nullptr);
  if (!picture) return QIcon();
  // The pixels as they are: an encoded copy would go through Qt's image
  // writers, which load every installed image plugin to find one for PNG.
  size_t stride = 0;
  const uint8_t *rows = CGImageGetARGB32(picture, &stride);
  if (!rows) return QIcon();
  const QImage pixels(rows, int(CGImageGetWidth(picture)), int(CGImageGetHeight(picture)), qsizetype(stride),
                      QImage::Format_ARGB32_Premultiplied);
  return QIcon(QPixmap::fromImage(pixels.copy()));
}

}  // namespace

NSStatusBar *NSStatusBar::systemStatusBar() {
  static NSStatusBar *bar = new NSStatusBar();
  return bar;
}

bool NSStatusBar::isAvailable() {
  appkit::EnsureQtApplication();
  return QSystemTrayIcon::isSystemTrayAvailable();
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
  if (it == items.end()) return;
  items.erase(it);
  static_cast<QSystemTrayIcon *>(item->tray_)->hide();
  item->release();
}

NSStatusItem::NSStatusItem(CGFloat length) : length_(length) {
  auto *tray = new QSystemTrayIcon();
  tray_ = tray;
  // A left click shows the menu too, as on a menu bar.
  QObject::connect(tray, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger || !menu_) return;
    auto *tray = static_cast<QSystemTrayIcon *>(tray_);
    static_cast<QMenu *>(menu_->platformMenu())->popup(tray->geometry().bottomLeft());
  });
}

NSStatusItem::~NSStatusItem() {
  delete static_cast<QSystemTrayIcon *>(tray_);
  if (menu_) menu_->release();
  if (image_) image_->release();
  if (alternateImage_) alternateImage_->release();
  if (toolTip_) toolTip_->release();
}

void NSStatusItem::setMenu(NSMenu *menu) {
  if (menu) menu->retain();
  if (menu_) menu_->release();
  menu_ = menu;
  auto *tray = static_cast<QSystemTrayIcon *>(tray_);
  auto *qmenu = menu ? static_cast<QMenu *>(menu->platformMenu()) : nullptr;
  tray->setContextMenu(qmenu);
  if (qmenu) {
    // The alternate image while the menu is open.
    QObject::connect(qmenu, &QMenu::aboutToShow, tray, [this] { updateIcon(true); });
    QObject::connect(qmenu, &QMenu::aboutToHide, tray, [this] { updateIcon(false); });
  }
}

void NSStatusItem::setImage(NSImage *image) {
  if (image) image->retain();
  if (image_) image_->release();
  image_ = image;
  updateIcon(false);
  // Shown once it has something to show.
  if (image_) static_cast<QSystemTrayIcon *>(tray_)->show();
}

void NSStatusItem::setAlternateImage(NSImage *image) {
  if (image) image->retain();
  if (alternateImage_) alternateImage_->release();
  alternateImage_ = image;
}

void NSStatusItem::setToolTip(const NSString *text) {
  NSString *copy = text ? static_cast<NSString *>(text->copy()) : nullptr;
  if (toolTip_) toolTip_->release();
  toolTip_ = copy;
  static_cast<QSystemTrayIcon *>(tray_)->setToolTip(Text(toolTip_));
}

bool NSStatusItem::isVisible() const {
  return static_cast<QSystemTrayIcon *>(tray_)->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void NSStatusItem::updateIcon(bool highlighted) {
  const NSImage *shown = highlighted && highlightMode_ && alternateImage_ ? alternateImage_ : image_;
  static_cast<QSystemTrayIcon *>(tray_)->setIcon(IconOf(shown));
}
