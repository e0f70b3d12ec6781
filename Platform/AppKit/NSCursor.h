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
  // What is dragged is copied where it is dropped.
  static NSCursor *dragCopyCursor();
  // The item being dragged goes away when dropped here (the bundle's
  // "disappearing-item" picture, its hot spot at the top left).
  static NSCursor *disappearingItemCursor();
  // What is dragged cannot be dropped here.
  static NSCursor *operationNotAllowedCursor();
  // The cursor set last (the arrow until another is set): what the program
  // set, never read back from the pointer.
  static NSCursor *currentCursor();

  void set();

private:
  explicit NSCursor(int shape, const char *image = nullptr) : shape_(shape), image_(image) {}
  int shape_;          // a Qt::CursorShape, used without the picture
  const char *image_;  // a bundle picture, or nullptr
};

// NSShowAnimationEffect: a short animation at a screen point, such as the
// puff of smoke that shows an item went away: a window over everything that
// plays the bundle's "poof-1" to "poof-5" pictures (shaped by their alpha
// where no compositing manager blends it). The size NSZeroSize chooses the
// effect's own size. Runs on the one clock and needs no reply.
typedef NSUInteger NSAnimationEffect;
enum : NSAnimationEffect {
  NSAnimationEffectDisappearingItemDefault = 0,
  NSAnimationEffectPoof = 10,
};
void NSShowAnimationEffect(NSAnimationEffect effect, NSPoint centerLocation, NSSize size);
