#pragma once

// The desktop object of one file of the desktop's folder: its icon (or a
// thumbnail) with its name, its path, and the file's label, busy mark,
// hidden extension and modification date. Folders, volumes, applications and
// the other file kinds derive from it; ClassForPath chooses the class of a
// path.

#include <Carbon/Files.h>
#include <CoreFoundation/CoreFoundation.h>

#include <QuickLook/QLPreviewPanel.h>

#include <cstdint>
#include <string>

#include "UImageAndTextObject.h"
#include "USpriteGroup.h"

class NSString;
class NSURL;
class TFileSystemObject;
class TNotification;
class TSpriteGroup;

namespace FSUtilities {
struct FSFileState;
}

// The object as an item of the preview panel.
class TFilePreviewItem : public NSObject, public QLPreviewItem {
 public:
  static TFilePreviewItem *allocInitWithObject(TFileSystemObject *object);
  TFileSystemObject *fileObject() const;
  NSURL *previewItemURL() override;
  NSString *previewItemTitle() override;

 private:
  explicit TFilePreviewItem(TFileSystemObject *object) : fileObject_(object) {}
  TWeak<TFileSystemObject> fileObject_;  // not retained
};

// Reaches what only its tests and benches use (defined with them).
class TFileSystemObjectTestAccess;

class TFileSystemObject : public TImageAndTextObject, public ISpriteGroupImageDelegate {
  TOBJECT_CLASS(TFileSystemObject, TImageAndTextObject)
 public:
  using TDesktopObject::HandleDraw;

  // ---- Making objects ----
  // The class for the path: applications give "TApplicationObject", folders
  // (after following aliases) "TFolderObject", everything else this class;
  // a kind that is not registered yet gives this class.
  static const TObjectClass &ClassForPath(CFStringRef path);
  using TObject::Create;
  // A new object of this class for the path (or reference) in the screen's
  // main layer, marked new; owned by the caller.
  static TFileSystemObject *Create(CFStringRef path, TScreenProtocol *screen);
  static TFileSystemObject *Create(const FSRef &ref, TScreenProtocol *screen);
  // The same with a kind of file object chosen by the caller (a class
  // inheriting from this one); nil for any other class.
  static TFileSystemObject *CreateOfClass(const TObjectClass &cls, CFStringRef path, TScreenProtocol *screen);
  // Autoreleased objects of ClassForPath, adjusted to the desktop's object size.
  static TFileSystemObject *FileWithPath(CFStringRef path, TScreenProtocol *screen, bool fadeIn);
  static TFileSystemObject *FileWithPromisedName(CFStringRef name, CFStringRef folder, TScreenProtocol *screen,
                                                 bool fadeIn);
  static TFileSystemObject *FileWithPromisedDestination(CFStringRef source, CFStringRef destination,
                                                        TScreenProtocol *screen, bool fadeIn);
  // Cancels the thumbnails still to be made and waits for the one in hand.
  static void CancelPreviewOperations();

  // ---- Added, in this order ----
  virtual CGImageRef GetQuickLookImage();
  virtual CFStringRef GetDestinationPath() { return path_; }
  virtual bool IsMovable() { return true; }
  virtual void Open(int32_t mode);
  virtual bool Exists();
  virtual void OpenWithFinder();
  virtual void ReloadIcon();
  // While an operation fills or handles the file, asks the queue to drop it.
  virtual void HandleWillDelete();
  virtual void HandleDrawIcon(CGContextRef context);
  virtual int16_t GetIconTransform() { return 0; }
  // The generic document icon; owned by the caller.
  virtual IconRef GetTemporaryIcon();
  virtual bool AllowPreviews();
  // Autoreleased.
  CGImageRef GetSpriteGroupImage(TSpriteGroup *group, bool plain) override;

