#include "AppController.h"

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSApplicationSignals.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/Folders.h>
#include <Carbon/Processes.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreServices/FSFileOperation.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSProcessExitObserver.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "CarbonUtilities.h"
#include "DesktopList.h"
#include "DocumentPopoverController.h"
#include "Globals.h"
#include "CocoaViewUtilities.h"
#include "SandboxUtilities.h"
#include "StartupTrace.h"
#include "TPreferencesUnit.h"
#include "TTaskUnit.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"
#include "UDesktop.h"
#include "UFileOperation.h"
#include "UFileSystemObject.h"
#include "UScreen.h"
#include "USelectionPreviewController.h"

namespace ApplicationController {
int32_t UserAgentParent = 0;
}

namespace DocumentPopover {
NSWindow *PopoverPositioningWindow = nullptr;
}


namespace {

// How long an ending program waits for its file operations to clean up.
constexpr double kFileOperationStopWait = 5.0;

NSString *StringOf(const std::string &text) {
  NSString *string = NSString::stringWithUTF8String(text.c_str());
  return string ? string : NSString::string();
}

// The executable of the dock program whose bundle holds this program's.
std::string DockExecutable() {
  NSString *bundle = NSBundle::mainBundle()->bundlePath();
  // .../Varnel.app/Contents/SharedSupport/Vururere.app
  NSString *contents = bundle->stringByDeletingLastPathComponent()->stringByDeletingLastPathComponent();
  return contents->stringByAppendingPathComponent(NSSTR("MacOS/Varnel"))->UTF8String();
}

std::string RealPath(const std::string &path) {
  const std::string resolved = CFFileResolvedPath(path);
  return resolved.empty() ? path : resolved;
}

}  // namespace

// ---- Start-up ----

int32_t TAppController::Main(int argc, const char **argv) {
  NSApplication *application = NSApplication::sharedApplication();
  TAppController *controller = TApplication::create<TAppController>();
  application->setDelegate(controller);
  // A termination request (the session's, or the dock's when it ends its
  // helper) quits the ordinary way, so that the shown desktop is saved.
  NSApplicationTerminateOnSignal(SIGTERM);
  // A popover shown again draws into the memory of the one before: a
  // desktop's background, canvas and frame at a large popover's size.
  NSView::setKeptDrawingMemory(16 << 20);
  const int32_t result = NSApplicationMain(argc, argv);
  application->setDelegate(nullptr);
  controller->release();
  return result;
}

TAppController::TAppController(OperationCount operationCount) : operationCount_(std::move(operationCount)) {}

int32_t TAppController::currentOperationCount() const {
  return operationCount_ ? operationCount_() : TFileOperation::CurrentOperationCount();
}

TAppController::~TAppController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  NSWorkspace::sharedWorkspace()->notificationCenter()->removeObserver(this);
  if (parentObserver_) parentObserver_->release();
  if (NSApp && mainMenu_ && NSApp->mainMenu() == mainMenu_) NSApp->setMainMenu(nullptr);
  if (mainMenu_) mainMenu_->release();
  if (windowController_) windowController_->release();
}

void TAppController::applicationWillFinishLaunching(NSNotification *) {
  NSAppleEventManager *manager = NSAppleEventManager::sharedAppleEventManager();
  const uint32_t getURL = ApplicationController::FourCharCode("GURL");
  manager->setEventHandler(
      [this](NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply) {
        applicationGetURLEventWithReplyEvent(event, reply);
      },
      getURL, getURL);
  // No other client of the bus may take the name over (desktops would stop
  // opening until a restart). A helper started while its predecessor is
  // still ending (its dock restarted) waits for the name behind it.
  manager->registerBusName(nullptr, true);
}

void TAppController::applicationGetURLEventWithReplyEvent(NSAppleEventDescriptor *event,
                                                          NSAppleEventDescriptor *reply) {
  NSAppleEventDescriptor *url = event->paramDescriptorForKeyword(keyDirectObject);
  NSAppleEventDescriptor *sender = event->attributeDescriptorForKeyword(keySenderPIDAttr);
  if (applicationGetURLEvent(url ? url->stringValue() : nullptr, sender ? sender->int32Value() : 0)) return;
  if (reply) {
    reply->setParamDescriptorForKeyword(NSAppleEventDescriptor::descriptorWithString(NSSTR("the request was refused")),
                                        keyErrorString);
  }
}

