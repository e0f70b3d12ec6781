/*
 * Implements a sprite that sits in a layer of a canvas and owns a frame, views, optional children,
 * a face and a cached image. Setters do not paint: they mark areas that go to the layer as dirty
 * rects, and DrawToLayer later paints them through ApplyDisplayProperties and Render. Views go
 * either into the cached image made by CompositeImage or straight to the target. Input runs the
 * other way, from the sprite to the views under the point. Joining a layer sets layer_ and
 * canvas_, leaving clears them, and much of the code tests both for null because a sprite may
 * exist without either.
 */
#include "SCSprite.h"

#include <Foundation/Diagnostics.h>

#include <cstdio>
#include <cstdlib>

#include "CGUtilities.h"
#include "CocoaUtilities.h"
#include "TTimerUnit.h"

TOBJECT_IMPLEMENT(TSprite)

namespace {

using CGUtilities::CGRectTruncate;

}  // namespace

// ---- Creation and lifecycle -------------------------------------------------------

void TSprite::Initialize() {
  inherited::Initialize();
  // A copy already got these values from its source in CopyInstanceVariables, so setting the
  // defaults here would wipe them out.
  if (!DidInitializeFromCopying()) {
    verticalAxis_ = 1;
    elevation_ = 1;
    display_ = SpriteDisplay();
    compositingEnabled_ = true;
    accessorRedrawsEnabled_ = true;
  }
  MakeViews();
  RegisterMethod("DrawToLayer", TMethod(&TSprite::DrawToLayerMethod));
  // A copy joins its source's layer once it is a whole object: the layer's
  // retain must not be counted before initialization sets the count.
  if (TSpriteLayerProtocol *layer = copiedLayer_) {
    // Cleared before the call, so the noted layer is joined once and no stale pointer stays
    // behind.
    copiedLayer_ = nullptr;
    SetLayer(layer);
  }
}

void TSprite::MakeViews() {
  if (!views_) views_ = TObjectArray::Create();
}

// Face, image and view array go through their setters, which manage the references, while plain
// values are assigned directly. The layer is not joined here but noted in copiedLayer_ for
// Initialize. Parent, children, animator and canvas are not taken over in this method.
void TSprite::CopyInstanceVariables(TObject *source) {
  inherited::CopyInstanceVariables(source);
  auto *sprite = dynamic_cast<TSprite *>(source);
  if (!sprite) return;
  SetFace(sprite->face_);
  options_ = sprite->options_;
  SetImage(sprite->image_);
  copiedLayer_ = sprite->layer_;
  SetViews(sprite->views_);
  frame_ = sprite->frame_;
  verticalAxis_ = sprite->verticalAxis_;
  elevation_ = sprite->elevation_;
  hotRect_ = sprite->hotRect_;
  frameInset_ = sprite->frameInset_;
  display_ = sprite->display_;
  tag_ = sprite->tag_;
  supportsArchiving_ = sprite->supportsArchiving_;
  minimumSize_ = sprite->minimumSize_;
  maximumSize_ = sprite->maximumSize_;
  defaultFaceClass_ = sprite->defaultFaceClass_;
  compositingEnabled_ = sprite->compositingEnabled_;
  renderDirectly_ = sprite->renderDirectly_;
  accessorRedrawsEnabled_ = sprite->accessorRedrawsEnabled_;
}

TSprite *TSprite::CloneDummy(TSprite *sprite) {
  TSprite *clone = Create(sprite->GetLayer());
  clone->SetFrame(sprite->GetFrame());
  clone->SetImage(sprite->GetImage());
  return static_cast<TSprite *>(clone->Autorelease());
}

void TSprite::Deallocate() {
  // The delayed removal's timer does not own the sprite: it must not fire
  // into a sprite that is gone.
  CancelDelayedRemoval();
  StopAnimation();
  if (canvas_) canvas_->ClearSprite(this);
  SetImage(nullptr);
  TObjectUnit::ReleaseObject(face_);
  TObjectUnit::ReleaseObject(views_);
  TObjectUnit::ReleaseObject(children_);
  inherited::Deallocate();
}

void TSprite::CancelDelayedRemoval() {
  if (removalTimer_) {
    TTimer::Invalidate(removalTimer_);
    removalTimer_ = nullptr;
  }
}

// The order matters. ResignFocus finds the focus through canvas_, so it must run before that link
// is cut, and layer_ is needed for the last call and is cleared afterwards by
// HandleDidRemoveFromLayer. HandleRemoving can refuse the removal. A sprite that is in no layer
// has nothing to leave and just gives up a reference.
void TSprite::Remove() {
  if (IsDestroying() || !HandleRemoving()) return;
  if (!layer_) {
    Release();
    return;
  }
  ResignFocus();
  destroying_ = true;
  if (animator_) animator_->HandleTargetRemoved();
  if (canvas_) {
    SetNeedsDisplay();
    canvas_->HandleRemoveSprite(this);
    canvas_ = nullptr;
  }
  layer_->RemoveSprite(this);
}

// The sprite counts as destroyed from this moment, not from the end of the delay: DrawToLayer
// skips it, and a further Remove or RemoveAfterDelay returns at once.
void TSprite::RemoveAfterDelay(double seconds) {
  if (IsDestroying()) return;
  destroying_ = true;
  removalTimer_ = TTimer::InvokeMethod(seconds, TMethod(&TSprite::HandleRemoveAfterDelay), this);
}

void TSprite::HandleRemoveAfterDelay(TTimer *) {
  removalTimer_ = nullptr;  // the one-shot timer goes away after this call
  // Remove returns early for a sprite marked as destroying, so the mark set by RemoveAfterDelay
  // must be lifted before the real removal can run.
  destroying_ = false;
  Remove();
}

// Asks the layer to take the sprite but does not store the link itself; HandleWillAddToLayer does
// that, together with the canvas. A null layer or one without a canvas is refused and leaves the
// current link as it was. Passing the current layer does nothing, which lets ArrangeChildren call
// this for each child on each pass.
void TSprite::SetLayer(TSpriteLayerProtocol *layer) {
  if (!layer) {
    diagnostics::Warning("Attempting to set a nil layer!");
    return;
  }
  if (!layer->GetCanvas()) {
    diagnostics::Warning("Attempting to set a sprite layer which has no canvas assigned.");
    return;
  }
  if (layer == layer_) return;
  layer->AppendSprite(this);
}

void TSprite::HandleWillAddToLayer(TSpriteLayerProtocol *layer) {
  layer_ = layer;
  canvas_ = layer->GetCanvas();
}

void TSprite::HandleDidAddToLayer(TSpriteLayerProtocol *) {
  withinViewBounds_ = false;
  UpdateViewTable();
  // A canvas at rest would not process the new sprite by itself, so it is run here. With a running
  // canvas, or a layer that is gathering changes, this step is left out.
  if (ForceCanvasChanges()) canvas_->ProcessLoop();
  // GiveFocus was called before the sprite had a canvas and left this mark. It is cleared first
  // because GiveFocus may set it again.
  if (focusPending_) {
    focusPending_ = false;
    GiveFocus();
  }
}

