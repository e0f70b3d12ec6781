#pragma once

// The badge of the desktop canvas: a rounded white plate with a short bold
// text, drawn at half opacity, that fades in at a corner or at the centre of
// the canvas. The class procedure draws the same badge into any picture.

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "SCSprite.h"

class NSFont;

// Where the badge stands in the canvas's destination rect.
enum LabelSpritePosition : int32_t {
  kLabelTopLeft = 0,
  kLabelTopRight = 1,
  kLabelBottomLeft = 2,
  kLabelBottomRight = 3,
  kLabelCentre = 4,
};

class TLabelSprite : public TSprite {
  TOBJECT_CLASS(TLabelSprite, TSprite)
 public:
  // A new label in the layer; owned by the caller.
  static TLabelSprite *Create(TSpriteLayerProtocol *layer) { return CreateIn<TLabelSprite>(layer); }

  void Initialize() override;
  void Deallocate() override;

  // The font measures the text; the badge itself is always drawn in the bold
  // system font of size 10.
  void SetFont(NSFont *font);
  NSFont *GetFont() const { return font_; }
  void SetLabelString(CFStringRef text);
  CFStringRef GetLabelString() const { return labelString_; }
  // Distance from the chosen corner (from the centre for kLabelCentre).
  void SetOffset(CGPoint offset) { offset_ = offset; }
  CGPoint GetOffset() const { return offset_; }
  // A LabelSpritePosition; any other value keeps the badge where it is.
  void SetPosition(int32_t position) { position_ = position; }
  int32_t GetPosition() const { return position_; }

  // Sizes the badge to its text, places it and fades it in over 0.25 s.
  void FadeIn();

  void HandleDraw(CGContextRef context) override;
  using TSprite::HandleDraw;

  // Draws the badge with the text centred in the rect into any context;
  // flipped for a context whose y grows upwards.
  // The font of a badge's text.
  static NSFont *LabelFont();
  static void DrawLabel(CGContextRef context, CGRect rect, CFStringRef text, bool flipped);

  static constexpr double kFadeDuration = 0.25;

 private:
  CFStringRef labelString_ = nullptr;  // retained
  NSFont *font_ = nullptr;             // retained
  CGPoint offset_{8, 8};
  int32_t position_ = kLabelTopLeft;
};

// The badge that a drag over the canvas can be dropped on to hide the
// desktops (shown only in dashboard mode, which this program never enters).
class THideApplicationLabel : public TLabelSprite {
  TOBJECT_CLASS(THideApplicationLabel, TLabelSprite)
 public:
  static THideApplicationLabel *Create(TSpriteLayerProtocol *layer) {
    return CreateIn<THideApplicationLabel>(layer);
  }
  // Asks the application to hide the desktops; answers the generic operation.
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
};
