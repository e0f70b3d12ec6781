#include "Docks/UDock.h"
#include "Items/UWebLocationItem.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Carbon/Files.h>
#include <CoreFoundation/CFUUID.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSInfo.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Application.h"
#include "CFUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaUtilities.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "NSStringUtilities.h"
#include "App/Globals.h"
#include "TArchiverUnit.h"
#include "Popovers/TDockInfoController.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"
#include "SCLayer.h"
#include "Items/UDockItem.h"
#include "DockSupport/UScreen.h"

TOBJECT_IMPLEMENT(TDockConfiguration)
TOBJECT_IMPLEMENT(TDock)
TOBJECT_REGISTER(TDockConfiguration);
TOBJECT_REGISTER(TDock);

namespace {

// The dock program's preferences (the canvas's handler, which stands in for
// the application's before it has one and in tests), with the defaults of a
// first start for keys never stored.
TPreferenceHandler *Prefs(const ShortString &key) {
  TPreferenceHandler *prefs = TScreen::Preferences();
  return prefs && prefs->ContainsValue(key) ? prefs : nullptr;
}

}  // namespace

int32_t UDock::PreferenceInteger(const ShortString &key, int32_t fallback) {
  TPreferenceHandler *prefs = Prefs(key);
  return prefs ? prefs->GetIntegerValue(key) : fallback;
}
double UDock::PreferenceFloat(const ShortString &key, double fallback) {
  TPreferenceHandler *prefs = Prefs(key);
  return prefs ? prefs->GetFloatValue(key) : fallback;
}
bool UDock::PreferenceBoolean(const ShortString &key, bool fallback) {
  TPreferenceHandler *prefs = Prefs(key);
  return prefs ? prefs->GetBooleanValue(key) : fallback;
}

namespace {

CFStringRef CreateUUIDString() {
  CFUUIDRef uuid = CFUUIDCreate(nullptr);
  CFStringRef text = CFUUIDCreateString(nullptr, uuid);
  CFRelease(uuid);
  return text;
}

void ReleaseCF(CFTypeRef &value) {
  if (value) CFRelease(value);
  value = nullptr;
}

// Every change of a dock's items is saved a moment later by the canvas.
void DockModified() { TResponder::PostNotification(ShortString("Globals.dockModified")); }

}  // namespace

using namespace UDock;

// ---- TDockConfiguration --------------------------------------------------------------

TDockConfiguration *TDockConfiguration::Create(NSScreen *screen) {
  TDockConfiguration *configuration = TObject::CreateInstance<TDockConfiguration>();
  if (screen) {
    configuration->displayID_ = NSScreenUtilities::displayID(screen);
    const NSRect frame = screen->frame();
    configuration->bounds_ = CGRectMake(0, 0, frame.size.width, frame.size.height);
  }
  return configuration;
}

bool TDockConfiguration::IsCurrentDisplay(TDock *dock) const { return dock && dock->GetDisplayID() == displayID_; }

bool TDockConfiguration::ContainsDock(TDock *dock) const {
  return dock && CGRectContainsRect(bounds_, dock->GetPositioningFrame());
}

void TDockConfiguration::CopyInstanceVariables(TObject *source) {
  inherited::CopyInstanceVariables(source);
  auto *other = dynamic_cast<TDockConfiguration *>(source);
  if (!other) return;
  position_ = other->GetPosition();
  titlePosition_ = other->GetTitlePosition();
  displayID_ = other->GetDisplayID();
  bounds_ = other->GetBounds();
}

void TDockConfiguration::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  archiver->SetIntegerValue("position", position_);
  archiver->SetIntegerValue("titlePosition", titlePosition_);
  archiver->SetIntegerValue("displayID", static_cast<int32_t>(displayID_));
  archiver->SetRectValue("bounds", bounds_);
}

void TDockConfiguration::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  position_ = archiver->ContainsKey("position") ? archiver->GetIntegerValue("position") : -1;
  titlePosition_ = archiver->GetIntegerValue("titlePosition");
  displayID_ = static_cast<uint32_t>(archiver->GetIntegerValue("displayID"));
  bounds_ = archiver->GetRectValue("bounds");
}

// ---- Creation, archive and lifetime -----------------------------------------------------

TDock *TDock::EmptyDock(TSpriteLayerProtocol *layer) { return EmptyDockOf<TDock>(layer); }

void TDock::SetUpEmptyDock(TDock *dock) {
  dock->SetTitle(CFSTR("Untitled"));
  switch (PreferenceInteger("defaultDockSize", 1)) {
    case 0: dock->SetItemSize(16); break;
    case 1: dock->SetItemSize(32); break;
    case 2: dock->SetItemSize(64); break;
    case 3: dock->SetItemSize(128); break;
    default: break;
  }
  const int32_t edge = PreferenceInteger("defaultDockEdge", kDockOrientationTop);
  if (edge >= 0 && edge <= 3) dock->SetOrientation(edge);
  dock->SetPrefersTab(PreferenceBoolean("defaultDockShowAsTab", true));
  dock->SetAutoHiding(PreferenceBoolean("defaultDockAutoHiding", false));
  dock->SetDefaultColor();
  // Laid out in the middle first, where it may stand over a dock: it takes
  // a free place, the others stay.
  PlacementBatch batch(dock->GetLayer(), dock);
  dock->Center();
  dock->Reposition();
  dock->TakeFreePlace();
}

