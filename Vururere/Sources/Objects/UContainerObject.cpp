/*
 * Keeps an ordered list of file paths and shows the matching desktop objects together on one
 * titled, coloured panel. The list holds paths only: the objects are looked up on the desktop
 * whenever they are needed, so a path may be listed without a visible object. Changes to the list
 * are announced by notifications, which other containers observe in order to give up a path that
 * one of them has taken. AdjustFrame closes most changes: it arranges the objects, fits the frame
 * around them and removes the container once none is left. Drops enter through the dragging
 * handlers, which track an insertion index, and the contextual menu at the end changes colour,
 * size and contents through the same methods.
 */
#include "UContainerObject.h"

#include <atomic>

#include <AppKit/NSColor.h>
#include <AppKit/NSColorPanel.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSTextView.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSNumber.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Application.h"
#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "FinderLabels.h"
#include "NSPasteboardUtilities.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "UFileSystemObject.h"
#include "UGroupObject.h"
#include "UObjectArranger.h"
#include "USmartGroupObject.h"

TOBJECT_IMPLEMENT(TContainerObject);

namespace {
// Atomic, so that containers made or destroyed on different threads still leave a correct count.
std::atomic<int> gLiveContainers{0};
}  // namespace

// The copy constructor counts as well, because the copy's destructor will count down; without it
// one copy made and destroyed would leave the total one too low.
TContainerObject::Counted::Counted() { ++gLiveContainers; }
TContainerObject::Counted::Counted(const Counted &) { ++gLiveContainers; }
TContainerObject::Counted::~Counted() { --gLiveContainers; }
// Relaxed order is enough: the answer is only the count itself, and no other data is read on the
// strength of it.
bool TContainerObject::AnyExist() { return gLiveContainers.load(std::memory_order_relaxed) > 0; }
TOBJECT_REGISTER(TContainerObject);

namespace {

// Start value for the search of the smallest edges in AdjustFrame: an edge below it replaces it.
constexpr CGFloat kFar = 2147483648.0;

TDesktopObject *AsDesktopObject(const void *value) {
  // The pointer must have been stored as a TObject, since the cast from void cannot check or
  // adjust it. The dynamic cast then turns null and objects of other classes into null, which
  // callers test for.
  return dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(value)));
}

// The notification's value under the key, when it is a string.
CFStringRef PathIn(TNotification *notification, const char *key) {
  const void *value = notification ? notification->GetValue(ShortString(key)) : nullptr;
  return value && CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

int32_t ContainerStyle() {
  TPreferenceHandler *prefs = TApplication::Prefs();
  // Without preferences the style is 0, the one HandleDraw paints by itself and not through
  // StyleFor.
  return prefs ? prefs->GetIntegerValue("ContainerStyle") : 0;
}

// The bevel is the corner radius, where 0 means a plain rectangle. The border is the stroke width
// before clipping, so 4 shows as 2 inside the shape.
struct PanelStyle {
  CGFloat bevel, border;
  bool gradient, recessedBevel;
};

PanelStyle StyleFor(int32_t style) {
  // Style 0 does not get here from HandleDraw. A number outside 1 to 6 gets the look of style 4:
  // square corners, no border, a gradient.
  switch (style) {
    case 1: return {8, 4, true, true};
    case 2: return {0, 4, true, true};
    case 3: return {8, 0, true, true};
    case 4: return {0, 0, true, true};
    case 5: return {4, 0, false, false};
    case 6: return {0, 0, false, false};
    default: return {0, 0, true, true};
  }
}

// The file items' paths of a drag.
std::vector<CFStringRef> FilePaths(const NSPasteboard *board) {
  // The strings are borrowed and not retained, so a caller that changes things while using one
  // must retain it. Items without a file path are left out, so the result can be shorter than the
  // pasteboard's item list.
  std::vector<CFStringRef> paths;
  NSArray *items = board ? board->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i)
    if (NSString *path = NSPasteboardItemCommonTypes::filePathType(static_cast<NSPasteboardItem *>(items->objectAtIndex(i))))
      paths.push_back(path->cf());
  return paths;
}

}  // namespace

// ---- Life cycle and archives ------------------------------------------------------------------

void TContainerObject::Initialize() {
  inherited::Initialize();
  // An archived container has its icon size and flags from DecodeData; setting the defaults here
  // regardless would overwrite them.
  if (!DidInitializeFromArchive()) {
    iconSize_ = 16;
    arranged_ = true;
    animate_ = true;
  }
  // Made after the icon size is settled, because the arranger is given the size here. DecodeData
  // therefore checks whether an arranger exists before passing its own size on.
  arranger_ = TListObjectArranger::Create(this);
  arranger_->SetMargin(8);
  arranger_->SetIconSize(iconSize_);
  insertionIndex_ = kNoInsertion;
  // A list that was read from the archive is kept; otherwise an empty one is made, since
  // InsertPath writes to the array without checking it.
  if (!paths_) paths_ = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (!color_) color_ = ATSURGBAlphaColor{0, 0, 0, 1};
  // These observers keep the list true to the desktop: a path leaves when another container or a
  // group takes its object or the desktop removes it, and it is replaced when the file moves.
  ObserveNotification("TContainerObject.DidAddPath", TMethod(&TContainerObject::HandleOtherAddedPath));
  ObserveNotification("TGroupObject.AddedObject", TMethod(&TContainerObject::HandleGroupAddedObject));
  ObserveNotification("TDesktop.WillRemoveObject", TMethod(&TContainerObject::HandleDesktopWillRemoveObject));
  ObserveNotification("TFileSystemObject.ObjectWillMove", TMethod(&TContainerObject::HandleObjectWillMove));
  ObserveNotification("TPreferenceWindowController.ContainerStyleChanged",
                      TMethod(&TContainerObject::HandleStyleChanged));
  ObserveNotification("kNotificationApplicationDidChangeScreenParameters",
                      TMethod(&TContainerObject::HandleScreenParametersChanged));
}

