// Hiding and showing all docks on the virtual clock: the delays of the
// decision timer, the decision against the pointer, the edges and the
// interrupt modifier, the menu bar, popovers, and the input shape that
// follows.

#include <AppKit/NSApplication.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSWorkspace.h>
#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "App/AppControllerTestAccess.h"
#include "ApplicationTestAccess.h"
#include "DockTestSupport.h"
#include "Docks/DockTestAccess.h"
#include "SCCanvasView.h"
#include "SCLayer.h"
#include "StdoutCapture.h"
#include "App/TAppController.h"
#include "Windows/MainWindowControllerTestAccess.h"
#include "Windows/TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "Docks/UDock.h"
#include "Docks/UDockEditButton.h"
#include "DockSupport/UScreen.h"

namespace {

// The controller with the pointer and the modifier keys in the test's hands.
class TestController : public TAppController {
 public:
  NSPoint pointer{0, 0};
  NSEventModifierFlags flags = 0;
  NSPoint pointerLocation() override { return pointer; }
  NSEventModifierFlags currentModifierFlags() override { return flags; }
  using TAppController::observeDefaults;
  using TAppController::openMainWindow;
  void setDragTracking(bool flag) { dragTracking(flag); }

 private:
  void dragTracking(bool flag) {
    NSEvent *event = NSEvent::mouseEventWithType(flag ? NSEventTypeLeftMouseDragged : NSEventTypeLeftMouseUp,
                                                 NSZeroPoint, 0, 0, 0, nullptr, 0, 1, 1);
    monitorDragging(event);
  }
};

class DockVisibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    docktest::StartHidingScene();
    app = TApplication::create<TestController>();
    app->openMainWindow();
    display = NSScreen::mainScreen()->frame();
    app->pointer = NSMakePoint(NSMidX(display), NSMidY(display));
    workspace = docktest::EdgeWorkspace();
  }
  void TearDown() override {
    for (docktest::EdgeDock *dock : docks) dock->Release();
    TWorkspaceProtocol::SetSharedWorkspace(nullptr);
    workspace->Release();
    // No decision of this test may fire in the next one.
    app->fadeIn(nullptr);
    app->release();  // closes the main window
    CFBundleSetMainBundlePath(nullptr);
    CFClockSetVirtual(false);
  }
  void wait(double seconds) {
    const int steps = int(std::lround(seconds * 100));
    for (int i = 0; i < steps; ++i) {
      CFClockAdvance(0.01);
      NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    }
  }
  // A dock on the edge, with a frame on the canvas (top left origin).
  docktest::EdgeDock *AddDock(int orientation, CGRect frame) {
    auto *dock = TSprite::CreateIn<docktest::EdgeDock>(screen()->GetMainLayer());
    dock->orientation = orientation;
    dock->SetFrame(frame);
    dock->UpdateViewTable();
    workspace->AppendDock(dock);
    docks.push_back(dock);
    return dock;
  }
  TScreen *screen() { return TAppControllerTestAccess::dockScreen(app); }
  NSFadeWindowController *fader() { return TAppControllerTestAccess::mainWindowController(app); }
  double armedIn() {
    NSTimer *timer = TAppControllerTestAccess::dockHidingTimer(app);
    return timer ? timer->fireDate()->timeIntervalSinceNow() : -1;
  }
  void fadeInNow() {
    app->fadeIn(nullptr);
    ASSERT_TRUE(fader()->isFadedIn());
  }

  NSAutoreleasePool pool;
  TestController *app = nullptr;
  TWorkspace *workspace = nullptr;
  std::vector<docktest::EdgeDock *> docks;
  NSRect display{};
};

TEST_F(DockVisibilityTest, TheTimerIsArmedAfterTheStoredDelayThenAfterTheHideDelay) {
  // "autoHiding" faded the window out at once at launch.
  EXPECT_TRUE(fader()->isFadedOut());
  app->trackDockHiding();
  EXPECT_NEAR(armedIn(), 0.2, 1e-6);  // faded out
  EXPECT_NEAR(TAppControllerTestAccess::dockHidingDelay(app), 0.4, 1e-6);
  fadeInNow();
  EXPECT_EQ(TAppControllerTestAccess::dockHidingTimer(app), nullptr);  // showing forgets the decision
  app->trackDockHiding();
  EXPECT_NEAR(armedIn(), 0.4, 1e-6);
  // Each movement moves the decision on.
  wait(0.2);
  app->trackDockHiding();
  EXPECT_NEAR(armedIn(), 0.4, 1e-6);

  // Without hiding enabled nothing is armed and a drag from elsewhere is forgotten.
  app->fadeIn(nullptr);
  TScreen::Preferences()->SetBooleanValue("autoHiding", false);
  app->setDragTracking(true);
  EXPECT_FALSE(app->isDragTrackingFromSystem());
  app->trackDockHiding();
  EXPECT_EQ(TAppControllerTestAccess::dockHidingTimer(app), nullptr);
  EXPECT_TRUE(app->isVisible());
}

