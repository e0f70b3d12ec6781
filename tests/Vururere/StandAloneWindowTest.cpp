// The stand-alone main window in-process: the drawn theme window's borders
// and buttons, hanging under a parent (a screen that does not start at x 0
// included), the window modes and what each stores, the split view's limits
// and layout per side, switching desktops with and without the transition,
// and the welcome page of a first start.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/Testing/NSHTMLPageViewTesting.h>
#include <AppKit/NSViewAnimator.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindowButton.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "DesktopList.h"
#include "DesktopModelSupport.h"
#include "../Platform/CoreGraphics/PixelProbe.h"
#include "NSThemeWindow.h"
#include <AppKit/NSHTMLPageView.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSEvent.h>
#include "RunLoopSteps.h"
#include "StandAlone.h"
#include "TArrayUnit.h"
#include "TDesktopBrowserController.h"
#include "TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "TSlidingDesktopBrowser.h"
#include "TStatusItemView.h"
#include "TTitleBarViewController.h"
#include "TWelcomeViewController.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "SCCanvasView.h"
#include "UFileSystemObject.h"
#include "SlideWindowControllerTestAccess.h"
#include "ThemeWindowTestAccess.h"
#include "MainWindowControllerTestAccess.h"

namespace standalonewindowtest {

namespace fs = std::filesystem;

// The text is read as UTF-8 up to its first null byte, so a string with an embedded null would be
// cut short there.
NSString *Str(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

TPreferenceHandler *Prefs() { return TApplication::Prefs(); }

// ---- The theme window ----

class ThemeWindowTest : public ::testing::Test {
 protected:
  // The window is borderless, so its content area is the full 300 by 200 of its frame, and the
  // sizes the tests expect follow from those two numbers. The shared application is made first
  // because AppKit windows depend on it.
  void SetUp() override {
    NSApplication::sharedApplication();
    window = new NSThemeWindow(NSMakeRect(100, 100, 300, 200), NSWindowStyleMaskBorderless, NSBackingStoreBuffered,
                               false);
    // The view starts with one reference from new. The window takes its own in setContentView, so
    // the release below leaves the window as the owner and the member as a plain borrowed pointer.
    content = new NSView(NSZeroRect);
    window->setContentView(content);
    content->release();
  }
  void TearDown() override { window->release(); }
  NSThemeWindow *window = nullptr;
  NSView *content = nullptr;
};

// Edge numbers are those of NSRectEdge: 0 is the left edge, 1 the top one. With 5 on the left and
// 24 on top, the content shrinks from 300 by 200 to 295 by 176, and it does so inside the setter,
// without a layout pass or a display.
TEST_F(ThemeWindowTest, BordersInsetTheContentAtOnceAndTheTopViewDoesNot) {
  ASSERT_EQ(NSThemeWindowTestAccess::userContentView(window), content);
  EXPECT_TRUE(NSEqualRects(content->frame(), NSMakeRect(0, 0, 300, 200)));
  window->setContentBorderThicknessForEdge(24, 1);
  window->setContentBorderThicknessForEdge(5, 0);
  // The theme view is flipped: the top border comes first.
  EXPECT_TRUE(NSEqualRects(content->frame(), NSMakeRect(5, 24, 295, 176)));
  // The controller's top view is laid over the top border that is already reserved. It spans the
  // window's whole width, the left border included, and sits at 200 - 24 = 176 with y running up.
  // The content must keep its frame, since the 24 points were taken from it before.
  auto *top = new NSViewController();
  top->setView(NSView::view());
  window->setTopViewController(top);
  top->release();
  EXPECT_TRUE(NSEqualRects(top->view()->frame(), NSMakeRect(0, 176, 300, 24)));
  EXPECT_TRUE(NSEqualRects(content->frame(), NSMakeRect(5, 24, 295, 176)));
  window->setTopViewController(nullptr);
  // Taking the top view controller away must also take its view out of the window, not just forget
  // the controller.
  EXPECT_EQ(top->view()->superview(), nullptr);
  // 7 is not one of the four edges, and asking for it is expected to give a thickness of 0.
  EXPECT_FALSE(window->contentBorderThicknessForEdge(7));
}

TEST_F(ThemeWindowTest, AnotherContentViewReplacesTheLastAndASubclassOfTheThemeViewIsContent) {
  // A local subclass with nothing of its own: it differs from NSThemeView in its type alone. The
  // window must tell the two apart by exact class, as a plain "is a kind of theme view" check
  // would mistake this content for a new theme view.
  class OwnThemeView : public NSThemeView {
   public:
    using NSThemeView::NSThemeView;
  };
  NSView *second = new OwnThemeView(NSZeroRect);
  window->setContentView(second);
  second->release();
  EXPECT_EQ(NSThemeWindowTestAccess::userContentView(window), second);
  EXPECT_EQ(content->superview(), nullptr);
  // The theme view of before is kept for comparison. An exact NSThemeView handed to setContentView
  // takes the theme view's own place, where the subclass above became content inside it.
  NSView *theme = window->themeView();
  auto *fresh = new NSThemeView(NSZeroRect);
  window->setContentView(fresh);
  fresh->release();
  EXPECT_EQ(window->themeView(), fresh);
  EXPECT_NE(window->themeView(), theme);
}

TEST_F(ThemeWindowTest, TheThreeButtonsAreAddedOnceAndLightUpTogether) {
  // The bar stands where a title bar of 24 points would, at 200 - 24 = 176, and goes into the
  // content view so that points in it can be converted to window coordinates further down.
  NSView *bar = NSView::view();
  bar->setFrame(NSMakeRect(0, 176, 300, 24));
  window->contentView()->addSubview(bar);
  window->addStandardButtons(bar, NSMakePoint(8, 5), NSWindowStyleMaskUtilityWindow);
  ASSERT_TRUE(NSThemeWindowTestAccess::hasStandardButtons(window));
  NSControl *close = NSThemeWindowTestAccess::closeButton(window);
  // The second call asks for another x, 50 where the first had 8. It must leave the buttons of the
  // first call alone: the same close button is still there afterwards.
  window->addStandardButtons(bar, NSMakePoint(50, 5), NSWindowStyleMaskUtilityWindow);
  EXPECT_EQ(NSThemeWindowTestAccess::closeButton(window), close);
  // The width of 52 spans the three buttons and the two gaps of 6 checked below, which leaves 40
  // points for the buttons themselves.
  EXPECT_EQ(window->standardButtonSize().width, 52);
  EXPECT_EQ(window->standardButtonSize().height, 14);
  EXPECT_EQ(NSThemeWindowTestAccess::miniaturizeButton(window)->frame().origin.x, NSMaxX(close->frame()) + 6);
  EXPECT_EQ(NSThemeWindowTestAccess::zoomButton(window)->frame().origin.x, NSMaxX(NSThemeWindowTestAccess::miniaturizeButton(window)->frame()) + 6);
  ASSERT_NE(NSThemeWindowTestAccess::standardButtonTrackingArea(window), nullptr);
  // One tracking area serves all the buttons, which is why they light up together. It has to reach
  // the right end of the zoom button, the last of the row.
  const NSRect area = NSThemeWindowTestAccess::standardButtonTrackingArea(window)->rect();
  EXPECT_EQ(NSMaxX(area), NSMaxX(NSThemeWindowTestAccess::zoomButton(window)->frame()));

  // Counts the highlighted buttons by asking the window for them at each call, so the same lambda
  // serves before and after a change. Both answers expected below, 3 and 0, are all or nothing.
  auto lit = [&] {
    int count = 0;
    for (NSControl *b : {NSThemeWindowTestAccess::closeButton(window), NSThemeWindowTestAccess::miniaturizeButton(window), NSThemeWindowTestAccess::zoomButton(window)})
      count += static_cast<NSWindowButtonControl *>(b)->isHighlighted() ? 1 : 0;
    return count;
  };
  // Mouse events carry window coordinates, so the middle of the tracking area is converted from
  // the bar; a null target view means the window itself.
  const NSPoint inside = bar->convertPointToView(NSMakePoint(NSMidX(area), NSMidY(area)), nullptr);
  window->mouseEntered(NSEvent::mouseEventWithType(NSEventTypeMouseEntered, inside, 0, 0, window->windowNumber(),
                                                   nullptr, 0, 0, 0));
  EXPECT_EQ(lit(), 3);
  // No mouse-exited event is sent here: losing key status alone has to put the highlights out.
  window->resignKeyWindow();
  EXPECT_EQ(lit(), 0);
  window->removeStandardButtons();
  EXPECT_FALSE(NSThemeWindowTestAccess::hasStandardButtons(window));
  EXPECT_EQ(close->superview(), nullptr);
}

// ---- Hanging under a parent ----

TEST(ContextualMenuBarWindowTest, AWindowHangsUnderItsParentOnThatParentsScreen) {
  // The first display, 1440 by 900 with its origin at 0. In the cases an empty visible rectangle
  // goes with results measured against the whole screen, while the others leave out the 28 points
  // that a panel takes.
  const NSRect wide = NSMakeRect(0, 0, 1440, 900);
  // The offset is 2 throughout. Centred under an icon at x 500 of width 22, a window 300 wide
  // starts at 511 - 150 = 361, and its bottom is at 870 - 2 - 400 = 468. Near the right edge the
  // start would be 1431 - 150 = 1281, so it is pulled back to 1440 - 300 = 1140. On the display at
  // x 1920 the limits are 1920 and 3840, not 0 and the width. A window of 1600 keeps its right
  // edge on the screen and overhangs at the left, hence -160.
  struct Case {
    const char *name;
    NSRect parent, frame, screen, visible;
    bool center, constrain;
    NSRect expected;
    bool above;
  } cases[] = {
      {"centred under the parent", NSMakeRect(500, 870, 22, 22), NSMakeRect(0, 0, 300, 400), wide, NSZeroRect, true,
       false, NSMakeRect(361, 468, 300, 400), false},
      {"kept where it stands", NSMakeRect(500, 870, 22, 22), NSMakeRect(40, 0, 300, 400), wide, NSZeroRect, false,
       true, NSMakeRect(40, 468, 300, 400), false},
      {"pushed in from the right edge", NSMakeRect(1420, 870, 22, 22), NSMakeRect(0, 0, 300, 400), wide, NSZeroRect,
       true, true, NSMakeRect(1140, 468, 300, 400), false},
      {"wider than the screen near its right edge", NSMakeRect(1400, 870, 22, 22), NSMakeRect(0, 0, 1600, 400), wide,
       NSZeroRect, true, true, NSMakeRect(-160, 468, 1600, 400), false},
      {"on a display at x 1920, near its left edge", NSMakeRect(1930, 1050, 22, 22), NSMakeRect(0, 0, 300, 400),
       NSMakeRect(1920, 0, 1920, 1080), NSZeroRect, true, true, NSMakeRect(1920, 648, 300, 400), false},
      {"on a display at x 1920, near its right edge", NSMakeRect(3820, 1050, 22, 22), NSMakeRect(0, 0, 300, 400),
       NSMakeRect(1920, 0, 1920, 1080), NSZeroRect, true, true, NSMakeRect(3540, 648, 300, 400), false},
      // A panel along the top keeps 28 points: the window hangs under it.
      {"in a top panel", NSMakeRect(1200, 875, 22, 22), NSMakeRect(0, 0, 300, 400), wide,
       NSMakeRect(0, 0, 1440, 872), true, true, NSMakeRect(1061, 473, 300, 400), false},
      // A panel along the bottom: no room under the icon, so the window
      // stands above it by the offset, its bottom at the icon's top + 2.
      {"in a bottom panel", NSMakeRect(1200, 3, 22, 22), NSMakeRect(0, 0, 300, 400), wide,
       NSMakeRect(0, 28, 1440, 872), true, true, NSMakeRect(1061, 27, 300, 400), true},
      {"in a bottom panel of a display at x 1920", NSMakeRect(3820, 3, 22, 22), NSMakeRect(0, 0, 300, 400),
       NSMakeRect(1920, 0, 1920, 1080), NSMakeRect(1920, 28, 1920, 1052), true, true,
       NSMakeRect(3540, 27, 300, 400), true},
      // Low on the screen but with room under it: under it still.
      {"low, with room under it", NSMakeRect(500, 430, 22, 22), NSMakeRect(0, 0, 300, 400), wide,
       NSMakeRect(0, 28, 1440, 872), true, false, NSMakeRect(361, 28, 300, 400), false},
      // Too tall for either side: under the icon of a top panel, where there
      // is more room.
      {"too tall under a top panel", NSMakeRect(500, 875, 22, 22), NSMakeRect(0, 0, 300, 880), wide,
       NSMakeRect(0, 0, 1440, 872), false, false, NSMakeRect(0, -7, 300, 880), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of what is expected, so that a function that forgets to write the
    // flag fails the case instead of passing by luck.
    bool above = !c.above;
    // The frame's own x matters only where centring is off, and its y is replaced in all the
    // cases. The flag reports on which side of the icon the window ended up.
    const NSRect got = TContextualMenuBarWindowController::alignedFrame(c.parent, c.frame, c.screen, c.visible,
                                                                       c.center, c.constrain, 2, &above);
    EXPECT_TRUE(NSEqualRects(got, c.expected))
        << got.origin.x << "," << got.origin.y << " " << got.size.width << "x" << got.size.height;
    EXPECT_EQ(above, c.above);
  }
}

TEST(ContextualMenuBarWindowTest, OnlyTheBottomEdgePlacesTheWindowAndANilParentIsRefused) {
  NSApplication::sharedApplication();
  NSAutoreleasePool pool;
  auto *controller = new TContextualMenuBarWindowController();
  // The refused call must leave no trace: the controller still counts as unattached after the
  // exception.
  EXPECT_THROW(controller->attachToViewEdge(nullptr, 3), std::invalid_argument);
  EXPECT_FALSE(controller->isAttached());
  // A borderless host at y 600 with the parent at y 4 inside it puts the parent's bottom at 604 on
  // the screen, the number that the placement below is measured from.
  auto *host = new NSWindow(NSMakeRect(200, 600, 100, 30), NSWindowStyleMaskBorderless);
  NSView *parent = NSView::view();
  parent->setFrame(NSMakeRect(10, 4, 22, 22));
  host->setContentView(NSView::view());
  host->contentView()->addSubview(parent);
  // An arbitrary frame, far from the parent, so that a realign that does nothing can be told from
  // one that places the window.
  controller->window()->setFrame(NSMakeRect(5, 6, 300, 200), false);
  // Edge 1 is the top edge. It is accepted as a setting, but realign then leaves the window where
  // it stands.
  controller->setParentEdge(parent, 1);
  controller->realign();
  EXPECT_TRUE(NSEqualRects(controller->window()->frame(), NSMakeRect(5, 6, 300, 200)));
  // With edge 3, the bottom one, realign does place the window. It works from the edge and offset
  // in force when it is called, so both are set first: the window's top lands at 604 - 2 = 602.
  controller->setParentEdge(parent, 3);
  controller->attachOffset(2);
  controller->realign();
  // Below the parent by the offset.
  EXPECT_EQ(NSMaxY(controller->window()->frame()), 604 - 2);
  // Detaching comes before the releases, so the controller gives up the parent view while the host
  // that holds it still exists.
  controller->detach();
  EXPECT_FALSE(controller->isAttached());
  controller->release();
  host->release();
}

// ---- The main window ----

class MainWindowTest : public ::testing::Test {
 protected:
  // Preferences come after the program is started and before any test calls Start, because the
  // main window takes its mode and layout from them. The defaults chosen here are the drawn window
  // (3), icon mode (1), the sidebar on the right (2), no transition and no welcome page; tests
  // change just what they are about.
  void SetUp() override {
    application = desktoptest::StartPlainProgram();
    // With a virtual clock, time moves when a test advances it, so animations can be stepped to
    // their end without waiting and without depending on the machine's speed.
    CFClockSetVirtual(true);
    pool.emplace();
    // The data folder is a scratch one, so what the program writes there stays apart from the data
    // of a real installation.
    Prefs()->SetStringValue("DataFolderLocation", ShortString(testsupport::MakeScratchFolder("data") + "/Vururere"));
    Prefs()->SetIntegerValue("WindowMode", 3);
    Prefs()->SetFloatValue("DesktopTransitionDuration", 0);
    Prefs()->SetBooleanValue("loadedFirstTime", true);
    Prefs()->SetIntegerValue("BrowserMode", 1);
    Prefs()->SetIntegerValue("DesktopBrowserOrientation", 2);
  }
  // The order undoes SetUp from the inside out. The window and list stop first, then pending
  // previews are cancelled, and then the pool and the autorelease table let go of what those left
  // behind. The program itself goes last, since objects freed by the pool may still need it.
  void TearDown() override {
    StandAlone::Stop();
    TFileSystemObject::CancelPreviewOperations();
    pool.reset();
    TObjectUnit::DrainAutoreleaseTable();
    CFClockSetVirtual(false);
    desktoptest::StopPlainProgram(application);
  }

  TMainWindowController *Start() {
    // The presenter has to be a named local: it is in force while it lives, and a temporary would
    // be gone before Start runs. It keeps notifications raised during the start with a scripted
    // answerer instead of on the screen.
    CFUserNotificationScriptedPresenter quiet;
    return StandAlone::Start();
  }

  // The folder's last path part becomes the desktop's title, so a test that adds "Two" can look
  // for that word in the window's title. The note gives each desktop one file, with the name as
  // its text.
  std::string Folder(const std::string &name) {
    const std::string folder = testsupport::MakeScratchFolder("desktops") + "/" + name;
    fs::create_directories(folder);
    testsupport::WriteFile(folder + "/note.txt", name);
    return folder;
  }

  // Adding a desktop also switches to it, so the shared desktop afterwards is the new one. If the
  // switch did not happen, the desktop of before would be returned, and a test that adds two
  // should check that they differ.
  TDesktop *Add(const std::string &folder) {
    CFUserNotificationScriptedPresenter quiet;
    StandAlone::List()->addDesktopFromPath(Str(folder));
    return TDesktop::SharedDesktop();
  }

  // Gives null for a key that is not set, so callers test the result before casting it. Tests
  // remove a key first and then read it here to see whether the program wrote it.
  NSObject *Stored(const std::string &key) {
    return NSUserDefaults::standardUserDefaults()->objectForKey(Str(key));
  }

  TApplication *application = nullptr;
  // Held in an optional so that TearDown can end the pool at a chosen point, before the program is
  // stopped. A plain member would last until the fixture itself is destroyed.
  std::optional<NSAutoreleasePool> pool;
};

TEST_F(MainWindowTest, WindowModeThreeIsADrawnWindowWithItsButtonsInTheTitleBar) {
  TMainWindowController *controller = Start();
  NSWindow *w = controller->window();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->styleMask(), NSWindowStyleMaskBorderless);  // no frame of the window manager
  // Without a frame from the window manager there is no system title bar to drag, so the
  // background has to serve for moving the window.
  EXPECT_TRUE(w->isMovableByWindowBackground());
  EXPECT_EQ(w->minSize().width, 400);
  EXPECT_EQ(controller->themeWindow()->contentBorderThicknessForEdge(1), 24);
  EXPECT_TRUE(NSThemeWindowTestAccess::hasStandardButtons(controller->themeWindow()));
  EXPECT_EQ(NSThemeWindowTestAccess::closeButton(controller->themeWindow())->superview(), controller->titleBarViewController()->view());
  // The favourites bar starts past the buttons: 52 + 12.
  EXPECT_EQ(controller->titleBarViewController()->itemBar()->frame().origin.x, 64);
  // The demonstration desktop of a first start is shown, and titles the window.
  ASSERT_NE(controller->activeDesktop(), nullptr);
  EXPECT_STREQ(w->title()->UTF8String(), "Demo Desktop");
  EXPECT_EQ(TMainWindowControllerTestAccess::desktopScrollView(controller)->documentView(), controller->desktopView());
  // The one row is the demonstration desktop, so tests that add desktops start from a list that
  // already has an entry.
  EXPECT_EQ(controller->browser()->desktopTableView()->numberOfRows(), 1);
}

TEST_F(MainWindowTest, EachModeHasItsOwnLevelBorderAndKeys) {
  // Frame keys of modes 3 and 4 contain the display's number, so each display remembers its own
  // frame. The desktop mode's key has no such part.
  const std::string main = std::to_string(NSScreenUtilities::displayID(NSScreen::mainScreen()));
  // The order of the cases matters: mode 4 comes last because the checks after the loop start from
  // the window it hid. Its top border is 33, the title bar's 24 plus 9 for the arrow.
  struct Case {
    int mode;
    NSWindowLevel level;
    CGFloat top;
    bool buttons;
    std::string frameKey, splitSuffix;
  } cases[] = {
      {3, NSNormalWindowLevel, 24, true, "mainWindowFrame." + main + ".windowMode", ".windowMode"},
      {1, kCGDesktopIconWindowLevel + 1, 0, false, "desktopWindowFrame", ".desktopMode"},
      {4, NSNormalWindowLevel, 33, false, "mainWindowFrame." + main + ".menuBarMode", ".menuBarMode"},
  };
  TMainWindowController *controller = Start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    // Writing the preference changes nothing in the window by itself; updateMode reads it and
    // applies the level, the borders, the buttons and the keys.
    Prefs()->SetIntegerValue("WindowMode", c.mode);
    controller->updateMode();
    EXPECT_EQ(controller->window()->level(), c.level);
    EXPECT_EQ(controller->themeWindow()->contentBorderThicknessForEdge(1), c.top);
    EXPECT_EQ(NSThemeWindowTestAccess::hasStandardButtons(controller->themeWindow()), c.buttons);
    EXPECT_STREQ(TMainWindowControllerTestAccess::mainWindowFrameKey(controller)->UTF8String(), c.frameKey.c_str());
    // Just the end of the split view's key is compared, the part that depends on the mode. What
    // comes before it is left open.
    const std::string split = TMainWindowControllerTestAccess::splitViewPositionKey(controller)->UTF8String();
    EXPECT_EQ(split.substr(split.size() - c.splitSuffix.size()), c.splitSuffix);
    // After updateMode the previous mode is the one just applied, ready to be compared with at the
    // next change.
    EXPECT_EQ(controller->previousMode(), c.mode);
  }
  // Entering mode 4 hid the window until it hangs under the status item;
  // leaving it shows the window again.
  EXPECT_FALSE(controller->window()->isVisible());
  Prefs()->SetIntegerValue("WindowMode", 3);
  controller->updateMode();
  EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(MainWindowTest, InModeFourTheTrayIconOpensTheWindowUnderItAndClosesIt) {
  // The mode is set before Start, so the status item is made during the start and the window
  // begins hidden.
  Prefs()->SetIntegerValue("WindowMode", 4);
  TMainWindowController *controller = Start();
  NSWindow *w = controller->window();
  NSStatusItem *item = StatusItem::ApplicationStatusItem();
  ASSERT_NE(item, nullptr);
  auto *icon = item->view() ? item->view()->as<TStatusItemView>() : nullptr;
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(w->isVisible()) << "hidden until the icon is clicked";
  EXPECT_FALSE(icon->isOpen());
  ASSERT_NE(icon->shownImage(), nullptr) << "the icon's picture is in the bundle";
  // Kept to compare by pointer: the open state must show another image object, and closing must
  // bring back this very one.
  NSImage *closedImage = icon->shownImage();

  // The icon at the screen's top right; a click hangs the window under it,
  // the arrow's tip at the icon's middle.
  NSScreen *screen = NSScreen::mainScreen();
  // The icon's middle is 60 - 11 = 49 points from the screen's right edge. A window wider than 98
  // points centred there would run off the screen, so this place also tests the push back inside.
  const NSRect place = NSMakeRect(NSMaxX(screen->frame()) - 60, NSMaxY(screen->frame()) - 25, 22, 22);
  icon->window()->setFrame(place, false);
  // The point is the middle of the 22 by 22 icon, in the icon window's own coordinates. The same
  // event is used again for the closing click, as the icon's window stays the same.
  NSEvent *click = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, NSMakePoint(11, 11), 0, 0,
                                               icon->window()->windowNumber(), nullptr, 0, 1, 1);
  icon->mouseDown(click);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(controller->isAttached());
  EXPECT_EQ(controller->parentView(), icon);
  EXPECT_TRUE(icon->isOpen());
  EXPECT_NE(icon->shownImage(), closedImage) << "the open picture while the window is open";
  EXPECT_EQ(NSMaxY(w->frame()), NSMinY(place) - 2);
  EXPECT_LE(NSMaxX(w->frame()), NSMaxX(screen->frame())) << "kept on the screen";
  TContextualMenuBarWindow *theme = controller->themeWindow();
  ASSERT_TRUE(theme->drawsArrow());
  // The tip is measured inside the window, so the window's left edge is added to get a screen
  // position. The window was pushed in from the edge, so the tip is off the window's middle and
  // must follow the icon; one point is allowed for rounding.
  const CGFloat tip = theme->arrowTipX(theme->contentView()->bounds());
  EXPECT_NEAR(NSMinX(w->frame()) + tip, NSMidX(place), 1);

  // Open again does nothing; the next click closes the window.
  StatusItem::OpenStatusBarItem(true);
  EXPECT_TRUE(w->isVisible());
  icon->mouseDown(click);
  // The window does not have to vanish at the click itself: half a second of virtual time lets the
  // closing run to its end before visibility is checked.
  testsupport::AdvanceInFrames(0.5);
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(icon->isOpen());
  EXPECT_EQ(icon->shownImage(), closedImage);

  // Leaving mode 4 takes the icon away while the window still hangs under
  // its view: the view is left without a window (not a gone one), and
  // placing the window again leaves it where it is.
  Prefs()->SetIntegerValue("WindowMode", 3);
  // Called ahead of updateMode on purpose. This is the moment when the item is gone and the
  // controller still holds its view, which the mode change below then clears by detaching.
  StandAlone::updateStatusItem();
  EXPECT_EQ(StatusItem::ApplicationStatusItem(), nullptr);
  ASSERT_EQ(controller->parentView(), icon);
  EXPECT_EQ(icon->window(), nullptr);
  const NSRect hung = w->frame();
  controller->realign();
  EXPECT_TRUE(NSEqualRects(w->frame(), hung));
  controller->updateMode();
  EXPECT_FALSE(controller->isAttached());
}

// The window's surface as drawn: the alpha at x and a row counted from the
// window's top (the bitmap's rows run from its bottom, y up).
struct SurfaceAlpha {
  // Sized from the theme view's bounds with fractions cut off, so one pixel stands for one point.
  Bitmap bitmap;
  explicit SurfaceAlpha(TContextualMenuBarWindow *theme)
      : bitmap(int(theme->themeView()->bounds().size.width), int(theme->themeView()->bounds().size.height)) {
    // Draws the view into the bitmap directly, so the pixels can be read without the window being
    // on a real screen. Opacity is ignored so that the transparent parts beside the arrow stay
    // visible as alpha 0.
    theme->themeView()->displayRectIgnoringOpacityInCGContext(theme->themeView()->bounds(), bitmap.context());
  }
  // The theme view is flipped, so its y of 0 is the window's top, and that lands in the bitmap's
  // row 0. This is why a row counted from the top can be passed on as a y-up row without turning
  // it round.
  int at(CGFloat x, int rowFromTop) const { return bitmap.atYUp(int(x), rowFromTop).a; }
};

TEST_F(MainWindowTest, AnIconInABottomPanelHasTheWindowAboveItPointingDownAndATopOneUnderIt) {
  Prefs()->SetIntegerValue("WindowMode", 4);
  TMainWindowController *controller = Start();
  NSWindow *w = controller->window();
  auto *icon = StatusItem::ApplicationStatusItem()->view()->as<TStatusItemView>();
  ASSERT_NE(icon, nullptr);
  TContextualMenuBarWindow *theme = controller->themeWindow();
  const NSRect screen = NSScreen::mainScreen()->frame();
  // A fixed size for all the cases, small enough to fit on either side of the icon, so that the
  // side is decided by the icon's place alone.
  w->setFrame(NSMakeRect(0, 0, 420, 320), false);
  NSEvent *click = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, NSMakePoint(11, 11), 0, 0,
                                               icon->window()->windowNumber(), nullptr, 0, 1, 1);
  // The bottom place comes twice, with the top one between, so that the borders and the arrow are
  // seen to change in both directions on the same window.
  struct Case {
    const char *name;
    NSRect place;
    bool above;
  } cases[] = {
      {"bottom panel, right", NSMakeRect(NSMaxX(screen) - 60, NSMinY(screen) + 3, 22, 22), true},
      {"top panel, right", NSMakeRect(NSMaxX(screen) - 60, NSMaxY(screen) - 25, 22, 22), false},
      {"bottom panel again", NSMakeRect(NSMaxX(screen) - 60, NSMinY(screen) + 3, 22, 22), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    icon->window()->setFrame(c.place, false);
    // A click toggles the window, so each round has to begin with it hidden and end with it
    // hidden. The closing click and the wait at the end of the loop keep that true for the next
    // case.
    icon->mouseDown(click);
    ASSERT_TRUE(w->isVisible());
    const NSRect f = w->frame();
    EXPECT_EQ(theme->hangsAbove(), c.above);
    if (c.above) EXPECT_EQ(NSMinY(f), NSMaxY(c.place) + 2) << "above the icon by the offset";
    else EXPECT_EQ(NSMaxY(f), NSMinY(c.place) - 2) << "under the icon by the offset";
    EXPECT_TRUE(NSContainsRect(screen, f)) << f.origin.x << "," << f.origin.y;
    // The arrow's room is on the icon's side: the title bar keeps its
    // height and the content ends above the arrow.
    EXPECT_EQ(theme->contentBorderThicknessForEdge(1), c.above ? 24 : 33);
    // The 9 points for the arrow move between the edges. Above the icon the borders are 24 on top
    // and 9 at the bottom; under it they are 24 + 9 = 33 on top and 0 at the bottom.
    EXPECT_EQ(theme->contentBorderThicknessForEdge(3), c.above ? 9 : 0);
    EXPECT_EQ(NSMaxY(controller->titleBarViewController()->view()->frame()), f.size.height);
    const CGFloat tip = theme->arrowTipX(theme->themeView()->bounds());
    EXPECT_NEAR(NSMinX(f) + tip, NSMidX(c.place), 1);
    // The arrow is drawn on that side: its tip's column is painted in the
    // row next to that edge while 40 points aside nothing is.
    const SurfaceAlpha surface(theme);
    // Rows are counted from the window's top. At a height of 320 and with the window above the
    // icon, the arrow's side is row 317 and the other side row 2; under the icon the two change
    // places. Both rows lie a little inside the edge, within the 9 points of the arrow on its
    // side.
    const int near = c.above ? int(f.size.height) - 3 : 2, far = c.above ? 2 : int(f.size.height) - 3;
    EXPECT_GT(surface.at(tip, near), 0) << "the arrow's tip";
    // The column is taken to the left because the icon is near the right end of the screen: there
    // is plenty of window on that side. With the tip 49 points from the right end of 420, the
    // column is 371 - 40 = 331.
    EXPECT_EQ(surface.at(tip - 40, near), 0) << "beside the arrow";
    EXPECT_GT(surface.at(tip - 40, far), 0) << "the body reaches the other edge";
    icon->mouseDown(click);
    testsupport::AdvanceInFrames(0.5);
    ASSERT_FALSE(w->isVisible());
  }
  // Leaving mode 4 gives the window its mode-3 borders, the arrow's room gone.
  Prefs()->SetIntegerValue("WindowMode", 3);
  controller->updateMode();
  EXPECT_FALSE(theme->hangsAbove());
  EXPECT_EQ(theme->contentBorderThicknessForEdge(3), 0);
}

TEST_F(MainWindowTest, TheSlidingBrowserWaitsAtTheLeftEdgeWithTheCardsAndGoesBackWhenTheProgramIsActivated) {
  TMainWindowController *controller = Start();
  // Made by the test itself and not by the program's start, so the test also has to release it.
  auto *sliding = new TSlidingDesktopBrowser();
  NSWindow *w = sliding->window();
  const NSRect screen = NSScreen::mainScreen()->frame();
  EXPECT_EQ(w->frame().size.width, 200);
  EXPECT_EQ(w->frame().size.height, screen.size.height);
  EXPECT_EQ(w->frame().origin.x, -200) << "collapsed out of sight at the left edge";
  // The sliding browser shows the same desktops as the sidebar, so the two row counts must agree
  // without anything being handed over between them.
  EXPECT_EQ(sliding->desktopBrowserController()->numberOfRowsInTableView(),
            controller->browser()->numberOfRowsInTableView());
  // Goes straight to the expanded state, x 0, without waiting for the mouse at the edge, so that
  // the way back can be tested.
  NSSlideWindowControllerTestAccess::expand(sliding);
  EXPECT_EQ(w->frame().origin.x, 0);
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSApplicationWillBecomeActiveNotification, nullptr);
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isSlidingIn(sliding));
  // The slide has just begun and would go on by its timer. The timer is stopped before the release
  // so that it cannot fire for a controller that is gone.
  NSSlideWindowControllerTestAccess::invalidateTimer(sliding);
  sliding->release();
}

