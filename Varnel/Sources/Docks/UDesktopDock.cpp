#include "Docks/UDesktopDock.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFUUID.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>

#include <cstdio>

#include "CocoaViewUtilities.h"
#include "App/Globals.h"
#include "Docks/UDropTransfer.h"
#include "NSFileManagerUtilities.h"
#include "SCCanvas.h"
#include "SCTag.h"
#include "SandboxUtilities.h"
#include "TArchiverUnit.h"
#include "TTimerUnit.h"
#include "App/DesktopProgramLauncher.h"

TOBJECT_IMPLEMENT(TDesktopDock)
TOBJECT_REGISTER(TDesktopDock);

namespace {

bool IsUUID(CFStringRef text) {
  CFUUIDRef uuid = text ? CFUUIDCreateFromString(nullptr, text) : nullptr;
  if (uuid) CFRelease(uuid);
  return uuid != nullptr;
}

ShortString ShortOf(CFStringRef text) { return ShortString(NSString::fromCF(text)->UTF8String()); }

}  // namespace

TDesktopDock *TDesktopDock::Create(NSString *path) {
  auto *dock = new TDesktopDock();
  dock->path_ = path ? path->copy() : nullptr;
  dock->SetTitle(CFSTR("Untitled"));
  dock->RequestInitialization();
  return dock;
}

void TDesktopDock::Initialize() {
  inherited::Initialize();
  if (!DidInitializeFromArchive()) {
    // The dock's uuid names its desktop: the two never differ.
    desktopName_ = ShortOf(GetUUID());
    SetItemSize(32);
    const int32_t edge = UDock::PreferenceInteger("defaultDockEdge", kDockOrientationTop);
    if (edge >= 0 && edge <= 3) SetOrientation(edge);
    SetPrefersTab(true);
    SetAutoHiding(false);
    SetCollapsed(true, false);
    SetDefaultColor();
  }
  if (!path_) path_ = NSSTR("~")->copy();
  RegisterMethod("SetPath", TMethod(&TDesktopDock::SetPathMethod));
  RegisterMethod("GetPath", TMethod(&TDesktopDock::GetPathMethod));
}

void TDesktopDock::Deallocate() {
  if (path_) path_->release();
  path_ = nullptr;
  inherited::Deallocate();
}

void TDesktopDock::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (path_) archiver->SetValue("path", path_->stringByAbbreviatingWithTildeInPath()->cf());
  archiver->SetStringValue("uuid", desktopName_);
}

void TDesktopDock::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  if (CFStringRef path = archiver->CopyStringValue("path")) {
    if (path_) path_->release();
    path_ = NSString::fromCF(path)->stringByExpandingTildeInPath()->copy();
    CFRelease(path);
  }
  // The uuid names the desktop document, which a deletion trashes: it must
  // be a plain UUID.
  CFStringRef uuid = archiver->CopyStringValue("uuid");
  if (!IsUUID(uuid)) {
    diagnostics::WarningFormat("a desktop dock of the archive has no UUID (\"%s\"); it takes a new one.",
                               uuid ? NSString::fromCF(uuid)->UTF8String() : "");
    if (uuid) CFRelease(uuid);
    CFUUIDRef fresh = CFUUIDCreate(nullptr);
    uuid = CFUUIDCreateString(nullptr, fresh);
    CFRelease(fresh);
  }
  SetUUID(uuid);
  desktopName_ = ShortOf(uuid);
  CFRelease(uuid);
}

void TDesktopDock::SetPath(NSString *path) {
  NSString *old = path_;
  path_ = path ? path->copy() : nullptr;
  if (old) old->release();
}

void *TDesktopDock::GetPathMethod() { return path_; }

void *TDesktopDock::SetPathMethod(NSString *path) {
  SetPath(path);
  return nullptr;
}

NSString *TDesktopDock::GetInfoNibName() { return NSSTR("DesktopDockInfo"); }

// ---- The desktop -----------------------------------------------------------------------------

