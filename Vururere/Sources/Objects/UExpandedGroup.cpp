/*
 * Opens a group's members as a ring of sprites around its icon and closes it again. Expand makes a
 * layer, works out one place per member, fits the places into the visible area and hands one
 * animator per sprite to AnimateRing. Close sends the sprites back to the icon, and the ended
 * action then removes the layer, or it removes the layer at once when not animated. The fields
 * expandedLayer_, ringAnimation_ and closing_ carry the state between these steps. Member sprites
 * pass clicks and drops on to their file object, and the static closing calls find the open ring
 * through the key layer.
 */
#include "UExpandedGroup.h"

#include <AppKit/NSDragging.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "CGUtilities.h"
#include "Globals.h"
#include "NSPasteboardUtilities.h"
#include "NSStringUtilities.h"
#include "SCAnimators.h"
#include "SCCanvas.h"
#include "SCTag.h"
#include "UFileSystemObject.h"
#include "UFolderObject.h"
#include "UGroupObject.h"

TOBJECT_IMPLEMENT(TGroupObjectLayer);
TOBJECT_IMPLEMENT(TGroupSelectionSprite);

namespace {

// The member sprite raised above its neighbours while its title shows.
constexpr CGFloat kRaisedVerticalAxis = 2147483648.0;
// The plate under the ring: how far it reaches past the members, its
// corners' radius, and its place below them.
constexpr CGFloat kRingPlateMargin = 8, kRingPlateRadius = 12, kPlateVerticalAxis = -1;
// Handed to OpenAfterDelay for a clicked member, once the group has been told to close.
constexpr double kOpenDelay = 0.25;
// The ring opens and closes without taking time: its members stand at their
// places, or are back in the icon, at the first step.
constexpr double kRingAnimationDuration = 0;

// A member's way between two canvas rects and opacities, not yet started.
TSpriteAnimator *RingAnimator(TSprite *sprite, CGRect from, double fromOpacity, CGRect to, double toOpacity) {
  // The caller owns the returned animator; AnimateRing takes that reference over and releases it.
  TSpriteAnimator *animator = TSpriteAnimator::Create();
  animator->SetDuration(kRingAnimationDuration);
  animator->SetTarget(sprite);
  for (const auto &[rect, opacity] : {std::pair{from, fromOpacity}, std::pair{to, toOpacity}}) {
    // Keys are appended in playing order, the starting rect first and the final one second.
    TSpriteAnimationFrame *key = TSpriteAnimationFrame::Create();
    key->SetFrame(rect);
    key->SetOpacity(opacity);
    animator->AppendFrame(key);
    key->Release();
  }
  return animator;
}

// The member's icon, its title in a line under it.
CGImageRef CreateMemberImage(CGImageRef icon, CFStringRef title, CGSize iconSize, CGFloat scale) {
  // Only the size of this frame is used. It comes from the same function that places the sprite,
  // so image and sprite frame have equal sizes and the title is not stretched.
  const CGRect frame = TGroupObjectLayer::MemberFrame(CGRect{CGPointZero, iconSize});
  const CGSize size = frame.size;
  if (scale <= 0) scale = 1;
  CGCompositingContext compositing;
  // The bitmap is sized in pixels and the context then scaled, so the drawing below stays in
  // points: at scale 2 a 64 point icon covers 128 pixels with unchanged coordinates.
  if (!CGUtilities::CGContextBeginCompositing(CGSizeMake(size.width * scale, size.height * scale),
                                             kCGCompositingOptionFlipVertically, compositing))
    return nullptr;
  CGContextScaleCTM(compositing.context, scale, scale);
  // The frame is wider than the icon by the overhang on each side, so the icon starts that far in
  // and sits centred over its title. Without an icon the title is still drawn.
  if (icon)
    CGUtilities::CGContextDrawFlippedImage(compositing.context,
                                           CGRectMake(TGroupObjectLayer::kTitleOverhang, 0, iconSize.width, iconSize.height),
                                           icon);
  if (title) {
    NSFont *font = NSFont::boldSystemFontOfSize(10);
    // The title is cut to one line, 4 points narrower than the frame; if no shortened string comes
    // back, the full title is drawn.
    NSString *shown = NSStringUtilities::stringByTruncatingWithFont(NSString::fromCF(title), font, size.width - 4, 1);
    CGUtilities::CGContextDrawText(compositing.context,
                                   CGRectMake(0, iconSize.height + 1, size.width, TGroupObjectLayer::kTitleHeight - 2),
                                   shown ? shown->cf() : title, font, NSColor::whiteColor(),
                                   kCGTextOptionCenter | kCGTextOptionShadow);
  }
  return CGUtilities::CGContextEndCompositing(compositing);
}

// The plate under a ring's members: dark and rounded, what lies under it
// showing dimly through.
CGImageRef CreatePlateImage(CGSize size, CGFloat scale) {
  if (scale <= 0) scale = 1;
  CGCompositingContext compositing;
  if (!CGUtilities::CGContextBeginCompositing(CGSizeMake(size.width * scale, size.height * scale), 0, compositing))
    return nullptr;
  CGContextRef context = compositing.context;
  CGContextScaleCTM(context, scale, scale);
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddRoundedRect(path, nullptr, CGRectMake(0, 0, size.width, size.height), kRingPlateRadius, kRingPlateRadius);
  CGContextAddPath(context, path);
  CGContextSetRGBFillColor(context, 0.08, 0.1, 0.14, 0.72);
  CGContextFillPath(context);
  CGPathRelease(path);
  return CGUtilities::CGContextEndCompositing(compositing);
}

}  // namespace