void TSprite::HandleWillRemoveFromLayer(TSpriteLayerProtocol *) { StopAnimation(); }

void TSprite::HandleDidRemoveFromLayer(TSpriteLayerProtocol *) {
  layer_ = nullptr;
  // With the mark lifted, the same sprite can be added to a layer and drawn again after its
  // removal.
  destroying_ = false;
}

// Without a layer, or during removal, the last known value of withinViewBounds_ stays as it is.
void TSprite::UpdateViewTable() {
  if (layer_ && !destroying_) withinViewBounds_ = layer_->UpdateViewTable(this);
}

CGContextRef TSprite::GetContext() { return canvas_ ? canvas_->GetContext() : nullptr; }

NSWindow *TSprite::GetWindow() { return canvas_ ? canvas_->GetWindow() : nullptr; }

CGFloat TSprite::GetBackingScaleFactor() { return canvas_ ? canvas_->GetBackingScaleFactor() : 1.0; }

void TSprite::HandleProcess() {
  HandleAction();
  UpdateViewTable();
  // Only sprites with a hot rect take part in collisions: without one the
  // walk over the view table would test nothing.
  if (!layer_ || !(hotRect_.size.width > 0)) return;
  TArray *table = layer_->GetViewTable();
  // The count is read again on each pass, since a collision handler may shorten the table. The
  // table holds TSpriteProtocol pointers as untyped values, so each must be cast back to that type
  // first and only then down to TSprite.
  for (CFIndex i = 0; table && i < table->Count(); ++i)
    HitTest(static_cast<TSprite *>(static_cast<TSpriteProtocol *>(table->GetValue(i))));
}

void TSprite::HandleAction() {
  if (options_ & SpriteOptionSet(kSpriteAutoAlignVerticalAxis)) AlignVerticalAxis();
}

// ---- Geometry ------------------------------------------------------------------------

CGPoint TSprite::GetCenter() const { return CGPointMake(CGRectGetMidX(frame_), CGRectGetMidY(frame_)); }

// A positive inset shrinks the area and a negative one grows it: a 100 by 100 frame at 0,0 with an
// inset of -5,-5 gives 110 by 110 at -5,-5.
CGRect TSprite::GetFrameWithInset() { return CGRectInset(frame_, frameInset_.width, frameInset_.height); }

// SetLocation, SetSize and the resize and constrain methods all end here. The rect is truncated
// before the comparison, so that it is compared in the form in which it would be stored, and an
// equal frame ends the call with no layout, redraw or notification.
void TSprite::SetFrame(CGRect rect) {
  rect = CGRectTruncate(rect);
  if (CGUtilities::CGRectCompare(rect, frame_)) return;
  TSprite *parent = parent_.Get();
  // While the parent arranges its children, the rect is a canvas position and must not replace the
  // offset from the parent. With a parent at 100,50 and an offset of 10,10 the child goes to
  // 110,60; if that were stored as the offset, the next pass would send it to 210,110.
  if (!(parent && parent->arrangingChildren_)) relativeFrame_ = rect;
  ArrangeViews(rect);
  // The old and the new area as drawn: a negative inset draws beyond the frame.
  if (accessorRedrawsEnabled_)
    SetNeedsDisplayInRect(ConvertRectToLocal(GetDirtyRect(CGRectInset(rect, frameInset_.width, frameInset_.height))));
  // The old frame has to stay in place up to here. ArrangeViews measures the size change against
  // it, and the dirty rect is the union of old and new area, made local and then turned back to
  // canvas coordinates with the same old origin. A 40 wide sprite moving from x 10 to 30 marks x
  // 10 to 70.
  const CGRect oldFrame = frame_;
  frame_ = rect;
  // A canvas at rest runs no frames that would process it: whether it is
  // drawn follows its frame at once (a sprite framed after it joined its
  // layer, or moved into sight, is drawn with the next redraw).
  UpdateViewTable();
  // Handlers, children and views are told after frame_ holds the new value, so what they read from
  // the sprite is current; the old frame is passed along for those that need the difference.
  HandleFrameChanged(oldFrame);
  ArrangeChildren();
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) ViewAt(i)->HandleSuperviewFrameChanged(oldFrame);
}

void TSprite::SetLocation(CGPoint point) {
  if (canvas_.Get() && CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionTruncatePoints))
    point = CGUtilities::CGPointTruncate(point);
  if (CGPointEqualToPoint(point, frame_.origin)) return;
  SetFrame(CGRect{point, frame_.size});
}

void TSprite::MoveToCursor(CGFloat dx, CGFloat dy) {
  if (!canvas_) return;
  const CGPoint location = canvas_->GetCursor().location;
  SetLocation(location.x + dx, location.y + dy);
}

void TSprite::SetSize(CGSize size) {
  size = CGUtilities::CGSizeTruncate(size);
  if (CGSizeEqualToSize(size, frame_.size)) return;
  SetFrame(CGRect{frame_.origin, size});
}

// A limit of 0 or less means no limit. The minimum is applied last and wins over a smaller
// maximum: with a maximum width of 50 and a minimum of 80, a width of 60 first becomes 50 and then
// 80.
CGRect TSprite::ConstrainLimits(CGRect rect) {
  const CGSize maximum = GetMaximumSize(), minimum = GetMinimumSize();
  if (maximum.width > 0 && maximum.width < rect.size.width) rect.size.width = maximum.width;
  if (maximum.height > 0 && maximum.height < rect.size.height) rect.size.height = maximum.height;
  if (minimum.width > 0 && minimum.width > rect.size.width) rect.size.width = minimum.width;
  if (minimum.height > 0 && minimum.height > rect.size.height) rect.size.height = minimum.height;
  return rect;
}

// The point is the corner opposite the origin, in canvas coordinates, and the origin stays put:
// with an origin of 100,50 the point 150,90 gives a size of 50 by 40. The limits are applied
// before truncation.
void TSprite::ResizeTo(CGPoint point) {
  CGRect rect = frame_;
  rect.size = CGSizeMake(point.x - rect.origin.x, point.y - rect.origin.y);
  SetFrame(CGRectTruncate(ConstrainLimits(rect)));
}

void TSprite::ResizeBy(CGSize size) {
  CGRect rect = frame_;
  rect.size.width += size.width;
  rect.size.height += size.height;
  SetFrame(CGRectTruncate(ConstrainLimits(rect)));
}

// Without a canvas the result is an empty rect, which the two constrain methods take as having no
// bounds and answer with false.
CGRect TSprite::GetConstrainFrame() { return canvas_ ? canvas_->GetViewRect() : CGRectZero; }

