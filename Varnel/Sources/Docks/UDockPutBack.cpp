// Items whose files went to the Trash with them come back with their files.
// A dock that sends an item's file to the Trash (the content it kept for the
// item in its data folder) keeps the item and what identifies the file, and
// watches its data folder while it keeps any: when the same file stands at
// its place again (put back from the Trash: the same file system object, not
// a new file of that name), its item comes back where it was. Otherwise a
// file put back would lie in the data folder with no item to show it, and go
// to the Trash unseen with the dock.

#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/NSString.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "CocoaUtilities.h"
#include "FolderWatch.h"
#include "Docks/UDock.h"
#include "Items/UFileItem.h"

namespace {

// The items a dock keeps for their files' return, the oldest going first.
constexpr size_t kKeptTrashedItems = 16;
// How long changes of the data folder gather before the dock looks.
constexpr CFTimeInterval kLatency = 0.3;

bool Identify(const std::string &path, dev_t &device, ino_t &inode) {
  struct stat status {};
  if (CFFileGetLinkStatus(path, status) != 0) return false;
  device = status.st_dev;
  inode = status.st_ino;
  return true;
}

}  // namespace

TDock::TrashedItem TDock::NoteTrashedItem(TDockItemProtocol *item, NSString *path) {
  TrashedItem trashed;
  if (!item || !path || !Identify(path->fileSystemRepresentation(), trashed.device, trashed.inode)) return trashed;
  trashed.item = item;
  trashed.index = FindItemIndex(item);
  trashed.path = path->fileSystemRepresentation();
  return trashed;
}

void TDock::KeepTrashedItem(const TrashedItem &trashed) {
  if (!trashed.item || !dataFolder_) return;
  trashed.item->Retain();
  trashedItems_.push_back(trashed);
  if (trashedItems_.size() > kKeptTrashedItems) {
    trashedItems_.front().item->Release();
    trashedItems_.erase(trashedItems_.begin());
  }
  if (trashWatch_) return;
  // Without a watch the items stay in the Trash's keeping only.
  trashWatch_ = FolderWatch::Start(dataFolder_->cf(), &TDock::DataFolderChangedCallback, this, kLatency,
                                   kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagRootsOnly);
}

void TDock::ForgetTrashedItems() {
  FolderWatch::Stop(trashWatch_);
  for (TrashedItem &trashed : trashedItems_) trashed.item->Release();
  trashedItems_.clear();
}

void TDock::DataFolderChangedCallback(ConstFSEventStreamRef, void *info, size_t, void *,
                                      const FSEventStreamEventFlags[], const FSEventStreamEventId[]) {
  static_cast<TDock *>(info)->PutBackItems();
}

void TDock::PutBackItems() {
  Retain();
  std::vector<TrashedItem> back;
  for (auto it = trashedItems_.begin(); it != trashedItems_.end();) {
    dev_t device = 0;
    ino_t inode = 0;
    if (Identify(it->path, device, inode) && device == it->device && inode == it->inode) {
      back.push_back(*it);
      it = trashedItems_.erase(it);
    } else {
      ++it;
    }
  }
  // Back in the order they went, each where it stood.
  for (const TrashedItem &trashed : back) {
    if (auto *file = dynamic_cast<TFileItem *>(trashed.item)) file->Reload();
    InsertItem(trashed.item, std::min<int64_t>(trashed.index, items_->Count()));
    trashed.item->Release();
  }
  if (!back.empty()) {
    Reposition();
    if (GetLayer()) {
      auto *item = static_cast<TDockItemProtocol *>(back.back().item);
      ShowNotice(NSStringToStdString(CocoaUtilities::NSLocalizedString(NSSTR("Put back from the Trash"))),
                 item->GetCanvasFrame());
    }
  }
  // Nothing more to wait for: the watch goes (the stream outlives its call).
  if (trashedItems_.empty()) ForgetTrashedItems();
  Release();
}