// ---- The group's side -------------------------------------------------------------------------

CGRect TGroupObjectLayer::MemberFrame(CGRect place) {
  // The place grows equally to the left and right but only downwards for the title. The icon
  // therefore keeps its horizontal centre in the frame, while its vertical centre lies above the
  // frame's middle.
  return CGRectMake(place.origin.x - kTitleOverhang, place.origin.y, place.size.width + 2 * kTitleOverhang,
                    place.size.height + kTitleHeight);
}

std::vector<CGPoint> TGroupObjectLayer::RingCentres(CGRect iconFrame, CFIndex count) {
  std::vector<CGPoint> centres;
  if (count <= 0) return centres;
  // Up to six members the floor of 0.5 applies; from seven on the ring grows with the count. For
  // an icon 64 high, four members give dy 32 and a starting radius of 64, while ten give 0.75, dy
  // 48 and a radius of 80.
  const CGFloat scale = std::max<CGFloat>(CGFloat(count) * 0.075, 0.5);
  const CGFloat dx = iconFrame.size.width * scale, dy = iconFrame.size.height * scale;
  const CGRect ring = CGRectMake(iconFrame.origin.x - dx, iconFrame.origin.y - dy, iconFrame.size.width + 2 * dx,
                                 iconFrame.size.height + 2 * dy);
  const CGPoint middle = CGPointMake(CGRectGetMidX(ring), CGRectGetMidY(ring));
  auto around = [&](CGFloat radius) {
    std::vector<CGPoint> points;
    for (CFIndex i = 0; i < count; ++i) {
      // The first member stands at angle 0, to the right of the icon, and the others follow in
      // equal steps: four members stand at 0, 90, 180 and 270 degrees. The early return above
      // keeps count from being zero in this division.
      const double angle = double(i) * 2 * M_PI / double(count);
      points.push_back(CGPointMake(middle.x + std::cos(angle) * radius, middle.y + std::sin(angle) * radius));
    }
    return points;
  };
  // Members stand apart from each other and from the icon by a gap.
  constexpr CGFloat kGap = 6;
  // Each frame, and the icon, is grown by half the gap on every side, so two that no longer
  // intersect are kept 6 points apart on at least one axis. The frames include the titles, which
  // is why a wide title overhang can push the ring outwards.
  auto apart = [&](const std::vector<CGPoint> &points) {
    std::vector<CGRect> frames;
    for (const CGPoint &p : points)
      frames.push_back(CGRectInset(MemberFrame(CGRectMake(p.x - iconFrame.size.width / 2, p.y - iconFrame.size.height / 2,
                                                          iconFrame.size.width, iconFrame.size.height)),
                                   -kGap / 2, -kGap / 2));
    for (size_t i = 0; i < frames.size(); ++i) {
      if (CGRectIntersectsRect(frames[i], CGRectInset(iconFrame, -kGap / 2, -kGap / 2))) return false;
      for (size_t j = i + 1; j < frames.size(); ++j)
        if (CGRectIntersectsRect(frames[i], frames[j])) return false;
    }
    return true;
  };
  const CGFloat most = kMostRingRadius * iconFrame.size.height;
  // The radius grows in steps of 2 until nothing touches, and the last step is cut so as not to
  // pass the limit. At the limit the centres are returned whether or not they are apart; without
  // it a large group would spread without bound.
  CGFloat radius = ring.size.height / 2;
  while (radius < most && !apart(around(radius))) radius = std::min(most, radius + 2);
  return around(radius);
}

