#include "UDesktop.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/Files.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFStringStd.h>
#include <LaunchServices/LSInfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Application.h"
#include "CGUtilities.h"
#include "DesktopDocumentObjects.h"
#include "FSUtilities.h"
#include "Globals.h"
#include "NSObjectWrapper.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "SCCanvasView.h"
#include "SandboxUtilities.h"
#include "StartupTrace.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TReplaceWindowController.h"
#include "TTimerUnit.h"
#include "UDesktopObject.h"
#include "UFileSystemObject.h"
#include "UFolderObject.h"
#include "UScreen.h"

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
  CFFileDates dates;
  if (CFFileGetDates(path, dates) != 0) return facts;
  facts.found = true;
  facts.modified = dates.modified;
  facts.created = dates.created;
  facts.size = double(dates.size);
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


// ---- Creation and identity ---------------------------------------------------------------

namespace {

TDesktop *gSharedDesktop = nullptr;  // not retained

// The name of the document a shown folder keeps of itself; never an object.
const CFStringRef kDocumentName = CFSTR("desktop.qvdesktop");

constexpr double kStreamLatency = 1.0;
// More new entries than this at once appear without fading in.
constexpr CFIndex kMaximumFadedObjects = 25;
// Seconds of a first frame spent on making objects' images (about one
// frame at the display's rate), and of each frame after it: a few
// milliseconds, so that the switch's transition keeps its pace.
constexpr double kFirstFramesBudget = 0.016;
constexpr double kLaterFramesBudget = 0.004;
// Objects out of sight are made this long after the first frames are drawn
// (looked at this often while they are, at most this many times).
constexpr double kHiddenObjectsDelay = 0.05;
constexpr int kHiddenObjectsWaits = 40;

template <class T> void ReplaceRetained(T *&field, T *value) {
  if (value) value->retain();
  if (field) field->release();
  field = value;
}

TPreferenceHandler *Preferences() { return TApplication::Prefs(); }

// The last path component of a path.
CFStringRef LastComponent(CFStringRef path) {
  return path ? NSString::fromCF(path)->lastPathComponent()->cf() : nullptr;
}

bool IsDocumentPath(CFStringRef path) {
  CFStringRef name = LastComponent(path);
  return name && CFStringCompare(name, kDocumentName, 0) == kCFCompareEqualTo;
}

bool IsExcluded(NSArray *excluded, CFStringRef path) {
  if (!excluded || !path) return false;
  for (NSUInteger i = 0; i < excluded->count(); ++i)
    if (CFEqual(excluded->objectAtIndex(i)->cfType(), path)) return true;
  return false;
}

double ModificationTime(CFStringRef path) {
  char buffer[4096];
  if (!CFStringGetFileSystemRepresentation(path, buffer, sizeof buffer)) return 0;
  CFFileDates dates;
  return CFFileGetDates(buffer, dates) == 0 ? dates.modified : 0;
}

// The objects of the layer in table order, kept alive by the caller's copy.
std::vector<TSprite *> Sprites(TSpriteLayer *layer) {
  std::vector<TSprite *> sprites;
  if (!layer) return sprites;
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i) sprites.push_back(layer->GetSpriteAtIndex(i));
  return sprites;
}

// The registered class that stands for mounted volumes; nil until the
// program has one.
const TObjectClass *DeviceClass() {
  if (!TObjectUnit::ClassRegistered("TDeviceObject")) return nullptr;
  const TObjectClass *cls = TObjectUnit::FindClass("TDeviceObject");
  return cls && cls->InheritsFrom(TFileSystemObject::StaticClass()) ? cls : nullptr;
}

bool IsDeviceObject(TSprite *sprite, const TObjectClass *deviceClass) {
  return deviceClass && sprite && sprite->GetClass().InheritsFrom(*deviceClass);
}

}  // namespace

TDesktop *TDesktop::Create(const NSString *path) {
  NSString *expanded = path ? path->stringByExpandingTildeInPath() : nullptr;
  FSRef folder;
  if (expanded && FSUtilities::FSGetPathRef(expanded->cf(), folder)) return Create(folder);
  // A folder that is not there yet keeps its path: the desktop reports it
  // missing instead of showing some other place.
  TDesktop *desktop = Allocate();
  desktop->SetFolderPath(expanded ? expanded->cf() : nullptr);
  desktop->SetTitle(LastComponent(desktop->folderPath_));
  desktop->SetDirty(true);
  desktop->RequestInitialization();
  return desktop;
}

TDesktop *TDesktop::Create(const FSRef &folder) {
  TDesktop *desktop = Allocate();
  CFStringRef path = FSUtilities::FSCopyPath(folder);
  desktop->SetFolderPath(path);
  desktop->SetTitle(LastComponent(path));
  if (path) desktop->SetFolderBookmark(NSStringBookmarkUtilities::bookmarkData(NSString::fromCF(path)));
  if (path) CFRelease(path);
  desktop->SetDirty(true);
  desktop->RequestInitialization();
  return desktop;
}

void TDesktop::Initialize() {
  inherited::Initialize();
  maximumObjects_ = 100;
  gridMargin_ = 4;
  preferredSide_ = 1;
  GetThumbnails();
  showItemInfo_ = true;
  if (!DidInitializeFromArchive()) {
    if (TPreferenceHandler *prefs = Preferences()) {
      const CGFloat icon = prefs->GetIntegerValue("DefaultIconSize");
      const int32_t spacing = prefs->GetIntegerValue("DefaultGridSpacing");
      SetIconSize(CGSizeMake(icon, icon));
      SetGridSize(CGSizeMake(spacing, spacing));
      SetGridSpacing(spacing);
      SetTextSize(prefs->GetIntegerValue("DefaultTextSize"));
      SetLabelPosition(prefs->GetIntegerValue("DefaultLabelPosition"));
      SetSnapToGrid(prefs->GetBooleanValue("DefaultSnapToGrid"));
    }
    desktopSize_ = 1;
    showIconPreviews_ = true;
    sharedDesktopImage_ = false;
    frame_ = CGRectMake(0, 0, NewDesktopWidth(), 400);
    NSString *background = TDesktopApplication::defaultDesktopImage();
    SetBackgroundPath(background ? background->cf() : nullptr);
  }
  RegisterMethod("ArrangeNewObject", TMethod(&TDesktop::ArrangeNewObject));
  RegisterMethod("NewFolder", TMethod(&TDesktop::NewFolder));
  RegisterMethod("HandleMoveOperationReplaced", TMethod(&TDesktop::HandleMoveOperationReplaced));
  RegisterMethod("HandleCopyOperationReplaced", TMethod(&TDesktop::HandleCopyOperationReplaced));
  ObserveNotification("TDesktopBrowserController.Shown", TMethod(&TDesktop::HandleBrowserShown));
  ObserveNotification("TDesktopBrowserController.ModeChanged", TMethod(&TDesktop::HandleBrowserShown));
  ObserveNotification("kNotificationApplicationWillBecomeActive", TMethod(&TDesktop::HandleWillBecomeActive));
  ObserveNotification("kNotificationDidMountVolume", TMethod(&TDesktop::HandleDidMountVolume));
  ObserveNotification("kNotificationDidUnmountVolume", TMethod(&TDesktop::HandleDidUnmountVolume));
  ObserveNotification("kNotificationDesktopImageChanged", TMethod(&TDesktop::HandleDesktopImageChanged));
}

CGFloat TDesktop::NewDesktopWidth() {
  // The columns of cells end flush with the right edge: a width of whole
  // cells leaves no empty strip at the left of the first layout.
  constexpr CGFloat kWindowWidth = 600;
  const CGFloat cell = GetGridSize().width;
  if (!(cell > 0 && cell <= kWindowWidth)) return kWindowWidth;
  return std::round(kWindowWidth / cell) * cell;
}

