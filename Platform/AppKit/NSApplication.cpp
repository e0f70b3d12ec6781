#include <AppKit/NSApplication.h>
#include <AppKit/NSEventMonitor.h>

#include <AppKit/NSControl.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Private/AppKitQt.h"
#include "Private/ForeignDrag.h"

NSApplication *NSApp = nullptr;

NSString *const NSApplicationWillFinishLaunchingNotification =
    NSString::fromCF(CFSTR("NSApplicationWillFinishLaunchingNotification"));
NSString *const NSApplicationDidFinishLaunchingNotification =
    NSString::fromCF(CFSTR("NSApplicationDidFinishLaunchingNotification"));
NSString *const NSApplicationDidBecomeActiveNotification =
    NSString::fromCF(CFSTR("NSApplicationDidBecomeActiveNotification"));
NSString *const NSApplicationWillResignActiveNotification =
    NSString::fromCF(CFSTR("NSApplicationWillResignActiveNotification"));
NSString *const NSApplicationDidResignActiveNotification =
    NSString::fromCF(CFSTR("NSApplicationDidResignActiveNotification"));
NSString *const NSApplicationWillBecomeActiveNotification =
    NSString::fromCF(CFSTR("NSApplicationWillBecomeActiveNotification"));
NSString *const NSApplicationWillTerminateNotification =
    NSString::fromCF(CFSTR("NSApplicationWillTerminateNotification"));
NSString *const NSApplicationDidChangeScreenParametersNotification =
    NSString::fromCF(CFSTR("NSApplicationDidChangeScreenParametersNotification"));

struct NSApplication::Private {
  std::vector<NSWindow *> windows;  // not retained: windows belong to their makers
  QEventLoop *modalLoop = nullptr;
  QObject context;
  bool terminated = false;  // during the current run
  bool geometryChangePending = false;
};

namespace {

class NSApplicationMaker : public NSApplication {
public:
  NSApplicationMaker() = default;
};

NSNotification *Notification(NSString *name) { return NSNotification::notificationWithNameObject(name, NSApp); }

// Set while the program is told it resigns.
bool gResigning = false;
// Kept while the keyboard rests nowhere after the program had it.
std::shared_ptr<void> gKeyboardWatch;

// A key window of ours that the server shows but whose mapping the
// toolkit has not read yet: it asks for the keyboard once it has (a popover
// shown at a press in another program, the report of which, read late on a
// busy machine, says the keyboard went there before the popover asked).
QWindow *KeyWindowComing() {
  NSWindow *key = NSApp ? NSApp->keyWindow() : nullptr;
  auto *widget = key && key->isVisible() ? static_cast<QWidget *>(key->platformWidget()) : nullptr;
  QWindow *handle = widget ? widget->windowHandle() : nullptr;
  return handle && handle->isVisible() && appkit::MappedButUnreported(handle) ? handle : nullptr;
}

void KeyboardLeft();

// Judges where the keyboard is once the window is on screen (or has gone),
// after the toolkit asked for the keyboard for it.
class ExposureWait : public QObject {
 public:
  explicit ExposureWait(QWindow *window) : QObject(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    auto *window = static_cast<QWindow *>(object);
    if ((event->type() == QEvent::Expose && window->isExposed()) || event->type() == QEvent::Hide) {
      window->removeEventFilter(this);
      deleteLater();
      QTimer::singleShot(0, qApp, [] { KeyboardLeft(); });
    }
    return false;
  }
};

void AwaitExposure(QWindow *window) {
  if (!window->findChild<ExposureWait *>(QString(), Qt::FindDirectChildrenOnly)) new ExposureWait(window);
}

// The toolkit takes the program for inactive as soon as none of its windows
// has the keyboard: also while the keyboard passes between them, or rests
// nowhere (a busy window manager, the root clicked). The user has left only
// once another program's window holds it; until then, or until the program
// has the keyboard again, where the keyboard goes is watched.
void KeyboardLeft() {
  if (!NSApp || !NSApp->isActive() || QGuiApplication::applicationState() == Qt::ApplicationActive) {
    gKeyboardWatch.reset();
    return;
  }
  if (!appkit::KeyboardIsWithAnotherProgram()) {
    if (!gKeyboardWatch) gKeyboardWatch = appkit::WatchKeyboardMoves(KeyboardLeft);
    if (gKeyboardWatch) return;
  }
  gKeyboardWatch.reset();
  if (QWindow *coming = KeyWindowComing()) {
    AwaitExposure(coming);
    return;
  }
  NSApp->deactivate();
}

}  // namespace