std::vector<CGRect> TGroupObjectLayer::FitRingInside(std::vector<CGRect> places, CGRect icon, CGRect visible) {
  // bounds() reads the first place, so an empty list must leave here. With nothing visible there
  // is no area to fit into, and the places stay as they are.
  if (places.empty() || CGRectIsEmpty(visible)) return places;
  auto bounds = [&] {
    CGRect ring = places.front();
    for (const CGRect &place : places) ring = CGRectUnion(ring, place);
    return ring;
  };
  // How far the ring reaches past what shows along one axis.
  auto overflow = [](CGFloat low, CGFloat high, CGFloat shownLow, CGFloat shownHigh) {
    // Both ends count: a span from 70 to 210 where 0 to 200 shows is out by 0 + 10 = 10.
    return std::max<CGFloat>(0, shownLow - low) + std::max<CGFloat>(0, high - shownHigh);
  };
  // First the ring turns over to the other side of its icon, where that
  // leaves less of it out of sight: it stays around the icon.
  const CGRect ring = bounds();
  const CGFloat midX = CGRectGetMidX(icon), midY = CGRectGetMidY(icon);
  // Turning over maps a span from a to b to one from 2 * midX - b to 2 * midX - a. With the icon's
  // middle at 150 and 0 to 200 visible, a ring from 90 to 230 is out by 30, and turned over it
  // runs from 70 to 210 and is out by 10, so it is turned. On a tie it stays.
  const CGRect flippedX = CGRectMake(2 * midX - CGRectGetMaxX(ring), ring.origin.y, ring.size.width, ring.size.height);
  if (overflow(CGRectGetMinX(flippedX), CGRectGetMaxX(flippedX), CGRectGetMinX(visible), CGRectGetMaxX(visible)) <
      overflow(CGRectGetMinX(ring), CGRectGetMaxX(ring), CGRectGetMinX(visible), CGRectGetMaxX(visible)))
    for (CGRect &place : places) place.origin.x = 2 * midX - CGRectGetMaxX(place);
  // A horizontal turn leaves the vertical extent as it was, so the bounds taken before it still
  // serve for this decision.
  const CGRect flippedY = CGRectMake(ring.origin.x, 2 * midY - CGRectGetMaxY(ring), ring.size.width, ring.size.height);
  if (overflow(CGRectGetMinY(flippedY), CGRectGetMaxY(flippedY), CGRectGetMinY(visible), CGRectGetMaxY(visible)) <
      overflow(CGRectGetMinY(ring), CGRectGetMaxY(ring), CGRectGetMinY(visible), CGRectGetMaxY(visible)))
    for (CGRect &place : places) place.origin.y = 2 * midY - CGRectGetMaxY(place);
  // Then what still reaches out moves in, whole: in from the far side first,
  // then from the near one, so that a ring larger than what shows keeps its
  // first side in view.
  auto along = [](CGFloat low, CGFloat high, CGFloat shownLow, CGFloat shownHigh) {
    // A span from 70 to 210 within 0 to 200 gets -10 and ends at 200. One from 0 to 250 first gets
    // -50, which would push its start to -50, so the second test sets the shift back to 0 and its
    // start stays in view.
    CGFloat d = 0;
    if (high > shownHigh) d = shownHigh - high;
    if (low + d < shownLow) d = shownLow - low;
    return d;
  };
  // The turns may have moved the places, so the bounds are taken again. One shift then applies to
  // every place, which keeps the spacing between members.
  const CGRect turned = bounds();
  const CGFloat dx = along(CGRectGetMinX(turned), CGRectGetMaxX(turned), CGRectGetMinX(visible), CGRectGetMaxX(visible));
  const CGFloat dy = along(CGRectGetMinY(turned), CGRectGetMaxY(turned), CGRectGetMinY(visible), CGRectGetMaxY(visible));
  for (CGRect &place : places) place = CGRectOffset(place, dx, dy);
  return places;
}