// Positions are counted from 0 and only the width of the bounds is used. A 20 wide sprite at x 90
// in bounds of 100 is moved to 80. The second test looks at the original x, so a sprite that
// starts left of 0 ends at 0 even if it also reaches past the right side.
bool TSprite::ConstrainHorizantally() {
  CGRect frame = frame_;
  const CGRect bounds = GetConstrainFrame();
  if (bounds.size.width == 0) return false;
  const CGFloat x = frame.origin.x;
  if (canvas_.Get() && x + frame.size.width > bounds.size.width) frame.origin.x = bounds.size.width - frame.size.width;
  if (x < 0) frame.origin.x = 0;
  // Worked out before SetFrame, which overwrites frame_ and would make the two values alike.
  const bool moved = frame.origin.x != frame_.origin.x;
  SetFrame(frame);
  return moved;
}

bool TSprite::ConstrainVertically() {
  CGRect frame = frame_;
  const CGRect bounds = GetConstrainFrame();
  if (bounds.size.height == 0) return false;
  const CGFloat y = frame.origin.y;
  if (canvas_.Get() && y + frame.size.height > bounds.size.height) frame.origin.y = bounds.size.height - frame.size.height;
  if (y < 0) frame.origin.y = 0;
  const bool moved = frame.origin.y != frame_.origin.y;
  SetFrame(frame);
  return moved;
}

// Applies the rules of the two constrain methods to both axes at once, with the size of the given
// rect as the limit, so the sprite changes its frame one time instead of two.
void TSprite::ConstrainInRect(CGRect rect) {
  CGRect frame = frame_;
  const CGFloat x = frame.origin.x, y = frame.origin.y;
  if (canvas_.Get() && x + frame.size.width > rect.size.width) frame.origin.x = rect.size.width - frame.size.width;
  if (x < 0) frame.origin.x = 0;
  if (canvas_.Get() && y + frame.size.height > rect.size.height) frame.origin.y = rect.size.height - frame.size.height;
  if (y < 0) frame.origin.y = 0;
  SetFrame(frame);
}

bool TSprite::Constrain() {
  // Both results are taken before they are combined; calling the methods inside the or expression
  // would skip the vertical one whenever the horizontal one had moved the sprite.
  const bool horizontal = ConstrainHorizantally();
  const bool vertical = ConstrainVertically();
  return horizontal || vertical;
}

CGRect TSprite::ConvertRectToCanvas(CGRect rect) { return CGRectOffset(rect, frame_.origin.x, frame_.origin.y); }

CGRect TSprite::ConvertRectToLocal(CGRect rect) { return CGRectOffset(rect, -frame_.origin.x, -frame_.origin.y); }

CGPoint TSprite::ConvertPointToCanvas(CGPoint point) {
  return CGPointMake(point.x + frame_.origin.x, point.y + frame_.origin.y);
}

CGPoint TSprite::ConvertPointToLocal(CGPoint point) {
  return CGPointMake(point.x - frame_.origin.x, point.y - frame_.origin.y);
}

CGRect TSprite::ConvertRectToSprite(CGRect rect, TSprite *sprite) {
  CGPoint offset = frame_.origin;
  if (sprite) offset = CGPointMake(offset.x + sprite->frame_.origin.x, offset.y + sprite->frame_.origin.y);
  return CGRectOffset(rect, offset.x, offset.y);
}

CGRect TSprite::ConvertRectFromSprite(CGRect rect, TSprite *sprite) {
  CGPoint offset = frame_.origin;
  if (sprite) offset = CGPointMake(offset.x + sprite->frame_.origin.x, offset.y + sprite->frame_.origin.y);
  return CGRectOffset(rect, -offset.x, -offset.y);
}

CGPoint TSprite::ConvertPointToSprite(CGPoint point, TSprite *sprite) {
  return ConvertRectToSprite(CGRectMake(point.x, point.y, 0, 0), sprite).origin;
}

CGPoint TSprite::ConvertPointFromSprite(CGPoint point, TSprite *sprite) {
  return ConvertRectFromSprite(CGRectMake(point.x, point.y, 0, 0), sprite).origin;
}

// ---- Stacking keys and display ----------------------------------------------------------

void TSprite::SetVerticalAxis(CGFloat value) {
  // An unchanged key must not cost a redraw: with kSpriteAutoAlignVerticalAxis set, HandleAction
  // comes through here each time the sprite is processed.
  if (value == verticalAxis_) return;
  SetNeedsDisplay();
  verticalAxis_ = value;
}

// The key follows the far edge of the frame, so a sprite at y 100 with a height of 40 gets 140.
void TSprite::AlignVerticalAxis() { SetVerticalAxis(frame_.origin.y + frame_.size.height); }

void TSprite::SetElevation(CGFloat value) {
  if (value == elevation_) return;
  SetNeedsDisplay();
  elevation_ = value;
}

void TSprite::SetVisible(bool value) {
  if (value == IsVisible()) return;
  display_.visible = value;
  // The property guards against re-entry. If HandleVisibilityChanged calls SetVisible again, the
  // nested call still changes the flag but sends no second notification, so the two cannot call
  // each other without end.
  if (GetBooleanProperty("TSprite.settingVisible")) return;
  SetBooleanProperty("TSprite.settingVisible", true);
  HandleVisibilityChanged(value);
  SetBooleanProperty("TSprite.settingVisible", false);
}

// ---- Views --------------------------------------------------------------------------------

void TSprite::InsertView(CFIndex index, TSpriteView *view) {
  MakeViews();
  view->SetParent(this);
  views_->InsertValue(index, view);
  // The view is told once it has its parent and its place in the array, so its handler can rely on
  // both.
  view->HandleAddedToParent();
  HandleViewsChanged();
}

void TSprite::AppendView(TSpriteView *view) { InsertView(views_ ? views_->Count() : 0, view); }

void TSprite::ReplaceView(CFIndex index, TSpriteView *view) {
  MakeViews();
  view->SetParent(this);
  // An empty array has nothing to replace, so the view is appended there whatever the index says.
  // HandleViewsChanged then drops the hover or press link to a view that was replaced.
  if (views_->Count() > 0)
    views_->ReplaceValue(index, view);
  else
    views_->AppendValue(view);
  view->HandleAddedToParent();
  HandleViewsChanged();
}

// Passing null leaves the sprite without views.
void TSprite::SetView(TSpriteView *view) {
  MakeViews();
  RemoveViews();
  if (view) AppendView(view);
}

void TSprite::RemoveView(TSpriteView *view) {
  if (!views_) return;
  views_->RemoveValue(static_cast<const void *>(view));
  HandleViewsChanged();
}

void TSprite::RemoveView(CFIndex index) {
  MakeViews();
  views_->RemoveValueAtIndex(index);
  HandleViewsChanged();
}

// Every removal forgets the hover and mouse-down views that left: they are
// not owned, and a removed view must not get a late exited or mouse-up.
void TSprite::RemoveViews() {
  if (views_) views_->RemoveAllValues();
  hoverView_ = nullptr;
  mouseDownView_ = nullptr;
}

