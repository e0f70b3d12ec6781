#pragma once

#include <vector>

#include <string>

// A folder shown as a desktop: the folder's identity and display settings,
// the canvas whose main layer holds the desktop objects, the listing of the
// folder and the bookkeeping that keeps the objects in step with the folder
// and the mounted volumes (event streams, notifications), and the grid on
// which the objects lie (cell size, cell searches, placement of new objects,
// arranging by name, kind, dates or size).

#include <AppKit/NSGeometry.h>
#include <AppKit/NSMenu.h>
#include <FSEvents/FSEvents.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "UFileOperationList.h"
#include "UProtocols.h"
#include "USpriteGroup.h"

class DesktopDocumentObjects;
class NSArray;
class NSData;
class NSDictionary;
class NSMutableArray;
class NSMutableDictionary;
class NSNotification;
class NSObject;
class NSObjectWrapper;
class NSString;
class NSURL;
class NSPasteboardItem;
struct TSharedDesktopPicture;
class TDesktopObject;
class TFileSystemObject;
class TNotification;
class TObjectArray;
class TTimer;
class TDesktopDuplicateFileOperationList;
struct ReplaceFileInfo;

// The user-interface side of a desktop (an NSObject that is also one of
// these): the document popover, or the main window of the stand-alone mode.
// Every message is optional: the defaults answer false or nothing, meaning
// "not taken", and the desktop then does what it does without a delegate.
// Each message carries the desktop's Cocoa handle (see wrappedDesktop).
class NSViewController;

class TDesktopUIDelegate {
 public:
  virtual ~TDesktopUIDelegate() = default;
  virtual bool desktopWillOpen(NSObjectWrapper *) { return false; }
  virtual bool desktopDirectoryChangedAvailability(NSObjectWrapper *) { return false; }
  virtual bool desktopDidRelocate(NSObjectWrapper *) { return false; }
  virtual std::optional<bool> desktopShouldUpdateThumbnail(NSObjectWrapper *) { return std::nullopt; }
  virtual bool desktopWillUpdateImage(NSObjectWrapper *) { return false; }
  virtual bool desktopDidUpdateImage(NSObjectWrapper *) { return false; }
  virtual std::optional<bool> desktopIsThumbnailLatentlyVisible(NSObjectWrapper *) { return std::nullopt; }
  // The folder was listed again and holds another number of entries beyond
  // those shown (GetOverflowCount).
  virtual bool desktopOverflowCountChanged(NSObjectWrapper *) { return false; }
  virtual bool desktopEditAsWindow(NSObjectWrapper *) { return false; }
  virtual bool desktopEditAsPopover(NSObjectWrapper *, NSRect positioningRect, NSView *positioningView,
                                    uint32_t preferredEdge) {
    (void)positioningRect, (void)positioningView, (void)preferredEdge;
    return false;
  }
  // Shows the folder object's files (options: "path", the folder, and
  // "startKeyboardSelection") beside the rect of the view; the viewer shown,
  // or nil when none was.
  virtual NSObject *desktopDisplayFolderObject(NSObjectWrapper *, NSObjectWrapper *folderObject, NSDictionary *options,
                                               NSRect positioningRect, NSView *positioningView,
                                               uint32_t preferredEdge) {
    (void)folderObject, (void)options, (void)positioningRect, (void)positioningView, (void)preferredEdge;
    return nullptr;
  }
  // Shows a smart group's query editor (an NSViewController); the window
  // shown, which keeps the editor, or nil when none was.
  virtual NSObject *desktopDisplaySmartGroup(NSObjectWrapper *, NSViewController *editor, NSDictionary *options,
                                             NSRect positioningRect, NSView *positioningView, uint32_t preferredEdge) {
    (void)editor, (void)options, (void)positioningRect, (void)positioningView, (void)preferredEdge;
    return nullptr;
  }
};

// How a newly made object is placed: at the mouse, or in a grid cell.
enum DesktopDropLocation : int32_t { kDropLocationAtMouse = 0, kDropLocationInCell = 1 };

// Orders of arranging.
enum DesktopSortOrder : int32_t {
  kSortByName = 1,
  kSortByKind = 2,
  kSortByDateCreated = 3,
  kSortByDateModified = 4,
  kSortBySize = 5,
};

// Reaches what only its tests and benches use (defined with them).
class TDesktopTestAccess;

class TDesktop : public TDesktopProtocol, public IFileOperationListDelegate, public ISpriteGroupReferenceDelegate {
  TOBJECT_CLASS(TDesktop, TDesktopProtocol)
 public:
  // ---- Creation and identity -------------------------------------------------------------
  // A new desktop for the folder (a leading tilde is expanded), owned by the
  // caller: titled after the folder, marked dirty, with the defaults of the
  // preferences.
  static TDesktop *Create(const NSString *path);
  static TDesktop *Create(const FSRef &folder);
  // Sets the fixed values; a desktop that was not decoded from a document
  // also takes its defaults from the preferences, and is as wide as the
  // whole columns of its cells nearest to a new window's 600 points
  // (NewDesktopWidth).
  void Initialize() override;
  CGFloat NewDesktopWidth();
  void Deallocate() override;

  // The desktop shown (nil when none), and its folder.
  static TDesktop *SharedDesktop();
  static CFStringRef SharedDesktopFolder();

  FSRef GetFolder() override;
  // A new folder; a missing folder is watched again.
  void SetFolder(const FSRef &folder);
  // The folder exists and did not vanish while watched.
  bool IsFolderFound() override;

