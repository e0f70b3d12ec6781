/*
 * Keeps an ordered list of file items behind one dock item, draws them as a single picture and
 * opens them in a popover. snapshot_ mirrors items_ index for index together with the paths, so a
 * change to the list has to be repeated on the snapshot or followed by RemakeSnapshot.
 * ChangingSnapshot copies a shared snapshot before it is written, which leaves other holders with
 * the state they took. A drop runs from HandleReceiveDrag through ReceivePasteboardItem and
 * AddItem to DidAddItems, which sorts, restores the top item, drops the cached picture and marks
 * the dock as modified.
 */
#include "Items/UStackItem.h"

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopover.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreGraphics/CGPath.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>
#include <LaunchServices/UTType.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "CGUtilities.h"
#include "DockSupport/UScreen.h"
#include "Docks/UDock.h"
#include "App/Globals.h"
#include "NSObjectWrapper.h"
#include "NSPasteboardUtilities.h"
#include "NSPopoverController.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "SCGlobals.h"
#include "SCTag.h"
#include "StackImageGenerator.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "Popovers/TStackViewerController.h"
#include "Items/UNoteItem.h"

TOBJECT_IMPLEMENT(TStackItem)
TOBJECT_REGISTER(TStackItem);
TOBJECT_IMPLEMENT(TFileStackCell)
TOBJECT_IMPLEMENT(TNoteStackCell)

namespace ustackitem {

int32_t PopoverAppearance() {
  return TScreen::Preferences()->GetIntegerValue("popoverAppearance");
}

// The dock item a pasteboard item of this process names, while it lives.
TDockItem *DraggedDockItem(const NSPasteboardItem *item) {
  TDockItem *dragged = nullptr;
  // The pasteboard carries a pointer, which means something only in the process that wrote it.
  if (item && item->isWrittenByThisProcess())
    NSPasteboardItemCommonTypes::getPointer(item, &dragged, ShortString(UDockItem::DragFlavorDockItem()->UTF8String()));
  return dragged;
}

// Tells that the flavor is there, not that the item still lives. Together with a null from
// DraggedDockItem it marks a dock item that has gone, as opposed to plain content.
bool CarriesDockItem(const NSPasteboardItem *item) {
  return item && item->isWrittenByThisProcess() && item->dataForType(UDockItem::DragFlavorDockItem());
}

// The stack image callback: stackable items draw themselves, others not.
void DrawStackedItem(CGContextRef context, CGRect bounds, void *item, void *) {
  // The list hands its values over as void pointers. The step through TObject is needed because a
  // dynamic cast cannot start from void.
  if (auto *stackable = dynamic_cast<IStackableDockItem *>(static_cast<TObject *>(item)))
    stackable->DrawStackImage(context, bounds);
}

NSString *StackName(TObject *object) {
  auto *stackable = dynamic_cast<IStackableDockItem *>(object);
  return stackable ? stackable->GetStackName() : nullptr;
}

void FillRoundedRect(CGContextRef context, CGRect rect, CGFloat radius, CGFloat alpha) {
  CGPathRef path = CGPathCreateWithRoundedRect(rect, radius, radius, nullptr);
  CGContextSetRGBFillColor(context, 0, 0, 0, alpha);
  CGContextAddPath(context, path);
  CGContextFillPath(context);
  CGPathRelease(path);
}

}  // namespace ustackitem

using namespace ustackitem;

// ---- The snapshot ----

TStackSnapshot::TStackSnapshot(const TStackSnapshot &other)
    : items_(other.items_), paths_(std::make_shared<std::vector<std::string>>(*other.paths_)) {
  // Each snapshot releases its items when it ends, so a copy needs references of its own. The path
  // list was copied above as well, so a change to one snapshot does not show in the other.
  for (TFileItem *item : items_)
    if (item) item->Retain();
}

TStackSnapshot::~TStackSnapshot() {
  for (TFileItem *item : items_)
    if (item) item->Release();
}