TEST_F(MainWindowTest, MovesAreStoredOutsideUpdateModeAndABadStoredFrameCountsAsNone) {
  TMainWindowController *controller = Start();
  NSWindow *w = controller->window();
  const std::string key = TMainWindowControllerTestAccess::mainWindowFrameKey(controller)->UTF8String();
  // Start may already have stored a frame. Removing the key first proves that the value read below
  // comes from this move.
  NSUserDefaults::standardUserDefaults()->removeObjectForKey(Str(key));
  w->setFrame(NSMakeRect(30, 40, 1100, 700), true);
  // A missing value and one of another type both end as null here, so the one assertion covers the
  // two.
  auto *stored = Stored(key) ? Stored(key)->as<NSString>() : nullptr;
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->UTF8String(), "{{30, 40}, {1100, 700}}");
  ASSERT_TRUE(TMainWindowControllerTestAccess::storedFrame(controller).has_value());
  EXPECT_TRUE(NSEqualRects(*TMainWindowControllerTestAccess::storedFrame(controller), NSMakeRect(30, 40, 1100, 700)));

  // updateMode moves and sizes the window without storing anything.
  NSUserDefaults::standardUserDefaults()->removeObjectForKey(Str(key));
  controller->updateMode();
  EXPECT_EQ(Stored(key), nullptr);

  // The bad texts fail for different reasons: two cannot be read as a rectangle, one has no area,
  // and one is a proper rectangle that touches no display, as may be left after a screen is
  // unplugged.
  struct Bad {
    const char *name, *text;
  } bad[] = {{"no numbers", "garbage"},
             {"three numbers", "{{1, 2}, {3}}"},
             {"no size", "{{10, 10}, {0, 0}}"},
             {"on no screen", "{{90000, 90000}, {800, 600}}"}};
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.name);
    // The text is written to the defaults behind the controller's back. updateMode stores nothing,
    // so each round reads the text it put there itself.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Str(b.text), Str(key));
    EXPECT_FALSE(TMainWindowControllerTestAccess::storedFrame(controller).has_value());
    controller->updateMode();
    // The window gets the default size, on the screen (no wider than it).
    const NSRect screen = NSScreen::mainScreen()->visibleFrame();
    EXPECT_EQ(w->frame().size.width, std::min(TMainWindowControllerTestAccess::defaultContentSize(controller).width, screen.size.width));
    EXPECT_TRUE(NSContainsRect(NSScreen::mainScreen()->frame(), w->frame()));
  }
}

