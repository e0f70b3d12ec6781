// Groups of layer changes. Changes to layers apply at once (the tree has no
// implicit animations), so a transaction carries settings that callers read
// and a completion block that runs once every animation added inside it has
// stopped, or at commit when none was added.
#pragma once

#include <CoreFoundation/CFDate.h>

#include <functional>

class CATransaction {
public:
  static void begin();
  static void commit();
  // Changes already reach the host as they are made.
  static void flush() {}

  static bool disableActions();
  static void setDisableActions(bool disable);
  // 0.25 seconds unless set.
  static CFTimeInterval animationDuration();
  static void setAnimationDuration(CFTimeInterval duration);
  static void setCompletionBlock(std::function<void()> block);
};
