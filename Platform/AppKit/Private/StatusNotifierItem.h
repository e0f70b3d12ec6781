// A status item as a StatusNotifierItem on the session bus, with its menu
// exported for the tray host (com.canonical.dbusmenu), where a watcher runs.
//
// The item's objects take their calls on the bus gate's thread
// (Foundation/Private/BusGate.h): properties are answered there at once, and
// only a few calls of each caller wait for the main thread, where the menu
// lives. Activations collapse into one while one waits. A menu entry is
// clicked (Event "clicked") only by a tray host: the watcher's connection or
// one owning a host's name ("org.kde.StatusNotifierHost-..."); any other
// caller's clicks are refused with a warning. Hosts are told of the menu's
// changes (LayoutUpdated) and of a new icon, tool tip or title.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace appkit {

class StatusNotifierItem {
 public:
  // Whether a StatusNotifierItem watcher runs on the session bus now.
  static bool WatcherRuns();

  // Registers with the watcher (again whenever a watcher starts). `activate`
  // runs on the main thread when a host activates the item (`context`: asks
  // for its menu), with the point of the click on the screen (Qt's
  // coordinates), or a null point when the host gave none.
  explicit StatusNotifierItem(std::function<void(QPoint at, bool context)> activate);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem &) = delete;
  StatusNotifierItem &operator=(const StatusNotifierItem &) = delete;

  // Main thread.
  void SetMenu(QMenu *menu);
  // Whether a click on the icon shows the menu (the host shows it) rather
  // than activating the item.
  void SetItemIsMenu(bool flag);
  void SetIcon(const QImage &icon);
  void SetToolTip(const QString &text);
  // Whether the watcher took the item.
  bool IsRegistered() const;

  struct Private;

 private:
  std::shared_ptr<Private> d_;
};

}  // namespace appkit
