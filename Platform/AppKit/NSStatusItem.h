// A status item: an icon in the desktop's tray that shows a menu. Where a
// StatusNotifierItem watcher runs on the session bus the item registers
// there and the tray host draws the menu itself (exported over D-Bus, so
// items with custom views do not show); otherwise it embeds into an X11
// system tray (the XEmbed protocol, on the tray that owns the selection
// "_NET_SYSTEM_TRAY_S<screen>"). With neither, it is not visible.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSImage;
class NSMenu;
class NSString;
class NSStatusItem;

constexpr CGFloat NSVariableStatusItemLength = -1;
constexpr CGFloat NSSquareStatusItemLength = -2;

class NSStatusBar : public NSObject {
public:
  static NSStatusBar *systemStatusBar();
  // A new item, retained by the bar until removeStatusItem (so autoreleased
  // for the caller, as on the original platform).
  NSStatusItem *statusItemWithLength(CGFloat length);
  void removeStatusItem(NSStatusItem *item);
  // Whether a tray (a watcher or an X11 tray) is there to show items.
  static bool isAvailable();
};

class NSStatusItem : public NSObject {
public:
  CGFloat length() const { return length_; }
  NSMenu *menu() const { return menu_; }
  void setMenu(NSMenu *menu);  // retained
  NSImage *image() const { return image_; }
  void setImage(NSImage *image);  // retained
  NSImage *alternateImage() const { return alternateImage_; }
  void setAlternateImage(NSImage *image);  // retained; shown while the menu is open
  bool highlightMode() const { return highlightMode_; }
  void setHighlightMode(bool flag) { highlightMode_ = flag; }
  NSString *toolTip() const { return toolTip_; }
  void setToolTip(const NSString *text);
  // Shown in a tray now.
  bool isVisible() const;

protected:
  friend class NSStatusBar;
  explicit NSStatusItem(CGFloat length);
  ~NSStatusItem() override;

private:
  void updateIcon(bool highlighted);

  CGFloat length_;
  NSMenu *menu_ = nullptr;
  NSImage *image_ = nullptr;
  NSImage *alternateImage_ = nullptr;
  NSString *toolTip_ = nullptr;
  bool highlightMode_ = false;
  void *tray_ = nullptr;  // the QSystemTrayIcon
};
