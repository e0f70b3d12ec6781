// The dock settings popover, shown offscreen beside a canvas in a window:
// what it shows of its dock, what each control changes, the palette's drags,
// deletion and ungrouping, and its life beside other popovers and the dock.

#include <AppKit/Testing/NSDraggingTesting.h>
#include <gtest/gtest.h>

#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <QSlider>

#include <filesystem>
#include <string>
#include <vector>

#include "Docks/DockTestAccess.h"
#include "GlobalTasksAtEnd.h"
#include "Application.h"
#include "DockTestSupport.h"
#include "App/Globals.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "StdoutCapture.h"
#include "Popovers/TDockInfoController.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "Docks/UDock.h"
#include "DockSupport/UScreen.h"
#include "Items/UStackItem.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "VarnelTestSupport.h"
#include "TestStrings.h"

// The popover's controls and its size table, which its own code alone uses
// otherwise.
class TDockInfoControllerTestAccess {
 public:
  using Controller = TDockInfoController;
  static constexpr int kPaletteCount = Controller::kPaletteCount;
  static int32_t ItemSizeForPosition(int position) { return Controller::ItemSizeForPosition(position); }
  static int PositionForItemSize(int32_t size) { return Controller::PositionForItemSize(size); }
  static NSButton *autoHideButton(const Controller *c) { return c->autoHideButton_; }
  static NSSlider *sizeSlider(const Controller *c) { return c->sizeSlider_; }
  static NSPopUpButton *themePopup(const Controller *c) { return c->themePopup_; }
  static NSTextField *titleField(const Controller *c) { return c->titleField_; }
  static NSPopUpButton *edgePopup(const Controller *c) { return c->edgePopup_; }
  static NSPopUpButton *colorButton(const Controller *c) { return c->colorButton_; }
  static NSButton *showAsTabButton(const Controller *c) { return c->showAsTabButton_; }
  static NSButton *ungroupButton(const Controller *c) { return c->ungroupButton_; }
  static NSEditableImageView *tabImageView(const Controller *c) { return c->tabImageView_; }
  static NSButton *addItemsButton(const Controller *c) { return c->addItemsButton_; }
  static NSButton *showImageOnlyButton(const Controller *c) { return c->showImageOnlyButton_; }
  // The palette, in the order finder, trash, smart folder, separator, stack,
  // note, folder, desktop.
  static TDockItemView *paletteView(const Controller *c, int index) { return c->palette_[index]; }
};

namespace {



constexpr const char *kTheme =
    "<key>contentMargin</key><integer>4</integer><key>itemMargin</key><integer>2</integer>"
    "<key>interiorInset</key><integer>3</integer><key>titleEdgePadding</key><integer>10</integer>"
    "<key>opacity</key><real>1</real><key>backgroundColor</key><string>{{1, 0}, {0, 1}}</string>";

// The shared workspace of the deletion tests.
class ListWorkspace : public TWorkspaceProtocol {
  TOBJECT_CLASS(ListWorkspace, TWorkspaceProtocol)
 public:
  void Edit() override {}
  void Close() override {}
  void AppendDock(TDockProtocol *dock) override { docks.push_back(static_cast<TDock *>(dock)); }
  void RemoveDock(TDockProtocol *dock) override { std::erase(docks, dock); }
  TArray *GetDocks() override { return nullptr; }
  TDockProtocol *FindDock(NSString *) override { return nullptr; }
  std::vector<TDock *> docks;
};
TOBJECT_IMPLEMENT(ListWorkspace)

class DockInfo : public ::testing::Test {
 protected:
  using Info = TDockInfoControllerTestAccess;