  // ---- Overridden ----
  CFStringRef GetMenuTitle() override { return GetTitle(); }
  IconRef GetMenuIcon() override { return icon_; }
  NSObject *GetSharingData() override;
  bool IsGroupable() override { return !performingOperation_; }
  bool IsContained() override;
  bool IsSortable() override { return true; }
  // A file being filled shows its progress in its label and caption.
  bool HasLabel() override;
  bool IsShowingCaption() override;
  CFStringRef GetCaption() override;
  void HandleDrawLabel(CGContextRef context, CGRect rect) override;
  void HandleDrawCaption(CGContextRef context, CGRect rect) override;
  NSMutableDictionary *GetCaptionAttributes() override;
  bool IsEditable() override;
  bool IsDeletable() override;
  // "eject:" is hidden; "moveToTrash:" needs a deletable file, the others a
  // file that exists.
  bool ValidateMenuItem(NSMenuItem *item) override;
  // "compress:", "duplicate:", "makeAlias:", "showOriginal:", "moveToTrash:"
  // and "getFileInfo:" by the item's action.
  void ProcessMenuCommand(NSMenuItem *item) override;
  // Moves the file to the trash.
  void Delete() override;
  void MenuAction() override { Open(1); }
  void DesktopChanged() override;
  TSprite *AuxiliaryAnimationSprite() override;
  void HandleGridSizeChanged() override;
  // Joining or leaving a container's list changes the icon's size: the
  // picture is made again for the new size.
  void AdjustFrame() override;
  void HandleDoubleClicked(CGPoint point, int32_t &status) override;
  void HandleAddCompressionPaths(TArray *paths) override;
  void HandleDragPasteboard(NSPasteboardItem *item) override;
  // A TContextualFileSystemObjectMenu.
  NSMenu *AllocateContextualMenu() override;
  ATSURGBAlphaColor GetLabelColor() override;
  void HandleLayerChanged() override;
  void HandleFrameChanged(CGRect oldFrame) override;
  void HandleDraw(CGContextRef context) override;
  bool HandleAcceptDropTarget(NSDraggingInfo *info) override { (void)info; return false; }
  void Initialize() override;
  void Deallocate() override;
  // The path is archived under "path", abbreviated with a tilde. A name
  // that is no UTF-8 would read back from the document with replacement
  // characters and name no file: its path's bytes are kept under
  // "pathBytes" as well, and read in its place.
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  // The expanded path an object's archive (a dictionary) names; nil when it
  // names none. Owned by the caller.
  static CFStringRef CopyArchivedPath(CFDictionaryRef archive);

  // ---- The file ----
  CFStringRef GetPath() const { return path_; }
  void SetPath(CFStringRef path);
  void SetFileRef(const FSRef &ref);
  FSRef GetFileRef() const;
  CFStringRef CopyResolvedPath() const;
  // Nil when the path has none; autoreleased.
  CFStringRef GetExtension() const;
  CFStringRef CopyDisplayName() const;
  // Nil when the file is not found; autoreleased.
  NSURL *GetFileURL() const;
  TFilePreviewItem *GetPreviewItem() const { return previewItem_; }
  IconRef GetIcon() const { return icon_; }
  // Acquires the new icon and lets go of the old one.
  void SetIcon(IconRef icon);
  CGImageRef GetThumbnail() const { return thumbnail_; }
  CFStringRef GetPromisedSource() const { return promisedSource_; }
  void SetPromisedSource(CFStringRef source);
  void SetPromised(bool flag) { promised_ = flag; }
  // Read from the file each time.
  int32_t GetFinderLabel() const;
  bool IsAlias() const;
  bool IsFound() const;
  bool IsBusy() const { return busy_; }
  bool IsExtensionHidden() const { return extensionHidden_; }
  bool IsCopying() const { return copying_; }
  void SetCopying(bool flag) { copying_ = flag; }
  bool IsPerformingOperation() const { return performingOperation_; }
  void SetPerformingOperation(bool flag) { performingOperation_ = flag; }
  bool IsQueuedOperation() const { return copying_ && !IsFound(); }
  // When the desktop's listing made the object in this run, counted by the
  // desktop (0: read from the document, or made by the user): the latest
  // newcomer gives way first when more entries are listed than it shows.
  uint64_t GetListedArrival() const { return listedArrival_; }
  void SetListedArrival(uint64_t arrival) { listedArrival_ = arrival; }

