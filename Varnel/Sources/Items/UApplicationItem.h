// The dock item of an application: a file item whose file is the application
// (a bundle or a desktop entry), so a click launches it or brings it to the
// front. It knows whether its application runs and then draws the theme's
// process indicator beside its icon; its menu offers the application's
// scripts and Show, Hide and Quit; files dropped on it open with it.
//
// Scripts are executables the user (or the bundle) put into the "Scripts"
// folders under the application's name; they run with no arguments.
#pragma once

#include <CoreFoundation/CFArray.h>

#include "Items/UFileItem.h"

class NSArray;
class NSMenuItem;
class NSMutableArray;
class NSNotification;
class NSRunningApplication;

// Reaches an application item's process state for its tests (defined with them).
class TApplicationItemTestAccess;

class TApplicationItem : public TFileItem {
  TOBJECT_CLASS(TApplicationItem, TFileItem)
 public:
  // An item bound to the running application (owned): its process id and
  // its bundle's path; it follows no launch or termination notification.
  static TApplicationItem *Create(NSRunningApplication *application);
  using TFileItem::Create;
  // Autoreleased; nil for no application, a process id not above 0, no
  // bundle URL, or no file at the bundle's path.
  static TApplicationItem *RunningApplication(NSRunningApplication *application);

  void Initialize() override;
  void Deallocate() override;
  void HandleDraw(CGContextRef context) override;
  using TFileItem::HandleDraw;
  NSMenu *AllocateContextualMenu() override;
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;

  pid_t GetPID() const { return pid_; }
  NSArray *GetScripts() const;  // not retained; nil until loaded
  void SetDrawsProcessIndicator(bool flag) { drawsProcessIndicator_ = flag; }
  // Whether an item can stand for the running application (see RunningApplication).
  static bool CanStandFor(NSRunningApplication *application);
  // The bundle's identifier, or a desktop entry's desktop id; nil for none.
  NSString *GetBundleIdentifier();
  // The running application: the recorded process, else the last one running
  // with the bundle's identifier; nil when none runs.
  NSRunningApplication *GetProcess();
  bool IsProcessActive() { return GetProcess() != nullptr; }
  bool IsProcessHidden();
  bool CanAcceptDragFromPasteboard(NSPasteboard *pasteboard);

  void HandleApplicationLaunched(NSNotification *notification);
  void HandleApplicationTerminated(NSNotification *notification);

 protected:
  void LoadScripts();
  // Binds the allocated item to the running application and initializes it.
  static TApplicationItem *Bind(TApplicationItem *item, NSRunningApplication *application);

 private:
  friend class TApplicationItemTestAccess;

  // The indicator's 8 × 8 rectangle beside the frame, on the dock's side.
  static CGRect ProcessIndicatorRect(CGRect frame, int32_t orientation);

  void ScheduleRedraw();

  pid_t pid_ = 0;
  NSMutableArray *scripts_ = nullptr;  // owned
  NSString *serviceTitle_ = nullptr;   // owned
  NSString *bundleIdentifier_ = nullptr;  // owned
  bool forRunningApplication_ = false;
  bool drawsProcessIndicator_ = false;
  bool observing_ = false;
};

// The application item's menu: the scripts (while the application runs),
// the file item's entries, then Show or Hide and Quit (while it runs).
class TContextualApplicationMenu : public TContextualFileMenu {
 public:
  explicit TContextualApplicationMenu(TApplicationItem *item);
  void addItems() override;
  void addScriptItems();
  TApplicationItem *applicationItem() const;

  void executeScript(NSObject *sender);
  void toggleVisibility(NSObject *sender);
  void quit(NSObject *sender);

 protected:
  ~TContextualApplicationMenu() override = default;
  // An application item leaves a dock when its application quits: a beep
  // says it, its file being where it was.
  void tellItemLeft(TDockItem *item) override { TContextualItemMenu::tellItemLeft(item); }
};

namespace UApplicationItem {

// The services applications offer, parsed once from "ApplicationServices.txt"
// in the data folder (not retained; nil until read or when it did not parse).
CFArrayRef ApplicationServices();
// Writes the services file from the system's services tool when the file is
// missing and the tool exists, then reads the file. Called once at launch,
// outside the sandbox.
void GenerateApplicationServices();
// The file-URL type: what a drop must carry to open with the application.
CFStringRef DefaultDragType();

}  // namespace UApplicationItem