void TDock::SetDefaultColor() {
  if (TPreferenceHandler *prefs = Prefs("defaultDockColor.alpha")) SetColor(prefs->GetColorValue("defaultDockColor"));
}

TSpriteLayerProtocol *TDock::SharedMainLayer() {
  TScreenProtocol *screen = TScreenProtocol::SharedScreen();
  return screen ? static_cast<TSpriteLayerProtocol *>(screen->GetMainLayer()) : nullptr;
}

TDock *TDock::EmptyDock(bool edit) { return EmptyDockOf<TDock>(edit); }

namespace {

TDock::FileItemMaker &InstalledFileItemMaker() {
  static TDock::FileItemMaker maker = nullptr;
  return maker;
}

}  // namespace

const char *TDock::FileItemClassForPath(CFStringRef path) {
  NSString *expanded = NSString::fromCF(path)->stringByExpandingTildeInPath();
  FSRef ref;
  LSItemInfoRecord info{};
  const bool found =
      FSPathMakeRef(reinterpret_cast<const UInt8 *>(expanded->UTF8String()), &ref, nullptr) == noErr &&
      LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) == noErr;
  if (found && (info.flags & kLSItemInfoIsVolume)) return "TDiskItem";
  if (found && (info.flags & kLSItemInfoIsApplication)) return "TApplicationItem";
  if (found && FSUtilities::FSIsFolder(ref)) return "TFolderItem";
  if (expanded->hasSuffix(NSString::stringWithUTF8String(".webloc"))) return "TWebLocationItem";
  // What browsers write when a link is dragged out.
  if (found && TWebLocationItem::IsLinkEntry(expanded)) return "TWebLocationItem";
  return "TFileItem";
}

TDock::FileItemMaker TDock::SetFileItemMaker(FileItemMaker maker) {
  return std::exchange(InstalledFileItemMaker(), maker);
}

TDockItemProtocol *TDock::ItemWithPath(CFStringRef path, bool temporarySource) {
  FileItemMaker maker = InstalledFileItemMaker();
  if (!path || !maker) return nullptr;
  NSString *expanded = NSString::fromCF(path)->stringByExpandingTildeInPath();
  TDockItemProtocol *item = maker(FileItemClassForPath(path), expanded, temporarySource);
  if (item) item->Autorelease();
  return item;
}

TDockItemProtocol *TDock::ItemOfClassWithPath(const char *className, NSString *path, bool temporarySource) {
  FileItemMaker maker = InstalledFileItemMaker();
  if (!path || !maker) return nullptr;
  TDockItemProtocol *item = maker(className, path, temporarySource);
  if (item) item->Autorelease();
  return item;
}

void TDock::Initialize() {
  inherited::Initialize();
  insertionIndex_ = -1;
  if (!items_) items_ = TObjectArray::Create();
  // Items read from the archive become the dock's views (most already made
  // themselves one as they were initialized). A set of the views: searching
  // the views for every item was quadratic in docks of thousands of items.
  std::unordered_set<const void *> views;
  for (CFIndex i = 0; GetViews() && i < GetViews()->Count(); ++i) views.insert(GetViews()->GetValue(i));
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *item = dynamic_cast<TDockItemProtocol *>(items_->GetObjectValue(i));
    if (item && views.insert(static_cast<const void *>(item)).second) AppendView(item);
  }
  if (!groups_) {
    // Compared by identity, held by InsertGroupMember.
    static const CFArrayCallBacks kGroupCallBacks = {0, nullptr, nullptr, nullptr, nullptr};
    groups_ = TObjectArray::MakeWithCallBacks<TObjectArray>(&kGroupCallBacks);
  }
  if (!uuid_) uuid_ = CreateUUIDString();
  if (!configurations_) {
    configurations_ = TObjectArray::Create();
    // Without a display there is no placement to record yet.
    if (NSScreen *screen = NSScreen::mainScreen()) {
      TDockConfiguration *configuration = TDockConfiguration::Create(screen);
      configurations_->AppendValue(configuration);
      configuration->Release();
    }
  }
  bool fellBack = false;
  TTheme *theme = UTheme::FindThemeOrDefault(GetThemeName(), fellBack);
  if (fellBack)
    SetTheme(theme);
  else
    theme_ = theme;
  if (theme->HasFixedSize()) itemSize_ = theme->GetFixedSize();
  const int32_t inset = ThemeInteger("frameInset");
  SetFrameInset(CGSizeMake(inset, inset));
  SetHidden(hidden_);
  // The body and items are drawn once into the composite image.
  SetCompositingEnabled(true);
  ObserveNotification(ShortString("TPreferences.dockAppearancesChanged"),
                      TMethod(&TDock::HandleDockAppearancesChanged));
  RegisterMethod("Reposition", TMethod(&TDock::Reposition));
  RegisterMethod("SetNeedsComposite", TMethod(&TSprite::SetNeedsComposite));
  RegisterMethod("TestMouseTracking", TMethod(&TDock::TestMouseTracking));
  RegisterMethod("HandleDockDragMoved", TMethod(&TDock::HandleDockDragMoved));
  RegisterMethod("HandleDockDragEnded", TMethod(&TDock::HandleDockDragEnded));
  RegisterMethod("MoveItemToStack", TMethod(&TDock::MoveItemToStack));
  ObserveNotification(ShortString("TDock.dockWillExpand"), TMethod(&TDock::HandleDockWillExpand));
  // Popovers of the whole program, and the desktop program's, come through
  // the platform's center.
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandlePopoverWillShow(n); }, NSPopoverWillShowNotification, nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandlePopoverWillClose(n); }, NSPopoverWillCloseNotification, nullptr);
}