  // ---- Renaming ----
  // Gives the file the new name (its extension kept or changed as asked);
  // refusals and failures show an alert and change nothing.
  void Rename(CFStringRef newName);
  // Moves the file to the path; on failure shows an alert when asked and
  // answers false, leaving the file and the object as they were.
  bool Move(CFStringRef newPath, bool showError);
  // The name is selected without its extension; the text is the new name.
  void HandleContextualEditorWillShow(NSTextView *textView) override;
  void HandleContextualEditorWillClose(NSTextView *textView) override;

  // ---- Operations on the file ----
  // Asks the desktop to duplicate the file into the nearest cell.
  void Duplicate();
  // An archive of the file in the desktop's folder.
  void Compress();
  // A link to the file beside it, named "<name> alias".
  void MakeAlias();
  // The object's pasteboard items on the general pasteboard.
  void CopyToClipboard();
  // Shows the target of an alias in the file manager.
  void ShowOriginal();
  // Writes the label number (0 for none to 7) to the file; false when it
  // cannot be written.
  bool SetFinderLabel(int32_t label);

  void UpdateFileInfo();
  // The thumbnail is made again. On a desktop that shows, an object out of
  // sight waits for it until it comes into sight or the desktop closes.
  void GeneratePreview();
  // A thumbnail that waits is asked for now, when the object is in sight.
  void SendDeferredPreview();
  bool IsPreviewDeferred() const { return previewDeferred_; }
  // The folder's monitor saw the file: a promised object takes its real icon.
  void MonitoredFromDirectory();
  void OpenAfterDelay(double seconds);
  void Reveal();
  void OpenInfoWindow();

 private:
  friend class TFileSystemObjectTestAccess;

  // The name of the class the path calls for, registered or not.
  static ShortString ClassNameForPath(CFStringRef path);
  // A new thumbnail of the file at most maxSize big, or nil. Runs on the
  // thumbnail worker: it reads only its arguments.
  virtual CGImageRef HandleGeneratePreview(CFURLRef url, CGSize maxSize);
  // The file manager's attribute of the path itself (a link is not
  // followed); nil when there is none.
  NSObject *GetFileAttribute(const NSString *key) const;
  // Removes the file at once and the object from the canvas; a failure is
  // written as a line and leaves both.
  void DeleteImmediately();
  void ReloadName();
  void TakeFileState(const FSUtilities::FSFileState &state);

  friend class TFilePreviewRequest;
  // The thumbnail asked for in this turn of the loop; sent at its end.
  void AskForPreview();
  static void SendAskedPreviews();
  bool IsPreviewInSight();
  bool IsOnDesktopShown();
  void SendPreviewRequest();
  static TFileSystemObject *Make(const TObjectClass &cls, CFStringRef path, TScreenProtocol *screen);
  void HandleOpenTimer(TObject *timer);
  void HandlePendingRename(TObject *timer);
  // A thumbnail made for a request: taken when it answers the newest request
  // for the current icon size, dropped otherwise. Main thread.
  void HandleLoadedPreview(uint64_t generation, CGSize iconSize, CGImageRef image);
  // The queue's notifications about an operation whose destination is the
  // file.
  void ObserveFileOperations();
  bool IsOperationOnFile(TNotification *notification) const;
  void HandleOperationQueued(TNotification *notification);
  void HandleOperationCopying(TNotification *notification);
  void HandleOperationMoving(TNotification *notification);
  void HandleOperationCompleted(TNotification *notification);
  void HandleOperationCanceled(TNotification *notification);
  void EndOperation(bool reloadIcon);

