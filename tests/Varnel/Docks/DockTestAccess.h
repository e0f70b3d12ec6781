#pragma once

// A dock's placement records, hover, drop, group, collapse and timer state,
// its item and edit button frames, its tab's badge and how it measures its
// title, which its own code alone uses otherwise.

#include "Docks/UDock.h"

class TDockTestAccess {
 public:
  static constexpr int32_t kItemLimit = TDock::kItemLimit;
  // The vertical axis of a dock brought to the front.
  static constexpr double kFrontAxis = TDock::kFrontAxis;

  static const char *FileItemClassForPath(CFStringRef path) { return TDock::FileItemClassForPath(path); }
  // Replace them for fixed title widths and line heights; put them back after.
  static TDockTitleMetrics &TitleMetrics() { return TDock::TitleMetrics(); }

  static TObjectArray *GetConfigurations(const TDock *dock) { return dock->configurations_; }
  // The data folder as it stands, nil before anything made one.
  static NSString *DataFolder(const TDock *dock) { return dock->dataFolder_; }
  static bool IsOverflowing(const TDock *dock) { return dock->overflowing_; }
  static int32_t GetInsertionIndex(const TDock *dock) { return dock->insertionIndex_; }
  static void SetInsertionIndex(TDock *dock, int32_t index) { dock->insertionIndex_ = index; }
  static CGRect GetItemBoundingFrame(TDock *dock, TDockItemProtocol *item) { return dock->GetItemBoundingFrame(item); }
  static CGRect GetEditButtonFrame(TDock *dock, CGSize imageSize) { return dock->GetEditButtonFrame(imageSize); }
  // The edit button, made by the first ArrangeItems; nil before.
  static TDockEditButton *GetEditButton(const TDock *dock) { return dock->editButton_.Get(); }
  static NSImage *GetTabBadgeImage(TDock *dock) { return dock->GetTabBadgeImage(); }

  // Collapsing, expanding and auto-hiding.
  static bool IsExpanding(const TDock *dock) { return dock->expanding_; }
  static bool IsPopoverShown(const TDock *dock) { return dock->popoverShown_; }
  static TTimer *GetTrackingTimer(const TDock *dock) { return dock->trackingTimer_; }

  // The pointer and drops.
  static TDockItemProtocol *GetHoverItem(const TDock *dock) { return dock->hoverItem_.Get(); }
  static TDockItemProtocol *GetDropTargetItem(const TDock *dock) { return dock->dropTargetItem_.Get(); }
  static bool GetDockAcceptsDrop(const TDock *dock) { return dock->dockAcceptsDrop_; }
  static bool IsDrawingItems(const TDock *dock) { return dock->drawingItems_; }
  static size_t GetPersistentTagCount(const TDock *dock) { return dock->persistentTags_.size(); }
  static TDockItemTag *GetPersistentTag(const TDock *dock, size_t index) { return dock->persistentTags_[index]; }

  // Groups.
  static TDock *GetGroupParent(const TDock *dock) { return dock->groupParent_.Get(); }
  static CFArrayRef GetGroupReferences(const TDock *dock) { return dock->groupReferences_; }
  static bool IsGroupTracking(const TDock *dock) { return dock->groupTracking_; }
  static TDock *GetGroupTrackingTarget(const TDock *dock) { return dock->groupTrackingTarget_.Get(); }
  static int64_t GetGroupEdge(const TDock *dock) { return dock->groupEdge_; }
};
