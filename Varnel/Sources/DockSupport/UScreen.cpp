#include "DockSupport/UScreen.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <unistd.h>

#include "Application.h"
#include "CocoaViewUtilities.h"
#include "App/Globals.h"
#include "SCCanvasView.h"
#include "TUserNotificationUnit.h"
#include "SCLayer.h"
#include "TArrayUnit.h"
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "Windows/TWorkspaceInfoController.h"
#include "Docks/UDock.h"
#include "Items/UDockItem.h"
#include "DockSupport/UWorkspace.h"

TOBJECT_IMPLEMENT(TScreen)

namespace {

pid_t gPreviousActiveProcess = 0;
// No other program's window is in front: the desktop's, or one of this
// program's own. The previously active application then hides nothing.
bool gNoApplicationInFront = false;

IDockVisibility *Visibility() { return NSApp ? dynamic_cast<IDockVisibility *>(NSApp->delegate()) : nullptr; }

// The pasteboard types that the dock canvas takes in drops, in order.
const char *const kDropTypes[] = {"com.quorvane.Varnel.TDockItem", "com.quorvane.Varnel.itemClass",
                                  "com.apple.pasteboard.promised-file-url", "public.file-url", "public.url",
                                  "public.text", "public.rtf", "public.image", "public.vcard"};

}  // namespace

pid_t TScreen::PreviousActiveProcess() { return gPreviousActiveProcess; }

pid_t TScreen::HidingProcess() { return gNoApplicationInFront ? 0 : gPreviousActiveProcess; }

TPreferenceHandler *TScreen::Preferences() {
  if (TPreferenceHandler *prefs = TApplication::Prefs()) return prefs;
  // Before the application has its handler (and in tests), the same domain.
  static TPreferenceHandler *fallback = [] {
    TPreferenceHandler *prefs = TPreferenceHandler::Create();
    prefs->SetDomain("user.");
    return prefs;
  }();
  return fallback;
}

NSString *TScreen::DataFolder() { return NSApplicationUtilities::libraryFolder(); }

void TScreen::Initialize() {
  inherited::Initialize();
  SetRedrawMode(1);
  SetPaused(true);
  SetFrameRate(60);
  SetupLibraryData();
  mainLayer_ = TSpriteLayer::Create();
  AppendLayer(mainLayer_);
  if (auto *view = dynamic_cast<TSpriteCanvasView *>(GetView())) {
    NSMutableArray *types = NSMutableArray::array();
    for (const char *type : kDropTypes) types->addObject(NSString::stringWithUTF8String(type));
    NSDragging::registerForDraggedTypes(view, view, types);
  }
  LoadWorkspaces();
  UpdateHideState(nullptr);
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleApplicationLaunched(n); }, NSSTR("kNotificationDidLaunchApplication"),
      nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleApplicationChanged(n); }, NSSTR("kNotificationDidActivateApplication"),
      nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleApplicationDeactivated(n); },
      NSSTR("kNotificationDidDeactivateApplication"), nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandlePopoverWillShow(n); }, NSSTR("NSPopoverWillShowNotification"), nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandlePopoverWillClose(n); }, NSSTR("NSPopoverWillCloseNotification"), nullptr);
  ObserveNotification(ShortString("Globals.dockModified"), TMethod(&TScreen::HandleDockModified));
  // A save that waited for a display goes out when one comes.
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *) { HandleScreenParametersChanged(); },
      NSApplicationDidChangeScreenParametersNotification, nullptr);
}

void TScreen::Deallocate() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  TTimer::Invalidate(saveTimer_);
  if (TWorkspace::AvailableWorkspaces() == workspaces_) TWorkspace::SetAvailableWorkspaces(nullptr);
  if (workspaces_) workspaces_->Release();
  workspaces_ = nullptr;
  if (mainLayer_) mainLayer_->Release();
  mainLayer_ = nullptr;
  if (workspacesFile_) workspacesFile_->release();
  workspacesFile_ = nullptr;
  TObjectUnit::ReleaseObject(archiveNotice_);
  inherited::Deallocate();
}

void TScreen::PresentError(NSError *error) { NSAlert::alertWithError(error)->runModal(); }