void TGroupObject::Expand() {
  TScreenProtocol *screen = GetScreen();
  if (IsExpanded() || !screen || GetObjectCount() == 0) return;
  // While the ring is open the group and the layer hold each other: the group keeps the reference
  // from Create and the layer retains its group. ForgetExpandedLayer breaks this cycle, so each
  // way of closing has to end there.
  expandedLayer_ = TGroupObjectLayer::Create(this);
  screen->AppendLayer(expandedLayer_);
  const CGRect icon = GetIconFrame();
  const std::vector<CGPoint> centres = TGroupObjectLayer::RingCentres(icon, GetObjectCount());
  // An empty rect at the icon's middle: the members grow out of this point, and Close shrinks them
  // back to it.
  const CGRect start = ConvertRectToCanvas(CGRectMake(CGRectGetMidX(icon), CGRectGetMidY(icon), 0, 0));
  // Each member with its title under its icon.
  std::vector<CGRect> places;
  for (const CGPoint &local : centres) {
    // Centres are in the group's own coordinates while sprites live in the canvas's. The icon's
    // corner is rounded to whole coordinates before the title's space is added.
    const CGPoint centre = ConvertPointToCanvas(local);
    places.push_back(TGroupObjectLayer::MemberFrame(CGRectMake(std::round(centre.x - icon.size.width / 2),
                                                               std::round(centre.y - icon.size.height / 2),
                                                               icon.size.width, icon.size.height)));
  }
  // A group near the edge of what shows keeps its ring in sight.
  if (auto *canvas = dynamic_cast<TSpriteCanvas *>(screen))
    places = TGroupObjectLayer::FitRingInside(places, ConvertRectToCanvas(icon), canvas->GetVisibleRect());
  std::vector<TSpriteAnimator *> animators;
  for (CFIndex i = 0; i < GetObjectCount(); ++i) {
    auto *member = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(GetObjects()->GetValue(i)));
    // Places were worked out for every object, in order. An entry that is no file object leaves
    // its place empty, and the members after it keep theirs.
    if (!member) continue;
    const CGRect place = places[size_t(i)];
    TGroupSelectionSprite *sprite = TGroupSelectionSprite::Create(expandedLayer_, member);
    sprite->SetFrame(place);
    CGImageRef image = CreateMemberImage(spriteGroup_->GroupImageForSprite(member, false), member->GetTitle(),
                                         icon.size, GetBackingScaleFactor());
    sprite->SetImage(image);
    // The image was created here, so this reference is given back once the sprite has it.
    if (image) CGImageRelease(image);
    sprite->SetNeedsDisplay();
    animators.push_back(RingAnimator(sprite, start, 0, place, 1));
    sprite->Release();  // the layer keeps it
  }
  // The members stand on a plate of their own over the desktop, apart from
  // the icons around the group, within what shows. It takes no clicks: one
  // on it is one beside the members, which closes the ring.
  CGRect plate = ConvertRectToCanvas(icon);
  for (const CGRect &place : places) plate = CGRectUnion(plate, place);
  // A negative inset grows the plate by the margin on every side. This comes before the cut to the
  // visible area, so that the margin cannot reach past it.
  plate = CGRectInset(plate, -kRingPlateMargin, -kRingPlateMargin);
  if (auto *canvas = dynamic_cast<TSpriteCanvas *>(screen)) plate = CGRectIntersection(plate, canvas->GetVisibleRect());
  // A plate wholly out of sight intersects to a null rect, which also counts as empty, and then
  // none is made.
  if (!CGRectIsEmpty(plate)) expandedLayer_->ShowPlate(plate);
  // The calls that close a ring for a click, Escape or a resigning window look only at the key
  // layer, so the ring must become key to be found.
  expandedLayer_->MakeKey();
  AnimateRing(animators);
  // Each member stands at its place now: the layer draws the ones in view.
  for (CFIndex i = 0; i < expandedLayer_->GetSpriteCount(); ++i) expandedLayer_->GetSpriteAtIndex(i)->UpdateViewTable();
  // The plate under them.
  expandedLayer_->SortViewTable();
  expandedLayer_->SetNeedsDisplay();
}