void TDesktop::Deallocate() {
  StopObservingNotifications();
  EndStream(folderStream_);
  EndStream(volumesStream_);
  if (gSharedDesktop == this) gSharedDesktop = nullptr;
  TTimer::Invalidate(thumbnailTimer_);
  TTimer::Invalidate(updateTimer_);
  TObjectUnit::ReleaseObject(previousDropObjects_);
  // A name-conflict window still asking about a drop onto this desktop
  // answers nobody once the desktop is gone.
  if (NSArray *windows = NSApp ? NSApp->windows() : nullptr)
    for (NSUInteger i = 0; i < windows->count(); ++i)
      if (auto *conflict =
              dynamic_cast<TReplaceWindowController *>(static_cast<NSWindow *>(windows->objectAtIndex(i))->delegate()))
        if (conflict->getReplaceAction().target == this) conflict->setReplaceAction(ResponderActionInfo{});
  if (duplicateList_) {
    // A running list goes on by itself; it no longer reports here.
    reinterpret_cast<TObject *>(duplicateList_)->SetDelegate(nullptr);
    reinterpret_cast<TObject *>(duplicateList_)->Release();
    duplicateList_ = nullptr;
  }
  SetUIDelegate(nullptr);
  ReleaseDocumentState();
  ReleaseBackgroundImages();
  if (systemPictureURL_) systemPictureURL_->release();
  systemPictureURL_ = nullptr;
  ReplaceRetained<NSMutableArray>(listing_, nullptr);
  if (listedHiddenNames_) CFRelease(listedHiddenNames_);
  listedHiddenNames_ = nullptr;
  // Thumbnails still being made for the objects would come back to a canvas
  // that is gone.
  if (screenView_ || screen_) {
    TFileSystemObject::CancelPreviewOperations();
    TFolderObject::CancelPreviewOperations();
  }
  if (screenView_) {
    screenView_->release();
    screenView_ = nullptr;
  }
  // A canvas that someone else still holds no longer leads to this desktop.
  if (screen_ && screen_->GetDesktop() == this) screen_->SetDesktop(nullptr);
  TObjectUnit::ReleaseObject(screen_);
  inherited::Deallocate();
}

TDesktop *TDesktop::SharedDesktop() { return gSharedDesktop; }

CFStringRef TDesktop::SharedDesktopFolder() { return gSharedDesktop ? gSharedDesktop->GetFolderPath() : nullptr; }

FSRef TDesktop::GetFolder() {
  FSRef ref{};
  if (folderPath_) FSUtilities::FSGetPathRef(folderPath_, ref);
  return ref;
}


void TDesktop::SetFolder(const FSRef &folder) {
  CFStringRef path = FSUtilities::FSCopyPath(folder);
  if (!path) return;
  SetFolderPath(path);
  CFRelease(path);
  if (folderMissing_) {
    folderMissing_ = false;
    MonitorDirectory();
  }
}

bool TDesktop::IsFolderFound() {
  FSRef ref;
  return !folderMissing_ && folderPath_ && FSUtilities::FSGetPathRef(folderPath_, ref) && FSUtilities::FSIsFolder(ref);
}

void TDesktop::SetUIDelegate(TDesktopUIDelegate *delegate) {
  if (auto *object = dynamic_cast<NSObject *>(delegate)) object->retain();
  if (auto *old = dynamic_cast<NSObject *>(uiDelegate_)) old->release();
  uiDelegate_ = delegate;
}

bool TDesktop::IsThumbnailLatentlyVisible() {
  if (!uiDelegate_) return false;
  return uiDelegate_->desktopIsThumbnailLatentlyVisible(GetCocoaObject()).value_or(false);
}

// ---- Canvas ------------------------------------------------------------------------------------

void TDesktop::SetScreen(TScreenProtocol *screen) {
  if (screen == screen_) return;
  if (screen) screen->Retain();
  TObjectUnit::ReleaseObject(screen_);
  screen_ = screen;
  if (screen_) screen_->SetDesktop(this);
}

TScreenProtocol *TDesktop::GetScreen() {
  if (!screen_) {
    screenView_ = new TScreenView(NSZeroRect);
    screen_ = TScreen::Create(screenView_, CanvasOptionSet(kCanvasOptionViewBoundsChangeDestRect) |
                                               CanvasOptionSet(kCanvasOptionTruncatePoints) |
                                               CanvasOptionSet(kCanvasOptionRedrawDragTracking));
    screen_->SetDesktop(this);
  }
  return screen_;
}

TSpriteCanvasView *TDesktop::GetScreenView() {
  GetScreen();
  return screenView_;
}

TSpriteLayer *TDesktop::GetLayer() {
  TScreenProtocol *screen = screen_;
  return screen ? screen->GetMainLayer() : nullptr;
}

TArray *TDesktop::GetObjectTable() {
  TSpriteLayer *layer = GetLayer();
  return layer ? layer->GetTable() : nullptr;
}

// ---- Life cycle -------------------------------------------------------------------------------

void TDesktop::Load() {
  if (loaded_) return;
  GetScreen();
  if (IsFolderFound()) {
    MonitorDevices();
    MonitorDirectory();
    StartupTrace::Mark("load: folder watched");
    RebuildDirectory();
    StartupTrace::Mark("load: folder listed");
    if (!pendingObjects_) SyncDirectory();
    StartupTrace::Mark("load: synced");
  } else {
    folderMissing_ = true;
  }
  loaded_ = true;
}

bool TDesktop::Open() {
  if (IsOpen()) return false;
  if (!IsFolderFound()) {
    diagnostics::Output("Desktop folder " + CFStringToStdString(folderPath_) + " is not found.");
    return false;
  }
  if (uiDelegate_) uiDelegate_->desktopWillOpen(GetCocoaObject());
  if (TScreenProtocol *screen = GetScreen()) {
    if (NSView *view = screen->GetView()) screen->SetViewRect(view->bounds());
    screen->MakeKey();
  }
  gSharedDesktop = this;
  StartupTrace::Mark("open: loading objects");
  LoadObjects();
  StartupTrace::Mark("open: objects loaded");
  if (TScreenProtocol *screen = GetScreen()) {
    // The first objects show while the others' images are made: a frame
    // waits for no more than a few of them.
    if (auto *canvas = dynamic_cast<TSpriteCanvas *>(screen))
      canvas->SetFirstFramesBudget(kFirstFramesBudget, kLaterFramesBudget);
    screen->SetNeedsDisplay();
  }
  // Observers get the desktop itself (kept alive by the wrapper while the
  // notification is delivered) and its folder.
  TTypeDictionary *info = TTypeDictionary::Create();
  if (folderPath_) info->SetValue(CFSTR("path"), folderPath_);
  info->SetValue(CFSTR("desktop"), NSObjectWrapper::wrapperWithObject(this)->cfType());
  TResponder::PostNotification(CFSTR("TDesktop.DesktopLoaded"), this, info);
  info->Release();
  // A save refused while it did not show.
  TellTooLarge();
  return true;
}

bool TDesktop::Reopen() {
  if (!loaded_ || IsOpen()) return false;
  // The watch hands on its changes after a delay: those made just before
  // the request are taken now, so the desktop shows the folder as it is.
  if (folderStream_) FSEventStreamFlushSync(folderStream_);
  if (pendingFolderChange_ && Globals::IsAvailableForUpdates()) {
    pendingFolderChange_ = false;
    DirectoryChanged();
  }
  return Open();
}

void TDesktop::Close() {
  // Whatever the user did while it showed, the next save archives it afresh.
  if (IsOpen()) ++changeCount_;
  MakeHiddenObjects();
  if (gSharedDesktop == this) gSharedDesktop = nullptr;
  SendPreviewsInSight();
}

void TDesktop::SendPreviewsInSight() {
  TSpriteLayer *layer = GetLayer();
  if (!layer) return;
  for (TSprite *sprite : Sprites(layer))
    if (auto *object = dynamic_cast<TFileSystemObject *>(sprite); object && object->IsPreviewDeferred())
      object->SendDeferredPreview();
}

bool TDesktop::IsOpen() { return gSharedDesktop == this; }

