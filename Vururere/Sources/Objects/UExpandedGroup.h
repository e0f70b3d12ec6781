#pragma once

// An expanded group: its members as a ring of sprites around the group's
// icon on a popup layer above the desktop. A member sprite shows its
// member's image and, under the pointer, its title; a click opens the
// member, a drag takes it out of the group, and drops pass through to it. A
// press anywhere else, opening or dragging a member, or the group losing
// the selection closes the ring.

#include <vector>

#include "SCLayer.h"
#include "SCSprite.h"

class NSEvent;
class TFileSystemObject;
class TGroupObject;

class TGroupObjectLayer : public TSpriteLayer {
  TOBJECT_CLASS(TGroupObjectLayer, TSpriteLayer)
 public:
  using TObject::Create;
  // Retains the group; owned by the caller.
  static TGroupObjectLayer *Create(TGroupObject *group);
  void Deallocate() override;

  TGroupObject *GetGroup() const { return group_; }
  // Closes the group, animated.
  void Close();
  // A member shows a popup of its own.
  bool IsPopupOpen();
  // A plate under the members at the frame (canvas coordinates).
  void ShowPlate(CGRect frame);

  // The key layer is a group's ring.
  static bool IsExpanded();
  // Closes the key group layer, when there is one.
  static void CloseForMouseEvent(NSEvent *event);
  // Closes the key group layer (Escape); whether there was one.
  static bool CloseForEscape();
  // Closes the key group layer unless one of its members shows a popup.
  static void CloseForWindowResignation();
  // The places (canvas coordinates) of a ring of members around the icon
  // made to lie inside what the canvas shows: turned over to the icon's
  // other side where that leaves less out of sight, then moved in whole.
  // Unchanged when the ring lies inside already.
  static std::vector<CGRect> FitRingInside(std::vector<CGRect> places, CGRect icon, CGRect visible);

  // The centres of a ring of n members (their icons of the icon frame's
  // size) around the icon frame (local coordinates of the group), member 0
  // to the right, turning towards increasing y. The ring is as wide as the
  // count asks, and wider where the members, their titles under them,
  // would stand over each other or over the icon: as far as
  // kMostRingRadius icon heights.
  static std::vector<CGPoint> RingCentres(CGRect iconFrame, CFIndex count);
  static constexpr CGFloat kMostRingRadius = 3;
  // A member's frame: its icon at the place, its title in a line below.
  static CGRect MemberFrame(CGRect place);
  static constexpr CGFloat kTitleHeight = 16, kTitleOverhang = 14;

 private:
  static TGroupObjectLayer *KeyGroupLayer();
  TGroupObject *group_ = nullptr;  // retained
};

class TGroupSelectionSprite : public TSprite {
  TOBJECT_CLASS(TGroupSelectionSprite, TSprite)
 public:
  using TObject::Create;
  using TSprite::HandleDragPasteboard;
  using TSprite::HandleRender;
  using TSprite::StartDrag;
  // A member sprite in the layer for the member (retained).
  static TGroupSelectionSprite *Create(TSpriteLayerProtocol *layer, TFileSystemObject *member);

  void Initialize() override;
  void Deallocate() override;
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &status) override;
  void HandleMouseUp(CGPoint point, int32_t &status) override;
  void HandleMouseEntered(CGPoint point) override;
  void HandleMouseExited(CGPoint point) override;
  void HandleMouseDragged(CGPoint delta, CGPoint point, int32_t &status) override;
  void HandleContextualClick(CGPoint point, int32_t &status) override;
  CGImageRef CopyDragImage() override;
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
  void HandleDraggingExited(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;
  bool HandlePerformDragOperation(NSDraggingInfo *info) override;
  bool HandleAcceptDropTarget(NSDraggingInfo *info) override;
  void HandleRender(CGContextRef context) override;

  TFileSystemObject *GetFileObject() const { return fileObject_; }
  TGroupObject *GetGroup();
  bool IsPressed() const { return pressed_; }
  bool IsDropTargetFlag() const { return dropTarget_; }
  void CloseGroup();
  void OpenFileAndCloseGroup();
  void ShowTag();
  void HideTag();

 private:
  // The member on the drag pasteboard (its file, itself and its group) and
  // the drag, ended by the canvas's selection drag end.
  void StartMemberDrag();

  TFileSystemObject *fileObject_ = nullptr;  // retained
  bool pressed_ = false;
  CGFloat savedVerticalAxis_ = 0;
  bool dropTarget_ = false;
  CGPoint mouseDownLocation_{0, 0};
};
