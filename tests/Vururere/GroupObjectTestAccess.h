#pragma once

// A group's badge, its ring's layer and sprites, its closing and its reload
// delay, which its own code alone uses otherwise.

#include "UGroupObject.h"

class TGroupObjectTestAccess {
 public:
  // The count badge's rect in local coordinates for a desktop icon width;
  // empty when no badge is drawn.
  static CGRect GetBadgeFrame(TGroupObject *o, CGFloat desktopIconWidth) { return o->GetBadgeFrame(desktopIconWidth); }
  static TGroupObjectLayer *GetExpandedLayer(const TGroupObject *o) { return o->expandedLayer_; }
  static TSpriteGroup *GetSpriteGroup(const TGroupObject *o) { return o->spriteGroup_; }
  static bool IsClosing(const TGroupObject *o) { return o->closing_; }
  // The delay that collapses bursts of changes into one recomposition.
  static constexpr auto kReloadDelay = TGroupObject::kReloadDelay;
};