void TAppController::applicationDidFinishLaunching(NSNotification *notification) {
  StartupTrace::Mark("launched");
  TApplication::applicationDidFinishLaunching(notification);
  diagnostics::Output(NSApplicationUtilities::isSandboxed() ? "Launched in sandbox" : "Not launched in sandbox");
  TPreferenceHandler *prefs = Prefs();
  prefs->SetFloatValue("DesktopTransitionDuration", 0.0f);
  if (CarbonUtilities::MacOSVersion() < 8) {
    TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "", "OSVersionNotSupported",
                                           NSArray::arrayWithObject(NSSTR("8"))->cf());
    std::exit(0);
  }
  TTask::SetRetainTargetOwnership(true);
  TTimer::SetRetainTargetOwnership(false);
  observeNotifications();
  buildMainMenu();
  // The desktop list of the stand-alone mode is saved every second; as the
  // dock's agent the program keeps no list, and idles without a timer.
  SandboxUtilities::RequestDirectoryAccessOutsideContainer(NSSTR("/Library/Desktop Pictures"),
                                                           "DesktopPicturesBookmark");
  updatePreferenceVersion();
  // The folder asked for at the start is shown at once: its first icons are
  // loaded meanwhile, at the size of a new desktop's (the first start has
  // just set it), and its titles' font measured.
  const char *requested = std::getenv("path");
  iconWarmUp_ = std::make_unique<TIconWarmUp>(requested ? requested : "", prefs->GetIntegerValue("DefaultIconSize"),
                                              prefs->GetIntegerValue("DefaultTextSize"));
  registerIcon(FOUR_CHAR_CODE("APPL"), "app.icns", "");
  prefs->SetIntegerValue("popoverAppearance", 1);
  prefs->SetBooleanValue("popoverAnimates", false);

  const char *path = std::getenv("path");
  if (!path || !path[0]) {
    std::string desktop;
    if (!FSFindFolderPath(kUserDomain, kDesktopFolderType, false, desktop)) {
      desktop = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/Desktop";
    }
    ApplicationController::OpenDesktop(StringOf(desktop), StringOf(desktop + "/default.qvdesktop"),
                                       NSMakeRect(400, 0, 50, 50), 1, false);
  }
  if (TDesktopApplication::isUserAgent()) {
    diagnostics::Output("Launched in user agent mode");
    prefs->SetFloatValue("ObjectAnimationDuration", 0.0f);
  }
  if (path && path[0]) openStartupRequest();
}

void TAppController::observeNotifications() {
  using Handler = void (TAppController::*)(NSNotification *);
  const std::pair<const char *, Handler> local[] = {
      {"NSPopupWindowWillShowNotification", &TAppController::popupWindowWillShowNotification},
      {"NSPopupWindowDidShowNotification", &TAppController::popupWindowDidShowNotification},
      {"NSPopupWindowDidHideNotification", &TAppController::popupWindowDidHideNotification},
      {"TDesktop.DesktopLoaded", &TAppController::desktopLoaded},
      {"TFileOperation.Completed", &TAppController::fileOperationFinished},
      {"TFileOperation.Canceled", &TAppController::fileOperationFinished},
      {"TFileOperation.Error", &TAppController::fileOperationFinished},
      {"NSApplicationWillBecomeActiveNotification", &TAppController::applicationWillBecomeActiveNotification},
      {"NSWindowDidChangeBackingPropertiesNotification", &TAppController::windowDidChangeBackingPropertiesNotification},
      {"NSApplicationDidChangeScreenParametersNotification",
       &TAppController::applicationDidChangeScreenParametersNotification},
      {"NSPopoverDidShowNotification", &TAppController::popoverDidShow},
      {"NSPopoverWillShowNotification", &TAppController::popoverWillShow},
      {"NSPopoverWillCloseNotification", &TAppController::popoverWillClose},
      {"NSPopoverDidCloseNotification", &TAppController::popoverDidClose},
  };
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->removeObserver(this);  // a second launch of the same controller observes once
  for (const auto &[name, handler] : local)
    center->addObserverSelectorNameObject(this, handler, NSString::stringWithUTF8String(name), nullptr);
  NSNotificationCenter *workspace = NSWorkspace::sharedWorkspace()->notificationCenter();
  workspace->removeObserver(this);
  workspace->addObserverSelectorNameObject(this, &TAppController::mountedVolumeNotification,
                                           NSWorkspaceDidMountNotification, nullptr);
  workspace->addObserverSelectorNameObject(this, &TAppController::unmountedVolumeNotification,
                                           NSWorkspaceDidUnmountNotification, nullptr);
  workspace->addObserverSelectorNameObject(this, &TAppController::desktopImageChangedNotification,
                                           NSWorkspaceDesktopImageDidChangeNotification, nullptr);
}