  void SetUp() override {
    CFClockSetVirtual(true);
    saved = {prefs()->GetBooleanValue("disableDockAnimations"), prefs()->GetIntegerValue("defaultDockEdge")};
    prefs()->SetBooleanValue("disableDockAnimations", true);
    const std::string themes = testsupport::MakeScratchFolder("themes");
    const std::string all = "<string>left</string><string>right</string><string>top</string><string>bottom</string>";
    struct Theme {
      const char *name;
      std::string edges, more;
    };
    for (const Theme &theme : {Theme{"Default", all, ""}, Theme{"Slate", all,
                                     "<key>fixedSize</key><integer>0</integer><key>colorAllowed</key><true/>"},
                               Theme{"Shelf", "<string>bottom</string>", ""},
                               Theme{"Tiles", all, "<key>fixedSize</key><integer>48</integer>"}}) {
      const std::string bundle = themes + "/" + theme.name + ".vltheme";
      std::filesystem::create_directories(bundle);
      testsupport::WriteFile(bundle + "/properties.plist",
                             std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>") + kTheme +
                                 theme.more + "<key>orientations</key><array>" + theme.edges + "</array></dict></plist>");
    }
    UTheme::LoadThemeTable({themes});
    metrics = TDockTestAccess::TitleMetrics();
    TDockTestAccess::TitleMetrics() = {
        [](CFStringRef title, TTheme *) { return title ? 7.0 * CFStringGetLength(title) : 0; },
        [](TTheme *) { return 14.0; }};
    canvas = TSpriteCanvas::Create(&host, 0);
    canvas->MakeKey();
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
  }
  void TearDown() override {
    for (TDockInfoController *c : {TDockInfoController::sharedController()})
      if (c && c->popover()) c->popover()->close();
    pass();
    TWorkspaceProtocol::SetSharedWorkspace(nullptr);
    if (workspace) workspace->Release();
    for (TDock *dock : docks) dock->Release();
    layer->Release();
    canvas->Release();
    pass();
    TDockTestAccess::TitleMetrics() = metrics;
    UTheme::UnloadStandardThemes();
    prefs()->SetBooleanValue("disableDockAnimations", saved.disableDockAnimations);
    prefs()->SetIntegerValue("defaultDockEdge", saved.defaultDockEdge);
    CFClockSetVirtual(false);
  }
  static TPreferenceHandler *prefs() { return TScreen::Preferences(); }
  static void pass() {
    for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  }

  TDock *MakeDock(int items, const char *title = "Dock", int orientation = kDockOrientationBottom) {
    TDock *dock = TSprite::CreateIn<TDock>(layer);
    docks.push_back(dock);
    dock->SetTitle(S(title)->cf());
    dock->SetOrientation(orientation);
    dock->SetItemSize(32);
    for (int i = 0; i < items; ++i) {
      auto *item = TSpriteView::CreateFor<varneltest::TestDockItem>(dock);
      dock->AppendItem(item);
      item->Release();
    }
    dock->Center();
    dock->Reposition();
    return dock;
  }
  // Opens the dock's popover as its edit button does.
  TDockInfoController *Open(TDock *dock) {
    dock->Edit(dock->GetTargetFrame());
    pass();
    TDockInfoController *controller = TDockInfoController::sharedController();
    EXPECT_NE(controller, nullptr);
    EXPECT_TRUE(controller && controller->popover() && controller->popover()->isShown());
    return controller;
  }
  static void Close(TDockInfoController *controller) {
    controller->popover()->close();
    pass();
  }
  void ShareWorkspace() {
    workspace = TObject::CreateInstance<ListWorkspace>();
    TWorkspaceProtocol::SetSharedWorkspace(workspace);
    for (TDock *dock : docks) workspace->AppendDock(dock);
  }

