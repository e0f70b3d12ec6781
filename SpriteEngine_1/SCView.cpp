/*
 * Keeps a tree of rectangles inside a sprite and passes drawing and events down it. Drawing and
 * events both walk the subview array from its first entry, and an event stops at the subview that
 * sets the result to kSpriteEventHandled. A handled mouse down links its subview, and later drags
 * and the mouse up follow that link instead of the pointer. Hovering keeps a second link, from
 * which the enter and exit calls are worked out. Redraw requests go the other way, to the
 * destination NSView if there is one and otherwise to the parent sprite. Changes to the array must
 * be followed by ForgetDepartedSubviews, since both links are unretained.
 */
#include "SCView.h"

#include <AppKit/NSView.h>

#include <cstdlib>

#include "CGUtilities.h"

TOBJECT_IMPLEMENT(TSpriteView)
TOBJECT_REGISTER(TSpriteView);

void TSpriteView::Initialize() {
  inherited::Initialize();
  if (!DidInitializeFromCopying()) {
    display_.clipping = true;
    display_.localCoordinates = true;
    display_.hidden = false;
  }
  MakeViews();
  // The options are ordinals, so 0 and 3 become the bits 1 and 8 and the default set is 9.
  autoresizing_ = SpriteViewOptionSet(kSpriteViewMinXMargin) | SpriteViewOptionSet(kSpriteViewMinYMargin);
}

void TSpriteView::Deallocate() {
  TObjectUnit::ReleaseObject(views_);
  inherited::Deallocate();
}

void TSpriteView::CopyInstanceVariables(TObject *source) {
  inherited::CopyInstanceVariables(source);
  auto *view = dynamic_cast<TSpriteView *>(source);
  if (!view) return;
  parent_ = view->parent_;
  // Asks the virtual IsHidden, so a state that a subclass computes arrives in the copy as a plain
  // flag.
  display_.hidden = view->IsHidden();
  display_.localCoordinates = view->display_.localCoordinates;
  display_.clipping = view->display_.clipping;
  destinationView_ = view->destinationView_;
  // The array made in Initialize or earlier is released before the copied one takes its place;
  // Deallocate releases the new one. A source without an array leaves the current one alone.
  if (view->views_) {
    TObjectUnit::ReleaseObject(views_);
    views_ = static_cast<TObjectArray *>(view->views_->Copy());
  }
}

// Keeps an existing array, so methods that change the tree can call this first without losing
// subviews.
void TSpriteView::MakeViews() {
  if (!views_) views_ = TObjectArray::Create();
}

// ---- Geometry -----------------------------------------------------------------------

void TSpriteView::SetFrame(CGRect rect) {
  const CGRect oldFrame = frame_;
  // Stored before the subviews are told, so their handlers can read the new frame from the
  // superview and compare it with the old one in the argument.
  frame_ = rect;
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) ViewAt(i)->HandleSuperviewFrameChanged(oldFrame);
  ConstrainLimits();
}

// Unlike SetFrame, this does not call HandleSuperviewFrameChanged on the subviews.
void TSpriteView::SetSize(CGSize size) {
  frame_.size = size;
  ConstrainLimits();
}

void TSpriteView::SetMinimumSize(CGSize size) {
  minimumSize_ = size;
  ConstrainLimits();
}

void TSpriteView::SetMaximumSize(CGSize size) {
  maximumSize_ = size;
  ConstrainLimits();
}

// A limit of 0 or less means no limit for that dimension. The minimum is applied last and wins
// over a smaller maximum: with a maximum width of 100 and a minimum of 120, a width of 300 becomes
// 100 and then 120.
void TSpriteView::ConstrainLimits() {
  CGSize &s = frame_.size;
  if (maximumSize_.width > 0 && s.width > maximumSize_.width) s.width = maximumSize_.width;
  if (maximumSize_.height > 0 && s.height > maximumSize_.height) s.height = maximumSize_.height;
  if (minimumSize_.width > 0 && s.width < minimumSize_.width) s.width = minimumSize_.width;
  if (minimumSize_.height > 0 && s.height < minimumSize_.height) s.height = minimumSize_.height;
}

// Takes a set of bits, not an ordinal. Adding kSpriteViewWidthSizable, bit value 2, to the default
// 9 gives 11; clearing it gives 9 again.
void TSpriteView::ChangeAutoresizingOptions(SpriteViewAutoresizingOptions options, bool flag) {
  autoresizing_ = flag ? (autoresizing_ | options) : (autoresizing_ & ~options);
}

// ---- Tree -----------------------------------------------------------------------------

