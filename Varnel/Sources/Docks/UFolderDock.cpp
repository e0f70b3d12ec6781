#include "Docks/UFolderDock.h"

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/FileStamp.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Carbon/Files.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "BackgroundWork.h"
#include "CocoaViewUtilities.h"
#include "FolderWatch.h"
#include "App/Globals.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "SandboxUtilities.h"
#include "TArchiverUnit.h"
#include "Items/UFileItem.h"
#include "Items/UFolderItem.h"
#include "UFolderListing.h"
#include "Items/UWebLocationItem.h"

TOBJECT_IMPLEMENT(TFolderDock)
TOBJECT_IMPLEMENT(TFolderOverloadItem)
TOBJECT_REGISTER(TFolderDock);
TOBJECT_REGISTER(TFolderOverloadItem);

using namespace NSStringFileObjectUtilities;

namespace {

// The name as it sorts, from the name's bytes: folded, so that case makes
// no difference.
std::string SortKey(const std::string &name) { return FolderListing::FoldedText(name); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Byte order of UTF-8 text, except that runs of digits compare by value
// ("File 9" before "File 10").
bool NameBefore(const std::string &a, const std::string &b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      size_t ae = ai, be = bj;
      while (ae < a.size() && IsDigit(a[ae])) ++ae;
      while (be < b.size() && IsDigit(b[be])) ++be;
      if (ae - ai != be - bj) return ae - ai < be - bj;
      if (const int digits = a.compare(ai, ae - ai, b, bj, be - bj)) return digits < 0;
      i = ae, j = be;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i, ++j;
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

// ---- Entries ---------------------------------------------------------------------------------

namespace {

// What the system launches: a bundle, or a desktop entry it trusts (one in
// the application folders, or one its owner made executable).
bool IsApplication(NSString *path) {
  FSRef ref;
  LSItemInfoRecord info{};
  return FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->fileSystemRepresentation()), &ref, nullptr) == noErr &&
         LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) == noErr &&
         (info.flags & kLSItemInfoIsApplication);
}

}  // namespace

const char *TFolderDock::ItemClassForEntry(NSString *path) {
  if (isFolder(path)) return "TFolderItem";
  NSString *extension = path->pathExtension();
  // Applications are bundles and desktop entries, not every executable file.
  if ((extension->isEqualToString(NSSTR("app")) || extension->isEqualToString(NSSTR("desktop"))) && IsApplication(path))
    return "TApplicationItem";
  if (extension->isEqualToString(NSSTR("webloc")) || TWebLocationItem::IsLinkEntry(path)) return "TWebLocationItem";
  return "TFileItem";
}

NSArray *TFolderDock::SortedEntries(NSString *folder, int32_t limit, bool &more) {
  more = false;
  NSMutableArray *shown = NSMutableArray::array();
  // The names' bytes: strings and paths are made only for the few entries
  // shown.
  std::vector<std::string> names;
  if (folder) NSFileManagerFolderNames(folder->fileSystemRepresentation(), names);
  // The system lists a folder in no useful order: a cap on that order would
  // pick entries at random.
  struct Entry {
    std::string key;
    std::string *name;
  };
  std::vector<Entry> sorted;
  sorted.reserve(names.size());
  for (std::string &name : names) sorted.push_back({SortKey(name), &name});
  // Names that differ in case alone go in byte order.
  auto before = [](const Entry &a, const Entry &b) {
    if (NameBefore(a.key, b.key)) return true;
    if (NameBefore(b.key, a.key)) return false;
    return *a.name < *b.name;
  };
  // Only the first entries are shown: those are put in order, a batch at a
  // time (hidden ones take no place), the rest never.
  size_t ordered = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i == ordered) {
      const size_t batch = std::min(sorted.size(), ordered + std::max<size_t>(size_t(std::max(limit, 1)), 16));
      std::partial_sort(sorted.begin() + ptrdiff_t(ordered), sorted.begin() + ptrdiff_t(batch), sorted.end(), before);
      ordered = batch;
    }
    CFStringRef name = CFStringCreateWithFileSystemRepresentation(nullptr, sorted[i].name->c_str());
    NSString *path = folder->stringByAppendingPathComponent(NSString::fromCF(name));
    CFRelease(name);
    if (isHidden(path)) continue;
    shown->addObject(path);
    // The cap counts as reached with the last entry that fits, whether or
    // not more follow.
    if (static_cast<int32_t>(shown->count()) >= limit) {
      more = true;
      break;
    }
  }
  return shown;
}

int32_t TFolderDock::GetEntryLimit() {
  return GetCanvas() ? std::max(1, GetItemLimit() - 1) : kDefaultLimit;
}

// ---- Reloading -------------------------------------------------------------------------------