void TGroupObject::Close(bool animated) {
  // A close without animation cuts a running one short.
  if (!IsExpanded() || (closing_ && animated)) return;
  TContextualTag::Hide(false, TTextTag::StaticClass());
  // A running opening animation is detached first; otherwise its end could be taken for the end of
  // the closing one and remove the layer too early.
  StopRingAnimation();
  if (!animated) {
    closing_ = false;
    ForgetExpandedLayer();
    return;
  }
  // The members go back into the icon; the layer goes when they are there.
  const CGRect icon = GetIconFrame();
  const CGRect end = ConvertRectToCanvas(CGRectMake(CGRectGetMidX(icon), CGRectGetMidY(icon), 0, 0));
  std::vector<TSpriteAnimator *> animators;
  // The plate is a sprite of this layer as well, so it shrinks and fades along with the members.
  for (CFIndex i = 0; i < expandedLayer_->GetSpriteCount(); ++i)
    if (TSprite *sprite = expandedLayer_->GetSpriteAtIndex(i))
      animators.push_back(RingAnimator(sprite, sprite->GetFrame(), 1, end, 0));
  // Set before the animation starts, because HandleRingAnimationEnded tells closing from opening
  // by this flag. An end reported while it was still false would leave the layer in place.
  closing_ = true;
  AnimateRing(animators);
}

// Takes over the caller's reference on each animator: the group holds them once they are appended,
// and the caller must not release them again.
void TGroupObject::AnimateRing(const std::vector<TSpriteAnimator *> &animators) {
  TSpriteAnimatorGroup *animation = TSpriteAnimatorGroup::Create();
  for (TSpriteAnimator *animator : animators) {
    animation->AppendAnimator(animator);
    animator->Release();
  }
  // Set before Start, so that an end reported early is not missed.
  animation->SetEndedAction(TResponder::DefineAction(TMethod(&TGroupObject::HandleRingAnimationEnded), this));
  // Keeps the reference from Create until StopRingAnimation releases it. It is stored before Start
  // so that the comparison below can tell whether this animation was stopped or replaced in the
  // meantime.
  ringAnimation_ = animation;
  animation->Start();
  // A ring without duration stands at its end at once; the group itself
  // ends on the run loop's next passes.
  if (kRingAnimationDuration == 0 && ringAnimation_ == animation) animation->Process();
}

void TGroupObject::HandleRingAnimationEnded(TObject *) {
  // This runs after opening too; then the finished animation is dropped and the ring stays.
  StopRingAnimation();
  if (!closing_) return;
  closing_ = false;
  ForgetExpandedLayer();
}

void TGroupObject::StopRingAnimation() {
  TSpriteAnimatorGroup *animation = ringAnimation_;
  if (!animation) return;
  // Cleared before anything is called on the animation, so a call that comes back here while it
  // stops finds nothing left to do and cannot release it twice.
  ringAnimation_ = nullptr;
  // Stopping must not report an end: with the old action still set, Stop could lead back into
  // HandleRingAnimationEnded.
  animation->SetEndedAction(TResponder::DefaultAction());
  if (animation->IsRunning()) animation->Stop();
  animation->Release();
}

void TGroupObject::ForgetExpandedLayer() {
  if (!expandedLayer_) return;
  TGroupObjectLayer *layer = expandedLayer_;
  // Cleared before the layer is removed, so a nested call returns at the first test instead of
  // removing and releasing the layer again.
  expandedLayer_ = nullptr;
  // Read before Remove, which may itself change the key layer. The main layer is made key only
  // when the ring was key, so another layer that has become key since keeps its role.
  const bool wasKey = TSpriteLayer::KeyLayer() == layer;
  layer->Remove();
  if (wasKey)
    if (TScreenProtocol *screen = GetScreen(); screen && screen->GetMainLayer()) screen->GetMainLayer()->MakeKey();
  layer->Release();
}

// A group that leaves the desktop takes its ring with it at once.
bool TGroupObject::HandleRemoving() {
  Close(false);
  return inherited::HandleRemoving();
}