void TDesktop::Update() {
  TTimer::Invalidate(updateTimer_);
  RebuildDirectory();
  SyncDirectory();
}

void TDesktop::Update(double delay) { TTimer::InvokeOnce(updateTimer_, delay, TMethod(&TDesktop::RunUpdateTimer), this); }

void TDesktop::RunUpdateTimer(TObject *) {
  updateTimer_ = nullptr;
  Update();
}

void TDesktop::Relocate() {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setTitle(NSSTR("Locate Folder"));
  panel->setCanChooseFiles(false);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(false);
  if (panel->runModal() != NSModalResponseOK || !panel->URL()) return;
  FSRef folder;
  NSString *path = panel->URL()->path();
  if (!path || !FSUtilities::FSGetPathRef(path->cf(), folder)) return;
  SetFolder(folder);
  Update();
  if (uiDelegate_) uiDelegate_->desktopDidRelocate(GetCocoaObject());
  Open();
}

void TDesktop::LoadObjects() {
  TSpriteLayer *layer = GetLayer();
  if (!pendingObjects_ || !layer) return;
  // Each object's file is looked at once, whatever the object asks of it.
  FSItemLooks looks;
  const bool dirty = IsDirty();
  // A file object whose file the listing does not hold would leave again at
  // once (SyncDirectory): it is not made at all, however many the document
  // names. Volumes stay while mounted, and with no listing to go by every
  // object stays, as SyncDirectory has it.
  std::unordered_set<std::string> listed;
  const bool filtered = IsFolderFound() && !listingFailed_ && listing_;
  for (NSUInteger i = 0; filtered && i < listing_->count(); ++i)
    listed.insert(static_cast<NSString *>(listing_->objectAtIndex(i))->UTF8String());
  const size_t leftOut = DecodePendingObjects(filtered ? &listed : nullptr);
  // The array owns the objects until the layer has them; the layer runs one
  // frame for all of them once they are in.
  TObjectArray *pending = pendingObjects_;
  std::vector<TDesktopObject *> placed;
  layer->BeginCoalescingSpriteActions();
  for (CFIndex i = 0; i < pending->Count(); ++i) {
    auto *object = dynamic_cast<TDesktopObject *>(pending->GetObjectValue(i));
    if (!object) continue;
    object->SetLayer(layer);
    object->AlignVerticalAxis();
    placed.push_back(object);
  }
  // The objects of the grid show at their places, or near them while those
  // lie outside the canvas; the others are kept inside it.
  ShowObjectsWithinCanvas();
  for (TDesktopObject *object : placed)
    if (!object->IsPlacedOnGrid()) object->Constrain();
  for (TDesktopObject *object : placed) object->LoadedFromDesktop();
  ReleasePendingObjects();
  layer->EndCoalescingSpriteActions();
  // Putting the document's objects back where it keeps them changes nothing
  // in the document: only what the folder added or took since marks the
  // desktop changed, so an unchanged desktop is not rewritten at close.
  SetDirty(dirty || leftOut > 0);
  SyncDirectory();
  AdjustObjects();
  layer->SortTableByVerticalAxis();
}

void TDesktop::AdjustObjects() {
  TSpriteLayer *layer = GetLayer();
  if (!layer) return;
  const CGSize cell = GetGridSize();
  bool anyResized = false;
  for (TSprite *sprite : Sprites(layer)) {
    auto *object = dynamic_cast<TDesktopObject *>(sprite);
    if (!object) continue;
    const bool resized = !CGSizeEqualToSize(object->GetFrame().size, cell);
    object->AdjustFrame();
    if (resized) {
      object->HandleGridSizeChanged();
      object->SetNeedsComposite();
      anyResized = true;
    }
  }
  // Objects of another size show in other cells, and the canvas reaches
  // down to the whole of the lowest (its title too).
  if (anyResized) ShowObjectsWithinCanvas();
  FitCanvasToObjects();
  if (TScreenProtocol *screen = GetScreen()) screen->SetNeedsDisplay();
}

// ---- Listing ---------------------------------------------------------------------------------

bool TDesktop::IsListedPathHidden(CFStringRef path) const {
  return LSIsNameInvisible(LastComponent(path), listedHiddenNames_);
}

bool TDesktop::RebuildDirectory() {
  // A folder that is gone keeps its last listing: its objects stay until
  // it is found again or relocated.
  if (!IsFolderFound()) return false;
  NSError *error = nullptr;
  NSArray *names = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(NSString::fromCF(folderPath_), &error);
  if (!names) {
    // Read as empty, every object would go and the empty desktop would be
    // saved over the user's arrangement: the last listing stands instead.
    if (!listingFailed_) {
      diagnostics::WarningFormat(
          "the folder %s cannot be listed (%s); its desktop keeps what it shows and lists it again at its next change.",
          CFStringToStdString(folderPath_).c_str(),
          error ? error->localizedDescription()->UTF8String() : "unknown error");
    }
    listingFailed_ = true;
    return false;
  }
  listingFailed_ = false;
  entryCount_ = 0;
  ReplaceRetained<NSMutableArray>(listing_, NSMutableArray::array());
  // The folder's own list of hidden names is read once for the whole listing.
  if (listedHiddenNames_) CFRelease(listedHiddenNames_);
  listedHiddenNames_ = LSCopyListedHiddenNames(folderPath_);
  // The excluded places that are entries of this folder, by name: only the
  // entries listed get a path made.
  NSString *folder = NSString::fromCF(folderPath_);
  NSMutableArray *excluded = NSMutableArray::array();
  NSArray *excludedPaths = TDesktopApplication::fileSystemExcludePaths();
  for (NSUInteger i = 0; i < excludedPaths->count(); ++i) {
    auto *path = static_cast<NSString *>(excludedPaths->objectAtIndex(i));
    if (path->stringByDeletingLastPathComponent()->isEqualToString(folder)) excluded->addObject(path->lastPathComponent());
  }
  // Every entry the desktop holds an object for, with its rank, and the
  // first newcomers, as many as the listing takes, in the folder's order.
  const std::unordered_map<std::string, ShownRank> held = HeldPaths();
  std::string folderPath = folder->UTF8String();
  if (folderPath.empty() || folderPath.back() != '/') folderPath += '/';
  struct Candidate {
    NSString *name;
    bool held;
    ShownRank rank;
  };
  std::vector<Candidate> candidates;
  CFIndex newcomerCount = 0;
  const NSUInteger count = names->count();
  for (NSUInteger i = 0; i < count; ++i) {
    auto *name = static_cast<NSString *>(names->objectAtIndex(i));
    if (CFStringCompare(name->cf(), kDocumentName, 0) == kCFCompareEqualTo) continue;
    if (IsExcluded(excluded, name->cf())) continue;
    if (!showHiddenFiles_ && LSIsNameInvisible(name->cf(), listedHiddenNames_)) continue;
    ++entryCount_;
    ShownRank rank;
    const bool isHeld = IsHeldPath(held, folderPath + name->UTF8String(), rank);
    if (!isHeld && newcomerCount >= maximumObjects_) continue;
    if (!isHeld) ++newcomerCount;
    candidates.push_back({name, isHeld, rank});
  }
  // More than the desktop shows: the first in rank stay (the folder's order
  // among equals), listed in the folder's order.
  std::vector<bool> shown(candidates.size(), true);
  if (CFIndex(candidates.size()) > maximumObjects_) {
    std::vector<size_t> ranked(candidates.size());
    for (size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(), [&](size_t a, size_t b) {
      return IsShownBefore(candidates[a].held, candidates[a].rank, candidates[b].held, candidates[b].rank);
    });
    for (size_t i = size_t(maximumObjects_); i < ranked.size(); ++i) shown[ranked[i]] = false;
  }
  gaveWay_.clear();
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (shown[i])
      listing_->addObject(folder->stringByAppendingPathComponent(candidates[i].name));
    else if (candidates[i].held)
      gaveWay_.insert(folderPath + candidates[i].name->UTF8String());
  }
  const int32_t previousOverflow = overflowCount_;
  overflowCount_ = entryCount_ - int32_t(listing_->count());
  diagnostics::TraceFormat("desktop listing: %d entries, %lu shown", int(entryCount_),
                           static_cast<unsigned long>(listing_->count()));
  if (overflowCount_ != previousOverflow && uiDelegate_) uiDelegate_->desktopOverflowCountChanged(GetCocoaObject());
  if (overflowCount_ > 0) {
    // Each file's date is read once, then the listing is ordered by it.
    std::vector<std::pair<double, NSString *>> dated;
    for (NSUInteger i = 0; i < listing_->count(); ++i) {
      auto *path = static_cast<NSString *>(listing_->objectAtIndex(i));
      dated.emplace_back(ModificationTime(path->cf()), path);
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    NSMutableArray *sorted = NSMutableArray::arrayWithCapacity(dated.size());
    for (const auto &entry : dated) sorted->addObject(entry.second);
    ReplaceRetained<NSMutableArray>(listing_, sorted);
  }
  folderFoundAtListing_ = IsFolderFound();
  return true;
}