// The desktop program closes its popover at any press outside it, this tab's
// too: a click whose press came while the desktop showed only hides it. The
// program may tell of that close before this program reads the press (on a
// busy machine, the press waits here while the news comes on another
// connection): a press made before the close was learned came while the
// desktop showed.
void TDesktopDock::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  const NSEvent *press = NSApp ? NSApp->currentEvent() : nullptr;
  const uint32_t pressedAt = press ? press->serverTime() : 0;
  shownAtPress_ = desktopShown_ || (pressedAt && closedAt_ && int32_t(pressedAt - closedAt_) <= 0);
  inherited::HandleMouseDown(point, clickCount, ioResult);
}

void TDesktopDock::HandleMouseClicked(CGPoint, int32_t &ioResult) {
  if (shownAtPress_) {
    ioResult = kSpriteEventHandled;
    return;
  }
  const auto unavailable = [] {
    diagnostics::Output("Vururere is not available.");
    Globals::Beep();
  };
  if (!Globals::DesktopsAvailable) return unavailable();
  NSString *folder = path_->stringByExpandingTildeInPath();
  if (NSApplicationUtilities::isSandboxed() && !SandboxUtilities::StartAccessingBookmark(folder, true)) return;
  desktopShown_ = true;
  awaitingShow_ = true;
  TContextualTag::Hide(false);
  CGRect rect = GetFrame();
  // A desktop at the top comes down from the very top of the screen.
  if (GetOrientation() == kDockOrientationTop) {
    rect.size.height += rect.origin.y;
    rect.origin.y = 0;
  }
  if (!Vururere::LaunchDesktops(folder, desktopName_, this, rect, Globals::CGRectEdgeForOrientation(GetOrientation()))) {
    // Nothing will open, nor close.
    desktopShown_ = false;
    awaitingShow_ = false;
    return unavailable();
  }
  ioResult = kSpriteEventHandled;
}

// The desktop program tells of its popover without saying whose it is. Its
// popovers come and go one after the other: asked for this desktop while
// another showed, the close that comes before this one's show is the other's.
void TDesktopDock::HandlePopoverWillShow(NSNotification *notification) {
  if (!notification || !notification->object()) awaitingShow_ = false;
  inherited::HandlePopoverWillShow(notification);
}

void TDesktopDock::HandlePopoverWillClose(NSNotification *notification) {
  if (!desktopShown_ || (awaitingShow_ && (!notification || !notification->object()))) return;
  desktopShown_ = false;
  closedAt_ = NSEvent::serverTimeNow();
  inherited::HandlePopoverWillClose(notification);
  const CGPoint pointer = PointerLocation();
  if ((IsOffscreen() || GetShowImageOnly()) && !IsExpanded() && HandleMouseHit(pointer)) ShowTag();
  if (auto *canvas = dynamic_cast<TSpriteCanvas *>(GetCanvas()))
    TTimer::InvokeMethod(0.0, ShortString("SimulateMouseHover"), canvas);
}

// ---- Drops -----------------------------------------------------------------------------------

bool TDesktopDock::HandleAcceptDrag(NSPasteboard *pasteboard) {
  return pasteboard && pasteboard->availableTypeFromArray(NSArray::arrayWithObject(NSString::fromCF(kUTTypeFileURL)));
}

// Every dropped file moves in one transfer (one progress window); the drop
// is taken when any of them could start, whichever came last.
bool TDesktopDock::HandleReceiveDrag(NSPasteboard *pasteboard) {
  std::vector<std::string> paths;
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    NSString *url = item->stringForType(NSString::fromCF(kUTTypeFileURL));
    NSURL *fileURL = url ? NSURL::URLWithString(url) : nullptr;
    if (fileURL && fileURL->isFileURL()) paths.push_back(fileURL->path()->fileSystemRepresentation());
  }
  return TDropTransfer::MoveIntoFolder(paths, path_->stringByExpandingTildeInPath());
}

bool TDesktopDock::HandleFileDrag(NSString *path) {
  if (!path) return false;
  return TDropTransfer::MoveIntoFolder({path->fileSystemRepresentation()}, path_->stringByExpandingTildeInPath());
}

void TDesktopDock::HandleWillDelete() { Vururere::CleanDesktops(desktopName_); }