void TContainerObject::Deallocate() {
  if (paths_) CFRelease(paths_);
  paths_ = nullptr;
  TObjectUnit::ReleaseObject(arranger_);
  // A pending timer would call RunAdjustTimer on an object that no longer exists.
  TTimer::Invalidate(adjustTimer_);
  adjustTimer_ = nullptr;
  inherited::Deallocate();
}

void TContainerObject::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (color_) archiver->SetColorValue("color", *color_);
  // Paths are written with the home folder shortened to a tilde and expanded again by DecodeData,
  // so the archive does not depend on where the home folder lies.
  CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (CFIndex i = 0; i < GetPathCount(); ++i)
    CFArrayAppendValue(paths, NSString::fromCF(GetPathAtIndex(i))->stringByAbbreviatingWithTildeInPath()->cf());
  archiver->SetValue("paths", paths);
  CFRelease(paths);
  archiver->SetIntegerValue("iconSize", iconSize_);
  // The frame is fitted around the listed objects once they are read.
  archiver->Remove("frame");
}

void TContainerObject::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // Both flags are off so that the first layout leaves the objects at the positions they already
  // have. AdjustFrame turns arranged_ on when it has fitted the frame.
  arranged_ = false;
  animate_ = false;
  // Values of another type read as absent.
  bool colorRead = true;
  // All four parts must be numbers before the colour is taken; if one is missing or of another
  // type, color_ keeps the value it had.
  for (const char *part : {"color.red", "color.green", "color.blue", "color.alpha"}) {
    CFTypeRef value = archiver->GetValue(part);
    colorRead = colorRead && value && CFGetTypeID(value) == CFNumberGetTypeID();
  }
  if (colorRead) color_ = archiver->GetColorValue("color");
  if (CFTypeRef paths = archiver->GetValue("paths"); paths && CFGetTypeID(paths) == CFArrayGetTypeID()) {
    CFMutableArrayRef read = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    const auto array = static_cast<CFArrayRef>(paths);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      const void *value = CFArrayGetValueAtIndex(array, i);
      if (!value || CFGetTypeID(value) != CFStringGetTypeID()) continue;
      CFStringRef path = NSString::fromCF(static_cast<CFStringRef>(value))->stringByExpandingTildeInPath()->cf();
      // The comparison follows the expansion, so a path stored once with a tilde and once in full
      // is listed only once, at its first position.
      if (!CFArrayContainsValue(read, CFRangeMake(0, CFArrayGetCount(read)), path)) CFArrayAppendValue(read, path);
    }
    if (paths_) CFRelease(paths_);
    paths_ = read;
  }
  if (CFTypeRef size = archiver->GetValue("iconSize"); size && CFGetTypeID(size) == CFNumberGetTypeID())
    iconSize_ = archiver->GetIntegerValue("iconSize");
  // A zero or negative size from the archive becomes 16, the same as for a new container.
  if (iconSize_ <= 0) iconSize_ = 16;
  if (arranger_) arranger_->SetIconSize(iconSize_);
}

void TContainerObject::LoadedFromDesktop() {
  inherited::LoadedFromDesktop();
  // Waits for the desktop to be loaded, because VerifyPaths asks it which files exist and would
  // otherwise have nothing to compare with.
  VerifyPaths();
}

// ---- The list ---------------------------------------------------------------------------------

CFIndex TContainerObject::GetPathCount() const { return paths_ ? CFArrayGetCount(paths_) : 0; }

// An index out of range gives null. The string still belongs to the list, so it has to be retained
// if it is to outlive its removal.
CFStringRef TContainerObject::GetPathAtIndex(CFIndex index) const {
  return index >= 0 && index < GetPathCount() ? static_cast<CFStringRef>(CFArrayGetValueAtIndex(paths_, index))
                                               : nullptr;
}

CFIndex TContainerObject::IndexOfPath(CFStringRef path) const {
  // A null path or a missing list gives -1, the same value the array search returns for a path
  // that is not found.
  return path && paths_ ? CFArrayGetFirstIndexOfValue(paths_, CFRangeMake(0, GetPathCount()), path) : -1;
}

bool TContainerObject::ContainsPath(CFStringRef path) const { return IndexOfPath(path) >= 0; }

void TContainerObject::AddPath(CFStringRef path) { InsertPath(path, GetPathCount()); }

void TContainerObject::InsertPath(CFStringRef path, CFIndex index) {
  // A path is listed at most once: adding it again neither moves it nor posts anything. To move a
  // path, remove it first, as HandlePerformDragOperation does.
  if (!path || ContainsPath(path)) return;
  const CFIndex count = GetPathCount();
  // The index is clamped to the list: with three paths, 7 inserts at 3, the end, and -2 inserts at
  // 0.
  CFArrayInsertValueAtIndex(paths_, index < 0 ? 0 : (index < count ? index : count), path);
  HandleDidAddPath(path);
  HandlePathsChanged();
}

void TContainerObject::RemovePath(CFStringRef path) {
  TFileSystemObject *object = FindObject(path);
  const CFIndex index = IndexOfPath(path);
  // Both the listed path and its desktop object are needed; when either is missing, the list stays
  // as it is and nothing is posted.
  if (!object || index < 0) return;
  object->Retain();
  // The caller may have passed the list's own string, which taking it out of the array could free
  // while it is still in use below.
  CFRetain(path);
  HandleWillRemovePath(path);
  // The index is looked up again because observers of the notification just posted may have
  // changed the list.
  if (const CFIndex now = IndexOfPath(path); now >= 0) CFArrayRemoveValueAtIndex(paths_, now);
  HandleDidRemoveObject(object);
  HandlePathsChanged();
  CFRelease(path);
  object->Release();
}