TEST_F(MainWindowTest, TheSidebarsLimitsFollowTheBrowserModeAndSide) {
  TMainWindowController *controller = Start();
  TMainSplitView *split = TMainWindowControllerTestAccess::mainSplitView(controller);
  // Divider positions are measured from the left, so limits for a right-hand sidebar are counted
  // back from this width. At 1000 points, list mode on the right allows positions from 800 to 908.
  const CGFloat width = split->bounds().size.width;
  // The greatest width is 200 in list mode and 300 in icon mode. On the left the limit is 10 less,
  // 190 and 290; on the right the full 200 and 300 are taken off the split view's width. The least
  // width is 92 or 128 on both sides.
  struct Case {
    int browserMode, orientation;
    CGFloat min, max;
  } cases[] = {
      {0, 1, 92, 190},                        // list mode, left: 92 to 200 - 10
      {1, 1, 128, 290},                       // icon mode, left
      {0, 2, width - 200, width - 92},        // list mode, right
      {1, 2, width - 300, width - 128},       // icon mode, right
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.browserMode) + "/" + std::to_string(c.orientation));
    Prefs()->SetIntegerValue("BrowserMode", c.browserMode);
    Prefs()->SetIntegerValue("DesktopBrowserOrientation", c.orientation);
    // The limits are worked out from the preferences at each call, so they are already right here,
    // before the panes have been put in their new order.
    EXPECT_EQ(*controller->splitViewConstrainMinCoordinate(split, 0, 0), c.min);
    EXPECT_EQ(*controller->splitViewConstrainMaxCoordinate(split, 0, 0), c.max);
    TMainWindowControllerTestAccess::reorderSplitViewPanes(controller);
    // The sidebar is the first pane when it is on the left and the second when on the right. The
    // other pane, which holds the desktop, must refuse to collapse in either order.
    const size_t sideIndex = c.orientation == 1 ? 0 : 1;
    EXPECT_EQ(split->subviewList()[sideIndex], TMainWindowControllerTestAccess::sidePane(controller));
    EXPECT_TRUE(*controller->splitViewCanCollapseSubview(split, TMainWindowControllerTestAccess::sidePane(controller)));
    EXPECT_FALSE(*controller->splitViewCanCollapseSubview(split, split->subviewList()[1 - sideIndex]));
  }
}