bool appkit::ApplicationResigning() { return gResigning; }

NSApplication *NSApplication::sharedApplication() {
  if (!NSApp) {
    appkit::EnsureQtApplication();
    NSApp = new NSApplicationMaker();
  }
  return NSApp;
}

NSApplication::NSApplication() : p_(new Private) {
  auto screensChanged = [this] {
    NSNotification *n = Notification(NSApplicationDidChangeScreenParametersNotification);
    if (delegate_) delegate_->applicationDidChangeScreenParameters(n);
    NSNotificationCenter::defaultCenter()->postNotification(n);
  };
  // A display that changes its size or place (a new resolution, a new
  // arrangement, a panel that reserves room) changes the screens' parameters
  // as much as one that comes or goes. One change moves several screens and
  // both of their rectangles: it is told once, when the server's news of it
  // has been read.
  auto geometryChanged = [this, screensChanged] {
    if (p_->geometryChangePending) return;
    p_->geometryChangePending = true;
    QTimer::singleShot(0, &p_->context, [this, screensChanged] {
      p_->geometryChangePending = false;
      screensChanged();
    });
  };
  auto watchScreen = [this, geometryChanged](QScreen *screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &p_->context, geometryChanged);
    QObject::connect(screen, &QScreen::availableGeometryChanged, &p_->context, geometryChanged);
  };
  auto *app = qGuiApp;
  for (QScreen *screen : QGuiApplication::screens()) watchScreen(screen);
  QObject::connect(app, &QGuiApplication::screenAdded, &p_->context, [watchScreen, screensChanged](QScreen *screen) {
    watchScreen(screen);
    screensChanged();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, &p_->context, screensChanged);
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, &p_->context, screensChanged);
  QObject::connect(app, &QGuiApplication::applicationStateChanged, &p_->context, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
      gKeyboardWatch.reset();
      setActive(true);
    } else {
      KeyboardLeft();
    }
  });
  active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
}

NSApplication::~NSApplication() {
  if (currentEvent_) currentEvent_->release();
  if (mainMenu_) mainMenu_->release();
  delete p_;
}

bool NSApplication::setActivationPolicy(NSApplicationActivationPolicy policy) {
  policy_ = policy;
  return true;
}

void NSApplication::finishLaunching() {
  if (launched_) return;
  launched_ = true;
  NSNotification *will = Notification(NSApplicationWillFinishLaunchingNotification);
  if (delegate_) delegate_->applicationWillFinishLaunching(will);
  NSNotificationCenter::defaultCenter()->postNotification(will);
  NSNotification *did = Notification(NSApplicationDidFinishLaunchingNotification);
  if (delegate_) delegate_->applicationDidFinishLaunching(did);
  NSNotificationCenter::defaultCenter()->postNotification(did);
}

void NSApplication::run() {
  p_->terminated = false;
  // What the start-up allocated and freed again (archives read, pictures
  // decoded, layouts made) stays in the C library's heap, counted as the
  // program's memory, unless handed back: once, a second after launching
  // (in whatever loop runs then, a first start's question too), when the
  // first windows are drawn and nothing waits.
  QTimer::singleShot(1000, QCoreApplication::instance(), [] { malloc_trim(0); });
  finishLaunching();
  // A quit asked for while launching: the main loop would otherwise run on.
  if (p_->terminated) return;
  running_ = true;
  QCoreApplication::exec();
  running_ = false;
}

void NSApplication::stop(NSObject *) {
  if (p_->modalLoop) {
    stopModal();
    return;
  }
  QCoreApplication::exit(0);
}

void NSApplication::terminate(NSObject *) {
  if (delegate_) {
    const auto reply = delegate_->applicationShouldTerminate(this);
    if (reply && *reply == NSTerminateCancel) return;
    // The delegate answers later through replyToApplicationShouldTerminate.
    if (reply && *reply == NSTerminateLater) return;
  }
  replyToApplicationShouldTerminate(true);
}