void TGroupObject::Toggle() {
  if (IsExpanded())
    Close(true);
  else
    Expand();
}

// ---- The layer --------------------------------------------------------------------------------

TGroupObjectLayer *TGroupObjectLayer::Create(TGroupObject *group) {
  TGroupObjectLayer *layer = TObject::CreateInstance<TGroupObjectLayer>();
  TObjectUnit::RetainObject(layer->group_, group);
  return layer;
}

void TGroupObjectLayer::Deallocate() {
  TObjectUnit::ReleaseObject(group_);
  inherited::Deallocate();
}

void TGroupObjectLayer::Close() {
  // Closing goes through the group, which holds the layer and the running animation; removing the
  // layer directly would leave both fields behind.
  if (group_) group_->Close(true);
}

void TGroupObjectLayer::ShowPlate(CGRect frame) {
  TSprite *plate = TSprite::Create(this);
  plate->SetFrame(frame);
  plate->SetIgnoresHits(true);
  plate->SetVerticalAxis(kPlateVerticalAxis);
  // Without a canvas there is no backing scale to ask for, and the plate is drawn at 1.
  CGImageRef image = CreatePlateImage(frame.size, GetCanvas() ? GetCanvas()->GetBackingScaleFactor() : 1);
  plate->SetImage(image);
  if (image) CGImageRelease(image);
  plate->SetNeedsDisplay();
  plate->Release();  // the layer keeps it
}

bool TGroupObjectLayer::IsPopupOpen() {
  // Folder members show their files in the user interface's own popup.
  for (CFIndex i = 0; i < GetSpriteCount(); ++i)
    if (auto *sprite = dynamic_cast<TGroupSelectionSprite *>(GetSpriteAtIndex(i)))
      if (auto *folder = dynamic_cast<TFolderObject *>(sprite->GetFileObject()); folder && folder->IsPopupOpen())
        return true;
  return false;
}

TGroupObjectLayer *TGroupObjectLayer::KeyGroupLayer() {
  // Null when no layer is key or the key layer is of another kind. This is how the static calls
  // below find a ring, whichever group it belongs to; a ring whose layer is not key is left alone
  // by them.
  return dynamic_cast<TGroupObjectLayer *>(TSpriteLayer::KeyLayer());
}

bool TGroupObjectLayer::IsExpanded() { return KeyGroupLayer() != nullptr; }

void TGroupObjectLayer::CloseForMouseEvent(NSEvent *) {
  if (TGroupObjectLayer *layer = KeyGroupLayer()) layer->Close();
}

bool TGroupObjectLayer::CloseForEscape() {
  TGroupObjectLayer *layer = KeyGroupLayer();
  if (layer) layer->Close();
  // Tells the caller whether there was a ring for the key press to close.
  return layer != nullptr;
}

void TGroupObjectLayer::CloseForWindowResignation() {
  // A ring whose folder member shows its popup stays open, since that popup belongs to one of its
  // sprites.
  if (TGroupObjectLayer *layer = KeyGroupLayer(); layer && !layer->IsPopupOpen()) layer->Close();
}

// ---- Member sprites ---------------------------------------------------------------------------

TGroupSelectionSprite *TGroupSelectionSprite::Create(TSpriteLayerProtocol *layer, TFileSystemObject *member) {
  auto *sprite = new TGroupSelectionSprite();
  // The member is set before initialization and before the sprite joins its layer, so it is there
  // for whatever these steps call. The caller owns the returned sprite.
  TObjectUnit::RetainObject(sprite->fileObject_, member);
  sprite->RequestInitialization();
  sprite->SetLayer(layer);
  return sprite;
}

void TGroupSelectionSprite::Initialize() { inherited::Initialize(); }

void TGroupSelectionSprite::Deallocate() {
  TObjectUnit::ReleaseObject(fileObject_);
  inherited::Deallocate();
}

TGroupObject *TGroupSelectionSprite::GetGroup() {
  auto *layer = dynamic_cast<TGroupObjectLayer *>(GetLayer());
  return layer ? layer->GetGroup() : nullptr;
}

void TGroupSelectionSprite::CloseGroup() {
  // The tag goes first, while the sprite still has its layer and canvas.
  HideTag();
  if (auto *layer = dynamic_cast<TGroupObjectLayer *>(GetLayer())) layer->Close();
}