TEST_F(MainWindowTest, TheSidebarKeepsItsPlaceAcrossSidesAndSnapsToItsMaximum) {
  TMainWindowController *controller = Start();
  TMainSplitView *split = TMainWindowControllerTestAccess::mainSplitView(controller);
  // List mode, so the greatest width is 200 while the sidebar is on the right, as SetUp leaves it,
  // and 190 once it is on the left.
  Prefs()->SetIntegerValue("BrowserMode", 0);
  const CGFloat width = split->bounds().size.width;
  // On the right, a sidebar wider than its maximum takes the maximum at the next layout.
  TMainWindowControllerTestAccess::sidePane(controller)->setFrame(NSMakeRect(width - 260, 0, 260, split->bounds().size.height));
  // Setting the frame to what it already is runs the layout again without a change of size, so the
  // correction of the width from 260 to 200 comes from the limits alone.
  split->setFrame(split->frame());
  EXPECT_EQ(TMainWindowControllerTestAccess::sidePane(controller)->frame().size.width, 200);
  EXPECT_EQ(NSMaxX(TMainWindowControllerTestAccess::sidePane(controller)->frame()), width);
  // Moving the sidebar to the left keeps the divider's slider position.
  split->setPositionOfDividerAtIndex(width - 150, 0);
  // The slider position is read before the side changes and compared after it. It describes the
  // divider in a way that holds on both sides, unlike the plain x coordinate.
  const CGFloat before = NSSplitViewUtilities::sliderPosition(split);
  Prefs()->SetIntegerValue("DesktopBrowserOrientation", 1);
  // The changed preference takes effect in this call, which swaps the panes and puts the divider
  // back.
  TMainWindowControllerTestAccess::reorderSplitViewPanes(controller);
  EXPECT_EQ(split->subviewList()[0], TMainWindowControllerTestAccess::sidePane(controller));
  EXPECT_EQ(NSSplitViewUtilities::sliderPosition(split), before);
  // On the left the sidebar takes its greatest width at every layout.
  split->setFrame(split->frame());
  EXPECT_EQ(TMainWindowControllerTestAccess::sidePane(controller)->frame().size.width, 190);
}

