/*
 * Holds the sprites of one canvas plane in an owning table, and those that reach the visible area
 * in a second table that drawing and hit searches walk. Adding, removing and processing sprites
 * keep the two tables in step; each processing pass ends by sorting the view table and carrying
 * out queued removals. Changes on screen arrive as rectangles in layer coordinates, which are
 * stored once, handed to the canvas once and later decide which sprites are drawn. The layer keeps
 * a bare pointer to its canvas, and much of the work is skipped while that pointer is null.
 */
#include "SCLayer.h"

#include <Foundation/Diagnostics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "CGUtilities.h"
#include "SCCanvas.h"
#include "SCSprite.h"
#include "TDictionaryUnit.h"

TOBJECT_IMPLEMENT(TSpriteLayer)

namespace {

TSpriteLayer *gKeyLayer = nullptr;

// The downcast is unchecked, so whatever enters the tables must really be a TSprite.
TSprite *AsSprite(TSpriteProtocol *sprite) { return static_cast<TSprite *>(sprite); }

// Whether two rects lie apart with room between them, read from their
// coordinates alone. Each sprite of a drawing pass is tested against every
// dirty rectangle, and most pairs are far apart: this settles them before
// the exact test.
bool Apart(const CGRect &a, const CGRect &b) {
  // Taking the minimum and maximum of both edges lets a rect with negative width or height work: x
  // 10 with width -4 spans 6 to 10.
  const CGFloat aLeft = std::min(a.origin.x, a.origin.x + a.size.width);
  const CGFloat aRight = std::max(a.origin.x, a.origin.x + a.size.width);
  const CGFloat aTop = std::min(a.origin.y, a.origin.y + a.size.height);
  const CGFloat aBottom = std::max(a.origin.y, a.origin.y + a.size.height);
  const CGFloat bLeft = std::min(b.origin.x, b.origin.x + b.size.width);
  const CGFloat bRight = std::max(b.origin.x, b.origin.x + b.size.width);
  const CGFloat bTop = std::min(b.origin.y, b.origin.y + b.size.height);
  const CGFloat bBottom = std::max(b.origin.y, b.origin.y + b.size.height);
  // The comparisons are strict, so rects that merely touch are not apart and go on to the exact
  // test: spans 0 to 10 and 10 to 20 give 10 < 10, which is false.
  return aRight < bLeft || bRight < aLeft || aBottom < bTop || bBottom < aTop;
}

}  // namespace

namespace SCLayer {

// The tables hold TSpriteProtocol pointers as void pointers, so each must be cast back to that
// type first and then down to TSprite. Truncation makes nearby axes tie: 10.2 and 10.9 both
// compare as 10, and -0.5 ties with 0.5.
CFComparisonResult SortSpriteVerticallyCallback(const void *first, const void *second, void *) {
  const double a = std::trunc(static_cast<const TSprite *>(static_cast<const TSpriteProtocol *>(first))->GetVerticalAxis());
  const double b = std::trunc(static_cast<const TSprite *>(static_cast<const TSpriteProtocol *>(second))->GetVerticalAxis());
  if (a > b) return kCFCompareGreaterThan;
  if (a < b) return kCFCompareLessThan;
  return kCFCompareEqualTo;
}

}  // namespace SCLayer

void TSpriteLayer::Initialize() {
  inherited::Initialize();
  screenUpdatesEnabled_ = true;
  transformable_ = false;
  transform_.whole = 32;
  transform_.zoom = 1.0f;
  // Tables are made just when absent, so a second call keeps the sprites already held.
  if (!table_) table_ = TObjectArray::Create();
  if (!viewTable_) viewTable_ = TReferenceArray::Create();
  if (!destroyTable_) destroyTable_ = TReferenceArray::Create();
  dirtyRects_.clear();
  forwardedDirtyRects_ = 0;
}

