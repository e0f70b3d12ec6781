#pragma once

// The dock program's application controller: the application delegate, the
// order of the launch steps, the re-posting of the system's workspace
// notifications under the dock's own names, get-URL requests ("dump",
// "workspace"), installing a theme opened with the program, and termination.

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSApplication.h>

#include <optional>

#include "Application.h"
#include "ShortString.h"

class NSDictionary;
class NSMenu;
class NSMenuItem;
class NSNotification;
class NSObject;
class NSString;
class TTimer;

class TAppController : public TApplication {
 public:
  // Runs the application with a new controller as its delegate; the exit code.
  static int Main(int argc, const char **argv);

  void applicationWillFinishLaunching(NSNotification *notification) override;
  void applicationDidFinishLaunching(NSNotification *notification) override;
  std::optional<NSApplicationTerminateReply> applicationShouldTerminate(NSApplication *sender) override;
  void applicationWillTerminate(NSNotification *notification) override;
  std::optional<bool> applicationOpenFile(NSApplication *sender, NSString *filename) override;

  // Workspace notifications, re-posted for the dock core and the items.
  void applicationLaunched(NSNotification *notification);
  void applicationChanged(NSNotification *notification);
  void applicationTerminated(NSNotification *notification);
  void mountedVolume(NSNotification *notification);
  void unmountedVolume(NSNotification *notification);
  void computerWillPowerOff(NSNotification *notification);
  void activeSpaceDidChange(NSNotification *notification) { (void)notification; }
  void dockAdded(NSNotification *notification);
  void dockRemoved(NSNotification *notification);

  // Get-URL requests.
  void applicationGetURLEvent(NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply);
  void processCommand(const ShortString &command, NSDictionary *options);
  void requestTerminate();

  // First-run defaults by preference version.
  void updatePreferenceVersion();
  // A change of one of the observed user defaults while the program runs.
  void observeValueForKeyPath(NSString *keyPath, NSObject *newValue);

  bool acceptsFirstResponder() override { return true; }

  // Taken over by later work on the main window, menus, themes and the
  // helper program; each does nothing yet.
  virtual void interfaceThemeChanged(NSNotification *notification);
  virtual void desktopsNotification(NSNotification *notification);
  virtual void popoverDidShow(NSNotification *notification);
  virtual void popoverWillShow(NSNotification *notification);
  virtual void popoverWillClose(NSNotification *notification);
  virtual void popoverDidClose(NSNotification *notification);
  virtual void workspaceLoaded();
  virtual void updateDisplaysMenu();
  virtual void reloadStatusMenu();
  virtual void monitorDragging(NSEvent *event);
  // A drag from another application is under way; the dock window shows.
  virtual bool isDragTrackingFromSystem() { return globalDragTracking_; }
  virtual bool isVisible();

  // The command and the options of a get-URL request: the URL's host and its
  // query, split at "&" and "=", percent-unescaped as UTF-8. A key without
  // "=" maps to NSNull; a later key replaces an earlier one; a part whose
  // escapes do not decode is dropped with a warning line. False (with a
  // warning) for text that is no URL.
  static bool ParseRequest(NSString *url, ShortString &command, NSDictionary **options);

 protected:
  TAppController() = default;
  ~TAppController() override = default;
  friend class TApplication;

  // Launch steps, most of whose work belongs to later parts of the program.
  virtual void openWelcomeWindowInBackground();  // step 6
  virtual void loadStandardThemes();             // step 10: the theme table
  virtual void openMainWindow();                 // step 16
  virtual void showMainWindow();                 // step 28
  virtual void generateApplicationServices();    // step 26
  // The dock canvas's side of saving and of the URL commands; no canvas, no
  // workspaces and nothing to save until the main window exists.
  virtual bool isSavingWorkspaces();
  virtual void prepareScreenForTermination();
  virtual NSArray *availableWorkspaceTitles();
  virtual bool loadWorkspaceNamed(NSString *name);
  // Installs a theme bundle into the theme table.
  virtual bool loadTheme(NSString *path);
  // The modal login-item question of the first launch (step 23); true for "Yes".
  virtual bool askToLaunchAtLogin();

 private:
  void observeNotifications();
  void loadUpdateFramework();
  void checkAccessibility();

  NSMenu *workspaceMenu_ = nullptr;
  NSMenu *dockMenu_ = nullptr;
  NSMenu *statusMenu_ = nullptr;
  NSMenu *displaysMenu_ = nullptr;
  TTimer *dockHidingTimer_ = nullptr;
  double dockHidingDelay_ = 0;
  NSObject *statusItem_ = nullptr;
  bool globalDragTracking_ = false;
  NSMenuItem *checkUpdateMenuItem_ = nullptr;
  NSObject *dragMonitor_ = nullptr;
};