void TStackSnapshot::Insert(size_t at, TDockItem *item) {
  // A value that is no file item still takes a place, as a null item with an empty path; otherwise
  // the indices would no longer match those of items_.
  auto *file = dynamic_cast<TFileItem *>(item);
  NSString *path = file ? file->GetPath() : nullptr;
  at = std::min(at, items_.size());
  if (file) file->Retain();
  items_.insert(items_.begin() + ptrdiff_t(at), file);
  // The path is kept as a plain string, so reading it later does not involve the item.
  paths_->insert(paths_->begin() + ptrdiff_t(at), path ? path->fileSystemRepresentation() : "");
}

void TStackSnapshot::Remove(size_t at) {
  // An index past the end is ignored. Otherwise the item and its path go together.
  if (at >= items_.size()) return;
  if (TFileItem *item = items_[at]) item->Release();
  items_.erase(items_.begin() + ptrdiff_t(at));
  paths_->erase(paths_->begin() + ptrdiff_t(at));
}

void TStackSnapshot::Move(size_t from, size_t to) {
  if (from >= items_.size() || to >= items_.size() || from == to) return;
  // The rotation shifts everything between the two places by one. With a, b, c, d, moving 0 to 2
  // gives b, c, a, d, and moving 2 to 0 gives c, a, b, d. Items and paths get the same rotation.
  auto move = [&](auto &values) {
    if (from < to)
      std::rotate(values.begin() + ptrdiff_t(from), values.begin() + ptrdiff_t(from) + 1,
                  values.begin() + ptrdiff_t(to) + 1);
    else
      std::rotate(values.begin() + ptrdiff_t(to), values.begin() + ptrdiff_t(from),
                  values.begin() + ptrdiff_t(from) + 1);
  };
  move(items_);
  move(*paths_);
}

// Answers a snapshot that nobody else holds, copying it first when it is shared. The path list has
// its own count because it can be held apart from the snapshot. Use the reference at once: a later
// copy or RemakeSnapshot puts another object in its place.
TStackSnapshot &TStackItem::ChangingSnapshot() {
  // Only this thread takes new holders, so a count of one stays one; the
  // fence orders the last holder's reads before the change.
  if (snapshot_.use_count() > 1 || snapshot_->paths_.use_count() > 1)
    snapshot_ = std::make_shared<TStackSnapshot>(*snapshot_);
  std::atomic_thread_fence(std::memory_order_acquire);
  return *snapshot_;
}

void TStackItem::RemakeSnapshot() {
  // Built aside and swapped in whole, so a holder of the former snapshot sees neither a
  // half-filled list nor changed paths.
  auto made = std::make_shared<TStackSnapshot>();
  if (items_)
    for (void *value : *items_) made->Insert(made->items_.size(), static_cast<TDockItem *>(value));
  snapshot_ = std::move(made);
}

// ---- Life ----

void TStackItem::Initialize() {
  inherited::Initialize();
  if (!DidInitializeFromArchive()) {
    SetName(NSSTR("Untitled"));
    style_ = kStyleNested;
  }
  // A stack read from an archive already has its list from DecodeData; this is for a new one.
  if (!items_) {
    items_ = TObjectArray::Create(CFIndex(0));
    version_ = kArchiveVersion;
  }
  RemakeSnapshot();
  // DecodeData only appends the items. They learn here which stack they belong to, as InsertItem
  // tells those that come later.
  for (void *value : *items_) {
    auto *item = static_cast<TDockItem *>(value);
    item->HandleDidAddToStack(this);
    if (auto *file = dynamic_cast<TFileItem *>(item)) file->Reload();
  }
  RegisterMethod("Update", TMethod(&TStackItem::Update));
}

