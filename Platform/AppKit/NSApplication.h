// The application object over Qt's application: the window list, key and
// main windows, the current event, activation, modal loops and termination.
#pragma once

#include <AppKit/NSResponder.h>

#include <optional>

class NSArray;
class NSMenu;
class NSNotification;
class NSSelector;
class NSWindow;
class NSApplication;
class NSString;

typedef NSInteger NSModalResponse;
constexpr NSModalResponse NSModalResponseStop = -1000;
constexpr NSModalResponse NSModalResponseAbort = -1001;
constexpr NSModalResponse NSModalResponseContinue = -1002;
constexpr NSModalResponse NSModalResponseOK = 1;
constexpr NSModalResponse NSModalResponseCancel = 0;
constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

enum NSApplicationTerminateReply : NSUInteger { NSTerminateCancel = 0, NSTerminateNow = 1, NSTerminateLater = 2 };

enum NSApplicationActivationPolicy : NSInteger {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

extern NSString *const NSApplicationWillFinishLaunchingNotification;
extern NSString *const NSApplicationDidFinishLaunchingNotification;
extern NSString *const NSApplicationDidBecomeActiveNotification;
extern NSString *const NSApplicationWillResignActiveNotification;
extern NSString *const NSApplicationDidResignActiveNotification;
// Posted just before the application becomes active.
extern NSString *const NSApplicationWillBecomeActiveNotification;
extern NSString *const NSApplicationWillTerminateNotification;
extern NSString *const NSApplicationDidChangeScreenParametersNotification;

// Optional methods: a result of std::nullopt means "not implemented".
class NSApplicationDelegate {
public:
  virtual ~NSApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching(NSNotification *) {}
  virtual void applicationDidFinishLaunching(NSNotification *) {}
  virtual std::optional<NSApplicationTerminateReply> applicationShouldTerminate(NSApplication *) {
    return std::nullopt;
  }
  virtual std::optional<bool> applicationShouldTerminateAfterLastWindowClosed(NSApplication *) {
    return std::nullopt;
  }
  virtual void applicationWillTerminate(NSNotification *) {}
  // A document handed to the program (NSAppleEventManager.h); answers whether it opened.
  virtual std::optional<bool> applicationOpenFile(NSApplication *, NSString *) { return std::nullopt; }
  // Documents handed to the program together (an array of paths); without
  // it, each goes to applicationOpenFile. Answers whether they opened.
  virtual std::optional<bool> applicationOpenFiles(NSApplication *, NSArray *) { return std::nullopt; }
  virtual void applicationDidBecomeActive(NSNotification *) {}
  virtual void applicationDidResignActive(NSNotification *) {}
  virtual void applicationDidChangeScreenParameters(NSNotification *) {}
};

class NSApplication : public NSResponder {
public:
  // The one application object; makes Qt's application when there is none.
  static NSApplication *sharedApplication();

  NSApplicationDelegate *delegate() const { return delegate_; }
  void setDelegate(NSApplicationDelegate *delegate) { delegate_ = delegate; }  // not retained
  bool setActivationPolicy(NSApplicationActivationPolicy policy);
  NSApplicationActivationPolicy activationPolicy() const { return policy_; }

  // Runs the main event loop until stop or terminate.
  void finishLaunching();
  void run();
  void stop(NSObject *sender);
  bool isRunning() const { return running_; }
  // Asks the delegate, posts the will-terminate notification and ends the
  // process's event loop; the program then leaves run() (and exits from
  // NSApplicationMain). Taken while a modal alert or panel runs, it ends the
  // process (status 0) right after the will-terminate notification.
  void terminate(NSObject *sender);
  void replyToApplicationShouldTerminate(bool shouldTerminate);

  // Events. A key down with Command or Control that one of the main menu's
  // items takes as its key equivalent goes to that item (validated just
  // before it acts) instead of the window.
  NSEvent *currentEvent() const { return currentEvent_; }
  virtual void sendEvent(NSEvent *event);

  // The application's menus: never shown here, but their items' key
  // equivalents act while one of the application's windows is key. Retained.
  NSMenu *mainMenu() const { return mainMenu_; }
  void setMainMenu(NSMenu *menu);

  // Actions. sendAction:to:from: sends to the target or, without one, along
  // the key window's responder chain, then the window, the application and
  // its delegate; answers whether someone took it. targetForAction answers
  // who would take it (nullptr for nobody). tryToPerform:with: offers the
  // action to the application, then its delegate.
  bool sendActionToFrom(const NSSelector &action, NSObject *target, NSObject *sender);
  NSObject *targetForActionToFrom(const NSSelector &action, NSObject *target, NSObject *sender) const;
  bool tryToPerformWith(const NSSelector &action, NSObject *object);

  // Windows.
  NSArray *windows() const;  // autoreleased, in creation order
  NSWindow *keyWindow() const { return keyWindow_; }
  NSWindow *mainWindow() const { return mainWindow_; }
  NSWindow *windowWithWindowNumber(NSInteger number) const;

  // Activation.
  bool isActive() const { return active_; }
  void activateIgnoringOtherApps(bool flag);
  void deactivate();
  bool isHidden() const { return hidden_; }
  void hide(NSObject *sender);
  void unhide(NSObject *sender);

  // Modal loops: runModalForWindow shows the window and runs a nested loop
  // until stopModal, stopModalWithCode or abortModal.
  NSModalResponse runModalForWindow(NSWindow *window);
  void stopModal();
  void stopModalWithCode(NSModalResponse code);
  void abortModal();
  NSWindow *modalWindow() const { return modalWindow_; }

protected:
  NSApplication();
  ~NSApplication() override;

private:
  void setActive(bool active);
  void setKeyWindow(NSWindow *window);
  void setMainWindow(NSWindow *window);
  void addWindow(NSWindow *window);
  void removeWindow(NSWindow *window);

  bool performMenuKeyEquivalent(NSEvent *event);

  NSApplicationDelegate *delegate_ = nullptr;
  NSMenu *mainMenu_ = nullptr;
  NSApplicationActivationPolicy policy_ = NSApplicationActivationPolicyRegular;
  NSEvent *currentEvent_ = nullptr;
  NSWindow *keyWindow_ = nullptr;
  NSWindow *mainWindow_ = nullptr;
  NSWindow *modalWindow_ = nullptr;
  NSModalResponse modalResponse_ = NSModalResponseContinue;
  bool running_ = false;
  bool active_ = false;
  bool hidden_ = false;
  bool launched_ = false;
  struct Private;
  Private *p_;

  friend class NSWindow;
  friend struct NSWindowPrivate;
  friend class NSWindowWidget;
  friend class NSEventDispatch;
  friend class NSApplicationTestAccess;
};

// The shared application (nullptr before sharedApplication runs).
extern NSApplication *NSApp;

// Makes the application, loads nothing further, and runs it; answers the
// exit code of the event loop.
int NSApplicationMain(int argc, const char **argv);