bool TDesktop::IsShownBefore(bool heldA, const ShownRank &a, bool heldB, const ShownRank &b) {
  if (a.actOrder != b.actOrder) return a.actOrder > b.actOrder;
  if (a.arranged != b.arranged) return a.arranged;
  if (heldA != heldB) return heldA;
  return a.arrival < b.arrival;
}

std::unordered_map<std::string, TDesktop::ShownRank> TDesktop::HeldPaths() {
  std::unordered_map<std::string, ShownRank> held;
  auto add = [&held](TObject *value) {
    if (auto *object = dynamic_cast<TFileSystemObject *>(value); object && object->GetPath())
      held[CFStringToStdString(object->GetPath())] = {object->GetActOrder(),
                                                      object->IsContained() || object->IsGrouped(),
                                                      object->GetListedArrival()};
  };
  if (TSpriteLayer *layer = GetLayer())
    for (TSprite *sprite : Sprites(layer)) add(sprite);
  for (CFIndex i = 0; pendingObjects_ && i < pendingObjects_->Count(); ++i) add(pendingObjects_->GetObjectValue(i));
  for (const LeftEntry &left : leftEntries_)
    held.emplace(left.path, ShownRank{TDesktopObject::ArchivedActOrder(left.archive), false, left.arrival});
  return held;
}

bool TDesktop::IsHeldPath(const std::unordered_map<std::string, ShownRank> &held, const std::string &path,
                          ShownRank &rank) const {
  if (auto found = held.find(path); found != held.end()) {
    rank = found->second;
    return true;
  }
  if (!pendingDocument_ || pendingDecoded_) return false;
  const CFIndex index = pendingDocument_->IndexOfPath(path);
  if (index < 0) return false;
  rank = {TDesktopObject::ArchivedActOrder(
              static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(pendingDocument_->Entries(), index))),
          false, 0};
  return true;
}

TDesktopObjectProtocol *TDesktop::FindObject(CFStringRef path, const TObjectClass *cls) {
  TSpriteLayer *layer = GetLayer();
  if (!layer || !path) return nullptr;
  const TObjectClass &wanted = cls ? *cls : TFileSystemObject::StaticClass();
  for (TSprite *sprite : Sprites(layer)) {
    auto *object = dynamic_cast<TFileSystemObject *>(sprite);
    if (object && object->GetClass().InheritsFrom(wanted) && object->GetPath() &&
        CFStringCompare(object->GetPath(), path, 0) == kCFCompareEqualTo)
      return object;
  }
  return nullptr;
}

TDesktopObjectProtocol *TDesktop::FindObject(CFStringRef path) { return FindObject(path, nullptr); }

bool TDesktop::ContainsFile(CFStringRef path) { return FindObject(path) != nullptr; }

bool TDesktop::ContainsFile(const FSRef &file) {
  CFStringRef path = FSUtilities::FSCopyPath(file);
  const bool found = path && ContainsFile(path);
  if (path) CFRelease(path);
  return found;
}

// ---- Synchronisation ---------------------------------------------------------------------------

void TDesktop::MakeListedObject(NSString *path, TScreenProtocol *screen, bool fade) {
  FSRef ref;
  if (!path || !FSUtilities::FSGetPathRef(path->cf(), ref)) return;
  TFileSystemObject *object = MakeReturnedObject(path, fade);
  if (!object) {
    // The place is chosen before the object exists, so that it does not
    // block the cell it is about to take.
    const CGRect cell = FindNextPreferredCell();
    {
      cellBeingTaken_ = cell;
      struct Forget {
        std::optional<CGRect> &cell;
        ~Forget() { cell.reset(); }
      } forget{cellBeingTaken_};
      object = TFileSystemObject::FileWithPath(path->cf(), screen, fade);
    }
    if (!object) return;
    object->SetLocation(cell.origin);
    object->SetListedArrival(++listedArrivals_);
  }
  DropSetAsideEntry(path->cf());
  SetDirty(true);
  TResponder::PostNotification(CFSTR("TDesktop.AddedObject"), object, nullptr);
}

TFileSystemObject *TDesktop::MakeReturnedObject(NSString *path, bool fade) {
  TSpriteLayer *layer = GetLayer();
  uint64_t arrival = 0;
  CFDictionaryRef entry = layer ? TakeLeftEntry(path->UTF8String(), &arrival) : nullptr;
  if (!entry) return nullptr;
  TObject *decoded = TObjectUnit::AllocateFromDictionary(entry, this);
  CFRelease(entry);
  auto *object = dynamic_cast<TFileSystemObject *>(decoded);
  CFStringRef archived = object ? object->GetPath() : nullptr;
  if (!archived || CFStringCompare(archived, path->cf(), 0) != kCFCompareEqualTo ||
      &object->GetClass() != &TFileSystemObject::ClassForPath(path->cf())) {
    if (decoded) decoded->Release();
    return nullptr;
  }
  // On the canvas before anything is measured: it lays out as an object of
  // this desktop now (a member of a container that went comes back as an
  // icon with its title, not as the container's row it was), at its place.
  object->SetLayer(layer);
  object->Release();  // the layer keeps it
  object->AdjustFrame();
  const CGRect frame = object->GetFrame();
  // A place below the rows that the canvas kept when its objects went is
  // inside once the canvas has grown for it again.
  if (CanvasGrowsDownward() && CGRectGetMaxY(frame) > CGRectGetMaxY(GetBounds()))
    FitCanvasToObjects(CGRectGetMaxY(frame));
  // Its place, while clear and inside the canvas; else the clear cell
  // nearest to it.
  const CGRect bounds = GetBounds();
  if (!CGRectIsEmpty(bounds) && (!CGRectContainsRect(bounds, frame) || !IsPlaceClear(frame, object))) {
    const CGPoint centre = CGPointMake(std::clamp(CGRectGetMidX(frame), CGRectGetMinX(bounds), CGRectGetMaxX(bounds) - 1),
                                       std::clamp(CGRectGetMidY(frame), CGRectGetMinY(bounds), CGRectGetMaxY(bounds) - 1));
    object->SetLocation(CGUtilities::CGRectCenter(frame, FindNearestClearCell(centre, object)).origin);
  }
  object->SetNewFlag(false);
  object->SetListedArrival(arrival);
  if (fade) object->Fade(true);
  return object;
}

void TDesktop::RememberLeftObject(TFileSystemObject *object) {
  // Only the folder's own files come back through its listing (a volume
  // comes back as a volume).
  NSString *path = object && object->GetPath() ? NSString::fromCF(object->GetPath()) : nullptr;
  if (!path || !folderPath_ || !path->stringByDeletingLastPathComponent()->isEqualToString(NSString::fromCF(folderPath_)))
    return;
  TArchiver *archive = object->CopyArchive();
  RememberLeftEntry(CFStringToStdString(object->GetPath()), static_cast<CFDictionaryRef>(archive->CFType()),
                    object->GetListedArrival());
  archive->Release();
}

