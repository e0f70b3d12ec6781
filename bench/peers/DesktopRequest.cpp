// DesktopRequest: plays the dock for the desktop popover, as the dock's
// folder item does it: each "open PATH" line read on standard input asks for
// PATH's desktop through the dock's own code (the first request starts the
// desktop program of the bundle as this program's child, later ones go to the
// running program over the session bus). The popover opens above a 48-pixel
// item at the bottom middle of the screen.
//
//   DesktopRequest [--bundle Varnel.app] [--name NAME] < commands
//
// Commands, one a line:
//   open PATH   request PATH's desktop (the desktop's document is NAME's)
//   quit        end the desktop program, then this one (so does the end of
//               the input)
// It writes to standard output, one a line: "ready", "requested", "pid PID"
// (the desktop program's, once started), the names of the desktop program's
// popover notifications as they arrive, and "ended".
// DISPLAY and DBUS_SESSION_BUS_ADDRESS must name the display and bus to use;
// this program itself opens no window.

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "App/DesktopProgramLauncher.h"

namespace desktoprequest {

void Say(const std::string &line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

}  // namespace desktoprequest

int main(int argc, char **argv) {
  using desktoprequest::Say;
  std::string bundle = VARNEL_BUNDLE_PATH, name = "BENCH";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--bundle")) bundle = argv[i + 1];
    else if (!strcmp(argv[i], "--name")) name = argv[i + 1];
  }
  if (access((bundle + "/Contents/MacOS/Varnel").c_str(), X_OK) != 0) {
    fprintf(stderr, "DesktopRequest: no bundle at %s\n", bundle.c_str());
    return 1;
  }
  QApplication app(argc, argv);
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(bundle.c_str());

  // What the dock hears from the desktop program, handed on as the dock does.
  int observer = 0;
  NSDistributedNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &observer,
      [&](NSNotification *n) {
        const std::string what = n->name()->UTF8String();
        if (what.rfind("com.quorvane.desktops.", 0) != 0) return;
        Say(what);
        Vururere::DesktopsNotification(n);
      },
      nullptr, nullptr);

  // 1280x800 is the bench's screen; the item's rectangle is in screen
  // coordinates, as the dock's are once converted.
  const CGRect item = CGRectMake(1280 / 2.0 - 24, 0, 48, 48);
  pid_t started = 0;
  auto quit = [&] {
    if (Vururere::DesktopTask) Vururere::DesktopTask->terminate();
    auto *wait = new QTimer(&app);
    int left = 500;
    QObject::connect(wait, &QTimer::timeout, [&app, left]() mutable {
      if (Vururere::DesktopTask == nullptr || --left <= 0) app.exit(0);
    });
    wait->start(10);
  };
  auto command = [&](const std::string &line) {
    if (line.rfind("open ", 0) == 0) {
      NSString *path = NSString::stringWithUTF8String(line.c_str() + 5);
      if (!Vururere::LaunchDesktops(path, name.c_str(), nullptr, item, 3)) {
        Say("failed");
        return;
      }
      Say("requested");
      if (Vururere::DesktopTask && Vururere::DesktopTask->processIdentifier() != started) {
        started = Vururere::DesktopTask->processIdentifier();
        Say("pid " + std::to_string(started));
      }
    } else if (line == "quit") {
      quit();
    } else if (!line.empty()) {
      fprintf(stderr, "DesktopRequest: unknown command '%s'\n", line.c_str());
    }
  };

  // Standard input is read on a thread of its own; each line is carried out
  // on the main loop.
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line))
      QMetaObject::invokeMethod(&app, [&command, line] { command(line); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&app, [&command] { command("quit"); }, Qt::QueuedConnection);
  });
  reader.detach();
  Say("ready");
  const int status = app.exec();
  Say("ended");
  NSDistributedNotificationCenter::defaultCenter()->removeObserver(&observer);
  CFBundleSetMainBundlePath(nullptr);
  // The session bus may end before this program does.
  signal(SIGTERM, SIG_IGN);
  fflush(stdout);
  _exit(status);
}