  NSAutoreleasePool pool;
  CFUserNotificationScriptedPresenter presenter;
  struct {
    bool disableDockAnimations;
    int32_t defaultDockEdge;
  } saved{};
  docktest::WindowHost host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
  ListWorkspace *workspace = nullptr;
  std::vector<TDock *> docks;
  TDockTitleMetrics metrics;
};

TEST_F(DockInfo, TheSliderMapsSevenPositionsToItemSizesAndLeavesOtherSizesAlone) {
  const struct {
    int position;
    int32_t size;
  } table[] = {{0, 0}, {1, 16}, {2, 24}, {3, 32}, {4, 48}, {5, 64}, {6, 92}, {7, 128}, {8, 0}};
  for (const auto &row : table) {
    EXPECT_EQ(Info::ItemSizeForPosition(row.position), row.size) << row.position;
    if (row.size) {
      EXPECT_EQ(Info::PositionForItemSize(row.size), row.position);
    }
  }
  EXPECT_EQ(Info::PositionForItemSize(96), 0);

  TDock *dock = MakeDock(3);
  TDockInfoController *info = Open(dock);
  EXPECT_EQ(Info::sizeSlider(info)->doubleValue(), 3);
  Info::sizeSlider(info)->setDoubleValue(6);
  info->sizeChanged(Info::sizeSlider(info));
  EXPECT_EQ(dock->GetItemSize(), 92);
  Close(info);

  // A size the table lacks leaves the slider where it stood.
  dock->SetItemSize(96);
  info = Open(dock);
  EXPECT_EQ(Info::sizeSlider(info)->doubleValue(), Info::sizeSlider(info)->minValue());
  // A position between the marks is refused with a warning, never stored.
  StdoutCapture out;
  Info::sizeSlider(info)->setAllowsTickMarkValuesOnly(false);
  Info::sizeSlider(info)->setDoubleValue(4.5);
  info->sizeChanged(Info::sizeSlider(info));
  EXPECT_NE(out.Text().find("Warning: "), std::string::npos);
  EXPECT_EQ(dock->GetItemSize(), 96);
  Close(info);
}

// A dock whose 30 items fill its edge at any size: the slider at its top
// end (and at 64 points) makes the items no larger, and the dock no
// thicker than they are, each item in the middle of it across the edge. A
// dock with room grows with its items.
TEST_F(DockInfo, AtTheSlidersTopEndAFullDockIsAsThickAsItsItems) {
  struct Case {
    int items, position;
    double item;  // the size the items are drawn at
  };
  // (800 - 2 x 4 - 3) / 30 - 2 points along an edge of 800.
  const Case cases[] = {{30, 7, 789 / 30.0 - 2}, {30, 5, 789 / 30.0 - 2}, {3, 7, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items at position " + std::to_string(c.position));
    TDock *dock = MakeDock(c.items);
    TDockInfoController *info = Open(dock);
    Info::sizeSlider(info)->setDoubleValue(c.position);
    info->sizeChanged(Info::sizeSlider(info));
    Close(info);
    EXPECT_EQ(dock->GetItemSize(), Info::ItemSizeForPosition(c.position));
    EXPECT_NEAR(dock->GetScaledItemSize(), c.item, 1e-9);
    const CGRect content = dock->GetContentFrame();
    // The tab's line of 14 and the theme's margins: 2 x 4 + 3.
    EXPECT_EQ(dock->GetFrame().size.height, std::trunc(c.item + 14 + 11));
    EXPECT_LT(content.size.height, c.item + 1);
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
      const CGRect item = static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(i))->GetFrame();
      EXPECT_DOUBLE_EQ(CGRectGetMidY(item), CGRectGetMidY(content)) << "item " << i;
      EXPECT_DOUBLE_EQ(item.size.height, c.item) << "item " << i;
    }
    dock->Remove();
  }
}