void TDock::Deallocate() {
  TDockInfoController::CloseForDock(this);
  ForgetPopovers();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  TTimer::Invalidate(trackingTimer_);
  ForgetTrashedItems();
  HidePersistentTags();
  TObjectUnit::ReleaseObject(items_);
  TObjectUnit::ReleaseObject(configurations_);
  while (groups_ && groups_->Count() > 0) RemoveGroupMember(groups_->Limit());
  TObjectUnit::ReleaseObject(groups_);
  if (dataFolder_) dataFolder_->release();
  dataFolder_ = nullptr;
  CFTypeRef uuid = uuid_, references = groupReferences_, title = title_;
  ReleaseCF(uuid);
  ReleaseCF(references);
  ReleaseCF(title);
  uuid_ = nullptr, groupReferences_ = nullptr, title_ = nullptr;
  if (badgeImage_) badgeImage_->release();
  if (badgeCache_) badgeCache_->release();
  badgeImage_ = badgeCache_ = nullptr;
  inherited::Deallocate();
}

void TDock::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  archiver->SetValue("title", title_);
  // The edge and the open state the user chose, where the dock stands
  // elsewhere or folded for want of room.
  archiver->SetIntegerValue("orientation", chosenEdge_.value_or(orientation_));
  archiver->SetIntegerValue("itemSize", itemSize_);
  archiver->SetBooleanValue("autoHiding", autoHiding_);
  // The sprite is hidden while the overlay slides its image in: not the dock.
  archiver->SetBooleanValue("hidden", IsHidden() && !coreAnimating_);
  archiver->SetColorValue("color", color_);
  archiver->SetBooleanValue("collapsed", folded_ ? collapsedBeforeFold_ : IsCollapsed());
  archiver->SetBooleanValue("prefersTab", prefersTab_);
  archiver->SetStringValue("themeName", themeName_);
  if (dataFolder_) archiver->SetValue("dataFolder", dataFolder_->stringByAbbreviatingWithTildeInPath()->cf());
  archiver->SetValue("uuid", uuid_);
  archiver->SetBooleanValue("showImageOnly", showImageOnly_);
  archiver->SetBooleanValue("draggingOutShares", draggingOutShares_);
  CGImageRef badge = badgeImage_ ? NSImageUtilities::CGImage(badgeImage_) : nullptr;
  if (badge) {
    archiver->SetImageValue("badgeImage", badge);
    archiver->SetBooleanValue("badgeImageIsTemplate", badgeImage_->isTemplate());
  } else {
    archiver->Remove("badgeImage");
    archiver->Remove("badgeImageIsTemplate");
  }
  if (groups_->Count() > 0) {
    CFMutableArrayRef uuids = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < groups_->Count(); ++i)
      if (auto *dock = dynamic_cast<TDock *>(groups_->GetObjectValue(i))) CFArrayAppendValue(uuids, dock->GetUUID());
    archiver->SetValue("groupReferences", uuids);
    CFRelease(uuids);
  } else if (groupReferences_) {
    archiver->SetValue("groupReferences", groupReferences_);
  }
  configurations_->ArchiveObject(archiver, "configurations");
  if (AllowArchivingItems()) items_->ArchiveObject(archiver, "items");
}