void TStackItem::Deallocate() {
  // A viewer still showing outlives the stack: it must not reach back.
  if (viewer_) viewer_->forgetStack();
  viewer_ = nullptr;
  // This gives up the stack's hold only. Someone still reading the snapshot keeps it, and through
  // its references the items.
  snapshot_.reset();
  TObjectUnit::ReleaseObject(items_);
  CGImageRelease(stackImage_);
  stackImage_ = nullptr;
  if (name_) name_->release();
  name_ = nullptr;
  if (viewerSettings_) viewerSettings_->release();
  viewerSettings_ = nullptr;
  inherited::Deallocate();
}

// ---- Archive ----

void TStackItem::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (items_) items_->ArchiveObject(archiver, "items");
  if (name_) archiver->SetValue("name", name_->cf());
  archiver->SetIntegerValue("style", style_);
  // The items were written as archived objects above, so the current version goes with them,
  // whatever version was read.
  archiver->SetIntegerValue("version", kArchiveVersion);
  if (viewerSettings_) archiver->SetValue("viewerSettings", viewerSettings_->cf());
}

void TStackItem::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  version_ = archiver->GetIntegerValue("version");
  // The list starts empty, so an archive without usable items still leaves a valid list for the
  // rest of the code.
  TObjectUnit::ReleaseObject(items_);
  items_ = TObjectArray::Create(CFIndex(0));
  // Version 1 holds the items as archived objects, version 0 an array of path strings. With any
  // other version the stack stays empty.
  if (version_ == 1 && archiver->ContainsKey("items")) {
    // No parameters: the stacked items belong to no dock.
    TObject *decoded = TObjectUnit::AllocateFromArchive(archiver, "items", nullptr);
    if (auto *array = dynamic_cast<TObjectArray *>(decoded)) {
      // Only file items stack; anything else in an archive is left out.
      for (void *value : *array) {
        if (dynamic_cast<TFileItem *>(static_cast<TObject *>(value))) {
          items_->AppendValue(value);
        } else {
          diagnostics::Warning("a stack left out an item that is no file item");
          TObjectUnit::NoteEntriesLeftOut(1);
        }
      }
    }
    // Released whatever its type, and only after the items to keep were appended to items_.
    if (decoded) decoded->Release();
  } else if (version_ == 0) {
    CFTypeRef paths = archiver->GetValue("items");
    const CFIndex count = paths && CFGetTypeID(paths) == CFArrayGetTypeID() ? CFArrayGetCount(CFArrayRef(paths)) : 0;
    for (CFIndex i = 0; i < count; ++i) {
      CFTypeRef path = CFArrayGetValueAtIndex(CFArrayRef(paths), i);
      // An entry that is no string is passed over, and the rest are still read.
      if (!path || CFGetTypeID(path) != CFStringGetTypeID()) continue;
      TFileItem *item = TFileItem::CreateWithPath(Globals::ExpandArchivedPath(NSString::fromCF(CFStringRef(path))));
      items_->AppendValue(item);
      // The list holds the item from here on, so the reference from its creation is given up.
      item->Release();
    }
    // The old paths are file items now, so the stack counts as current.
    version_ = kArchiveVersion;
  }
  CFTypeRef name = archiver->GetValue("name");
  SetName(name && CFGetTypeID(name) == CFStringGetTypeID() ? NSString::fromCF(CFStringRef(name)) : nullptr);
  style_ = archiver->GetIntegerValue("style");
  CFTypeRef settings = archiver->GetValue("viewerSettings");
  if (settings && CFGetTypeID(settings) == CFDictionaryGetTypeID())
    SetViewerSettings(NSDictionary::fromCF(CFDictionaryRef(settings)));
  // Comes after both ways of filling items_, which append to the list without touching the
  // snapshot.
  RemakeSnapshot();
}

// ---- Contents ----

void TStackItem::SetName(NSString *name) {
  // Copied before the old name is released, so the stack's own name can be passed in.
  NSString *copy = name ? name->copy() : nullptr;
  if (name_) name_->release();
  name_ = copy;
}

void TStackItem::SetStyle(int32_t style) { style_ = style; }