// A removal shifts the indexes behind it, so the search starts over from the front after each one.
// For views A, B, A and class A, the first pass removes index 0, the second removes index 1 of the
// remaining B, A, and the third finds nothing and ends the loop.
void TSprite::RemoveViewsOfClass(const TObjectClass &cls) {
  for (bool removed = true; removed && views_;) {
    removed = false;
    for (CFIndex i = 0; i < views_->Count(); ++i) {
      if (ViewAt(i)->IsMember(cls)) {
        RemoveView(i);
        removed = true;
        break;
      }
    }
  }
}

void TSprite::SetViews(TObjectArray *views) {
  TObjectUnit::RetainObject(views_, views);
  HandleViewsChanged();
}

TSpriteView *TSprite::GetView(CFIndex index) const {
  return views_ ? static_cast<TSpriteView *>(views_->GetValue(index)) : nullptr;
}

// Checks both links against the current array, so a view that stayed keeps its hover state or its
// press while links to views that left are dropped. Code that changes views_ by a new path has to
// call this too.
void TSprite::HandleViewsChanged() {
  if (mouseDownView_ && !(views_ && views_->ContainsValue(mouseDownView_))) mouseDownView_ = nullptr;
  if (hoverView_ && !(views_ && views_->ContainsValue(hoverView_))) hoverView_ = nullptr;
}

// Must run while frame_ still holds the old size, because the deltas are taken from it. When a
// sprite grows from 100 to 150 wide, dw is 50: a view with kSpriteViewMaxXMargin moves right by
// 50, one with kSpriteViewWidthSizable gets 50 wider, and one with both does both. A plain move
// gives deltas of 0.
void TSprite::ArrangeViews(CGRect newFrame) {
  const CGFloat dw = newFrame.size.width - frame_.size.width;
  const CGFloat dh = newFrame.size.height - frame_.size.height;
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    const SpriteViewAutoresizingOptions options = view->GetAutoresizingOptions();
    auto has = [options](SpriteViewAutoresizingOption option) { return (options & SpriteViewOptionSet(option)) != 0; };
    if (has(kSpriteViewMaxXMargin)) view->SetFrame(CGRectOffset(view->GetFrame(), dw, 0));
    if (has(kSpriteViewMaxYMargin)) view->SetFrame(CGRectOffset(view->GetFrame(), 0, dh));
    if (has(kSpriteViewWidthSizable)) {
      CGRect frame = view->GetFrame();
      frame.size.width += dw;
      view->SetFrame(frame);
    }
    if (has(kSpriteViewHeightSizable)) {
      CGRect frame = view->GetFrame();
      frame.size.height += dh;
      view->SetFrame(frame);
    }
  }
}

// ---- Children ------------------------------------------------------------------------------

void TSprite::AppendChild(TSprite *child) {
  if (!children_) children_ = TObjectArray::Create();
  HandleWillAddChild(child);
  children_->AppendValue(child);
  child->SetParent(this);
  // A parent that is in no layer yet leaves the child without one; ArrangeChildren catches up on
  // this at a later pass.
  if (layer_) child->SetLayer(layer_);
  child->HandleParentChanged();
  HandleChildrenChanged();
  // Turns the offset the child had into a canvas position. A child framed at 10,10 that joins a
  // parent at 100,50 ends up at 110,60.
  ArrangeChildren();
}

void TSprite::RemoveChild(TSprite *child) {
  if (!children_) return;
  HandleWillRemoveChild(child);
  child->SetParent(nullptr);
  child->HandleParentChanged();
  // Taken out of the array after the last use of the child here, since leaving the array may drop
  // the last reference to it.
  children_->RemoveValue(static_cast<const void *>(child));
  HandleChildrenChanged();
  ArrangeChildren();
}

// Every child is visited: one already in place says nothing about the rest.
void TSprite::ArrangeChildren() {
  for (CFIndex i = 0; children_ && i < children_->Count(); ++i) {
    auto *child = static_cast<TSprite *>(children_->GetValue(i));
    if (layer_) child->SetLayer(layer_);
    const CGRect relative = child->GetRelativeFrame();
    // The position comes from the parent plus the child's stored offset, while the size stays the
    // child's own, so resizing the parent does not resize its children.
    const CGRect target = CGRectMake(frame_.origin.x + relative.origin.x, frame_.origin.y + relative.origin.y,
                                     child->GetWidth(), child->GetHeight());
    if (CGUtilities::CGRectCompare(target, child->GetFrame())) continue;
    HandleWillArrangeChild(child);
    child->HandleWillArrangeWithinParent();
    CGUtilities::CGShow(target);
    // Read by the child's SetFrame through its parent link. It is raised just around that call, so
    // that a move the child makes on its own is still stored as a new offset.
    arrangingChildren_ = true;
    child->SetFrame(target);
    arrangingChildren_ = false;
    // The child's key is kept one above the parent's, so a parent at 140 gives 141. Children that
    // were already in place do not get here.
    child->SetVerticalAxis(verticalAxis_ + 1);
  }
}

// ---- Face and image -------------------------------------------------------------------------

void TSprite::SetFace(TSpriteFaceProtocol *face) { TObjectUnit::RetainObject(face_, face); }

// A default face is made on the first request, not at initialization, so code that reads face_
// directly may still find null.
TSpriteFaceProtocol *TSprite::GetFace() {
  LoadDefaultFace();
  return face_;
}

void TSprite::LoadDefaultFace() {
  if (!defaultFaceClass_ || face_) return;
  auto *face = dynamic_cast<TSpriteFaceProtocol *>(defaultFaceClass_->Create());
  if (!face) return;
  // Stored directly and not through SetFace: the sprite takes over the reference that came with
  // the new object, and Deallocate gives it up.
  face_ = face;
  face->SetCompositeUsingSprite(true);
  face->SetAutoResize(true);
  face->SetNeedsUpdate();
}

CGRect TSprite::GetFaceBounds() { return face_ ? face_->GetBounds() : GetBounds(); }

void TSprite::SetImage(CGImageRef image) {
  // The new image is retained before the old one is released. In the other order, setting the same
  // image again could free it while it is still needed.
  if (image) CGImageRetain(image);
  if (image_) CGImageRelease(image_);
  image_ = image;
}

// ---- Animation and moving ------------------------------------------------------------------

void TSprite::SetAnimator(TSpriteAnimatorProtocol *animator) {
  // A running animator is stopped before the new one is stored, so that two do not drive the same
  // sprite. Passing null just ends the animation.
  StopAnimation();
  animator_ = animator;
}

void TSprite::StopAnimation() {
  if (!IsAnimating()) return;
  TSpriteAnimatorProtocol *animator = animator_;
  // The link is cut before Stop, so a stop handler that comes back into this method finds no
  // animator to stop a second time.
  animator_ = nullptr;
  if (animator) animator->Stop();
}

