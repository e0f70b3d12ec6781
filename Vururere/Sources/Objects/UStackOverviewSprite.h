#pragma once

// A folder's entries listed by name on a dark half-transparent panel, shown
// beside a desktop object.

#include <CoreFoundation/CoreFoundation.h>

#include "SCSprite.h"

class NSArray;

class TStackOverviewSprite : public TSprite {
  TOBJECT_CLASS(TStackOverviewSprite, TSprite)
 public:
  // A panel for the folder in the layer; owned by the caller. Empty until
  // Reload.
  static TStackOverviewSprite *Create(CFStringRef path, TSpriteLayerProtocol *layer);

  void Deallocate() override;

  // Lists the folder again and sizes the panel to one row per entry.
  void Reload();
  // The full paths of the entries, in directory order; nil before Reload.
  NSArray *GetEntries() const { return entries_; }
  CFStringRef GetPath() const { return path_; }
  // With entries, places the panel's right edge at the object's left edge
  // and fades it in over 0.25 s; without, nothing shows.
  void ShowAtTarget(TSprite *object);

  // The panel, and the rows of the entries that the drawn area crosses.
  void HandleDraw(CGContextRef context) override;
  using TSprite::HandleDraw;

  static constexpr CGFloat kWidth = 128;
  static constexpr CGFloat kRowHeight = 20;
  static constexpr CGFloat kInset = 2;

 private:
  CFStringRef path_ = nullptr;  // retained
  NSArray *entries_ = nullptr;  // retained
};