TEST_F(MainWindowTest, DividerMovesAreStoredOnlyOnceThePositionWasRestored) {
  Prefs()->SetBooleanValue("loadedFirstTime", false);  // opens on the welcome page: no desktop yet
  TMainWindowController *controller = Start();
  ASSERT_TRUE(controller->isWelcomeScreenVisible());
  // Nothing has been restored while the welcome page is up, since the stored layout is applied
  // when the first desktop is shown. The checks below depend on this state.
  ASSERT_FALSE(TMainWindowControllerTestAccess::didRestorePreferences(controller));
  const std::string key = TMainWindowControllerTestAccess::splitViewPositionKey(controller)->UTF8String();
  NSUserDefaults::standardUserDefaults()->removeObjectForKey(Str(key));
  Prefs()->SetBooleanValue("MainSplitViewHidden", false);
  TMainSplitView *split = TMainWindowControllerTestAccess::mainSplitView(controller);
  // A real move of the divider, which must not be stored yet: otherwise a layout made before the
  // restore would overwrite the one the user left.
  split->setPositionOfDividerAtIndex(split->bounds().size.width - 150, 0);
  EXPECT_EQ(Stored(key), nullptr);
  // The sidebar is on the right here, so collapsing the right pane hides it. The preference must
  // stay false for the same reason as the position.
  NSSplitViewUtilities::setRightPaneCollapsed(split, true, 0);
  EXPECT_FALSE(Prefs()->GetBooleanValue("MainSplitViewHidden"));

  Add(Folder("One"));
  ASSERT_TRUE(TMainWindowControllerTestAccess::didRestorePreferences(controller));
  EXPECT_FALSE(controller->isWelcomeScreenVisible());
  // Undoes the collapse from before the restore. The next line then moves the divider to yet
  // another place, so that there is a change to store.
  NSSplitViewUtilities::setRightPaneCollapsed(split, false, split->bounds().size.width - 150);
  split->setPositionOfDividerAtIndex(split->bounds().size.width - 180, 0);
  auto *stored = Stored(key) ? Stored(key)->as<NSNumber>() : nullptr;
  ASSERT_NE(stored, nullptr);
  // The number stored is the slider position with its fraction cut off, not the x coordinate that
  // the divider was given.
  EXPECT_EQ(stored->integerValue(), NSInteger(NSSplitViewUtilities::sliderPosition(split)));
  // This is the way the program hides the sidebar. After the restore, it changes the pane and the
  // preference together.
  controller->setSideBarHidden(true);
  EXPECT_TRUE(controller->isSideBarHidden());
  EXPECT_TRUE(Prefs()->GetBooleanValue("MainSplitViewHidden"));
}

