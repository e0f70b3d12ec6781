#pragma once

// A layer: one plane of a canvas. It owns its sprites, keeps those that lie
// in the visible part of the canvas in a view table sorted by vertical axis,
// collects the dirty rectangles of its area, processes its sprites each
// frame, draws them into the canvas's context and answers the hit searches
// that route mouse events.

#include <vector>

#include "SCGlobals.h"

class TSprite;

typedef void (*SpriteLayerApplierFunction)(TSprite *sprite, TObject *context);

class TSpriteLayer : public TSpriteLayerProtocol {
  TOBJECT_CLASS(TSpriteLayer, TSpriteLayerProtocol)
 public:
  void Initialize() override;
  void Deallocate() override;

  // ---- The protocol ----
  void Process() override;
  void AppendDirtyRect(CGRect rect) override;
  void AppendSprite(TSpriteProtocol *sprite) override;
  void RemoveSprite(TSpriteProtocol *sprite) override;
  bool UpdateViewTable(TSpriteProtocol *sprite) override;
  void SetNeedsDisplay() override;
  void SetNeedsDisplayInRect(CGRect rect) override;
  void SetNeedsDisplayInDirtyRects() override;
  void SetNeedsDisplayInSprites() override;
  void SetCanvas(TSpriteCanvasProtocol *canvas) override { canvas_ = canvas; }
  TArray *GetTable() override { return table_; }
  TArray *GetViewTable() override { return viewTable_; }
  TSpriteCanvasProtocol *GetCanvas() override { return canvas_; }
  CGRect GetFrame() override;
  CGRect GetBounds() override;
  bool IsPaused() override { return paused_; }
  bool IsTransformable() override { return transformable_; }
  bool IsCoalescingSpriteActions() override { return coalescing_ > 0; }
  // Sprite changes made between the two wait for one frame at the end, as
  // those of a batch removal do: appending many sprites costs one pass over
  // the layer rather than one per sprite. Pairs nest.
  void BeginCoalescingSpriteActions() { ++coalescing_; }
  void EndCoalescingSpriteActions();
  bool IsPointObscured(CGPoint point, CGFloat verticalAxis) override;
  TObjectArray *CopySpritesObscuringPoint(CGPoint point, CGFloat verticalAxis) override;

