// The pointer's shape. The application shows one cursor at a time: setting
// the arrow gives the pointer back to the views under it, any other cursor
// is shown over the whole application until another is set.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSCursor : public NSObject {
public:
  // Shared cursors; they live as long as the process.
  static NSCursor *arrowCursor();
  // The item being dragged goes away when dropped here.
  static NSCursor *disappearingItemCursor();
  // What is dragged cannot be dropped here.
  static NSCursor *operationNotAllowedCursor();
  // The cursor set last (the arrow until another is set).
  static NSCursor *currentCursor();

  void set();

private:
  explicit NSCursor(int shape) : shape_(shape) {}
  int shape_;  // a Qt::CursorShape
};

// NSShowAnimationEffect: a short animation at a screen point, such as the
// puff of smoke that shows an item went away. The size NSZeroSize chooses the
// effect's own size. Runs on the one clock and needs no reply.
typedef NSUInteger NSAnimationEffect;
enum : NSAnimationEffect {
  NSAnimationEffectDisappearingItemDefault = 0,
  NSAnimationEffectPoof = 10,
};
void NSShowAnimationEffect(NSAnimationEffect effect, NSPoint centerLocation, NSSize size);
// How many effects were started since the process began (for tests).
NSUInteger NSAnimationEffectCount();
