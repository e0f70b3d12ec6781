#include "UDesktop.h"

#include <AppKit/NSFont.h>
#include <LaunchServices/LSInfo.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "SCCanvas.h"
#include "UDesktopObject.h"
#include "UFileSystemObject.h"

TOBJECT_IMPLEMENT(TDesktop);
TOBJECT_REGISTER(TDesktop);

namespace {

int32_t gDropLocation = kDropLocationAtMouse;

// A size value kept within [1, maximum]; not-a-number reads as 1.
CGFloat ClampSize(CGFloat value) {
  if (!(value >= 1)) return 1;
  return std::min(value, TDesktop::kMaximumSize);
}

bool IsFinite(CGRect r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

CGPoint Centre(CGRect r) { return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)); }

// Attributes of a file object's file for the date and size orders.
struct FileFacts {
  bool found = false;
  double created = 0;
  double modified = 0;
  double size = 0;
};

FileFacts ReadFacts(TFileSystemObject *object) {
  FileFacts facts;
  char path[4096];
  if (!object->GetPath() || !CFStringGetFileSystemRepresentation(object->GetPath(), path, sizeof path)) return facts;
  struct statx info {};
  if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return facts;
  facts.found = true;
  facts.modified = double(info.stx_mtime.tv_sec) + info.stx_mtime.tv_nsec / 1e9;
  // Creation is the birth time where the file system keeps one.
  facts.created = (info.stx_mask & STATX_BTIME) ? double(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9
                                                 : facts.modified;
  facts.size = double(info.stx_size);
  return facts;
}

CFComparisonResult Compare(double a, double b) {
  return a < b ? kCFCompareLessThan : a > b ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFStringRef CopyKind(TFileSystemObject *object) {
  if (!object->GetPath()) return nullptr;
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, object->GetPath(), kCFURLPOSIXPathStyle, false);
  if (!url) return nullptr;
  CFStringRef kind = nullptr;
  if (LSCopyKindStringForURL(url, &kind) != noErr) kind = nullptr;
  CFRelease(url);
  return kind;
}

}  // namespace

void TDesktop::SetCurrentDropLocation(int32_t mode) { gDropLocation = mode; }
int32_t TDesktop::GetCurrentDropLocation() { return gDropLocation; }

void TDesktop::Initialize() {
  inherited::Initialize();
  RegisterMethod("ArrangeNewObject", TMethod(&TDesktop::ArrangeNewObject));
}

void TDesktop::Deallocate() {
  ReleaseDocumentState();
  inherited::Deallocate();
}

// ---- Settings ------------------------------------------------------------------------------

void TDesktop::SetGridSize(CGSize size) { gridSize_ = CGSizeMake(ClampSize(size.width), ClampSize(size.height)); }

void TDesktop::SetGridSpacing(int32_t spacing) { gridSpacing_ = std::clamp<int32_t>(spacing, 0, int32_t(kMaximumSize)); }

void TDesktop::SetIconSize(CGSize size) { iconSize_ = CGSizeMake(ClampSize(size.width), ClampSize(size.height)); }

void TDesktop::SetTextSize(int32_t size) { textSize_ = std::clamp<int32_t>(size, 1, 512); }

NSFont *TDesktop::GetTitleFont() { return NSFont::boldSystemFontOfSize(textSize_); }

CGFloat TDesktop::GetTitleLineHeight() {
  NSFont *font = GetTitleFont();
  return font ? std::round(font->ascender() - font->descender()) : std::round(textSize_ * 1.25);
}

// ---- Cell size -------------------------------------------------------------------------------

CGSize TDesktop::GetGridSize() {
  CGSize size = gridSize_;
  if (labelPosition_ == 2) {
    size.width = 2 * iconSize_.width + 16;
    const CGFloat lineHeight = GetTitleLineHeight();
    size.height = std::max(iconSize_.height, 3 * lineHeight);
    if (iconSize_.height >= size.height) size.height = iconSize_.height + 18;
    size.height += 8;
    if (showItemInfo_) size.width += 8;
  } else if (labelPosition_ == 1) {
    size.width = gridSize_.width + 18;
    size.height = gridSize_.height + 3 * GetTitleLineHeight() + 16;
  }
  size.width = std::max<CGFloat>(size.width, 92);
  size.width += gridMargin_ + gridSpacing_;
  if (showItemInfo_) size.height += 12;
  // A cell of no size would never let a scan advance.
  return CGSizeMake(ClampSize(size.width), ClampSize(size.height));
}

CGSize TDesktop::GetObjectSize() {
  const CGSize cell = GetGridSize();
  return CGSizeMake(std::max<CGFloat>(1, cell.width - gridMargin_), cell.height);
}

int32_t TDesktop::GetNormalizedIconSize() { return int32_t(std::max(iconSize_.width, iconSize_.height)); }