void TSprite::LeaveAnimation() {
  TSpriteAnimatorProtocol *animator = animator_;
  if (!animator) return;
  animator_ = nullptr;
  // The animator lets go of the sprite first, so that stopping leaves it alone.
  animator->HandleTargetRemoved();
  animator->Stop();
}

void TSprite::PauseAnimation() {
  if (IsAnimating() && animator_) animator_->Pause();
}

void TSprite::ResumeAnimation() {
  if (IsAnimating() && animator_) animator_->Resume();
}

void TSprite::HandleAnimationStarted(TSpriteAnimatorProtocol *) {
  // Render does not refresh a stale image while an animation runs, so it is brought up to date at
  // the start.
  if (needsComposite_) CompositeImage();
}

// The sprite is hidden for as long as it is being moved; HandleMouseUp ends the move and shows it
// again.
void TSprite::SetMoving(bool flag) {
  moving_ = flag;
  SetHidden(flag);
  SetNeedsDisplay();
}

void TSprite::StartMoving() {
  SetMoving(true);
  CocoaUtilities::OpenPool();
  CocoaUtilities::ClosePool();
}

// ---- Redrawing ------------------------------------------------------------------------------

void TSprite::SetNeedsDisplay() {
  const CGRect bounds = GetBounds();
  SetNeedsDisplayInRect(CGRectInset(bounds, frameInset_.width, frameInset_.height));
}

void TSprite::SetNeedsDisplayInRect(CGRect rect) {
  // Counts each request, even one that the tests below end because the rect is empty or there is
  // no canvas.
  ++displayGeneration_;
  if (rect.size.width == 0 || rect.size.height == 0) return;
  if (destroying_ || !canvas_) return;
  HandleNeedsDisplayInRect(rect);
  AppendDirtyRect(ConvertRectToCanvas(rect));
  // On a canvas at rest the redraw has to be asked for here, as no running loop would pick up the
  // dirty rect.
  if (ForceCanvasChanges()) canvas_->SetNeedsDisplayInDirtyRects();
}

void TSprite::AppendDirtyRect() { AppendDirtyRect(GetFrameWithInset()); }

void TSprite::AppendDirtyRect(CGRect canvasRect) {
  if (!layer_ || !canvas_) return;
  // A transformable layer takes its dirty rects in view coordinates, not canvas coordinates.
  if (layer_->IsTransformable()) canvasRect = canvas_->ConvertRectToView(canvasRect);
  layer_->AppendDirtyRect(canvasRect);
}

CGRect TSprite::GetDirtyRect(CGRect rect) {
  // An empty frame has drawn nothing, and a union with it would stretch the dirty area to its
  // origin for no reason.
  if (CGUtilities::CGSizeIsEmpty(frame_.size)) return rect;
  return CGRectUnion(rect, GetFrameWithInset());
}

bool TSprite::ForceCanvasChanges() {
  return canvas_.Get() && layer_ && !canvas_->IsRunning() && !layer_->IsCoalescingSpriteActions();
}

// ---- Drawing ---------------------------------------------------------------------------------

CGContextRef TSprite::GetRenderContext() {
  // Set just while a drawing call runs, by RenderContextScope; outside of one the canvas context
  // is the answer, or null without a canvas.
  if (renderContext_) return renderContext_;
  return canvas_ ? canvas_->GetContext() : nullptr;
}

namespace {

// Keeps the context a sprite draws into while a drawing call runs.
class RenderContextScope {
 public:
  // Scopes can nest. When Render refreshes the cached image, the slot changes from the target
  // context to the bitmap and goes back to the target when the inner scope ends, so the rest of
  // Render still draws to the right place.
  RenderContextScope(CGContextRef &slot, CGContextRef context) : slot_(slot), saved_(slot) { slot = context; }
  ~RenderContextScope() { slot_ = saved_; }

 private:
  CGContextRef &slot_;
  CGContextRef saved_;
};

}  // namespace

void TSprite::DrawToLayer(CGContextRef context) {
  if (!IsVisible() || destroying_) return;
  HandleWillDraw();
  // A copy of the canvas is not a drawing on screen: the frame change waits for that.
  const bool onScreen = !(canvas_.Get() && canvas_->IsCopyingImage());
  // Handlers hear of the move since the last drawing before anything is painted, with the last
  // drawn frame as the old one. Before the first drawing there is no such frame, so
  // initialStateDone_ holds this back.
  if (onScreen && !CGUtilities::CGRectCompare(frame_, lastDrawnFrame_) && initialStateDone_)
    HandleFrameChanged(lastDrawnFrame_);
  if ((needsComposite_ || needsCompositeOffscreen_) && face_ && face_->IsCompositingUsingSprite()) CompositeImage();
  if (canvas_.Get() && canvas_->IsContextQuartz() && !drawnElsewhere_ && context) {
    CGContextSaveGState(context);
    ApplyDisplayProperties(context);
    Render(context);
    CGContextRestoreGState(context);
    // The outlines are drawn after the state is restored, so they show the plain frame in canvas
    // coordinates, without the sprite's rotation, scale or opacity.
    if (kDebugShowSpriteFrames || kDebugShowSpriteHotRects) {
      CGContextSaveGState(context);
      CGContextSetShouldAntialias(context, false);
      CGContextSetRGBStrokeColor(context, 0, 0, 1, 1);
      if (kDebugShowSpriteFrames) CGContextStrokeRect(context, frame_);
      if (kDebugShowSpriteHotRects) CGContextStrokeRect(context, GetHotRect());
      CGContextSetShouldAntialias(context, true);
      CGContextRestoreGState(context);
    }
  }
  if (onScreen) lastDrawnFrame_ = frame_;
}

// Draws into a context of the caller's choice, without clipping to the frame or moving to its
// origin; display_ is changed for this and put back at the end. The graphics state of the context
// is not saved here, so a caller that goes on drawing must save and restore it.
void TSprite::Draw(CGContextRef context) {
  const SpriteDisplay saved = display_;
  display_.clipping = false;
  display_.localCoordinates = false;
  ApplyDisplayProperties(context);
  Render(context);
  display_ = saved;
}

