#pragma once

// The application's status menus, window, screen, hiding decision and
// request parser, which its own code alone uses otherwise.

#include "App/TAppController.h"

class TAppControllerTestAccess {
 public:
  static NSMenu *workspaceMenu(const TAppController *app) { return app->workspaceMenu_; }
  static NSMenu *dockMenu(const TAppController *app) { return app->dockMenu_; }
  static TMainWindowController *mainWindowController(const TAppController *app) { return app->mainWindowController_; }
  static TScreen *dockScreen(const TAppController *app) { return app->dockScreen(); }
  // The pending hide or show decision and the delay of the next one.
  static NSTimer *dockHidingTimer(const TAppController *app) { return app->dockHidingTimer_; }
  static double dockHidingDelay(const TAppController *app) { return app->dockHidingDelay_; }
  // The start's step that loads the themes.
  static void loadStandardThemes(TAppController *app) { app->loadStandardThemes(); }
  // What the user is told when a theme's install has ended.
  static void finishThemeInstall(TAppController *app, const std::string &source, const std::string &installed,
                                 const std::string &name, const UThemeInstall::Result &result) {
    app->finishThemeInstall(source, installed, name, result);
  }
  static bool ParseRequest(NSString *url, ShortString &command, NSDictionary **options) {
    return TAppController::ParseRequest(url, command, options);
  }
};