// The settings of a dock at the left end of its edge, opened at its middle.
// The user drags the size slider down: the dock becomes shorter towards
// that end, its middle with it, but the popover keeps its place along the
// edge, so that the knob stays under the pointer. Let go, the popover goes
// to the dock's middle.
TEST_F(DockInfo, ThePopoverStaysUnderTheSliderAsItIsDragged) {
  TDock *dock = MakeDock(20);
  dock->SetPosition(int32_t(dock->GetFrame().size.width / 2));
  dock->Reposition();
  ASSERT_EQ(CGRectGetMinX(dock->GetFrame()), 0);
  TDockInfoController *info = Open(dock);
  NSSlider *slider = Info::sizeSlider(info);
  auto along = [&] { return NSMidX(info->popover()->popoverWindow()->frame()); };
  auto step = [&](int position) {
    slider->setDoubleValue(position);
    info->sizeChanged(slider);
    pass();
  };
  const double held = along(), middle = CGRectGetMidX(dock->GetFrame());
  static_cast<QSlider *>(slider->platformWidget())->setSliderDown(true);
  for (int position : {2, 1}) {
    step(position);
    EXPECT_NEAR(along(), held, 1) << "at position " << position;
  }
  EXPECT_LT(CGRectGetMidX(dock->GetFrame()), middle - 100) << "the dock became shorter towards its end";
  // The slider's action comes once more as it is let go.
  static_cast<QSlider *>(slider->platformWidget())->setSliderDown(false);
  pass();
  EXPECT_LT(along(), held - 50) << "at the dock's middle again";
  Close(info);
}

// The slider moves the item size wherever the theme leaves it free ("fixedSize"
// 0 or none); a theme that fixes it sets the size and holds the slider.
TEST_F(DockInfo, TheSizeSliderMovesTheItemsUnlessTheThemeFixesTheirSize) {
  TDock *dock = MakeDock(3);
  TDockInfoController *info = Open(dock);
  auto choose = [&](const char *theme) {
    NSMenuItem *item = Info::themePopup(info)->menu()->itemWithTitle(S(theme));
    ASSERT_NE(item, nullptr) << theme;
    item->performAction();
  };
  struct Step {
    const char *theme;  // chosen first; nullptr: none
    int position;       // then the slider, where it moves
    bool movable;
    int32_t size;
  };
  const Step steps[] = {{nullptr, 5, true, 64}, {"Slate", 7, true, 128}, {"Tiles", 1, false, 48},
                        {"Default", 2, true, 24}};
  for (const Step &step : steps) {
    if (step.theme) choose(step.theme);
    EXPECT_EQ(Info::sizeSlider(info)->isEnabled(), step.movable) << (step.theme ? step.theme : "Default");
    const double width = dock->GetFrame().size.width;
    if (Info::sizeSlider(info)->isEnabled()) {
      Info::sizeSlider(info)->setDoubleValue(step.position);
      info->sizeChanged(Info::sizeSlider(info));
    }
    EXPECT_EQ(dock->GetItemSize(), step.size);
    EXPECT_EQ(Info::sizeSlider(info)->doubleValue(), Info::PositionForItemSize(step.size));
    if (step.movable) {
      EXPECT_NE(dock->GetFrame().size.width, width) << "the items took their new size";
    }
  }
  Close(info);
}

