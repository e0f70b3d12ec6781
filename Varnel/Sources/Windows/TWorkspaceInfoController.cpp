/*
 * Edits a workspace in place through a window built in code. The applications, the check box and
 * the shortcut reach the workspace as soon as they change, while the name is read from its field
 * only in windowWillClose. The table keeps no copy of the list: it asks this controller, which
 * reads the workspace's own array, so a change to the array is followed by reloadData. Changes to
 * the list or the check box also tell the screen to bring its workspace state up to date. Methods
 * fetch the workspace through the weak reference and do without it when it is gone.
 */
#include "Windows/TWorkspaceInfoController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include "TUserNotificationUnit.h"
#include "Docks/UDock.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UWorkspace.h"
#include "NSFormRows.h"

namespace {

IDockVisibility *Delegate() { return NSApp ? dynamic_cast<IDockVisibility *>(NSApp->delegate()) : nullptr; }

void UpdateWorkspaceState() {
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->UpdateWorkspaceState();
}

// The window, laid out in code: name, applications with add and remove,
// switching, shortcut, and deletion at the bottom (points, y up).
constexpr double kWidth = 420, kHeight = 380, kMargin = 20;

NSWindow *MakeWindow() {
  auto *window = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight),
                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
  window->setTitle(NSSTR("Workspace"));
  return window;
}

}  // namespace

// The reference from new is not released here, since the closing of the window ends the
// controller. The window is placed before it shows, so it does not jump.
TWorkspaceInfoController *TWorkspaceInfoController::openForWorkspace(TWorkspace *workspace) {
  auto *controller = new TWorkspaceInfoController(workspace);
  TDock::PlaceWindowClearOfDocks(controller->window());
  controller->showWindow(nullptr);
  return controller;
}

TWorkspaceInfoController::TWorkspaceInfoController(TWorkspace *workspace)
    : NSManagedWindowController(MakeWindow()), workspace_(workspace) {
  window()->release();  // the controller holds it
  // The controls must exist before awakeFromNib fills them; no nib is loaded, so it is called by
  // hand.
  buildWindow();
  awakeFromNib();
}

TWorkspaceInfoController::~TWorkspaceInfoController() {
  // The handler added in awakeFromNib captures this, so it must not outlive the controller.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (TWorkspace::InfoController() == this) TWorkspace::SetInfoController(nullptr);
  // The workspace menu shows the new title.
  if (IDockVisibility *delegate = Delegate()) delegate->workspaceLoaded();
}

