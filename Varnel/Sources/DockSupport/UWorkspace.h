#pragma once

// A workspace: a named set of docks, of which one set is on screen at a
// time. A workspace can list applications (their .desktop entries) and come
// up by itself while one of them is active, and it can carry a keyboard
// shortcut. The class also keeps the key workspace (the one the user last
// chose) and the list of all workspaces.

#include <Carbon/CarbonEvents.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "TArrayUnit.h"
#include "Docks/UDockProtocols.h"

class NSDictionary;
class NSString;
class TArchiver;
class TNotification;
class TWorkspaceInfoController;

// Reaches the workspaces' hot key numbering for their tests (defined with them).
class TWorkspaceTestAccess;

class TWorkspace : public TWorkspaceProtocol {
  TOBJECT_CLASS(TWorkspace, TWorkspaceProtocol)
 public:
  // A workspace with a copy of the title and one new empty dock; owned by
  // the caller.
  static TWorkspace *Create(CFStringRef title);

  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  CFStringRef GetTitle() const { return title_; }  // not retained
  void SetTitle(CFStringRef title);
  TTypeArray *GetApplications() const { return applications_; }  // bundle paths; not retained
  bool IsApplicationSwitching() const { return applicationSwitching_; }
  void SetApplicationSwitching(bool flag) { applicationSwitching_ = flag; }
  bool IsManuallyLoaded() const { return manuallyLoaded_; }
  void SetManuallyLoaded(bool flag) { manuallyLoaded_ = flag; }
  NSDictionary *GetHotKey() const { return hotKey_; }  // not retained
  int32_t GetHotKeyID() const { return hotKeyID_; }
  // This workspace's docks are on screen.
  bool IsActive() { return SharedWorkspace() == this; }

  // ---- The key workspace and the list of all of them ----
  static TWorkspace *KeyWorkspace();
  void MakeKey();
  static TObjectArray *AvailableWorkspaces();  // not retained
  static void SetAvailableWorkspaces(TObjectArray *workspaces);
  // The first available workspace with exactly this title (case matters).
  static TWorkspace *WorkspaceNamed(CFStringRef title);
  // No available workspace lists the application (one workspace each).
  static bool IsApplicationAvailable(CFStringRef path);

  // ---- Docks ----
  void AppendDock(TDockProtocol *dock) override;
  void RemoveDock(TDockProtocol *dock) override;
  TDockProtocol *FindDock(NSString *uuid) override;
  TArray *GetDocks() override { return docks_; }
  // The thickness of the thickest dock on the canvas along the edge (0 left,
  // 1 right, 2 top, 3 bottom); 0 without one.
  double MaximumSizeForEdge(int32_t edge);
  bool EdgeContainsDock(int32_t edge);

  // ---- Showing ----
  // Puts the docks on screen instead of the shown workspace's; a load by
  // switching (true) leaves the key workspace as it was.
  void Load(bool switching);
  // Saves the archive and takes the docks off the screen.
  void Close() override;
  void Remove();
  // Opens the settings window (closing one that is open).
  void Edit() override;
  // A switching workspace that does not list this program closes again.
  void UpdateApplicationSwitching();
  bool WillSwitchForApplication(CFStringRef path);
  virtual void HandleApplicationSwitchingChanged() {}

  // ---- Shortcut ----
  // The shortcut control's value ({"keyCode", "modifierFlags"}) or nil.
  void SetHotKey(NSDictionary *hotKey);
  void RegisterHotKey();
  void HandleHotKeyPressed(TNotification *notification);

  // The open settings window's controller, nil when none.
  static TWorkspaceInfoController *InfoController();
  static void SetInfoController(TWorkspaceInfoController *controller);

 private:
  friend class TWorkspaceTestAccess;

  // The workspace ids are counted from 100 again.
  static void ResetHotKeyCounter();

  void ReleaseSystemHotKey();

  CFStringRef title_ = nullptr;
  TTypeArray *applications_ = nullptr;
  bool applicationSwitching_ = false;
  TObjectArray *docks_ = nullptr;
  NSDictionary *hotKey_ = nullptr;  // retained
  int32_t hotKeyID_ = 0;
  bool manuallyLoaded_ = false;
  EventHotKeyRef systemHotKey_ = nullptr;
};