struct Decision {
  const char *name;
  bool fadedIn;           // before the timer fires
  int dock;               // orientation of the workspace's one dock, -1 none
  const char *pointer;    // "middle", "left", "right", "nearRight", "bottom", "top", "nearLeft"
  NSEventModifierFlags flags;
  bool drag;
  bool fadedInAfter;
  bool rearmed;  // shown at an edge, the docks look again after the delay
  bool interrupted;
};

const Decision kDecisions[] = {
    {"shown, pointer away: hides", true, 3, "middle", 0, false, false, false, false},
    {"the modifier alone holds the docks", true, 3, "middle", NSEventModifierFlagOption, false, true, true, true},
    {"the modifier with another does not", true, 3, "middle", NSEventModifierFlagOption | NSEventModifierFlagShift,
     false, false, false, false},
    {"a drag from elsewhere holds them", true, 3, "middle", 0, true, true, false, false},
    {"left edge with a left dock shows", false, 0, "left", 0, false, true, true, false},
    {"left edge without a left dock does not", false, 3, "left", 0, false, false, false, false},
    {"right edge with a right dock shows", false, 1, "right", 0, false, true, true, false},
    {"a pixel short of the right edge does not", false, 1, "nearRight", 0, false, false, false, false},
    {"bottom edge with a bottom dock shows", false, 3, "bottom", 0, false, true, true, false},
    {"shown, the pointer at their edge holds them and looks again", true, 3, "bottom", 0, false, true, true, false},
    {"the top edge never shows by itself", false, 2, "top", 0, false, false, false, false},
    {"during a drag the edge reaches 92 points in", false, 0, "nearLeft", 0, true, true, true, false},
    {"without a drag it does not", false, 0, "nearLeft", 0, false, false, false, false},
};

class DockHidingDecision : public DockVisibilityTest, public ::testing::WithParamInterface<Decision> {};

TEST_P(DockHidingDecision, FollowsThePointerTheEdgesAndTheModifier) {
  const Decision &d = GetParam();
  if (d.dock >= 0) AddDock(d.dock, CGRectMake(100, 100, 50, 50));
  if (d.fadedIn) fadeInNow();
  const NSRect s = display;
  const NSPoint points[] = {NSMakePoint(NSMidX(s), NSMidY(s)), NSMakePoint(NSMinX(s), NSMidY(s)),
                            NSMakePoint(NSMaxX(s) - 1, NSMidY(s)), NSMakePoint(NSMaxX(s) - 2, NSMidY(s)),
                            NSMakePoint(NSMidX(s), NSMinY(s) + 1), NSMakePoint(NSMidX(s), NSMaxY(s)),
                            NSMakePoint(NSMinX(s) + 90, NSMidY(s))};
  const char *names[] = {"middle", "left", "right", "nearRight", "bottom", "top", "nearLeft"};
  for (int i = 0; i < 7; ++i)
    if (std::string(names[i]) == d.pointer) app->pointer = points[i];
  app->flags = d.flags;
  app->setDragTracking(d.drag);
  app->trackDockHiding();
  StdoutCapture out;
  wait(0.5);
  const std::string said = out.Text();
  EXPECT_EQ(fader()->isFadedIn(), d.fadedInAfter);
  EXPECT_EQ(TAppControllerTestAccess::dockHidingTimer(app) != nullptr, d.rearmed);
  EXPECT_EQ(said.find("hiding was interrupted, try again") != std::string::npos, d.interrupted) << said;
}

