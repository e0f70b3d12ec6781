// The dock program's main routine.

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSApplication.h>
#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSString.h>

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/CommandLineHelper.h"
#include "App/Globals.h"
#include "StartupTrace.h"
#include "App/TAppController.h"

namespace {

void *Nothing(void *) { return nullptr; }

void RestoreDefaultAction(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
}

// The requests given on the command line: URLs (text that starts with a
// scheme: a letter, then letters, digits, "+", "-" or ".", then ":") and
// paths of files to open. Switches are not requests. A URL goes to the
// receiver as given, which refuses one that is malformed.
bool LooksLikeURL(const char *text) {
  if (!isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (const char *c = text + 1; *c; ++c) {
    if (*c == ':') return c - text > 1;  // one letter would be a drive, not a scheme
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '+' && *c != '-' && *c != '.') return false;
  }
  return false;
}

// Arguments that are no UTF-8 text cannot travel as requests: each is
// refused with a warning line, and false tells the caller one was.
bool CollectRequests(int argc, const char **argv, NSMutableArray *urls, NSMutableArray *paths) {
  bool complete = true;
  for (int i = 1; i < argc; ++i) {
    const char *argument = argv[i];
    if (argument[0] == '-' || argument[0] == '\0') continue;
    const bool url = LooksLikeURL(argument);
    const std::string resolved = url ? std::string() : CFFileResolvedPath(argument);
    const std::string request = resolved.empty() ? std::string(argument) : resolved;
    NSString *text = NSString::stringWithUTF8String(request.c_str());
    if (!text) {
      diagnostics::WarningFormat("refused the %s argument %d: it is not UTF-8 text", url ? "URL" : "file", i);
      complete = false;
      continue;
    }
    (url ? urls : paths)->addObject(text);
  }
  return complete;
}

void GoHome() {
  const char *home = getenv("HOME");
  if (!home || !*home) {
    const passwd *entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || !*home) return;
  NSAutoreleasePool pool;
  if (!NSFileManager::defaultManager()->changeCurrentDirectoryPath(NSFileSystemPathString(home)))
    diagnostics::WarningFormat("the home folder %s cannot be entered: %s", home, std::strerror(errno));
}

// Claims the program's bus name. A second instance hands its requests to the
// one that runs and answers its exit status; -1 lets this one go on.
int HandOverToRunningInstance(int argc, const char **argv) {
  NSAutoreleasePool pool;
  NSMutableArray *urls = NSMutableArray::array();
  NSMutableArray *paths = NSMutableArray::array();
  const bool complete = CollectRequests(argc, argv, urls, paths);
  NSAppleEventManager *manager = NSAppleEventManager::sharedAppleEventManager();
  if (manager->registerBusName()) {
    // This is the first instance: its own requests wait for their handlers.
    for (NSObject *url : *urls) {
      auto *event = NSAppleEventDescriptor::appleEventWithClass(kInternetEventClass, kAEGetURL, 0);
      event->setParamDescriptorForKeyword(NSAppleEventDescriptor::descriptorWithString(static_cast<NSString *>(url)),
                                          keyDirectObject);
      manager->dispatchAppleEvent(event);
    }
    if (paths->count()) {
      auto *event = NSAppleEventDescriptor::appleEventWithClass(kCoreEventClass, kAEOpenDocuments, 0);
      NSAppleEventDescriptor *list = NSAppleEventDescriptor::listDescriptor();
      for (NSObject *path : *paths)
        list->insertDescriptorAtIndex(NSAppleEventDescriptor::descriptorWithString(static_cast<NSString *>(path)), 0);
      event->setParamDescriptorForKeyword(list, keyDirectObject);
      manager->dispatchAppleEvent(event);
    }
    return -1;
  }
  NSString *name = NSSTR("com.quorvane.Varnel");
  if (!appkit::ProcessIdentifierOwningBusName(name)) return -1;  // no bus: run alone
  bool ok = complete;
  // What the running program would refuse is refused here, where the user
  // can be told why.
  NSMutableArray *accepted = NSMutableArray::array();
  for (NSObject *object : *paths) {
    auto *path = static_cast<NSString *>(object);
    std::string reason;
    if (TAppController::CanOpenFile(path, reason)) {
      accepted->addObject(path);
    } else {
      diagnostics::WarningFormat("cannot open %s: %s", path->UTF8String(), reason.c_str());
      ok = false;
    }
  }
  paths = accepted;
  NSMutableArray *handled = NSMutableArray::array();
  for (NSObject *object : *urls) {
    auto *url = static_cast<NSString *>(object);
    std::string reason;
    if (TAppController::CanHandleRequest(url, reason)) {
      handled->addObject(url);
    } else {
      diagnostics::WarningFormat("refused the request %s: %s", url->UTF8String(), reason.c_str());
      ok = false;
    }
  }
  urls = handled;
  if (urls->count()) ok = appkit::SendGetURLs(name, urls, true) && ok;
  if (paths->count()) ok = appkit::SendOpenFiles(name, paths, true) && ok;
  if (urls->count() + paths->count() == 0 && ok)
    diagnostics::Output("Varnel is already running.");
  else if (ok)
    diagnostics::Output("Handed the request to the running Varnel.");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, const char **argv) {
  StartupTrace::Mark("main");
  NSProcessSettleRuntimeFolder();
  // 1. Units registered their classes from static initialisers.
  CommandLineHelper::SetArguments(argc, argv);
  // 2.
  Globals::ResetPreferences = CommandLineHelper::GetCommandLineArgument("reset");
  // 3.
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) RestoreDefaultAction(signal);
  // 4. One thread that does nothing, so that the process is multi-threaded
  // before the application starts.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 4 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, Nothing, nullptr) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  // 5.
  RestoreDefaultAction(SIGINT);

  NSApplication::sharedApplication();
  if (const int status = HandOverToRunningInstance(argc, argv); status >= 0) return status;
  StartupTrace::Mark("bus name claimed");
  // The requests named their files by now. From here on the program works
  // from the home folder, as a session starts programs: its file choosers
  // and the programs it starts begin there, not wherever it was started.
  GoHome();
  // 6.
  const int status = TAppController::Main(argc, argv);
  // Everything the program keeps was written when termination began (the
  // workspaces and the preferences in applicationWillTerminate). The exit-time
  // destructors of the libraries would run while their own threads (X events,
  // D-Bus, GLib workers) and our thumbnail workers still run, and may wait on
  // them: the process ends here instead, after the registered last saves, so
  // that a session's SIGTERM is obeyed at once.
  std::fflush(nullptr);
  std::quick_exit(status);
}