  // ---- Life cycle ----------------------------------------------------------------------------
  // Makes the canvas, starts watching and lists the folder; once per desktop.
  void Load();
  bool IsLoaded() const { return loaded_; }
  bool Open() override;
  // Opens a desktop loaded and closed before, kept meanwhile: what changed
  // in its folder while it was closed is applied first (its watch ran on).
  bool Reopen();
  void Close() override;
  bool IsOpen() override;
  void SetDirty(bool flag) override {
    dirty_ = flag;
    if (!flag) return;
    ++changeCount_;
    if (setAsideDocument_) ScheduleDocumentSave();
  }
  bool IsDirty() override { return dirty_; }
  // Counts the changes marked on the desktop (each SetDirty(true), each
  // decode); a save, which clears the dirty flag, leaves it as it is.
  uint64_t GetChangeCount() const { return changeCount_; }
  // Retains the delegate (an NSObject).
  void SetUIDelegate(TDesktopUIDelegate *delegate);
  TDesktopUIDelegate *GetUIDelegate() override { return uiDelegate_; }
  // Rereads the folder now, or after the delay (restarted by each call).
  void Update() override;
  void Update(double delay) override;
  void Relocate() override;

  // ---- Canvas ------------------------------------------------------------------------------
  // The canvas on its view, both made on first use.
  TScreenProtocol *GetScreen() override;
  TSpriteCanvasView *GetScreenView() override;
  // Hands the desktop a canvas of the caller's instead (retained).
  void SetScreen(TScreenProtocol *screen);
  // The canvas's main layer; nil without canvas.
  TSpriteLayer *GetLayer();
  // The main layer's sprites in drawing order; nil without canvas.
  TArray *GetObjectTable() override;

  // ---- Folder contents ---------------------------------------------------------------------
  // A desktop about to be shown makes, in SyncDirectory, only the objects
  // whose cells are in sight; those that would go below the part shown, or
  // be piled on a full canvas's corner cell, wait until its first frame is
  // drawn (ScheduleHiddenObjects), and are made at once when the desktop
  // closes or saves; a new listing lists them again.
  void SetDefersHiddenObjects(bool defers) { defersHiddenObjects_ = defers; }
  // Makes at once the objects still waiting for the first frames to be
  // made out of sight (a command on every object needs them all).
  void MakeHiddenObjects();
  void ScheduleHiddenObjects();
  // While the desktop shows, the thumbnails of objects out of sight wait:
  // those now in sight are asked for (after a scroll, a new size); once the
  // desktop closes, the program idle, all of them.
  void SendPreviewsInSight();
  // Makes the device objects match the mounted volumes.
  void SyncDevices();
  void MonitorDirectory();
  void MonitorDevices();
  // Places the objects decoded from a document and synchronises.
  void LoadObjects();
  // Shows every object of the grid within the canvas without moving its
  // place (the one the user gave it, which the document keeps): one that
  // fits shows at its place; one that does not shows in a free cell near
  // it, over no other object (in rows below a full canvas that grows), and
  // stays in that cell while it is free, until the canvas is wide enough
  // again. Run when the objects are put on the canvas and whenever its size
  // changes (UDesktopPlacement.cpp).
  void ShowObjectsWithinCanvas();
  // Fits every object to the cell size after a change of the settings.
  void AdjustObjects();
  bool VerifyDeviceAccessibility();
  int32_t GetOverflowCount() const { return overflowCount_; }
  int32_t GetMaximumObjects() const { return maximumObjects_; }
  // The stream that watches the folder; nil when there is none.
  FSEventStreamRef GetFolderStream() const { return folderStream_; }

  // The object of a path (of the class or a subclass of it), or nil.
  TDesktopObjectProtocol *FindObject(CFStringRef path, const TObjectClass *cls) override;
  TDesktopObjectProtocol *FindObject(CFStringRef path);
  bool ContainsFile(CFStringRef path) override;
  bool ContainsFile(const FSRef &file) override;

  // ---- Settings -----------------------------------------------------------------------
  // Sizes read from documents or preferences are kept to what a display can
  // show: grid and icon sizes within [1, kMaximumSize] (non-numbers read as
  // 1), text sizes within [1, kMaximumTextSize] points, so no cell can be
  // empty or absurdly large.
  static constexpr CGFloat kMaximumSize = 512;
  static constexpr int32_t kMaximumTextSize = 128;
  // The frame's width and height are kept within [0, kMaximumFrameExtent] and
  // its origin within that distance of the origin: larger than any display.
  static constexpr CGFloat kMaximumFrameExtent = 8192;
  void SetGridSize(CGSize size);
  void SetGridSpacing(int32_t spacing);
  void SetIconSize(CGSize size);
  void SetTextSize(int32_t size);
  void SetLabelPosition(int32_t position) { labelPosition_ = position; }
  void SetSnapToGrid(bool flag) { snapToGrid_ = flag; }
  CGSize GetBaseGridSize() const { return gridSize_; }
  int32_t GetGridSpacing() const { return gridSpacing_; }
  CGSize GetIconSize() override { return iconSize_; }
  int32_t GetTextSize() override { return textSize_; }
  int32_t GetLabelPosition() override { return labelPosition_; }
  bool IsShowingItemInfo() override { return showItemInfo_; }
  bool IsSnappingToGrid() override { return snapToGrid_; }
  void SetScreenRatio(CGSize ratio) override { screenRatio_ = ratio; }
  CGSize GetScreenRatio() override { return screenRatio_; }
  int32_t GetPreferredSideForObjects() override { return preferredSide_; }
  NSFont *GetTitleFont() override;
  bool IsShowingIconPreviews() override { return showIconPreviews_; }
  void SetShowIconPreviews(bool flag) { showIconPreviews_ = flag; }
  bool IsThumbnailLatentlyVisible() override;
  // Containers: the one that lists a path (or a file object's path), and
  // the arranger of the container that holds an object.
  TDesktopObjectProtocol *FindContainer(CFStringRef path) override;
  TDesktopObjectProtocol *FindContainer(TDesktopObjectProtocol *object) override;
  bool IsPathContained(CFStringRef path) override { return FindContainer(path) != nullptr; }
  // Every container that lists the path lets it go.
  void RemovePathFromContainers(CFStringRef path) override;
  TObject *FindObjectArranger(TDesktopObjectProtocol *object) override;
  // The group that holds the object; nil when none does.
  TDesktopObjectProtocol *FindGroupForObject(TDesktopObjectProtocol *object) override;
  // The first object of the canvas that carries the reference.
  TSprite *FindSpriteWithReference(TSpriteGroup *group, void *context, CFStringRef reference) override;
  // The first visible object of the canvas whose title begins with the text,
  // ignoring case (type-to-select).
  TDesktopObjectProtocol *FindObjectWithFilter(CFStringRef filter) override;