// Leaves the objects selected, within bounds and on the grid. They must already be off the list,
// which is why both callers remove the paths first.
void TContainerObject::ReleaseToDesktop(TObjectArray *objects) {
  for (CFIndex i = 0; objects && i < objects->Count(); ++i)
    if (TDesktopObject *object = AsDesktopObject(objects->GetValue(i))) {
      object->AddToSelection();
      object->SetMomentarySelection(false);
      object->Constrain();
      object->AlignToGrid(true);
    }
}

void TContainerObject::RemoveObjectWithPath(CFStringRef path) {
  TFileSystemObject *object = FindObject(path);
  if (!object) return;
  object->Retain();
  RemovePath(path);
  // The frame is fitted later, not at once. If this was the last object, that AdjustFrame finds
  // nothing and removes the container.
  AdjustFrame(kAdjustDelay);
  TObjectArray *one = TObjectArray::Create();
  one->AppendValue(object);
  ReleaseToDesktop(one);
  one->Release();
  object->Release();
}

void TContainerObject::RemoveAll() {
  // The objects are collected before the list is emptied, since FindObjects reads the list. Hidden
  // objects are not among them and so get no HandleDidRemoveObject.
  TObjectArray *objects = FindObjects();
  objects->Retain();
  // Walking a copy keeps the loop steady if an observer of the notification changes the list
  // meanwhile.
  CFArrayRef paths = CFArrayCreateCopy(nullptr, paths_);
  for (CFIndex i = 0; i < CFArrayGetCount(paths); ++i)
    HandleWillRemovePath(static_cast<CFStringRef>(CFArrayGetValueAtIndex(paths, i)));
  CFRelease(paths);
  CFArrayRemoveAllValues(paths_);
  for (CFIndex i = 0; i < objects->Count(); ++i)
    if (TDesktopObject *object = AsDesktopObject(objects->GetValue(i))) HandleDidRemoveObject(object);
  HandlePathsChanged();
  objects->Release();
}

void TContainerObject::RemoveAllObjects() {
  // With the list empty, AdjustFrame asks for the container's removal, so the container holds on
  // to itself until the objects are released to the desktop.
  Retain();
  TObjectArray *objects = FindObjects();
  objects->Retain();
  RemoveAll();
  AdjustFrame();
  ReleaseToDesktop(objects);
  objects->Release();
  Release();
}

void TContainerObject::ReplacePath(CFStringRef oldPath, CFStringRef newPath) {
  const CFIndex index = IndexOfPath(oldPath);
  if (index < 0 || !newPath) return;
  // The new path takes the old one's place in the order, and neither the added nor the removed
  // notification is posted, as the object stays a member.
  CFArraySetValueAtIndex(paths_, index, newPath);
  HandlePathsChanged();
}

bool TContainerObject::VerifyPaths() {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop) return false;
  bool removed = false;
  // Going backwards keeps the indexes still to come valid: removing index 1 of three shifts only
  // index 2, which has been checked already.
  for (CFIndex i = GetPathCount() - 1; i >= 0; --i)
    if (!desktop->ContainsFile(GetPathAtIndex(i))) {
      // Removed directly and not by RemovePath, which needs an object on the desktop and does
      // nothing for a file that has none.
      CFArrayRemoveValueAtIndex(paths_, i);
      removed = true;
    }
  return removed;
}

TFileSystemObject *TContainerObject::FindObject(CFStringRef path) {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop && path ? dynamic_cast<TFileSystemObject *>(desktop->FindObject(path, &TFileSystemObject::StaticClass()))
                         : nullptr;
}

TObjectArray *TContainerObject::FindObjects() {
  TObjectArray *objects = TObjectArray::Create();
  // The array is autoreleased, so callers that keep it across larger changes retain it. It follows
  // the order of the list but can be shorter, as paths without a visible object are skipped.
  objects->Autorelease();
  for (CFIndex i = 0; i < GetPathCount(); ++i)
    if (TFileSystemObject *object = FindObject(GetPathAtIndex(i)); object && object->IsVisible())
      objects->AppendValue(object);
  return objects;
}

void TContainerObject::HandleDidAddPath(CFStringRef path) {
  TTypeDictionary *info = TTypeDictionary::Create();
  info->SetValue(CFSTR("path"), path);
  TResponder::PostNotification(CFSTR("TContainerObject.DidAddPath"), this, info);
  info->Release();
  // The object may not be on the desktop yet; then only the notification goes out.
  if (TFileSystemObject *object = FindObject(path)) object->AdjustFrame();
}

void TContainerObject::HandleDidRemoveObject(TDesktopObject *object) {
  if (object) object->AdjustFrame();
}

void TContainerObject::HandleWillRemovePath(CFStringRef path) {
  TTypeDictionary *info = TTypeDictionary::Create();
  info->SetValue(CFSTR("path"), path);
  TResponder::PostNotification(CFSTR("TContainerObject.WillRemovePath"), this, info);
  info->Release();
}

// ---- Notifications ----------------------------------------------------------------------------

void TContainerObject::HandleOtherAddedPath(TNotification *notification) {
  // The container observes its own notifications too. Without the comparison it would remove the
  // path that InsertPath has just added.
  if (!notification || notification->GetObject() == static_cast<TObject *>(this)) return;
  if (CFStringRef path = PathIn(notification, "path"); path && ContainsPath(path)) {
    RemovePath(path);
    AdjustFrame(kAdjustDelay);
  }
}