void TStackItem::SetViewerSettings(NSDictionary *settings) {
  // The copy keeps later changes to the caller's dictionary out of the stack, though the values
  // inside are shared. CFDictionaryCreateCopy hands over a reference, which the release below and
  // in Deallocate balances.
  NSDictionary *copy = settings ? NSDictionary::fromCF(CFDictionaryCreateCopy(nullptr, settings->cf())) : nullptr;
  if (viewerSettings_) viewerSettings_->release();
  viewerSettings_ = copy;
}

NSString *TStackItem::GetTopItemPath() {
  // The top of the stack is index 0.
  auto *top = items_ && items_->Count() > 0 ? dynamic_cast<TFileItem *>(items_->GetObjectValue(0)) : nullptr;
  return top ? top->GetPath() : nullptr;
}

void TStackItem::SetTopItemPath(NSString *path) {
  // With nil, or a path the stack does not hold, the order stays as it is. The first match is
  // moved up and the search ends there. The picture is not renewed here; that is for Update.
  if (!path) return;
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *item = dynamic_cast<TFileItem *>(items_->GetObjectValue(i));
    if (item && item->GetPath() && NSStringPathUtilities::comparePaths(item->GetPath(), path)) {
      items_->Reorder(i, 0);
      ChangingSnapshot().Move(size_t(i), 0);
      return;
    }
  }
}

void TStackItem::AddItem(TDockItem *item) { InsertItem(item, 0); }

void TStackItem::InsertItem(TDockItem *item, CFIndex index) {
  if (!item) return;
  // An index out of range is pulled in: with three items 10 becomes 3 and -1 becomes 0. The
  // snapshot gets the clamped index too, so both lists agree.
  const CFIndex at = std::clamp<CFIndex>(index, 0, items_->Count());
  items_->InsertValue(at, item);
  ChangingSnapshot().Insert(size_t(at), item);
  // The item is told once both lists hold it. The picture and the dock's modified mark are left to
  // the caller; for drops DidAddItems sees to them.
  item->HandleDidAddToStack(this);
}

void TStackItem::RemoveItem(TDockItem *item) {
  if (!item || !items_->ContainsValue(item)) return;
  // The list may hold the last reference, so the item is kept alive until both lists have let go
  // of it. It is told of its removal while it is still in the stack.
  item->Retain();
  item->HandleWillRemoveFromStack(this);
  const CFIndex at = items_->GetIndex(item);
  items_->RemoveValueAtIndex(at);
  ChangingSnapshot().Remove(size_t(at));
  item->Release();
  Update();
  Globals::DockModified();
}

bool TStackItem::RemoveItem(NSPasteboardItem *item) {
  NSString *path = item ? NSPasteboardItemCommonTypes::filePathType(item) : nullptr;
  if (!path) return false;
  // Removes the first file item with this path and leaves any further one in place. False means
  // that nothing matched.
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *file = dynamic_cast<TFileItem *>(items_->GetObjectValue(i));
    if (file && file->GetPath() && NSStringPathUtilities::comparePaths(file->GetPath(), path)) {
      RemoveItem(file);
      return true;
    }
  }
  return false;
}

void TStackItem::SortItems() {
  std::vector<TObject *> order;
  for (void *value : *items_) order.push_back(static_cast<TObject *>(value));
  // A stable sort keeps items of equal name in their present order.
  std::stable_sort(order.begin(), order.end(), [](TObject *first, TObject *second) {
    NSString *a = StackName(first), *b = StackName(second);
    // Two items without a name compare as equal, as the sort requires: neither may come before the
    // other.
    if (!a || !b) return a && !b;  // the stackable ones first
    // Compared without options, capitals come before small letters, so "Zebra" precedes "apple".
    return CFStringCompare(a->cf(), b->cf(), 0) == kCFCompareLessThan;
  });
  // The places before i are already right, so each round fetches an item from i or later. From c,
  // a, b the first round gives a, c, b and the second a, b, c; the third finds nothing to move.
  for (CFIndex i = 0; i < CFIndex(order.size()); ++i) {
    const CFIndex from = items_->GetIndex(order[size_t(i)]);
    if (from != i) items_->Reorder(from, i);
  }
  // One new snapshot takes the place of repeating each move on the old one.
  RemakeSnapshot();
}

