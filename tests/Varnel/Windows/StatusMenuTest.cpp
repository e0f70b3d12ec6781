// The status menu's lists and the validation of its items, on the dock
// program's controller: workspaces in literal title order with the shown one
// checked and the key one marked, "No Workspace Available" without any, one
// submenu per dock with its show/hide and settings controls, and the hiding
// items retitled or hidden by the preferences.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSString.h>

#include <string>
#include <vector>

#include "App/AppControllerTestAccess.h"
#include "ControllerFixture.h"
#include "TArrayUnit.h"
#include "SCCanvasView.h"
#include "Windows/TDockMenuViewController.h"
#include "DockSupport/UScreen.h"
#include "Docks/UDock.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "DockSupport/UWorkspace.h"

// The row's show/hide item, which its own code alone uses otherwise.
class TDockMenuViewControllerTestAccess {
 public:
  static NSMenuItem *visibilityItem(const TDockMenuViewController *c) { return c->visibilityItem_; }
};

namespace {

std::string Title(NSMenuItem *item) { return item && item->title() ? item->title()->UTF8String() : "(none)"; }

std::vector<std::string> StatusTitles(NSMenu *menu) {
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    titles.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : Title(menu->itemAtIndex(i)));
  return titles;
}

class StatusMenu : public ControllerTest {
 protected:
  void TearDown() override {
    TWorkspaceProtocol::SetSharedWorkspace(nullptr);
    TWorkspace::SetAvailableWorkspaces(nullptr);
    if (workspaces) workspaces->Release();
    UTheme::UnloadStandardThemes();
    ControllerTest::TearDown();
  }
  TWorkspace *Add(const char *title) {
    if (!workspaces) workspaces = TObjectArray::Create();
    CFStringRef name = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
    TWorkspace *workspace = TWorkspace::Create(name);
    CFRelease(name);
    workspaces->AppendValue(workspace);
    workspace->Release();
    TWorkspace::SetAvailableWorkspaces(workspaces);
    return workspace;
  }
  NSMenuItem *StatusItemFor(const SEL &action) {
    NSMenu *menu = controller->statusMenu();
    for (NSInteger i = 0; menu && i < menu->numberOfItems(); ++i)
      if (menu->itemAtIndex(i)->action() == action) return menu->itemAtIndex(i);
    return nullptr;
  }

  TObjectArray *workspaces = nullptr;
  // Answers the alerts of docks drawn without their theme.
  CFUserNotificationScriptedPresenter presenter;
};

TEST_F(StatusMenu, WithoutWorkspacesBothListsSayNoneIsAvailable) {
  Launch();
  controller->workspaceLoaded();
  using Access = TAppControllerTestAccess;
  for (NSMenu *menu : {Access::workspaceMenu(controller), Access::dockMenu(controller)}) {
    ASSERT_EQ(menu->numberOfItems(), 1);
    EXPECT_EQ(Title(menu->itemAtIndex(0)), "No Workspace Available");
    EXPECT_FALSE(menu->itemAtIndex(0)->isEnabled());
  }
}

TEST_F(StatusMenu, WorkspacesFollowLiteralOrderAndDocksAreSubmenusOfTheirControls) {
  Launch();
  UTheme::LoadStandardThemes();
  TWorkspace *zed = Add("Zed");
  TDock *shelf = TObject::CreateInstance<TDock>();
  shelf->SetTitle(CFSTR("Shelf"));
  zed->AppendDock(shelf);
  shelf->Release();
  Add("beta");
  TWorkspace *alpha = Add("Alpha");
  TWorkspaceProtocol::SetSharedWorkspace(zed);
  alpha->MakeKey();
  alpha->SetApplicationSwitching(true);
  alpha->SetManuallyLoaded(true);
  controller->workspaceLoaded();
  NSMenu *menu = TAppControllerTestAccess::workspaceMenu(controller);
  EXPECT_EQ(StatusTitles(menu), (std::vector<std::string>{"Alpha", "Zed", "beta", "-", "Restore Default"}));
  EXPECT_EQ(menu->itemAtIndex(0)->state(), NSMixedState) << "the key workspace, not shown";
  EXPECT_EQ(menu->itemAtIndex(1)->state(), NSOnState) << "the shown workspace";
  EXPECT_EQ(menu->itemAtIndex(2)->state(), NSOffState);
  // The shared array itself is sorted.
  EXPECT_EQ(workspaces->GetObjectValue(0), alpha);

  // The shown workspace's one dock is a submenu: "Hide", then "Settings".
  NSMenu *docks = TAppControllerTestAccess::dockMenu(controller);
  ASSERT_EQ(StatusTitles(docks), std::vector<std::string>{"Shelf"});
  for (NSInteger i = 0; i < docks->numberOfItems(); ++i) {
    NSMenuItem *row = docks->itemAtIndex(i);
    ASSERT_NE(row->submenu(), nullptr);
    EXPECT_EQ(StatusTitles(row->submenu()), (std::vector<std::string>{"Hide", "Settings"}));
    auto *controls = dynamic_cast<TDockMenuViewController *>(row->representedObject());
    ASSERT_NE(controls, nullptr);
    controls->segmentChanged(0);
    EXPECT_TRUE(controls->dock()->IsHidden());
    EXPECT_EQ(Title(TDockMenuViewControllerTestAccess::visibilityItem(controls)), "Show");
    controls->segmentChanged(0);
    EXPECT_FALSE(controls->dock()->IsHidden());
  }
}

