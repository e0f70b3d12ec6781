#pragma once

// The settings window of a workspace: its name, the applications it comes up
// for, the switching check box, the shortcut, and deletion. The window owns
// its controller (it ends when the window closes), and the workspace is a
// weak reference: a workspace removed while its window is open is never
// written into.

#include <AppKit/NSKeyComboField.h>
#include <AppKit/NSTableView.h>

#include "NSManagedWindowController.h"
#include "TObjectUnit.h"

class NSButton;
class NSTextField;
class TWorkspace;

// Reaches the window's controls for its tests (defined with them).
class TWorkspaceInfoControllerTestAccess;

class TWorkspaceInfoController : public NSManagedWindowController,
                                 public NSTableViewDataSource,
                                 public NSKeyComboFieldDelegate {
 public:
  // A new controller whose window shows the workspace's settings; the window
  // owns it.
  static TWorkspaceInfoController *openForWorkspace(TWorkspace *workspace);

  TWorkspace *workspace() const { return workspace_.Get(); }

  NSInteger numberOfRowsInTableView(NSTableView *tableView) override;
  NSObject *tableViewObjectValueForTableColumnRow(NSTableView *tableView, NSTableColumn *column,
                                                  NSInteger row) override;

  void addApplication(NSObject *sender);
  // Adds the applications (their .desktop entries) that no other workspace
  // lists; the answer is false when at least one was refused (the note shows).
  bool addApplications(NSArray *paths);
  void removeApplication(NSObject *sender);
  void switchingChanged(NSObject *sender);
  void keyComboFieldDidChange(NSKeyComboField *field) override;
  void deleteWorkspace(NSObject *sender);
  void windowWillClose(NSNotification *notification) override;
  void applicationWillTerminate(NSNotification *notification);

 protected:
  explicit TWorkspaceInfoController(TWorkspace *workspace);
  ~TWorkspaceInfoController() override;

 private:
  friend class TWorkspaceInfoControllerTestAccess;

  // The open panel's choice (nil when cancelled); the refusal note; the
  // deletion question (true for "Yes").
  NSArray *chooseApplications();
  void showApplicationNotAvailable();
  bool confirmDeletion();
  void awakeFromNib();
  void buildWindow();

  TWeak<TWorkspace> workspace_;
  NSButton *addApplicationButton_ = nullptr;
  NSButton *removeApplicationButton_ = nullptr;
  NSButton *deleteButton_ = nullptr;
  NSTableView *applicationTable_ = nullptr;
  NSButton *enableButton_ = nullptr;
  NSTextField *nameField_ = nullptr;
  NSKeyComboField *shortcutField_ = nullptr;
};
