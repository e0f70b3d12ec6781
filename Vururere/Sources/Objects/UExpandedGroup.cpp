#include "UExpandedGroup.h"

#include <AppKit/NSDragging.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <Foundation/NSArray.h>

#include <algorithm>
#include <cmath>

#include "CGUtilities.h"
#include "Globals.h"
#include "NSPasteboardUtilities.h"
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
constexpr double kOpenDelay = 0.25;

}  // namespace

// ---- The group's side -------------------------------------------------------------------------

std::vector<CGPoint> TGroupObjectLayer::RingCentres(CGRect iconFrame, CFIndex count) {
  std::vector<CGPoint> centres;
  if (count <= 0) return centres;
  const CGFloat scale = std::max<CGFloat>(CGFloat(count) * 0.075, 0.5);
  const CGFloat dx = iconFrame.size.width * scale, dy = iconFrame.size.height * scale;
  const CGRect ring = CGRectMake(iconFrame.origin.x - dx, iconFrame.origin.y - dy, iconFrame.size.width + 2 * dx,
                                 iconFrame.size.height + 2 * dy);
  const CGFloat radius = ring.size.height / 2;
  for (CFIndex i = 0; i < count; ++i) {
    const double angle = double(i) * 2 * M_PI / double(count);
    centres.push_back(
        CGPointMake(CGRectGetMidX(ring) + std::cos(angle) * radius, CGRectGetMidY(ring) + std::sin(angle) * radius));
  }
  return centres;
}

void TGroupObject::Expand() {
  TScreenProtocol *screen = GetScreen();
  if (IsExpanded() || !screen || GetObjectCount() == 0) return;
  expandedLayer_ = TGroupObjectLayer::Create(this);
  screen->AppendLayer(expandedLayer_);
  const CGRect icon = GetIconFrame();
  const std::vector<CGPoint> centres = TGroupObjectLayer::RingCentres(icon, GetObjectCount());
  for (CFIndex i = 0; i < GetObjectCount(); ++i) {
    auto *member = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(GetObjects()->GetValue(i)));
    if (!member) continue;
    const CGPoint centre = ConvertPointToCanvas(centres[size_t(i)]);
    TGroupSelectionSprite *sprite = TGroupSelectionSprite::Create(expandedLayer_, member);
    sprite->SetFrame(CGRectMake(std::round(centre.x - icon.size.width / 2), std::round(centre.y - icon.size.height / 2),
                                icon.size.width, icon.size.height));
    sprite->SetImage(spriteGroup_->GroupImageForSprite(member, false));
    sprite->SetNeedsDisplay();
    sprite->Release();  // the layer keeps it
  }
  // The animation runs for no time: the members stand at their places at once.
  expandedLayer_->MakeKey();
  expandedLayer_->SetNeedsDisplay();
}

void TGroupObject::Close(bool animated) {
  if (closing_ || !IsExpanded()) return;
  TContextualTag::Hide(false, TTextTag::StaticClass());
  // Animated or not, the way back takes no time; closing covers the moment
  // the layer goes.
  (void)animated;
  closing_ = true;
  ForgetExpandedLayer();
  closing_ = false;
}

void TGroupObject::ForgetExpandedLayer() {
  if (!expandedLayer_) return;
  TGroupObjectLayer *layer = expandedLayer_;
  expandedLayer_ = nullptr;
  const bool wasKey = TSpriteLayer::KeyLayer() == layer;
  layer->Remove();
  if (wasKey)
    if (TScreenProtocol *screen = GetScreen(); screen && screen->GetMainLayer()) screen->GetMainLayer()->MakeKey();
  layer->Release();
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
  if (group_) group_->Close(true);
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
  return dynamic_cast<TGroupObjectLayer *>(TSpriteLayer::KeyLayer());
}

bool TGroupObjectLayer::IsExpanded() { return KeyGroupLayer() != nullptr; }

void TGroupObjectLayer::CloseForMouseEvent(NSEvent *) {
  if (TGroupObjectLayer *layer = KeyGroupLayer()) layer->Close();
}

void TGroupObjectLayer::CloseForWindowResignation() {
  if (TGroupObjectLayer *layer = KeyGroupLayer(); layer && !layer->IsPopupOpen()) layer->Close();
}

// ---- Member sprites ---------------------------------------------------------------------------

TGroupSelectionSprite *TGroupSelectionSprite::Create(TSpriteLayerProtocol *layer, TFileSystemObject *member) {
  auto *sprite = new TGroupSelectionSprite();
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
  HideTag();
  if (auto *layer = dynamic_cast<TGroupObjectLayer *>(GetLayer())) layer->Close();
}

void TGroupSelectionSprite::OpenFileAndCloseGroup() {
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
  savedVerticalAxis_ = GetVerticalAxis();
  SetVerticalAxis(kRaisedVerticalAxis);
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->ProcessLoop();
}

void TGroupSelectionSprite::HideTag() {
  if (TContextualTag::SharedTag() && TContextualTag::SharedTag()->GetTarget() == this) {
    TContextualTag::Hide(true, TTextTag::StaticClass());
    SetVerticalAxis(savedVerticalAxis_);
    if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->ProcessLoop();
  }
}

void TGroupSelectionSprite::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &status) {
  inherited::HandleMouseDown(point, clickCount, status);
  mouseDownLocation_ = point;
  pressed_ = true;
  SetNeedsDisplay();
  status = kSpriteEventHandled;
}

void TGroupSelectionSprite::HandleMouseDragged(CGPoint delta, CGPoint point, int32_t &status) {
  inherited::HandleMouseDragged(delta, point, status);
  if (!pressed_ || !Globals::DragOriginCanStartDrag(mouseDownLocation_, point)) return;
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
  group->Retain();
  TFileSystemObject *member = fileObject_;
  member->Retain();
  CGImageRef image = CopyDragImage();
  const CGRect frame = GetFrame();
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  board->clearContents();
  NSPasteboardItem *item = NSPasteboardItem::allocInit();
  if (NSURL *url = member->GetFileURL()) NSPasteboardItemCommonTypes::setFileURLType(item, url);
  TObject *object = member, *owner = group;
  NSPasteboardItemCommonTypes::setPointerAddress(item, &object, "TGroupObject.SelectionObject");
  NSPasteboardItemCommonTypes::setPointerAddress(item, &owner, "TGroupObject.GroupObject");
  board->writeObjects(NSArray::arrayWithObject(item));
  item->release();
  CloseGroup();
  if (image) {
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
  if (!CGUtilities::CGContextBeginCompositing(GetSize(), 0, compositing)) return nullptr;
  CGContextDrawImage(compositing.context, GetBounds(), image);
  return CGUtilities::CGContextEndCompositing(compositing);
}

// ---- Member sprites as drop targets -----------------------------------------------------------

SpriteDragOperation TGroupSelectionSprite::HandleDraggingEntered(NSDraggingInfo *info) {
  const SpriteDragOperation operation = fileObject_ ? fileObject_->HandleDraggingEntered(info) : 0;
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
  CGContextSetBlendMode(context, kCGBlendModeDifference);
  CGContextSetAlpha(context, 0.5);
  CGUtilities::CGContextDrawFlippedImage(context, GetBounds(), image);
  CGContextRestoreGState(context);
}