void TScreen::SetupLibraryData() {
  NSFileManager *files = NSFileManager::defaultManager();
  NSString *folder = DataFolder();
  if (!files->fileExistsAtPath(folder)) {
    NSError *error = nullptr;
    // With intermediates: $XDG_DATA_HOME need not exist on a fresh account.
    if (!files->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(folder, true, nullptr, &error)) {
      PresentError(error);
      return;
    }
  }
  NSString *file = folder->stringByAppendingPathComponent(NSSTR("workspaces.vlworkspaces"));
  file->retain();
  if (workspacesFile_) workspacesFile_->release();
  workspacesFile_ = file;

  NSBundle *bundle = NSBundle::mainBundle();
  auto copyDefault = [&](NSString *source, NSString *destination, const char *copied) {
    NSError *error = nullptr;
    if (!source) {
      PresentError(NSError::errorWithDomainCodeUserInfo(NSCocoaErrorDomain, NSFileReadNoSuchFileError, nullptr));
    } else if (files->copyItemAtPathToPathError(source, destination, &error)) {
      diagnostics::Output(copied);
    } else {
      PresentError(error);
    }
  };
  if (!files->fileExistsAtPath(file)) {
    const bool single = NSScreen::mainScreen() && NSScreen::mainScreen()->backingScaleFactor() == 1.0;
    NSString *source =
        bundle ? bundle->pathForResourceOfType(NSSTR(single ? "workspaces@1x" : "workspaces@2x"), NSSTR("vlworkspaces"))
               : nullptr;
    copyDefault(source, file, "Copied default workspaces.");
  }
  const std::pair<const char *, const char *> folders[] = {{"Dock Containers", "Copied default dock containers."},
                                                           {"Vururere", "Copied default desktops."}};
  for (const auto &[name, copied] : folders) {
    NSString *destination = folder->stringByAppendingPathComponent(NSString::stringWithUTF8String(name));
    if (files->fileExistsAtPath(destination)) continue;
    NSString *source = bundle ? bundle->pathForResourceOfType(NSString::stringWithUTF8String(name), nullptr) : nullptr;
    if (source) {
      copyDefault(source, destination, copied);
      continue;
    }
    // A bundle without the default folder starts it empty.
    NSError *error = nullptr;
    if (files->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(destination, false, nullptr, &error)) {
      diagnostics::Output(copied);
    } else {
      PresentError(error);
    }
  }
}

void TScreen::AppendWorkspace(TWorkspaceProtocol *workspace) {
  if (workspace && workspaces_) workspaces_->AppendValue(workspace);
}

void TScreen::RemoveWorkspace(TWorkspaceProtocol *workspace) {
  if (!workspace || !workspaces_ || !workspaces_->ContainsValue(workspace)) return;
  // Its settings window goes with it: nothing may write into it afterwards.
  if (TWorkspaceInfoController *controller = TWorkspace::InfoController();
      controller && controller->workspace() == workspace)
    controller->close();
  workspace->Close();
  workspaces_->RemoveValue(static_cast<const void *>(workspace));
  if (auto *first = dynamic_cast<TWorkspace *>(workspaces_->GetObjectValue(0))) {
    first->Load(false);
    first->UpdateApplicationSwitching();
  } else {
    // The last one went: a new default stands in, as at a start without an
    // archive, so that the archive can record the removal.
    workspaces_->Release();
    workspaces_ = nullptr;
    ShowDefaultWorkspace();
  }
  HandleDockModified(nullptr);
}

void TScreen::HandleApplicationLaunched(NSNotification *notification) { ApplicationActivated(notification); }
void TScreen::HandleApplicationChanged(NSNotification *notification) { ApplicationActivated(notification); }

void TScreen::ApplicationActivated(NSNotification *notification) {
  // The workspaces shown belong to the program's one canvas: another one
  // (a window being built or torn down) switches nothing.
  if (Globals::ApplicationTerminating || SharedScreen() != this) return;
  NSDictionary *info = notification ? notification->userInfo() : nullptr;
  auto *application =
      info ? dynamic_cast<NSRunningApplication *>(info->objectForKey(NSWorkspaceApplicationKey)) : nullptr;
  if (!application) return;
  // Activations of the dock program itself switch no workspace; its own
  // windows in front show the docks that an application in front hid.
  if (application->processIdentifier() == getpid()) {
    gNoApplicationInFront = true;
    UpdateHideState(nullptr);
    return;
  }
  gNoApplicationInFront = false;
  gPreviousActiveProcess = application->processIdentifier();
  UpdateWorkspaceState();
}

void TScreen::HandleApplicationDeactivated(NSNotification *notification) {
  if (Globals::ApplicationTerminating || SharedScreen() != this) return;
  NSDictionary *info = notification ? notification->userInfo() : nullptr;
  auto *application =
      info ? dynamic_cast<NSRunningApplication *>(info->objectForKey(NSWorkspaceApplicationKey)) : nullptr;
  // Another application's activation follows at once; only the desktop
  // coming to the front (no application at all) shows the docks here.
  if (!application || application->processIdentifier() != gPreviousActiveProcess ||
      NSWorkspace::sharedWorkspace()->frontmostApplication())
    return;
  gNoApplicationInFront = true;
  UpdateHideState(nullptr);
}