// The names a hidden vertical dock shows beside its items stay beside them
// when the settings change the items' size or the dock's edge.
TEST_F(DockInfo, PersistentTagsFollowTheItemsToTheirNewSizeAndEdge) {
  prefs()->SetBooleanValue("showPersistentTags", true);
  TDock *dock = MakeDock(0, "Tags", kDockOrientationLeft);
  for (int i = 0; i < 3; ++i) {
    TStackItem *stack = TStackItem::Create();
    dock->AppendItem(stack);
    stack->Release();
  }
  dock->SetAutoHiding(true);
  dock->Reposition();
  dock->RestorePersistentTags();
  ASSERT_EQ(TDockTestAccess::GetPersistentTagCount(dock), 3u);
  auto frames = [dock] {
    std::vector<CGRect> shown;
    for (size_t i = 0; i < TDockTestAccess::GetPersistentTagCount(dock); ++i)
      shown.push_back(TDockTestAccess::GetPersistentTag(dock, i)->frame());
    return shown;
  };
  // Where the tags stand when laid out afresh for the dock as it is.
  auto fresh = [&] {
    const std::vector<CGRect> now = frames();
    dock->HidePersistentTags();
    dock->RestorePersistentTags();
    const std::vector<CGRect> laidOut = frames();
    return std::pair{now, laidOut};
  };
  TDockInfoController *info = Open(dock);
  const std::vector<CGRect> before = frames();
  Info::sizeSlider(info)->setDoubleValue(7);
  info->sizeChanged(Info::sizeSlider(info));
  auto [afterSize, expectedSize] = fresh();
  ASSERT_EQ(afterSize.size(), 3u);
  EXPECT_FALSE(CGRectEqualToRect(before[2], expectedSize[2])) << "the items moved";
  for (size_t i = 0; i < afterSize.size(); ++i)
    EXPECT_TRUE(CGRectEqualToRect(afterSize[i], expectedSize[i])) << "tag " << i << " after the size changed";

  Info::edgePopup(info)->selectItemAtIndex(kDockOrientationRight);
  info->edgeChanged(Info::edgePopup(info));
  auto [afterEdge, expectedEdge] = fresh();
  ASSERT_EQ(afterEdge.size(), 3u);
  EXPECT_GT(CGRectGetMinX(expectedEdge[0]), 400) << "beside a dock at the right edge";
  for (size_t i = 0; i < afterEdge.size(); ++i)
    EXPECT_TRUE(CGRectEqualToRect(afterEdge[i], expectedEdge[i])) << "tag " << i << " after the edge changed";
  Close(info);
  dock->HidePersistentTags();
  prefs()->SetBooleanValue("showPersistentTags", false);
}

TEST_F(DockInfo, AFullDockGreysOutThePaletteButFoldersAndDesktops) {
  Globals::DesktopsAvailable = true;
  for (int items : {44, 45}) {
    presenter.shown.clear();
    TDock *dock = MakeDock(items);
    TDockInfoController *info = Open(dock);
    const bool full = items == 45;
    EXPECT_EQ(presenter.shown.size(), full ? 1u : 0u) << "the Too Many Items alert, " << items;
    for (int i = 0; i < Info::kPaletteCount; ++i)
      EXPECT_EQ(Info::paletteView(info, i)->isEnabled(), !full || i >= 6) << items << " items, palette view " << i;
    EXPECT_EQ(Info::addItemsButton(info)->isEnabled(), !full);
    // Every kind shows, with a picture and the name the pointer tells.
    for (int i = 0; i < Info::kPaletteCount; ++i) {
      EXPECT_FALSE(Info::paletteView(info, i)->isHidden()) << i;
      EXPECT_NE(Info::paletteView(info, i)->image(), nullptr) << i;
      EXPECT_NE(Info::paletteView(info, i)->toolTip(), nullptr) << i;
    }
    Close(info);
  }
}

TEST_F(DockInfo, PaletteDragsCarryTheItemClassAndItsParameter) {
  TDock *dock = MakeDock(1);
  TDockInfoController *info = Open(dock);
  std::vector<std::pair<std::string, std::string>> dragged;
  NSDragging::setDragRunner([&](NSView *, NSPasteboard *pasteboard) {
    NSString *cls = pasteboard->stringForType(UDock::DragFlavorItemClass());
    NSString *parameter = pasteboard->stringForType(UDock::DragFlavorParameter());
    dragged.emplace_back(cls ? cls->UTF8String() : "", parameter ? parameter->UTF8String() : "");
    return NSDragOperationCopy;
  });
  Info::paletteView(info, 7)->mouseDragged(nullptr);  // desktop
  Info::paletteView(info, 1)->mouseDragged(nullptr);  // trash
  Info::paletteView(info, 1)->setEnabled(false);
  Info::paletteView(info, 1)->mouseDragged(nullptr);  // disabled: no drag
  NSDragging::setDragRunner(nullptr);
  ASSERT_EQ(dragged.size(), 2u);
  EXPECT_EQ(dragged[0], (std::pair<std::string, std::string>{"TFolderItem", "desktop"}));
  EXPECT_EQ(dragged[1], (std::pair<std::string, std::string>{"TTrashItem", ""}));
  Close(info);
}