// Changes alpha, blend mode, clip and transform of the context and leaves them changed, so calls
// belong between a save and a restore of the graphics state.
void TSprite::ApplyDisplayProperties(CGContextRef context) {
  CGAffineTransform transform = display_.localCoordinates
                                    ? CGAffineTransformMakeTranslation(frame_.origin.x, frame_.origin.y)
                                    : CGAffineTransformIdentity;
  transform = CGAffineTransformScale(transform, display_.scale.width, display_.scale.height);
  CGContextSetAlpha(context, display_.opacity);
  CGContextSetBlendMode(context, CGBlendMode(display_.blendMode));
  // The clip is set before the transform is applied, so the rect is in canvas coordinates and does
  // not turn or scale with the sprite.
  if (display_.clipping) CGContextClipToRect(context, GetFrameWithInset());
  if (display_.rotation != 0) {
    // The anchor is an offset from the centre: a 100 by 60 sprite with an anchor of 0,0 turns
    // around 50,30. Each call below acts on points before the steps already in the transform, so a
    // point is moved to the pivot, turned and moved back, then scaled, then shifted to the frame
    // origin.
    const CGPoint pivot = CGPointMake(frame_.size.width / 2 + display_.rotationAnchor.x,
                                      frame_.size.height / 2 + display_.rotationAnchor.y);
    transform = CGAffineTransformTranslate(transform, pivot.x, pivot.y);
    transform = CGAffineTransformRotate(transform, CGUtilities::DegreesToRadians(display_.rotation));
    transform = CGAffineTransformTranslate(transform, -pivot.x, -pivot.y);
  }
  CGContextConcatCTM(context, transform);
}

void TSprite::Render(CGContextRef context) {
  RenderContextScope scope(renderContext_, context);
  // During an animation the existing image is used as it is, which spares a new composite for each
  // frame.
  if ((needsComposite_ || needsCompositeOffscreen_) && !IsAnimating()) CompositeImage();
  HandleWillRender();
  HandleRender(context);
  HandleDidRender();
  // Runs once, after the first complete drawing, and from then on lets DrawToLayer report frame
  // changes.
  if (!initialStateDone_) {
    HandleInitialState();
    initialStateDone_ = true;
  }
}

// Paints from back to front: the face, then either the cached image or the views themselves, then
// the views that render directly. The direct views are left out of the cached image and so have to
// be drawn here each time.
void TSprite::HandleRender(CGContextRef context) {
  if (face_) face_->Draw(this);
  if (!IsRenderingDirectly() && image_) {
    CGContextSaveGState(context);
    DrawCompositedImage(context);
    // The image made for this state serves one drawing. After that the sprite is marked for a
    // fresh composite, which the next drawing carries out.
    if (needsCompositeOffscreen_) {
      SetNeedsComposite();
      needsCompositeOffscreen_ = false;
    }
    CGContextRestoreGState(context);
  } else {
    HandleDraw(context);
  }
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->IsRenderingDirectly() || view->IsHidden()) continue;
    view->ApplyDisplayProperties(context);
    view->HandleWillDraw();
    view->HandleDraw(context);
  }
}

// The form for drawing without a context of its own passes none to the views and does not use the
// cached image.
void TSprite::HandleRender() {
  if (face_) face_->Draw(this);
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->IsRenderingDirectly() || view->IsHidden()) continue;
    view->SetParent(this);
    view->HandleWillDraw();
    view->HandleDraw();
  }
}

void TSprite::HandleDraw(CGContextRef context) { DrawViews(context, false); }

void TSprite::HandleDraw() {
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (view->IsRenderingDirectly() || view->IsHidden()) continue;
    view->SetParent(this);
    view->HandleWillDraw();
    view->HandleDraw();
  }
}

void TSprite::DrawViews(CGContextRef context, bool onlyDirty) {
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (view->IsRenderingDirectly() || view->IsHidden()) continue;
    // Without a canvas nothing counts as dirty, so a call for dirty views only draws none.
    if (onlyDirty && !(canvas_.Get() && canvas_->IsRectDirty(view->GetCanvasFrame()))) continue;
    // Each view gets its own saved state, so the clip, opacity or transform of one does not carry
    // over to the next.
    CGContextSaveGState(context);
    // The parent is set again for each drawing, so the view works with the frame and context of
    // the sprite that draws it now.
    view->SetParent(this);
    view->ApplyDisplayProperties(context);
    view->HandleWillDraw();
    view->HandleDraw(context);
    CGContextRestoreGState(context);
  }
}

void TSprite::FlipContextVertically() {
  CGContextRef context = GetRenderContext();
  if (!context) return;
  // Mirrors the context within the frame. At y 100 with a height of 40 the shift is 240, so y 100
  // lands on 140 and 140 on 100, and the frame covers the same area as before. The change stays in
  // the context until its state is restored.
  CGContextTranslateCTM(context, 0, 2 * frame_.origin.y + frame_.size.height);
  CGContextScaleCTM(context, 1, -1);
}

// ---- Compositing --------------------------------------------------------------------------------

void TSprite::CompositeImage() {
  ++displayGeneration_;
  // Cleared before the work starts, so that a handler asking for another composite meanwhile is
  // not overruled. It is also cleared when the next test returns without making an image.
  needsComposite_ = false;
  if (destroying_ || !IsCompositingEnabled() || frame_.size.width == 0 || frame_.size.height == 0) return;
  HandleWillComposite();
  if (face_) {
    face_->Composite(this);
  } else {
    SetImage(nullptr);
    // Assigned directly because the copy already comes with a reference for the sprite; SetImage
    // would add one more that nobody gives up. The call above has released the old image.
    image_ = CopyImageFromComposite();
  }
  HandleDidComposite();
}

// Returns an image the caller must release, or null if there is a face, which does its own
// compositing, or if the size comes to nothing. compositing_ has to be lowered on each way out
// after it is raised.
CGImageRef TSprite::CopyImageFromComposite() {
  if (face_) return nullptr;
  compositing_ = true;
  const CGFloat factor = GetBackingScaleFactor();
  CGRect rect = GetFrameWithInset();
  rect.size.width *= factor;
  rect.size.height *= factor;
  rect = CGRectTruncate(rect);
  // The context keeps its own pixels (see TSpriteView::CopyImageFromComposite).
  CGContextRef context = nullptr;
  if (rect.size.width > 0 && rect.size.height > 0) context = CGUtilities::CGBitmapContextCreate(rect.size);
  if (!context) {
    compositing_ = false;
    return nullptr;
  }
  const CGRect bounds = GetBounds();
  // Flips the bitmap so that y runs downwards and scales points to pixels. A 100 by 50 sprite at
  // factor 2 has a 200 by 100 bitmap: local y 0 maps to 100, its upper edge, and y 50 maps to 0.
  CGContextTranslateCTM(context, 0, rect.size.height);
  CGContextScaleCTM(context, factor, -factor);
  CGContextClearRect(context, CGRectMake(0, 0, rect.size.width, rect.size.height));
  {
    RenderContextScope scope(renderContext_, context);
    HandleDraw(context);
  }
  // The bounds are put back to what they were before HandleDraw, in case drawing the views changed
  // them.
  SetBounds(bounds);
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  compositing_ = false;
  return image;
}

void TSprite::DrawCompositedImage(CGContextRef context, CGRect rect) {
  if (!image_) return;
  // The two steps change the size but keep the origin. With an inset of -5,-5 a rect of 100 by 100
  // at 0,0 becomes 110 by 110 at -5,-5 and then goes back to 0,0, which matches the bitmap, whose
  // corner stands for local 0,0.
  rect = CGRectInset(rect, frameInset_.width, frameInset_.height);
  rect = CGRectOffset(rect, -frameInset_.width, -frameInset_.height);
  SCGlobals::CanvasDrawImage(context, rect, image_);
}