CGRect TDesktop::GetBounds() {
  if (!screen_) return CGRectZero;
  const CGRect bounds = screen_->GetDestRect();
  return IsFinite(bounds) ? CGRectStandardize(bounds) : CGRectZero;
}

CGRect TDesktop::GetAvailableObjectBounds() {
  CGRect bounds = GetBounds();
  if (preferredSide_ == 1) {
    const CGFloat width = GetGridSize().width;
    const CGFloat leftOver = std::fmod(bounds.size.width, width);
    bounds.origin.x += leftOver;
    bounds.size.width -= leftOver;
  }
  return bounds;
}

CGRect TDesktop::GetFirstObjectCell() {
  const CGSize size = GetGridSize();
  const CGRect bounds = GetAvailableObjectBounds();
  return CGRectMake(bounds.origin.x, bounds.origin.y, size.width, size.height);
}

// ---- Scans -------------------------------------------------------------------------------

template <typename Visit> bool TDesktop::ScanForward(CGRect cell, CGRect &last, Visit visit) {
  const CGRect bounds = GetAvailableObjectBounds();
  while (CGRectGetMaxY(cell) <= CGRectGetMaxY(bounds)) {
    last = cell;
    if (visit(cell)) return true;
    cell.origin.x += cell.size.width;
    if (CGRectGetMaxX(cell) > CGRectGetMaxX(bounds)) {
      cell.origin.x = CGRectGetMinX(bounds);
      cell.origin.y += cell.size.height;
    }
  }
  return false;
}

template <typename Visit> bool TDesktop::ScanBackward(CGRect cell, Visit visit) {
  const CGRect bounds = GetAvailableObjectBounds();
  for (;;) {
    cell.origin.x -= cell.size.width;
    if (CGRectGetMinX(cell) < CGRectGetMinX(bounds)) {
      cell.origin.x = CGRectGetMaxX(bounds) - cell.size.width;
      cell.origin.y -= cell.size.height;
    }
    if (CGRectGetMinY(cell) < CGRectGetMinY(bounds)) return false;
    if (visit(cell)) return true;
  }
}

CGRect TDesktop::FindCellAtPoint(CGPoint point) {
  CGRect last = GetFirstObjectCell();
  ScanForward(GetFirstObjectCell(), last, [&](CGRect cell) { return CGRectContainsPoint(cell, point); });
  return last;
}

TDesktopObject *TDesktop::FindObjectAtCell(CGRect cell) {
  TSpriteLayer *layer = screen_ ? screen_->GetMainLayer() : nullptr;
  if (!layer) return nullptr;
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i) {
    auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i));
    if (object && object->IsVisible() && object->ConsumesGridCells() &&
        CGRectIntersectsRect(object->GetNavigationFrame(), cell))
      return object;
  }
  return nullptr;
}

TDesktopObject *TDesktop::FindObjectAtPoint(CGPoint point) {
  TSpriteLayer *layer = screen_ ? screen_->GetMainLayer() : nullptr;
  if (!layer) return nullptr;
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i) {
    auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i));
    if (object && object->IsVisible() && CGPointEqualToPoint(object->GetLocation(), point)) return object;
  }
  return nullptr;
}

bool TDesktop::IsCellAvailable(CGRect cell) {
  TDesktopObject *holder = FindObjectAtCell(cell);
  return !holder || holder->IsDragging();
}

CGRect TDesktop::FindNextAvailableCell(CGPoint point) {
  const CGRect start = FindCellAtPoint(point);
  CGRect found = start;
  CGRect last;
  auto free = [&](CGRect cell) {
    if (!IsCellAvailable(cell)) return false;
    found = cell;
    return true;
  };
  if (ScanForward(start, last, free)) return found;
  if (ScanBackward(start, free)) return found;
  return start;
}

CGRect TDesktop::FindNextAvailableCell(TDesktopObject *object) {
  return FindNextAvailableCell(Centre(object->GetFrame()));
}

CGRect TDesktop::FindNextPreferredCell() {
  const CGRect bounds = GetAvailableObjectBounds();
  CGRect cell = GetFirstObjectCell();
  do {
    cell.origin.x += cell.size.width;
  } while (CGRectGetMaxX(cell) + cell.size.width <= CGRectGetMaxX(bounds));
  while (CGRectGetMinX(cell) >= CGRectGetMinX(bounds)) {
    if (IsCellAvailable(cell)) return cell;
    cell.origin.y += cell.size.height;
    if (CGRectGetMaxY(cell) > CGRectGetMaxY(bounds)) {
      cell.origin.x -= cell.size.width;
      cell.origin.y = CGRectGetMinY(bounds);
    }
  }
  // A full canvas: the top-left cell, taken or not.
  return CGRectMake(CGRectGetMinX(bounds), CGRectGetMinY(bounds), cell.size.width, cell.size.height);
}

