#pragma once

// The base class of both programs' application controllers: it owns the
// preference handler (prefix "user."), knows whether this is the first
// launch, keeps named images, registers icons and hot keys, and turns the
// application's activation changes into "application.activated" and
// "application.deactivated".

#include <AppKit/NSApplication.h>
#include <CoreGraphics/CGImage.h>
#include <LaunchServices/IconServices.h>

#include <cstdint>
#include <utility>

#include "ShortString.h"
#include "TEventHandlerUnit.h"

class TPreferenceHandler;
class TTypeDictionary;

// Forwards each press of a registered hot key to the application's hotKeyPressed.
class TApplicationHotKeyHandler : public THotKeyHandler {
  TOBJECT_CLASS(TApplicationHotKeyHandler, THotKeyHandler)
 public:
  void EventHotKeyPressed(EventHotKeyID hotKeyID, OSStatus &status) override;
};

class TApplication : public NSResponder, public NSApplicationDelegate {
 public:
  // Makes an application controller of class T from the arguments and runs
  // init on it.
  template <class T, class... Arguments>
  static T *create(Arguments &&...arguments) {
    T *application = new T(std::forward<Arguments>(arguments)...);
    application->init();
    return application;
  }

  // The application once applicationDidFinishLaunching ran; nil before.
  static TApplication *SharedApplication();
  // Its preference handler; nil before applicationDidFinishLaunching.
  static TPreferenceHandler *Prefs();
  // True for the whole of the first run.
  static bool FirstTimeLaunch();

  // Makes the preference handler and the hot-key handler; on the first launch
  // calls populateDefaultPreferences and writes the user default "launchFirstTime".
  virtual TApplication *init();

  bool didLaunchFirstTime();
  virtual void populateDefaultPreferences() {}
  virtual void performFirstTimeLaunch() {}
  virtual void hotKeyPressed(int32_t hotKeyID) { (void)hotKeyID; }

  void applicationDidFinishLaunching(NSNotification *notification) override;
  void applicationDidBecomeActive(NSNotification *notification) override;
  void applicationDidResignActive(NSNotification *notification) override;
  void applicationWillTerminate(NSNotification *notification) override;
  void synchronizePreferences();

  // Activates this application, with hideOthers also hiding the others.
  void bringToFront(bool hideOthers);
  // Hands the focus to the next application that shows windows.
  void deactivate();
  bool isActivated();
  OSType getCreator() const { return FOUR_CHAR_CODE("APPL"); }

  // Registers the bundle resource at path ("folder/name") under the name;
  // a name already registered keeps its image.
  void registerImage(const ShortString &name, const ShortString &path);
  CGImageRef getImage(const ShortString &name);   // not retained
  CGImageRef copyImage(const ShortString &name);  // retained for the caller
  IconRef registerIcon(OSType type, const ShortString &name, const ShortString &folder);
  IconRef getApplicationIcon(OSType type);

  // Replaces whatever key the id had.
  void registerHotKey(int32_t hotKeyID, UInt32 keyCode, UInt32 keyModifiers);
  void unregisterHotKey(int32_t hotKeyID);

  TPreferenceHandler *preferences() const { return preferences_; }
  THotKeyHandler *hotKeyHandler() const { return hotKeyHandler_; }

 protected:
  TApplication() = default;
  ~TApplication() override;

 private:
  friend class TApplicationTestAccess;
  // Forgets the shared application.
  static void ResetSharedApplication();

  TPreferenceHandler *preferences_ = nullptr;
  TTypeDictionary *images_ = nullptr;
  THotKeyHandler *hotKeyHandler_ = nullptr;
};