void NSApplication::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!shouldTerminate) return;
  NSNotification *n = Notification(NSApplicationWillTerminateNotification);
  p_->terminated = true;
  if (delegate_) delegate_->applicationWillTerminate(n);
  NSNotificationCenter::defaultCenter()->postNotification(n);
  // Work on other programs' drops ends now, while its completions could
  // still run: a file that came meanwhile would otherwise land where no item
  // takes it.
  appkit::foreigndrag::EndWorkers(appkit::foreigndrag::kEndWait);
  // Inside a modal session (an alert or a panel waiting for its answer) the
  // process ends here, as it does on the original platform: returning would
  // hand the waiting code an answer nobody gave and let it run on after the
  // final saves, and the main loop would then start again.
  // The libraries' exit-time destructors are skipped: run from inside the
  // event loop they could wait on threads that wait on this one.
  if (p_->modalLoop || QApplication::activeModalWidget()) {
    std::fflush(nullptr);
    std::quick_exit(0);
  }
  QCoreApplication::exit(0);
}

void NSApplication::sendEvent(NSEvent *event) {
  event = appkit::RunLocalMonitors(event);
  if (!event) return;
  NSEvent *previous = currentEvent_;
  currentEvent_ = static_cast<NSEvent *>(event->retain());
  NSWindow *window = event->window();
  // While a modal window runs, the other windows take no input.
  if (window && (!modalWindow_ || window == modalWindow_ || window->parentWindow() == modalWindow_)) {
    window->retain();
    if (!performMenuKeyEquivalent(event)) window->sendEvent(event);
    window->release();
  }
  currentEvent_->release();
  currentEvent_ = previous;
}

void NSApplication::setMainMenu(NSMenu *menu) {
  if (menu) menu->retain();
  if (mainMenu_) mainMenu_->release();
  mainMenu_ = menu;
}

// Only keys with Command or Control are key equivalents: plain keys, Shift
// and Option belong to the window (typing, the canvas's navigation keys).
bool NSApplication::performMenuKeyEquivalent(NSEvent *event) {
  if (!mainMenu_ || event->type() != NSEventTypeKeyDown) return false;
  if (!(event->modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagControl))) return false;
  NSMenu *menu = mainMenu_;
  menu->retain();
  const bool taken = menu->performKeyEquivalent(event);
  menu->release();
  return taken;
}

bool NSApplication::sendActionToFrom(const NSSelector &action, NSObject *target, NSObject *sender) {
  return NSSendAction(action, target, sender);
}

NSObject *NSApplication::targetForActionToFrom(const NSSelector &action, NSObject *target, NSObject *) const {
  if (action.isNull()) return nullptr;
  if (target) return action.isUnderstoodBy(target) ? target : nullptr;
  NSWindow *window = keyWindow_;
  for (NSResponder *r = window ? window->firstResponder() : nullptr; r; r = r->nextResponder()) {
    if (action.isUnderstoodBy(r)) return r;
  }
  if (window && action.isUnderstoodBy(window)) return window;
  auto *self = const_cast<NSApplication *>(this);
  if (action.isUnderstoodBy(self)) return self;
  auto *delegate = dynamic_cast<NSObject *>(delegate_);
  return action.isUnderstoodBy(delegate) ? delegate : nullptr;
}

bool NSApplication::tryToPerformWith(const NSSelector &action, NSObject *object) {
  if (action.sendTo(this, object)) return true;
  return action.sendTo(dynamic_cast<NSObject *>(delegate_), object);
}

NSArray *NSApplication::windows() const {
  return appkit::ArrayOf(p_->windows);
}

NSWindow *NSApplication::windowWithWindowNumber(NSInteger number) const {
  for (NSWindow *w : p_->windows) {
    if (w->windowNumber() == number) return w;
  }
  return nullptr;
}

void NSApplication::addWindow(NSWindow *window) { p_->windows.push_back(window); }

void NSApplication::removeWindow(NSWindow *window) {
  auto &list = p_->windows;
  list.erase(std::remove(list.begin(), list.end(), window), list.end());
  if (keyWindow_ == window) keyWindow_ = nullptr;
  if (mainWindow_ == window) mainWindow_ = nullptr;
  if (modalWindow_ == window) abortModal();
}