bool TStackItem::RemoveGoneItems(const std::vector<TFileItem *> &gone) {
  // The pointers given are compared by address and not followed, so an item that has left the
  // stack in the meantime is just not found.
  const std::unordered_set<const void *> goneItems(gone.begin(), gone.end());
  std::vector<CFIndex> indices;
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *file = dynamic_cast<TFileItem *>(items_->GetObjectValue(i));
    if (!file || !goneItems.count(file)) continue;
    diagnostics::WarningFormat("the stack %s drops %s, which is gone", name_ ? name_->UTF8String() : "",
                               file->GetPath() ? file->GetPath()->UTF8String() : "(no path)");
    indices.push_back(i);
  }
  // Taken from the back, so that the indices still to come stay right: with 1 and 4, removing 1
  // first would shift the other item to 3.
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    auto *file = static_cast<TFileItem *>(items_->GetObjectValue(*it));
    file->Retain();
    file->HandleWillRemoveFromStack(this);
    items_->RemoveValueAtIndex(*it);
    ChangingSnapshot().Remove(size_t(*it));
    file->Release();
  }
  // The picture and the modified mark are renewed once for the whole batch, and not at all when
  // nothing was removed.
  if (indices.empty()) return false;
  Update();
  Globals::DockModified();
  return true;
}

// ---- Picture ----

void TStackItem::Update() {
  // Dropping the picture is enough: DrawStack composes a new one the next time it draws.
  // CGImageRelease accepts null, so a second call in a row does no harm.
  CGImageRelease(stackImage_);
  stackImage_ = nullptr;
  UpdateDockImage();
  SetNeedsDisplay();
}

void TStackItem::HandleStackedPathsChanged() {
  // The snapshot read the paths as they were.
  RemakeSnapshot();
  HandleStackedItemChanged();
}

void TStackItem::HandleStackedItemChanged() {
  Update();
  // An open viewer draws the same items, so its grid is redrawn along with the dock.
  if (viewer_ && viewer_->gridView()) viewer_->gridView()->setNeedsDisplay(true);
}

CGSize TStackItem::GetStackSize() {
  TDockProtocol *dock = GetDock();
  // 64 is the side used while the stack is in no dock.
  const CGFloat side = dock ? dock->GetItemSize() : 64;
  return CGSizeMake(side, side);
}

void TStackItem::DrawStack(CGContextRef context, CGRect rect) {
  // Composed at the first drawing after Update and then kept. The picture is four times the item
  // size on each side, 256 for an item of 64 before the backing scale is applied, which leaves
  // detail for the magnified drawing. An empty stack, or one whose picture could not be made, gets
  // the placeholder.
  if (!stackImage_ && items_->Count() > 0) {
    const CGSize stack = GetStackSize();
    const CGSize size = Globals::CGSizeForBackingScaleFactor(4 * stack.width, 4 * stack.height);
    stackImage_ = StackImageGenerator::CompositeStackImageFromItems(style_, size, items_, false, DrawStackedItem,
                                                                   nullptr);
  }
  if (!stackImage_) {
    DrawPlaceholder(context, rect);
    return;
  }
  SetHoverHiliteIfNeeded(context);
  SCGlobals::CanvasDrawImage(context, rect, stackImage_);
  // The picture drawn over itself in difference mode comes out black, and at an alpha of 0.5 this
  // halves an opaque pixel's brightness: 0.8 becomes 0.4.
  if (IsDropTarget() || IsMousePressed()) {
    CGContextSaveGState(context);
    CGContextSetBlendMode(context, kCGBlendModeDifference);
    CGContextSetAlpha(context, 0.5);
    SCGlobals::CanvasDrawImage(context, rect, stackImage_);
    CGContextRestoreGState(context);
  }
}