void TScreen::UpdateWorkspaceState() {
  NSRunningApplication *application = NSRunningApplication::runningApplicationWithProcessIdentifier(gPreviousActiveProcess);
  if (!application || application->isHidden() || application->isTerminated()) return;
  NSURL *bundle = application->bundleURL();
  NSString *path = bundle ? bundle->path() : nullptr;
  if (!path) return;
  if (UpdateHideState(path)) return;
  if (workspaces_) {
    for (CFIndex i = 0; i < workspaces_->Count(); ++i) {
      auto *workspace = dynamic_cast<TWorkspace *>(workspaces_->GetObjectValue(i));
      if (workspace && workspace->WillSwitchForApplication(path->cf())) {
        workspace->Load(true);
        return;
      }
    }
  }
  TWorkspace *key = TWorkspace::KeyWorkspace();
  if (!key) return;
  if (!key->IsApplicationSwitching() || key->WillSwitchForApplication(path->cf())) {
    key->Load(true);
    return;
  }
  if (key->IsManuallyLoaded()) return;
  if (TWorkspaceProtocol *shared = TWorkspaceProtocol::SharedWorkspace()) shared->Close();
  // With the key workspace first, none shows until one of its applications
  // becomes active.
  auto *first = workspaces_ ? dynamic_cast<TWorkspace *>(workspaces_->GetObjectValue(0)) : nullptr;
  if (first && first != key) first->Load(false);
}

bool TScreen::UpdateHideState(NSString *path) {
  if (Preferences()->GetBooleanValue("autoHiding")) return false;
  if (!path) {
    NSURL *own = NSRunningApplication::currentApplication()->bundleURL();
    path = own ? own->path() : nullptr;
  }
  NSArray *hidden = NSApplicationUtilities::hideApplications();
  const bool listed = path && hidden && hidden->containsObject(path);
  if (IDockVisibility *visibility = Visibility()) {
    if (listed) {
      visibility->fadeOut(nullptr);
    } else {
      visibility->fadeIn(nullptr);
    }
  }
  return listed;
}

// A popover of this program takes the docks' clicks away while it shows: a
// click beside it only closes it. The desktop program's popover (told without
// an object) closes by itself at a press anywhere else, the docks included:
// the docks keep their clicks, so that one click on another desktop's tab
// shows that desktop (a click on its own tab only hides it).
void TScreen::HandlePopoverWillShow(NSNotification *notification) {
  const void *popover = notification ? notification->object() : nullptr;
  openPopovers_.insert(popover);
  if (popover) SetInputEnabled(false);
  if (drawnHandler_) drawnHandler_();
}

void TScreen::HandlePopoverWillClose(NSNotification *notification) {
  if (openPopovers_.erase(notification ? notification->object() : nullptr) == 0) return;
  if (std::any_of(openPopovers_.begin(), openPopovers_.end(), [](const void *popover) { return popover; })) return;
  SetInputEnabled(true);
  if (drawnHandler_) drawnHandler_();
}

// Every dock takes its place on the display's new size or on another
// display, then they are placed apart once.
void TScreen::HandleViewSizeChanged() {
  TDock::PlacementBatch batch(mainLayer_);
  inherited::HandleViewSizeChanged();
}

void TScreen::HandleDisplayChanged() {
  TDock::PlacementBatch batch(mainLayer_);
  TArray *table = mainLayer_ ? mainLayer_->GetTable() : nullptr;
  for (CFIndex i = 0; table && i < table->Count(); ++i)
    if (auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(table->GetValue(i)))) dock->HandleDisplayChanged();
}

void TScreen::HandleMouseMoved(CGPoint, TSpriteLayer *, TSprite *, int32_t &) {
  if (IDockVisibility *visibility = Visibility()) visibility->trackDockHiding();
}

void TScreen::UpdateTrackingAreas(std::vector<CGRect> &areas) {
  TWorkspace *key = TWorkspace::KeyWorkspace();
  if (!key) return;
  const CGRect view = GetViewRect();
  const double left = key->MaximumSizeForEdge(0), right = key->MaximumSizeForEdge(1);
  const double top = key->MaximumSizeForEdge(2), bottom = key->MaximumSizeForEdge(3);
  if (left > 0) areas.push_back(CGRectMake(view.origin.x, view.origin.y, left, view.size.height));
  // The top strip is always there: 22 points cover the menu bar.
  areas.push_back(CGRectMake(view.origin.x, view.origin.y, view.size.width, top + 22));
  if (right > 0) areas.push_back(CGRectMake(CGRectGetMaxX(view) - right, view.origin.y, right, view.size.height));
  if (bottom > 0) areas.push_back(CGRectMake(view.origin.x, CGRectGetMaxY(view) - bottom, view.size.width, bottom));
}