CGRect TDesktop::FindNearestCellForObject(TDesktopObjectProtocol *object) {
  const CGPoint centre = Centre(object->GetFrame());
  const CGRect cell = FindCellAtPoint(centre);
  TDesktopObject *holder = FindObjectAtCell(cell);
  if (!holder || holder == object || holder->IsDragging()) return cell;
  return FindNextAvailableCell(centre);
}

bool TDesktop::IsObjectAlignedWithCell(TDesktopObjectProtocol *object, CGRect &cell) {
  cell = CGRectZero;
  const CGPoint location = object->GetFrame().origin;
  CGRect last;
  return ScanForward(GetFirstObjectCell(), last, [&](CGRect candidate) {
    if (!CGPointEqualToPoint(candidate.origin, location)) return false;
    cell = candidate;
    return true;
  });
}

CGRect TDesktop::FindCascadedFrameFromObject(TDesktopObjectProtocol *object) {
  CGRect frame = object->GetFrame();
  while (FindObjectAtPoint(frame.origin)) {
    const CGRect next = CGRectOffset(frame, 10, 10);
    // Far out, adding 10 no longer changes the number: stop rather than loop.
    if (CGPointEqualToPoint(next.origin, frame.origin)) break;
    frame = next;
  }
  return frame;
}

// ---- Placement -----------------------------------------------------------------------------

void TDesktop::ArrangeNewObject(TDesktopObject *object) {
  if (!object) return;
  object->AdjustFrame();
  if (gDropLocation == kDropLocationAtMouse)
    object->SetLocationMidPoint(TSpriteCanvas::MouseLocation());
  else if (gDropLocation == kDropLocationInCell)
    object->AlignToGrid(false);
  if (snapToGrid_ && gDropLocation == kDropLocationAtMouse) object->AlignToGrid(true);
  object->Fade(true);
}

CFComparisonResult TDesktop::CompareObjects(int32_t order, TDesktopObject *a, TDesktopObject *b) {
  if (order == kSortByName) {
    if (!a->GetTitle() || !b->GetTitle())
      return a->GetTitle() ? kCFCompareLessThan : b->GetTitle() ? kCFCompareGreaterThan : kCFCompareEqualTo;
    return CFStringCompare(a->GetTitle(), b->GetTitle(), 0);
  }
  if (order < kSortByKind || order > kSortBySize) return kCFCompareEqualTo;
  auto *fileA = dynamic_cast<TFileSystemObject *>(a);
  auto *fileB = dynamic_cast<TFileSystemObject *>(b);
  // Objects that are no files go after the files, in their own order.
  if (!fileA || !fileB)
    return fileA ? kCFCompareLessThan : fileB ? kCFCompareGreaterThan : kCFCompareEqualTo;
  if (order == kSortByKind) {
    CFStringRef kindA = CopyKind(fileA);
    CFStringRef kindB = CopyKind(fileB);
    // Equal when either has no kind.
    CFComparisonResult result = kCFCompareEqualTo;
    if (kindA && kindB) result = CFStringCompare(kindA, kindB, 0);
    if (kindA) CFRelease(kindA);
    if (kindB) CFRelease(kindB);
    return result;
  }
  const FileFacts factsA = ReadFacts(fileA);
  const FileFacts factsB = ReadFacts(fileB);
  if (!factsA.found || !factsB.found) return kCFCompareEqualTo;
  if (order == kSortByDateCreated) return Compare(factsA.created, factsB.created);
  if (order == kSortByDateModified) return Compare(factsA.modified, factsB.modified);
  return Compare(factsA.size, factsB.size);
}

void TDesktop::SortBy(int32_t order, bool animated) {
  const CGRect bounds = GetBounds();
  TSpriteLayer *layer = screen_ ? screen_->GetMainLayer() : nullptr;
  if (CGRectIsEmpty(bounds) || !layer) return;
  std::vector<TDesktopObject *> objects;
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i) {
    auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i));
    if (!object || !object->IsVisible() || !object->IsSortable() || !object->IsArrangeable()) continue;
    if (dynamic_cast<TFileSystemObject *>(object) && object->IsContained()) continue;
    objects.push_back(object);
  }
  // A stable sort with a strict order: equal objects keep their table order.
  std::stable_sort(objects.begin(), objects.end(), [order](TDesktopObject *a, TDesktopObject *b) {
    return CompareObjects(order, a, b) == kCFCompareLessThan;
  });
  const CGSize size = GetGridSize();
  CGRect cell = CGRectMake(0, 0, size.width, size.height);
  size_t next = 0;
  while (next < objects.size() && CGRectGetMaxY(cell) <= CGRectGetMaxY(bounds)) {
    TDesktopObject *holder = FindObjectAtCell(cell);
    if (!holder || holder->IsSortable()) objects[next++]->MoveTo(cell.origin, animated);
    cell.origin.x += cell.size.width;
    if (CGRectGetMaxX(cell) > CGRectGetMaxX(bounds)) {
      cell.origin.x = 0;
      cell.origin.y += cell.size.height;
    }
  }
}