void TAppController::fileOperationFinished(NSNotification *) {
  // The operation is freed by its holder right after it says so: count then.
  NSPerformAfterDelay(
      [] {
        if (auto *controller = NSApp ? dynamic_cast<TAppController *>(NSApp->delegate()) : nullptr)
          controller->fileOperationEnded();
      },
      0);
}
void TAppController::openStartupRequest() {
  DesktopRequest request;
  const bool openable = DesktopRequests::ReadEnvironment(request);
  // A debugging run traces what the program does, as VARNEL_DEBUG does.
  if (request.debug) diagnostics::SetTracing(true);
  SandboxMode = request.sandbox;
  ApplicationController::UserAgentParent = request.parent;
  if (request.parent > 0) {
    watchParent(request.parent);
    // Obeyed alone, the dock that started this program is served before any
    // other program of the session, whose requests are refused as they come.
    // What this program posts goes to the dock, and it hears no other
    // program's: set up now, while the bus surely answers, so that posting
    // later never waits for it.
    NSDistributedNotificationCenter::defaultCenter()->setDeliversOnlyFrom(NSSTR("com.quorvane.Varnel"));
    // Over a line of their own, once it is open, past anything on the bus.
    appkit::SetBusPeer(request.parent, NSSTR("com.quorvane.Varnel"),
                       request.peerLine.empty() ? nullptr : NSString::stringWithUTF8String(request.peerLine.c_str()));
    NSAppleEventManager::sharedAppleEventManager()->setTakesRequestsOnlyFromPeer(true);
  }
  if (diagnostics::Tracing()) {
    // Only what the program reads: the environment may hold anything else.
    for (const char *name : DesktopRequests::kEnvironmentVariables) {
      const char *value = std::getenv(name);
      diagnostics::Note(std::string(name) + "=" + (value ? value : ""));
    }
  }
  StartupTrace::Mark("startup request read");
  if (openable) ApplicationController::OpenDesktop(request);
}

void TAppController::watchParent(int32_t parent) {
  if (parentObserver_) parentObserver_->release();
  parentObserver_ = new NSProcessExitObserver(parent, [this] { parentDidTerminate(); });
}

// ---- Requests ----

bool TAppController::isParentProcess(pid_t processID) const {
  if (processID <= 0) return false;
  if (ApplicationController::UserAgentParent > 0) return processID == ApplicationController::UserAgentParent;
  const std::string executable = GetProcessExecutablePath(processID);
  return !executable.empty() && RealPath(executable) == RealPath(DockExecutable());
}

bool TAppController::applicationGetURLEvent(const NSString *url, pid_t callerID) {
  if (!isParentProcess(callerID)) {
    diagnostics::WarningFormat("refused a desktops request from process %d, which is not the dock program that "
                               "started this one",
                               static_cast<int>(callerID));
    return false;
  }
  StartupTrace::Mark("request received");
  ShortString command;
  NSDictionary *options = nullptr;
  if (!DesktopRequests::ParseURL(url, command, options)) return false;
  return processCommand(command, options);
}

bool TAppController::processCommand(const ShortString &command, const NSDictionary *options) {
  if (command != "open") return true;
  DesktopRequest request;
  if (!DesktopRequests::ReadOpenOptions(options, request)) return false;
  if (request.debug) diagnostics::SetTracing(true);
  SandboxMode = request.sandbox;
  if (diagnostics::Tracing()) diagnostics::Note(options ? options->description()->UTF8String() : "(no options)");
  ApplicationController::OpenDesktop(request);
  return true;
}

// ---- Preferences ----