void TDock::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  CFTypeRef title = title_;
  ReleaseCF(title);
  title_ = archiver->CopyStringValue("title");
  orientation_ = archiver->GetIntegerValue("orientation");
  itemSize_ = archiver->GetIntegerValue("itemSize");
  // A dock at no edge, or of items of no size, could not be seen or used and
  // would be saved back so: it takes what a new dock would.
  if (orientation_ < kDockOrientationLeft || orientation_ > kDockOrientationBottom) {
    const int32_t edge = PreferenceInteger("defaultDockEdge", kDockOrientationTop);
    diagnostics::WarningFormat("a dock of the archive stands at no edge (orientation %d); it moves to edge %d.",
                               orientation_, edge >= 0 && edge <= 3 ? edge : kDockOrientationTop);
    orientation_ = edge >= 0 && edge <= 3 ? edge : kDockOrientationTop;
  }
  if (itemSize_ <= 0) {
    diagnostics::WarningFormat("a dock of the archive has items of size %d; they take the size 32.", itemSize_);
    itemSize_ = 32;
  }
  autoHiding_ = archiver->GetBooleanValue("autoHiding");
  hidden_ = archiver->GetBooleanValue("hidden");
  color_ = archiver->GetColorValue("color");
  prefersTab_ = archiver->GetBooleanValue("prefersTab");
  themeName_ = archiver->GetStringValue("themeName");
  if (CFStringRef folder = archiver->CopyStringValue("dataFolder")) {
    dataFolder_ = Globals::ExpandArchivedPath(NSString::fromCF(folder))->retain();
    CFRelease(folder);
  }
  if (archiver->ContainsKey("uuid")) {
    CFTypeRef uuid = uuid_;
    ReleaseCF(uuid);
    uuid_ = archiver->CopyStringValue("uuid");
  }
  showImageOnly_ = archiver->GetBooleanValue("showImageOnly");
  draggingOutShares_ = archiver->GetBooleanValue("draggingOutShares");
  if (CFTypeRef references = archiver->GetValue("groupReferences");
      references && CFGetTypeID(references) == CFArrayGetTypeID())
    groupReferences_ = CFArrayCreateCopy(nullptr, static_cast<CFArrayRef>(references));
  if (CGImageRef badge = archiver->CopyImageValue("badgeImage")) {
    badgeImage_ = new NSImage(badge, NSMakeSize(CGImageGetWidth(badge), CGImageGetHeight(badge)));
    badgeImage_->setTemplate(archiver->GetBooleanValue("badgeImageIsTemplate"));
    CGImageRelease(badge);
  }
  // An auto-hiding dock never starts collapsed.
  if (!autoHiding_ && archiver->GetBooleanValue("collapsed")) SetCollapsed(true, false);
  TObject *configurations = TObjectUnit::AllocateFromArchive(archiver, "configurations", this);
  configurations_ = dynamic_cast<TObjectArray *>(configurations);
  if (!configurations_ && configurations) configurations->Release();
  if (AllowArchivingItems()) {
    TObject *items = TObjectUnit::AllocateFromArchive(archiver, "items", this);
    items_ = dynamic_cast<TObjectArray *>(items);
    if (!items_ && items) items->Release();
    // Only dock items are kept: anything else would be taken for one when
    // the dock arranges them.
    for (CFIndex i = items_ ? items_->Count() - 1 : -1; i >= 0; --i) {
      if (dynamic_cast<TDockItemProtocol *>(items_->GetObjectValue(i))) continue;
      items_->RemoveValueAtIndex(i);
      TObjectUnit::NoteEntriesLeftOut(1);
    }
    for (CFIndex i = 0; items_ && i < items_->Count(); ++i)
      if (auto *item = dynamic_cast<TDockItem *>(items_->GetObjectValue(i))) item->HandleLoaded();
  }
}

// ---- Model ------------------------------------------------------------------------------

void TDock::SetUUID(CFStringRef uuid) {
  if (!uuid) return;
  CFTypeRef old = uuid_;
  uuid_ = CFStringCreateCopy(nullptr, uuid);
  ReleaseCF(old);
}

void TDock::SetTitle(CFStringRef title) {
  CFTypeRef old = title_;
  title_ = title ? CFStringCreateCopy(nullptr, title) : nullptr;
  ReleaseCF(old);
}

void TDock::SetItemSize(int32_t size) {
  const int32_t old = itemSize_;
  itemSize_ = size;
  if (old != 0 && old != size) {
    // The items measure themselves by the scaled size, which the next layout
    // fits to the display again: until then it is the new size, so that what
    // they make for it now (a thumbnail) is of the new size, not the old.
    scaledItemSize_ = 0;
    HandleItemSizeChanged();
    // Items take their size from the dock; they are laid out again below.
    SetNeedsComposite();
  }
}

void TDock::HandleItemSizeChanged() {
  for (CFIndex i = 0; i < items_->Count(); ++i)
    if (auto *item = dynamic_cast<TDockItem *>(items_->GetObjectValue(i))) item->HandleSizeChanged();
}

double TDock::GetScaledItemSize() {
  if (scaledItemSize_ == 0) scaledItemSize_ = GetItemSize();
  return scaledItemSize_;
}

void TDock::SetBadgeImage(NSImage *image) {
  if (image) image->retain();
  if (badgeImage_) badgeImage_->release();
  badgeImage_ = image;
  if (badgeCache_) badgeCache_->release();
  badgeCache_ = nullptr;
}

