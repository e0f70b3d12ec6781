#include "DockSupport/UWorkspace.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSKeyComboField.h>
#include <AppKit/NSRunningApplication.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include "SCLayer.h"
#include "SCTag.h"
#include "TArchiverUnit.h"
#include "TResponderUnit.h"
#include "Windows/TWorkspaceInfoController.h"
#include "Docks/UDock.h"
#include "DockSupport/UScreen.h"

TOBJECT_IMPLEMENT(TWorkspace)
TOBJECT_REGISTER(TWorkspace);

namespace {

TWeak<TWorkspace> gKeyWorkspace;
TObjectArray *gAvailableWorkspaces = nullptr;  // the canvas's array, not retained
TWorkspaceInfoController *gInfoController = nullptr;
// Workspace shortcuts take ids from 101 on.
int32_t gHotKeyCounter = 100;

// The signature the hot-key handler answers for: its notification then
// reaches every workspace.
constexpr OSType kHotKeySignature = FOUR_CHAR_CODE("thtk");

IDockVisibility *Delegate() { return NSApp ? dynamic_cast<IDockVisibility *>(NSApp->delegate()) : nullptr; }

CFStringRef OwnBundlePath() {
  NSURL *url = NSRunningApplication::currentApplication()->bundleURL();
  return url ? url->path()->cf() : nullptr;
}

bool Contains(TTypeArray *strings, CFStringRef path) {
  if (!strings || !path) return false;
  for (CFIndex i = 0; i < strings->Count(); ++i) {
    auto value = static_cast<CFTypeRef>(strings->GetValue(i));
    // Exact comparison: bundle paths differ by case on a case-sensitive disk.
    if (value && CFGetTypeID(value) == CFStringGetTypeID() && CFStringCompare(static_cast<CFStringRef>(value), path, 0) == kCFCompareEqualTo)
      return true;
  }
  return false;
}

bool SameTitle(CFStringRef a, CFStringRef b) { return a && b && CFStringCompare(a, b, 0) == kCFCompareEqualTo; }

// A number of the shortcut's dictionary; 0 when missing or not a number.
int64_t HotKeyNumber(NSDictionary *hotKey, const char *key) {
  NSObject *value = hotKey ? hotKey->objectForKey(NSString::stringWithUTF8String(key)) : nullptr;
  CFTypeRef cf = value ? static_cast<CFTypeRef>(value) : nullptr;
  if (!cf || CFGetTypeID(cf) != CFNumberGetTypeID()) return 0;
  int64_t number = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(cf), kCFNumberSInt64Type, &number);
  return number;
}

// The object archived under the key when it is of the kind T; nil otherwise.
template <class T>
T *AllocateKind(TArchiver *archiver, const char *key) {
  TObject *object = TObjectUnit::AllocateFromArchive(archiver, key);
  if (auto *kind = dynamic_cast<T *>(object)) return kind;
  if (object) object->Release();
  return nullptr;
}

}  // namespace

// ---- Construction and life ----------------------------------------------------------

TWorkspace *TWorkspace::Create(CFStringRef title) {
  TWorkspace *workspace = new TWorkspace();
  workspace->title_ = title ? CFStringCreateCopy(nullptr, title) : CFSTR("");
  if (!title) CFRetain(workspace->title_);
  workspace->Initialize();
  return workspace;
}

void TWorkspace::Initialize() {
  inherited::Initialize();
  if (!title_) title_ = static_cast<CFStringRef>(CFRetain(CFSTR("")));
  if (!applications_) applications_ = TTypeArray::Create();
  if (!docks_) {
    docks_ = TObjectArray::Create();
    TScreenProtocol *screen = TScreenProtocol::SharedScreen();
    TSpriteLayer *layer = screen ? screen->GetMainLayer() : nullptr;
    if (TDock *dock = layer ? TDock::EmptyDock(static_cast<TSpriteLayerProtocol *>(layer)) : nullptr) {
      // The new dock waits off screen until this workspace is loaded.
      // (Our creation reference keeps it through the removal.)
      if (dock->GetLayer()) dock->Remove();
      AppendDock(dock);
      dock->Release();
    }
  }
  ObserveNotification(ShortString("THotKeyHandler.hotKeyPressed"), TMethod(&TWorkspace::HandleHotKeyPressed));
}

void TWorkspace::Deallocate() {
  ReleaseSystemHotKey();
  if (hotKey_) hotKey_->release();
  hotKey_ = nullptr;
  if (docks_) {
    // Docks still on screen leave it with their workspace.
    for (CFIndex i = 0; i < docks_->Count(); ++i) {
      auto *dock = static_cast<TSprite *>(docks_->GetObjectValue(i));
      if (dock && dock->GetLayer()) dock->Remove();
    }
  }
  TObjectUnit::ReleaseObject(docks_);
  TObjectUnit::ReleaseObject(applications_);
  if (SharedWorkspace() == this) SetSharedWorkspace(nullptr);
  if (gKeyWorkspace.Get() == this) gKeyWorkspace = nullptr;
  if (title_) CFRelease(title_);
  title_ = nullptr;
  inherited::Deallocate();
}