void TContainerObject::DropPathOf(TNotification *notification, const char *) {
  // The path comes from the notification's object, so a notification about something other than a
  // file object changes nothing.
  auto *file = notification ? dynamic_cast<TFileSystemObject *>(AsDesktopObject(notification->GetObject())) : nullptr;
  if (file && file->GetPath() && ContainsPath(file->GetPath())) {
    RemovePath(file->GetPath());
    AdjustFrame(kAdjustDelay);
  }
}

void TContainerObject::HandleGroupAddedObject(TNotification *notification) { DropPathOf(notification, nullptr); }

void TContainerObject::HandleDesktopWillRemoveObject(TNotification *notification) { DropPathOf(notification, nullptr); }

void TContainerObject::HandleObjectWillMove(TNotification *notification) {
  CFStringRef oldPath = PathIn(notification, "oldPath"), newPath = PathIn(notification, "newPath");
  // Both paths must be present as strings, and only a listed path is replaced, so a move elsewhere
  // on the desktop has no effect here.
  if (oldPath && newPath && ContainsPath(oldPath)) ReplacePath(oldPath, newPath);
}

void TContainerObject::HandleStyleChanged(TNotification *) { SetNeedsComposite(); }

void TContainerObject::HandleScreenParametersChanged(TNotification *) { AdjustFrame(); }

// ---- Looks ------------------------------------------------------------------------------------

NSColor *TContainerObject::GetColor() const {
  if (!color_) return nullptr;
  return NSColor::colorWithCalibratedRedGreenBlueAlpha(color_->red, color_->green, color_->blue, color_->alpha);
}

void TContainerObject::SetColor(NSColor *color) {
  if (!color) {
    // Without a colour GetColor returns null and HandleDraw paints no panel. Redrawing is left to
    // the caller in either case.
    color_.reset();
    return;
  }
  color_ = ATSURGBAlphaColor{float(color->redComponent()), float(color->greenComponent()),
                             float(color->blueComponent()), float(color->alphaComponent())};
}

NSColor *TContainerObject::GetDefaultColor() { return NSColor::blackColor(); }

void TContainerObject::SetIconSize(int32_t size) {
  iconSize_ = size;
  arranger_->SetIconSize(size);
  // Uses the objects from the last ArrangeObjects, so the arranger must exist. Only the objects'
  // own frames change here; the caller follows with AdjustFrame to lay them out again and refit
  // the panel.
  TObjectArray *objects = arranger_->GetObjects();
  for (CFIndex i = 0; objects && i < objects->Count(); ++i)
    if (TDesktopObject *object = AsDesktopObject(objects->GetValue(i))) object->AdjustFrame();
}

CGFloat TContainerObject::GetTitleHeight() { return GetTitleFrame().size.height; }

CGRect TContainerObject::GetBackgroundFrame() {
  CGRect frame = GetBounds();
  // The title lies at the upper end of the bounds, so lowering the height alone cuts it off. With
  // bounds 200 high and a title of 20, the panel covers 0 to 180 and the title 180 to 200.
  frame.size.height -= GetTitleHeight();
  return frame;
}

CGRect TContainerObject::GetTitleFrame() {
  CGRect frame = inherited::GetTitleFrame();
  const CGRect bounds = GetBounds();
  frame.origin.x = CGRectGetMidX(bounds) - frame.size.width / 2;
  frame.origin.y = CGRectGetMaxY(bounds) - frame.size.height;
  return frame;
}

void TContainerObject::AlignVerticalAxis() { SetVerticalAxis(0); }

// ---- Layout -----------------------------------------------------------------------------------

void TContainerObject::ArrangeObjects() {
  arranger_->SetObjects(FindObjects());
  TObjectArray *objects = arranger_->GetObjects();
  for (CFIndex i = 0; objects && i < objects->Count(); ++i)
    if (TDesktopObject *object = AsDesktopObject(objects->GetValue(i))) object->SetMomentarySelection(false);
  // Still false during the first layout after reading an archive, so the objects keep their stored
  // places and the frame is fitted around them.
  if (arranged_) {
    const CGFloat m = arranger_->GetMargin();
    arranger_->Arrange(CGPointMake(GetLocation().x + m, GetLocation().y + m), animate_);
  }
  // Animation serves one layout only: a new container animates its first arrangement, and later
  // ones place the objects directly.
  animate_ = false;
}

void TContainerObject::Move(CGPoint point) {
  const CGFloat m = arranger_->GetMargin();
  // The point is meant for the first object, not for the frame. With a margin of 8, the point 100,
  // 100 puts the frame at 92, 92, and ArrangeObjects adds the margin again to start at 100, 100.
  SetLocation(CGPointMake(point.x - m, point.y - m));
  ArrangeObjects();
}

void TContainerObject::AdjustFrame(double delay) {
  TTimer::InvokeOnce(adjustTimer_, delay, TMethod(&TContainerObject::RunAdjustTimer), this);
}

void TContainerObject::RunAdjustTimer(TObject *) {
  // This timer has fired, so its handle is cleared before AdjustFrame can try to invalidate it.
  adjustTimer_ = nullptr;
  AdjustFrame();
}