  // ---- Grid -----------------------------------------------------------------------------
  CGSize GetGridSize() override;
  CGSize GetObjectSize() override;
  int32_t GetNormalizedIconSize() override;
  // The canvas's destination rectangle; zero without canvas or when it holds
  // no finite numbers.
  CGRect GetBounds();
  // The part of the bounds in which cells lie: with objects preferring the
  // right side, the columns end flush with its right edge.
  CGRect GetAvailableObjectBounds();
  // A cell-sized rectangle at the origin of the available bounds.
  CGRect GetFirstObjectCell();
  // Makes a growing canvas as tall as the part shown, or as the whole rows
  // that its objects (and the decoded ones still to be placed) reach, and at
  // least atLeast: it shrinks again when objects go. A canvas grows by at
  // most one row per object, whatever a document says.
  void FitCanvasToObjects(CGFloat atLeast = 0);

  CGRect FindCellAtPoint(CGPoint point) override;
  bool IsCellAvailable(CGRect cell) override;
  TDesktopObject *FindObjectAtCell(CGRect cell);
  CGRect FindNextAvailableCell(CGPoint point) override;
  // The same from the object's centre; the object blocks no cell itself.
  CGRect FindNextAvailableCell(TDesktopObject *object);
  CGRect FindNextPreferredCell() override;
  // The same; with makeRoom false a growing canvas keeps its size.
  CGRect FindNextPreferredCell(bool makeRoom);
  // The cell holding the object's centre while no other object holds it,
  // else the next available one from there.
  CGRect FindNearestCellForObject(TDesktopObjectProtocol *object) override;
  bool IsObjectAlignedWithCell(TDesktopObjectProtocol *object, CGRect &cell) override;
  CGRect FindCascadedFrameFromObject(TDesktopObjectProtocol *object) override;
  // Where a dropped or pasted object goes when it would cover another: a
  // place is clear when the object's frame (its icon and title) meets no
  // other visible object's of the grid, the object itself and those being
  // dragged aside. The nearest clear cell is the one whose centre lies
  // nearest the point (the first in reading order of equally near ones),
  // the cells of a column at the canvas's left edge counted where the
  // columns leave a strip there;
  // when no cell of the canvas is clear, on a canvas that grows downward,
  // the nearest of the rows below, and the canvas grows to hold it.
  bool IsPlaceClear(CGRect frame, TDesktopObjectProtocol *object) override;
  CGRect FindNearestClearCell(CGPoint point, TDesktopObjectProtocol *object) override;

  // Places a newly made object by the drop location mode and fades it in.
  // Also reachable by the name "ArrangeNewObject".
  void ArrangeNewObject(TDesktopObject *object);
  // Arranges the sortable objects in reading order from the top left.
  void SortBy(int32_t order, bool animated);

  static void SetCurrentDropLocation(int32_t mode);
  static int32_t GetCurrentDropLocation();

  // ---- Background and thumbnails (UDesktopBackground.cpp) ----------------------------------
  // The desktop's own picture: the path is kept and the pictures made from
  // the old one go.
  void SetBackgroundImage(CFStringRef path);
  // Makes the pictures again from their sources (a new system picture, say).
  void ReloadBackgroundImage();
  // The picture behind the objects: the system's wallpaper when the desktop
  // shares it, else its own picture, else the program's default one; nil
  // when none reads, and while it is being read. Pictures are read on a
  // worker, reduced to the size they are drawn at: the first call starts
  // the reading and answers at once (a picture already read for another
  // desktop, or nil); once it is read the desktop posts
  // "TDesktop.BackgroundImageChanged", and its views draw again. Each source
  // that does not read is said once on standard error and skipped until the
  // pictures are made again. Kept by the desktop.
  CGImageRef GetBackgroundImage() override;
  // Whether the notification's object is the desktop's Cocoa handle.
  bool IsObjectOf(NSNotification *notification);
  // The picture scaled to fit 256 by 256; kept by the desktop.
  CGImageRef GetCellBackgroundImage() override;
  // The picture tiled from the origin (at the main screen's size, or at its
  // own when it is narrower than the area), white without one, and the
  // badge of the entries beyond those shown. The context's y grows upwards.
  void DrawBackground(CGContextRef context, CGRect area) override;
  // Its two parts: the picture (or white), and the badge, for a view that
  // shows the badge above the objects.
  void DrawBackgroundPicture(CGContextRef context, CGRect area);
  void DrawOverflowBadge(CGContextRef context, CGRect area);
  // Whether DrawBackground covers every pixel of its area opaquely.
  bool DrawsOpaqueBackground();
  // Whether the file reads as a picture the desktop shows, read within the
  // same bounds and decoded small on a worker: `done` gets, on the main
  // thread, nullptr when it does, else why not in a few words.
  static void CheckPictureInBackground(const std::string &path, std::function<void(const char *why)> done);
  // The size in points each tile of a picture of that own size is drawn at.
  static CGSize BackgroundTileSize(CGSize pictureSize, CGRect area);
  // The bytes of the pictures kept for all desktops beyond those in use,
  // and how many there are.
  static size_t SharedPictureBytes();
  static size_t SharedPictureCount();
  // Makes the thumbnail of the canvas for the main screen.
  void UpdateImage() override;
  bool IsUpdatingImage() override { return updatingImage_; }
  // The one thumbnail there is, else the main screen's; nil when none.
  CGImageRef GetThumbnail() override;
  // The text of the badge for entries beyond those shown; nil for none.
  static CFStringRef CopyOverflowText(int32_t count);
  // Where DrawBackground puts the badge of that many entries in the area:
  // its top right corner, as wide as its whole text needs.
  static CGRect OverflowBadgeRect(CGRect area, int32_t count = 0);
  // The badge of that many entries filling the rectangle; nothing for none.
  static void DrawOverflowBadgeInRect(CGContextRef context, CGRect rect, int32_t count);