TEST_F(MainWindowTest, SwitchingDesktopsSwapsTheCanvasAndNoneClosesTheShownOne) {
  TMainWindowController *controller = Start();
  // The desktops are opened one after the other, so the first is replaced by the second without a
  // call to setDesktop in between.
  TDesktop *one = Add(Folder("One"));
  TDesktop *two = Add(Folder("Two"));
  ASSERT_NE(one, two);
  EXPECT_EQ(controller->activeDesktop(), two);
  EXPECT_EQ(controller->desktopView(), static_cast<NSView *>(two->GetScreenView()));
  // A duration of 0: no transition.
  EXPECT_FALSE(NSViewAnimator::isAnimating(TMainWindowControllerTestAccess::desktopScrollView(controller), "frame"));
  EXPECT_FALSE(TMainWindowControllerTestAccess::layerBackedViews(controller));
  // The selection in the sidebar has to follow a switch that did not start there, so the selected
  // row is looked up from the desktop.
  EXPECT_EQ(controller->browser()->desktopTableView()->selectedRow(),
            controller->browser()->rowForDesktop(two));
  EXPECT_STREQ(controller->window()->title()->UTF8String(), "Two");
  // A null desktop is a valid request: it closes the one shown, empties the scroll view and gives
  // the window the program's name as its title.
  controller->setDesktop(nullptr);
  EXPECT_FALSE(two->IsOpen());
  EXPECT_EQ(controller->activeDesktop(), nullptr);
  EXPECT_EQ(TMainWindowControllerTestAccess::desktopScrollView(controller)->documentView(), nullptr);
  EXPECT_STREQ(controller->window()->title()->UTF8String(), "Vururere");
}