// The image is not rebuilt here; the mark is picked up at the next drawing, so several changes in
// a row cost one composite.
void TSprite::SetNeedsComposite() {
  needsComposite_ = true;
  SetNeedsDisplay();
}

void TSprite::SetNeedsCompositeInRect(CGRect canvasRect) {
  if (!canvas_) return;
  needsComposite_ = true;
  canvas_->SetNeedsDisplayInRect(canvasRect);
}

void TSprite::HandleWillComposite() {
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) ViewAt(i)->HandleWillComposite();
}

void TSprite::HandleDidComposite() {
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) ViewAt(i)->HandleDidComposite();
}

CGImageRef TSprite::CopyImage(CGSize size) {
  void *buffer = nullptr;
  CGContextRef context = CGUtilities::CGBitmapContextCreate(size, buffer);
  if (!context) return nullptr;
  CGContextClearRect(context, CGRectMake(0, 0, size.width, size.height));
  CGContextTranslateCTM(context, 0, size.height);
  CGContextScaleCTM(context, 1, -1);
  const CGRect kept = frame_;
  // Assigned directly and not through SetFrame, which would lay out the views, mark dirty areas
  // and send notifications. The views therefore keep their frames and are not fitted to the
  // requested size. The real frame is restored below.
  frame_ = CGRectMake(0, 0, size.width, size.height);
  copyingImage_ = true;
  // A hidden sprite still gives an image of the requested size, with nothing drawn in it.
  if (IsVisible()) {
    RenderContextScope scope(renderContext_, context);
    HandleDraw(context);
  }
  copyingImage_ = false;
  frame_ = kept;
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  std::free(buffer);
  return image;
}

// ---- Hit testing and events ------------------------------------------------------------------------

bool TSprite::HitTest(CGPoint point) { return !ignoresHits_ && CGRectContainsPoint(frame_, point); }

bool TSprite::HandleMouseHit(CGPoint point, bool &) { return HitTest(point); }

bool TSprite::IsMouseHoveringOutsideOfEventStream() {
  if (!canvas_) return false;
  return HitTest(canvas_->ConvertPointFromWindow(canvas_->MouseLocationOutsideOfEventStream()));
}

// Each entry point holds the sprite and the view it calls until it returns
// (SCGlobals::DispatchHold): a view's handler may remove the view or the
// whole sprite, and a link is kept only to a view that stayed.

void TSprite::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  // Views are asked in array order, and the first that reports the press as handled ends the
  // search. One that is hit but does not handle it lets the next view under the point have its
  // turn.
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->HitTest(point)) continue;
    hold.Add(view);
    view->HandleMouseDown(view->ConvertPointToLocal(point), clickCount, ioResult);
    if (ioResult == kSpriteEventHandled) {
      mouseDownView_ = IsView(view) ? view : nullptr;
      // The view owns this press: a later mouse-up must not match an older
      // press of the sprite and pass for a click.
      mouseDownPointValid_ = false;
      return;
    }
  }
  // The press is kept in canvas coordinates, so a sprite dragged along with the pointer does not
  // count as clicked. Pressed at local 5,5 while at 100,100 it stores 105,105; released at the
  // same local point after a move to 150,100, it compares 155,105 and sends no click.
  mouseDownPoint_ = ioResult != kSpriteEventHandled ? ConvertPointToCanvas(point) : CGPointZero;
  mouseDownPointValid_ = true;
}

void TSprite::HandleMouseUp(CGPoint point, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  // The view that took the press gets the mouse-up wherever the pointer is now. If it does not
  // handle it, it gets a click as well, provided the point still lies within it.
  if (TSpriteView *view = mouseDownView_) {
    hold.Add(view);
    const CGPoint local = view->ConvertPointToLocal(point);
    view->HandleMouseUp(local, ioResult);
    if (ioResult == kSpriteEventHandled) {
      mouseDownView_ = nullptr;
      return;
    }
    if (view->HitTest(point)) view->HandleMouseClicked(local, ioResult);
    mouseDownView_ = nullptr;
  }
  if (IsMoving()) SetMoving(false);
  if (mouseDownPointValid_ && CGUtilities::CGPointIsEqual(ConvertPointToCanvas(point), mouseDownPoint_))
    HandleMouseClicked(point, ioResult);
}

// Follows the press and not the pointer: the view that took the mouse-down goes on receiving the
// drag outside its frame, and without such a view nothing happens.
void TSprite::HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) {
  TSpriteView *view = mouseDownView_;
  if (!view) return;
  SCGlobals::DispatchHold hold{this, view};
  view->HandleMouseDragged(point, view->ConvertPointToLocal(secondPoint), ioResult);
}

void TSprite::HandleMouseHover(CGPoint point, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  bool qualified = false;
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->HitTest(point)) continue;
    qualified = true;
    hold.Add(view);
    if (view != hoverView_) {
      TSpriteView *old = hoverView_;
      // Cleared before the handlers run, so that one which leads back into hover handling does not
      // make the old view exit twice.
      hoverView_ = nullptr;
      if (old) {
        hold.Add(old);
        old->HandleMouseExited(ConvertPointToLocal(point));
        if (old->DrawsHover()) old->SetNeedsDisplay();
        view->HandleMouseWillEnterFromView(old);
      }
      view->HandleMouseEntered(view->ConvertPointToLocal(point));
      if (view->DrawsHover()) view->SetNeedsDisplay();
      if (IsView(view)) hoverView_ = view;
    }
    view->HandleMouseHover(view->ConvertPointToLocal(point), ioResult);
    if (ioResult == kSpriteEventHandled) break;
  }
  // The point lies over no view, so the one that was hovered until now has to be told that the
  // pointer left.
  if (!qualified) ExitHoverView(ConvertPointToLocal(point));
}

void TSprite::HandleMouseExited(CGPoint point) { ExitHoverView(point); }

void TSprite::ExitHoverView(CGPoint point) {
  TSpriteView *old = hoverView_;
  if (!old) return;
  SCGlobals::DispatchHold hold{this, old};
  hoverView_ = nullptr;
  old->HandleMouseExited(point);
  if (old->DrawsHover()) old->SetNeedsDisplay();
}

void TSprite::HandleMouseWheelScroll(CGPoint point, uint16_t axis, int32_t delta, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  // The result is tested before each view, so an event that arrives already handled reaches none
  // of them.
  for (CFIndex i = 0; views_ && i < views_->Count() && ioResult != kSpriteEventHandled; ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->HitTest(point)) continue;
    hold.Add(view);
    view->HandleMouseWheelScroll(view->ConvertPointToLocal(point), axis, delta, ioResult);
  }
}

