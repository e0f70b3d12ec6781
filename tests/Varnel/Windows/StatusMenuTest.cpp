// The status menu's lists and the validation of its items, on the dock
// program's controller: workspaces in literal title order with the shown one
// checked and the key one marked, "No Workspace Available" without any, one
// submenu per dock with its show/hide and settings controls, and the hiding
// items retitled or hidden by the preferences.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSString.h>

#include <string>
#include <vector>

#include "App/AppControllerTestAccess.h"
#include "ControllerFixture.h"
#include "TArrayUnit.h"
#include "Windows/TDockMenuViewController.h"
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