ShortString TDock::ThemeName() const {
  if (!themeName_.empty()) return themeName_;
  TPreferenceHandler *prefs = Prefs("defaultDockTheme");
  return prefs ? prefs->GetStringValue("defaultDockTheme") : ShortString("Default");
}

TTheme *TDock::GetTheme() const {
  if (!theme_.Get()) theme_ = TTheme::FindTheme(ThemeName());
  return theme_.Get();
}

void TDock::SetTheme(TTheme *theme) {
  themeName_ = theme ? theme->GetName() : ShortString();
  theme_ = theme;
}

void TDock::UpdateTheme(TTheme *theme) {
  if (updatingTheme_ || !theme) return;
  updatingTheme_ = true;
  for (CFIndex i = 0; i < groups_->Count(); ++i)
    if (auto *dock = dynamic_cast<TDock *>(groups_->GetObjectValue(i)); dock && dock != this) dock->UpdateTheme(theme);
  SetTheme(theme);
  if (theme->HasFixedSize()) SetItemSize(theme->GetFixedSize());
  if (badgeCache_) badgeCache_->release();
  badgeCache_ = nullptr;
  Reposition();
  ToggleHidingAfterDelay();
  if (TDock *parent = groupParent_.Get()) parent->UpdateTheme(theme);
  updatingTheme_ = false;
}

double TDock::GetMaximumTabOpacity() const { return PreferenceFloat("tabOpacity", 1.0); }

void TDock::HandleDockAppearancesChanged(TNotification *) {
  if (IsCollapsed()) tabOpacity_ = GetMaximumTabOpacity();
  if (!IsHidden()) Reposition();
}

int32_t TDock::GetTagEdge() { CocoaUtilities::Fatal("dead"); }

// ---- Placement records --------------------------------------------------------------------

namespace {

// Where a dock `length` long stands along a display `after` long when it
// stood at `position` along one `before` long: at the same share of the room
// it leaves free, so that a dock in the middle stays in the middle and one
// at an end stays at that end; in the middle when it fills either display.
double RelativePlace(double position, double before, double after, double length) {
  if (before <= length || after <= length) return after / 2;
  return length / 2 + (position - length / 2) * (after - length) / (before - length);
}

}  // namespace

uint32_t TDock::CurrentDisplayID() {
  NSWindow *window = GetCanvas() ? GetCanvas()->GetWindow() : nullptr;
  NSScreen *screen = window ? window->screen() : nullptr;
  if (!screen) screen = NSScreen::mainScreen();
  return screen ? NSScreenUtilities::displayID(screen) : 0;
}

TDockConfiguration *TDock::GetActiveConfiguration() {
  if (displayID_ == 0) displayID_ = CurrentDisplayID();
  for (CFIndex i = 0; i < configurations_->Count(); ++i) {
    auto *configuration = static_cast<TDockConfiguration *>(configurations_->GetObjectValue(i));
    if (configuration->GetDisplayID() == displayID_) return configuration;
  }
  // While no display is connected there is nothing to place the dock on.
  if (displayID_ == 0) return nullptr;
  NSScreen *screen = NSScreenUtilities::screenForDisplay(displayID_);
  if (!screen) return nullptr;
  TDockConfiguration *configuration = TDockConfiguration::Create(screen);
  TDockConfiguration *model = nullptr;
  for (CFIndex i = 0; i < configurations_->Count() && !model; ++i) {
    auto *candidate = static_cast<TDockConfiguration *>(configurations_->GetObjectValue(i));
    if (candidate->GetDisplayID() != 0) model = candidate;
  }
  if (!model && configurations_->Count() > 0)
    model = static_cast<TDockConfiguration *>(configurations_->GetObjectValue(0));
  if (model) {
    // The same relative place along the edge: a dock in the middle of one
    // display starts in the middle of the next, whatever their sizes.
    const CGRect from = model->GetBounds(), to = configuration->GetBounds();
    const double length = IsVertical() ? GetHeight() : GetWidth();
    const double before = IsVertical() ? from.size.height : from.size.width;
    const double after = IsVertical() ? to.size.height : to.size.width;
    double position = model->GetPosition();
    if (model->HasDefinedPosition() && before > 0 && after > 0 && before != after)
      position = RelativePlace(position, before, after, length);
    configuration->SetPosition(static_cast<int32_t>(std::nearbyint(position)));
    configuration->SetTitlePosition(model->GetTitlePosition());
  }
  configurations_->AppendValue(configuration);
  configuration->Release();
  return configuration;
}

