#pragma once

// A desktop's listing, folder, picture and layout state and the steps of its
// folder's reading, which its own code alone uses otherwise.

#include "UDesktop.h"

class TDesktopTestAccess {
 public:
  // A canvas shown in a scroll view grows downward: an object that finds no
  // free cell on it takes one in a new row below, and the canvas grows to
  // hold it. Elsewhere a full canvas piles new objects on its corner cell.
  static bool CanvasGrowsDownward(TDesktop *o) { return o->CanvasGrowsDownward(); }
  // Ascending order of two objects under a sort order; objects that are no
  // file objects come after file objects and keep their order among
  // themselves. Other orders compare equal.
  static CFComparisonResult CompareObjects(int32_t order, TDesktopObject *a, TDesktopObject *b) { return TDesktop::CompareObjects(order, a, b); }
  // A change of the folder arrived.
  static void DirectoryChanged(TDesktop *o) { o->DirectoryChanged(); }
  static TDesktopObject *FindObjectAtPoint(TDesktop *o, CGPoint point) { return o->FindObjectAtPoint(point); }
  // The picture's own size in points (that of its file), whatever size it
  // was read at; zero without a picture.
  static CGSize GetBackgroundImageSize(const TDesktop *o) { return o->backgroundSize_; }
  static CFStringRef GetBackgroundPath(const TDesktop *o) { return o->backgroundPath_; }
  static TDesktopDuplicateFileOperationList *GetDuplicateList(const TDesktop *o) { return o->duplicateList_; }
  static int32_t GetEntryCount(const TDesktop *o) { return o->entryCount_; }
  static NSData *GetFolderBookmark(const TDesktop *o) { return o->folderBookmark_; }
  static int32_t GetGridMargin(const TDesktop *o) { return o->gridMargin_; }
  // The paths of the last listing (full paths).
  static NSMutableArray *GetListing(const TDesktop *o) { return o->listing_; }
  // The system picture the background was last made from; nil when none.
  static NSURL *GetSystemPictureURL(const TDesktop *o) { return o->systemPictureURL_; }
  // The part of the bounds in sight (all of them unless scrolled).
  static CGRect GetVisibleBounds(TDesktop *o) { return o->GetVisibleBounds(); }
  static FSEventStreamRef GetVolumesStream(const TDesktop *o) { return o->volumesStream_; }
  static bool HasHiddenObjectsPending(const TDesktop *o) { return !o->hiddenPending_.empty(); }
  static bool IsFolderChangePending(const TDesktop *o) { return o->pendingFolderChange_; }
  static bool IsFolderMissing(const TDesktop *o) { return o->folderMissing_; }
  // Whether the last attempt to list the folder failed.
  static bool IsListingFailed(const TDesktop *o) { return o->listingFailed_; }
  // Whether the picture is still being read.
  static bool IsLoadingBackgroundImage(const TDesktop *o) { return o->backgroundLoading_; }
  static bool IsThumbnailOutdated(const TDesktop *o) { return o->thumbnailOutdated_; }
  // Lists the folder: at most GetMaximumObjects entries, the rest counted.
  // A folder that cannot be read now (no permission, no descriptors left, an
  // I/O error) keeps its last listing and answers false, with one warning
  // until it reads again: a failed read is no empty folder.
  static bool RebuildDirectory(TDesktop *o) { return o->RebuildDirectory(); }
  static void SetShowItemInfo(TDesktop *o, bool flag) { o->showItemInfo_ = flag; }
  // Makes the objects on the canvas match the listing; nothing while the
  // folder has no good listing.
  static void SyncDirectory(TDesktop *o) { o->SyncDirectory(); }
  static void SetBackgroundPath(TDesktop *o, CFStringRef path) { o->SetBackgroundPath(path); }
  static void SetFolderBookmark(TDesktop *o, NSData *bookmark) { o->SetFolderBookmark(bookmark); }
  static void SetFolderPath(TDesktop *o, CFStringRef path) { o->SetFolderPath(path); }
  static void MakeHiddenObjects(TDesktop *o) { o->MakeHiddenObjects(); }
  static void ReleasePendingObjects(TDesktop *o) { o->ReleasePendingObjects(); }
  // Objects decoded from the document and not yet placed on the canvas; nil
  // when there are none. The document's entries are decoded when first
  // asked for (placing them decodes only those the folder keeps). Whoever
  // places them calls ReleasePendingObjects.
  static TObjectArray *GetPendingObjects(TDesktop *o) { return o->GetPendingObjects(); }
};