void TContainerObject::AdjustFrame() {
  if (!GetDesktop()) return;
  // The smallest edges start far out and the largest at zero, so the first object normally
  // replaces all four. A largest corner still at 0, 0 after the loop is the sign that no object
  // was found.
  CGPoint min = CGPointMake(kFar, kFar), max = CGPointMake(0, 0);
  // The layout moves the objects, so an insertion index tracked against their old places no longer
  // holds.
  insertionIndex_ = kNoInsertion;
  ArrangeObjects();
  TObjectArray *objects = FindObjects();
  for (CFIndex i = 0; i < objects->Count(); ++i) {
    TDesktopObject *object = AsDesktopObject(objects->GetValue(i));
    if (!object) continue;
    min.x = std::min(min.x, object->GetLeftEdge());
    min.y = std::min(min.y, object->GetTopEdge());
    max.x = std::max(max.x, object->GetRightEdge());
    max.y = std::max(max.y, object->GetBottomEdge());
    object->AlignVerticalAxis();
    object->ForcePositionForAllScreens();
  }
  if (max.x == 0 && max.y == 0) {
    // Nothing listed is on the desktop any more.
    TTimer::Invalidate(adjustTimer_);
    adjustTimer_ = nullptr;
    // The removal is put off instead of done here, because callers such as RemoveAllObjects go on
    // using the container after this returns.
    RemoveAfterDelay(0);
    return;
  }
  // Objects spanning 100, 100 to 164, 300 with a margin of 8 give an origin of 92, 92 and a size
  // of 80 by 216; a title of 20 then makes it 236 high. The origin plus the margin is again the
  // first object's corner, so arranging anew does not shift the objects.
  CGRect frame = CGRectInset(CGRectMake(min.x, min.y, max.x - min.x, max.y - min.y), -arranger_->GetMargin(),
                             -arranger_->GetMargin());
  frame.size.height += GetTitleHeight();
  SetFrame(frame);
  SetNeedsComposite();
  adjustTimer_ = nullptr;
  // From now on the container decides the positions, also for objects whose places came from the
  // archive.
  arranged_ = true;
}

// ---- Mouse ------------------------------------------------------------------------------------

void TContainerObject::HandleContextualEditorWillClose(NSTextView *textView) {
  if (textView && textView->string()) SetTitle(textView->string()->cf());
  inherited::HandleContextualEditorWillClose(textView);
}

void TContainerObject::HandleDoubleClicked(CGPoint point, int32_t &status) {
  // Only the title keeps the inherited double click; anywhere else on the container it selects the
  // members.
  if (CGRectContainsPoint(GetTitleFrame(), point)) {
    inherited::HandleDoubleClicked(point, status);
    return;
  }
  SelectItems();
  status = 0;
}

void TContainerObject::SelectItems() {
  // Clearing first leaves just the members selected, not the members in addition to an earlier
  // selection.
  if (TScreenProtocol *screen = GetScreen()) screen->ClearSelection();
  TObjectArray *objects = FindObjects();
  for (CFIndex i = 0; i < objects->Count(); ++i)
    if (TDesktopObject *object = AsDesktopObject(objects->GetValue(i))) object->AddToSelection();
}

// ---- Drawing ----------------------------------------------------------------------------------

void TContainerObject::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  const CGRect rect = CGRectInset(GetBackgroundFrame(), 6, 3);
  // A missing or fully clear colour means no panel; whatever the inherited method draws still
  // shows.
  if (!color_ || color_->alpha <= 0) return;
  // The stored alpha only decides whether the panel is drawn. The opacity of the fill is fixed
  // below, so an alpha of 0.2 and one of 0.9 look the same.
  const ATSURGBAlphaColor opaque{color_->red, color_->green, color_->blue, 1};
  const int32_t style = ContainerStyle();
  CGContextSaveGState(context);
  if (style == 0) {
    CGContextSetAlpha(context, 1);
    CGContextSetShadow(context, CGSizeMake(3, -3), 3);
    // The layer makes the fill and its outline cast one shadow together. Drawn without it, each
    // would cast its own, and the outline's would show through the half clear fill.
    CGContextBeginTransparencyLayer(context, nullptr);
    CGContextSetAlpha(context, 0.5);
    CGContextSetRGBFillColor(context, opaque.red, opaque.green, opaque.blue, 1);
    CGContextFillRect(context, rect);
    CGContextSetAlpha(context, 0.8);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 1);
    CGUtilities::CGContextStrokePlainRect(context, rect);
    CGContextEndTransparencyLayer(context);
    CGContextRestoreGState(context);
    return;
  }
  const PanelStyle look = StyleFor(style);
  constexpr CGFloat kShadowSize = 3, kShadowOffset = 2;
  // Clipping, filling and stroking each use up the current path, so the shape has to be added anew
  // before every one of them.
  auto addShape = [&] {
    if (look.bevel > 0)
      CGUtilities::CGContextAddRoundedRect(context, rect, look.bevel);
    else
      CGContextAddRect(context, rect);
  };
  // Set before the layer begins, so it applies to the finished panel as a whole. The shadow set
  // after the layer has begun belongs to what is drawn inside it.
  CGContextSetShadow(context, CGSizeMake(kShadowOffset, -kShadowOffset), kShadowSize);
  CGContextBeginTransparencyLayer(context, nullptr);
  if (look.recessedBevel) CGContextSetShadow(context, CGSizeMake(0, -1), 1);
  if (look.gradient) {
    ATSURGBAlphaColor lighter = CGUtilities::CGRGBColorAdjustValues(opaque, 0.2);
    ATSURGBAlphaColor darker = CGUtilities::CGRGBColorAdjustValues(opaque, -0.2);
    lighter.alpha = darker.alpha = 0.6;
    CGContextSaveGState(context);
    addShape();
    CGContextClip(context);
    CGUtilities::CGContextDrawRGBGradient(context, false, lighter, darker, rect);
    // Lifts the clip to the shape again, so that the border below starts from the layer's own
    // state.
    CGContextRestoreGState(context);
  } else {
    CGContextSetAlpha(context, 0.5);
    CGContextSetRGBFillColor(context, opaque.red, opaque.green, opaque.blue, 1);
    addShape();
    CGContextFillPath(context);
    CGContextSetAlpha(context, 1);
  }
  if (look.border > 0) {
    CGContextSaveGState(context);
    CGContextSetRGBStrokeColor(context, 1, 1, 1, 0.6);
    CGContextSetLineWidth(context, look.border);
    addShape();
    // The stroke runs along the middle of the edge, and the clip removes its outer half: a width
    // of 4 leaves 2 inside the panel and nothing beyond it.
    CGContextClip(context);
    addShape();
    CGContextStrokePath(context);
    CGContextRestoreGState(context);
  }
  CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}

