// Workspaces: loading and closing, shortcuts, archives that round-trip, the
// canvas's choice of workspace for the active application, its tracking
// areas, and the settings window.

#include <AppKit/NSButton.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWorkspace.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSURL.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "DockTestSupport.h"
#include "SCLayer.h"
#include "StdoutCapture.h"
#include "TResponderUnit.h"
#include "Windows/TWorkspaceInfoController.h"
#include "Docks/UDock.h"
#include "WorkspaceFixture.h"
#include "WaitUntil.h"

using namespace workspacetest;

// The window's controls, which its own code alone uses otherwise.
class TWorkspaceInfoControllerTestAccess {
 public:
  using Controller = TWorkspaceInfoController;
  static NSTableView *applicationTable(const Controller *c) { return c->applicationTable_; }
  static NSButton *enableButton(const Controller *c) { return c->enableButton_; }
  static NSTextField *nameField(const Controller *c) { return c->nameField_; }
  static NSKeyComboField *shortcutField(const Controller *c) { return c->shortcutField_; }
};

namespace {

// Adds real child processes, simulated activations and simulated shortcut presses to the workspace
// fixture. In the strings from Titles(), a star follows the workspace that is loaded; no star at
// all means that none is.
class WorkspaceTest : public WorkspaceFixture {
 protected:
  // The archive has to be on disk before MakeScreen, which reads the workspaces from it. The log
  // is emptied last, so a test sees only what happens after start-up.
  void StartWith(const std::vector<WorkspaceText> &workspaces) {
    testsupport::WriteFile(archive, ArchiveXML(workspaces));
    MakeScreen();
    delegate.log.clear();
  }
  // A program of ours, running, with its path as the system sees it.
  struct Program {
    pid_t pid = 0;
    std::string path;
  };
  Program StartProgram() {
    Program program;
    program.pid = fork();
    if (program.pid == 0) {
      // On success this never returns. _exit then covers the failure: it ends the child without
      // running the exit handlers or flushing the output buffers it inherited from the test
      // process.
      execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
      _exit(127);
    }
    // Recorded before the wait, so TearDown ends the child even when the wait runs out.
    programs_.push_back(program.pid);
    // exec has happened once the running program is sleep itself.
    testsupport::WaitUntil([&] {
      NSRunningApplication *app = NSRunningApplication::runningApplicationWithProcessIdentifier(program.pid);
      // Right after the fork the pid may have no application or URL yet, or still carry the test
      // program's own path, so the path is read again on each round. When the time runs out it
      // keeps the last value read.
      if (app && app->bundleURL()) program.path = app->bundleURL()->path()->UTF8String();
      return program.path.find("sleep") != std::string::npos;
    }, 10000);
    return program;
  }
  // Posts the notification that tells of an application becoming active, with the application in
  // its user info. Posting runs the observers before it returns, so the resulting switch can be
  // checked right after this call.
  void Activate(const Program &program) {
    NSMutableDictionary *info = NSMutableDictionary::dictionary();
    info->setObjectForKey(NSRunningApplication::runningApplicationWithProcessIdentifier(program.pid),
                          NSWorkspaceApplicationKey);
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(NS("kNotificationDidActivateApplication"),
                                                                              nullptr, info);
  }
  void TearDown() override {
    // SIGKILL needs no cooperation from the child, and waitpid collects it so that no zombie stays
    // behind for the later tests.
    for (pid_t pid : programs_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    WorkspaceFixture::TearDown();
  }
  // The form in which SetHotKey takes a shortcut: a key code and modifier flags, both as numbers.
  static NSDictionary *Combo(int keyCode, NSEventModifierFlags flags) {
    return NSDictionary::dictionaryWithObjectsAndKeys({NSNumber::numberWithInteger(keyCode), NS("keyCode"),
                                                       NSNumber::numberWithUnsignedInteger(flags), NS("modifierFlags")});
  }
  // Posts what a pressed shortcut would post, with only the id to tell which one it was. Create
  // leaves a reference with the caller, given back once the notification is out.
  static void PressHotKey(int32_t id) {
    TNotification *notification = TNotification::Create();
    notification->SetIntegerValue("id", id);
    TResponder::PostNotification(ShortString("THotKeyHandler.hotKeyPressed"), notification);
    notification->Release();
  }

 private:
  std::vector<pid_t> programs_;
};

// ---- Loading and closing ------------------------------------------------------------------

TEST_F(WorkspaceTest, LoadingClosesAndSavesThePreviousOneAndLoadingTheSharedOneDoesNothing) {
  StartWith({WorkspaceText("One"), WorkspaceText("Two")});
  ASSERT_EQ(Titles(), "One*,Two");
  // One already shows after the start, so this load has to return before it closes, saves or logs
  // anything.
  Workspace(0)->Load(false);
  EXPECT_EQ(delegate.log, "") << "no save, no fade, no menu rebuild";
  EXPECT_FALSE(fs::exists(backup));

  Workspace(1)->Load(true);
  EXPECT_EQ(Titles(), "One,Two*");
  EXPECT_TRUE(fs::exists(backup)) << "closing One saved";
  // Closing One logs the first "loaded"; showing Two then fades the docks in and logs the second.
  EXPECT_EQ(delegate.log, "loaded in loaded ");
  EXPECT_EQ(TWorkspace::KeyWorkspace(), Workspace(0)) << "a switch leaves the key workspace";
  Workspace(1)->Load(true);
  Workspace(0)->Load(false);
  EXPECT_EQ(TWorkspace::KeyWorkspace(), Workspace(0));
  EXPECT_FALSE(Workspace(0)->IsManuallyLoaded());
}

// A decoded workspace without docks gets one empty dock (posting dockAdded),
// kept off screen until the workspace shows.
TEST_F(WorkspaceTest, AWorkspaceWithoutDocksComesWithOneEmptyDock) {
  // Neither workspace dictionary has an entry for docks, which is the case under test.
  testsupport::WriteFile(archive, PlistXML("<dict><key>workspaces</key><dict><key>system.class</key><string>TObjectArray"
                                           "</string><key>system.objects</key><array><dict><key>system.class</key>"
                                           "<string>TWorkspace</string><key>title</key><string>Bare</string></dict>"
                                           "<dict><key>system.class</key><string>TWorkspace</string><key>title</key>"
                                           "<string>Hidden</string></dict></array></dict></dict>"));
  int added = 0;
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  int observer = 0;
  // The address of the local integer only serves as the observer's identity. It has to be
  // registered before MakeScreen, as the docks are added while the archive is decoded, and removed
  // before the captured counter goes out of scope.
  center->addObserverHandlerNameObject(&observer, [&](NSNotification *) { ++added; }, NS("TWorkspace.dockAdded"),
                                       nullptr);
  MakeScreen();
  center->removeObserver(&observer);
  EXPECT_EQ(Titles(), "Bare*,Hidden");
  ASSERT_EQ(Workspace(0)->GetDocks()->Count(), 1);
  ASSERT_EQ(Workspace(1)->GetDocks()->Count(), 1);
  // One for each workspace: the hidden one gets its dock at decoding too, not when it is first
  // shown.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(screen->GetMainLayer()->GetSpriteCount(), 1) << "only the shown workspace's dock is on screen";
  auto *hidden = static_cast<TSprite *>(static_cast<TObject *>(Workspace(1)->GetDocks()->GetValue(0)));
  EXPECT_EQ(hidden->GetLayer(), nullptr);
  Workspace(1)->Load(false);
  // The dock made at decoding is the one that goes on screen, not a second one. Bare's dock leaves
  // in the same switch, so the sprite count below stays at 1.
  EXPECT_EQ(hidden->GetLayer(), static_cast<TSpriteLayerProtocol *>(screen->GetMainLayer()));
  EXPECT_EQ(screen->GetMainLayer()->GetSpriteCount(), 1);
}

// The menu's "new dock" path makes its empty dock on the shared screen's main
// layer (it once called itself forever).
TEST_F(WorkspaceTest, AnEmptyDockForEditingLandsOnTheMainLayer) {
  StartWith({WorkspaceText("Home")});
  // Home may have docks of its own on the layer, so only the difference counts.
  const CFIndex before = screen->GetMainLayer()->GetSpriteCount();
  TDock *dock = TDock::EmptyDock(true);
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock->GetLayer(), static_cast<TSpriteLayerProtocol *>(screen->GetMainLayer()));
  EXPECT_EQ(screen->GetMainLayer()->GetSpriteCount(), before + 1);
}

TEST_F(WorkspaceTest, TitlesAndApplicationsCompareExactly) {
  StartWith({WorkspaceText("Home"), WorkspaceText("Work")});
  Workspace(1)->GetApplications()->AppendValue(CFSTR("/usr/share/applications/mail.desktop"));
  EXPECT_EQ(TWorkspace::WorkspaceNamed(CFSTR("Home")), Workspace(0));
  // The comparison heeds case, and a null name finds nothing instead of failing.
  EXPECT_EQ(TWorkspace::WorkspaceNamed(CFSTR("home")), nullptr);
  EXPECT_EQ(TWorkspace::WorkspaceNamed(nullptr), nullptr);
  // An application is available as long as no workspace lists it. The path in the next line
  // differs by one capital letter and therefore counts as another, free application.
  EXPECT_FALSE(TWorkspace::IsApplicationAvailable(CFSTR("/usr/share/applications/mail.desktop")));
  EXPECT_TRUE(TWorkspace::IsApplicationAvailable(CFSTR("/usr/share/applications/Mail.desktop")));
  // Being listed is not enough: the workspace switches for an application only once its switching
  // is turned on as well.
  EXPECT_FALSE(Workspace(1)->WillSwitchForApplication(CFSTR("/usr/share/applications/mail.desktop")));
  Workspace(1)->SetApplicationSwitching(true);
  EXPECT_TRUE(Workspace(1)->WillSwitchForApplication(CFSTR("/usr/share/applications/mail.desktop")));
}

// ---- Shortcuts --------------------------------------------------------------------------

TEST_F(WorkspaceTest, ShortcutsTakeIdsFrom101AndLoadTheirWorkspace) {
  StartWith({WorkspaceText("One"), WorkspaceText("Two")});
  // The second workspace gets its shortcut first and so takes 101: ids follow the order of
  // assignment, not the order of the workspaces.
  Workspace(1)->SetHotKey(Combo(0x12, NSEventModifierFlagCommand | NSEventModifierFlagOption));
  EXPECT_EQ(Workspace(1)->GetHotKeyID(), 101);
  Workspace(0)->SetHotKey(Combo(0x13, NSEventModifierFlagCommand | NSEventModifierFlagOption));
  EXPECT_EQ(Workspace(0)->GetHotKeyID(), 102);

  PressHotKey(101);
  EXPECT_EQ(Titles(), "One,Two*");
  // A shortcut makes its workspace the key one too, whereas a plain Load leaves the key workspace
  // as it was.
  EXPECT_EQ(TWorkspace::KeyWorkspace(), Workspace(1));

  Workspace(0)->SetHotKey(nullptr);
  EXPECT_EQ(Workspace(0)->GetHotKeyID(), 0);
  // 0 is the id of a workspace without a shortcut. One now has it, so a press with id 0 must not
  // be matched against it.
  PressHotKey(0);
  PressHotKey(102);
  EXPECT_EQ(Titles(), "One,Two*") << "a cleared shortcut loads nothing";
}

// ---- Archives ---------------------------------------------------------------------------

// Title, applications, switching and shortcut survive a save and a load, and
// the reloaded workspaces save the same bytes.
TEST_F(WorkspaceTest, WorkspacesRoundTripToTheSameBytes) {
  // The ampersand has to be escaped in the XML and come back as a single character.
  WorkspaceText mail("Mail & News");
  mail.switching = true;
  mail.applications = {"/usr/share/applications/mail.desktop", "/home/user/.local/share/applications/news.desktop"};
  StartWith({WorkspaceText("Plain"), mail});
  Workspace(1)->SetHotKey(Combo(0x2d, NSEventModifierFlagCommand | NSEventModifierFlagShift));
  screen->SaveWorkspaces();
  const std::string first = testsupport::ReadFile(archive);
  EXPECT_NE(first.find("<key>hotKey</key>"), std::string::npos);
  // The first and the last occurrence are at the same place, so there is exactly one, although two
  // workspaces were saved.
  EXPECT_EQ(first.find("<key>hotKey</key>"), first.rfind("<key>hotKey</key>")) << "only where a shortcut is set";
  // The old screen goes before the new one is made, so what is checked below can only come from
  // the file.
  ReleaseScreen();

  MakeScreen();
  ASSERT_EQ(Titles(), "Plain*,Mail & News");
  TWorkspace *reloaded = Workspace(1);
  EXPECT_TRUE(reloaded->IsApplicationSwitching());
  EXPECT_EQ(reloaded->GetApplications()->Count(), 2);
  ASSERT_NE(reloaded->GetHotKey(), nullptr);
  EXPECT_EQ(reloaded->GetHotKeyID(), 102) << "a decoded shortcut takes a new id";
  screen->SaveWorkspaces();
  // The bytes match although the shortcut has a new id, so the id is no part of the archive.
  EXPECT_EQ(testsupport::ReadFile(archive), first);
}

// ---- Which workspace shows for the active application ------------------------------------

// Workspaces A (key, first), B and C; an application P activates.
TEST_F(WorkspaceTest, TheActiveApplicationChoosesTheWorkspace) {
  // One process serves all cases. Its path goes into the archives and the list of hiding
  // applications, so the test cannot go on without it.
  const Program p = StartProgram();
  ASSERT_NE(p.path, "");
  struct Case {
    const char *name;
    // keySwitches, keyListsP and keyManual describe A; B switches in every case, and bListsP says
    // whether it lists P. keyIsSecond puts C in front of A, and hidden adds P to the applications
    // that hide the docks. In the first case P fades the docks in ("in"), A closes ("loaded"), and
    // B fades in and loads ("in loaded"), which leaves "A,B*,C".
    bool keySwitches, keyListsP, bListsP, keyManual, keyIsSecond, hidden;
    std::string shown;
    std::string log;
  } cases[] = {
      {"a switching workspace lists it", false, false, true, false, false, false, "A,B*,C", "in loaded in loaded "},
      {"none does: the key workspace", false, false, false, false, false, false, "A*,B,C", "in "},
      {"the switching key workspace lists it", true, true, false, false, false, false, "A*,B,C", "in "},
      {"a manually loaded key workspace stays", true, false, false, true, false, false, "A*,B,C", "in "},
      {"the key workspace first: none shows", true, false, false, false, false, false, "A,B,C", "in loaded "},
      {"otherwise the first", true, false, false, false, true, false, "C*,A,B", "in loaded in loaded "},
      {"listed to hide the docks: no switch", false, false, true, false, false, true, "A*,B,C", "out "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceText a("A"), b("B"), first("C");
    a.switching = c.keySwitches;
    if (c.keyListsP) a.applications = {p.path};
    b.switching = true;
    if (c.bListsP) b.applications = {p.path};
    std::vector<WorkspaceText> order = {a, b, first};
    if (c.keyIsSecond) order = {first, a, b};
    // Names A as the workspace to start with, which matters where C comes first in the archive. It
    // has to be stored before MakeScreen.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(NS("A"), NS("currentWorkspace"));
    NSMutableArray *hide = NSMutableArray::array();
    if (c.hidden) hide->addObject(NS(p.path));
    // Written in each case, also when empty, so that a list stored earlier cannot hide the docks
    // here.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(hide, NS("hideApplications"));
    testsupport::WriteFile(archive, ArchiveXML(order));
    MakeScreen();
    // At start a switching key workspace that does not list this program
    // closes; bring it back as the user would.
    TWorkspace::WorkspaceNamed(CFSTR("A"))->Load(false);
    // Set after the Load, so the case's own value is the one in force when P activates.
    TWorkspace::WorkspaceNamed(CFSTR("A"))->SetManuallyLoaded(c.keyManual);
    delegate.log.clear();
    Activate(p);
    EXPECT_EQ(Titles(), c.shown);  // in archive order
    EXPECT_EQ(delegate.log, c.log);
    ReleaseScreen();
    // The files go after the screen, so nothing written up to its release is left for the next
    // case to load.
    fs::remove(archive);
    fs::remove(backup);
  }
}

// ---- Tracking areas ---------------------------------------------------------------------

TEST_F(WorkspaceTest, TrackingAreasFollowTheKeyWorkspacesEdges) {
  StartWith({WorkspaceText("One")});
  TWorkspace *key = docktest::EdgeWorkspace();
  std::vector<docktest::EdgeDock *> docks;
  // Puts a dock on the main layer and into the key workspace's list. The test keeps the reference
  // from CreateIn until the releases at the end.
  auto addDock = [&](int orientation, CGRect frame) {
    auto *dock = TSprite::CreateIn<docktest::EdgeDock>(static_cast<TSpriteLayerProtocol *>(screen->GetMainLayer()));
    dock->orientation = orientation;
    dock->SetFrame(frame);
    key->AppendDock(dock);
    docks.push_back(dock);
  };
  // Renders the rectangles as "x,y WxH;" in the order in which the screen reports them, so the
  // checks cover the order too.
  auto areas = [&] {
    std::vector<CGRect> rects;
    screen->UpdateTrackingAreas(rects);
    std::string text;
    for (CGRect r : rects)
      text += std::to_string(int(r.origin.x)) + "," + std::to_string(int(r.origin.y)) + " " +
              std::to_string(int(r.size.width)) + "x" + std::to_string(int(r.size.height)) + ";";
    return text;
  };
  EXPECT_EQ(areas(), "0,0 800x22;") << "no docks: the menu bar's strip";
  addDock(3, CGRectMake(100, 550, 300, 50));
  addDock(3, CGRectMake(500, 560, 100, 40));
  addDock(0, CGRectMake(0, 100, 60, 200));
  addDock(2, CGRectMake(200, 0, 300, 30));
  // The canvas is 800 by 600, and each edge with a dock gets one strip along its full length, as
  // deep as its deepest dock. The docks of 50 and 40 at edge 3 give one strip of 50 from y 550.
  // The dock of 30 at edge 2 adds to the menu bar's 22, which makes 52.
  EXPECT_EQ(areas(), "0,0 60x600;0,0 800x52;0,550 800x50;");
  addDock(1, CGRectMake(770, 100, 30, 200));
  EXPECT_EQ(areas(), "0,0 60x600;0,0 800x52;770,0 30x600;0,550 800x50;");
  // A dock off the canvas does not count.
  docks.back()->Remove();
  // Remove takes the sprite off its layer while the test still holds it, and the strip at x 770
  // goes with it.
  EXPECT_EQ(areas(), "0,0 60x600;0,0 800x52;0,550 800x50;");
  // These are the references from addDock. Releasing the workspace after them ends it, and with it
  // the key workspace.
  for (auto *dock : docks) dock->Release();
  key->Release();
  EXPECT_EQ(TWorkspace::KeyWorkspace(), nullptr);
  EXPECT_EQ(areas(), "") << "no key workspace, no areas";
}

// ---- The settings window ----------------------------------------------------------------

TEST_F(WorkspaceTest, TheSettingsWindowEditsItsWorkspace) {
  StartWith({WorkspaceText("Home"), WorkspaceText("Work")});
  // Work already lists this application, so Home's window has to refuse it below.
  Workspace(1)->GetApplications()->AppendValue(CFSTR("/apps/mail.desktop"));
  TWorkspace *home = Workspace(0);
  home->SetHotKey(Combo(0x12, NSEventModifierFlagCommand));
  home->Edit();
  TWorkspaceInfoController *controller = TWorkspace::InfoController();
  ASSERT_NE(controller, nullptr);
  EXPECT_STREQ(TWorkspaceInfoControllerTestAccess::nameField(controller)->stringValue()->UTF8String(), "Home");
  EXPECT_NE(TWorkspaceInfoControllerTestAccess::shortcutField(controller)->keyCombo(), nullptr);

  // One application is taken, the one another workspace lists is refused
  // with the note.
  CFUserNotificationScriptedPresenter presenter;
  // Answers the open panel in the user's place with two files and OK. It is taken away right after
  // the call, so it cannot answer a panel opened later.
  NSOpenPanelSetResponderForTesting([](NSOpenPanel *panel) {
    NSMutableArray *urls = NSMutableArray::array();
    urls->addObject(NSURL::fileURLWithPath(NS("/apps/editor.desktop")));
    urls->addObject(NSURL::fileURLWithPath(NS("/apps/mail.desktop")));
    panel->setChosenURLs(urls);
    return NSModalResponseOK;
  });
  controller->addApplication(nullptr);
  NSOpenPanelSetResponderForTesting(nullptr);
  // Two files were chosen and one note was shown: the refusal of one does not keep the other from
  // being added, as the single row shows.
  EXPECT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(controller->numberOfRowsInTableView(TWorkspaceInfoControllerTestAccess::applicationTable(controller)), 1);
  EXPECT_EQ(Workspace(1)->GetApplications()->Count(), 1);
  TWorkspaceInfoControllerTestAccess::applicationTable(controller)->selectRowIndexes({0}, false);
  controller->removeApplication(nullptr);
  EXPECT_EQ(home->GetApplications()->Count(), 0);
  controller->removeApplication(nullptr);  // nothing selected: nothing happens

  TWorkspaceInfoControllerTestAccess::enableButton(controller)->setState(NSOnState);
  // Setting the button's state from code does not send its action, so the test calls the handler
  // itself. The sender is null: the state has to come from the button.
  controller->switchingChanged(nullptr);
  EXPECT_TRUE(home->IsApplicationSwitching());
  TWorkspaceInfoControllerTestAccess::shortcutField(controller)->clearKeyCombo();
  controller->keyComboFieldDidChange(TWorkspaceInfoControllerTestAccess::shortcutField(controller));
  EXPECT_EQ(home->GetHotKeyID(), 0);

  // Closing writes the name; the menus are rebuilt once the controller ends.
  TWorkspaceInfoControllerTestAccess::nameField(controller)->setStringValue(NS("House"));
  // Cleared after the edits, so a "loaded" found below comes from closing the window.
  delegate.log.clear();
  {
    // The controller's last reference goes when this pool drains at the closing brace, so the
    // menus are rebuilt before the checks that follow.
    NSAutoreleasePool turn;
    controller->close();
  }
  EXPECT_EQ(TWorkspace::WorkspaceNamed(CFSTR("House")), home);
  EXPECT_EQ(TWorkspace::InfoController(), nullptr);
  EXPECT_NE(delegate.log.find("loaded"), std::string::npos);
}

// Edit closes an open window first; deleting removes the workspace, closes
// its window and loads the first remaining one; a workspace removed from
// elsewhere closes its window too, and nothing writes into it afterwards.
TEST_F(WorkspaceTest, SettingsWindowsNeverOutliveOrWriteIntoTheirWorkspace) {
  StartWith({WorkspaceText("One"), WorkspaceText("Two"), WorkspaceText("Three")});
  NSAutoreleasePool turn;  // the controllers end with the test's turn
  Workspace(1)->Edit();
  TWorkspaceInfoController *first = TWorkspace::InfoController();
  // Keeps the closed controller readable. It also gives the comparison below its meaning: a freed
  // first controller could have its address reused by the second.
  first->retain();
  Workspace(1)->Edit();
  TWorkspaceInfoController *second = TWorkspace::InfoController();
  second->retain();
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->window()->isVisible());
  EXPECT_TRUE(second->window()->isVisible());
  first->release();

  CFUserNotificationScriptedPresenter presenter;
  // The presenter hands these answers out in place of the user, so each has to be queued before
  // the call that asks.
  presenter.responses.push_back(kCFUserNotificationAlternateResponse);  // "No"
  second->deleteWorkspace(nullptr);
  EXPECT_EQ(Titles(), "One*,Two,Three");
  presenter.responses.push_back(kCFUserNotificationDefaultResponse);  // "Yes"
  Workspace(0)->Load(false);
  second->deleteWorkspace(nullptr);
  // Two was edited but not shown, so deleting it leaves One loaded.
  EXPECT_EQ(Titles(), "One*,Three");
  EXPECT_FALSE(second->window()->isVisible());
  EXPECT_EQ(TWorkspace::InfoController(), nullptr);

  second->release();
  Workspace(0)->Edit();
  TWorkspaceInfoController *third = TWorkspace::InfoController();
  third->retain();
  // An edit not yet written back. Closing a window normally stores the name, which must not happen
  // here once the workspace has been removed.
  TWorkspaceInfoControllerTestAccess::nameField(third)->setStringValue(NS("Renamed"));
  TWorkspace *doomed = Workspace(0);
  // Keeps the workspace alive past its removal, so the controller's pointer can be checked first
  // while the object still exists and again after its last reference is gone.
  doomed->Retain();
  screen->RemoveWorkspace(doomed);
  EXPECT_EQ(Titles(), "Three*") << "the first remaining one loads";
  EXPECT_FALSE(third->window()->isVisible());
  EXPECT_EQ(third->workspace(), nullptr) << "the window holds no freed workspace";
  doomed->Release();
  EXPECT_EQ(third->workspace(), nullptr);
  third->release();
}

}  // namespace