void TSpriteLayer::Deallocate() {
  // Queued removals go first, while the tables they work on still exist.
  ReleaseDestroyTable();
  if (canvas_) canvas_->RemoveLayer(this);
  // The sprites outlive nothing of the layer: forget it in those that stay,
  // and end their animations, as a removal does. An animation of a sprite
  // that left its canvas would step for nothing, and one that removes its
  // sprite at its end would let go of the reference that went with the layer.
  for (CFIndex i = 0; table_ && i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    // A count of one means that the table holds the last reference, so the sprite goes with it and
    // needs no notice.
    if (sprite->GetRetainCount() <= 1) continue;
    sprite->HandleDidRemoveFromLayer(this);
    sprite->LeaveAnimation();
  }
  TObjectUnit::ReleaseObject(table_);
  TObjectUnit::ReleaseObject(viewTable_);
  TObjectUnit::ReleaseObject(destroyTable_);
  // The key layer is not retained; without this, KeyLayer would hand out a dangling pointer.
  if (gKeyLayer == this) gKeyLayer = nullptr;
  inherited::Deallocate();
}

TSprite *TSpriteLayer::SpriteAt(TArray *array, CFIndex index) const {
  return AsSprite(static_cast<TSpriteProtocol *>(array->GetValue(index)));
}

TSprite *TSpriteLayer::GetSpriteAtIndex(CFIndex index) const {
  return index >= 0 && index < table_->Count() ? SpriteAt(table_, index) : nullptr;
}

// An empty frame, which is the initial state, stands for the canvas's whole view rect. The answer
// can therefore change when the layer gains or loses its canvas.
CGRect TSpriteLayer::GetFrame() {
  if (CGRectIsEmpty(frame_) && canvas_) return canvas_->GetViewRect();
  return frame_;
}

CGRect TSpriteLayer::GetBounds() {
  const CGRect frame = GetFrame();
  return CGRectMake(0, 0, frame.size.width, frame.size.height);
}

void TSpriteLayer::MakeKey() { gKeyLayer = this; }

TSpriteLayer *TSpriteLayer::KeyLayer() { return gKeyLayer; }

// ---- Membership ---------------------------------------------------------------------

void TSpriteLayer::AppendSprite(TSpriteProtocol *sprite) {
  // A sprite must leave its present layer before it can join another; even a second append to the
  // same layer is refused.
  if (sprite->GetLayer()) {
    diagnostics::WarningFormat("The sprite %s already has a layer.", sprite->GetDebugString().str().c_str());
    return;
  }
  sprite->HandleWillAddToLayer(this);
  table_->AppendValue(sprite);
  HandleAddedSprite(AsSprite(sprite));
  sprite->HandleDidAddToLayer(this);
  // Without a canvas this does nothing, so a sprite added early enters the view table on a later
  // update, such as the one in CanvasChangedSize.
  UpdateViewTable(sprite);
  sprite->HandleLayerChanged();
  if (canvas_) canvas_->HandleLayerDirtied();
}

void TSpriteLayer::RemoveSprite(TSpriteProtocol *sprite) {
  if (!table_->ContainsValue(sprite))
    throw std::runtime_error(std::string("The sprite ") + sprite->GetDebugString().str() +
                             " does not belong to the layer " + GetDebugString().str());
  // While removals are deferred the sprite stays in the table and is just queued;
  // ReleaseDestroyTable takes it out at the end of Process or when the layer goes away.
  if (deferRemovals_) {
    destroyTable_->AppendValue(sprite);
    sprite->SetNeedsDisplay();
    return;
  }
  // The frame is read beforehand because the removal may release the last reference to the sprite.
  const CGRect frame = sprite->GetFrame();
  RemoveSpriteFromTable(sprite);
  SetNeedsDisplayInRect(frame);
}

void TSpriteLayer::RemoveSpriteFromTable(TSpriteProtocol *sprite) {
  // The table's reference may be the last one, so this extra one keeps the sprite alive through
  // the callbacks below.
  sprite->Retain();
  sprite->HandleWillRemoveFromLayer(this);
  viewTable_->RemoveValue(static_cast<const void *>(sprite));
  // UpdateViewTable appends a sprite just when this flag is false; left true, it would keep the
  // sprite out of the view table of the next layer it joins.
  AsSprite(sprite)->SetWithinViewBounds(false);
  table_->RemoveValue(static_cast<const void *>(sprite));
  HandleRemovedSprite(AsSprite(sprite));
  sprite->HandleDidRemoveFromLayer(this);
  sprite->HandleLayerChanged();
  sprite->Release();
}

