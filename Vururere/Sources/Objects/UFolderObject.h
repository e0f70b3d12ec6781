#pragma once

// The desktop object of a folder. Beside what every file object does, a
// folder can show as a stack (its icon replaced by a picture composed of up
// to nine of its visible items, kept up to date while the folder changes),
// opens in a popup viewer of its files next to its icon, takes dropped files
// (moved or copied in; names already taken go to the name-conflict window
// first), opens spring-loaded while a drag rests on it, and has a menu of its
// own. Volumes derive from it.

#include <FSEvents/FSEvents.h>

#include "UFileOperation.h"
#include "UFileSystemObject.h"

class NSMenuItem;
class TTimer;
class TTypeArray;
struct ReplaceFileInfo;

// Where an Open request came from.
enum FolderOpenMode : int32_t {
  kFolderOpenDoubleClick = 1,
  kFolderOpenSelectionDoubleClick = 2,
  kFolderOpenSpringLoaded = 3,
  kFolderOpenContextualMenu = 4,
};

// Reaches what only its tests and benches use (defined with them).
class TFolderObjectTestAccess;

class TFolderObject : public TFileSystemObject {
  TOBJECT_CLASS(TFolderObject, TFileSystemObject)
 public:
  using TFileSystemObject::HandleDragPasteboard;

  // ---- Added, in this order ----
  virtual bool IsWriteable() { return true; }
  virtual bool IsStacked() { return stacked_; }
  virtual bool AcceptsMoveOperations() { return true; }

  // ---- The folder ----
  void SetStacked(bool flag) { stacked_ = flag; }
  // Composes the stack image again (on the stack worker) and keeps watching
  // the folder; without a stack or a folder, Unload.
  void Reload();
  // Drops the stack image and stops watching the folder.
  void Unload();
  bool IsReloadPending() const { return reloadPending_; }
  FSEventStreamRef GetFolderStream() const { return folderStream_; }
  bool IsSpringLoading() const { return springLoadTimer_ != nullptr; }
  // Cancels the stack images still to be made and waits for the one in hand.
  static void CancelPreviewOperations();

  // ---- Drops ----
  // Moves (or copies) the paths into the folder; names the folder already
  // holds are first put to the user in the name-conflict window, and nothing
  // moves before the answer. Always true: the drop was taken.
  bool AddFiles(TTypeArray *paths, bool copy);
  // Drops are taken while no file operation works on the folder, it exists
  // and it can be written to.
  bool AcceptsDrops();
  // The operation a drag of the pasteboard onto the folder would be.
  SpriteDragOperation DragOperationForPasteboard(NSPasteboard *pasteboard);
  // The name-conflict window's answers for a move or a copy.
  void HandleMoveOperationReplaced(ReplaceFileInfo *info);
  void HandleCopyOperationReplaced(ReplaceFileInfo *info);

  // ---- The popup ----
  // Asks the desktop's user interface to show the folder's files beside the
  // rect (canvas coordinates); false when the folder is not a stack.
  bool OpenPopup(CGRect positioningRect, bool startKeyboardSelection);
  // Folder popups belong to the user interface, never to the object.
  bool IsPopupOpen() { return false; }
  // The icon's frame in canvas coordinates, grown by 10 points all round:
  // where the popup points to.
  CGRect GetPopupPositioningRect();

  // ---- Overridden ----
  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  void HandleDidAddToLayer(TSpriteLayerProtocol *layer) override;
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
  void HandleDraggingExited(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;
  bool HandlePerformDragOperation(NSDraggingInfo *info) override;
  bool HandleAcceptDropTarget(NSDraggingInfo *info) override;
  void HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status) override;
  bool IsSelected() override;
  bool IsDeletable() override;
  CFStringRef GetContextualHelpTagTargetString() override { return CFSTR("folder"); }
  NSMenu *AllocateContextualMenu() override;
  CGImageRef GetQuickLookImage() override;
  void Open(int32_t mode) override;
  void HandleDrawIcon(CGContextRef context) override;
  int16_t GetIconTransform() override;
  IconRef GetTemporaryIcon() override;
  bool AllowPreviews() override { return false; }
  CGImageRef GetSpriteGroupImage(TSpriteGroup *group, bool plain) override;

 private:
  friend class TFolderObjectTestAccess;

  // The name of the stack worker's global task.
  static constexpr const char *kStackTaskName = "GenerateStackImage";
  // The edge of a stack image, in points.
  static constexpr CGFloat kStackImageSize = 128;

  friend class TStackImageRequest;
  static void FolderChangedCallback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                                    const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);
  void FolderChanged(CFArrayRef paths);
  // A composed image for a request: taken when it answers the newest one.
  void HandleGeneratedStackImage(uint64_t generation, CGImageRef image);
  void HandleDragTimer(TObject *timer);
  void HandleStackStyleChanged(TNotification *notification);
  void HandleApplicationWillBecomeActive(TNotification *notification);
  // A new file in the folder for content that is no file; nil when none
  // was made (promised is set for content only its source can write).
  NSString *AddFileWithPasteboardItem(NSPasteboardItem *item, bool &promised);
  // Runs the operations, one after another, as one list of copies or moves
  // (with its progress window and failure alert).
  void RunOperations(const std::vector<TFileOperation *> &operations, bool copy);

  bool stacked_ = false;
  CGImageRef stackImage_ = nullptr;  // owned; main thread only
  uint64_t stackGeneration_ = 0;
  FSEventStreamRef folderStream_ = nullptr;
  bool reloadPending_ = false;
  TTimer *springLoadTimer_ = nullptr;
  CGPoint lastDragLocation_{0, 0};
};

// A move into a folder that shows the moved desktop object shrinking into
// the folder's icon, and shows it again when the move fails.
class TObjectMoveFileOperation : public TMoveFileOperation {
  TOBJECT_CLASS(TObjectMoveFileOperation, TMoveFileOperation)
 public:
  // The move of the path into the folder; the desktop's object of the path,
  // when there is one, is the one animated. Owned by the caller.
  static TObjectMoveFileOperation *OperationForFolder(CFStringRef path, TFolderObject *folder);

  TFileSystemObject *GetSourceObject() const { return sourceObject_; }
  CGRect GetTargetFrame() const { return targetFrame_; }

  void Deallocate() override;
  void HandleCanceled() override;
  void HandleError(int32_t code) override;
  void HandleWillStart() override;

 private:
  TFileSystemObject *sourceObject_ = nullptr;  // retained
  CGRect targetFrame_{{0, 0}, {0, 0}};
};

// The folder's contextual menu: the open items, "Show as Stack" and the
// folder's contents as a submenu.
class TContextualFolderObjectMenu : public TContextualFileSystemObjectMenu {
 public:
  explicit TContextualFolderObjectMenu(TFolderObject *object) : TContextualFileSystemObjectMenu(object) {}
  TFolderObject *folderObject() const;
  // The file's open items, then the stack switch and the folder's contents.
  void addOpenItems() override;
  void open(NSObject *sender) override;
  void openInPopup(NSObject *sender);
  // Quick find on the folder.
  void find(NSObject *sender);
};
