#pragma once

// Sprite controls: a sprite view with an enabled flag and a mouse-over flag,
// and the push button built on it, which draws a background per state (plain
// images, or 3-part or 9-part theme images), an image and a title, tracks a
// press with the mouse and invokes its action on the click (or already on the
// mouse-down).

#include "HICommonThemes.h"
#include "SCView.h"

class NSColor;
class NSDictionary;
class NSFont;
class TTimer;

typedef void (*MouseEffectCallbackProc)(CGContextRef context);

class TSpriteControl : public TSpriteView {
  TOBJECT_CLASS(TSpriteControl, TSpriteView)
 public:
  void Initialize() override;

  virtual void SetEnabled(bool flag);
  bool IsEnabled() const { return enabled_; }
  bool IsMouseOver() const { return mouseOver_; }

  void HandleMouseUp(CGPoint point, int32_t &ioResult) override;
  void HandleMouseEntered(CGPoint point) override;
  void HandleMouseExited(CGPoint point) override;
  void HandleWillComposite() override {}
  void HandleDidComposite() override {}

 protected:
  void SetMouseOver(bool flag) { mouseOver_ = flag; }

 private:
  bool enabled_ = false;
  bool mouseOver_ = false;
};

class TSpriteButton : public TSpriteControl {
  TOBJECT_CLASS(TSpriteButton, TSpriteControl)
 public:
  enum : int32_t { kStateNormal = 1, kStatePressed = 2, kStateDisabled = 3, kStateMouseOver = 4 };
  enum : int32_t { kImageKindNone = 0, kImageKindPlain = 1, kImageKind3Part = 2, kImageKind9Part = 3 };
  enum : int32_t { kAlignCenter = 0, kAlignFill = 1, kAlignRight = 2, kAlignLeft = 3 };

  void Initialize() override;
  void Deallocate() override;

  void SetTitle(CFStringRef title);
  CFStringRef GetTitle() const { return title_; }
  void SetFont(NSFont *font);
  void SetTextColor(NSColor *color);
  void SetTextHilightColor(NSColor *color);
  void SetTextOffset(CGPoint point) { textOffset_ = point; }
  void SetImage(CGImageRef image);
  void SetImageOffset(CGPoint point) { imageOffset_ = point; }
  void SetImageAlignment(int32_t alignment) { imageAlignment_ = alignment; }
  void SetInvokeActionOnMouseDown(bool flag) { invokeOnMouseDown_ = flag; }
  void SetMouseDownEffectCallback(MouseEffectCallbackProc proc) { mouseDownEffect_ = proc; }
  void SetMouseOverEffectCallback(MouseEffectCallbackProc proc) { mouseOverEffect_ = proc; }
  void SetMaximumWidth(CGFloat width) { maximumWidth_ = width; }
  void SetVariableWidth(bool flag);
  bool IsPressed() const { return state_ == kStatePressed; }
  int32_t GetState() const { return state_; }
  int32_t GetImageKind() const { return imageKind_; }

  // The background of a state (1 to 4); each form selects its image kind.
  void SetImageForState(CGImageRef image, int32_t state);
  void SetImageForState(const HITheme3PartImage &image, int32_t state);
  void SetImageForState(const HITheme9PartImage &image, int32_t state);

  void SetEnabled(bool flag) override;
  // Shows a press for a tenth of a second, then invokes the action.
  void SimulatePress();
  void RestoreState();

  void HandleDraw(CGContextRef context) override;
  using TSpriteView::HandleDraw;
  virtual void HandleDrawState(CGContextRef context, int32_t state);
  virtual void HandleDrawTitle(CGContextRef context);
  virtual void HandleDrawImage(CGContextRef context);
  void DrawButton(CGContextRef context);
  void HandleWillComposite() override;
  void HandleMouseUp(CGPoint point, int32_t &ioResult) override;
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override;
  void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) override;
  void HandleMouseClicked(CGPoint point, int32_t &ioResult) override;
  void HandleMouseEntered(CGPoint point) override;
  void HandleMouseExited(CGPoint point) override;

  // The one-shot timer of SimulatePress.
  void RestorePressState(TTimer *timer);

 private:
  static bool ValidState(int32_t state) { return state >= 1 && state <= 4; }
  void SetRenderingDirectly(bool flag);
  CGRect PlaceImage(CGImageRef image, int32_t alignment) const;
  NSDictionary *TitleAttributes() const;
  void ResizeWidth();

  int32_t state_ = kStateNormal;
  CGImageRef stateImages_[5] = {};  // indexed 1 to 4; retained
  HITheme3PartImage state3PartImages_[5];
  HITheme9PartImage state9PartImages_[5];
  int32_t imageKind_ = kImageKindNone;
  int32_t imageAlignment_ = kAlignCenter;
  CGPoint imageOffset_{0, 0};
  CGImageRef image_ = nullptr;  // retained
  MouseEffectCallbackProc mouseOverEffect_ = nullptr;
  MouseEffectCallbackProc mouseDownEffect_ = nullptr;
  bool invokeOnMouseDown_ = false;
  CFStringRef title_ = nullptr;  // owned copy
  NSFont *font_ = nullptr;       // retained
  NSColor *textColor_ = nullptr;  // retained
  NSColor *textHilightColor_ = nullptr;  // retained
  CGPoint textOffset_{0, 0};
  bool variableWidth_ = false;
  CGFloat maximumWidth_ = 0;
  TTimer *pressTimer_ = nullptr;  // the pending SimulatePress, installed
};