void TAppController::updatePreferenceVersion() {
  TPreferenceHandler *prefs = Prefs();
  if (prefs->GetIntegerValue("Version") >= 1) return;
  prefs->SetIntegerValue("BrowserMode", 1);
  prefs->SetBooleanValue("FolderMoveAnimations", true);
  prefs->SetFloatValue("SpringLoadedFolderDelay", 1.5f);
  prefs->SetBooleanValue("ShowGroupItemCount", true);
  prefs->SetBooleanValue("ShowContextualHelpTags", false);
  prefs->SetBooleanValue("EnableQuickBrowser", false);
  prefs->SetBooleanValue("ShowFinderLabelsInGroupImages", true);
  prefs->SetIntegerValue("MaximumDesktopObjects", 100);
  prefs->SetFloatValue("ObjectAnimationDuration", 0.2f);
  prefs->SetFloatValue("DesktopTransitionDuration", 0.25f);
  prefs->SetBooleanValue("FadeObjectAnimations", true);
  prefs->SetFloatValue("DesktopCellHoverDelay", 0.5f);
  prefs->SetIntegerValue("DesktopBrowserOrientation", 2);
  prefs->SetIntegerValue("StackedImageKind", 1);
  prefs->SetBooleanValue("ShowHideApplicationBadge", true);
  prefs->SetBooleanValue("ShowFoldersAsStacksButton", true);
  prefs->SetBooleanValue("OpenStacksInFinderButton", false);
  prefs->SetBooleanValue("UniqueObjectFramesForDisplayID", true);
  prefs->SetBooleanValue("EnableFavoritesBar", true);
  prefs->SetIntegerValue("ContainerStyle", 4);
  prefs->SetIntegerValue("FolderViewerIconSize", 64);
  prefs->SetIntegerValue("FolderViewerSortingMethod", 0);
  prefs->SetIntegerValue("FolderViewerMode", 0);
  prefs->SetIntegerValue("DefaultIconSize", 64);
  prefs->SetIntegerValue("DefaultGridSpacing", 64);
  prefs->SetIntegerValue("DefaultTextSize", 12);
  prefs->SetIntegerValue("DefaultLabelPosition", 1);
  prefs->SetBooleanValue("DefaultSnapToGrid", false);
  prefs->SetIntegerValue("DefaultContainerSize", 16);
  prefs->SetIntegerValue("kPreferenceKeyDesktopStatusItemVisibility", 1);
  prefs->SetIntegerValue("kPreferenceKeyDesktopStatusItemViewMode", 1);
  prefs->SetIntegerValue("WindowMode", 3);

  std::string applications;
  std::string downloads;
  FSFindFolderPath(kLocalDomain, kApplicationsFolderType, false, applications);
  FSFindFolderPath(kUserDomain, kDownloadsFolderType, false, downloads);
  NSUserDefaults::standardUserDefaults()->setObjectForKey(
      NSArray::arrayWithObjects({StringOf(applications), StringOf(downloads)}), NSSTR("Favorites"));

  prefs->SetIntegerValue("Version", 1);
  prefs->Synchronize();
  diagnostics::OutputFormat("Updated preferences to version %d", prefs->GetIntegerValue("Version"));
}

// ---- The parent and termination ----

void TAppController::parentDidTerminate() {
  parentGone_ = true;
  if (!parentGoneNoted_) {
    parentGoneNoted_ = true;
    diagnostics::Output("parent is not available - terminating.");
  }
  if (currentOperationCount() == 0) NSApp->terminate(nullptr);
}

void TAppController::fileOperationEnded() {
  if (parentGone_ && currentOperationCount() == 0) NSApp->terminate(nullptr);
}

std::optional<NSApplicationTerminateReply> TAppController::applicationShouldTerminate(NSApplication *) {
  if (currentOperationCount() == 0) return NSTerminateNow;
  // A signal (the session ending) waits for no answer: the operations stop
  // where they are as the program ends, each original whole, nothing half
  // copied left behind.
  if (NSApplicationIsTerminatingOnSignal()) return NSTerminateNow;
  // Once for a parent that went away while files were moving: the quit
  // follows the last operation by itself.
  if (!parentGone_ || !operationNoteShownForParent_) {
    operationNoteShownForParent_ = parentGone_;
    TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "Note", "FileOperationInProgress");
  }
  return NSTerminateCancel;
}

std::optional<bool> TAppController::applicationShouldTerminateAfterLastWindowClosed(NSApplication *) {
  // As the dock's agent there is no main window: closing a popover never quits.
  return false;
}

