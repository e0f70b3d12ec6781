#pragma once

// The key-frame slide of a dock between its expanded place at its edge and
// its collapsed place (only the tab on the display). The dock's state flag
// changes at the natural end of the slide; a slide cut short by another one
// leaves it as it was, and the next slide starts from wherever the dock is.

#include "SCAnimators.h"

class TDock;

class TCollapsingAnimationController : public TSpriteAnimationController {
  TOBJECT_CLASS(TCollapsingAnimationController, TSpriteAnimationController)
 public:
  using TObject::Create;
  // For the dock; owned by the caller until started.
  static TCollapsingAnimationController *Create(TDock *dock);

  static constexpr double kDuration = 0.15;

  void Initialize() override;

  void Collapse();
  void Expand();

  void HandleCollapsingAnimation(TSpriteAnimator *animator);
  void HandleExpandingAnimation(TSpriteAnimator *animator);
  void HandleCollapsingEnded(TSpriteAnimator *animator);
  void HandleExpandingEnded(TSpriteAnimator *animator);

  TDock *GetDock() const { return dock_.Get(); }

 private:
  // Two key frames from where the dock is to the place, with the opacities.
  void Slide(double fromOpacity, CGPoint to, double toOpacity, TMethod animating, TMethod ended);

  TWeak<TDock> dock_;
};