  // ---- Drops (UDesktopDrops.cpp) ------------------------------------------------------------
  // The drag operation for a drag over the background: 0 none, 1 copy, 4 generic (a move).
  uint32_t DragOperationForPasteboard(NSPasteboard *pasteboard) override;
  // The canvas's handling of the drop, with the objects it makes collected.
  bool PerformDragOperation(NSDraggingInfo *info) override;
  void ClearPreviousDragOperationObjects() override;
  void AddObjectToDragOperation(TDesktopObjectProtocol *object) override;
  // The objects the drop being performed made; nil outside a drop.
  TObjectArray *GetObjectsFromPreviousDragOperation() override;
  // Stand-ins for the files a drag source promised to write into the
  // folder, placed at the canvas point where they were dropped; names that
  // are not one plain path component are refused.
  void AddPromisedFilesForDragOperation(NSArray *names, CGPoint location) override;
  // A new file (clipping, data file or web location) for dropped content.
  TDesktopObjectProtocol *NewObjectWithPasteboardItem(NSPasteboardItem *item, bool &promised) override;
  // Why content made no new file.
  enum ContentRefusal : int32_t {
    kContentAccepted = 0,
    kContentNoWebAddress,  // an address that is not for a browser (FileCreationUtilities::IsOpenableWebAddress)
    kContentTooLarge,      // text larger than a clipping holds
  };
  // The same, saying why content that was refused made no file.
  TDesktopObjectProtocol *NewObjectWithPasteboardItem(NSPasteboardItem *item, bool &promised,
                                                      ContentRefusal &refusal);
  // Why content described by its file creation attributes
  // (FileCreationUtilities) must make no new file in a folder shown here,
  // with a warning; kContentAccepted for content that may. Every path that
  // makes files of dropped or pasted content asks this first.
  static ContentRefusal RefusalOfContent(NSDictionary *attributes);
  TFileSystemObject *NewClipping(NSString *plainText, NSData *richText, NSData *other, NSString *fileName);
  TFileSystemObject *NewURL(NSString *address, NSString *fileName);
  TFileSystemObject *NewFile(NSData *data, NSString *fileName, NSString *extension);
  // Moves (or copies) the files into the folder through the desktop's
  // operation lists; names taken in the folder go to the name-conflict
  // window. While disk operations are off, copies and taken names are
  // refused. True when something was started.
  bool AddFiles(TArray *paths, bool copy, CGPoint dropPoint) override;
  bool AddFile(CFStringRef path);
  bool DuplicateFiles(TArray *paths, CGPoint point, bool addCopySuffix) override;
  // The name-conflict window's answers (also by these names).
  void HandleMoveOperationReplaced(ReplaceFileInfo *info);
  void HandleCopyOperationReplaced(ReplaceFileInfo *info);
  void HandleFileOperationListCompleted(TFileOperationList *list, bool canceled) override;
  void HandleFileOperationListChanged(TFileOperationList *list) override;
  // The stand-in of an operation that failed or was canceled goes.
  void DeleteFileForOperation(TFileOperationProtocol *operation) override;
  TDesktopObjectProtocol *FindObjectForOperation(TFileOperationProtocol *operation) override;
  TDesktopObjectProtocol *FindObjectWithPromisedSource(CFStringRef source) override;

  // ---- Menu and commands (UDesktopCommands.cpp) --------------------------------------------
  void OpenContextualMenu() override;
  void OpenInFinder() override;
  void Edit() override;
  void Edit(CGRect positioningRect, NSView *view, uint32_t preferredEdge) override;
  void Delete() override;
  void Remove();
  bool IsWriteable() override;
  CFStringRef AbsolutePathForName(CFStringRef name) override;
  // A new untitled folder in the folder, placed and being renamed; nil when
  // none could be made. Also reachable by the name "NewFolder".
  TDesktopObject *NewFolder();
  // A new empty group (or smart group), placed and being renamed;
  // autoreleased, nil without a canvas.
  TDesktopObject *NewGroup();
  TDesktopObject *NewSmartGroup();
  // A smart group whose query takes the file, or nil.
  TDesktopObject *FindSmartGroupWhichAcceptsPath(CFStringRef path);
  // Every smart group gathers its files again.
  void SyncSmartGroups(bool fade);
  // Makes the object of a listed path. A file that left the folder and
  // came back (put back from the trash, say, while the desktop showed or
  // while it was closed) comes back as the object it was: at its place
  // where that is free and inside the canvas, else in the free cell
  // nearest to it, and into its group where one awaits it. Any other file
  // takes the next preferred cell.
  void MakeListedObject(NSString *path, TScreenProtocol *screen, bool fade);
  // Keeps the archive of an object whose file left the folder, for when it
  // comes back; the desktop keeps the latest GetMaximumObjects of them, in
  // its document too ("leftObjects").
  void RememberLeftObject(TFileSystemObject *object);
  // The number of objects kept for files that left.
  size_t GetLeftObjectCount() const { return leftEntries_.size(); }