void NSApplication::setKeyWindow(NSWindow *window) {
  if (keyWindow_ == window) return;
  NSWindow *old = keyWindow_;
  keyWindow_ = window;
  if (old) old->resignKeyWindow();
  if (window) window->becomeKeyWindow();
}

void NSApplication::setMainWindow(NSWindow *window) {
  if (mainWindow_ == window) return;
  NSWindow *old = mainWindow_;
  mainWindow_ = window;
  if (old) old->resignMainWindow();
  if (window) window->becomeMainWindow();
}

void NSApplication::setActive(bool active) {
  if (active_ == active) return;
  gResigning = !active;
  NSNotificationCenter::defaultCenter()->postNotification(
      Notification(active ? NSApplicationWillBecomeActiveNotification : NSApplicationWillResignActiveNotification));
  active_ = active;
  NSWindowPrivate::programActivityChanged();
  NSNotification *n =
      Notification(active ? NSApplicationDidBecomeActiveNotification : NSApplicationDidResignActiveNotification);
  if (delegate_) {
    if (active) {
      delegate_->applicationDidBecomeActive(n);
    } else {
      delegate_->applicationDidResignActive(n);
    }
  }
  NSNotificationCenter::defaultCenter()->postNotification(n);
  if (!active) {
    for (NSWindow *w : std::vector<NSWindow *>(p_->windows)) {
      if (w->hidesOnDeactivate()) w->orderOut(nullptr);
    }
  }
  // Active while the toolkit takes the program for inactive (the keyboard
  // came back to a window it still took for focused), the toolkit tells of
  // no next leaving either: where the keyboard goes is watched instead.
  if (active && QGuiApplication::applicationState() != Qt::ApplicationActive && !gKeyboardWatch)
    gKeyboardWatch = appkit::WatchKeyboardMoves(KeyboardLeft);
  gResigning = false;
}

void NSApplication::activateIgnoringOtherApps(bool) {
  hidden_ = false;
  if (keyWindow_) static_cast<QWidget *>(keyWindow_->platformWidget())->activateWindow();
  setActive(true);
}

void NSApplication::deactivate() { setActive(false); }

void NSApplication::hide(NSObject *) {
  hidden_ = true;
  for (NSWindow *w : p_->windows) {
    if (w->isVisible()) static_cast<QWidget *>(w->platformWidget())->hide();
  }
  setActive(false);
}

void NSApplication::unhide(NSObject *) {
  hidden_ = false;
  for (NSWindow *w : p_->windows) {
    if (w->isVisible()) static_cast<QWidget *>(w->platformWidget())->show();
  }
}

NSModalResponse NSApplication::runModalForWindow(NSWindow *window) {
  if (!window) return NSModalResponseAbort;
  NSWindow *outerWindow = modalWindow_;
  QEventLoop *outerLoop = p_->modalLoop;
  QEventLoop loop;
  modalWindow_ = window;
  p_->modalLoop = &loop;
  window->retain();
  auto *widget = static_cast<QWidget *>(window->platformWidget());
  widget->setWindowModality(Qt::ApplicationModal);
  window->makeKeyAndOrderFront(nullptr);
  // Default-mode timers hold while the panel runs.
  NSRunLoop::mainRunLoop()->pushMode(NSModalPanelRunLoopMode);
  const int response = loop.exec();
  NSRunLoop::mainRunLoop()->popMode();
  widget->setWindowModality(Qt::NonModal);
  window->orderOut(nullptr);
  window->release();
  modalWindow_ = outerWindow;
  p_->modalLoop = outerLoop;
  return response;
}

void NSApplication::stopModal() { stopModalWithCode(NSModalResponseStop); }

void NSApplication::stopModalWithCode(NSModalResponse code) {
  if (p_->modalLoop) p_->modalLoop->exit(int(code));
}

void NSApplication::abortModal() { stopModalWithCode(NSModalResponseAbort); }

int NSApplicationMain(int, const char **) {
  NSApplication *app = NSApplication::sharedApplication();
  app->run();
  return 0;
}