TEST_F(DockInfo, EdgeThemeColourAndTitleChangeTheDockAtOnce) {
  TDock *dock = MakeDock(2);
  TDockInfoController *info = Open(dock);
  const CGRect before = dock->GetFrame();
  Info::edgePopup(info)->selectItemAtIndex(kDockOrientationLeft);
  info->edgeChanged(Info::edgePopup(info));
  EXPECT_EQ(dock->GetOrientation(), kDockOrientationLeft);
  EXPECT_FALSE(CGRectEqualToRect(before, dock->GetFrame())) << "the dock moved to its new edge";
  EXPECT_EQ(prefs()->GetIntegerValue("defaultDockEdge"), kDockOrientationLeft) << "new docks start there";

  // Themes that have no left edge are offered greyed.
  info->updateThemeMenu();
  NSMenu *themes = Info::themePopup(info)->menu();
  ASSERT_EQ(themes->numberOfItems(), 4);
  EXPECT_FALSE(themes->itemWithTitle(S("Shelf"))->isEnabled());
  NSMenuItem *slate = themes->itemWithTitle(S("Slate"));
  ASSERT_NE(slate, nullptr);
  slate->performAction();
  EXPECT_EQ(dock->GetThemeName(), ShortString("Slate"));
  // A name no theme carries changes nothing.
  auto *ghost = new NSMenuItem(S("Ghost"), SEL(), S(""));
  ghost->setRepresentedObject(S("Ghost"));
  info->themeChanged(ghost);
  ghost->release();
  EXPECT_EQ(dock->GetThemeName(), ShortString("Slate"));

  // A colour item that carries no colour is skipped with a warning.
  const ATSURGBAlphaColor colour = dock->GetColor();
  auto *bogus = new NSMenuItem(S("Bogus"), SEL(), S(""));
  bogus->setRepresentedObject(S("1 0 0"));
  {
    StdoutCapture out;
    info->colorChanged(bogus);
    EXPECT_NE(out.Text().find("Warning: "), std::string::npos);
  }
  bogus->release();
  EXPECT_TRUE(CGUtilities::CGRGBColorCompare(dock->GetColor(), colour));

  // Titles follow the field as typed; an over-long one is cut to 256.
  Info::titleField(info)->setStringValue(S("Tools"));
  info->controlTextDidChange(NSNotification::notificationWithNameObject(S("x"), Info::titleField(info)));
  EXPECT_EQ(CFStringCompare(dock->GetTitle(), CFSTR("Tools"), 0), kCFCompareEqualTo);
  {
    StdoutCapture out;
    Info::titleField(info)->setStringValue(S(std::string(300, 'x')));
    info->controlTextDidChange(NSNotification::notificationWithNameObject(S("x"), Info::titleField(info)));
    EXPECT_NE(out.Text().find("Warning: "), std::string::npos);
  }
  EXPECT_EQ(CFStringGetLength(dock->GetTitle()), 256);
  Close(info);
}

// "No Color" is a choice of its own: the popover shows it again next time,
// never the list's black ("Licorice"), and the black shows as itself.
TEST_F(DockInfo, TheColourMenuShowsNoColorAndBlackApart) {
  TDock *dock = MakeDock(1);
  dock->UpdateTheme(TTheme::FindTheme("Slate"));
  for (const char *colour : {"No Color", "Licorice", "No Color"}) {
    TDockInfoController *info = Open(dock);
    NSMenuItem *item = Info::colorButton(info)->menu()->itemWithTitle(S(colour));
    ASSERT_NE(item, nullptr) << colour;
    item->performAction();
    EXPECT_EQ(dock->GetColor().alpha, std::string(colour) == "No Color" ? 0 : 1) << colour;
    Close(info);
    info = Open(dock);
    EXPECT_STREQ(Info::colorButton(info)->titleOfSelectedItem()->UTF8String(), colour);
    Close(info);
  }
}

