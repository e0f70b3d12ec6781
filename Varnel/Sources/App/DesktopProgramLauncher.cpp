#include "App/DesktopProgramLauncher.h"
#include "App/DesktopProgramLauncherInternal.h"

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFPercentEscapes.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "SCCanvas.h"
#include "Docks/UDockProtocols.h"

extern char **environ;

namespace Vururere {

NSTask *DesktopTask = nullptr;
const char kServiceName[] = "com.quorvane.desktops";

namespace {

// How long a request waits for a newly started program to take requests: a
// cold start on a busy machine can take several seconds, and a click that
// silently shows nothing is worse than one that shows late.
constexpr double kRequestWait = 20.0;

NSString *NS(const std::string &text) {
  NSString *string = NSString::stringWithUTF8String(text.c_str());
  return string ? string : NSString::string();
}

// ---- A request waiting for the program to take requests ----
//
// A newly started program claims its bus name a moment after its start; a
// request sent before would reach whoever owns the name then (an older
// program, or a stranger). The latest request waits for our child to own the
// name, for a few seconds at most.

std::string PendingURL;
NSTimer *PendingTimeout = nullptr;  // retained
int PendingWatch = 0;

void StopWaiting() {
  PendingURL.clear();
  if (PendingTimeout) {
    PendingTimeout->invalidate();
    PendingTimeout->release();
    PendingTimeout = nullptr;
  }
  if (PendingWatch) {
    appkit::StopWatchingBusName(PendingWatch);
    PendingWatch = 0;
  }
}

bool ChildOwnsName(pid_t owner) { return DesktopTask && owner > 0 && owner == DesktopTask->processIdentifier(); }

// To the connection that owned the name when it was checked: were the name
// to change hands meanwhile, the new owner would not get the paths.
void Send(const std::string &url, NSString *connection) {
  appkit::SendGetURLs(NS(kServiceName), NSArray::arrayWithObject(NS(url)), false, connection);
}

void SendWhenTaken(const std::string &url) {
  // The child that set up the direct line has taken requests for a while.
  if (DesktopTask && appkit::HasDirectLineToBusPeer()) {
    StopWaiting();
    Send(url, nullptr);
    return;
  }
  NSString *connection = nullptr;
  if (ChildOwnsName(appkit::ProcessIdentifierOwningBusName(NS(kServiceName), &connection))) {
    StopWaiting();
    Send(url, connection);
    return;
  }
  PendingURL = url;
  if (!PendingWatch) {
    PendingWatch = appkit::WatchBusName(NS(kServiceName), [](pid_t owner, NSString *connection) {
      if (!ChildOwnsName(owner) || !connection || PendingURL.empty()) return;
      const std::string waiting = PendingURL;
      // Retained across StopWaiting, which ends this watch.
      connection->retain();
      StopWaiting();
      Send(waiting, connection);
      connection->release();
    });
  }
  if (PendingTimeout) {
    PendingTimeout->invalidate();
    PendingTimeout->release();
  }
  PendingTimeout = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kRequestWait, false, [](NSTimer *) {
    diagnostics::Warning(
        "the desktop program took no request within 20 seconds; "
        "the desktop request was dropped");
    StopWaiting();
  });
  PendingTimeout->retain();
}

// ---- The child ----

bool PassesToChild(const char *entry) {
  static const char *const exact[] = {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "USER",
                                      "PATH",    "LANG",       "VARNEL_TRACE_FILE"};
  const char *equals = std::strchr(entry, '=');
  if (!equals) return false;
  const std::string_view name(entry, size_t(equals - entry));
  for (const char *candidate : exact)
    if (name == candidate) return true;
  // Scaled as the dock is, the child counts the item's place (in points)
  // as the dock does.
  return name.starts_with("XDG_") || name.starts_with("LC_") || NSScreen::isScalingEnvironmentEntry(entry);
}

}  // namespace

// ---- Naming and cleaning documents ----

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