TEST_F(MainWindowTest, TheTransitionPushesTheNewDesktopInFromTheSideOfItsPlaceInTheList) {
  TMainWindowController *controller = Start();
  TDesktop *one = Add(Folder("One"));
  TDesktop *two = Add(Folder("Two"));
  // Set after the two are added, so the adding itself switches at once and the loop starts with
  // "Two" at rest on the screen.
  Prefs()->SetFloatValue("DesktopTransitionDuration", 0.3f);
  // "One" stands above "Two" in the list. Going up to it brings the new desktop in from the top,
  // and going back down brings it in from the bottom.
  struct Step {
    TDesktop *to;
    const char *type, *subtype;
  } steps[] = {{one, "push", "fromTop"}, {two, "push", "fromBottom"}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.subtype);
    s.to->Open();
    EXPECT_EQ(controller->activeDesktop(), s.to);
    EXPECT_EQ(TMainWindowControllerTestAccess::transitionAnimation(controller)->type(), s.type);
    EXPECT_EQ(TMainWindowControllerTestAccess::transitionAnimation(controller)->subtype(), s.subtype);
    // Layers are switched on for the length of the transition and off again after it, as the
    // checks on both sides of the wait show.
    EXPECT_TRUE(TMainWindowControllerTestAccess::layerBackedViews(controller));
    EXPECT_TRUE(NSViewAnimator::isAnimating(TMainWindowControllerTestAccess::desktopScrollView(controller), "frame"));
    // The 0.4 seconds are longer than the transition's 0.3, so it must have ended and cleaned up
    // by the next line.
    testsupport::AdvanceInFrames(0.4);
    EXPECT_FALSE(NSViewAnimator::isAnimating(TMainWindowControllerTestAccess::desktopScrollView(controller), "frame"));
    EXPECT_FALSE(TMainWindowControllerTestAccess::layerBackedViews(controller));
    // The push moves the scroll view's frame, so at the end it has to fill its container exactly;
    // a leftover offset would show as a strip beside the desktop.
    EXPECT_TRUE(NSEqualRects(TMainWindowControllerTestAccess::desktopScrollView(controller)->frame(), TMainWindowControllerTestAccess::transitionContainerView(controller)->bounds()));
  }
}