// A display whose size changed since the record was made (a new resolution,
// a display shrunk for a while) shows the dock at the same relative place
// along its edge: a centred dock stays in the middle, one at an end stays at
// that end. The record keeps the place the user chose, in the terms of the
// size it was chosen at, so that the dock is back there when the size is.
bool TDock::ResizedDisplaySpans(TDockConfiguration *configuration, double &recorded, double &now) {
  const CGRect bounds = configuration->GetBounds();
  NSScreen *screen = NSScreenUtilities::screenForDisplay(configuration->GetDisplayID());
  const CGRect view = ToCanvasView();
  if (!screen || CGRectIsEmpty(bounds) || CGRectIsEmpty(view)) return false;
  const NSRect frame = screen->frame();
  const bool vertical = IsVertical();
  const double display = vertical ? frame.size.height : frame.size.width;
  if (display == (vertical ? bounds.size.height : bounds.size.width)) return false;
  now = vertical ? view.size.height : view.size.width;
  // What the canvas leaves out of the display (a menu bar) it left out then.
  recorded = (vertical ? bounds.size.height : bounds.size.width) - (display - now);
  return true;
}

int32_t TDock::GetPosition() {
  TDockConfiguration *configuration = GetActiveConfiguration();
  if (!configuration) return 0;
  if (wayMade_) return wayMade_->position;
  double recorded = 0, now = 0;
  if (!ResizedDisplaySpans(configuration, recorded, now)) return configuration->GetPosition();
  // The centre moves within the room the dock leaves free on each display.
  const double length = IsVertical() ? GetHeight() : GetWidth();
  return static_cast<int32_t>(std::nearbyint(RelativePlace(configuration->GetPosition(), recorded, now, length)));
}

int32_t TDock::GetTitlePosition() {
  if (wayMade_) return wayMade_->titlePosition;
  TDockConfiguration *configuration = GetActiveConfiguration();
  return configuration ? configuration->GetTitlePosition() : 0;
}

// A display that holds a defined position keeps it when the dock is placed on
// another display; records that never had one take the new value.
void TDock::SetPosition(int32_t position) {
  TDockConfiguration *active = GetActiveConfiguration();
  if (!active) return;
  if (wayMade_) {
    // Where it made way it stays, the record as the user left it; a place
    // elsewhere (the user moved it along this edge) is the user's new one.
    if (position == wayMade_->position) return;
    wayMade_.reset();
    chosenEdge_.reset();
  }
  // On a display of another size than its record's, a place is kept in the
  // record's terms; the place the record shows already is kept as it is, and
  // a dock that fills the display has no place along it to keep.
  int32_t recordedPosition = position;
  bool keep = true;
  const bool vertical = IsVertical();
  const double length = vertical ? GetHeight() : GetWidth();
  const CGRect view = ToCanvasView();
  double recorded = 0, now = vertical ? view.size.height : view.size.width;
  if (ResizedDisplaySpans(active, recorded, now)) {
    if (active->HasDefinedPosition() && position == GetPosition()) {
      keep = false;
    } else {
      if (recorded <= length || now <= length) keep = !active->HasDefinedPosition();
      recordedPosition = static_cast<int32_t>(std::nearbyint(RelativePlace(position, now, recorded, length)));
    }
  }
  for (CFIndex i = 0; i < configurations_->Count(); ++i) {
    auto *configuration = static_cast<TDockConfiguration *>(configurations_->GetObjectValue(i));
    if (configuration == active) {
      if (keep) configuration->SetPosition(recordedPosition);
    } else if (configuration->IsCurrentDisplay(this)) {
      configuration->SetPosition(position);
    } else if (!configuration->HasDefinedPosition()) {
      // Another display, never placed on, takes the same relative place
      // along its own size (a dock in the middle of this display is in the
      // middle of that one), not this display's points.
      const CGRect bounds = configuration->GetBounds();
      const double span = vertical ? bounds.size.height : bounds.size.width;
      configuration->SetPosition(span > 0 && now > 0
                                     ? static_cast<int32_t>(std::nearbyint(RelativePlace(position, now, span, length)))
                                     : position);
    }
  }
}

void TDock::MakeWay(int32_t position) {
  TDockConfiguration *active = GetActiveConfiguration();
  if (wayMade_)
    wayMade_->position = position;
  else if (active && active->HasDefinedPosition() && !unplaced_)
    wayMade_ = WayMade{position, GetTitlePosition()};
  else
    SetPosition(position);
}

void TDock::ShiftPosition(int32_t position) {
  if (wayMade_ || IsPlacing())
    MakeWay(position);
  else
    SetPosition(position);
}

void TDock::ForgetPlacement() {
  wayMade_.reset();
  edgeRoom_ = 0;
  if (chosenEdge_) orientation_ = *chosenEdge_;
  chosenEdge_.reset();
  if (!folded_) return;
  folded_ = false;
  if (collapsed_ == collapsedBeforeFold_) return;
  collapsed_ = collapsedBeforeFold_;
  tabOpacity_ = collapsed_ ? GetMaximumTabOpacity() : 0;
  if (!collapsed_) SetOpacity(1);
}