TEST_F(DockInfo, AutoHidingSwitchedOnCollapsesTheDockWhenThePopoverCloses) {
  TDock *dock = MakeDock(2);
  TDockInfoController *info = Open(dock);
  EXPECT_FALSE(Info::showAsTabButton(info)->isEnabled());
  info->toggleAutoHiding(Info::autoHideButton(info));
  EXPECT_TRUE(dock->IsAutoHiding());
  EXPECT_TRUE(Info::showAsTabButton(info)->isEnabled());
  EXPECT_FALSE(dock->IsCollapsed()) << "the dock stays out while its popover shows";
  EXPECT_FALSE(dock->HandleShouldCollapse());
  Close(info);
  EXPECT_TRUE(dock->IsCollapsed());
  EXPECT_TRUE(dock->HandleShouldCollapse());

  // Switched off again, the dock comes out and the tab option greys.
  info = Open(dock);
  info->toggleAutoHiding(Info::autoHideButton(info));
  EXPECT_FALSE(dock->IsAutoHiding());
  EXPECT_FALSE(dock->IsCollapsed());
  EXPECT_FALSE(Info::showAsTabButton(info)->isEnabled());
  Close(info);
  EXPECT_FALSE(dock->IsCollapsed());
}

TEST_F(DockInfo, TheBadgeEnablesImageOnlyAndClearingItDisablesIt) {
  TDock *dock = MakeDock(2);
  TDockInfoController *info = Open(dock);
  EXPECT_FALSE(Info::showImageOnlyButton(info)->isEnabled());
  Info::tabImageView(info)->setImage(varneltest::SquareBadge(true, 64));
  ASSERT_NE(dock->GetBadgeImage(), nullptr);
  EXPECT_TRUE(Info::showImageOnlyButton(info)->isEnabled());
  EXPECT_EQ(Info::tabImageView(info)->image(), dock->GetBadgeImage()) << "the well shows the scaled badge";
  info->clearBadgeImage(nullptr);
  EXPECT_EQ(dock->GetBadgeImage(), nullptr);
  EXPECT_FALSE(Info::showImageOnlyButton(info)->isEnabled());

  // An image pasted onto the well with Command-V becomes the badge.
  NSPasteboard *general = NSPasteboard::generalPasteboard();
  general->declareTypesOwner(NSArray::arrayWithObjects({NSPasteboardTypeTIFF}), nullptr);
  general->setDataForType(varneltest::SquareBadge(true, 64)->TIFFRepresentation(), NSPasteboardTypeTIFF);
  EXPECT_TRUE(Info::tabImageView(info)->acceptsFirstResponder());
  Info::tabImageView(info)->keyDown(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, NSEventModifierFlagCommand,
                                                          0, 0, nullptr, S("v"), S("v"), false, 9));
  ASSERT_NE(dock->GetBadgeImage(), nullptr);
  EXPECT_EQ(Info::tabImageView(info)->image(), dock->GetBadgeImage());
  EXPECT_TRUE(Info::showImageOnlyButton(info)->isEnabled());
  Close(info);
}