TEST_F(MainWindowTest, AFirstStartOpensOnTheWelcomePageAndALaterOneDoesNot) {
  Prefs()->SetBooleanValue("loadedFirstTime", false);
  TMainWindowController *controller = Start();
  // Start sets the flag itself, as soon as the welcome page is chosen. That is what makes the
  // second start below skip the page, without the test touching the preference again.
  EXPECT_TRUE(Prefs()->GetBooleanValue("loadedFirstTime"));
  ASSERT_TRUE(controller->isWelcomeScreenVisible());
  EXPECT_EQ(controller->activeDesktop(), nullptr);
  NSView *page = TMainWindowControllerTestAccess::welcomeViewController(controller)->view();
  EXPECT_EQ(page->superview(), TMainWindowControllerTestAccess::transitionContainerView(controller));
  NSHTMLPageView *welcome = TMainWindowControllerTestAccess::welcomeViewController(controller)->webView();
  // The page's plain text is searched, so an empty or failed page is caught even though its view
  // is in place.
  EXPECT_NE(std::string(NSHTMLPageViewPlainTextForTesting(welcome)->UTF8String()).find("Welcome"), std::string::npos);
  // Choosing a desktop takes the page away (pushed out to the side).
  TMainWindowControllerTestAccess::welcomeViewDone(controller, nullptr);
  EXPECT_FALSE(controller->isWelcomeScreenVisible());
  ASSERT_NE(controller->activeDesktop(), nullptr);
  // The controller reports the page as gone at once, but its view may stay in the container while
  // it is pushed out. The check on its superview therefore waits 0.6 seconds.
  testsupport::AdvanceInFrames(0.6);
  EXPECT_EQ(page->superview(), nullptr);
  // The first window and list are stopped before a second start in the same program. The second
  // pair is stopped by TearDown.
  StandAlone::Stop();

  TMainWindowController *again = Start();
  EXPECT_FALSE(again->isWelcomeScreenVisible());
  EXPECT_NE(again->activeDesktop(), nullptr);
}

TEST_F(MainWindowTest, TheFavouritesBarIsKeptInTheUserDefaults) {
  NSUserDefaults::standardUserDefaults()->removeObjectForKey(Str("Favorites"));
  TMainWindowController *controller = Start();
  TTitleBarViewController *bar = controller->titleBarViewController();
  // A missing key reads as an empty list, and reading it must not create the key, so the defaults
  // stay untouched until something changes.
  EXPECT_EQ(bar->itemData()->count(), 0u);
  EXPECT_EQ(Stored("Favorites"), nullptr);
  // The first change writes the key.
  bar->itemBarItemsChanged(bar->itemBar());
  // The bar is still empty at this point, so what is stored is an empty array: a key that is
  // present with no items is not the same as no key.
  auto *stored = Stored("Favorites") ? Stored("Favorites")->as<NSArray>() : nullptr;
  ASSERT_NE(stored, nullptr);
  // The display mode has a key of its own beside the items and is written by the setter, with no
  // separate step to save it.
  bar->setDisplayMode(2);
  auto *mode = Stored("FavoritesDisplayMode") ? Stored("FavoritesDisplayMode")->as<NSNumber>() : nullptr;
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->integerValue(), 2);
}

}  // namespace standalonewindowtest