void TWorkspaceInfoController::buildWindow() {
  NSView *content = window()->contentView();
  // Takes over the caller's reference: after the release the content view holds the control, and
  // the member pointers are valid only as long as it does.
  auto add = [content](NSView *view, NSRect frame) {
    view->setFrame(frame);
    content->addSubview(view);
    view->release();
  };
  // The name row starts at y 336 (380 - 20 - 24) and the label below it at 302; the table then
  // runs from 150 up to 296, 6 points under that label. The rows below are placed from
  // tableBottom: the two small buttons at 120, the check box at 88, the shortcut at 54.
  double y = kHeight - kMargin - 24;
  add(NSFormRows::Label("Name:"), NSMakeRect(kMargin, y, 90, 24));
  nameField_ = new NSTextField();
  add(nameField_, NSMakeRect(kMargin + 100, y, kWidth - 2 * kMargin - 100, 24));

  y -= 34;
  add(NSFormRows::Label("Comes up while one of these applications is active:"),
      NSMakeRect(kMargin, y, kWidth - 2 * kMargin, 24));
  const double tableBottom = 150;
  applicationTable_ = new NSTableView(NSZeroRect);
  auto *column = new NSTableColumn(NSSTR("application"));
  applicationTable_->addTableColumn(column);
  column->release();
  applicationTable_->setDataSource(this);
  add(applicationTable_, NSMakeRect(kMargin, tableBottom, kWidth - 2 * kMargin, y - 6 - tableBottom));

  addApplicationButton_ = new NSButton();
  addApplicationButton_->setTitle(NSSTR("+"));
  addApplicationButton_->setTarget(this);
  addApplicationButton_->setAction(SEL(&TWorkspaceInfoController::addApplication, "addApplication:"));
  add(addApplicationButton_, NSMakeRect(kMargin, tableBottom - 30, 30, 26));
  removeApplicationButton_ = new NSButton();
  removeApplicationButton_->setTitle(NSSTR("-"));
  removeApplicationButton_->setTarget(this);
  removeApplicationButton_->setAction(SEL(&TWorkspaceInfoController::removeApplication, "removeApplication:"));
  add(removeApplicationButton_, NSMakeRect(kMargin + 32, tableBottom - 30, 30, 26));

  enableButton_ = new NSButton();
  enableButton_->setButtonType(NSSwitchButton);
  enableButton_->setTitle(NSSTR("Switch to this workspace with its applications"));
  enableButton_->setTarget(this);
  enableButton_->setAction(SEL(&TWorkspaceInfoController::switchingChanged, "switchingChanged:"));
  add(enableButton_, NSMakeRect(kMargin, tableBottom - 62, kWidth - 2 * kMargin, 24));

  add(NSFormRows::Label("Shortcut:"), NSMakeRect(kMargin, tableBottom - 96, 90, 24));
  shortcutField_ = new NSKeyComboField();
  shortcutField_->setDelegate(this);
  add(shortcutField_, NSMakeRect(kMargin + 100, tableBottom - 96, 180, 24));

  deleteButton_ = new NSButton();
  deleteButton_->setTitle(NSSTR("Delete Workspace..."));
  deleteButton_->setTarget(this);
  deleteButton_->setAction(SEL(&TWorkspaceInfoController::deleteWorkspace, "deleteWorkspace:"));
  add(deleteButton_, NSMakeRect(kMargin, kMargin - 6, 170, 28));
}

void TWorkspaceInfoController::awakeFromNib() {
  TWorkspace *workspace = workspace_.Get();
  if (workspace) {
    nameField_->setStringValue(NSString::fromCF(workspace->GetTitle()));
    enableButton_->setState(workspace->IsApplicationSwitching() ? NSOnState : NSOffState);
    if (workspace->GetHotKey()) shortcutField_->setKeyCombo(workspace->GetHotKey());
  }
  applicationTable_->reloadData();
  // A selected first row gives the "-" button something to remove from the start.
  if (numberOfRowsInTableView(applicationTable_) > 0) applicationTable_->selectRowIndexes({0}, false);
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
}

NSInteger TWorkspaceInfoController::numberOfRowsInTableView(NSTableView *) {
  TWorkspace *workspace = workspace_.Get();
  return workspace ? workspace->GetApplications()->Count() : 0;
}

NSObject *TWorkspaceInfoController::tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *,
                                                                          NSInteger row) {
  TWorkspace *workspace = workspace_.Get();
  // The row is checked against the array as it is now, which may have shrunk, or gone with the
  // workspace, since the table last counted. An entry that is no string gives no value.
  if (!workspace || row < 0 || row >= workspace->GetApplications()->Count()) return nullptr;
  auto value = static_cast<CFTypeRef>(workspace->GetApplications()->GetValue(row));
  return value && CFGetTypeID(value) == CFStringGetTypeID() ? NSString::fromCF(static_cast<CFStringRef>(value))
                                                            : nullptr;
}

NSArray *TWorkspaceInfoController::chooseApplications() {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setCanCreateDirectories(false);
  panel->setAllowsMultipleSelection(true);
  // Applications are their desktop entries.
  panel->setDirectoryURL(NSURL::fileURLWithPath(NSSTR("/usr/share/applications")));
  if (panel->runModal() != NSModalResponseOK) return nullptr;
  NSMutableArray *paths = NSMutableArray::array();
  for (NSObject *url : *panel->URLs()) paths->addObject(static_cast<NSURL *>(url)->path());
  return paths;
}

void TWorkspaceInfoController::showApplicationNotAvailable() {
  TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "Note", "ApplicationNotAvailable")
      ->GetResponse();
}