void TDesktop::RememberLeftEntry(const std::string &path, CFDictionaryRef entry, uint64_t arrival) {
  if (!entry) return;
  if (CFDictionaryRef older = TakeLeftEntry(path)) CFRelease(older);
  if (CFIndex(leftEntries_.size()) >= maximumObjects_ && !leftEntries_.empty()) {
    CFRelease(leftEntries_.front().archive);
    leftEntries_.erase(leftEntries_.begin());
  }
  leftEntries_.push_back({path, CFDictionaryCreateCopy(nullptr, entry), arrival});
}

CFDictionaryRef TDesktop::TakeLeftEntry(const std::string &path, uint64_t *arrival) {
  auto left = std::find_if(leftEntries_.begin(), leftEntries_.end(), [&](const LeftEntry &e) { return e.path == path; });
  if (left == leftEntries_.end()) return nullptr;
  CFDictionaryRef entry = left->archive;
  if (arrival) *arrival = left->arrival;
  leftEntries_.erase(left);
  return entry;
}

void TDesktop::ForgetLeftEntries() {
  for (LeftEntry &left : leftEntries_) CFRelease(left.archive);
  leftEntries_.clear();
}

void TDesktop::ScheduleHiddenObjects() {
  if (hiddenPending_.empty() || hiddenScheduled_) return;
  hiddenScheduled_ = true;
  Retain();
  // Once the objects in sight are drawn, and not at once: a frame reaches
  // the screen when the loop next waits.
  struct Waiter {
    static void Wait(TDesktop *desktop, int left) {
      NSPerformAfterDelay(
          [desktop, left] {
            auto *canvas = dynamic_cast<TSpriteCanvas *>(desktop->GetScreen());
            if (canvas && canvas->IsDrawingFirstFrames() && left > 0) return Wait(desktop, left - 1);
            desktop->hiddenScheduled_ = false;
            desktop->MakeHiddenObjects();
            desktop->Release();
          },
          kHiddenObjectsDelay);
    }
  };
  Waiter::Wait(this, kHiddenObjectsWaits);
}

void TDesktop::MakeHiddenObjects() {
  if (hiddenPending_.empty()) return;
  std::vector<std::string> pending;
  pending.swap(hiddenPending_);
  TScreenProtocol *screen = GetScreen();
  TSpriteLayer *layer = GetLayer();
  if (!screen || !layer) return;
  std::unordered_map<std::string, bool> shown;
  for (TSprite *sprite : Sprites(layer))
    if (auto *object = dynamic_cast<TFileSystemObject *>(sprite); object && object->GetPath())
      shown.emplace(CFStringToStdString(object->GetPath()), true);
  // The paths are the listing's bytes: a name that is no UTF-8 is made as
  // it stands, not lost on the way back to a string.
  for (const std::string &path : pending)
    if (!shown.count(path)) MakeListedObject(NSFileSystemPathString(path), screen, false);
  SyncSmartGroups(false);
}

void TDesktop::SyncDirectory() {
  TSpriteLayer *layer = GetLayer();
  // What waits for the first frame is listed again below.
  hiddenPending_.clear();
  if (!layer || pendingObjects_ || !IsFolderFound() || listingFailed_ || !listing_) return;
  TScreenProtocol *screen = GetScreen();
  FSItemLooks looks;
  // The listed paths, for telling listed from unlisted objects at once.
  std::unordered_map<std::string, bool> listed;
  const NSUInteger count = listing_ ? listing_->count() : 0;
  for (NSUInteger i = 0; i < count; ++i)
    listed.emplace(static_cast<NSString *>(listing_->objectAtIndex(i))->UTF8String(), true);

  std::vector<TFileSystemObject *> removals;
  std::unordered_map<std::string, TFileSystemObject *> shown;
  for (TSprite *sprite : Sprites(layer)) {
    auto *object = dynamic_cast<TFileSystemObject *>(sprite);
    if (!object) continue;
    const std::string path = object->GetPath() ? CFStringToStdString(object->GetPath()) : std::string();
    if (IsDocumentPath(object->GetPath())) {
      removals.push_back(object);
      continue;
    }
    // Volumes and other persistent objects stay while their files exist,
    // listed or not; so does whatever a file operation is working on.
    const bool kept = (object->IsPersistent() && object->Exists()) || object->IsPerformingOperation() ||
                      object->IsDestroying() || listed.count(path);
    if (!kept) {
      // Archived before its group lets it go: the archive keeps the
      // reference by which the group takes it back. One that gave way to
      // others is held no more.
      if (!gaveWay_.count(path)) RememberLeftObject(object);
      TResponder::PostNotification(CFSTR("TDesktop.WillRemoveObject"), object, nullptr);
      object->StopAnimation();
      removals.push_back(object);
    } else if (!path.empty()) {
      shown.emplace(path, object);
    }
  }
  for (TFileSystemObject *object : removals) object->Remove();
  // Objects come and go with the folder: the document changes with them.
  if (!removals.empty()) SetDirty(true);

  std::vector<NSString *> fresh;
  for (NSUInteger i = 0; i < count; ++i) {
    auto *path = static_cast<NSString *>(listing_->objectAtIndex(i));
    auto found = shown.find(path->UTF8String());
    if (found != shown.end())
      found->second->MonitoredFromDirectory();
    else if (showHiddenFiles_ || !IsListedPathHidden(path->cf()))
      fresh.push_back(path);
  }
  const bool fade = CFIndex(fresh.size()) > kMaximumFadedObjects ? false : fadeNewObjects_;
  const CGRect sight = defersHiddenObjects_ ? GetVisibleBounds() : CGRectZero;
  auto outOfSight = [&](CGRect cell) { return !CGRectIntersectsRect(cell, sight) || !IsCellAvailable(cell); };
  for (size_t i = 0; i < fresh.size(); ++i) {
    // Once the next cell is out of sight (below the part shown, or the
    // corner cell of a full canvas) the rest wait for the first frame, and
    // are then made in the same order.
    if (defersHiddenObjects_ && outOfSight(FindNextPreferredCell(false))) {
      for (size_t j = i; j < fresh.size(); ++j) hiddenPending_.emplace_back(fresh[j]->UTF8String());
      break;
    }
    MakeListedObject(fresh[i], screen, fade);
  }
  // Files that came while the desktop shows are made after the next frame
  // too, not only when the popover's background is next drawn.
  ScheduleHiddenObjects();
  StartupTrace::Mark("sync: objects made");
  SyncSmartGroups(fade);
  SyncDevices();
  // Objects that went leave their rows.
  FitCanvasToObjects();
}

bool TDesktop::VerifyDeviceAccessibility() {
  if (!showDevices_) return true;
  if (SandboxUtilities::RequestDirectoryAccessOutsideContainer(NSSTR("/Volumes"), "VolumesBookmark") &&
      SandboxUtilities::RequestDirectoryAccessOutsideContainer(NSSTR("/"), "RootBookmark"))
    return true;
  showDevices_ = false;
  return false;
}

void TDesktop::AddDeviceObject(CFStringRef path) {
  const TObjectClass *deviceClass = DeviceClass();
  TScreenProtocol *screen = GetScreen();
  if (!deviceClass || !screen || !path) return;
  const CGRect cell = FindNextPreferredCell();
  TFileSystemObject *object = TFileSystemObject::CreateOfClass(*deviceClass, path, screen);
  if (!object) return;
  object->AdjustFrame();
  object->SetLocation(cell.origin);
  object->Fade(true);
  object->Release();
}