void TSpriteLayer::EndCoalescingSpriteActions() {
  // An end without a begin is ignored, and of nested pairs just the outermost runs the loop: after
  // two begins the count goes 2, 1, return, then 0 and ProcessLoop.
  if (coalescing_ <= 0 || --coalescing_ > 0) return;
  if (canvas_) canvas_->ProcessLoop();
}

void TSpriteLayer::RemoveWithClass(const TObjectClass &cls) {
  ++coalescing_;
  // Matches are gathered before any is removed, since removing from the table during the walk
  // would shift the indices and skip sprites.
  TReferenceArray *batch = TReferenceArray::Create();
  for (CFIndex i = 0; i < table_->Count(); ++i)
    if (SpriteAt(table_, i)->IsMember(cls)) batch->AppendValue(table_->GetValue(i));
  for (CFIndex i = 0; i < batch->Count(); ++i) SpriteAt(batch, i)->Remove();
  if (canvas_) canvas_->ProcessLoop();
  batch->Release();
  --coalescing_;
}

void TSpriteLayer::RemoveAll() { RemoveWithClass(TSprite::StaticClass()); }

void TSpriteLayer::ReleaseDestroyTable() {
  if (!destroyTable_) return;
  while (destroyTable_->Count() > 0) {
    auto *sprite = static_cast<TSpriteProtocol *>(destroyTable_->GetValue(0));
    // The entry leaves the queue before its removal runs, so callbacks may queue further sprites
    // and the loop picks them up. The membership test lets a sprite queued twice be removed once.
    destroyTable_->RemoveValueAtIndex(0);
    if (table_->ContainsValue(sprite)) RemoveSpriteFromTable(sprite);
  }
}

void TSpriteLayer::Remove() {
  if (!canvas_) return;
  TTypeDictionary *info = TTypeDictionary::Create();
  info->SetPointerValue("layer", this);
  // Observers are told while the layer still has its canvas and sprites.
  TResponder::PostNotification(ShortString("TSpriteLayer.WillRemove"), nullptr, info);
  info->Release();
  RemoveAll();
  TSpriteCanvasProtocol *canvas = canvas_;
  // The frame must be read before the canvas is let go, as an empty one is taken from the canvas.
  const CGRect frame = GetFrame();
  Retain();  // the canvas's array lets go of the layer
  canvas->RemoveLayer(this);
  canvas->SetNeedsDisplayInRect(frame);
  canvas_ = nullptr;
  Release();
}

// A sprite may remove itself or others while it is processed: the walk goes
// over the sprites of the table as it was, each kept alive for its turn, and
// skips those that left meanwhile.
void TSpriteLayer::Process() {
  std::vector<TSprite *> sprites;
  sprites.reserve(size_t(table_->Count()));
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    sprite->Retain();
    sprites.push_back(sprite);
  }
  for (TSprite *sprite : sprites)
    if (!sprite->IsDestroying() && sprite->GetLayer() == this) sprite->Process();
  for (TSprite *sprite : sprites) sprite->Release();
  // Processing may have moved sprites, and drawing relies on the order of the view table without
  // sorting it itself.
  SortViewTable();
  // Deferred removals wait until the walk is over and its references are released.
  ReleaseDestroyTable();
}

// Brings the view table in line with the sprite's position and returns whether the sprite is
// visible. It does not set the sprite's within-view flag, so the flag still tells the state before
// this call. A new entry goes to the end, out of order until the next SortViewTable.
bool TSpriteLayer::UpdateViewTable(TSpriteProtocol *sprite) {
  if (!canvas_) return false;
  const CGRect area = canvas_->ConvertRectToWindow(GetFrame());
  const CGRect spriteArea = canvas_->ConvertRectToWindow(canvas_->ConvertRectToView(sprite->GetFrame()));
  const bool visible = CGRectIntersectsRect(area, spriteArea);
  TSprite *concrete = AsSprite(sprite);
  if (visible && !concrete->IsWithinViewBounds()) {
    // The flag may still be false although an earlier call appended the sprite, hence the search
    // for a duplicate.
    if (!viewTable_->ContainsValue(sprite)) viewTable_->AppendValue(sprite);
  } else if (!visible && concrete->IsWithinViewBounds()) {
    viewTable_->RemoveValue(static_cast<const void *>(sprite));
  }
  return visible;
}