  // ---- Document (UDesktopDocument.cpp) --------------------------------------------------------
  // The desktop as a keyed archive: its settings, thumbnails and objects. Every
  // value read is type-checked (a value of another type reads as absent) and
  // sizes are clamped. Object archives whose class this program does not know
  // are kept as written and saved back unchanged.
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  // The desktop saved in the document at the path, showing the given folder
  // (the folder of a request wins over the one the document names) or, when
  // none is given, the document's folder. Owned by the caller. Nil when the
  // file cannot be read, with the reason in errorNumber (ENOENT missing,
  // EINVAL not a regular file, EFBIG too large, else the system's: EMFILE,
  // EIO, EACCES, ...), or when it was read and holds no desktop (errorNumber
  // 0). Documents are read without waiting on what is no regular file.
  // Changes that a failed save kept for the path are read instead of the
  // file, and the desktop made of them is changed (its next save writes
  // them).
  static TDesktop *CreateWithDocument(CFStringRef documentPath, CFStringRef folderPath, int *errorNumber = nullptr);
  // The two halves of CreateWithDocument for a file: reading and parsing the
  // document (any thread; the property list, owned by the caller, or nil with
  // the reason as above), and the desktop made of what was read (the main
  // thread; nil when it holds no desktop). The document's objects, when
  // they were sorted out where it was read (DesktopDocumentObjects), are
  // taken as they are; otherwise they are sorted out here.
  static CFDictionaryRef CopyDocumentArchive(CFStringRef documentPath, int *errorNumber);
  static TDesktop *CreateWithDocumentArchive(CFDictionaryRef archive, CFStringRef documentPath,
                                             CFStringRef folderPath,
                                             std::shared_ptr<const DesktopDocumentObjects> objects = nullptr);
  // What a worker read of a document: the property list (owned; nil with the
  // reason when it does not read) and its objects sorted out.
  struct DocumentRead {
    CFDictionaryRef archive = nullptr;
    std::shared_ptr<const DesktopDocumentObjects> objects;
    int errorNumber = 0;
  };
  // Reads and parses the document and sorts out its objects on a worker,
  // and hands the result to done on the main thread (done releases the
  // archive). A large document keeps the program answering while it is
  // read. Once `stop` is set the worker ends at its next step and done gets
  // nothing (ECANCELED).
  static void ReadDocumentInBackground(CFStringRef documentPath, std::shared_ptr<const std::atomic<bool>> stop,
                                       std::function<void(const DocumentRead &read)> done);
  // Lets go of a document's archive (or a part of it); the last reference is
  // let go of on a worker.
  static void ReleaseDocumentArchive(CFTypeRef archive);
  // The same for a document's objects sorted out.
  static void ReleaseDocumentObjects(std::shared_ptr<const DesktopDocumentObjects> &&objects);
  // Writes the document through a temporary file renamed over the old one
  // and marks the desktop saved; 0, or the archiver's error. A write that
  // fails leaves the old file as it was and the desktop changed, and keeps
  // the desktop's archive under the document's path: the desktop made for
  // that document again (CreateWithDocument) starts from those changes, and
  // SaveUnsavedDocuments tries them again. A warning line is written at the
  // first failure only, or, while the program ends, says that the changes
  // are lost. Archiving alone (EncodeData) leaves the changed flag as it is.
  // A desktop that holds the objects of a document larger than any desktop
  // (set aside) is written on a worker, in the order of the saves: the call
  // answers 0 at once, and the outcome (the same as above) follows on the
  // main thread. WaitForDocumentWrites waits for such a write (of the
  // document at the path, or of any when none is given) and takes its
  // outcome in; every save and every reading of that document waits for it.
  OSStatus SaveDocument(CFStringRef documentPath);
  static void WaitForDocumentWrites(CFStringRef documentPath = nullptr);
  // A desktop holding objects set aside writes its document this long after
  // its last change, while it still shows: so much is written that a save
  // left for the end would hold the program's end for as long.
  static constexpr double kSetAsideSaveDelay = 1.0;
  // Tries to write every archive kept by a failed save; those written are
  // forgotten. While the program ends (ApplicationTerminating) each one that
  // still fails is given up with a warning line. Answers how many are kept.
  static size_t SaveUnsavedDocuments();
  // Whether a failed save keeps changes for the document at the path.
  static bool HasUnsavedChanges(CFStringRef documentPath);
  // A write of this desktop's document is under way on a worker.
  bool IsWritingDocument() const;
  // While a scope of this lives (on the main thread), a desktop's archive
  // holds each thumbnail as its picture (a CGImage) instead of the picture's
  // PNG data: the list's save makes the PNG data later, on its worker, with
  // CopyArchiveWithEncodedPictures.
  struct PicturesLeftUnencoded {
    PicturesLeftUnencoded();
    ~PicturesLeftUnencoded();
    PicturesLeftUnencoded(const PicturesLeftUnencoded &) = delete;
    PicturesLeftUnencoded &operator=(const PicturesLeftUnencoded &) = delete;
  };
  // The archive with each picture in it (at any depth) replaced by its PNG
  // data; the archive itself (retained) when it holds none. A picture that
  // cannot be encoded is left out with a warning. Safe on any thread.
  static CFTypeRef CopyArchiveWithEncodedPictures(CFTypeRef archive);
  // The archives that desktops let go of while pictures were left unencoded
  // (a kept archive of a desktop's objects, made anew): the list's save
  // releases them on its worker, where a hundred objects' dictionaries cost
  // the user nothing. The caller owns each.
  static std::vector<CFTypeRef> TakeArchivesLetGo();

  CFStringRef GetTitle() override { return title_; }
  void SetTitle(CFStringRef title);
  CFStringRef GetFolderPath() override { return folderPath_; }
  NSArray *GetFavorites() const { return favorites_; }
  void SetFavorites(NSArray *paths);
  int32_t GetDesktopSize() override { return desktopSize_; }
  void SetDesktopSize(int32_t size) { desktopSize_ = size; }
  CGRect GetFrame() const { return frame_; }
  void SetFrame(CGRect frame);
  bool IsShowingHiddenFiles() override { return showHiddenFiles_; }
  void SetShowHiddenFiles(bool flag) { showHiddenFiles_ = flag; }
  bool IsShowingDevices() const { return showDevices_; }
  void SetShowDevices(bool flag) { showDevices_ = flag; }
  bool GetOpenFoldersInFinder() override { return openFoldersInFinder_; }
  void SetOpenFoldersInFinder(bool flag) { openFoldersInFinder_ = flag; }
  bool IsSharedDesktopImage() const { return sharedDesktopImage_; }
  void SetSharedDesktopImage(bool flag) { sharedDesktopImage_ = flag; }
  // The global hot key ("keyCode", "modifierFlags"); nil when none.
  NSDictionary *GetHotKey() override { return hotKey_; }
  void SetHotKey(NSDictionary *hotKey);
  // The id the hot key is registered under; given back when the desktop goes.
  int32_t GetHotKeyID() const { return hotKeyID_; }
  void SetHotKeyID(int32_t id) { hotKeyID_ = id; }
  // Display id (NSNumber) -> thumbnail (NSImage); made on first use.
  NSMutableDictionary *GetThumbnails();