void TDesktop::SyncDevices() {
  TSpriteLayer *layer = GetLayer();
  if (!layer) return;
  MonitorDevices();
  NSArray *volumes = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths();
  NSArray *excluded = TDesktopApplication::fileSystemExcludePaths();
  if (showDevices_ && VerifyDeviceAccessibility() && volumes)
    for (NSUInteger i = 0; i < volumes->count(); ++i) {
      CFStringRef volume = static_cast<NSString *>(volumes->objectAtIndex(i))->cf();
      if (!IsExcluded(excluded, volume) && !ContainsFile(volume)) AddDeviceObject(volume);
    }
  const TObjectClass *deviceClass = DeviceClass();
  if (!deviceClass) return;
  std::vector<std::string> kept;
  for (TSprite *sprite : Sprites(layer)) {
    if (!IsDeviceObject(sprite, deviceClass)) continue;
    auto *device = static_cast<TFileSystemObject *>(sprite);
    CFStringRef path = device->GetPath();
    const bool mounted = path && volumes && volumes->containsObject(NSString::fromCF(path));
    const std::string key = path ? CFStringToStdString(path) : std::string();
    const bool duplicate = std::find(kept.begin(), kept.end(), key) != kept.end();
    if (!showDevices_ || !mounted || IsExcluded(excluded, path) || duplicate)
      device->Remove();
    else
      kept.push_back(key);
  }
}

// ---- Streams ---------------------------------------------------------------------------------

void TDesktop::EndStream(FSEventStreamRef &stream) {
  if (!stream) return;
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  stream = nullptr;
}

namespace {

// A started stream of events since now for the one path on the current run
// loop; nil, after a warning line that names the caller, when none is made.
FSEventStreamRef StartStream(CFStringRef path, FSEventStreamCallback callback, void *info,
                             FSEventStreamCreateFlags flags, const char *caller) {
  const void *values[] = {path};
  CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  FSEventStreamContext context{0, info, nullptr, nullptr, nullptr};
  FSEventStreamRef stream = FSEventStreamCreate(nullptr, callback, &context, paths, kFSEventStreamEventIdSinceNow,
                                                kStreamLatency, flags | kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(paths);
  if (!stream) {
    diagnostics::WarningFormat("FSEventStreamCreate failed to create stream (%s).", caller);
    return nullptr;
  }
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  FSEventStreamStart(stream);
  return stream;
}

}  // namespace

void TDesktop::MonitorDirectory() {
  EndStream(folderStream_);
  if (!folderPath_) return;
  // Only the folder's own path counts (the callback), so the folders below
  // it are not watched: no walk of the whole tree at every open.
  folderStream_ = StartStream(folderPath_, FolderStreamCallback, this,
                              kFSEventStreamCreateFlagNoDefer | kFSEventStreamCreateFlagWatchRoot |
                                  kFSEventStreamCreateFlagRootsOnly,
                              "MonitorDirectory");
}

void TDesktop::MonitorDevices() {
  if (!showDevices_) {
    EndStream(volumesStream_);
    return;
  }
  if (volumesStream_ || !VerifyDeviceAccessibility()) return;
  volumesStream_ = StartStream(CFSTR("/Volumes"), VolumesStreamCallback, this, kFSEventStreamCreateFlagNone,
                               "MonitorDevices");
}

void TDesktop::FolderStreamCallback(ConstFSEventStreamRef, void *info, size_t count, void *paths,
                                    const FSEventStreamEventFlags[], const FSEventStreamEventId[]) {
  auto *desktop = static_cast<TDesktop *>(info);
  auto array = static_cast<CFArrayRef>(paths);
  for (size_t i = 0; i < count; ++i) {
    auto path = static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, CFIndex(i)));
    NSString *standard = NSString::fromCF(path)->stringByStandardizingPath();
    if (desktop->folderPath_ && standard && CFStringCompare(standard->cf(), desktop->folderPath_, 0) == kCFCompareEqualTo) {
      desktop->DirectoryChanged();
      return;
    }
  }
}

void TDesktop::VolumesStreamCallback(ConstFSEventStreamRef, void *info, size_t count, void *,
                                     const FSEventStreamEventFlags flags[], const FSEventStreamEventId[]) {
  auto *desktop = static_cast<TDesktop *>(info);
  if (desktop->pendingObjects_ || !desktop->showDevices_) return;
  // Mounts arrive as the workspace's notification; the stream serves unmounts.
  for (size_t i = 0; i < count; ++i)
    if (flags[i] & kFSEventStreamEventFlagUnmount) {
      desktop->SyncDevices();
      return;
    }
}

void TDesktop::DirectoryChanged() {
  // The folder vanished since it was listed: said once, as the listing's
  // view of the folder follows.
  if (!IsFolderFound() && folderFoundAtListing_) {
    folderMissing_ = true;
    folderFoundAtListing_ = false;
    if (uiDelegate_) uiDelegate_->desktopDirectoryChangedAvailability(GetCocoaObject());
  }
  TSpriteLayer *layer = GetLayer();
  if (!IsFolderFound() || !layer) return;
  if (!Globals::IsAvailableForUpdates()) {
    pendingFolderChange_ = true;
    return;
  }
  FSItemLooks looks;
  for (TSprite *sprite : Sprites(layer))
    if (auto *object = dynamic_cast<TFileSystemObject *>(sprite); object && object->Exists()) object->DesktopChanged();
  fadeNewObjects_ = IsOpen();
  const bool listed = RebuildDirectory();
  if (listed) SyncDirectory();
  fadeNewObjects_ = false;
  // Nothing was read: nothing changed, and the next change lists it again.
  if (!listed) return;
  SetDirty(true);
  if (!IsOpen()) {
    if (IsThumbnailLatentlyVisible())
      TTimer::InvokeOnce(thumbnailTimer_, 1.0, TMethod(&TDesktop::UpdateImageInBackground), this);
    else
      thumbnailOutdated_ = true;
  }
}

void TDesktop::UpdateImageInBackground(TObject *) {
  thumbnailTimer_ = nullptr;
  // A desktop never opened places its document's objects first.
  LoadObjects();
  UpdateImage();
}

// ---- Notifications ---------------------------------------------------------------------------

void TDesktop::HandleDesktopImageChanged(TNotification *) { ReloadChangedSystemPicture(); }

void TDesktop::HandleWillBecomeActive(TNotification *) {
  ReloadChangedSystemPicture();
  if (!pendingFolderChange_) return;
  pendingFolderChange_ = false;
  DirectoryChanged();
}

void TDesktop::HandleDidMountVolume(TNotification *notification) {
  if (pendingObjects_ || !showDevices_ || !VerifyDeviceAccessibility() || !notification) return;
  CFStringRef path = notification->CopyStringValue("NSDevicePath");
  if (path && !ContainsFile(path)) AddDeviceObject(path);
  if (path) CFRelease(path);
}

void TDesktop::HandleDidUnmountVolume(TNotification *notification) {
  if (notification) notification->Show();
  SyncDevices();
}

// ---- Cocoa handle ----------------------------------------------------------------------------

TDesktop *NSObjectWrapperDesktop::wrappedDesktop(const NSObjectWrapper *wrapper) {
  return wrapper ? dynamic_cast<TDesktop *>(wrapper->wrappedObject()) : nullptr;
}

// ---- Settings ------------------------------------------------------------------------------

void TDesktop::SetGridSize(CGSize size) { gridSize_ = CGSizeMake(ClampSize(size.width), ClampSize(size.height)); }

void TDesktop::SetGridSpacing(int32_t spacing) { gridSpacing_ = std::clamp<int32_t>(spacing, 0, int32_t(kMaximumSize)); }

void TDesktop::SetIconSize(CGSize size) { iconSize_ = CGSizeMake(ClampSize(size.width), ClampSize(size.height)); }

void TDesktop::SetTextSize(int32_t size) { textSize_ = std::clamp<int32_t>(size, 1, kMaximumTextSize); }

NSFont *TDesktop::GetTitleFont() { return NSFont::boldSystemFontOfSize(textSize_); }

