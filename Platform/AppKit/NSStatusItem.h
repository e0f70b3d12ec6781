// A status item: an icon in the desktop's tray that shows a menu. Where a
// StatusNotifierItem watcher runs on the session bus the item registers
// there and the tray host draws the menu itself (exported over D-Bus, so
// items with custom views do not show; see Private/StatusNotifierItem.h for
// what the bus may ask of it); otherwise it embeds into an X11 system tray
// (the XEmbed protocol, on the tray that owns the selection
// "_NET_SYSTEM_TRAY_S<screen>"). With neither, it is not visible.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSImage;
class NSMenu;
class NSString;
class NSStatusItem;
class NSView;
class NSWindow;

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

  // A view that stands for the item (retained): it is drawn as the tray's
  // icon (updateView draws it again), and a left click on the icon, or a
  // tray host's activation, is its mouseDown:. The view lives in a window
  // that is never shown, whose frame is the icon's screen rectangle at the
  // last activation, so the view converts to screen coordinates as one in a
  // menu bar does. Takes the place of the menu on a left click.
  NSView *view() const { return view_; }
  void setView(NSView *view);
  void updateView();
  // The icon's screen rectangle: the tray's geometry where it is known (an
  // X11 tray); otherwise a 22-point square at the pointer, moved onto the
  // strip a panel keeps at the top or bottom of its screen.
  NSRect iconFrame() const;
  // Fills the rectangle with the tray's highlight when asked (the current
  // graphics context).
  void drawStatusBarBackgroundInRect(NSRect rect, bool highlight);

protected:
  friend class NSStatusBar;
  explicit NSStatusItem(CGFloat length);
  ~NSStatusItem() override;

private:
  void updateIcon(bool highlighted);
  void activateView();
  void showIcon();
  void activated(bool context);

  CGFloat length_;
  NSMenu *menu_ = nullptr;
  NSImage *image_ = nullptr;
  NSImage *alternateImage_ = nullptr;
  NSString *toolTip_ = nullptr;
  bool highlightMode_ = false;
  void *tray_ = nullptr;      // the QSystemTrayIcon, without a watcher
  void *notifier_ = nullptr;  // the StatusNotifierItem, with one
  NSPoint activatedAt_ = NSZeroPoint;  // where a host last activated it, if it said
  NSView *view_ = nullptr;          // retained
  NSWindow *viewWindow_ = nullptr;  // owned; never shown
};

// Where an icon of a tray host that gives no geometry stands: a square of
// the side centred at the pointer, moved into the reserved strip at the top
// (or else the bottom) of the screen when the screen has one and the pointer
// is not in it already. All in screen coordinates (y up).
NSRect NSStatusItemFrameAtPointer(NSPoint pointer, NSRect screenFrame, NSRect visibleFrame, CGFloat side);