void TWorkspace::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  archiver->SetValue("title", title_);
  archiver->SetBooleanValue("applicationSwitching", applicationSwitching_);
  applications_->ArchiveObject(archiver, "applications");
  if (hotKey_) archiver->SetValue("hotKey", hotKey_->cf());
  if (docks_) docks_->ArchiveObject(archiver, "docks");
}

void TWorkspace::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  if (title_) CFRelease(title_);
  // A title of another kind reads as an empty one rather than a crash.
  title_ = archiver->IsStringValue("title") ? archiver->CopyStringValue("title") : nullptr;
  applicationSwitching_ = archiver->GetBooleanValue("applicationSwitching");
  TObjectUnit::ReleaseObject(applications_);
  TObjectUnit::ReleaseObject(docks_);
  // Something else under a key is dropped rather than taken for the list.
  applications_ = AllocateKind<TTypeArray>(archiver, "applications");
  docks_ = AllocateKind<TObjectArray>(archiver, "docks");
  if (docks_) {
    // Only docks are kept: anything else would be taken for one later.
    for (CFIndex i = docks_->Count() - 1; i >= 0; --i)
      if (!dynamic_cast<TDockProtocol *>(docks_->GetObjectValue(i))) {
        docks_->RemoveValueAtIndex(i);
        TObjectUnit::NoteEntriesLeftOut(1);
      }
  }
  CFTypeRef hotKey = archiver->GetValue("hotKey");
  if (hotKey && CFGetTypeID(hotKey) == CFDictionaryGetTypeID()) {
    CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, static_cast<CFDictionaryRef>(hotKey));
    SetHotKey(NSDictionary::fromCF(copy));
    CFRelease(copy);
  }
}

void TWorkspace::SetTitle(CFStringRef title) {
  CFStringRef copy = CFStringCreateCopy(nullptr, title ? title : CFSTR(""));
  if (title_) CFRelease(title_);
  title_ = copy;
}

// ---- Key workspace and the list -----------------------------------------------------

TWorkspace *TWorkspace::KeyWorkspace() { return gKeyWorkspace.Get(); }
void TWorkspace::MakeKey() { gKeyWorkspace = this; }
TObjectArray *TWorkspace::AvailableWorkspaces() { return gAvailableWorkspaces; }
void TWorkspace::SetAvailableWorkspaces(TObjectArray *workspaces) { gAvailableWorkspaces = workspaces; }

TWorkspace *TWorkspace::WorkspaceNamed(CFStringRef title) {
  if (!title || !gAvailableWorkspaces) return nullptr;
  for (CFIndex i = 0; i < gAvailableWorkspaces->Count(); ++i) {
    auto *workspace = dynamic_cast<TWorkspace *>(gAvailableWorkspaces->GetObjectValue(i));
    if (workspace && SameTitle(workspace->GetTitle(), title)) return workspace;
  }
  return nullptr;
}

bool TWorkspace::IsApplicationAvailable(CFStringRef path) {
  if (!gAvailableWorkspaces) return true;
  for (CFIndex i = 0; i < gAvailableWorkspaces->Count(); ++i) {
    auto *workspace = dynamic_cast<TWorkspace *>(gAvailableWorkspaces->GetObjectValue(i));
    if (workspace && Contains(workspace->GetApplications(), path)) return false;
  }
  return true;
}

// ---- Docks --------------------------------------------------------------------------

void TWorkspace::AppendDock(TDockProtocol *dock) {
  if (!dock) return;
  docks_->AppendValue(dock);
  TResponder::PostNotification(ShortString("TWorkspace.dockAdded"));
}

void TWorkspace::RemoveDock(TDockProtocol *dock) {
  if (!dock || !docks_->ContainsValue(dock)) return;
  docks_->RemoveValue(static_cast<const void *>(dock));
  TResponder::PostNotification(ShortString("TWorkspace.dockRemoved"));
}

TDockProtocol *TWorkspace::FindDock(NSString *uuid) {
  if (!uuid) return nullptr;
  for (CFIndex i = 0; i < docks_->Count(); ++i) {
    auto *dock = dynamic_cast<TDock *>(docks_->GetObjectValue(i));
    if (dock && SameTitle(dock->GetUUID(), uuid->cf())) return dock;
  }
  return nullptr;
}

double TWorkspace::MaximumSizeForEdge(int32_t edge) {
  double size = 0;
  for (CFIndex i = 0; i < docks_->Count(); ++i) {
    auto *dock = static_cast<TDockProtocol *>(docks_->GetObjectValue(i));
    if (!dock->GetCanvas() || dock->GetOrientation() != edge) continue;
    const CGRect frame = dock->GetBackgroundFrame();
    size = std::max(size, dock->IsVertical() ? frame.size.width : frame.size.height);
  }
  return size;
}

bool TWorkspace::EdgeContainsDock(int32_t edge) {
  for (CFIndex i = 0; i < docks_->Count(); ++i)
    if (static_cast<TDockProtocol *>(docks_->GetObjectValue(i))->GetOrientation() == edge) return true;
  return false;
}