CGFloat TDesktop::GetTitleLineHeight() {
  // Every cell search asks for the cell size, and measuring a font is far
  // slower than the search: the height is kept for the text size.
  if (lineHeightTextSize_ != textSize_) {
    NSFont *font = GetTitleFont();
    lineHeight_ = font ? std::round(font->ascender() - font->descender()) : std::round(textSize_ * 1.25);
    lineHeightTextSize_ = textSize_;
  }
  return lineHeight_;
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
  TSpriteLayer *layer = GetLayer();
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
  TSpriteLayer *layer = GetLayer();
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

namespace {

// The cells' holders as IsCellAvailable sees them, read once for a whole
// search: a search visits many cells, and each object's frame on the canvas
// is worth reading once rather than once per cell.
class CellHolders {
 public:
  // The object `except` holds no cell: it is the one looking for a cell.
  explicit CellHolders(TSpriteLayer *layer, const TDesktopObjectProtocol *except = nullptr) {
    if (layer) holders_.reserve(size_t(layer->GetSpriteCount()));
    for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i) {
      auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i));
      if (!object || object == except || !object->IsVisible() || !object->ConsumesGridCells()) continue;
      const CGRect frame = object->GetNavigationFrame();
      // A null frame holds no cell.
      if (!CGRectIsNull(frame)) holders_.push_back({CGRectStandardize(frame), object->IsDragging()});
    }
  }
  // The bottom of the lowest holder: every cell below it is free.
  CGFloat Bottom() const {
    CGFloat bottom = -CGFLOAT_MAX;
    for (const Holder &holder : holders_) bottom = std::max(bottom, CGRectGetMaxY(holder.frame));
    return bottom;
  }
  // Free, or held first (in table order) by an object being dragged.
  bool IsAvailable(CGRect cell) const {
    // As CGRectIntersectsRect, on frames made standard once: a search
    // tests every holder against hundreds of cells.
    if (CGRectIsNull(cell)) return true;
    cell = CGRectStandardize(cell);
    const CGFloat cellMaxX = cell.origin.x + cell.size.width, cellMaxY = cell.origin.y + cell.size.height;
    for (const Holder &holder : holders_) {
      const CGRect &h = holder.frame;
      if (std::min(h.origin.x + h.size.width, cellMaxX) - std::max(h.origin.x, cell.origin.x) > 0 &&
          std::min(h.origin.y + h.size.height, cellMaxY) - std::max(h.origin.y, cell.origin.y) > 0)
        return holder.dragging;
    }
    return true;
  }

 private:
  struct Holder {
    CGRect frame;
    bool dragging;
  };
  std::vector<Holder> holders_;
};

// Where a walk of the columns from the right starts: the first cell moved
// right a cell at a time (once at least) until one more would pass the
// right edge of the bounds.
CGFloat ColumnWalkStart(CGRect bounds, CGRect first) {
  CGRect cell = first;
  do {
    cell.origin.x += cell.size.width;
  } while (CGRectGetMaxX(cell) + cell.size.width <= CGRectGetMaxX(bounds));
  return cell.origin.x;
}

// The x of the rightmost cell of a row of the bounds.
CGFloat RightmostColumn(CGRect bounds, CGRect first) {
  return std::min(ColumnWalkStart(bounds, first), CGRectGetMaxX(bounds) - first.size.width);
}

// The first free cell in the rows below the whole rows of the bounds (the
// rows a canvas that grows downward makes as it needs them), each row
// walked from its right end or from its left; below the lowest holder
// every cell is free. None for cells of no size, or a row of no column.
std::optional<CGRect> FindCellBelow(const CellHolders &holders, CGRect bounds, CGSize size, CGFloat rightColumn,
                                    bool fromRight) {
  if (!(size.width > 0 && size.height > 0 && std::isfinite(size.height) && bounds.size.height >= 0 &&
        std::isfinite(bounds.size.height)))
    return std::nullopt;
  const CGFloat bottom = holders.Bottom();
  const CGFloat left = CGRectGetMinX(bounds);
  const CGFloat firstBelow = CGRectGetMinY(bounds) + std::floor(bounds.size.height / size.height) * size.height;
  CGRect below = CGRectMake(rightColumn, firstBelow, size.width, size.height);
  for (;; below.origin.y += size.height) {
    if (fromRight) {
      for (below.origin.x = rightColumn; below.origin.x >= left; below.origin.x -= size.width)
        if (holders.IsAvailable(below)) return below;
    } else {
      for (below.origin.x = left; below.origin.x <= rightColumn; below.origin.x += size.width)
        if (holders.IsAvailable(below)) return below;
    }
    if (below.origin.y > bottom) return std::nullopt;  // no column at all
  }
}

// What the objects draw (icons, titles) that a place must keep clear of,
// as IsPlaceClear takes them, read once for a whole search.
class ClearOf {
 public:
  ClearOf(TSpriteLayer *layer, const TDesktopObjectProtocol *object) {
    for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i) {
      auto *other = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i));
      if (!other || other == object || !other->IsVisible() || !other->ConsumesGridCells() || other->IsDragging())
        continue;
      std::vector<CGRect> parts;
      other->AddDrawnParts(parts);
      for (const CGRect &part : parts)
        if (IsFinite(part) && !CGRectIsEmpty(part)) parts_.push_back(CGRectStandardize(part));
    }
  }
  // Whether the parts, moved by the offset, meet none of the others'.
  bool IsClear(const std::vector<CGRect> &parts, CGPoint offset) const {
    return std::none_of(parts.begin(), parts.end(), [&](const CGRect &part) {
      const CGRect moved = CGRectOffset(part, offset.x, offset.y);
      return std::any_of(parts_.begin(), parts_.end(),
                         [&](const CGRect &other) { return CGRectIntersectsRect(other, moved); });
    });
  }
  size_t Count() const { return parts_.size(); }
  // The bottom of the lowest of them: every place below it is clear.
  CGFloat Bottom() const {
    CGFloat bottom = -CGFLOAT_MAX;
    for (const CGRect &part : parts_) bottom = std::max(bottom, CGRectGetMaxY(part));
    return bottom;
  }

 private:
  std::vector<CGRect> parts_;
};

// What the object draws, with the frame it stands in now; a frame alone
// stands for an object not given.
CGRect DrawnParts(TDesktopObjectProtocol *object, CGRect frame, std::vector<CGRect> &parts) {
  auto *own = dynamic_cast<TDesktopObject *>(object);
  if (!own) {
    parts.push_back(frame);
    return frame;
  }
  own->AddDrawnParts(parts);
  return own->GetFrame();
}

}  // namespace

bool TDesktop::IsPlaceClear(CGRect frame, TDesktopObjectProtocol *object) {
  std::vector<CGRect> parts;
  const CGRect now = DrawnParts(object, frame, parts);
  return ClearOf(GetLayer(), object)
      .IsClear(parts, CGPointMake(CGRectGetMinX(frame) - CGRectGetMinX(now), CGRectGetMinY(frame) - CGRectGetMinY(now)));
}