void TGroupSelectionSprite::OpenFileAndCloseGroup() {
  // Closing the group can release this sprite and with it fileObject_. The member is therefore
  // held through a local reference, and nothing of the sprite is used after CloseGroup.
  TFileSystemObject *member = fileObject_;
  member->Retain();
  CloseGroup();
  member->OpenAfterDelay(kOpenDelay);
  member->Release();
}

void TGroupSelectionSprite::ShowTag() {
  TSpriteLayerProtocol *layer = GetLayer();
  if (!layer || !fileObject_) return;
  TTextTag *tag = TContextualTag::Show<TTextTag>(this, GetBounds(), true, layer);
  tag->SetText(fileObject_->GetTitle() ? fileObject_->GetTitle() : CFSTR(""));
  tag->SetFont(NSFont::systemFontOfSize(12));
  tag->SetDrawArrows(false);
  tag->SetHasShadow(false);
  tag->AlignWithTarget();
  // HideTag puts this value back, so it has to be read before the sprite is raised.
  savedVerticalAxis_ = GetVerticalAxis();
  SetVerticalAxis(kRaisedVerticalAxis);
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->ProcessLoop();
}

void TGroupSelectionSprite::HideTag() {
  // The tag is shared by all sprites: if it has moved on to another one, that one's tag must stay.
  if (TContextualTag::SharedTag() && TContextualTag::SharedTag()->GetTarget() == this) {
    TContextualTag::Hide(true, TTextTag::StaticClass());
    SetVerticalAxis(savedVerticalAxis_);
    if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->ProcessLoop();
  }
}

void TGroupSelectionSprite::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &status) {
  inherited::HandleMouseDown(point, clickCount, status);
  mouseDownLocation_ = point;
  // Marks a press not yet decided. A drag that goes far enough clears it, and the mouse-up that
  // follows then opens nothing; a mouse-up that still finds it set counts as a click.
  pressed_ = true;
  SetNeedsDisplay();
  status = kSpriteEventHandled;
}

void TGroupSelectionSprite::HandleMouseDragged(CGPoint delta, CGPoint point, int32_t &status) {
  inherited::HandleMouseDragged(delta, point, status);
  if (!pressed_ || !Globals::DragOriginCanStartDrag(mouseDownLocation_, point)) return;
  // Cleared before the drag starts, so that further movement does not start a second one.
  pressed_ = false;
  StartMemberDrag();
  status = kSpriteEventHandled;
}

void TGroupSelectionSprite::StartMemberDrag() {
  TGroupObject *group = GetGroup();
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!group || !canvas || !fileObject_) return;
  // The sprite and its layer go when the group closes: everything the drag
  // needs is taken first.
  Retain();
  // The three references taken here, on the sprite, the group and the member, are matched by the
  // three releases at the end, so a new early return between them must release them too.
  group->Retain();
  TFileSystemObject *member = fileObject_;
  member->Retain();
  CGImageRef image = CopyDragImage();
  const CGRect frame = GetFrame();
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  board->clearContents();
  NSPasteboardItem *item = NSPasteboardItem::allocInit();
  // A member without a file URL travels by its object pointers alone.
  if (NSURL *url = member->GetFileURL()) NSPasteboardItemCommonTypes::setFileURLType(item, url);
  // Both are converted to TObject pointers before their addresses are passed, so a reader can take
  // them back as that one type whatever their real class.
  TObject *object = member, *owner = group;
  NSPasteboardItemCommonTypes::setPointerAddress(item, &object, "TGroupObject.SelectionObject");
  NSPasteboardItemCommonTypes::setPointerAddress(item, &owner, "TGroupObject.GroupObject");
  board->writeObjects(NSArray::arrayWithObject(item));
  item->release();
  // The pasteboard is filled before this, and the image and frame have already been copied, so the
  // drag below reads nothing from the closing ring.
  CloseGroup();
  if (image) {
    // Gives null both when there is no screen and when the screen is no TObject; the drag then
    // ends with the default action.
    TObject *screen = dynamic_cast<TObject *>(group->GetScreen());
    canvas->StartDrag(
        image, frame, CGPointZero, true, nullptr,
        screen ? TResponder::DefineAction("HandleSelectionDragEnded", screen) : TResponder::DefaultAction(),
        TResponder::DefaultAction());
    CGImageRelease(image);
  }
  member->Release();
  group->Release();
  Release();
}