// An entry's identity: its kind and path, and what changes with its
// content or kind (the file's number, size, change and modification times),
// so that a changed file is shown anew.
std::string TFolderDock::EntryIdentity(const char *className, NSString *path) {
  std::string identity = std::string(className) + "\n" + (path ? path->UTF8String() : "");
  if (const FileStamp stamp = path ? FileStamp::Of(path->fileSystemRepresentation(), FileStamp::kModifiedAndChanged)
                                  : FileStamp();
      stamp.exists)
    identity += "\n" + stamp.Text();
  return identity;
}

TFolderDock::Entries TFolderDock::ListEntries(const std::string &folder, int32_t limit) {
  NSAutoreleasePool pool;
  Entries listed;
  NSString *path = NSFileSystemPathString(folder);
  NSArray *entries = SortedEntries(path, limit, listed.more);
  for (NSUInteger i = 0; i < entries->count(); ++i) {
    auto *entry = static_cast<NSString *>(entries->objectAtIndex(i));
    listed.paths.push_back(entry->fileSystemRepresentation());
    listed.classes.push_back(ItemClassForEntry(entry));
    listed.identities.push_back(EntryIdentity(listed.classes.back(), entry));
  }
  if (listed.more) listed.identities.push_back("More...");
  return listed;
}

void TFolderDock::Reload() {
  if (!folderPath_ || folderPath_->length() == 0) {
    StopListing();
    RemoveAllItems();
    return;
  }
  // Watching starts before the listing: a change in between reloads again
  // rather than going unseen. A running stream goes on: made anew on every
  // reload, each stream would hand its first change over at once, and a
  // folder that fills file by file would reload for every file instead of
  // once a latency.
  if (!folderStream_) ReloadMonitor();
  if (!isFolder(folderPath_))
    diagnostics::Warning("the folder dock shows no folder: " + NSStringToStdString(folderPath_));
  // One listing at a time: changes meanwhile list once more after it.
  if (listing_) {
    listAgain_ = true;
    return;
  }
  const std::string folder = folderPath_->fileSystemRepresentation();
  const int32_t limit = GetEntryLimit();
  listing_ = BackgroundWork<Entries>::Start([folder, limit](const std::atomic<bool> &) { return ListEntries(folder, limit); },
                                            [this](Entries &entries) {
                                              listing_ = nullptr;
                                              if (listAgain_) {
                                                // What came is out of date already.
                                                listAgain_ = false;
                                                Reload();
                                                return;
                                              }
                                              ShowEntries(entries);
                                            });
}

void TFolderDock::ShowEntries(Entries &entries) {
  // The items of entries that did not change stay as they are: only new or
  // changed ones are made.
  const bool changed = RebuildItems(entries.identities, [&](size_t index) -> TDockItemProtocol * {
    if (index < entries.classes.size()) {
      const std::string &path = entries.paths[index];
      return ItemOfClassWithPath(
          entries.classes[index],
          NSFileSystemPathString(path), false);
    }
    TFolderOverloadItem *item = TFolderOverloadItem::Create();
    item->SetImage(TFolderOverloadItem::FolderOverloadImage());
    item->SetName(NSSTR("More..."));
    item->Autorelease();
    return item;
  });
  if (changed) Reposition();
}

void TFolderDock::StopListing() {
  if (listing_) listing_->Cancel();
  listing_ = nullptr;
  listAgain_ = false;
}

void TFolderDock::StopMonitor() { FolderWatch::Stop(folderStream_); }

void TFolderDock::ReloadMonitor() {
  StopMonitor();
  if (!folderPath_ || folderPath_->length() == 0) return;
  // The folder alone: changes further down show nothing here.
  folderStream_ = FolderWatch::Start(folderPath_->cf(), &TFolderDock::DirectoryChangedCallback, this, kLatency,
                                     kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagNoDefer |
                                         kFSEventStreamCreateFlagWatchRoot | kFSEventStreamCreateFlagRootsOnly);
  if (!folderStream_) diagnostics::Output("Fatal: FSEventStreamCreate returned nil.");
}

void TFolderDock::DirectoryChangedCallback(ConstFSEventStreamRef, void *info, size_t count, void *paths,
                                           const FSEventStreamEventFlags flags[], const FSEventStreamEventId[]) {
  auto *dock = static_cast<TFolderDock *>(info);
  auto array = static_cast<CFArrayRef>(paths);
  NSString *folder = dock->folderPath_;
  bool ours = false, rootChanged = false;
  for (size_t i = 0; folder && i < count; ++i) {
    NSString *path = NSString::fromCF(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, CFIndex(i))));
    // A folder that went is no file-system object to compare with.
    const bool root = flags[i] & kFSEventStreamEventFlagRootChanged;
    if (!NSStringPathUtilities::comparePaths(path, folder) && !(root && path->isEqualToString(folder))) continue;
    ours = true;
    rootChanged = rootChanged || root;
  }
  if (!ours) return;
  // A folder that went or came back is a new folder to watch. The stream
  // whose callback this is stays alive until the callback returns (it holds
  // itself while it calls).
  if (rootChanged) dock->StopMonitor();
  // The listing repositions the dock when it comes.
  dock->Reload();
}