void TStackItem::DrawPlaceholder(CGContextRef context, CGRect rect) {
  TDockProtocol *dock = GetDock();
  // An item size of 16 gets finer measures throughout; at other sizes the larger ones apply.
  const bool small = dock && dock->GetItemSize() == 16;
  const CGFloat radius = small ? 4 : 8;
  const CGFloat dash[2] = {small ? 2.0 : 4.0, small ? 2.0 : 4.0};
  CGContextSaveGState(context);
  FillRoundedRect(context, rect, radius, 0.4);
  CGContextSetLineDash(context, 0, dash, 2);
  CGContextSetLineWidth(context, small ? 1 : 2);
  CGContextSetLineJoin(context, kCGLineJoinRound);
  CGContextSetRGBStrokeColor(context, 1, 1, 1, 1);
  // The inset keeps the whole stroke inside the filled shape: a line of width 2 at inset 3 covers
  // 2 to 4 from the edge.
  const CGFloat inset = small ? 2 : 3, outlineRadius = small ? 2 : 8;
  CGPathRef outline = CGPathCreateWithRoundedRect(CGRectInset(rect, inset, inset), outlineRadius, outlineRadius, nullptr);
  CGContextAddPath(context, outline);
  CGContextStrokePath(context);
  CGPathRelease(outline);
  if (IsDropTarget() || IsMousePressed()) {
    CGContextSetLineDash(context, 0, nullptr, 0);
    // Over the first fill of 0.4 this brings the black to 0.7 in all, 1 - 0.6 * 0.5. It also lies
    // over the outline, whose white drops by half.
    FillRoundedRect(context, rect, radius, 0.5);
  }
  CGContextRestoreGState(context);
}

void TStackItem::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  DrawStack(context, GetFrame());
}

void TStackItem::DrawMagnification(CGContextRef context, CGRect rect) { DrawStack(context, rect); }

CGImageRef TStackItem::GetDragImage() {
  // The caller gets a reference of its own, so the image lasts even if Update drops the stack's
  // during the drag.
  if (stackImage_) return CGImageRetain(stackImage_);
  const CGSize size = GetSize();
  CGCompositingContext compositing;
  if (!CGUtilities::CGContextBeginCompositing(size, kCGCompositingOptionCocoaContext, compositing)) return nullptr;
  // With no picture at hand this composes and keeps one as a side effect; an empty stack gives an
  // image of the placeholder.
  DrawStack(compositing.context, CGRectMake(0, 0, size.width, size.height));
  return CGUtilities::CGContextEndCompositing(compositing);
}

std::string TStackItem::GetTagString() { return name_ ? name_->UTF8String() : std::string(); }

void TStackItem::HandleSizeChanged() {
  inherited::HandleSizeChanged();
  // The picture is composed for the former item size and has to be made anew.
  Update();
}

// ---- Opening ----

bool TStackItem::HandleOpen() {
  if (items_->Count() == 0) {
    Globals::Beep();
    return true;
  }
  // A click while the viewer shows neither closes it nor makes a second one.
  if (viewer_ && viewer_->isShown()) return true;
  TContextualTag::Hide(false);
  UDockItem::HideDockTag(false);
  HideMagnification();
  NSView *view = TSpriteCanvas::SharedView();
  // Without a canvas view there is nothing to anchor the popover to. The click still counts as
  // handled.
  if (!view) return true;
  TDockProtocol *dock = GetDock();
  const int edge = Globals::CGRectEdgeForOrientation(dock ? dock->GetOrientation() : 3);
  // A stack whose files are all gone beeps once the viewer has listed it.
  auto *viewer = new TStackViewerController(this);
  // It shows once it has listed the stack.
  viewer->showRelativeToRectOnceListed(ConvertRectToCanvas(GetTrackingFrame()), view, NSRectEdge(edge), false);
  viewer->release();
  return true;
}

