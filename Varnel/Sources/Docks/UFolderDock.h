// A dock that shows the entries of one folder: folders, applications, web
// locations and files as their items, in name order, at most as many as fit
// (then a "More..." item that opens the folder). An event stream on the
// folder alone rebuilds it when entries come and go; files dropped on it
// move into the folder. The folder is listed, sorted and its entries' kinds
// read on a worker; the main thread only makes the items of new entries.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <FSEvents/FSEvents.h>

#include "Items/UIconTextItem.h"
#include "Docks/UStaticDock.h"

class NSArray;
template <class Result>
class BackgroundWork;

// Reaches a folder dock's listing, event stream and limits for its tests (defined with them).
class TFolderDockTestAccess;

class TFolderDock : public TStaticDock {
  TOBJECT_CLASS(TFolderDock, TStaticDock)
 public:
  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  // The shown folder, whole (never cut to a short string); nil for none.
  NSString *GetPath() const { return folderPath_; }
  // Shows another folder: reloads and repositions.
  void SetPath(NSString *path);
  // Lists the folder on a worker and rebuilds the items (and repositions)
  // when the listing comes; starts the event stream when none runs.
  void Reload();
  // Starts the event stream on the folder anew.
  void ReloadMonitor();

  NSString *GetInfoNibName() override;
  bool AllowDraggingItems() override { return true; }
  bool HandleShouldExpand() override;
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;
  void HandleItemSizeChanged() override;
  void HandleCanvasSizeChanged() override;
  void HandleLayerChanged() override;

  // The item class an entry of a folder dock makes.
  static const char *ItemClassForEntry(NSString *path);
  // The visible entries of the folder as full paths, case-insensitively in
  // name order with numbers by value, at most limit of them; empty when the
  // folder cannot be listed.
  static NSArray *SortedEntries(NSString *folder, int32_t limit, bool &more);
  // The stream's callback: an event on the folder itself reloads the dock.
  static void DirectoryChangedCallback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                                       const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);

 private:
  friend class TFolderDockTestAccess;

  // Entries shown without a canvas to measure.
  static constexpr int32_t kDefaultLimit = 25;
  static constexpr double kLatency = 1.0;
  // How many entries show before "More...": one less than fit, at least one.
  int32_t GetEntryLimit();

  // What a listing found: the entries shown, their item classes and
  // identities (and "More..." last when there are more).
  struct Entries {
    std::vector<std::string> paths;
    std::vector<const char *> classes;
    std::vector<std::string> identities;
    bool more = false;
  };
  static Entries ListEntries(const std::string &folder, int32_t limit);
  void ShowEntries(Entries &entries);
  void StopListing();
  static std::string EntryIdentity(const char *className, NSString *path);
  void StopMonitor();
  void *GetPathMethod();
  void *SetPathMethod(NSString *path);

  NSString *folderPath_ = nullptr;         // retained
  FSEventStreamRef folderStream_ = nullptr;  // owned
  std::shared_ptr<BackgroundWork<Entries>> listing_;
  bool listAgain_ = false;
};

// The last item of a folder dock with more entries than it shows: opens the
// folder, never magnifies.
class TFolderOverloadItem : public TIconTextItem {
  TOBJECT_CLASS(TFolderOverloadItem, TIconTextItem)
 public:
  bool HandleOpen() override;
  bool AllowMagnification() override { return false; }
  // The bundle image "folder_overload" (not retained); nil when the bundle lacks it.
  static CGImageRef FolderOverloadImage();
};