NSString *GetDesktopFile(const ShortString &name) {
  // The identifier comes from the dock's saved state, which a damaged or
  // hand-edited file may fill with anything: only a name inside the folder.
  if (!IsPlainFileName(name.str())) {
    diagnostics::Warning("the desktop identifier \"" + name.str() + "\" is no plain file name; it has no document");
    return nullptr;
  }
  NSString *library = NSApplicationUtilities::libraryFolder();
  if (!library) {
    diagnostics::Note("the data folder cannot be found");
    return nullptr;
  }
  NSString *folder = library->stringByAppendingPathComponent(NSSTR("Vururere"));
  NSError *error = nullptr;
  bool isFolder = false;
  const bool exists = NSFileManager::defaultManager()->fileExistsAtPathIsDirectory(folder, &isFolder);
  if (!(exists && isFolder) &&
      !NSFileManager::defaultManager()->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(
          folder, true, nullptr, &error)) {
    diagnostics::Note(error ? error->localizedDescription()->UTF8String() : "cannot create the folder");
    return nullptr;
  }
  return folder->stringByAppendingPathComponent(NS(name.str() + ".qvdesktop"));
}

void CleanDesktops(const ShortString &name) {
  NSString *document = GetDesktopFile(name);
  if (!document || !NSFileManager::defaultManager()->fileExistsAtPath(document)) return;
  NSError *error = nullptr;
  NSURL *trashed = nullptr;
  if (NSFileManager::defaultManager()->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(document), &trashed,
                                                                          &error)) {
    // The thumbnail icon is too large for the document's attribute: it lives
    // in the icon store, which would keep it for good. It goes with the
    // document (the document in the Trash keeps its plain icon).
    if (NSString *moved = trashed ? trashed->path() : nullptr)
      NSWorkspace::sharedWorkspace()->setIconForFileOptions(nullptr, moved, 0);
    diagnostics::Output("cleaned desktop: " + NSStringToStdString(document));
  } else {
    diagnostics::Note(error ? error->localizedDescription()->UTF8String() : "cannot trash the desktop");
  }
}

// ---- Launching ----

NSString *Executable() {
  NSString *support = NSBundle::mainBundle()->sharedSupportPath();
  return support ? support->stringByAppendingPathComponent(NSSTR("Vururere.app/Contents/MacOS/Vururere")) : nullptr;
}

std::string EscapedQueryValue(std::string_view text) { return CFPercentEncode(text, CFPercentSafeSet::kUnreserved); }