void TDock::SetTitlePosition(int32_t position) {
  if (wayMade_) {
    wayMade_->titlePosition = position;
    return;
  }
  if (!GetActiveConfiguration()) return;
  for (CFIndex i = 0; i < configurations_->Count(); ++i) {
    auto *configuration = static_cast<TDockConfiguration *>(configurations_->GetObjectValue(i));
    // Tests the position, not the title position: a record is "placed" once
    // its position is.
    if (!configuration->HasDefinedPosition() || configuration->IsCurrentDisplay(this))
      configuration->SetTitlePosition(position);
  }
}

void TDock::UpdateDisplayID() {
  const uint32_t current = CurrentDisplayID();
  if (current != 0) displayID_ = current;
}

// Docks made way for one another at the display's old size; at the new one
// each starts from its record again, and the placement pass that follows
// moves those that stand over another.
void TDock::HandleCanvasSizeChanged() {
  inherited::HandleCanvasSizeChanged();
  UpdateDisplayID();
  if (CGSizeEqualToSize(ToCanvasView().size, placedFor_))
    Reposition();
  else
    PlaceAnew(GetLayer());
}

void TDock::HandleDisplayChanged() {
  const uint32_t before = displayID_;
  UpdateDisplayID();
  if (displayID_ == before) return;
  ForgetPlacement();
  Reposition();
}

// A dock that comes on the screen (its workspace shown again) starts from
// its record: the display, and the docks beside it, may have changed while
// it was away.
void TDock::HandleLayerChanged() {
  inherited::HandleLayerChanged();
  if (GetCanvas()) ForgetPlacement();
  if (displayID_ != 0 && GetCanvas()) {
    UpdateDisplayID();
    Reposition();
  }
}

// ---- Items --------------------------------------------------------------------------------

bool TDock::RequestAddItems(int32_t count) {
  if (items_->Count() + count <= kItemLimit) return true;
  CFStringRef wanted = CFUtilities::CFStringCreateWithInteger(count);
  CFStringRef limit = CFUtilities::CFStringCreateWithInteger(kItemLimit);
  const void *values[] = {wanted, limit};
  CFArrayRef arguments = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  if (TUserNotification *alert = TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel,
                                                                       "Too Many Items", "TooManyItems", arguments))
    alert->GetResponse();
  CFRelease(arguments);
  CFRelease(wanted);
  CFRelease(limit);
  return false;
}

void TDock::AppendItem(TDockItemProtocol *item) { InsertItem(item, -1); }

void TDock::InsertItem(TDockItemProtocol *item, int64_t index) {
  if (!item) return;
  HandleWillAddItem(item);
  if (index != -1 && index < items_->Count()) {
    items_->InsertValue(static_cast<CFIndex>(index), item);
    InsertView(static_cast<CFIndex>(index), item);
  } else {
    items_->AppendValue(item);
    AppendView(item);
  }
  // An item a drag moves between docks was added once already.
  auto *dockItem = dynamic_cast<TDockItem *>(item);
  if (dockItem && !dockItem->IsDragMoving()) dockItem->HandleAddedToDock();
  HandleDidAddItem(item);
  // Items that are not archived need no save.
  if (AllowArchivingItems()) DockModified();
}

void TDock::RemoveItem(TDockItemProtocol *item) {
  if (!item) return;
  item->Retain();
  HandleWillRemoveItem(item);
  // The references that name the item go with it (they are weak: a freed
  // item also clears them).
  if (hoverItem_.Get() == item) hoverItem_ = nullptr;
  if (dropTargetItem_.Get() == item) dropTargetItem_ = nullptr;
  if (dragTagItem_.Get() == item) dragTagItem_ = nullptr;
  // An item a drag moves to another place stays the same item.
  auto *dockItem = dynamic_cast<TDockItem *>(item);
  if (!dockItem || !dockItem->IsDragMoving()) item->HandleWillRemoveFromDock();
  RemoveView(item);
  const CFIndex index = items_->GetFirstIndex(item);
  if (index >= 0) items_->RemoveValue(index);
  HandleDidRemoveItem(item);
  item->Release();
  if (AllowArchivingItems()) DockModified();
}

void TDock::RemoveAllItems() {
  std::vector<TDockItemProtocol *> copy;
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    copy.push_back(static_cast<TDockItemProtocol *>(items_->GetObjectValue(i)));
    copy.back()->Retain();
  }
  for (TDockItemProtocol *item : copy) {
    RemoveItem(item);
    item->Release();
  }
}

int64_t TDock::FindItemIndex(TDockItemProtocol *item) { return items_->GetFirstIndex(item); }

TDockItem *TDock::FindItemAtPoint(CGPoint point) {
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *item = dynamic_cast<TDockItem *>(items_->GetObjectValue(i));
    if (item && CGRectContainsPoint(item->GetTrackingFrame(), point)) return item;
  }
  return nullptr;
}