void TStackItem::HandleContextualClick(CGPoint point, int32_t &ioResult) {
  if (!CGRectContainsPoint(GetTrackingBounds(), point)) {
    inherited::HandleContextualClick(point, ioResult);
    return;
  }
  EditInfo();
  // Set whether or not EditInfo found a view to show its popover in.
  ioResult = kSpriteEventHandled;
}

void TStackItem::EditInfo() {
  SetMagnified(false);
  TContextualTag::Hide(false);
  UDockItem::HideDockTag(false);
  NSView *view = TSpriteCanvas::SharedView();
  if (!view) return;
  TDockProtocol *dock = GetDock();
  const int edge = Globals::CGRectEdgeForOrientation(dock ? dock->GetOrientation() : 3);
  auto *controller = new TStackInfoViewController(this);
  NSPopoverControllerViewHelpers::showRelativeToRect(controller, ConvertRectToCanvas(GetTrackingFrame()), view,
                                                    NSRectEdge(edge), PopoverAppearance());
  controller->release();
}

// ---- Drops ----

bool TStackItem::HandleAcceptDrag(NSPasteboard *pasteboard) {
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  if (!items) return false;
  // Stacks do not nest, and hold file items only: one such item refuses the
  // whole drag.
  for (NSObject *object : *items) {
    auto *item = static_cast<NSPasteboardItem *>(object);
    // Other content is judged by the type tests further down.
    if (!CarriesDockItem(item)) continue;
    TDockItem *dragged = DraggedDockItem(item);
    // A dock item that has gone gives null and refuses the drag as well.
    if (!dragged || dynamic_cast<TStackItem *>(dragged) || !dynamic_cast<TFileItem *>(dragged)) return false;
  }
  // Past the loop, every dock item in the drag is known to be a file item, so one with the flavor
  // settles it.
  if (NSPasteboardCommonTypes::conformsTo(pasteboard, UDockItem::DragFlavorDockItem())) return true;
  for (CFStringRef type : {kUTTypeFileURL, kUTTypeURL, kUTTypeText, kUTTypeRTF})
    if (NSPasteboardCommonTypes::conformsTo(pasteboard, NSString::fromCF(type))) return true;
  return false;
}

// Tries three ways in turn: a dock item is moved over, a promised file is awaited, and other
// content is made into an item by the dock. True means the item was taken, which for a promised
// file is before it is in the stack.
bool TStackItem::ReceivePasteboardItem(NSPasteboardItem *item) {
  if (CarriesDockItem(item)) {
    TDockItem *dragged = DraggedDockItem(item);
    // The test of HandleAcceptDrag again, since the item may have gone between hovering and
    // dropping.
    if (!dragged || dynamic_cast<TStackItem *>(dragged) || !dynamic_cast<TFileItem *>(dragged)) return false;
    // Asked before Remove takes the item out of that dock. The item is retained next because the
    // dock may hold the last reference.
    auto *from = dynamic_cast<TDock *>(dragged->GetDock());
    dragged->Retain();
    dragged->SetDragMoving(true);
    dragged->Remove();
    AddItem(dragged);
    if (auto *dock = dynamic_cast<TDock *>(GetDock())) dock->TakeContentFrom(from, dragged);
    dragged->SetDragMoving(false);
    dragged->Release();
    return true;
  }
  TDockProtocol *dock = GetDock();
  // A file another program promised joins once its source wrote it into
  // the dock's data folder.
  NSString *folder = dock ? dock->GetDataFolder() : nullptr;
  auto *owner = dynamic_cast<TDock *>(dock);
  if (folder && owner && owner->VerifyDataFolder(true) &&
      dock->ReceivePromisedFile(item, folder, this, [weak = TWeak<TStackItem>(this)](NSString *path) {
        // The file can arrive long after the drop, so the stack is reached through a weak
        // reference and may be gone. A nil path means no file came.
        TStackItem *stack = weak.Get();
        if (!path) return;
        if (!stack || !stack->GetDock()) {
          diagnostics::Warning("the stack left its dock while its promised file came: " + NSStringToStdString(path) +
                               " goes to the Trash");
          TDock::TrashFile(path);
          return;
        }
        if (auto *file = dynamic_cast<TFileItem *>(TDock::ItemWithPath(path->cf(), true))) {
          stack->AddItem(file);
          // HandleReceiveDrag does not wait for the file, so the sorting and the redraw are done
          // from here.
          stack->DidAddItems(file);
        }
      }))
    return true;
  TDockItemProtocol *made = dock ? dock->ItemFromPasteboard(item) : nullptr;
  auto *file = dynamic_cast<TFileItem *>(made);
  // A stack holds file items only, so whatever else the dock made of the content is refused.
  if (!file) return false;
  AddItem(file);
  return true;
}