void TGroupSelectionSprite::HandleMouseUp(CGPoint point, int32_t &status) {
  inherited::HandleMouseUp(point, status);
  if (!pressed_) return;
  pressed_ = false;
  SetNeedsDisplay();
  auto *folder = dynamic_cast<TFolderObject *>(fileObject_);
  // A folder first tries its popup, and the ring stays open under it. Any other member, or a
  // folder whose popup does not open, is opened itself and the group closes.
  if (!folder || !folder->OpenPopup(ConvertRectToCanvas(GetBounds()), false)) OpenFileAndCloseGroup();
  status = kSpriteEventHandled;
}

void TGroupSelectionSprite::HandleMouseEntered(CGPoint point) {
  inherited::HandleMouseEntered(point);
  ShowTag();
}

void TGroupSelectionSprite::HandleMouseExited(CGPoint point) {
  inherited::HandleMouseExited(point);
  HideTag();
}

void TGroupSelectionSprite::HandleContextualClick(CGPoint point, int32_t &status) {
  inherited::HandleContextualClick(point, status);
  if (fileObject_) fileObject_->PopupContextualMenu();
  status = kSpriteEventHandled;
}

CGImageRef TGroupSelectionSprite::CopyDragImage() {
  CGImageRef image = GetImage();
  if (!image) return nullptr;
  CGCompositingContext compositing;
  // The copy is drawn at the sprite's size in points, whatever the pixel size of its image. The
  // caller releases the result, which is null without an image or a drawing context.
  if (!CGUtilities::CGContextBeginCompositing(GetSize(), 0, compositing)) return nullptr;
  CGContextDrawImage(compositing.context, GetBounds(), image);
  return CGUtilities::CGContextEndCompositing(compositing);
}

// ---- Member sprites as drop targets -----------------------------------------------------------

SpriteDragOperation TGroupSelectionSprite::HandleDraggingEntered(NSDraggingInfo *info) {
  const SpriteDragOperation operation = fileObject_ ? fileObject_->HandleDraggingEntered(info) : 0;
  // Set whatever operation the member answers with, so the sprite is highlighted even over a drop
  // it declines.
  dropTarget_ = true;
  SetNeedsDisplay();
  ShowTag();
  return operation;
}

void TGroupSelectionSprite::HandleDraggingExited(NSDraggingInfo *info) {
  if (fileObject_) fileObject_->HandleDraggingExited(info);
  dropTarget_ = false;
  SetNeedsDisplay();
  HideTag();
}

SpriteDragOperation TGroupSelectionSprite::HandleDraggingUpdated(NSDraggingInfo *info) {
  return fileObject_ ? fileObject_->HandleDraggingUpdated(info) : kSpriteDragOperationNone;
}

bool TGroupSelectionSprite::HandlePerformDragOperation(NSDraggingInfo *info) {
  const bool accepted = fileObject_ && fileObject_->HandlePerformDragOperation(info);
  dropTarget_ = false;
  // A refused drop leaves the ring open, so another member can still be tried.
  if (accepted) CloseGroup();
  return accepted;
}

bool TGroupSelectionSprite::HandleAcceptDropTarget(NSDraggingInfo *info) {
  return fileObject_ && fileObject_->HandleAcceptDropTarget(info);
}

void TGroupSelectionSprite::HandleRender(CGContextRef context) {
  inherited::HandleRender(context);
  CGImageRef image = GetImage();
  if (!image || !(pressed_ || dropTarget_)) return;
  CGContextSaveGState(context);
  // The image is laid over itself as a difference at half strength, which darkens it: an opaque
  // value of 0.8 differs from itself by 0, and half of each gives 0.4. Transparent parts stay
  // untouched, so the highlight follows the shape of icon and title. The saved state keeps blend
  // mode and alpha from reaching later drawing.
  CGContextSetBlendMode(context, kCGBlendModeDifference);
  CGContextSetAlpha(context, 0.5);
  CGUtilities::CGContextDrawFlippedImage(context, GetBounds(), image);
  CGContextRestoreGState(context);
}