// ---- The path --------------------------------------------------------------------------------

void TFolderDock::SetPath(NSString *path) {
  NSString *old = folderPath_;
  folderPath_ = path ? path->copy() : nullptr;
  if (old) old->release();
  StopMonitor();
  Reload();
  Reposition();
}

void *TFolderDock::GetPathMethod() { return folderPath_; }

void *TFolderDock::SetPathMethod(NSString *path) {
  SetPath(path);
  return nullptr;
}

NSString *TFolderDock::GetInfoNibName() { return NSSTR("FolderDockInfo"); }

// ---- Life and archive ------------------------------------------------------------------------

void TFolderDock::Initialize() {
  inherited::Initialize();
  if (NSApplicationUtilities::isSandboxed() && folderPath_ &&
      !SandboxUtilities::StartAccessingBookmark(folderPath_))
    diagnostics::Output("failed to access " + NSStringToStdString(folderPath_));
  RegisterMethod("SetPath", TMethod(&TFolderDock::SetPathMethod));
  RegisterMethod("GetPath", TMethod(&TFolderDock::GetPathMethod));
}

void TFolderDock::Deallocate() {
  StopListing();
  StopMonitor();
  if (folderPath_) folderPath_->release();
  folderPath_ = nullptr;
  inherited::Deallocate();
}

void TFolderDock::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (folderPath_) archiver->SetValue("folderPath", folderPath_->stringByAbbreviatingWithTildeInPath()->cf());
}

void TFolderDock::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  CFStringRef stored = archiver->CopyStringValue("folderPath");
  if (!stored) return;
  NSString *path = pathWithResolvedAlias(NSString::fromCF(stored)->stringByExpandingTildeInPath());
  CFRelease(stored);
  if (folderPath_) folderPath_->release();
  folderPath_ = path->copy();
}

// ---- Size, layer and sandbox -----------------------------------------------------------------

void TFolderDock::HandleItemSizeChanged() {
  inherited::HandleItemSizeChanged();
  Reload();
}

void TFolderDock::HandleCanvasSizeChanged() {
  inherited::HandleCanvasSizeChanged();
  Reload();
  Reposition();
}

void TFolderDock::HandleLayerChanged() {
  inherited::HandleLayerChanged();
  if (GetCanvas()) Reload();
}

bool TFolderDock::HandleShouldExpand() {
  if (!NSApplicationUtilities::isSandboxed()) return inherited::HandleShouldExpand();
  const bool granted = folderPath_ && SandboxUtilities::StartAccessingBookmark(folderPath_, true);
  if (granted && GetItems()->Count() == 0) Reload();
  return granted;
}

// ---- Drops -----------------------------------------------------------------------------------

bool TFolderDock::HandleAcceptDrag(NSPasteboard *pasteboard) {
  return folderPath_ && TFolderItem::AcceptsDropIntoFolder(pasteboard, folderPath_);
}

bool TFolderDock::HandleReceiveDrag(NSPasteboard *pasteboard) {
  // The dock shows the new entries once they have arrived (the sound plays
  // then); its folder's events would tell of them too, a second later.
  auto reload = [weak = TWeak<TFolderDock>(this)] {
    if (TFolderDock *dock = weak.Get()) dock->Reload();
  };
  return folderPath_ && CopyDragToFolder(
                            this, pasteboard, folderPath_,
                            [reload](int32_t moved) {
                              if (moved > 0) reload();
                            },
                            [reload](NSString *) { reload(); });
}

// ---- TFolderOverloadItem ---------------------------------------------------------------------

CGImageRef TFolderOverloadItem::FolderOverloadImage() {
  // Kept once found.
  static CGImageRef image = nullptr;
  if (!image) {
    NSImage *named = NSImage::imageNamed(NSSTR("folder_overload"));
    CGImageRef cg = named ? named->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr;
    image = cg ? CGImageRetain(cg) : nullptr;
  }
  return image;
}

bool TFolderOverloadItem::HandleOpen() {
  auto *dock = dynamic_cast<TFolderDock *>(GetDock());
  NSString *folder = dock ? dock->GetPath() : nullptr;
  if (!folder) return true;
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, folder->cf(), kCFURLPOSIXPathStyle, true);
  if (url) {
    LSOpenCFURLRef(url, nullptr);
    CFRelease(url);
  }
  return true;
}
