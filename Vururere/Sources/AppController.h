#pragma once

// The desktop program's application delegate: start-up from the environment
// the dock program gives it, the "desktops" requests it sends while the
// program runs, the watch on the dock program (the parent) and termination.
// The program runs as the dock's agent: it opens no window of its own at
// start and shows one desktop at a time next to a dock item.

#include <AppKit/NSApplication.h>
#include <AppKit/NSGeometry.h>
#include <AppKit/NSMenu.h>
#include <QuickLook/QLPreviewPanel.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

#include "Application.h"
#include "DesktopRequest.h"
#include "IconWarmUp.h"
#include "ShortString.h"
#include "UDesktop.h"

class NSAppleEventDescriptor;
class NSDictionary;
class NSWindowController;
class TDesktop;
class TMainWindowController;
class TScreen;
class TTitleBarViewController;
class NSProcessExitObserver;
class NSString;
class NSTimer;
class NSWindow;

class TAppController : public TApplication,
                       public QLPreviewPanelController,
                       public NSMenuItemValidation,
                       public TDesktopListActions {
 public:
  // Runs the application loop with a new controller as the delegate; its
  // result is the exit code.
  static int32_t Main(int argc, const char **argv);

  void applicationWillFinishLaunching(NSNotification *notification) override;
  void applicationDidFinishLaunching(NSNotification *notification) override;
  std::optional<NSApplicationTerminateReply> applicationShouldTerminate(NSApplication *application) override;
  std::optional<bool> applicationShouldTerminateAfterLastWindowClosed(NSApplication *application) override;
  void applicationWillTerminate(NSNotification *notification) override;

  // The get-URL event of a request: a refused one answers with an error.
  void applicationGetURLEventWithReplyEvent(NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply);
  // A get-URL request from the process callerID. Only the dock program that
  // started this one is obeyed; false (after a warning line) for any other
  // caller and for a request that is refused.
  bool applicationGetURLEvent(const NSString *url, pid_t callerID);
  // Carries out a command; only "open" is known. False when it is refused.
  bool processCommand(const ShortString &command, const NSDictionary *options);

  // The notifications the controller observes from start-up on. Most are
  // passed on under the program's own names ("kNotification..."), with the
  // controller as object and the incoming user info.
  virtual void popupWindowWillShowNotification(NSNotification *notification);
  virtual void popupWindowDidShowNotification(NSNotification *notification);
  virtual void popupWindowDidHideNotification(NSNotification *notification);
  virtual void desktopLoaded(NSNotification *notification);
  // A file operation completed, was canceled or failed.
  void fileOperationFinished(NSNotification *notification);
  virtual void applicationWillBecomeActiveNotification(NSNotification *notification);
  virtual void windowDidChangeBackingPropertiesNotification(NSNotification *notification);
  virtual void applicationDidChangeScreenParametersNotification(NSNotification *notification);
  virtual void popoverDidShow(NSNotification *notification);
  virtual void popoverWillShow(NSNotification *notification);
  virtual void popoverWillClose(NSNotification *notification);
  virtual void popoverDidClose(NSNotification *notification);
  virtual void mountedVolumeNotification(NSNotification *notification);
  virtual void unmountedVolumeNotification(NSNotification *notification);
  // The desktop's own picture changed, or its settings daemon answered late.
  virtual void desktopImageChangedNotification(NSNotification *notification);

  // The preview panel shows the canvas's selection.
  bool acceptsPreviewPanelControl(QLPreviewPanel *panel) override;
  void beginPreviewPanelControl(QLPreviewPanel *panel) override;
  void endPreviewPanelControl(QLPreviewPanel *panel) override;

  // First-run defaults, applied once per preference domain.
  void updatePreferenceVersion();

  // ---- Application commands (AppControllerCommands.cpp) ----
  // The menus are code and never shown: their items' key equivalents act
  // while one of the program's windows is key (Command is Ctrl, Control is
  // Super). Start-up makes them the application's main menu.
  void buildMainMenu();
  NSMenu *fileMenu() const { return fileMenu_; }
  NSMenu *desktopMenu() const { return desktopMenu_; }
  NSMenu *viewMenu() const { return viewMenu_; }
  NSMenu *displayMenu() const { return displayMenu_; }
  // The item whose submenu the stand-alone list fills with its desktops.
  NSMenuItem *desktopsMenuItem() const { return desktopsMenuItem_; }

  // The desktop shown (nil when none) and its canvas.
  TDesktop *activeDesktop() const;
  TScreen *screen() const;
  // The stand-alone main window's controller and window: the one set, else
  // the stand-alone main window while it exists; nil as the dock's agent.
  // Retained when set.
  NSWindowController *windowController() const;
  void setWindowController(NSWindowController *controller);
  NSWindow *mainWindow() const;
  // The main window controller as the stand-alone main window, and its
  // title bar; nil without one.
  TMainWindowController *mainWindowController() const;
  TTitleBarViewController *titleBarViewController() const;

  // Commands on the canvas: each sends to the shared canvas.
  void renameDocuments(NSObject *sender);
  void openDocument(NSObject *sender);
  void copy(NSObject *sender);
  void paste(NSObject *sender);
  void selectAll(NSObject *sender);
  void newFolderWithSelection(NSObject *sender);
  void newGroupWithSelection(NSObject *sender);
  void getFileInfo(NSObject *sender);
  void compress(NSObject *sender);
  void duplicate(NSObject *sender);
  void makeAlias(NSObject *sender);
  void quickLook(NSObject *sender);
  void showOriginal(NSObject *sender);
  void moveToTrash(NSObject *sender);
  void eject(NSObject *sender);
  void cleanUpDesktop(NSObject *sender);
  void resetObjectFrames(NSObject *sender);
  // Quick find on the first selected object's folder.
  void quickFindInFolder(NSObject *sender);

  // Commands on the shared desktop.
  void openDesktopInFinder(NSObject *sender);
  void findInFinder(NSObject *sender);
  // Quick find on the shown desktop's folder.
  void quickFind(NSObject *sender);
  // Opens a file manager window on the home folder.
  void newFinderWindow(NSObject *sender);
  void arrangeByName(NSObject *sender);
  void arrangeByKind(NSObject *sender);
  void arrangeByDateCreated(NSObject *sender);
  void arrangeByDateModified(NSObject *sender);
  void arrangeBySize(NSObject *sender);
  void newFolder(NSObject *sender);
  void editDesktop(NSObject *sender);
  void changeDesktopPicture(NSObject *sender);

  // Commands on the stand-alone main window: its side bar and favourites bar,
  // its window mode and its welcome page. Disabled without the main window.
  void sideBarPositionLeft(NSObject *sender);
  void sideBarPositionRight(NSObject *sender);
  void showSideBarAsList(NSObject *sender);
  void toggleSideBar(NSObject *sender);
  void windowModeChanged(NSObject *sender);  // the mode is the sender's tag
  void showWelcomeView(NSObject *sender);
  void toggleFavoritesBar(NSObject *sender);
  void favoriteBarDisplayModeChanged(NSObject *sender);  // the mode is the sender's tag
  void addSeparatorItem(NSObject *sender);

  // Preference commands.
  void changeDisplay(NSObject *sender);
  void orderFrontPreferences(NSObject *sender);

  // The stand-alone desktop list's commands (nothing without the list).
  // Delete and Remove are also a desktop's own (its browser card's menu):
  // the sender is then the desktop's handle.
  void newDesktop(NSObject *sender);
  void deleteDesktop(NSObject *sender) override;
  void removeDesktop(NSObject *sender) override;
  void nextDesktop(NSObject *sender);
  void previousDesktop(NSObject *sender);

  // A registered hot key: the application's own raises or lowers the main
  // window in the floating window mode; any other opens the desktop of the
  // list that has it.
  void hotKeyPressed(int32_t hotKeyID) override;
  bool isHotKeyActivated() const { return hotKeyActived_; }
  // The main window follows the application's activation.
  void applicationDidBecomeActive(NSNotification *notification) override;
  void applicationDidResignActive(NSNotification *notification) override;

  // Whether the item may act now; retitles or hides some. An item whose
  // action nothing here knows stays enabled.
  bool validateMenuItem(NSMenuItem *item) override;
  // Rebuilds the displays menu: an item per screen, "Name (WxH)" or its
  // running number, with Control and the number as key equivalent.
  void updateDisplaysMenu();
  void applicationDidChangeScreenParameters(NSNotification *notification) override;

  // Whether the process may send requests: the parent named at start-up, or,
  // when none was named, a process running the dock program of this bundle.
  bool isParentProcess(pid_t processID) const;

  // The parent is gone: quit, or, while file operations run, say so once and
  // quit after the last one.
  void parentDidTerminate();
  // Sent when a file operation ends: quits when the parent is gone and it
  // was the last.
  void fileOperationEnded();

 protected:
  // How many file operations are alive (the quit waits for them): the
  // program's file operations unless another count is given.
  using OperationCount = std::function<int32_t()>;
  explicit TAppController(OperationCount operationCount = nullptr);
  ~TAppController() override;
  friend class TApplication;

 private:
  void observeNotifications();
  int32_t currentOperationCount() const;
  void openStartupRequest();
  void watchParent(int32_t parent);

  void relay(const char *name, NSNotification *notification);
  bool validateMainWindowItem(NSMenuItem *item, int32_t mode);
  void runCanvasCommand(const char *name);
  void arrange(int32_t order);

  std::unique_ptr<TIconWarmUp> iconWarmUp_;
  NSProcessExitObserver *parentObserver_ = nullptr;
  NSWindowController *windowController_ = nullptr;
  NSMenu *mainMenu_ = nullptr;
  NSMenu *fileMenu_ = nullptr;     // these four: not retained, the main menu holds them
  NSMenu *desktopMenu_ = nullptr;
  NSMenu *viewMenu_ = nullptr;
  NSMenu *displayMenu_ = nullptr;
  NSMenuItem *desktopsMenuItem_ = nullptr;  // not retained, as those menus
  bool hotKeyActived_ = false;  // the application hot key raised the main window
  bool parentGone_ = false;
  bool parentGoneNoted_ = false;
  bool operationNoteShownForParent_ = false;
  OperationCount operationCount_;
};

namespace ApplicationController {

// The dock program's process id from the start-up environment; 0 when none.
extern int32_t UserAgentParent;

// Shows the folder's desktop next to rect (screen coordinates) on the
// preferred edge. Stops with a line when the folder does not exist. A large
// document is read on a worker first: the desktop shows once it is.
void OpenDesktop(const NSString *path, const NSString *document, NSRect rect, int32_t edge, bool animates);
void OpenDesktop(const DesktopRequest &request);
// Whether a request's document is still being read (the request shows its
// desktop once it is).
bool IsReadingDocument();
// The document a request still reads is not wanted any more: its worker
// stops at its next step and nothing shows of it.
void StopReadingDocument();

// The first four characters packed big-endian.
uint32_t FourCharCode(const ShortString &text);

}  // namespace ApplicationController

namespace DocumentPopover {

// The window the current popover is anchored to: borderless, clear, above
// normal windows and taking no input, so it never covers the dock item it
// stands over. A new request closes the previous one.
extern NSWindow *PopoverPositioningWindow;

}  // namespace DocumentPopover