bool TWorkspaceInfoController::confirmDeletion() {
  TWorkspace *workspace = workspace_.Get();
  CFStringRef title = workspace ? workspace->GetTitle() : CFSTR("");
  // The title is the only argument of the question; the array retains it, so only the array is
  // released here.
  CFArrayRef arguments = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&title), 1, &kCFTypeArrayCallBacks);
  const bool yes =
      TUserNotification::CreateWithQuestion("Delete Workspace", "DeleteWorkspace", arguments)->GetQuestionResponse();
  CFRelease(arguments);
  return yes;
}

void TWorkspaceInfoController::addApplication(NSObject *) {
  if (NSArray *paths = chooseApplications()) addApplications(paths);
}

// Each path is judged by itself: of three with the second refused, the first and third are added,
// the note shows once and the answer is false. With no workspace or no list nothing was refused,
// so the answer is true.
bool TWorkspaceInfoController::addApplications(NSArray *paths) {
  TWorkspace *workspace = workspace_.Get();
  if (!workspace || !paths) return true;
  bool refused = false;
  for (NSObject *object : *paths) {
    if (!object || !object->isKindOfClass<NSString>()) continue;
    auto *path = static_cast<NSString *>(object);
    if (TWorkspace::IsApplicationAvailable(path->cf())) {
      workspace->GetApplications()->AppendValue(path->cf());
    } else {
      refused = true;
    }
  }
  if (refused) showApplicationNotAvailable();
  applicationTable_->reloadData();
  UpdateWorkspaceState();
  return !refused;
}

void TWorkspaceInfoController::removeApplication(NSObject *) {
  TWorkspace *workspace = workspace_.Get();
  const NSInteger row = applicationTable_->selectedRow();
  if (!workspace || row < 0 || row >= workspace->GetApplications()->Count()) return;
  // Rows follow the array's order, so the row is the index. Without a selection the table gives
  // -1, which the test above turns away.
  workspace->GetApplications()->RemoveValueAtIndex(row);
  applicationTable_->reloadData();
  UpdateWorkspaceState();
}

void TWorkspaceInfoController::switchingChanged(NSObject *) {
  if (TWorkspace *workspace = workspace_.Get()) workspace->SetApplicationSwitching(enableButton_->state() == NSOnState);
  UpdateWorkspaceState();
}

// The shortcut takes effect at once, like the list; closing the window does not write it again.
void TWorkspaceInfoController::keyComboFieldDidChange(NSKeyComboField *field) {
  TWorkspace *workspace = workspace_.Get();
  if (!workspace) return;
  // A cleared control gives no combination. (Key code 0 is a key, "A",
  // on this keyboard mapping, so it does not stand for "none".)
  workspace->SetHotKey(field->keyCombo());
}

void TWorkspaceInfoController::deleteWorkspace(NSObject *) {
  TWorkspace *workspace = workspace_.Get();
  if (!workspace || !confirmDeletion()) return;
  // Removing the workspace closes this window (and ends this controller).
  retain();
  workspace->Remove();
  // Cleared so that the close() below cannot write the title into the removed workspace through
  // windowWillClose.
  workspace_ = nullptr;
  close();
  // This may drop the last reference, so nothing of the object is used after it.
  release();
}

void TWorkspaceInfoController::windowWillClose(NSNotification *notification) {
  if (TWorkspace *workspace = workspace_.Get()) {
    // A typed name is stored here and nowhere else, so this has to happen before workspace_ is
    // cleared.
    workspace->SetTitle(nameField_->stringValue()->cf());
    workspace->SetApplicationSwitching(enableButton_->state() == NSOnState);
  }
  // Closed, the window edits nothing any more, and another may open.
  workspace_ = nullptr;
  if (TWorkspace::InfoController() == this) TWorkspace::SetInfoController(nullptr);
  // The base class comes last, as closing ends the controller and its members must not be touched
  // afterwards.
  NSManagedWindowController::windowWillClose(notification);
}

// Quitting closes the window so that windowWillClose still stores a name typed before.
void TWorkspaceInfoController::applicationWillTerminate(NSNotification *) { close(); }