std::vector<CGRect> TScreen::GetVisibleSpriteFrames() const {
  std::vector<CGRect> frames;
  if (!mainLayer_) return frames;
  for (CFIndex i = 0; i < mainLayer_->GetSpriteCount(); ++i) {
    TSprite *sprite = mainLayer_->GetSpriteAtIndex(i);
    if (!sprite || !sprite->IsVisible()) continue;
    frames.push_back(sprite->GetDisplayFrame());
    // A drag from another program reaches a hidden dock along its edge.
    if (auto *dock = dynamic_cast<TDock *>(sprite); dock && !CGRectIsNull(dock->GetDragRevealStrip()))
      frames.push_back(dock->GetDragRevealStrip());
  }
  return frames;
}

namespace {

// The parts of a rectangle outside another: up to four rectangles (above,
// below, and left and right of it in between).
void Subtract(const CGRect &from, const CGRect &cut, std::vector<CGRect> &out) {
  const CGRect overlap = CGRectIntersection(from, cut);
  if (CGRectIsEmpty(overlap)) {
    out.push_back(from);
    return;
  }
  const CGFloat x0 = CGRectGetMinX(from), x1 = CGRectGetMaxX(from), y0 = CGRectGetMinY(from), y1 = CGRectGetMaxY(from);
  const CGFloat cx0 = CGRectGetMinX(overlap), cx1 = CGRectGetMaxX(overlap);
  const CGFloat cy0 = CGRectGetMinY(overlap), cy1 = CGRectGetMaxY(overlap);
  const CGRect parts[] = {CGRectMake(x0, y0, x1 - x0, cy0 - y0), CGRectMake(x0, cy1, x1 - x0, y1 - cy1),
                          CGRectMake(x0, cy0, cx0 - x0, cy1 - cy0), CGRectMake(cx1, cy0, x1 - cx1, cy1 - cy0)};
  for (const CGRect &part : parts)
    if (part.size.width > 0 && part.size.height > 0) out.push_back(part);
}

}  // namespace

std::vector<CGRect> TScreen::GetItemTrackingFrames() const {
  std::vector<CGRect> frames;
  if (!mainLayer_) return frames;
  const CFIndex count = mainLayer_->GetSpriteCount();
  auto shown = [](TSprite *sprite) { return sprite && sprite->IsVisible() && !sprite->IsDestroying(); };
  // Pieces narrower than this keep their moves: not worth a rectangle.
  constexpr CGFloat kLeast = 2;
  for (CFIndex i = 0; i < count; ++i) {
    auto *dock = dynamic_cast<TDock *>(mainLayer_->GetSpriteAtIndex(i));
    if (!shown(dock)) continue;
    TObjectArray *views = dock->GetViews();
    const CFIndex viewCount = views ? views->Count() : 0;
    for (CFIndex v = 0; v < viewCount; ++v) {
      auto *item = dynamic_cast<TDockItem *>(dock->GetView(v));
      if (!item) continue;
      const CGRect local = item->GetTrackingFrame();
      if (CGRectIsEmpty(local)) continue;
      // Another view of the dock (its edit button) or another sprite (which
      // one the pointer hits there depends on the layer's order) could take
      // the pointer somewhere inside: the item keeps its moves there, and
      // takes only crossings in the rest of it.
      std::vector<CGRect> pieces{local}, cut;
      for (CFIndex o = 0; o < viewCount; ++o) {
        TSpriteView *other = dock->GetView(o);
        if (other == item || other->IsHidden() || dynamic_cast<TDockItem *>(other)) continue;
        cut.clear();
        for (const CGRect &piece : pieces) Subtract(piece, other->GetFrame(), cut);
        pieces.swap(cut);
      }
      for (CGRect &piece : pieces) piece = dock->ConvertRectToCanvas(piece);
      for (CFIndex s = 0; s < count; ++s) {
        TSprite *sprite = mainLayer_->GetSpriteAtIndex(s);
        if (sprite == dock || !shown(sprite)) continue;
        cut.clear();
        for (const CGRect &piece : pieces) Subtract(piece, sprite->GetFrame(), cut);
        pieces.swap(cut);
      }
      for (const CGRect &piece : pieces)
        if (piece.size.width >= kLeast && piece.size.height >= kLeast) frames.push_back(piece);
    }
  }
  return frames;
}

void TScreen::HandleDraw(CGRect rect, CGContextRef context) {
  inherited::HandleDraw(rect, context);
  if (drawnHandler_) drawnHandler_();
}