// ---- Showing ------------------------------------------------------------------------

void TWorkspace::Load(bool switching) {
  if (IsActive()) return;
  if (TWorkspaceProtocol *shared = SharedWorkspace()) shared->Close();
  SetSharedWorkspace(this);
  manuallyLoaded_ = false;
  TScreenProtocol *screen = TScreenProtocol::SharedScreen();
  TSpriteLayer *layer = screen ? screen->GetMainLayer() : nullptr;
  {
    // Placed once every dock is laid out, its groups whole: docks saved over
    // one another (as a dock that grew left them) stand apart.
    TDock::PlacementBatch batch(layer);
    // The list may change under a dock's handlers; hold it while walking.
    docks_->Retain();
    for (CFIndex i = 0; i < docks_->Count(); ++i) {
      auto *dock = static_cast<TDockProtocol *>(docks_->GetObjectValue(i));
      if (layer) dock->SetLayer(layer);
      if (dock->IsAutoHiding() || dock->IsCollapsed()) dock->SetCollapsed(true, false);
      dock->Reposition();
    }
    docks_->Release();
    if (switching) {
      HandleApplicationSwitchingChanged();
    } else {
      MakeKey();
    }
    // Groups name their members by uuid; they are whole once every dock is here.
    docks_->Retain();
    for (CFIndex i = 0; i < docks_->Count(); ++i)
      if (auto *dock = dynamic_cast<TDock *>(docks_->GetObjectValue(i))) dock->RestoreGroups();
    docks_->Release();
  }
  if (IDockVisibility *delegate = Delegate()) {
    delegate->fadeIn(nullptr);
    delegate->workspaceLoaded();
  }
  if (screen) screen->SetNeedsDisplay();
}

void TWorkspace::Close() {
  TContextualTag::Hide(false);
  TResponder::PostNotification(ShortString("TDock.hideAllMagnification"));
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->SaveWorkspaces();
  for (CFIndex i = 0; i < docks_->Count(); ++i) {
    auto *dock = static_cast<TSprite *>(docks_->GetObjectValue(i));
    // A dock off screen has nothing to leave (and Remove would end it).
    if (dock->GetLayer()) dock->Remove();
  }
  SetSharedWorkspace(nullptr);
  if (IDockVisibility *delegate = Delegate()) delegate->workspaceLoaded();
}

void TWorkspace::Remove() {
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->RemoveWorkspace(this);
}

void TWorkspace::Edit() {
  // One settings window at a time: an open one closes (and ends its
  // controller) before the new one opens.
  if (gInfoController) gInfoController->close();
  gInfoController = TWorkspaceInfoController::openForWorkspace(this);
}

TWorkspaceInfoController *TWorkspace::InfoController() { return gInfoController; }
void TWorkspace::SetInfoController(TWorkspaceInfoController *controller) { gInfoController = controller; }

void TWorkspace::UpdateApplicationSwitching() {
  if (!applicationSwitching_) return;
  if (!Contains(applications_, OwnBundlePath())) Close();
}

bool TWorkspace::WillSwitchForApplication(CFStringRef path) { return applicationSwitching_ && Contains(applications_, path); }

// ---- Shortcut -----------------------------------------------------------------------

void TWorkspace::SetHotKey(NSDictionary *hotKey) {
  ReleaseSystemHotKey();
  if (hotKey_) hotKey_->release();
  hotKey_ = hotKey ? hotKey->retain() : nullptr;
  if (hotKey_) {
    RegisterHotKey();
  } else {
    hotKeyID_ = 0;
  }
}

void TWorkspace::RegisterHotKey() {
  hotKeyID_ = ++gHotKeyCounter;
  if (!hotKey_) return;
  // The system learns the combination too, so that the shortcut works from
  // any application; the hot-key handler then posts the id pressed.
  const auto keyCode = static_cast<UInt32>(HotKeyNumber(hotKey_, "keyCode"));
  const auto flags = static_cast<NSEventModifierFlags>(HotKeyNumber(hotKey_, "modifierFlags"));
  if (keyCode == 0 && flags == 0) return;
  const OSStatus status = RegisterEventHotKey(keyCode, NSCarbonModifiersForModifierFlags(flags),
                                              {kHotKeySignature, UInt32(hotKeyID_)}, GetApplicationEventTarget(), 0,
                                              &systemHotKey_);
  if (status != noErr) {
    systemHotKey_ = nullptr;
    diagnostics::WarningFormat("The shortcut of the workspace could not be registered (%d).", int(status));
  }
}

void TWorkspace::ReleaseSystemHotKey() {
  if (systemHotKey_) UnregisterEventHotKey(systemHotKey_);
  systemHotKey_ = nullptr;
}

void TWorkspace::HandleHotKeyPressed(TNotification *notification) {
  if (!notification || !hotKey_ || hotKeyID_ == 0) return;
  if (notification->GetIntegerValue("id") == hotKeyID_) Load(false);
}

void TWorkspace::ResetHotKeyCounter() { gHotKeyCounter = 100; }