void TSpriteLayer::CanvasChangedSize() {
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    sprite->HandleCanvasSizeChanged();
    sprite->UpdateViewTable();
  }
}

// ---- Searches ------------------------------------------------------------------------------

CFIndex TSpriteLayer::GetCountOfClass(const TObjectClass &cls) const {
  // Sprites being destroyed are counted too, whereas FindSprites leaves them out.
  CFIndex count = 0;
  for (CFIndex i = 0; i < table_->Count(); ++i)
    if (SpriteAt(table_, i)->IsMember(cls)) ++count;
  return count;
}

TObjectArray *TSpriteLayer::CopyTable() const { return TObjectArray::Create(static_cast<TArray *>(table_)); }

TSprite *TSpriteLayer::FindSprite(int32_t tag) {
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (sprite->GetTag() == tag && !sprite->IsDestroying()) return sprite;
  }
  return nullptr;
}

TSprite *TSpriteLayer::FindSprite(CGRect rect) {
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (sprite->IsVisible() && !sprite->IsDestroying() && CGRectIntersectsRect(sprite->GetFrame(), rect)) return sprite;
  }
  return nullptr;
}

TSprite *TSpriteLayer::FindSprite(CGPoint point, const TObjectClass *cls, CGFloat maximumAxis) {
  SortViewTable();
  TSprite *result = nullptr;
  bool stop = false;
  // The walk runs from the highest axis down, and each hit replaces the one before. With axes 10,
  // 20 and 30 all hit, the answer is the sprite at 10; if the one at 20 reports a hit and sets
  // stop, it is the answer.
  for (CFIndex i = viewTable_->Count() - 1; i >= 0 && !stop; --i) {
    TSprite *sprite = SpriteAt(viewTable_, i);
    // The limit is exclusive: with a maximum of 50, a sprite at 50 is passed over.
    if (maximumAxis != 0 && !(sprite->GetVerticalAxis() < maximumAxis)) continue;
    if (!sprite->IsVisible() || sprite->IsDestroying() || (cls && !sprite->IsMember(*cls))) continue;
    if (sprite->HandleMouseHit(point, stop)) result = sprite;
  }
  return result;
}

TObjectArray *TSpriteLayer::FindSprites(const TObjectClass &cls) { return FindSprites({&cls}); }

// Returns a new array, empty rather than null when nothing matches. The break keeps a sprite that
// matches several classes from being added twice, and null classes are skipped.
TObjectArray *TSpriteLayer::FindSprites(std::initializer_list<const TObjectClass *> classes) {
  TObjectArray *found = TObjectArray::Create();
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (sprite->IsDestroying()) continue;
    for (const TObjectClass *cls : classes) {
      if (cls && sprite->IsMember(*cls)) {
        found->AppendValue(static_cast<TSpriteProtocol *>(sprite));
        break;
      }
    }
  }
  return found;
}

TObjectArray *TSpriteLayer::FindSprites(CGRect rect) {
  TObjectArray *found = TObjectArray::Create();
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (!sprite->IsDestroying() && CGRectIntersectsRect(sprite->GetFrame(), rect))
      found->AppendValue(static_cast<TSpriteProtocol *>(sprite));
  }
  return found;
}

// Goes by axis and frame alone, without asking whether the sprite is visible. A sprite at exactly
// the given axis does not obscure the point.
bool TSpriteLayer::IsPointObscured(CGPoint point, CGFloat verticalAxis) {
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (sprite->GetVerticalAxis() > verticalAxis && CGRectContainsPoint(sprite->GetFrame(), point)) return true;
  }
  return false;
}

// Unlike FindSprites this returns null when there is no match, so callers must check before using
// or releasing the array.
TObjectArray *TSpriteLayer::CopySpritesObscuringPoint(CGPoint point, CGFloat verticalAxis) {
  TObjectArray *found = nullptr;
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (!(sprite->GetVerticalAxis() > verticalAxis && CGRectContainsPoint(sprite->GetFrame(), point))) continue;
    if (!found) found = TObjectArray::Create();
    found->AppendValue(static_cast<TSpriteProtocol *>(sprite));
  }
  return found;
}