void TDock::SortItems(CFComparatorFunction comparator) {
  if (!comparator || items_->Count() < 2) return;
  std::vector<TObject *> sorted;
  for (CFIndex i = 0; i < items_->Count(); ++i) sorted.push_back(items_->GetObjectValue(i));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](TObject *a, TObject *b) { return comparator(a, b, this) == kCFCompareLessThan; });
  for (TObject *item : sorted) item->Retain();
  items_->RemoveAllValues();
  for (TObject *item : sorted) {
    items_->AppendValue(item);
    item->Release();
  }
}

bool TDock::IsShowingTagForItem(TDockItemProtocol *item) {
  if (!item) return false;
  if (IsShowingNoticeForItem(item)) return true;
  for (TDockItemTag *tag : persistentTags_)
    if (typeid(*tag) == typeid(TDockItemTag) && static_cast<TDockItemProtocol *>(tag->item()) == item) return true;
  return false;
}

void TDock::StartDrawingItems() {
  if (drawingItems_) return;
  SetRenderDirectly(true);
  CompositeImage();
  SetRenderDirectly(false);
  SetNeedsDisplay();
  drawingItems_ = true;
}

void TDock::StopDrawingItems() {
  if (!drawingItems_) return;
  SetRenderDirectly(false);
  CompositeImage();
  SetNeedsDisplay();
  drawingItems_ = false;
}

bool TDock::IsRenderingDirectly() {
  if (moving_ || IsAnimating()) return false;
  return trackingDrag_ || inherited::IsRenderingDirectly();
}

bool TDock::IsDropTarget(TDockItemProtocol *item) {
  return item && item == dropTargetItem_.Get() && dropTargetAccepts_ && !IsCompositing();
}

// ---- Data folder ------------------------------------------------------------------------------

NSString *TDock::GetDataFolder() {
  NSFileManager *files = NSFileManager::defaultManager();
  if (dataFolder_ && !files->fileExistsAtPath(dataFolder_)) {
    dataFolder_->release();
    dataFolder_ = nullptr;
  }
  if (!dataFolder_) {
    CFStringRef fresh = CreateUUIDString();
    NSString *path = NSApplicationUtilities::libraryFolder()
                         ->stringByAppendingPathComponent(NSString::stringWithUTF8String("Dock Containers"))
                         ->stringByAppendingPathComponent(NSString::fromCF(fresh));
    CFRelease(fresh);
    NSError *error = nullptr;
    if (files->fileExistsAtPath(path) ||
        files->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path, true, nullptr, &error)) {
      dataFolder_ = path->retain();
      diagnostics::OutputFormat("Created dock data folder: %s",
                                path->stringByAbbreviatingWithTildeInPath()->UTF8String());
    } else {
      CocoaUtilities::NSShow(error);
    }
  }
  return dataFolder_;
}

namespace {

// Makes something under the first free name of "name", "name 2", "name 3"
// ... in the folder: `make` makes it at a path and fails with EEXIST while
// the name is taken. The path made, or nil with the error of `make`.
NSString *MakeUnderFreeName(NSString *folder, NSString *name,
                            const std::function<bool(NSString *path, NSError **error)> &make, NSError **error) {
  for (int number = 1; number < 10000; ++number) {
    NSString *candidate = number == 1 ? name : NSString::stringWithFormat("%s %d", name->UTF8String(), number);
    NSString *path = folder->stringByAppendingPathComponent(candidate);
    NSError *failure = nullptr;
    if (make(path, &failure)) return path;
    if (error) *error = failure;
    if (!failure || failure->code() != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

NSString *TDock::NewFolderInDataFolder(NSString *name) {
  if (!VerifyDataFolder(true)) return nullptr;
  NSFileManager *files = NSFileManager::defaultManager();
  NSError *error = nullptr;
  NSString *path = MakeUnderFreeName(
      GetDataFolder(), name,
      [files](NSString *at, NSError **failure) {
        return files->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(at, false, nullptr, failure);
      },
      &error);
  if (path) {
    diagnostics::Output(std::string("create new folder: ") + path->UTF8String());
    return path;
  }
  CocoaUtilities::NSShow(error);
  FileCreationUtilities::PresentError(error);
  return nullptr;
}

NSString *TDock::DataFolderTrashName() {
  // The Trash shows what it holds by name: the dock's title says whose
  // folder it was, where its own name (a UUID) says nothing.
  NSString *name = NSStringPathUtilities::fileSystemSafeName(NSString::fromCF(GetTitle()));
  return name && name->length() > 0 ? name : nullptr;
}

bool TDock::VerifyDataFolder(bool) {
  NSString *folder = GetDataFolder();
  if (folder && NSFileManager::defaultManager()->fileExistsAtPath(folder)) return true;
  diagnostics::Warning("data folder is not available!");
  return false;
}

int32_t TDock::ThemeInteger(const char *key) const {
  TTheme *theme = theme_.Get();
  return theme ? theme->GetIntegerProperty(key) : 0;
}