  // ---- Hooks ----
  virtual void HandleMouseEvent(void *event, TSprite *sprite, int32_t &status) { (void)event, (void)sprite, (void)status; }
  virtual void HandleMouseDown(CGPoint point, TSprite *sprite, uint32_t clickCount, uint16_t button, int32_t &status) {
    (void)point, (void)sprite, (void)clickCount, (void)button, (void)status;
  }
  virtual void HandleMouseUp(CGPoint point, TSprite *sprite, int32_t &status) { (void)point, (void)sprite, (void)status; }
  virtual void HandleMouseMoved(CGPoint point, TSprite *sprite, int32_t &status) { (void)point, (void)sprite, (void)status; }
  virtual void HandleMouseDragged(CGPoint delta, CGPoint point, TSprite *sprite, int32_t &status) {
    (void)delta, (void)point, (void)sprite, (void)status;
  }
  virtual void HandleMouseWheelScroll(CGPoint point, TSprite *sprite, uint16_t axis, int32_t delta, int32_t &status) {
    (void)point, (void)sprite, (void)axis, (void)delta, (void)status;
  }
  virtual void HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status) {
    (void)modifiers, (void)keyCode, (void)character, (void)status;
  }
  virtual bool HandleMouseHit(CGPoint point, bool &stop) {
    (void)point, (void)stop;
    return true;
  }
  virtual void HandleDraw(CGContextRef context);
  virtual void HandleDraw() { DrawSpritesInViewTable(); }
  virtual void HandleAddedSprite(TSprite *sprite) { (void)sprite; }
  virtual void HandleRemovedSprite(TSprite *sprite) { (void)sprite; }

  // ---- Tables and searches ----
  const std::vector<CGRect> &GetDirtyRects() const { return dirtyRects_; }
  CFIndex GetSpriteCount() const { return table_->Count(); }
  TSprite *GetSpriteAtIndex(CFIndex index) const;
  bool ContainsSprite(TSpriteProtocol *sprite) const { return table_->ContainsValue(sprite); }
  CFIndex GetCountOfClass(const TObjectClass &cls) const;
  TObjectArray *CopyTable() const;
  TSprite *FindSprite(int32_t tag);
  TSprite *FindSprite(CGRect rect);
  // The hit search; a maximum axis of 0 sets no limit. Without stop flags it
  // answers the hit sprite lowest in the view table (its callers rely on it).
  TSprite *FindSprite(CGPoint point, const TObjectClass *cls, CGFloat maximumAxis);
  TSprite *FindSprite(CGPoint point) { return FindSprite(point, nullptr, 0); }
  TObjectArray *FindSprites(const TObjectClass &cls);
  TObjectArray *FindSprites(std::initializer_list<const TObjectClass *> classes);
  TObjectArray *FindSprites(CGRect rect);
  void ApplyFunction(const TObjectClass &cls, const ShortString &methodName);
  void ApplyFunction(const TObjectClass &cls, SpriteLayerApplierFunction applier, TObject *context);
  void SortTable(CFComparatorFunction comparator, void *context) { table_->Sort(comparator, context); }
  void SortTableByVerticalAxis();
  void SortViewTable();
  void InsertSpriteAtIndex(TSpriteProtocol *sprite, CFIndex index) { (void)sprite, (void)index; }

  // ---- Membership ----
  void RemoveSpriteFromTable(TSpriteProtocol *sprite);
  void RemoveWithClass(const TObjectClass &cls);
  void RemoveAll();
  void ReleaseDestroyTable();
  void CanvasChangedSize();
  void SetDeferRemovals(bool flag) { deferRemovals_ = flag; }

  // ---- Dirty rectangles and drawing ----
  bool IsDirty() const { return !dirtyRects_.empty() || needsFullRedraw_; }
  // Dirty rectangles that the host has not been asked to redraw yet.
  bool HasUnforwardedDirtyRects() const { return forwardedDirtyRects_ < dirtyRects_.size(); }
  bool IsRectDirty(CGRect rect) const;
  bool WillRectBeDrawn(CGRect rect) const;
  void ClearDirtyRects() {
    dirtyRects_.clear();
    forwardedDirtyRects_ = 0;
  }
  void DrawDirtyRects(CGContextRef context);
  void DrawSpritesInViewTable();
  void DrawSpritesInViewTable(CGContextRef context);
  void Draw(CGContextRef context);
  void Draw();
  // A new image of the layer in the rect, owned by the caller.
  CGImageRef CopyImage(CGRect rect);
  void LockScreenUpdates() { screenUpdatesEnabled_ = false; }
  void UnlockScreenUpdates() { screenUpdatesEnabled_ = true; }
  bool NeedsFullRedraw() const { return needsFullRedraw_; }

  // ---- Other accessors ----
  CGContextRef GetContext() { return canvas_ ? canvas_->GetContext() : nullptr; }
  void SetFrame(CGRect rect) { frame_ = rect; }
  void SetTransformable(bool flag) { transformable_ = flag; }
  bool IsHidden() const { return hidden_; }
  void SetHidden(bool flag) { hidden_ = flag; }
  void MakeKey();
  static TSpriteLayer *KeyLayer();
  void Remove();

 private:
  TSprite *SpriteAt(TArray *array, CFIndex index) const;

  TObjectArray *table_ = nullptr;
  TReferenceArray *viewTable_ = nullptr;
  TReferenceArray *destroyTable_ = nullptr;
  std::vector<CGRect> dirtyRects_;
  CGRect frame_{{0, 0}, {0, 0}};
  bool paused_ = false;
  bool transformable_ = false;
  bool screenUpdatesEnabled_ = false;
  int coalescing_ = 0;
  bool deferRemovals_ = false;
  // The first this many dirty rectangles are in the host's hands: each is
  // handed over once, however many follow before a pass clears them (out of
  // sight, none may come for a long while).
  size_t forwardedDirtyRects_ = 0;
  CanvasTransform transform_;
  TSpriteCanvasProtocol *canvas_ = nullptr;  // not retained
  bool needsFullRedraw_ = false;
  bool hidden_ = false;
};

namespace SCLayer {
// The view table's order: vertical axes truncated toward zero, ascending.
CFComparisonResult SortSpriteVerticallyCallback(const void *first, const void *second, void *context);
}  // namespace SCLayer
