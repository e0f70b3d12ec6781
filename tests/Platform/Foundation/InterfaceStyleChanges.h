#pragma once

// Hears the distributed center tell "AppleInterfaceThemeChangedNotification"
// while it lives: how often, whether one came with an object, and the style
// the user defaults answered at the last one (copied: the string the
// defaults answer lives only as long as the pool of the delivery). The
// observer goes with it, also when an assertion ends a test early and the
// desktop's changes still come.

#include <Foundation/Foundation.h>

#include <optional>
#include <string>

class InterfaceStyleChanges {
 public:
  InterfaceStyleChanges() {
    center_->addObserverHandlerNameObject(
        this,
        [this](NSNotification *notification) {
          ++count;
          if (notification->object()) ++withObject;
          NSString *style = NSUserDefaults::standardUserDefaults()->stringForKey(NSSTR("AppleInterfaceStyle"));
          styleAtChange = style ? std::optional<std::string>(style->UTF8String()) : std::nullopt;
        },
        NSSTR("AppleInterfaceThemeChangedNotification"), nullptr);
  }
  ~InterfaceStyleChanges() { center_->removeObserver(this); }
  InterfaceStyleChanges(const InterfaceStyleChanges &) = delete;
  InterfaceStyleChanges &operator=(const InterfaceStyleChanges &) = delete;

  int count = 0;
  int withObject = 0;
  std::optional<std::string> styleAtChange;

 private:
  NSDistributedNotificationCenter *center_ = NSDistributedNotificationCenter::defaultCenter();
};
