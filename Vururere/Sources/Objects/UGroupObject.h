#pragma once

// A group: up to 25 desktop objects folded into one stack icon. The members
// stay objects of the canvas, hidden while grouped; the group draws their
// composed image with a badge of their count, takes drops of further
// objects, and expands into a ring of its members on a popup layer (double
// click, space bar, or a drag resting on it). Documents keep the members as
// references to their objects.

#include "UImageAndTextObject.h"
#include "USpriteGroup.h"

#include <vector>

class TSpriteAnimator;
class TSpriteAnimatorGroup;

class NSPasteboard;
class TGroupObjectLayer;
class TNotification;
class TTimer;

// Reaches what only its tests and benches use (defined with them).
class TGroupObjectTestAccess;

class TGroupObject : public TImageAndTextObject {
  TOBJECT_CLASS(TGroupObject, TImageAndTextObject)
 public:
  using TSprite::HandleDraw;
  using TSprite::HandleDragPasteboard;

  static int32_t MaximumObjects() { return 25; }

  // ---- Added, in this order ----
  virtual int32_t GetMaximumObjects() { return MaximumObjects(); }
  virtual SpriteDragOperation DragOperationForPasteboard(NSPasteboard *pasteboard);
  // A change of the members: the ring closes and the document is changed.
  virtual void HandleObjectsChanged();

  // ---- Members ----
  // False when the group is full.
  bool AddObject(TDesktopObject *object);
  void RemoveObject(TDesktopObject *object);
  bool ContainsObject(TDesktopObject *object) const;
  CFIndex GetObjectCount() const { return spriteGroup_ ? spriteGroup_->GetSpriteCount() : 0; }
  // The members in group order, not retained.
  TArray *GetObjects() const { return spriteGroup_ ? spriteGroup_->GetSprites() : nullptr; }
  // New autoreleased arrays: the members of the class; the paths of the file members.
  TObjectArray *GetObjects(const TObjectClass &cls) const;
  TArray *GetFilePaths() const;
  TDesktopObject *FindObjectWithPath(CFStringRef path) const;

  // ---- Image ----
  void Reload();
  // Deferred: requests within the delay collapse into one reload after the last.
  void Reload(double delay);
  bool IsReloadPending() const { return reloadTimer_ != nullptr; }

  // ---- The ring ----
  bool IsExpanded() const { return expandedLayer_ != nullptr; }
  void Expand();
  void Close(bool animated);
  void Toggle();

  // ---- Commands ----
  // Every member goes to the trash, then the group is empty.
  void Delete() override;
  // Asks first when the group has members; the group sprite goes afterwards.
  void RequestDelete();
  // The members come back at the group's place, selected and cleaned up.
  void Ungroup();
  void OpenFilesWithFinder();
  void CopyFilesToPasteboard();
  // One item with the file URL of each member whose file is there and not
  // being written: what a copy of the group puts on the clipboard. A drag
  // of the group carries none of them (a trash would take them without the
  // group's question).
  void AddMemberFilePasteboardItems(NSMutableArray *items);
  void CompressFiles();

  // ---- Overridden ----
  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  void LoadedFromDesktop() override;
  void HandleDidAddToLayer(TSpriteLayerProtocol *layer) override;
  bool HandleRemoving() override;
  void HandleDraw(CGContextRef context) override;
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
  void HandleDraggingExited(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;
  bool HandlePerformDragOperation(NSDraggingInfo *info) override;
  bool HandleAcceptDropTarget(NSDraggingInfo *info) override;
  void HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status) override;
  void HandleDoubleClicked(CGPoint point, int32_t &status) override;
  void HandleSelectionChanged() override;
  void HandleContextualEditorWillClose(NSTextView *textView) override;
  void HandleAddCompressionPaths(TArray *paths) override;
  bool ValidateMenuItem(NSMenuItem *item) override;
  bool IsSelected() override;
  bool IsGroupable() override { return false; }
  bool IsSortable() override { return true; }
  CFStringRef GetContextualHelpTagTargetString() override { return CFSTR("group"); }
  // Autoreleased.
  virtual CGImageRef GetQuickLookImage();
  NSMenu *AllocateContextualMenu() override;


 protected:
  bool IsSpringLoading() const { return springLoadTimer_ != nullptr; }

 private:
  friend class TGroupObjectTestAccess;

  // The delay that collapses bursts of changes into one recomposition.
  static constexpr double kReloadDelay = 0.5;
  // The count badge's rect in local coordinates for a desktop icon width;
  // empty when no badge is drawn.
  CGRect GetBadgeFrame(CGFloat desktopIconWidth);

  friend class TGroupObjectLayer;
  void HandleReloadTimer(TObject *timer);
  void HandleDragTimer(TObject *timer);
  void HandleDisplayChanged(TNotification *notification);
  void HandleStyleChanged(TNotification *notification);
  // A member whose file left the folder is let go of, and taken back
  // should its file come back (put back from the trash, say).
  void HandleWillRemoveObject(TNotification *notification);
  void HandleAddedObject(TNotification *notification);
  void HandlePreviewLoaded(TNotification *notification);
  void HandleOpenedFile(TNotification *notification);
  void EndDragTracking();
  void ForgetExpandedLayer();
  // Runs the ring's animators (taking them over) as one group; a closing
  // ring's layer goes as the group ends.
  void AnimateRing(const std::vector<TSpriteAnimator *> &animators);
  void HandleRingAnimationEnded(TObject *animation);
  void StopRingAnimation();

  TSpriteGroup *spriteGroup_ = nullptr;  // owned
  TTimer *reloadTimer_ = nullptr;
  TGroupObjectLayer *expandedLayer_ = nullptr;  // owned
  TSpriteAnimatorGroup *ringAnimation_ = nullptr;  // owned while it runs
  bool closing_ = false;
  TTimer *springLoadTimer_ = nullptr;
  CGPoint lastDragLocation_{0, 0};
};

// The group's contextual menu, built anew each time it opens.
class TContextualGroupObjectMenu : public TContextualDesktopObjectMenu {
 public:
  explicit TContextualGroupObjectMenu(TDesktopObject *object);
  TGroupObject *groupObject() const;
  void addItems() override;
  void validateItems() override;
  void menuWillOpen(NSMenu *menu) override;

  void openGroup(NSObject *sender);
  void compressGroup(NSObject *sender);
  void quickLookGroup(NSObject *sender);
  void ungroup(NSObject *sender);
  void copyGroup(NSObject *sender);
  void deleteGroup(NSObject *sender);

 protected:
  NSMenuItem *addActionItem(const char *title, const SEL &action);
};