void TSpriteView::SetSuperview(TSpriteView *view) {
  // Passing null clears the superview but leaves the parent sprite as it was.
  superview_ = view;
  if (view) parent_ = view->GetParent();
}

void TSpriteView::Adopt(TSpriteView *view) { view->SetSuperview(this); }

// The view gets its superview and parent sprite before it enters the array, so HandleAddedToParent
// already finds it linked and in place.
void TSpriteView::InsertView(CFIndex index, TSpriteView *view) {
  MakeViews();
  Adopt(view);
  views_->InsertValue(index, view);
  view->HandleAddedToParent();
  HandleViewsChanged();
}

void TSpriteView::AppendView(TSpriteView *view) { InsertView(views_ ? views_->Count() : 0, view); }

// In an empty array there is nothing to replace, so the index is ignored and the view is appended.
void TSpriteView::ReplaceView(CFIndex index, TSpriteView *view) {
  MakeViews();
  Adopt(view);
  if (views_->Count() > 0)
    views_->ReplaceValue(index, view);
  else
    views_->AppendValue(view);
  view->HandleAddedToParent();
  HandleViewsChanged();
}

void TSpriteView::SetView(TSpriteView *view) {
  RemoveViews();
  if (view) AppendView(view);
}

void TSpriteView::SetViews(TObjectArray *views) {
  TObjectUnit::RetainObject(views_, views);
  HandleViewsChanged();
}

void TSpriteView::RemoveView(TSpriteView *view) {
  if (!views_) return;
  views_->RemoveValue(static_cast<const void *>(view));
  HandleViewsChanged();
}

void TSpriteView::RemoveView(CFIndex index) {
  MakeViews();
  views_->RemoveValueAtIndex(index);
  HandleViewsChanged();
}

// Drops the links directly and does not call the HandleViewsChanged hook, so SetView with null
// empties the view without running that hook.
void TSpriteView::RemoveViews() {
  if (views_) views_->RemoveAllValues();
  ForgetDepartedSubviews();
}