TEST_F(DockInfo, DeletingAGroupedDockAsksAndUngroupsIt) {
  TDock *a = MakeDock(1, "A"), *b = MakeDock(1, "B");
  for (TDock *dock : {a, b}) dock->SetCollapsed(true, false);
  a->Group(b, 1, nullptr);
  ShareWorkspace();
  for (bool yes : {false, true}) {
    TDockInfoController *info = Open(b);
    EXPECT_FALSE(Info::ungroupButton(info)->isHidden());
    EXPECT_FALSE(Info::edgePopup(info)->isEnabled()) << "a grouped dock keeps its edge";
    presenter.responses.push_back(yes ? kCFUserNotificationDefaultResponse : kCFUserNotificationAlternateResponse);
    presenter.shown.clear();
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);  // the question's own words
    info->deleteDock(nullptr);
    CFBundleSetMainBundlePath(nullptr);
    pass();
    // The question says what goes to the Trash, and what stays.
    ASSERT_EQ(presenter.shown.size(), 1u);
    auto message = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertMessageKey));
    const std::string asked = message ? NSString::fromCF(message)->UTF8String() : "";
    EXPECT_NE(asked.find("Delete the dock “B”?"), std::string::npos) << asked;
    EXPECT_NE(asked.find("goes to the Trash"), std::string::npos) << asked;
    EXPECT_NE(asked.find("every file moved into them"), std::string::npos) << asked;
    EXPECT_NE(asked.find("stay where they are"), std::string::npos) << asked;
    EXPECT_EQ(b->GetLayer() != nullptr, !yes);
    EXPECT_EQ(a->IsGroup(), !yes);
    EXPECT_EQ(workspace->docks.size(), yes ? 1u : 2u);
    EXPECT_EQ(info->popover() && info->popover()->isShown(), !yes) << "the popover closes with its dock";
    if (!yes) Close(info);
  }
}

TEST_F(DockInfo, TheUngroupButtonDissolvesTheGroup) {
  TDock *a = MakeDock(1, "A"), *b = MakeDock(1, "B"), *c = MakeDock(1, "C");
  for (TDock *dock : {a, b, c}) dock->SetCollapsed(true, false);
  a->Group(b, 1, nullptr);
  a->Group(c, 1, nullptr);
  TDockInfoController *info = Open(c);
  info->ungroup(Info::ungroupButton(info));
  for (TDock *dock : {a, b, c}) EXPECT_FALSE(dock->IsGroup());
  EXPECT_TRUE(Info::ungroupButton(info)->isHidden());
  EXPECT_TRUE(Info::edgePopup(info)->isEnabled());
  Close(info);
  // A dock in no group has no such button.
  info = Open(a);
  EXPECT_TRUE(Info::ungroupButton(info)->isHidden());
  Close(info);
}

// One settings popover at a time: another dock's (a dock added from the
// first one's menu, say) closes the first as it opens, and keeps the
// registration until it closes itself.
TEST_F(DockInfo, ASecondPopoverClosesTheFirstAndKeepsTheRegistration) {
  TDock *a = MakeDock(1, "A", kDockOrientationBottom), *b = MakeDock(1, "B", kDockOrientationTop);
  TDockInfoController *first = Open(a);
  first->retain();
  NSPopover *firstPopover = first->popover();
  firstPopover->retain();
  TDockInfoController *second = Open(b);
  EXPECT_FALSE(firstPopover->isShown()) << "two settings popovers show";
  EXPECT_EQ(first->popover(), nullptr);
  firstPopover->release();
  first->release();
  EXPECT_EQ(TDockInfoController::sharedController(), second);
  EXPECT_TRUE(TDockInfoController::IsEditing(b));
  EXPECT_FALSE(TDockInfoController::IsEditing(a));
  Close(second);
  EXPECT_EQ(TDockInfoController::sharedController(), nullptr);
}

TEST_F(DockInfo, ADockThatGoesAwayClosesItsPopover) {
  TDock *dock = MakeDock(2);
  TDockInfoController *info = Open(dock);
  info->retain();
  NSPopover *popover = info->popover();
  popover->retain();
  // The dock leaves the canvas and its last owner lets go.
  dock->Remove();
  std::erase(docks, dock);
  dock->Release();
  pass();
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(info->dock(), nullptr);
  // Its controls write into nothing.
  info->toggleAutoHiding(nullptr);
  info->sizeChanged(nullptr);
  popover->release();
  info->release();
}

}  // namespace