void TAppController::applicationWillTerminate(NSNotification *notification) {
  // From here a save that fails is the last try: it says the changes are lost.
  ApplicationTerminating = true;
  // Moves and copies still under way stop, and what they had copied goes:
  // a hidden partial copy would stay in the folder, or in the trash, for
  // good once the process is gone.
  if (!FSFileOperationStopAll(kFileOperationStopWait))
    diagnostics::Warning("a file operation still cleans up as the program ends");
  // Icons still being loaded at the start stop after the one in hand: the
  // toolkit's image readers must be idle when the program ends, and a
  // session's SIGTERM waits for one icon at most.
  if (iconWarmUp_) iconWarmUp_->Stop();
  iconWarmUp_.reset();
  // So do the grids' icons still being read.
  TTask::CancelGlobalQueues();
  // A document still being read would show nothing now: its worker stops.
  ApplicationController::StopReadingDocument();
  TDocumentPopoverController *shown = DocumentPopover::CurrentController();
  // The folder's latest change may still wait in its watch's latency: the
  // desktop catches up, so that what is saved holds what the folder holds.
  if (shown) shown->desktop()->Update();
  // Thumbnails still being made would be handed to objects, and written by a
  // thread, while the process tears itself down: what is queued is dropped,
  // and the one being made is waited for before anything else ends.
  TFileSystemObject::CancelPreviewOperations();
  // The desktop shown closes as it would at a click outside: its changes are
  // saved, its document gets its thumbnail (not when a signal ends the
  // program: the session gives it a moment) and the dock hears of the close.
  // Whatever ends the program (the dock gone, a quit request, SIGTERM) would
  // otherwise throw the user's arrangement away. So would a desktop whose
  // save failed earlier: its kept changes get a last try.
  if (shown) shown->close();
  TDesktop::SaveUnsavedDocuments();
  // The desktop kept for the next request goes now, its folder's watch with it.
  TDocumentPopoverController::forgetKeptDesktop();
  // The stand-alone desktop list waits for a write under way and is written
  // once more; as the dock's agent the program keeps none.
  if (TDesktopList *list = TDesktopList::sharedList()) list->saveDesktops();
  TApplication::applicationWillTerminate(notification);
}

// ---- Opening a desktop ----

void ApplicationController::OpenDesktop(const DesktopRequest &request) {
  OpenDesktop(StringOf(request.path), StringOf(request.document), request.rect, request.edge, request.animates);
}

namespace {

// The request being opened: a later one takes its place while the document
// of the first is still read.
uint64_t OpeningRequest = 0;
int ReadsUnderWay = 0;
// Set when the document being read is no longer wanted: its worker stops.
std::shared_ptr<std::atomic<bool>> StopReading;

// Documents larger than this are read on a worker; a smaller one is read
// (parsed, and its objects sorted out) in a few tens of milliseconds.
constexpr off_t kDocumentReadOnWorker = 256 << 10;

// The positioning window over the rectangle and the popover of the folder's
// desktop next to it; `read` is the document as read on a worker, if it was.
void ShowDesktop(NSString *folder, NSString *documentPath, NSRect rect, int32_t edge, bool animates,
                 const TDocumentPopoverController::DocumentRead *read) {
  // One positioning window at a time: the one of an earlier request goes first.
  if (NSWindow *previous = DocumentPopover::PopoverPositioningWindow) {
    DocumentPopover::PopoverPositioningWindow = nullptr;
    previous->close();
    previous->release();
  }
  auto *window = new NSWindow(rect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false);
  window->setReleasedWhenClosed(false);
  window->setBackgroundColor(NSColor::clearColor());
  window->setOpaque(false);
  window->setHasShadow(false);
  window->setLevel(NSModalPanelWindowLevel);
  // It stands over the dock item, drawing nothing and taking no clicks: the
  // dock item stays visible and clickable under it, with or without a
  // compositing manager.
  window->setOverlay(true);
  window->setIgnoresMouseEvents(true);
  window->orderFront(nullptr);
  DocumentPopover::PopoverPositioningWindow = window;

  StartupTrace::Mark("open: positioning window");
  TDocumentPopoverController *controller = TDocumentPopoverController::create(folder, documentPath, read);
  StartupTrace::Mark("open: desktop made");
  if (!controller) {
    // The document stays untouched (the warning said why): nothing shows.
    DocumentPopover::PopoverPositioningWindow = nullptr;
    window->close();
    window->release();
    return;
  }
  controller->setAnimates(animates);
  controller->setBehavior(NSPopoverBehaviorTransient);
  NSView *anchor = window->contentView();
  controller->showRelativeToRect(anchor->bounds(), anchor, NSRectEdge(edge));
  StartupTrace::Mark("open: popover shown");
  controller->release();  // it keeps itself while its popover shows
}

}  // namespace