// Compares the class objects by address, so a sprite of a derived class is not called; the
// searches ask IsMember instead.
void TSpriteLayer::ApplyFunction(const TObjectClass &cls, const ShortString &methodName) {
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (&sprite->GetClass() == &cls) sprite->InvokeMethod(methodName);
  }
}

// The walk goes by index over the live table, so the applier must not add or remove sprites.
void TSpriteLayer::ApplyFunction(const TObjectClass &cls, SpriteLayerApplierFunction applier, TObject *context) {
  for (CFIndex i = 0; i < table_->Count(); ++i) {
    TSprite *sprite = SpriteAt(table_, i);
    if (&sprite->GetClass() == &cls) applier(sprite, context);
  }
}

// Reorders the owning table, which also changes what GetSpriteAtIndex returns and which match the
// tag and rect searches meet first.
void TSpriteLayer::SortTableByVerticalAxis() { table_->Sort(SCLayer::SortSpriteVerticallyCallback, nullptr); }

void TSpriteLayer::SortViewTable() { viewTable_->Sort(SCLayer::SortSpriteVerticallyCallback, nullptr); }

// ---- Dirty rectangles --------------------------------------------------------------------------

void TSpriteLayer::AppendDirtyRect(CGRect rect) {
  if (!screenUpdatesEnabled_ || !canvas_) return;
  // In this mode no rectangles are stored; DrawSpritesInViewTable tests for the same value and
  // draws without asking for them.
  if (canvas_->GetRedrawMode() == 2) {
    needsFullRedraw_ = true;
    canvas_->HandleLayerDirtied();
    return;
  }
  rect = CGUtilities::CGRectClipRect(rect, GetFrame());
  if (CGRectIsEmpty(rect)) return;
  // Here the rectangle goes straight to the canvas, and the list stays as it is.
  if (canvas_->IsUsingViewDirtyRects()) {
    needsFullRedraw_ = true;
    canvas_->FlushUpdates(rect);
    return;
  }
  // Just a repeat of a stored rectangle is dropped; overlapping ones are kept side by side.
  for (const CGRect &stored : dirtyRects_)
    if (CGUtilities::CGRectCompare(stored, rect)) return;
  dirtyRects_.push_back(rect);
  canvas_->HandleLayerDirtied();
}

void TSpriteLayer::SetNeedsDisplayInDirtyRects() {
  if (!canvas_ || !screenUpdatesEnabled_ || canvas_->IsUsingViewDirtyRects()) return;
  // The counter resumes where the last call ended: with three rectangles stored and two forwarded,
  // just the third is sent. It must be reset whenever the list is cleared, as ClearDirtyRects
  // does.
  for (; forwardedDirtyRects_ < dirtyRects_.size(); ++forwardedDirtyRects_)
    canvas_->FlushUpdates(canvas_->TransformRect(dirtyRects_[forwardedDirtyRects_]));
}

void TSpriteLayer::SetNeedsDisplay() { SetNeedsDisplayInRect(GetFrame()); }

void TSpriteLayer::SetNeedsDisplayInRect(CGRect rect) {
  if (hidden_ || !canvas_ || !screenUpdatesEnabled_) return;
  AppendDirtyRect(rect);
  canvas_->SetNeedsDisplayInDirtyRects();
}

void TSpriteLayer::SetNeedsDisplayInSprites() {
  if (hidden_ || !canvas_ || !screenUpdatesEnabled_) return;
  // The rectangles of all sprites are collected first, so that the canvas is asked to forward them
  // once.
  for (CFIndex i = 0; i < table_->Count(); ++i) SpriteAt(table_, i)->AppendDirtyRect();
  canvas_->SetNeedsDisplayInDirtyRects();
}

bool TSpriteLayer::IsRectDirty(CGRect rect) const {
  for (const CGRect &stored : dirtyRects_)
    if (!Apart(stored, rect) && CGRectIntersectsRect(stored, rect)) return true;
  return false;
}