std::string DecimalText(double value) {
  if (value == 0) return "0";  // never "-0"
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

std::string RectangleText(CGRect rect) {
  return "{{" + DecimalText(rect.origin.x) + ", " + DecimalText(rect.origin.y) + "}, {" +
         DecimalText(rect.size.width) + ", " + DecimalText(rect.size.height) + "}}";
}

std::string RequestURL(NSString *path, NSString *document, CGRect where, int edge, bool sandbox) {
  return "desktops://open?path=" + EscapedQueryValue(NSStringToStdString(path)) + "&document=" + EscapedQueryValue(NSStringToStdString(document)) +
         "&x=" + DecimalText(where.origin.x) + "&y=" + DecimalText(where.origin.y) +
         "&width=" + DecimalText(where.size.width) + "&height=" + DecimalText(where.size.height) +
         "&edge=" + std::to_string(edge) + "&debug=0&sandbox=" + (sandbox ? "1" : "0") + "&animation=0";
}

NSDictionary *ChildEnvironment(NSString *path, NSString *document, CGRect where, int edge, bool sandbox,
                               pid_t parent, NSString *peerLine, const char *const *environment) {
  NSMutableDictionary *variables = NSMutableDictionary::dictionary();
  for (const char *const *entry = environment ? environment : environ; entry && *entry; ++entry) {
    if (!PassesToChild(*entry)) continue;
    const char *equals = std::strchr(*entry, '=');
    NSString *value = NSString::stringWithUTF8String(equals + 1);
    if (value) variables->setObjectForKey(value, NS(std::string(*entry, size_t(equals - *entry))));
  }
  const std::pair<const char *, std::string> request[] = {
      {"path", NSStringToStdString(path)},
      {"document", NSStringToStdString(document)},
      {"where", RectangleText(where)},
      {"edge", std::to_string(edge)},
      {"animation", "0"},
      {"sandbox", sandbox ? "1" : "0"},
      {"parent", std::to_string(parent)},
      {"debug", "0"},
  };
  for (const auto &[name, value] : request) variables->setObjectForKey(NS(value), NS(name));
  if (peerLine) variables->setObjectForKey(peerLine, NS("peerline"));
  return variables;
}

CGRect ScreenRectForItem(TDockProtocol *dock, CGRect rect) {
  TSpriteCanvas *shared = TSpriteCanvas::SharedCanvas();
  if (!shared) return rect;
  TSpriteCanvasProtocol *canvas = dock && dock->GetCanvas() ? dock->GetCanvas() : shared;
  CGRect converted = CGUtilities::CGRectFlipVertically(shared->ConvertRectToWindow(rect), canvas->GetViewRect());
  if (NSWindow *window = shared->GetWindow()) converted = window->convertRectToScreen(converted);
  return converted;
}

bool LaunchDesktops(NSString *path, const ShortString &name, TDockProtocol *dock, CGRect rect, int edge) {
  const bool sandbox = NSApplicationUtilities::isSandboxed();
  NSString *document = GetDesktopFile(name);
  if (!document) {
    // Without its document the program could show the desktop but never keep it.
    diagnostics::Warning("the desktop of " + NSStringToStdString(path) + " cannot be shown: it has no document");
    return false;
  }
  const CGRect where = ScreenRectForItem(dock, rect);

  if (DesktopTask) {
    SendWhenTaken(RequestURL(path, document, where, edge, sandbox));
    return true;
  }
  NSString *executable = Executable();
  auto *task = new NSTask;
  task->setLaunchPath(executable);
  // Requests and notifications between the two go over a line of their
  // own once the child has taken it, whatever floods the bus.
  NSString *peerLine = appkit::ListenForBusPeer();
  task->setEnvironment(ChildEnvironment(path, document, where, edge, sandbox, getpid(), peerLine));
  if (!executable || !task->launch()) {
    diagnostics::Warning("the desktop program " + NSStringToStdString(executable) + " cannot be started");
    task->release();
    appkit::SetBusPeer(0, nullptr);
    return false;
  }
  DesktopTask = task;
  // Its notifications come before any other program's, whatever floods the bus.
  appkit::SetBusPeer(task->processIdentifier(), NS(kServiceName));
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(&DesktopTask, &DesktopsTerminated,
                                                                     NSTaskDidTerminateNotification, task);
  diagnostics::Output("Vururere Launched.");
  return true;
}

void DesktopsTerminated(NSNotification *notification) {
  auto *task = static_cast<NSTask *>(notification->object());
  if (!task || task != DesktopTask) return;
  diagnostics::Output("desktops task terminated: " + std::to_string(int(task->terminationReason())) + " (" +
      std::to_string(task->terminationStatus()) + ")");
  // A request still waiting was meant for the program that is gone.
  StopWaiting();
  NSNotificationCenter::defaultCenter()->removeObserverNameObject(&DesktopTask, NSTaskDidTerminateNotification, task);
  DesktopTask = nullptr;
  appkit::SetBusPeer(0, nullptr);
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSPopoverWillCloseNotification, nullptr);
  task->release();
}

void DesktopsNotification(NSNotification *notification) {
  auto *distributed = dynamic_cast<NSDistributedNotification *>(notification);
  const int sender = distributed ? distributed->senderProcessIdentifier() : 0;
  if (!DesktopTask || sender <= 0 || sender != DesktopTask->processIdentifier()) {
    diagnostics::Warning("ignored " + NSStringToStdString(notification->name()) + " from process " +
                         std::to_string(sender) + ", which is not the desktop program this one started");
    return;
  }
  NSString *name = notification->name();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  if (name->isEqualToString(NSSTR("com.quorvane.desktops.popoverWillShow")))
    center->postNotificationNameObject(NSPopoverWillShowNotification, nullptr);
  else if (name->isEqualToString(NSSTR("com.quorvane.desktops.popoverWillClose")))
    center->postNotificationNameObject(NSPopoverWillCloseNotification, nullptr);
}

}  // namespace Vururere