// The folder choosers of "Add Folder Dock..." and "Add Desktop Dock..." say
// what they are for, in their titles (not the toolkit's "Find Directory")
// and their words; a chooser answered Cancel adds nothing.
TEST_F(StatusMenu, TheFolderChoosersSayWhatTheyAreFor) {
  Launch();
  controller->workspaceLoaded();
  TWorkspaceProtocol::SetSharedWorkspace(Add("Home"));
  // The canvas a desktop dock would stand on, drawn with the bundle's themes.
  UTheme::LoadStandardThemes();
  TSpriteCanvasView *view = new TSpriteCanvasView(NSMakeRect(0, 0, 800, 600));
  TScreen *screen = TScreen::Create(view, 0);
  screen->MakeKey();
  struct Shown {
    std::string title, message;
  };
  std::vector<Shown> shown;
  NSOpenPanelSetResponderForTesting([&](NSOpenPanel *panel) {
    shown.push_back({panel->title() ? panel->title()->UTF8String() : "",
                     panel->message() ? panel->message()->UTF8String() : ""});
    return NSModalResponseCancel;
  });
  const struct {
    NSMenuItem *item;
    Shown expected;
  } cases[] = {
      {StatusItemFor(SEL(&TAppController::addFolderDock, "addFolderDock:")),
       {"Add Folder Dock", "Choose a folder for the dock's contents."}},
      {StatusItemFor(SEL(&TAppController::addDesktopDock, "addDesktopDock:")),
       {"Add Desktop Dock", "Choose a folder for the desktop's contents."}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected.title);
    ASSERT_NE(c.item, nullptr);
    shown.clear();
    c.item->performAction();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.expected.title);
    EXPECT_EQ(shown[0].message, c.expected.message);
  }
  NSOpenPanelSetResponderForTesting(nullptr);
  screen->Release();
  view->release();
}

TEST_F(StatusMenu, HidingItemsFollowThePreferences) {
  TPreferenceHandler *prefs = Launch();
  controller->workspaceLoaded();
  NSMenuItem *hiding = StatusItemFor(SEL(&TAppController::toggleHiding));
  NSMenuItem *dontShow = StatusItemFor(SEL(&TAppController::toggleDontShow));
  NSMenuItem *addDock = StatusItemFor(SEL(&TAppController::addDock));
  ASSERT_TRUE(hiding && dontShow && addDock);
  for (bool autoHiding : {true, false}) {
    prefs->SetBooleanValue("autoHiding", autoHiding);
    controller->statusMenu()->update();
    EXPECT_EQ(Title(hiding), autoHiding ? "Turn Off Hiding" : "Turn On Hiding");
    // With hiding on, or without an application that was active before, the
    // per-application item is greyed, in its place: the rows below it
    // ("Quit" among them) do not move with the application in front.
    EXPECT_FALSE(dontShow->isHidden());
    EXPECT_FALSE(dontShow->isEnabled());
    EXPECT_EQ(Title(dontShow), "Don't Show");
  }
  EXPECT_FALSE(addDock->isEnabled()) << "no workspace to add a dock to";
  TWorkspaceProtocol::SetSharedWorkspace(Add("Home"));
  controller->statusMenu()->update();
  EXPECT_TRUE(addDock->isEnabled());
}

}  // namespace