bool TStackItem::HandleReceiveDrag(NSPasteboard *pasteboard) {
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  if (!items) return false;
  bool added = false;
  // One refused item does not stop the others; the drop succeeds when at least one was taken.
  for (NSObject *object : *items)
    if (ReceivePasteboardItem(static_cast<NSPasteboardItem *>(object))) added = true;
  if (!added) return false;
  // Each item went in at index 0, so the last one added is there now. The count is checked because
  // a drop of promised files alone can leave an empty stack empty for the moment.
  if (items_->Count() > 0) DidAddItems(items_->GetObjectValue(0));
  return true;
}

void TStackItem::DidAddItems(TObject *top) {
  Globals::PlaySound("copy");
  // The last one added stays on top of the sorted stack.
  SortItems();
  // Sorting has moved the item to its place by name. With b added to a and c, the sort gives a, b,
  // c and the move b, a, c.
  const CFIndex topAt = items_->GetIndex(top);
  if (topAt > 0) {
    items_->Reorder(topAt, 0);
    ChangingSnapshot().Move(size_t(topAt), 0);
  }
  Update();
  if (viewer_) viewer_->reloadCurrentDirectory();
  Globals::DockModified();
}

// ---- Cells ----

TFileStackCell *TFileStackCell::Create(TFileItem *item, TStackViewerController *viewer) {
  return CreateFor<TFileStackCell>(item, viewer);
}

void TFileStackCell::Deallocate() {
  // Balances the reference the cell holds on its item.
  if (item_) item_->Release();
  item_ = nullptr;
  inherited::Deallocate();
}

void TFileStackCell::WillDrag() {
  if (viewer_) viewer_->close();
  inherited::WillDrag();
}

void TFileStackCell::DrawIcon(CGContextRef context, CGRect rect) {
  // The item's picture once the worker has read the file (and decoded its
  // icon); a generic icon meanwhile.
  if (!HasFacts()) {
    inherited::DrawIcon(context, rect);
    return;
  }
  if (auto *stackable = dynamic_cast<IStackableDockItem *>(item_))
    stackable->DrawStackImage(context, rect);
  else
    inherited::DrawIcon(context, rect);
}

NSMenu *TFileStackCell::GetContextualMenu() {
  NSMenu *menu = inherited::GetContextualMenu();
  if (!menu || !viewer_ || !item_) return menu;
  // The line is added only below existing entries, so a menu that was empty does not begin with
  // one.
  if (menu->numberOfItems() > 0) menu->addItem(NSMenuItem::separatorItem());
  NSMenuItem *remove =
      menu->addItemWithTitle(NSSTR("Remove From Stack"),
                             SEL(&TStackViewerController::removeFromStack, "removeFromStack:"), NSString::string());
  // A represented object has to be an NSObject, which the item is not, hence the wrapper.
  remove->setRepresentedObject(NSObjectWrapper::wrapperWithObject(item_));
  remove->setTarget(viewer_);
  return menu;
}

// A note goes straight to the note editor instead of the usual click handling, which remains for a
// cell whose item is missing or no note.
void TNoteStackCell::Clicked() {
  auto *note = dynamic_cast<TNoteItem *>(GetItem());
  if (!note) {
    inherited::Clicked();
    return;
  }
  note->Edit(false);
}