// Starts again from index 0 after each removal, because the later entries move down and the
// HandleViewsChanged hook may alter the array. For entries A, B, A and class A, the first pass
// leaves B, A, the second leaves B, and the third removes nothing and ends the loop.
void TSpriteView::RemoveViewsOfClass(const TObjectClass &cls) {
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

TSpriteView *TSpriteView::GetView(CFIndex index) const {
  return views_ ? static_cast<TSpriteView *>(views_->GetValue(index)) : nullptr;
}

void TSpriteView::HandleViewsChanged() { ForgetDepartedSubviews(); }

// The hover and mouse-down links do not own their views: a view that left
// the array may be gone already, so the links go with it.
void TSpriteView::ForgetDepartedSubviews() {
  if (hoverView_ && !(views_ && views_->ContainsValue(hoverView_))) hoverView_ = nullptr;
  if (mouseDownView_ && !(views_ && views_->ContainsValue(mouseDownView_))) mouseDownView_ = nullptr;
}

TSpriteCanvasProtocol *TSpriteView::GetCanvas() const {
  TSpriteProtocol *parent = GetParent();
  return parent ? parent->GetCanvas() : nullptr;
}

TSpriteLayerProtocol *TSpriteView::GetLayer() const {
  TSpriteProtocol *parent = GetParent();
  return parent ? parent->GetLayer() : nullptr;
}

// ---- Coordinates ----------------------------------------------------------------------

CGRect TSpriteView::ConvertRectToParent(CGRect rect) const {
  return CGRectOffset(rect, frame_.origin.x, frame_.origin.y);
}

CGPoint TSpriteView::ConvertPointToParent(CGPoint point) const {
  return CGPointMake(point.x + frame_.origin.x, point.y + frame_.origin.y);
}

// Without a destination view this subtracts the frame origin: with the origin at (10, 20), the
// point (15, 25) becomes (5, 5). With one, the canvas converts to that NSView, and without a
// canvas the rectangle comes back unchanged.
CGRect TSpriteView::ConvertRectToLocal(CGRect rect) {
  if (destinationView_) {
    TSpriteCanvasProtocol *canvas = GetCanvas();
    return canvas ? canvas->ConvertRectToView(rect, destinationView_) : rect;
  }
  return CGRectOffset(rect, -frame_.origin.x, -frame_.origin.y);
}

CGPoint TSpriteView::ConvertPointToLocal(CGPoint point) {
  return ConvertRectToLocal(CGRectMake(point.x, point.y, 0, 0)).origin;
}

// Adds no offset for this view, so the rectangle must already be in the parent sprite's
// coordinates.
CGRect TSpriteView::ConvertRectToCanvas(CGRect rect) {
  TSpriteProtocol *parent = GetParent();
  return parent ? parent->ConvertRectToCanvas(rect) : rect;
}

CGPoint TSpriteView::ConvertPointToCanvas(CGPoint point) {
  return ConvertRectToCanvas(CGRectMake(point.x, point.y, 0, 0)).origin;
}

// ---- Hit testing and redrawing ------------------------------------------------------------

bool TSpriteView::ContainsPoint(CGPoint point) { return CGRectContainsPoint(frame_, point); }

// The event handlers below call ContainsPoint and IsHidden themselves, so overriding HitTest does
// not change which subview gets an event.
bool TSpriteView::HitTest(CGPoint point) { return ContainsPoint(point) && !IsHidden(); }

void TSpriteView::SetNeedsDisplay() {
  if (destinationView_) {
    destinationView_->setNeedsDisplay(true);
  } else if (TSpriteProtocol *parent = GetParent()) {
    // A negative inset enlarges the area: (-4, -4) on a 100 by 50 frame redraws 108 by 58.
    // ApplyDisplayProperties widens the clip by the same inset, so drawing outside the frame is
    // both allowed and refreshed.
    const CGSize inset = GetDisplayInset();
    parent->SetNeedsDisplayInRect(CGRectInset(frame_, inset.width, inset.height));
  }
}

void TSpriteView::SetNeedsDisplayInRect(CGRect rect) {
  if (destinationView_)
    destinationView_->setNeedsDisplayInRect(rect);
  else if (TSpriteProtocol *parent = GetParent())
    parent->SetNeedsDisplayInRect(ConvertRectToParent(rect));
}

void TSpriteView::SetNeedsComposite() {
  TSpriteProtocol *parent = GetParent();
  if (!parent) return;
  parent->CompositeImage();
  SetNeedsDisplay();
}

// ---- Drawing ------------------------------------------------------------------------------

void TSpriteView::ApplyDisplayProperties(CGContextRef context) {
  // Must come before the clip, whose bounds start at (0, 0) and fit the view only once the origin
  // has moved to its corner.
  if (display_.localCoordinates) CGContextTranslateCTM(context, frame_.origin.x, frame_.origin.y);
  const CGRect bounds = GetBounds();
  // An empty frame sets no clip, as clipping to it would suppress all drawing of the view.
  if (display_.clipping && !CGRectIsEmpty(bounds)) {
    const CGSize inset = GetDisplayInset();
    CGContextClipToRect(context, CGRectInset(bounds, inset.width, inset.height));
  }
}

void TSpriteView::HandleDraw(CGContextRef context) {
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (view->IsHidden()) continue;
    // Saving and restoring around each subview keeps its translation and clip from reaching the
    // next one.
    CGContextSaveGState(context);
    // Renewed on each draw, so the current sprite reaches deeper levels as each view draws its own
    // subviews.
    view->SetParent(GetParent());
    view->ApplyDisplayProperties(context);
    view->HandleWillDraw();
    view->HandleDraw(context);
    CGContextRestoreGState(context);
  }
}

// The same walk without a context: no translation or clip is applied, and no graphics state is
// saved.
void TSpriteView::HandleDraw() {
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (view->IsHidden()) continue;
    view->SetParent(GetParent());
    view->HandleWillDraw();
    view->HandleDraw();
  }
}

CGImageRef TSpriteView::CopyImageFromComposite(CGSize size) {
  // Written as a negated test so that a NaN size is rejected too.
  if (!(size.width > 0 && size.height > 0)) return nullptr;
  // A context that keeps its own pixels: nothing reads them but the image
  // made at the end, and a buffer of ours would be converted into and out of
  // the drawing surface at every step.
  CGContextRef context = CGUtilities::CGBitmapContextCreate(size);
  if (!context) return nullptr;
  const CGRect bounds = CGRectMake(0, 0, size.width, size.height);
  CGContextClearRect(context, bounds);
  const CGRect kept = frame_;
  // Assigned directly instead of through SetFrame, so the size limits do not apply and the
  // subviews are not told of a change that lasts only for this drawing.
  frame_ = bounds;
  CGUtilities::CGContextFlipVertically(context, bounds);
  HandleDraw(context);
  frame_ = kept;
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return image;
}

// ---- Events ---------------------------------------------------------------------------------
//
// Each entry point holds the view and the subview it calls until it returns
// (SCGlobals::DispatchHold): a subview's handler may remove the subview, this
// view or the sprite, and a link is kept only to a subview that stayed.

