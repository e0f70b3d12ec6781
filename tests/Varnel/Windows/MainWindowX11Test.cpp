// The dock window on a real X server with a window manager, with and without
// a compositor: a dock-type window over the display that takes no clicks
// beside its docks, and that, faded out, takes input only on the edge line
// of its bottom dock, where the pointer shows it again. The windows live in a
// child run of this executable on the xcb platform.

#include <AppKit/NSApplication.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSUserDefaults.h>
#include <gtest/gtest.h>

#include "App/AppControllerTestAccess.h"
#include "DockTestSupport.h"
#include "SCLayer.h"
#include "App/TAppController.h"
#include "Windows/MainWindowControllerTestAccess.h"
#include "Windows/TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "DockSupport/UScreen.h"
#include "XDesktop.h"
#include "XProbe.h"

namespace {

class CountingView : public NSView {
 public:
  using NSView::NSView;
  void mouseDown(NSEvent *) override { ++clicks; }
  int clicks = 0;
};

void RunDockWindowScene() {
  NSAutoreleasePool pool;
  docktest::StartHidingScene();

  // A window below, one point narrower than the display (a window manager
  // raises an undecorated window that fills the display above everything).
  auto *below = new NSWindow(NSMakeRect(0, 0, 639, 480), NSWindowStyleMaskBorderless);
  below->setReleasedWhenClosed(false);
  auto *belowView = new CountingView(NSMakeRect(0, 0, 639, 480));
  below->setContentView(belowView);
  below->orderFront(nullptr);

  auto *app = TApplication::create<docktest::X11Controller>();
  NSApp->setDelegate(app);
  app->openMainWindow();
  TMainWindowController *controller = TAppControllerTestAccess::mainWindowController(app);
  NSWindow *window = controller->window();
  TWorkspace *workspace = docktest::EdgeWorkspace();
  auto *dock = TSprite::CreateIn<docktest::EdgeDock>(TAppControllerTestAccess::dockScreen(app)->GetMainLayer());
  dock->orientation = 3;
  dock->SetFrame(CGRectMake(100, 380, 200, 60));
  dock->UpdateViewTable();
  workspace->AppendDock(dock);
  app->fadeIn(nullptr);
  TMainWindowControllerTestAccess::updateInputShape(controller);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return docktest::Exposed(below) && docktest::Exposed(window); }));

  XProbe x;
  const xcb_window_t w = xcb_window_t(window->platformWindowID());
  EXPECT_EQ(x.Property(w, "_NET_WM_WINDOW_TYPE"), std::vector<uint32_t>{x.Atom("_NET_WM_WINDOW_TYPE_DOCK")});
  EXPECT_EQ(x.RootOrigin(w), std::make_pair(0, 0));
  EXPECT_TRUE(NSEqualSizes(window->frame().size, NSMakeSize(640, 480)));
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, {"100,380 200x60"});

  // Beside the dock a click reaches the window below.
  auto clickBelow = [&](int px, int py) {
    const int before = belowView->clicks;
    x.Click(px, py);
    return testsupport::ServeEventsUntil([&] { return belowView->clicks > before; });
  };
  EXPECT_TRUE(clickBelow(50, 50));
  EXPECT_TRUE(clickBelow(320, 479));

  // Faded out, the line along the bottom edge is all that takes input...
  app->hideDocks();
  EXPECT_TRUE(controller->isFadedOut());
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, {"0,479 640x1"});
  x.ShapeBecomes(x.Frame(w), XCB_SHAPE_SK_BOUNDING, {"0,479 640x1"});
  EXPECT_TRUE(clickBelow(150, 400));
  // ...and the pointer arriving there shows the docks.
  x.Move(320, 479);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return controller->isFadedIn(); }));
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, {"100,380 200x60"});

  dock->Release();
  TWorkspaceProtocol::SetSharedWorkspace(nullptr);
  workspace->Release();
  controller->closeWithDuration(0);
  below->close();
  below->release();
  belowView->release();
  CFBundleSetMainBundlePath(nullptr);
  printf("dock window child done\n");
}

TEST(DockWindowX11, SceneForChildRun) {
  if (!std::getenv("VARNEL_X11_DOCK_WINDOW")) GTEST_SKIP() << "only in the child run";
  RunDockWindowScene();
}

void RunMainWindowWithWindowManager(bool composited) {
  XDesktop desktop(composited);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  const std::string out = RunTestChild(desktop.Display(), "VARNEL_X11_DOCK_WINDOW", "DockWindowX11.SceneForChildRun");
  EXPECT_NE(out.find("dock window child done"), std::string::npos) << out;
}

TEST(DockWindowX11, ADockWindowOverTheDisplayTakesClicksOnlyOnItsDocksAndEdges) { RunMainWindowWithWindowManager(false); }
TEST(DockWindowX11, UnderACompositorTheDockWindowBehavesTheSame) { RunMainWindowWithWindowManager(true); }

}  // namespace