  CFStringRef path_ = nullptr;
  // The reference of the item at path_, made once: it stands while the file
  // table finds that item at the same path (a new file put there, a move,
  // a new path make it again). Made on the main thread only.
  mutable FSRef fileRef_{};
  mutable std::string fileRefPath_;  // empty: none kept
  // The path as archived (abbreviated with a tilde; its bytes when they are
  // no UTF-8) for the home folder it was made under: a save of many
  // desktops archives every object, whose path rarely changes.
  struct ArchivedPath {
    std::string home;
    CFStringRef stored = nullptr;
    CFDataRef bytes = nullptr;
    void clear();
  };
  ArchivedPath archivedPath_;
  IconRef icon_ = nullptr;
  CGImageRef thumbnail_ = nullptr;
  bool previewMode_ = true;
  TFilePreviewItem *previewItem_ = nullptr;
  CGSize previewIconSize_{0, 0};
  uint64_t previewGeneration_ = 0;
  // A thumbnail was let go of since the last preview came back: an empty
  // result then still changes what the object shows.
  bool thumbnailDropped_ = false;
  bool previewAsked_ = false;     // in this turn's list
  bool previewDeferred_ = false;  // out of sight: waits
  int32_t finderLabel_ = 0;
  bool busy_ = false;
  bool extensionHidden_ = false;
  CFDateRef modifiedDate_ = nullptr;
  bool performingOperation_ = false;
  bool copying_ = false;
  uint64_t listedArrival_ = 0;
  uint64_t bytesCompleted_ = 0;
  uint64_t totalBytes_ = 0;
  bool promised_ = false;
  CFStringRef promisedSource_ = nullptr;
  CFStringRef pendingName_ = nullptr;  // owned: the name the editor closed with
};

namespace NSStringFileSystemExtensions {
// The path's extension when it holds only letters, digits and underscores;
// otherwise no extension at all (""); autoreleased.
NSString *fileSystemPathExtension(const NSString *path);
}  // namespace NSStringFileSystemExtensions

class TOpenWithApplicationMenu;

// The contextual menu of file objects, built anew each time it opens: opening
// (with an "Open With" submenu), the alias's original, a package's contents,
// the trash, information, compressing, duplicating, aliasing (unless disk
// operations are off), Quick Look, revealing, the label, copying, and
// leaving a container. The actions act on the first object.
class TContextualFileSystemObjectMenu : public TContextualDesktopObjectMenu {
 public:
  explicit TContextualFileSystemObjectMenu(TArray *objects) : TContextualDesktopObjectMenu(objects) {}
  explicit TContextualFileSystemObjectMenu(TDesktopObject *object) : TContextualDesktopObjectMenu(object) {}

  void addItems() override;
  // "Open" and the "Open With" submenu.
  virtual void addOpenItems();
  void menuWillOpen(NSMenu *menu) override;

  // The menu's first object as a file object; nil when it is none.
  TFileSystemObject *fileObject() const;
  // The paths of the menu's file objects.
  NSArray *availableObjectPaths() const;
  // The item of the action's name; nil when the menu has none.
  NSMenuItem *itemWithActionName(const char *name) const;

  virtual void open(NSObject *sender);
  virtual void showOriginal(NSObject *sender);
  virtual void showPackageContents(NSObject *sender);
  virtual void moveToTrash(NSObject *sender);
  virtual void getInfo(NSObject *sender);
  virtual void compress(NSObject *sender);
  virtual void duplicate(NSObject *sender);
  virtual void makeAlias(NSObject *sender);
  virtual void quickLook(NSObject *sender);
  virtual void reveal(NSObject *sender);
  virtual void copyFile(NSObject *sender);
  virtual void removeFromContainer(NSObject *sender);
  void fileLabelChanged(NSObject *sender);

 protected:
  // An item of this menu with the action, targeted at the menu.
  NSMenuItem *addActionItem(const char *title, const SEL &action);

 private:
  TOpenWithApplicationMenu *openWithMenu_ = nullptr;  // not retained: its item holds it
};