// One stored rectangle must cover the whole rect. Two that cover it jointly do not count: spans 0
// to 50 and 50 to 100 give false for 40 to 60.
bool TSpriteLayer::WillRectBeDrawn(CGRect rect) const {
  for (const CGRect &stored : dirtyRects_)
    if (CGRectContainsRect(stored, rect) || CGUtilities::CGRectCompare(stored, rect)) return true;
  return false;
}

// ---- Drawing -----------------------------------------------------------------------------------

void TSpriteLayer::Draw() { Draw(GetContext()); }

void TSpriteLayer::Draw(CGContextRef context) {
  if (canvas_ && canvas_->IsContextOpenGL())
    HandleDraw();
  else if (context)
    HandleDraw(context);
  // Drawing into an image copy must not use up the full redraw that the screen is still waiting
  // for.
  if (!(canvas_ && canvas_->IsCopyingImage())) needsFullRedraw_ = false;
}

void TSpriteLayer::HandleDraw(CGContextRef context) {
  // Saving and restoring the state confines the clip, and whatever the sprites change in the
  // context, to this layer.
  CGContextSaveGState(context);
  CGContextClipToRect(context, GetFrame());
  DrawSpritesInViewTable(context);
  if (kDebugShowDirtyRects) DrawDirtyRects(context);
  CGContextRestoreGState(context);
}

void TSpriteLayer::DrawDirtyRects(CGContextRef context) {
  if (!canvas_ || !canvas_->IsContextQuartz()) return;
  CGContextSetRGBStrokeColor(context, 1, 0, 0, 1);
  CGContextSetLineWidth(context, 1);
  for (const CGRect &rect : dirtyRects_) CGContextStrokeRect(context, rect);
}

void TSpriteLayer::DrawSpritesInViewTable() { DrawSpritesInViewTable(GetContext()); }

void TSpriteLayer::DrawSpritesInViewTable(CGContextRef context) {
  if (!canvas_) return;
  static const ShortString kDrawToLayer("DrawToLayer");
  // Both cases bypass the dirty test; in mode 2 AppendDirtyRect stores nothing that the test could
  // find.
  const bool whole = canvas_->GetRedrawMode() == 2 || canvas_->IsContextOpenGL();
  // A canvas drawing its first frames in steps may leave sprites for later.
  auto *stepped = dynamic_cast<TSpriteCanvas *>(canvas_);
  if (stepped && !stepped->IsDrawingFirstFrames()) stepped = nullptr;
  // A sprite wholly outside what the context lets through (the host draws
  // only the part of a long canvas that shows) is neither made nor drawn:
  // its dirty rectangle comes back as the host draws that part.
  const CGRect reach = context ? CGContextGetClipBoundingBox(context) : CGRectNull;
  // Ascending order puts sprites with a greater axis on top, since they are drawn later.
  for (CFIndex i = 0; i < viewTable_->Count(); ++i) {
    TSprite *sprite = SpriteAt(viewTable_, i);
    if (!whole && !canvas_->IsRectDirty(sprite->GetDisplayFrame())) continue;
    if (context && !CGRectIntersectsRect(sprite->GetDisplayFrame(), reach)) continue;
    // Asked last, so that it concerns just sprites that would otherwise be drawn now.
    if (stepped && stepped->DefersSprite(sprite)) continue;
    sprite->InvokeMethod(kDrawToLayer, static_cast<void *>(context));
  }
}

CGImageRef TSpriteLayer::CopyImage(CGRect rect) {
  void *buffer = nullptr;
  CGContextRef context = CGUtilities::CGBitmapContextCreate(rect.size, buffer);
  if (!context) return nullptr;
  CGContextClearRect(context, CGRectMake(0, 0, rect.size.width, rect.size.height));
  // The translation and the scale together turn the y axis over, mapping y to height - y: at a
  // height of 100, y 0 lands on 100 and y 30 on 70.
  CGContextTranslateCTM(context, 0, rect.size.height);
  CGContextScaleCTM(context, 1, -1);
  CGContextClipToRect(context, rect);
  HandleDraw(context);
  CGImageRef image = CGBitmapContextCreateImage(context);
  // The context draws into the buffer, so it must be released before the buffer is freed.
  CGContextRelease(context);
  std::free(buffer);
  return image;
}