void TSpriteView::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->ContainsPoint(point) || view->IsHidden()) continue;
    hold.Add(view);
    view->HandleMouseDown(view->ConvertPointToLocal(point), clickCount, ioResult);
    // A subview that leaves the event unhandled lets the next one under the point try.
    if (ioResult == kSpriteEventHandled) {
      if (IsSubview(view)) mouseDownView_ = view;
      return;
    }
  }
}

void TSpriteView::HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) {
  TSpriteView *view = mouseDownView_;
  if (!view) return;
  SCGlobals::DispatchHold hold{this, view};
  view->HandleMouseDragged(point, view->ConvertPointToLocal(secondPoint), ioResult);
}

void TSpriteView::HandleMouseUp(CGPoint point, int32_t &ioResult) {
  TSpriteView *view = mouseDownView_;
  if (!view) return;
  SCGlobals::DispatchHold hold{this, view};
  // Cleared before the handler runs, so anything it triggers finds no press in progress.
  mouseDownView_ = nullptr;
  // Converted once beforehand, so the click gets the same local point even if the mouse-up handler
  // moves the view.
  const CGPoint local = view->ConvertPointToLocal(point);
  view->HandleMouseUp(local, ioResult);
  // A click needs an unhandled mouse up released inside the view. ContainsPoint expects the
  // holder's coordinates, hence the unconverted point.
  if (ioResult != kSpriteEventHandled && view->ContainsPoint(point)) view->HandleMouseClicked(local, ioResult);
}

void TSpriteView::HandleMouseHover(CGPoint point, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  // Stays false when no visible subview lies under the pointer; the old hover subview is then told
  // that the mouse left.
  bool qualified = false;
  for (CFIndex i = 0; views_ && i < views_->Count(); ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->ContainsPoint(point) || view->IsHidden()) continue;
    qualified = true;
    hold.Add(view);
    if (view != hoverView_) {
      TSpriteView *old = hoverView_;
      // Cleared before the handlers run and set again only after HandleMouseEntered, so a nested
      // call does not send the old subview a second exit.
      hoverView_ = nullptr;
      if (old) {
        hold.Add(old);
        old->HandleMouseExited(ConvertPointToLocal(point));
        if (old->DrawsHover()) old->SetNeedsDisplay();
        view->HandleMouseWillEnterFromView(old);
      }
      view->HandleMouseEntered(view->ConvertPointToLocal(point));
      if (view->DrawsHover()) view->SetNeedsDisplay();
      if (IsSubview(view)) hoverView_ = view;
    }
    view->HandleMouseHover(view->ConvertPointToLocal(point), ioResult);
    if (ioResult == kSpriteEventHandled) break;
  }
  if (!qualified) ExitHoverView(point);
}

void TSpriteView::HandleMouseExited(CGPoint point) { ExitHoverView(point); }

void TSpriteView::ExitHoverView(CGPoint point) {
  TSpriteView *old = hoverView_;
  if (!old) return;
  SCGlobals::DispatchHold hold{this, old};
  hoverView_ = nullptr;
  old->HandleMouseExited(ConvertPointToLocal(point));
  if (old->DrawsHover()) old->SetNeedsDisplay();
}

void TSpriteView::HandleMouseWheelScroll(CGPoint point, uint16_t axis, int32_t delta, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count() && ioResult != kSpriteEventHandled; ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->ContainsPoint(point)) continue;
    hold.Add(view);
    view->HandleMouseWheelScroll(view->ConvertPointToLocal(point), axis, delta, ioResult);
  }
}

void TSpriteView::HandleContextualClick(CGPoint point, int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  // The result is tested before the first subview too, so an event that arrives already handled
  // reaches none of them.
  for (CFIndex i = 0; views_ && i < views_->Count() && ioResult != kSpriteEventHandled; ++i) {
    TSpriteView *view = ViewAt(i);
    if (!view->ContainsPoint(point) || view->IsHidden()) continue;
    hold.Add(view);
    view->HandleContextualClick(view->ConvertPointToLocal(point), ioResult);
  }
}

void TSpriteView::HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character,
                                int32_t &ioResult) {
  SCGlobals::DispatchHold hold{this};
  for (CFIndex i = 0; views_ && i < views_->Count() && ioResult != kSpriteEventHandled; ++i) {
    TSpriteView *view = ViewAt(i);
    // Keys carry no position, so focus picks the receiver. A nested view gets keys through this
    // handler only if the views above it are focused as well.
    if (!view->IsFocused() || view->IsHidden()) continue;
    hold.Add(view);
    view->HandleKeyDown(modifiers, keyCode, character, ioResult);
  }
}