void TContainerObject::HandleRender(CGContextRef context) {
  inherited::HandleRender(context);
  // Drawn after the inherited rendering, so the insertion mark lies on top of it.
  if (arranger_ && insertionIndex_ != kNoInsertion) arranger_->DrawDragTracking(context, CGRectMake(3, 0, 5, 0), insertionIndex_);
}

// ---- Drops ------------------------------------------------------------------------------------

bool TContainerObject::HandleAcceptDropTarget(NSDraggingInfo *info) {
  return !info || AcceptDragPasteboard(info->draggingPasteboard());
}

bool TContainerObject::AcceptDragPasteboard(NSPasteboard *pasteboard) {
  // A drag that carries every member is refused, as it would drop the container's contents onto
  // themselves. One with only some of the members is accepted and can reorder them.
  return !NSPasteboardContainerUtilities::containsAllItemsFromContainer(pasteboard, this);
}

SpriteDragOperation TContainerObject::GetDragOperationForPasteboard(NSPasteboard *pasteboard) {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop) return kSpriteDragOperationNone;
  // A member of a smart group's ring comes in as the desktop would refuse it.
  if (NSPasteboardSmartGroupUtilities::containsSmartGroupObject(pasteboard)) {
    NSCursor::arrowCursor()->set();
    return SpriteDragOperation(NSDragOperationGeneric);
  }
  return desktop->DragOperationForPasteboard(pasteboard);
}

void TContainerObject::InvalidateIndicator() {
  // Works on the current index, so it has to be called both before and after a change: first to
  // erase the old mark, then to show the new one.
  if (insertionIndex_ != kNoInsertion)
    SetNeedsDisplayInRect(arranger_->GetTrackingIndicatorFrameForIndex(insertionIndex_));
}

SpriteDragOperation TContainerObject::HandleDraggingEntered(NSDraggingInfo *info) {
  NSPasteboard *board = info ? info->draggingPasteboard() : nullptr;
  if (AcceptDragPasteboard(board)) return GetDragOperationForPasteboard(board);
  // A help tag from an earlier target would otherwise stay up over a container that refuses the
  // drag.
  HideContextualHelpTag();
  return kSpriteDragOperationNone;
}

SpriteDragOperation TContainerObject::HandleDraggingUpdated(NSDraggingInfo *info) {
  NSPasteboard *board = info ? info->draggingPasteboard() : nullptr;
  if (!AcceptDragPasteboard(board)) return kSpriteDragOperationNone;
  const SpriteDragOperation operation = GetDragOperationForPasteboard(board);
  if (operation == kSpriteDragOperationNone) return kSpriteDragOperationNone;
  InvalidateIndicator();
  TSpriteCanvasProtocol *canvas = GetCanvas();
  // Without a canvas there is no cursor position to track, so no mark is shown.
  insertionIndex_ = canvas ? arranger_->TrackDrag(canvas->GetCursor().location) : kNoInsertion;
  InvalidateIndicator();
  // Reordering the container's own members needs no explanation; the tag appears only when every
  // file comes from elsewhere.
  if (!NSPasteboardContainerUtilities::containsItemsFromContainer(board, this))
    ShowContextualHelpTagForDragOperation(board, operation);
  return 16;
}

void TContainerObject::HandleDraggingExited(NSDraggingInfo *) {
  // Must come before the index is cleared, because without an index there is no mark to invalidate
  // and the old one would stay visible.
  InvalidateIndicator();
  insertionIndex_ = kNoInsertion;
}

bool TContainerObject::HandlePerformDragOperation(NSDraggingInfo *info) {
  NSPasteboard *board = info ? info->draggingPasteboard() : nullptr;
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop || GetDragOperationForPasteboard(board) == kSpriteDragOperationNone) return false;
  // Taking paths out can lead to the container's own removal, so it is held until the last line
  // that uses it.
  Retain();
  NSArray *items = board->pasteboardItems();
  // Members dragged out of a group's ring leave the group first.
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    TObject *owner = nullptr, *member = nullptr;
    // Both the group and the member must be named by the item; an ordinary file item lacks them
    // and is passed over.
    if (NSPasteboardItemCommonTypes::getPointer(item, &owner, "TGroupObject.GroupObject") &&
        NSPasteboardItemCommonTypes::getPointer(item, &member, "TGroupObject.SelectionObject"))
      if (auto *group = dynamic_cast<TGroupObject *>(owner); group && AsDesktopObject(member)) {
        group->RemoveObject(AsDesktopObject(member));
        group->Reload();
      }
  }
  // Objects already on the desktop move within or into the list.
  bool moved = false;
  for (CFStringRef path : FilePaths(board))
    if (FindObject(path)) {
      CFRetain(path);
      // Removing first is needed because InsertPath ignores a listed path. For an object not yet
      // in this container the removal does nothing, so the same two calls serve both cases.
      RemovePath(path);
      InsertPath(path, insertionIndex_);
      CFRelease(path);
      moved = true;
    }
  bool result = true;
  if (moved) {
    insertionIndex_ = kNoInsertion;
    SetNeedsDisplay();
    AdjustFrame();
  } else {
    // Files from elsewhere land in the desktop's folder first.
    result = desktop->PerformDragOperation(info);
    bool adjust = false;
    if (result) {
      // Objects the desktop made for this drop are appended first. The loop after it covers
      // dropped files by name and inserts, at the mark, those not listed yet.
      if (TObjectArray *made = desktop->GetObjectsFromPreviousDragOperation())
        for (CFIndex i = 0; i < made->Count(); ++i)
          if (auto *file = dynamic_cast<TFileSystemObject *>(AsDesktopObject(made->GetValue(i))); file && file->GetPath()) {
            AddPath(file->GetPath());
            adjust = true;
          }
      for (CFStringRef path : FilePaths(board)) {
        CFStringRef name = NSString::fromCF(path)->lastPathComponent()->cf();
        // The dropped path still names the source, so the file is sought under its name in the
        // desktop's folder: for a source ending in b.txt, the path the desktop gives for b.txt.
        CFStringRef landed = desktop->AbsolutePathForName(name);
        if (landed && !ContainsPath(landed)) InsertPath(landed, insertionIndex_);
        adjust = adjust || landed;
      }
    }
    if (adjust) AdjustFrame();
    // Cleared only now because the insertions above still need it, and cleared also after a failed
    // drop so that the mark goes away.
    insertionIndex_ = kNoInsertion;
    SetNeedsDisplay();
  }
  Release();
  return result;
}

