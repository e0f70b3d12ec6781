// Magnification: how large an item grows under the pointer, and the sprite
// way of showing it, which hides the item and animates a sprite drawing the
// item's image between the item's frame and the magnified one. (The other
// way, a layer of the animated overlay, belongs to the item itself.)
#pragma once

#include "SCAnimators.h"
#include "SCSprite.h"
#include "Docks/UDockProtocols.h"

class TMagnifyingSprite : public TSprite {
  TOBJECT_CLASS(TMagnifyingSprite, TSprite)
 public:
  using TObject::Create;
  // Above every other sprite of the canvas's main layer, over the item.
  // Owned by the caller.
  static TMagnifyingSprite *Create(TDockItemProtocol *item);

  void Initialize() override;
  // Never takes the pointer: clicks and drags stay with the hidden item.
  bool HitTest(CGPoint point) override;
  using TSprite::HitTest;
  void HandleDraw(CGContextRef context) override;
  using TSprite::HandleDraw;

  TDockItemProtocol *GetItem() const { return item_.Get(); }

 private:
  TWeak<TDockItemProtocol> item_;  // the item owns the controller that owns this sprite
};

class TMagnifyingAnimationController : public TSpriteAnimationController {
  TOBJECT_CLASS(TMagnifyingAnimationController, TSpriteAnimationController)
 public:
  using TObject::Create;
  // Owned by the caller (the item).
  static TMagnifyingAnimationController *Create(TDockItemProtocol *item);

  void Initialize() override;
  void Deallocate() override;

  // The item's canvas frame grown by the "magnification" preference, scaled
  // by the dock's item size, and further when the dock shrank its items.
  static CGRect MagnifiedFrameForItem(TDockItemProtocol *item);
  static CGSize MagnifiedSizeForItem(TDockItemProtocol *item) { return MagnifiedFrameForItem(item).size; }

  void Magnify();
  void Shrink();
  // Stops, shows the item again and takes the sprite away.
  void Restore();
  void Redraw();

  void HandleMagnifyingEnded(TSpriteAnimator *animator);
  void HandleShrinkingEnded(TSpriteAnimator *animator);
  void ReloadMagnifyingSprite();
  void ReloadAnimator() override;

  TMagnifyingSprite *GetMagnifyingSprite() const { return magnifyingSprite_; }

 private:
  void Interrupt();
  // One movement of the sprite from its current frame to the end frame.
  void Animate(CGRect to, TMethod ended);

  TWeak<TDockItemProtocol> item_;  // the item owns this controller
  TMagnifyingSprite *magnifyingSprite_ = nullptr;  // owned
};