INSTANTIATE_TEST_SUITE_P(Decisions, DockHidingDecision, ::testing::ValuesIn(kDecisions), [](const auto &info) {
  std::string name;
  for (const char *c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// Brought out at the edge, the docks hide after the delay once the pointer
// has left the edge, though it never came onto them; a menu or popover of
// theirs open holds them.
TEST_F(DockVisibilityTest, DocksShownAtTheEdgeHideAfterTheDelayWithThePointerGoneElsewhere) {
  AddDock(3, CGRectMake(100, 100, 50, 50));
  screen()->MakeKey();
  const NSPoint edge = NSMakePoint(NSMinX(display) + 5, NSMinY(display) + 1);
  const NSPoint away = NSMakePoint(NSMinX(display) + 5, NSMidY(display));
  for (const bool menuOpen : {false, true}) {
    SCOPED_TRACE(menuOpen ? "a menu open" : "nothing open");
    ASSERT_TRUE(fader()->isFadedOut());
    app->pointer = edge;
    screen()->SetCursorLocation(CGPointMake(5, 10));  // not over the dock
    app->trackDockHiding();
    wait(0.25);
    ASSERT_TRUE(fader()->isFadedIn());
    EXPECT_NEAR(armedIn(), 0.4 - 0.05, 0.02);  // armed as they came out
    wait(0.5);  // still at the edge: out, and looking again
    EXPECT_TRUE(fader()->isFadedIn());
    ASSERT_NE(TAppControllerTestAccess::dockHidingTimer(app), nullptr);
    app->pointer = away;
    screen()->SetInputEnabled(!menuOpen);
    wait(0.5);
    EXPECT_EQ(fader()->isFadedIn(), menuOpen);
    if (!menuOpen) continue;
    EXPECT_EQ(TAppControllerTestAccess::dockHidingTimer(app), nullptr);
    // The menu closing hovers again, which tracks.
    screen()->SetInputEnabled(true);
    app->trackDockHiding();
    wait(0.5);
    EXPECT_TRUE(fader()->isFadedOut());
  }
}

// A workspace loaded as another application comes forward shows the docks
// (the workspace's load fades them in, then tells the controller): with
// the pointer elsewhere they hide after the delay, and they stayed out
// until the pointer had crossed them.
TEST_F(DockVisibilityTest, DocksShownByAWorkspaceLoadHideAfterTheDelayWithThePointerAway) {
  AddDock(3, CGRectMake(100, 100, 50, 50));
  screen()->MakeKey();
  ASSERT_TRUE(fader()->isFadedOut());
  app->pointer = NSMakePoint(NSMidX(display), NSMidY(display));
  screen()->SetCursorLocation(CGPointMake(400, 300));  // not over the dock
  app->fadeIn(nullptr);
  app->workspaceLoaded();
  ASSERT_TRUE(fader()->isFadedIn());
  wait(0.6);
  EXPECT_TRUE(fader()->isFadedOut()) << "the docks stay out";
  // Over a dock they stay: nothing is decided while the pointer rests there.
  app->fadeIn(nullptr);
  screen()->SetCursorLocation(CGPointMake(120, 120));
  app->workspaceLoaded();
  wait(0.6);
  EXPECT_TRUE(fader()->isFadedIn());
}

TEST_F(DockVisibilityTest, APointerRestingOverADockMakesNoDecision) {
  AddDock(3, CGRectMake(100, 100, 50, 50));
  fadeInNow();
  screen()->MakeKey();
  screen()->SetCursorLocation(CGPointMake(120, 120));
  app->trackDockHiding();
  wait(0.5);
  EXPECT_TRUE(fader()->isFadedIn());
  EXPECT_EQ(TAppControllerTestAccess::dockHidingTimer(app), nullptr);
}

TEST_F(DockVisibilityTest, FadedOutOnlyTheEdgeLinesOfDocksTakeInput) {
  AddDock(3, CGRectMake(100, 100, 50, 50));
  AddDock(0, CGRectMake(0, 10, 40, 40));
  fadeInNow();
  screen()->ForceUpdate();
  TMainWindowControllerTestAccess::updateInputShape(TAppControllerTestAccess::mainWindowController(app));
  NSWindow *window = fader()->window();
  const NSSize size = window->frame().size;
  std::vector<NSRect> shape = window->inputShape();
  ASSERT_EQ(shape.size(), 2u);
  EXPECT_TRUE(NSEqualRects(shape[0], NSMakeRect(100, size.height - 150, 50, 50)));

  app->hideDocks();
  EXPECT_TRUE(fader()->isFadedOut());
  shape = window->inputShape();
  ASSERT_EQ(shape.size(), 2u);
  EXPECT_TRUE(NSEqualRects(shape[0], NSMakeRect(0, 0, 1, size.height)));
  EXPECT_TRUE(NSEqualRects(shape[1], NSMakeRect(0, 0, size.width, 1)));

  // At a minimum opacity above 0 the docks still show and take clicks too.
  TScreen::Preferences()->SetFloatValue("minimumHidingOpacity", 0.3f);
  fader()->setMinimumOpacity(0.3);
  app->fadeIn(nullptr);
  app->hideDocks();
  EXPECT_EQ(window->inputShape().size(), 4u);
  // Entering a dock of the partly visible window shows it fully.
  app->unhideForMouseEnteredDock();
  EXPECT_TRUE(fader()->isFadedIn());
  EXPECT_EQ(window->inputShape().size(), 2u);
}

TEST_F(DockVisibilityTest, AWindowThatDoesNotHideDoesNotShowAtTheMinimumOnDockEntry) {
  fadeInNow();
  app->hideDocks();
  app->unhideForMouseEnteredDock();  // minimum 0: the edges show the docks
  EXPECT_TRUE(fader()->isFadedOut());
}

TEST_F(DockVisibilityTest, AFullScreenApplicationHidesTheDocksAtOnceAndTheMenuBarRestoresTheSetting) {
  TScreen::Preferences()->SetFloatValue("minimumHidingOpacity", 0.3f);
  TScreen::Preferences()->SetBooleanValue("showHidingAnimation", true);
  fader()->setMinimumOpacity(0.3);
  fadeInNow();
  app->fadeOutForMenuBarHidden();
  EXPECT_EQ(fader()->window()->alphaValue(), 0);
  EXPECT_EQ(fader()->minimumOpacity(), 0);
  app->fadeInForMenuBarShown();
  EXPECT_NEAR(fader()->minimumOpacity(), 0.3, 1e-6);
  EXPECT_NEAR(fader()->fadeOutDuration(), 0.1, 1e-9);
  EXPECT_EQ(fader()->fadeInDuration(), 0);
}

TEST_F(DockVisibilityTest, APopoverFadesTheDocksInWhileHidingIsEnabled) {
  EXPECT_TRUE(fader()->isFadedOut());
  app->popoverWillShow(nullptr);
  EXPECT_TRUE(fader()->isFadedIn());
}

TEST_F(DockVisibilityTest, NothingIsArmedAtRest) {
  fadeInNow();
  app->trackDockHiding();
  wait(0.5);  // hidden now
  EXPECT_TRUE(fader()->isFadedOut());
  EXPECT_EQ(TAppControllerTestAccess::dockHidingTimer(app), nullptr);
  EXPECT_FALSE(fader()->isAnimating());
}

// A change of an observed preference reaches the dock window and the docks
// on show at once, without a restart; docks that are tabs or belong to
// another workspace are left for their next layout.
TEST_F(DockVisibilityTest, ObservedPreferencesReachTheWindowAndTheDocksOnShow) {
  // The program's own preference handler, with its empty key prefix.
  app->TApplication::applicationDidFinishLaunching(nullptr);
  TApplication::Prefs()->SetDomain("");
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  NSString *infoButton = NSString::stringWithUTF8String("showDockInfoButton");
  defaults->setBoolForKey(true, infoButton);
  auto makeDock = [&](TWorkspace *owner, bool tab) {
    TDock *dock = TSprite::CreateIn<TDock>(screen()->GetMainLayer());
    dock->SetOrientation(kDockOrientationBottom);
    dock->SetItemSize(32);
    owner->AppendDock(dock);
    dock->Center();
    dock->Reposition();
    if (tab) dock->SetCollapsed(true, false);
    dock->Release();
    return dock;
  };
  TDock *shown = makeDock(workspace, false);
  TDock *tab = makeDock(workspace, true);
  TWorkspace *other = TWorkspace::Create(CFSTR("Elsewhere"));
  TDock *away = makeDock(other, false);
  ASSERT_EQ(TWorkspace::KeyWorkspace(), workspace);
  for (TDock *dock : {shown, tab, away}) ASSERT_NE(TDockTestAccess::GetEditButton(dock), nullptr);

  app->observeDefaults();
  defaults->setBoolForKey(false, infoButton);
  EXPECT_TRUE(TDockTestAccess::GetEditButton(shown)->IsHidden());
  EXPECT_FALSE(TDockTestAccess::GetEditButton(tab)->IsHidden()) << "a tab is laid out when it expands";
  EXPECT_FALSE(TDockTestAccess::GetEditButton(away)->IsHidden()) << "another workspace's dock";
  defaults->setBoolForKey(true, infoButton);
  EXPECT_FALSE(TDockTestAccess::GetEditButton(shown)->IsHidden());

  NSString *animation = NSString::stringWithUTF8String("showHidingAnimation");
  defaults->setBoolForKey(true, animation);
  EXPECT_NEAR(fader()->fadeOutDuration(), 0.1, 1e-9);
  defaults->setBoolForKey(false, animation);
  EXPECT_EQ(fader()->fadeOutDuration(), 0);

  // The next fade out stops at the new minimum.
  defaults->setDoubleForKey(0.4, NSString::stringWithUTF8String("minimumHidingOpacity"));
  EXPECT_NEAR(fader()->minimumOpacity(), 0.4, 1e-6);
  fadeInNow();
  fader()->fadeOut(false);
  wait(0.2);
  EXPECT_NEAR(fader()->window()->alphaValue(), 0.4, 1e-6);

  defaults->removeObserver(app);
  other->RemoveDock(away);
  other->Release();
  for (TDock *dock : {shown, tab}) workspace->RemoveDock(dock);
  TApplicationTestAccess::ResetSharedApplication();
}

// A child process standing in for another application, in a process group
// of its own: what it starts ends with it (a sleep left behind would hold
// the test's output open until it ends).
struct Child {
  pid_t pid = 0;
  explicit Child(std::vector<const char *> argv) {
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn(&pid, argv[0], nullptr, &attributes, const_cast<char *const *>(argv.data()), nullptr);
    posix_spawnattr_destroy(&attributes);
  }
  ~Child() {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  NSString *bundlePath() const {
    NSRunningApplication *application = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
    NSURL *url = application ? application->bundleURL() : nullptr;
    return url ? url->path() : nullptr;
  }
  void activate() const {
    NSMutableDictionary *info = NSMutableDictionary::dictionary();
    info->setObjectForKey(NSRunningApplication::runningApplicationWithProcessIdentifier(pid), NSWorkspaceApplicationKey);
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
        NSString::stringWithUTF8String("kNotificationDidActivateApplication"), nullptr, info);
  }
};

// The answer is remembered between pointer motions, so each input it
// depends on must still change it at once.
TEST_F(DockVisibilityTest, HidingFollowsThePreferencesAndThePreviousApplication) {
  Child listed({"/bin/sleep", "30"});
  Child other({"/bin/sh", "-c", "sleep 30; :"});
  ASSERT_GT(listed.pid, 0);
  ASSERT_GT(other.pid, 0);
  NSString *listedPath = listed.bundlePath();
  ASSERT_NE(listedPath, nullptr);
  ASSERT_NE(other.bundlePath(), nullptr);
  ASSERT_FALSE(other.bundlePath()->isEqualToString(listedPath));
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  auto setListed = [&](bool flag) {
    NSMutableArray *list = NSMutableArray::array();
    if (flag) list->addObject(listedPath);
    defaults->setObjectForKey(list, NSString::stringWithUTF8String("hideApplications"));
  };
  TScreen::Preferences()->SetBooleanValue("autoHiding", false);
  setListed(false);
  listed.activate();
  ASSERT_EQ(TScreen::PreviousActiveProcess(), listed.pid);

  struct Step {
    const char *what;
    std::function<void()> change;
    bool hiding;
  };
  const Step steps[] = {
      {"not listed", [] {}, false},
      {"listed", [&] { setListed(true); }, true},
      {"another application", [&] { other.activate(); }, false},
      {"the listed one again", [&] { listed.activate(); }, true},
      {"unlisted", [&] { setListed(false); }, false},
      {"autoHiding on", [] { TScreen::Preferences()->SetBooleanValue("autoHiding", true); }, true},
      {"autoHiding off", [] { TScreen::Preferences()->SetBooleanValue("autoHiding", false); }, false},
      {"autoHiding off and listed", [&] { setListed(true); }, true},
  };
  for (const Step &step : steps) {
    step.change();
    // Asked twice: the second answer comes from what the first remembered.
    EXPECT_EQ(app->isHidingEnabled(), step.hiding) << step.what;
    EXPECT_EQ(app->isHidingEnabled(), step.hiding) << step.what;
  }
  setListed(false);
}

}  // namespace