void TSprite::HandleContextualClick(CGPoint point, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count() && ioResult != kSpriteEventHandled; ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->HitTest(point)) continue;
    hold.Add(view);
    view->HandleContextualClick(view->ConvertPointToLocal(point), ioResult);
  }
}

void TSprite::HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count() && ioResult != kSpriteEventHandled; ++i) {
    TSpriteView *view = ViewAt(i);
    // Keys have no position, so focus takes the place of the hit test, and a hidden view gets none
    // even if it is focused.
    if (!view->IsFocused() || view->IsHidden()) continue;
    hold.Add(view);
    view->HandleKeyDown(modifiers, keyCode, character, ioResult);
  }
}

void TSprite::GiveFocus() {
  if (!canvas_) {
    // Remembered for HandleDidAddToLayer, which calls this again once there is a canvas.
    focusPending_ = true;
    return;
  }
  // The sprite is asked before the canvas clears its focus, so a refusal leaves the present focus
  // where it is.
  if (IsFocused() || !HandleAcceptFocus()) return;
  canvas_->ClearFocus();
  canvas_->CursorState().focusedSprite = this;
  HandleFocusChanged(true);
}

void TSprite::ResignFocus() {
  if (canvas_.Get() && IsFocused()) canvas_->ClearFocus();
}

// The canvas keeps the focus as a single pointer in its cursor state, so one sprite has it at a
// time and no flag in the sprite needs to be kept in step. The three queries below work the same
// way, and without a canvas all four give false.
bool TSprite::IsFocused() { return canvas_.Get() && canvas_->CursorState().focusedSprite == this; }

bool TSprite::IsSelected() { return canvas_.Get() && canvas_->CursorState().selectedSprite == this; }

bool TSprite::IsHoverTarget() { return canvas_.Get() && canvas_->CursorState().hoverSprite == this; }

bool TSprite::IsDropTarget() { return canvas_.Get() && canvas_->CursorState().dropTargetSprite == this; }

void TSprite::ApplyTextureProperties() { SCGlobals::AbstractError("TSprite.ApplyTextureProperties"); }

bool TSprite::HandleShouldComposite() { SCGlobals::AbstractError("TSprite.HandleShouldComposite"); }

// ---- Drag source and drop target ------------------------------------------------------------------

void TSprite::StartDrag() { StartDrag(true, TResponder::DefaultAction(), TResponder::DefaultAction()); }

void TSprite::StartDrag(bool slideBack, const ResponderActionInfo &endedAction,
                        const ResponderActionInfo &movedAction) {
  CFMutableDictionaryRef pasteboard =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  HandleDragPasteboard(pasteboard, canvas_ ? canvas_->GetHostView() : nullptr);
  // The sprite needs an image to be dragged: without one the pasteboard is filled but no drag
  // starts. The copy belongs to this method and is released after use.
  if (CGImageRef image = CopyDragImage()) {
    if (canvas_)
      canvas_->StartDrag(image, GetFrame(), GetDragOffset(), slideBack, pasteboard, endedAction, movedAction);
    CGImageRelease(image);
  }
  CFRelease(pasteboard);
}

CGImageRef TSprite::CopyDragImage() { return image_ ? CGImageCreateCopy(image_) : nullptr; }

void TSprite::HandleDragPasteboard(CFMutableDictionaryRef pasteboard, TSpriteCanvasViewProtocol *) {
  CFDataRef data = SCGlobals::CreateSpriteDragData(this);
  CFDictionarySetValue(pasteboard, SCGlobals::SpriteDragType(), data);
  // The dictionary was made with the standard value callbacks and holds its own reference to the
  // data, so the one from creation is given up here.
  CFRelease(data);
}

SpriteDragOperation TSprite::HandleDraggingUpdated(NSDraggingInfo *info) {
  if (!canvas_) return kSpriteDragOperationNone;
  TSpriteCanvasViewProtocol *host = canvas_->GetHostView();
  const CGPoint inView = host ? host->ConvertDraggingLocation(info) : CGPointZero;
  // The location goes from the host view to the canvas and then to the sprite, which is the form
  // the views' HitTest takes here.
  const CGPoint point = ConvertPointToLocal(canvas_->ConvertPointToCanvas(inView));
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->HitTest(point)) continue;
    hold.Add(view);
    // The first view under the point that offers an operation decides; one that answers with none
    // lets the search go on.
    if (SpriteDragOperation operation = view->HandleDraggingUpdated(info)) return operation;
  }
  return kSpriteDragOperationNone;
}

// Goes to the views without a hit test, so that one the drag has already left also hears of its
// end.
void TSprite::HandleDraggingEnded(NSDraggingInfo *info) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    hold.Add(ViewAt(i));
    ViewAt(i)->HandleDraggingEnded(info);
  }
}

bool TSprite::HandlePerformDragOperation(NSDraggingInfo *info) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    hold.Add(ViewAt(i));
    // The first view that performs the operation ends the search; false means that no view took
    // it.
    if (ViewAt(i)->HandlePerformDragOperation(info)) return true;
  }
  return false;
}

bool TSprite::HandlePrepareForDragOperation(NSDraggingInfo *info) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    hold.Add(ViewAt(i));
    // A single refusal is enough to turn the drop down, and the views after it are not asked. A
    // sprite without views agrees.
    if (!ViewAt(i)->HandlePrepareForDragOperation(info)) return false;
  }
  return true;
}

// ---- Collision ------------------------------------------------------------------------------------

void TSprite::HitTest(TSprite *other) {
  if (!other || other == this) return;
  // Sprites collide only with others at the same elevation.
  if (other->elevation_ != elevation_) return;
  const CGRect mine = GetHotRect(), theirs = other->GetHotRect();
  if (!(mine.size.width > 0) || !(theirs.size.width > 0)) return;
  // Called for each pair that gets this far, touching or not. Both rects were read beforehand, so
  // a handler that moves a sprite does not change the outcome of this test. As each sprite tests
  // the others in its own HandleProcess, both sides of a pair can report the same contact.
  HandleHitTesting(other);
  if (CGRectIntersectsRect(mine, theirs)) HandleCollision(other);
}

namespace SCSprite {

// Paints a sprite straight into the canvas context, with the same state handling as DrawToLayer
// but without its frame change report and without updating lastDrawnFrame_. A canvas that is not
// drawn with Quartz, or has no context, gets nothing.
void DrawSpriteCallback(TSprite *sprite, void *) {
  if (!sprite || !sprite->IsVisible() || sprite->IsDestroying()) return;
  TSpriteCanvasProtocol *canvas = sprite->GetCanvas();
  CGContextRef context = canvas && canvas->IsContextQuartz() ? canvas->GetContext() : nullptr;
  if (!context) return;
  sprite->HandleWillDraw();
  CGContextSaveGState(context);
  sprite->ApplyDisplayProperties(context);
  sprite->Render(context);
  CGContextRestoreGState(context);
}

}  // namespace SCSprite