// ---- The pasteboard ---------------------------------------------------------------------------

namespace NSPasteboardContainerUtilities {

TContainerObject *sharedContainerForItems(const NSPasteboard *board, TDesktopProtocol *desktop) {
  if (!desktop) return nullptr;
  CFIndex count = 0;
  TContainerObject *base = nullptr;
  for (CFStringRef path : FilePaths(board)) {
    auto *container = dynamic_cast<TContainerObject *>(desktop->FindContainer(path));
    if (!base) {
      base = container;
      ++count;
    } else if (container == base) {
      ++count;
    }
  }
  // The container is returned only if the count equals its whole list. For one with three paths, a
  // drag of exactly those three returns it, while a drag of two of them returns null.
  return base && base->GetPathCount() == count ? base : nullptr;
}

bool containsItemsFromContainer(const NSPasteboard *board, const TContainerObject *container) {
  if (!container) return false;
  // One match is enough here, in contrast to the function below, which wants the full list.
  for (CFStringRef path : FilePaths(board))
    if (container->ContainsPath(path)) return true;
  return false;
}

bool containsAllItemsFromContainer(const NSPasteboard *board, const TContainerObject *container) {
  if (!container) return false;
  CFIndex count = 0;
  // Each path adds 1 or 0. With three members, dragging two gives 2 and false, while dragging all
  // three plus a foreign file gives 3 and true, as foreign files do not count. An empty container
  // gives true.
  for (CFStringRef path : FilePaths(board)) count += container->ContainsPath(path);
  return count == container->GetPathCount();
}

}  // namespace NSPasteboardContainerUtilities

// ---- The menu ---------------------------------------------------------------------------------

NSMenu *TContainerObject::AllocateContextualMenu() {
  auto *menu = new TContextualContainerObjectMenu(this);
  menu->build();
  return menu;
}

TContextualContainerObjectMenu::TContextualContainerObjectMenu(TDesktopObject *object)
    : TContextualDesktopObjectMenu(object) {}

TContainerObject *TContextualContainerObjectMenu::containerObject() const {
  // Null when the menu's object is no container, so each action checks the result before using it.
  return dynamic_cast<TContainerObject *>(desktopObject());
}

void TContextualContainerObjectMenu::menuWillOpen(NSMenu *menu) {
  TContextualDesktopObjectMenu::menuWillOpen(menu);
  // The items are rebuilt at every opening, so that the file count, the checked colour and the
  // checked size match the container's present state.
  removeAllItems();
  build();
}

void TContextualContainerObjectMenu::addItems() {
  using Menu = TContextualContainerObjectMenu;
  TContainerObject *container = containerObject();
  if (!container) return;
  auto add = [&](NSMenu *into, const std::string &title, const SEL &action) {
    NSMenuItem *item = into->addItemWithTitle(NSStringFromStdString(title), action, NSString::string());
    // The menu itself is the target, so the actions reach the methods below. The item is returned
    // for callers that go on to set an image, a state or an object on it.
    item->setTarget(this);
    return item;
  };
  add(this, "Edit Title", SEL(&Menu::editTitle, "editTitle:"));
  addItem(NSMenuItem::separatorItem());
  const CFIndex count = container->GetPathCount();
  add(this, count > 1 ? "Remove " + std::to_string(long(count)) + " Files" : "Remove 1 File",
      SEL(&Menu::removeFilesFromContainer, "removeFilesFromContainer:"));
  addItem(NSMenuItem::separatorItem());

  // The label colours; the one of the container's colour is checked, the
  // one without colour for a clear one.
  NSMenu *colors = NSFinderLabelMenu::finderLabelMenuWithTargetAction(this, SEL(&Menu::labelColorChanged, "labelColorChanged:"));
  NSColor *color = container->GetColor();
  bool checked = false;
  for (NSInteger i = 0; colors && i < colors->numberOfItems(); ++i) {
    NSMenuItem *item = colors->itemAtIndex(i);
    NSColor *label = NSFinderLabelMenuItem::finderLabelColor(item);
    // The stored colour holds single-precision components: compare them so.
    auto near = [](CGFloat a, CGFloat b) { return std::fabs(a - b) < 1e-3; };
    // Alpha is left out of the comparison because labelColorChanged stores a label with the
    // container's own opacity. A container that has no colour at all matches no item, not even the
    // one without colour.
    const bool same = label && color ? near(label->redComponent(), color->redComponent()) &&
                                           near(label->greenComponent(), color->greenComponent()) &&
                                           near(label->blueComponent(), color->blueComponent())
                                     : !label && color && color->alphaComponent() == 0;
    if (same) {
      item->setState(NSControlStateValueOn);
      checked = true;
      break;
    }
  }
  if (colors) {
    colors->addItem(NSMenuItem::separatorItem());
    NSMenuItem *other = add(colors, "Other...", SEL(&Menu::chooseColor, "chooseColor:"));
    // A colour of no label shows on its own item.
    if (!checked && color && color->alphaComponent() > 0) {
      other->setImage(NSFinderLabelImage::finderLabelImageWithColor(color));
      other->setState(NSControlStateValueOn);
    }
  }
  addItem(NSMenuItemUtilities::itemWithTitleSubmenu(NSSTR("Color"), colors));

  NSMenu *sizes = new NSMenu(NSSTR("Size"));
  TDesktopProtocol *desktop = container->GetDesktop();
  struct Size {
    const char *title;
    // An entry without a title stands for a separator.
    int32_t size;
  } choices[] = {{"Small", 16}, {"Medium", 32}, {"Large", 48}, {nullptr, 0},
                 {"Default", desktop ? desktop->GetNormalizedIconSize() : 32}};
  for (const Size &choice : choices) {
    if (!choice.title) {
      sizes->addItem(NSMenuItem::separatorItem());
      continue;
    }
    NSMenuItem *item = add(sizes, choice.title, SEL(&Menu::iconSizeChanged, "iconSizeChanged:"));
    item->setRepresentedObject(NSNumber::numberWithInt(choice.size));
    // Two items can be checked at once: if the desktop's size is 32 and the container uses it,
    // both Medium and Default are.
    if (choice.size == container->GetIconSize()) item->setState(NSControlStateValueOn);
  }
  addItem(NSMenuItemUtilities::itemWithTitleSubmenu(NSSTR("Size"), sizes));
  sizes->release();
}