 protected:
  // Height of one title line: the title font's bounding box, rounded.
  virtual CGFloat GetTitleLineHeight();

 private:
  friend class TDesktopTestAccess;

  // Lists the folder: at most GetMaximumObjects entries, the rest counted.
  // Past the maximum, the entries whose objects the user acted on last (a
  // paste, a drop, a move, a rename, making it) come first; then those in
  // the user's groups and containers; then the others whose objects the
  // desktop holds (on its canvas, in its document, or gone and remembered),
  // the longest held first; newcomers fill what is left, in the folder's
  // order. So what the user just did stays in sight, and the objects the
  // user placed stay however many files come; the latest newcomer gives way
  // first, and an object that gave way is not held any more (it comes back
  // as a newcomer, when there is room). A folder that cannot be read now (no
  // permission, no descriptors left, an I/O error) keeps its last listing
  // and answers false, with one warning until it reads again: a failed read
  // is no empty folder.
  bool RebuildDirectory();
  // What places a held entry among those shown.
  struct ShownRank {
    int32_t actOrder = 0;   // of the user's last act on its object; 0 for none
    bool arranged = false;  // its object is in a group or a container
    uint64_t arrival = 0;   // when this run's listing made its object; 0 for earlier
  };
  // The paths of the folder's entries that the desktop holds objects for
  // now (on the canvas, waiting to be placed, or remembered since their
  // files went), with their ranks. The document's entries not decoded yet
  // are asked one by one (IsHeldPath).
  std::unordered_map<std::string, ShownRank> HeldPaths();
  bool IsHeldPath(const std::unordered_map<std::string, ShownRank> &held, const std::string &path,
                  ShownRank &rank) const;
  // Whether an entry (held or a newcomer) stays in sight before another.
  static bool IsShownBefore(bool heldA, const ShownRank &a, bool heldB, const ShownRank &b);
  // Makes the objects on the canvas match the listing; nothing while the
  // folder has no good listing.
  void SyncDirectory();
  // A change of the folder arrived.
  void DirectoryChanged();
  // A canvas shown in a scroll view grows downward: an object that finds no
  // free cell on it takes one in a new row below, and the canvas grows to
  // hold it. Elsewhere a full canvas piles new objects on its corner cell.
  bool CanvasGrowsDownward();
  // The part of the bounds in sight (all of them unless scrolled).
  CGRect GetVisibleBounds();
  TDesktopObject *FindObjectAtPoint(CGPoint point);
  // Ascending order of two objects under a sort order; objects that are no
  // file objects come after file objects and keep their order among
  // themselves. Other orders compare equal.
  static CFComparisonResult CompareObjects(int32_t order, TDesktopObject *a, TDesktopObject *b);
  void SetFolderPath(CFStringRef path);
  void SetFolderBookmark(NSData *bookmark);
  void SetBackgroundPath(CFStringRef path);
  // Objects decoded from the document and not yet placed on the canvas; nil
  // when there are none. The document's entries are decoded when first
  // asked for (placing them decodes only those the folder keeps). Whoever
  // places them calls ReleasePendingObjects.
  TObjectArray *GetPendingObjects();
  void ReleasePendingObjects();

  // Visits cells in reading order from the cell, until the visitor answers
  // true (then true) or the scan leaves the bounds (then false). `last` is
  // the last cell visited.
  template <typename Visit> bool ScanForward(CGRect start, CGRect &last, Visit visit);
  template <typename Visit> bool ScanBackward(CGRect start, Visit visit);
  // FindNextAvailableCell, with the object (when given) blocking no cell.
  CGRect FindNextAvailableCell(CGPoint point, TDesktopObjectProtocol *except);
  // Gives back the hot key and releases what the document filled in.
  void ReleaseDocumentState();
  // What follows a write of the document: the desktop saved, or its changes
  // kept (unsaved: the data, owned) for a later try, with a warning.
  OSStatus DocumentWritten(CFStringRef documentPath, OSStatus status, CFDataRef unsaved);
  // Tells the user, in the desktop shown, that its changes cannot be saved.
  void TellTooLarge();
  // How long that says so.
  static constexpr double kTooLargeNoticeSeconds = 12;
  // Hands the archive (released here) to a worker that writes it.
  void WriteDocumentInBackground(TArchiver *archiver, CFStringRef documentPath);
  // Takes in the outcome of the write on a worker once it is there.
  static void FinishDocumentWrite();
  // The save kSetAsideSaveDelay after the last change (see SetDirty).
  void ScheduleDocumentSave();
  void RunDocumentSaveTimer(TObject *timer);
  void EncodeThumbnails(TArchiver *archiver);
  void EncodeObjects(TArchiver *archiver);
  void DecodeFavorites(TArchiver *archiver);
  void DecodeHotKey(TArchiver *archiver);
  void DecodeThumbnails(TArchiver *archiver);
  void DecodeObjects(TArchiver *archiver);
  // Decodes the document's entries into the pending objects, once. Given
  // the listed paths, an object of a file the listing does not hold is not
  // made. In a document that a desktop holds such entries are left out (the
  // answer counts them: the desktop changed); in a larger one only the
  // listed files' entries and the first entries of other kinds are made, and
  // every other entry is set aside, saved back as written, with one warning.
  size_t DecodePendingObjects(const std::unordered_set<std::string> *listed);
  // The entries of a large document that DecodePendingObjects makes.
  static std::vector<CFIndex> ChosenEntries(const DesktopDocumentObjects &document,
                                            const std::unordered_set<std::string> *listed);
  // The entry set aside for the file, if there is one, gives way to the
  // object just made for it: the file is not saved twice.
  void DropSetAsideEntry(CFStringRef path);
  // Keeps every entry but the chosen ones (sorted) as written, and says so.
  void SetAsideEntries(std::shared_ptr<const DesktopDocumentObjects> document, std::vector<CFIndex> chosen);