void ApplicationController::OpenDesktop(const NSString *path, const NSString *document, NSRect rect, int32_t edge,
                                        bool animates) {
  StartupTrace::Rearm();
  StartupTrace::Mark("open: request");
  NSString *folder = path ? path->stringByExpandingTildeInPath() : nullptr;
  NSString *documentPath = document ? document->stringByExpandingTildeInPath() : nullptr;
  if (!folder || folder->length() == 0 || !NSFileManager::defaultManager()->fileExistsAtPath(folder)) {
    diagnostics::Output("desktop path doesn't exist.");
    return;
  }
  if (NSApplicationUtilities::isSandboxed() && !SandboxUtilities::RequestDirectoryAccessOutsideContainer(folder)) {
    diagnostics::Output("refused access to " + NSStringToStdString(folder));
    return;
  }
  NSApp->activateIgnoringOtherApps(true);
  if (TPreferenceHandler *prefs = TApplication::Prefs()) prefs->SetBooleanValue("DisableDiskOperations", true);

  // A new request takes the place of the desktop shown: it closes first
  // (saved and iconed), with its positioning window.
  if (TDocumentPopoverController *shown = DocumentPopover::CurrentController()) shown->close();
  const uint64_t request = ++OpeningRequest;
  ApplicationController::StopReadingDocument();
  // A large document is read and parsed on a worker: the program answers
  // (and ends when asked) meanwhile. Small ones, changes a failed save kept,
  // and a document of another kind (refused by the popover) are taken here.
  struct stat file {};
  // The desktop kept from its last close needs no reading.
  if (documentPath && !TDesktop::HasUnsavedChanges(documentPath->cf()) &&
      !TDocumentPopoverController::hasKeptDesktop(folder, documentPath) &&
      documentPath->pathExtension()->isEqualToString(NSSTR("qvdesktop")) &&
      CFFileGetStatus(documentPath->fileSystemRepresentation(), file) == 0 && S_ISREG(file.st_mode) &&
      file.st_size > kDocumentReadOnWorker) {
    NSString *keptFolder = folder->copy(), *keptDocument = documentPath->copy();
    ++ReadsUnderWay;
    StopReading = std::make_shared<std::atomic<bool>>(false);
    TDesktop::ReadDocumentInBackground(documentPath->cf(), StopReading, [=](const TDesktop::DocumentRead &read) {
      NSAutoreleasePool pool;
      --ReadsUnderWay;
      if (request == OpeningRequest && read.errorNumber != ECANCELED) {
        StartupTrace::Mark("open: document read");
        const TDocumentPopoverController::DocumentRead shown{read.archive, read.errorNumber, read.objects};
        ShowDesktop(keptFolder, keptDocument, rect, edge, animates, &shown);
      }
      TDesktop::ReleaseDocumentArchive(read.archive);
      keptFolder->release();
      keptDocument->release();
    });
    return;
  }
  ShowDesktop(folder, documentPath, rect, edge, animates, nullptr);
}

bool ApplicationController::IsReadingDocument() { return ReadsUnderWay > 0; }

void ApplicationController::StopReadingDocument() {
  if (StopReading) *StopReading = true;
  StopReading.reset();
}

uint32_t ApplicationController::FourCharCode(const ShortString &text) {
  uint32_t code = 0;
  for (int i = 1; i <= 4; ++i) code = (code << 8) | uint8_t(text.at(i));
  return code;
}

// ---- The preview panel ----------------------------------------------------------------------

bool TAppController::acceptsPreviewPanelControl(QLPreviewPanel *) { return TScreen::SharedScreen() != nullptr; }

void TAppController::beginPreviewPanelControl(QLPreviewPanel *panel) {
  TScreen *screen = TScreen::SharedScreen();
  if (!screen) return;
  panel->setDataSource(screen->GetPreviewController());
  panel->reloadData();
}

void TAppController::endPreviewPanelControl(QLPreviewPanel *panel) { panel->setDataSource(nullptr); }