CGRect TDesktop::FindNearestClearCell(CGPoint point, TDesktopObjectProtocol *object) {
  const CGRect bounds = GetAvailableObjectBounds();
  const CGSize cell = GetGridSize();
  std::vector<CGRect> parts;
  const CGRect now = DrawnParts(object, CGRect{CGPointZero, cell}, parts);
  const CGSize size = now.size;
  if (!(cell.width > 0 && cell.height > 0) || !IsFinite(CGRect{point, size})) return FindCellAtPoint(point);
  const ClearOf others(GetLayer(), object);
  const long columns = long(std::floor(bounds.size.width / cell.width));
  const long rows = long(std::floor(bounds.size.height / cell.height));
  // The columns of cells, and a column at the canvas's left edge where the
  // cells leave a strip there: an object put down in the strip, or near
  // it, finds its place there (clear of the first column's icons and
  // titles) rather than in a free cell across the desktop.
  std::vector<CGFloat> lefts;
  for (long column = 0; column < columns; ++column) lefts.push_back(CGRectGetMinX(bounds) + CGFloat(column) * cell.width);
  if (columns > 0 && CGRectGetMinX(GetBounds()) < CGRectGetMinX(bounds)) lefts.push_back(CGRectGetMinX(GetBounds()));
  // The nearest clear cell of the rows from `first` up to `last`.
  auto nearestIn = [&](long first, long last) {
    std::optional<CGRect> nearest;
    CGFloat nearestDistance = std::numeric_limits<CGFloat>::infinity();
    for (long row = first; row < last; ++row)
      for (CGFloat left : lefts) {
        const CGPoint origin = CGPointMake(left, CGRectGetMinY(bounds) + CGFloat(row) * cell.height);
        const CGRect candidate = CGRect{origin, cell};
        const CGRect placed = CGUtilities::CGRectCenter(CGRect{CGPointZero, size}, candidate);
        const CGFloat distance = std::hypot(CGRectGetMidX(placed) - point.x, CGRectGetMidY(placed) - point.y);
        if (distance < nearestDistance &&
            others.IsClear(parts, CGPointMake(CGRectGetMinX(placed) - CGRectGetMinX(now),
                                              CGRectGetMinY(placed) - CGRectGetMinY(now)))) {
          nearest = candidate;
          nearestDistance = distance;
        }
      }
    return nearest;
  };
  std::optional<CGRect> nearest = nearestIn(0, rows);
  // None in the canvas's rows: on a canvas that grows, the rows below, down
  // to one below every other object where every cell is clear (no more
  // rows than objects, wherever one may stand); the canvas grows to hold
  // the cell.
  if (!nearest && CanvasGrowsDownward()) {
    const CGFloat lowest = std::clamp(others.Bottom(), CGRectGetMinY(bounds),
                                      CGRectGetMaxY(bounds) + CGFloat(others.Count()) * cell.height);
    const long below = long(std::ceil((lowest - CGRectGetMinY(bounds)) / cell.height)) + 1;
    nearest = nearestIn(rows, std::max(below, rows + 1));
    if (nearest) FitCanvasToObjects(CGRectGetMaxY(*nearest));
  }
  return nearest ? *nearest : FindCellAtPoint(point);
}

CGRect TDesktop::FindNextAvailableCell(CGPoint point) { return FindNextAvailableCell(point, nullptr); }

CGRect TDesktop::FindNextAvailableCell(CGPoint point, TDesktopObjectProtocol *except) {
  const CGRect start = FindCellAtPoint(point);
  CGRect found = start;
  CGRect last;
  const CellHolders holders(GetLayer(), except);
  auto free = [&](CGRect cell) {
    if (!holders.IsAvailable(cell)) return false;
    found = cell;
    return true;
  };
  if (ScanForward(start, last, free)) return found;
  if (ScanBackward(start, free)) return found;
  // Every cell of a canvas that grows downward taken: the first of a row
  // below, and the canvas grows to hold it. Taking the cell at the point
  // would lay the object over the one there.
  if (CanvasGrowsDownward()) {
    const CGRect bounds = GetAvailableObjectBounds();
    const CGRect first = GetFirstObjectCell();
    const CGFloat rightColumn = RightmostColumn(bounds, first);
    if (std::optional<CGRect> below = FindCellBelow(holders, bounds, first.size, rightColumn, false)) {
      FitCanvasToObjects(CGRectGetMaxY(*below));
      return *below;
    }
  }
  return start;
}

CGRect TDesktop::FindNextAvailableCell(TDesktopObject *object) {
  return FindNextAvailableCell(Centre(object->GetFrame()), object);
}

CGRect TDesktop::FindNextPreferredCell() { return FindNextPreferredCell(true); }

CGRect TDesktop::FindNextPreferredCell(bool makeRoom) {
  if (cellBeingTaken_) return *cellBeingTaken_;
  const CGRect bounds = GetAvailableObjectBounds();
  CGRect cell = GetFirstObjectCell();
  const CGFloat rightColumn = RightmostColumn(bounds, cell);
  cell.origin.x = ColumnWalkStart(bounds, cell);
  const CellHolders holders(GetLayer());
  while (CGRectGetMinX(cell) >= CGRectGetMinX(bounds)) {
    if (holders.IsAvailable(cell)) return cell;
    cell.origin.y += cell.size.height;
    if (CGRectGetMaxY(cell) > CGRectGetMaxY(bounds)) {
      cell.origin.x -= cell.size.width;
      cell.origin.y = CGRectGetMinY(bounds);
    }
  }
  const CGSize size = cell.size;
  // The rows below the canvas, each filled from the right.
  if (CanvasGrowsDownward())
    if (std::optional<CGRect> below = FindCellBelow(holders, bounds, size, rightColumn, true)) {
      if (makeRoom) FitCanvasToObjects(CGRectGetMaxY(*below));
      return *below;
    }
  // A full canvas: the top-left cell, taken or not.
  return CGRectMake(CGRectGetMinX(bounds), CGRectGetMinY(bounds), size.width, size.height);
}

bool TDesktop::CanvasGrowsDownward() {
  auto *canvas = dynamic_cast<TSpriteCanvas *>(screen_);
  return canvas && canvas->IsScrollable();
}

CGRect TDesktop::GetVisibleBounds() {
  auto *canvas = dynamic_cast<TSpriteCanvas *>(screen_);
  return canvas && canvas->IsScrollable() ? canvas->GetVisibleRect() : GetBounds();
}

void TDesktop::FitCanvasToObjects(CGFloat atLeast) {
  NSScrollView *scroll = screenView_ ? screenView_->enclosingScrollView() : nullptr;
  if (!scroll || screenView_->superview() != scroll->contentView()) return;
  const NSSize shown = scroll->contentSize();
  CGFloat bottom = std::isfinite(atLeast) ? atLeast : 0;
  CFIndex objects = 0;
  auto reach = [&](TObject *item) {
    auto *object = dynamic_cast<TDesktopObject *>(item);
    if (!object) return;
    ++objects;
    const CGFloat maxY = CGRectGetMaxY(object->GetFrame());
    if (std::isfinite(maxY)) bottom = std::max(bottom, maxY);
  };
  if (TSpriteLayer *layer = GetLayer())
    for (TSprite *sprite : Sprites(layer)) reach(sprite);
  if (pendingObjects_)
    for (CFIndex i = 0; i < pendingObjects_->Count(); ++i)
      if (auto *sprite = dynamic_cast<TSprite *>(pendingObjects_->GetObjectValue(i)); sprite && !sprite->GetLayer())
        reach(sprite);
  CGFloat height = shown.height;
  const CGFloat row = GetGridSize().height;
  if (bottom > height && row > 0 && std::isfinite(row)) {
    // Whole rows, and no more rows than objects (a document may place one
    // anywhere: it is then kept inside the canvas).
    const CGFloat rows = std::min(std::ceil(bottom / row), std::ceil(shown.height / row) + CGFloat(objects) + 1);
    height = std::max(height, rows * row);
  }
  const NSRect frame = NSMakeRect(0, 0, shown.width, height);
  if (!CGRectEqualToRect(screenView_->frame(), frame)) screenView_->setFrame(frame);
}

CGRect TDesktop::FindNearestCellForObject(TDesktopObjectProtocol *object) {
  const CGPoint centre = Centre(object->GetFrame());
  const CGRect cell = FindCellAtPoint(centre);
  // Only another object blocks it (the object itself may stand over the
  // cell and another one at once).
  if (CellHolders(GetLayer(), object).IsAvailable(cell)) return cell;
  return FindNextAvailableCell(centre, object);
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
  object->MarkActedOn();
  object->AdjustFrame();
  if (gDropLocation == kDropLocationAtMouse) {
    object->SetLocationMidPoint(TSpriteCanvas::MouseLocation());
    // Centred on a pointer near an edge it would stand partly outside.
    object->Constrain();
  } else if (gDropLocation == kDropLocationInCell)
    object->AlignToGrid(false);
  if (gDropLocation == kDropLocationAtMouse) {
    if (snapToGrid_)
      object->AlignToGrid(true);
    else
      object->MoveClearOfOthers(false);  // as a drop there would
  }
  // Made for the user, it shows.
  TDesktopObject::ScrollIntoView({object});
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
  TSpriteLayer *layer = GetLayer();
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
