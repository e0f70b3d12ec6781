#pragma once

// The desktops of the stand-alone mode: one per folder the user added, kept
// in "Vururere.qvdesktops" of the data folder, restored at start, switched by
// the Vururere menu, the next and previous commands and each desktop's hot
// key, and saved once the user has rested for two seconds.
//
// Saving takes a snapshot of the list on the main thread (the archive, with
// the changed flags cleared at that moment) and writes it on a worker, so
// the user may go on editing: a change made during the write is saved by the
// next one, and a write that fails marks the list changed again, says so and
// is tried again two seconds later.

#include <AppKit/NSMenu.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <string>
#include <thread>
#include <unordered_set>

class NSArray;
class NSMenu;
class NSMenuItem;
class NSNotification;
class NSString;
class NSTimer;
class NSURL;
class TDesktop;
class TDesktopListTestAccess;
class TDesktopUIDelegate;
class TObjectArray;

// What the list asks of the main window that shows its desktops.
class TDesktopListWindow {
 public:
  virtual ~TDesktopListWindow() = default;
  // The delegate every desktop of the list gets.
  virtual TDesktopUIDelegate *desktopUIDelegate() = 0;
  virtual void reloadBrowser() = 0;
  virtual void updateDocument() = 0;
  // Shows the desktop; nil closes the one shown.
  virtual void setDesktop(TDesktop *desktop) = 0;
  virtual bool isWelcomeScreenVisible() = 0;
  // Lets go of the desktop shown without closing it.
  virtual void unload() = 0;
  // The status item's icon follows the desktop shown (window mode 4).
  virtual void desktopShown() {}
  // Before the desktop reads its folder: its objects are placed in its
  // canvas, which takes the size it will show at.
  virtual void desktopWillLoad(TDesktop *desktop) { (void)desktop; }
};

class TDesktopList : public NSObject, public NSMenuDelegate {
 public:
  // The time the user must rest before a changed list is written.
  static constexpr double kSaveDelay = 2.0;
  // After a failed write the next try waits twice as long as the last, from
  // twice the rest above up to this.
  static constexpr double kLongestRetryDelay = 300.0;
  static constexpr const char *kListFileName = "Vururere.qvdesktops";
  static constexpr const char *kDemoFolderName = "Demo Desktop";

  // The list of the stand-alone mode (owned by the caller); it becomes the
  // shared one. The window is not retained.
  explicit TDesktopList(TDesktopListWindow *window);
  // The list the program keeps; nil as the dock's agent.
  static TDesktopList *sharedList();

  // ---- The data folder and the file ----
  // Makes the data folder ("DataFolderLocation", else the program's library
  // folder) with its parents, gives a new one the demonstration desktop and
  // sets desktopsPath. False, after an alert with the system's reason, when
  // the folder cannot be made or reached: the program cannot go on.
  bool setupDataFolder();
  NSString *desktopsPath() const { return desktopsPath_; }
  // Reads the list. A file that exists and yields no list is kept aside
  // under "<file>.damaged" (the first free name) and the list starts empty;
  // one that cannot even be kept aside is never saved over.
  void loadDesktops();
  // Opens the desktop shown last ("CurrentDesktop"), or else the first.
  void restoreDesktop();
  // Writes the list now, on this thread, after any write under way.
  bool saveDesktops();
  // The save gate's save: snapshot here, write on a worker. False when
  // nothing was started (no list, a save under way, nothing changed).
  bool saveDesktopsInBackground();
  // Waits for a write under way and settles its outcome.
  void waitForSave();
  bool dirtyDesktops();
  // Re-arms the save gate: the user did something.
  void noteInput();
  bool isSaveGateArmed() const;
  // The icons of the desktops kept loaded but not shown get their pictures
  // made a little at a time while nothing animates, so that switching to
  // one draws what is ready; the timer stops once none is left to make.
  static constexpr double kPrepareInterval = 0.02;  // seconds between steps
  static constexpr double kPrepareBudget = 0.006;   // seconds of work a step

  // ---- The list ----
  void desktopsChanged();
  void desktopLoaded(NSNotification *notification);
  TObjectArray *findDesktops() const { return desktops_; }
  TDesktop *findDesktop(const NSString *path) const;
  TDesktop *activeDesktop() const;
  // Adds a desktop for the folder, shows it and saves the list soon; a
  // folder already listed gets the note "DuplicateDesktop" and nothing else.
  void addDesktopFromPath(const NSString *path);
  void newDesktop(NSObject *sender);
  // Whether the open panel lets the user choose the folder.
  bool panelShouldEnableURL(const NSURL *url) const;
  // Asks, then removes the desktop: the sender's wrapped desktop, or the one
  // shown for a menu item. A desktop shown is closed first.
  void deleteDesktop(NSObject *sender);
  void removeDesktop(NSObject *sender);
  void changeDesktop(NSObject *sender);
  void nextDesktop(NSObject *sender);
  void previousDesktop(NSObject *sender);
  // The Vururere menu (autoreleased).
  NSMenu *buildDesktopsMenu();
  // The item whose submenu lists the desktops (not retained).
  void setDesktopsMenuItem(NSMenuItem *item) { desktopsMenuItem_ = item; }
  void updateDesktopMenu();
  void menuWillOpen(NSMenu *menu) override;
  void reload();
  void unload();
  void openFiles(const NSArray *paths);
  // Opens the desktop of the hot key; false when none has it.
  bool hotKeyPressed(int32_t hotKeyID);

 protected:
  ~TDesktopList() override;

 private:
  friend class TDesktopListTestAccess;
  bool makeFirstList();
  void keepDamagedList(bool copy);
  void setDesktopsLoaded(TObjectArray *list);
  void armSaveGate();
  void saveGateFired();
  void finishSave(uint64_t generation, int32_t status);
  void armPrepareDesktops();
  // One step of the above; false once nothing is left to make.
  bool prepareDesktops();
  void stopPreparingDesktops();
  void stepDesktop(int direction);
  void closeIfShown(TDesktop *desktop);
  void removeFromList(TDesktop *desktop);
  TDesktop *desktopOfSender(NSObject *sender) const;

  TDesktopListWindow *window_;
  TObjectArray *desktops_ = nullptr;
  NSString *desktopsPath_ = nullptr;
  NSMenuItem *desktopsMenuItem_ = nullptr;
  bool dataDirty_ = false;
  bool savingDesktops_ = false;
  // The file could neither be read nor kept aside: it is never saved over.
  bool fileProtected_ = false;
  bool failureNoted_ = false;
  double retryDelay_ = 0;         // after failed writes, the last wait
  double retryAt_ = 0;            // no write is tried before then (absolute time)
  NSTimer *saveTimer_ = nullptr;  // retained while armed
  NSTimer *prepareTimer_ = nullptr;  // retained while armed
  // The icons made since the timer was armed (compared, never followed): an
  // icon that asks again at once is left for its desktop to make when shown.
  std::unordered_set<const void *> prepared_;
  NSObject *inputMonitor_ = nullptr;
  std::thread writer_;
  uint64_t saveGeneration_ = 0;
  int32_t writeStatus_ = 0;
};

namespace Globals {
// The ordered desktops of the stand-alone mode; nil as the dock's agent.
TObjectArray *FindAvailableDesktops();
}  // namespace Globals