  static void FolderStreamCallback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                                   const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);
  static void VolumesStreamCallback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                                    const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);
  static void EndStream(FSEventStreamRef &stream);
  // Whether the listed path is invisible by the rule of the last listing.
  bool IsListedPathHidden(CFStringRef path) const;
  // Makes a device object for the volume at the next preferred cell.
  void AddDeviceObject(CFStringRef path);
  void RunUpdateTimer(TObject *timer);
  void UpdateImageInBackground(TObject *timer);
  // A thumbnail that waited for the browser is made now.
  void HandleBrowserShown(TNotification *notification);
  // At activation: a shared system picture that changed is loaded again.
  void ReloadChangedSystemPicture();
  // Drops the pictures made from the sources.
  void ReleaseBackgroundImages();
  // The canvas's image on the background, scaled to the size; owned by
  // the caller.
  CGImageRef CopyThumbnailImage(CGImageRef canvas, CGSize canvasSize, CGSize size);
  // The background of a canvas of that size reduced to the thumbnail's
  // size, kept while they and the picture stay; owned by the desktop.
  CGImageRef GetThumbnailBackground(CGSize canvasSize, CGSize size);
  // Gives the document's thumbnail to the system's thumbnail cache, where
  // file managers find it.
  void StoreCachedThumbnail(CFStringRef documentPath);
  // Reads the pictures' sources from the one at the index on, until one
  // reads; arrived: after the call that asked for the picture returned.
  struct BackgroundSource;
  void LoadBackgroundFrom(std::shared_ptr<std::vector<BackgroundSource>> sources, size_t index, bool arrived);
  // Takes the picture kept for all desktops read from the source, or none.
  void TakeBackground(const TSharedDesktopPicture *picture, const BackgroundSource *source, bool arrived);
  void HandleWillBecomeActive(TNotification *notification);
  void HandleDesktopImageChanged(TNotification *notification);
  void HandleDidMountVolume(TNotification *notification);
  void HandleDidUnmountVolume(TNotification *notification);
  // Places an object of the kind for a file just made in the folder, alone
  // in the selection.
  TFileSystemObject *PlaceNewFile(NSString *path, const TObjectClass &kind);

  TDesktopUIDelegate *uiDelegate_ = nullptr;  // retained (as an NSObject)
  TObjectArray *previousDropObjects_ = nullptr;  // only while a drop is performed
  TDesktopDuplicateFileOperationList *duplicateList_ = nullptr;  // owned while it runs
  CGSize gridSize_{64, 64};
  int32_t gridSpacing_ = 0;
  int32_t gridMargin_ = 4;
  int32_t textSize_ = 12;
  CGSize iconSize_{64, 64};
  int32_t labelPosition_ = 1;
  CGSize screenRatio_{0, 0};
  int32_t preferredSide_ = 1;
  int32_t entryCount_ = 0;
  int32_t maximumObjects_ = 100;
  int32_t overflowCount_ = 0;
  FSEventStreamRef folderStream_ = nullptr;
  FSEventStreamRef volumesStream_ = nullptr;
  NSMutableArray *listing_ = nullptr;  // owned
  // The names the folder's ".hidden" held at the last listing (owned).
  CFSetRef listedHiddenNames_ = nullptr;
  bool snapToGrid_ = false;
  bool showItemInfo_ = true;
  bool showIconPreviews_ = true;
  bool folderFoundAtListing_ = false;
  bool listingFailed_ = false;
  bool folderMissing_ = false;
  bool dirty_ = false;
  TScreenProtocol *screen_ = nullptr;        // owned
  TSpriteCanvasView *screenView_ = nullptr;  // owned
  bool fadeNewObjects_ = false;
  TTimer *thumbnailTimer_ = nullptr;
  TTimer *updateTimer_ = nullptr;
  TTimer *documentSaveTimer_ = nullptr;
  bool pendingFolderChange_ = false;
  bool thumbnailOutdated_ = false;
  bool loaded_ = false;
  bool updatingImage_ = false;
  // The pictures made from the sources (owned), and whether they were made.
  NSURL *systemPictureURL_ = nullptr;  // retained
  CGImageRef backgroundImage_ = nullptr;
  CGImageRef cellBackgroundImage_ = nullptr;
  CGSize backgroundSize_{0, 0};
  bool backgroundLoaded_ = false;
  bool backgroundLoading_ = false;
  // Counts the makings of the pictures; a reading started for an earlier
  // one is dropped when it ends.
  uint64_t backgroundGeneration_ = 0;
  // The file (device, inode) of the system picture last asked for.
  std::pair<uint64_t, uint64_t> systemPictureIdentity_{0, 0};
  // The picture scaled to the tile it is drawn in, and that tile's size.
  CGImageRef backgroundTile_ = nullptr;
  CGSize backgroundTileSize_{0, 0};
  // The background reduced for the thumbnail, and what it was made for.
  struct ReducedBackground {
    CGImageRef image = nullptr;
    CGSize canvasSize{0, 0}, size{0, 0};
    int32_t overflowCount = 0;
  } thumbnailBackground_;
  // The title line height measured for a text size (0: none measured yet).
  int32_t lineHeightTextSize_ = 0;
  CGFloat lineHeight_ = 0;

  // Document state.
  CFStringRef title_ = nullptr;
  CFStringRef folderPath_ = nullptr;
  NSData *folderBookmark_ = nullptr;
  NSArray *favorites_ = nullptr;
  CFStringRef backgroundPath_ = nullptr;
  int32_t desktopSize_ = 1;
  CGRect frame_{{0, 0}, {600, 400}};
  bool showHiddenFiles_ = false;
  bool showDevices_ = false;
  bool openFoldersInFinder_ = false;
  bool sharedDesktopImage_ = false;
  NSDictionary *hotKey_ = nullptr;
  int32_t hotKeyID_ = 0;
  NSMutableDictionary *thumbnails_ = nullptr;
  TObjectArray *pendingObjects_ = nullptr;
  // Whether the pending objects were decoded from pendingArchive_ yet.
  bool pendingDecoded_ = false;
  // Listed paths whose objects wait for the first frame, in listing order.
  bool defersHiddenObjects_ = false;
  bool placingObjects_ = false;  // while ShowObjectsWithinCanvas runs
  std::vector<std::string> hiddenPending_;
  // The archives (owned) of the objects whose files left the folder, or
  // that gave way to others, by path, latest last; at most the most objects
  // a desktop shows. An object's arrival (GetListedArrival) goes with it.
  struct LeftEntry {
    std::string path;
    CFDictionaryRef archive;
    uint64_t arrival;
  };
  std::vector<LeftEntry> leftEntries_;
  void RememberLeftEntry(const std::string &path, CFDictionaryRef entry, uint64_t arrival = 0);
  // The archive kept for the path (owned by the caller), forgotten here;
  // nil when none is.
  CFDictionaryRef TakeLeftEntry(const std::string &path, uint64_t *arrival = nullptr);
  // Counts the objects the listing made in this run.
  uint64_t listedArrivals_ = 0;
  // The held entries the last listing left out for others: their objects
  // go without being remembered.
  std::unordered_set<std::string> gaveWay_;
  void ForgetLeftEntries();
  // The object of a file that came back, made from the archive kept for it
  // and put on the canvas (not retained); nil when none is kept or it
  // would be of another kind now.
  TFileSystemObject *MakeReturnedObject(NSString *path, bool fade);
  void EncodeLeftObjects(TArchiver *archiver);
  void DecodeLeftObjects(TArchiver *archiver);
  bool hiddenScheduled_ = false;
  // The cell chosen for the listed object being made: its own search for a
  // place as it joins the canvas answers that cell, which it is given
  // anyway, instead of reading every object again.
  std::optional<CGRect> cellBeingTaken_;
  // The "objects" archive the pending objects came from, sorted out: saved
  // back as it was until they are placed.
  std::shared_ptr<const DesktopDocumentObjects> pendingDocument_;
  // Where the document was read from, for what is said about it (owned).
  CFStringRef documentPath_ = nullptr;
  // The "objects" archive made for the list's last save while the desktop
  // was not shown, and the change count it was made at (see EncodeObjects).
  CFDictionaryRef keptObjectsArchive_ = nullptr;
  uint64_t keptObjectsChangeCount_ = 0;
  uint64_t changeCount_ = 0;
  // Object archives of classes this program does not know, in document order.
  CFMutableArrayRef foreignArchives_ = nullptr;
  // A document of more objects than a desktop holds, and its entries made
  // into objects (in order): every other entry is set aside, saved back as
  // written after the objects shown.
  std::shared_ptr<const DesktopDocumentObjects> setAsideDocument_;
  std::vector<CFIndex> madeEntries_;
  // A save was refused because the document would be too large to read
  // back even in its compact form: the user is told once per desktop, in
  // the desktop shown (when it shows next, if it is not shown then).
  enum { kTooLargeNotTold, kTooLargeToTell, kTooLargeTold } tooLargeTold_ = kTooLargeNotTold;
};