void TContextualContainerObjectMenu::editTitle(NSObject *) {
  if (TContainerObject *container = containerObject()) container->EditTitle();
}

void TContextualContainerObjectMenu::removeFilesFromContainer(NSObject *) {
  if (TContainerObject *container = containerObject()) container->RemoveAllObjects();
}

void TContextualContainerObjectMenu::labelColorChanged(NSObject *sender) {
  TContainerObject *container = containerObject();
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  if (!container) return;
  NSColor *label = item ? NSFinderLabelMenuItem::finderLabelColor(item) : nullptr;
  // The label is stored with the panel's opacity. The item without a label gives a clear colour,
  // whose alpha of 0 makes HandleDraw leave the panel out.
  container->SetColor(label ? label->colorWithAlphaComponent(TContainerObject::GetColorOpacity())
                            : NSColor::clearColor());
  container->SetNeedsComposite();
  // The colour is part of the archive, so the desktop is marked as changed.
  if (TDesktopProtocol *desktop = container->GetDesktop()) desktop->SetDirty(true);
}

void TContextualContainerObjectMenu::chooseColor(NSObject *) {
  TContainerObject *container = containerObject();
  if (!container) return;
  NSColorPanel::setPickerMask(NSColorPanelAllModesMask);
  NSColorPanel *panel = NSColorPanel::sharedColorPanel();
  // Another menu still holding the panel lets go of it first.
  if (auto *holder = dynamic_cast<TContextualContainerObjectMenu *>(panel->delegate()); holder && holder != this)
    holder->releaseColorPanel(panel);
  panel->setContinuous(true);
  panel->setShowsAlpha(true);
  panel->setColor(container->GetColor() ? container->GetColor() : NSColor::clearColor());
  // The menu keeps itself alive while it is the panel's delegate, and releaseColorPanel gives that
  // reference back. The check comes before the delegate is set, so choosing the item again does
  // not retain twice.
  if (panel->delegate() != this) retain();
  panel->setDelegate(this);
  panel->setTarget(this);
  panel->setAction(SEL(&TContextualContainerObjectMenu::colorChanged, "colorChanged:"));
  panel->orderFront(nullptr);
}

void TContextualContainerObjectMenu::colorChanged(NSObject *sender) {
  TContainerObject *container = containerObject();
  auto *panel = dynamic_cast<NSColorPanel *>(sender);
  if (!container || !panel) return;
  // The panel is continuous, so this runs repeatedly while the user picks and the container
  // follows each change.
  container->SetColor(panel->color());
  container->SetNeedsComposite();
  if (TDesktopProtocol *desktop = container->GetDesktop()) desktop->SetDirty(true);
}

std::optional<bool> TContextualContainerObjectMenu::windowShouldClose(NSColorPanel *panel) {
  // The reference is given back only while this menu is still the delegate, which keeps it matched
  // to the one retain in chooseColor. The panel closes either way.
  if (panel == NSColorPanel::sharedColorPanel() && panel->delegate() == this) releaseColorPanel(panel);
  return true;
}

void TContextualContainerObjectMenu::releaseColorPanel(NSColorPanel *panel) {
  // Target and delegate are cleared before the reference goes, so the panel cannot call a menu
  // that is gone.
  panel->setTarget(nullptr);
  panel->setDelegate(nullptr);
  // Autoreleased and not released at once, because the call can come from the menu's own
  // windowShouldClose, which still has to return.
  autorelease();
}

void TContextualContainerObjectMenu::iconSizeChanged(NSObject *sender) {
  TContainerObject *container = containerObject();
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  auto *size = item ? dynamic_cast<NSNumber *>(item->representedObject()) : nullptr;
  if (!container || !size) return;
  // The new size goes to the arranger and the objects first; AdjustFrame then spaces them by it
  // and fits the frame around the result.
  container->SetIconSize(size->intValue());
  container->AdjustFrame();
}