// The desktop inside its Cocoa handle (TObject::GetCocoaObject); nil when
// the wrapper holds something else.
namespace NSObjectWrapperDesktop {
TDesktop *wrappedDesktop(const NSObjectWrapper *wrapper);
}  // namespace NSObjectWrapperDesktop

// Dropped names and file URLs, taken only in their plain forms; refusals
// are told on standard error.
namespace DesktopDropNames {
// One path component: not empty, no slash, not "." or "..".
bool IsSafeName(CFStringRef name);
// The local path of the item's file URL: "file" scheme, no host but
// "localhost", an absolute path without "." or ".." components; nil otherwise.
NSString *DroppedFilePath(const NSPasteboardItem *item);
}  // namespace DesktopDropNames

// The menu of the desktop's background: new folder, group and smart group,
// clean up, information, editing the desktop and opening its folder in the
// file manager. Items whose kind of object the program does not have yet are
// shown disabled.
class TContextualDesktopMenu : public NSMenu, public NSMenuDelegate {
 public:
  // initWithDesktop: (the desktop is not retained).
  explicit TContextualDesktopMenu(TDesktop *desktop);
  void addItems();
  TDesktop *desktop() const { return desktop_; }

  void newFolder(NSObject *sender);
  void newGroup(NSObject *sender);
  void newSmartGroup(NSObject *sender);
  void cleanUp(NSObject *sender);
  void getInfo(NSObject *sender);
  void editDesktop(NSObject *sender);
  void openInFinder(NSObject *sender);

 protected:
  ~TContextualDesktopMenu() override = default;

 private:
  NSMenuItem *addItem(const char *title, const SEL &action);
  TDesktop *desktop_ = nullptr;
};

// What the application delegate of the stand-alone mode does with a whole
// desktop (the sender: its handle, or a menu item for the one shown); a
// delegate without it ignores the commands.
class TDesktopListActions {
 public:
  virtual ~TDesktopListActions() = default;
  virtual void deleteDesktop(NSObject *sender) = 0;
  virtual void removeDesktop(NSObject *sender) = 0;
};
