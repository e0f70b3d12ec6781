// A real dock on the real dock window, on a private X server with a window
// manager, with and without a compositor: the bottom dock is drawn with the
// default theme at its computed frame, takes clicks on its items and its edit
// button through real X11 input, and lets clicks beside it reach the window
// below. The windows live in a child run of this executable on the xcb
// platform; the child writes a screenshot and says where.

#include <AppKit/NSApplication.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>

#include "App/AppControllerTestAccess.h"
#include "Docks/DockTestAccess.h"
#include "SCLayer.h"
#include "App/TAppController.h"
#include "Windows/MainWindowControllerTestAccess.h"
#include "Windows/TMainWindowController.h"
#include "TestFolder.h"
#include "Docks/UDock.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UWorkspace.h"
#include "VarnelTestSupport.h"
#include "DockTestSupport.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "DockSupport/UThemeInternal.h"

namespace {

// The window below the dock window: dark, so that the dock's light body shows.
class BelowView : public NSView {
 public:
  using NSView::NSView;
  void drawRect(NSRect) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(context, 0.1, 0.1, 0.1, 1);
    CGContextFillRect(context, bounds());
  }
  void mouseDown(NSEvent *) override { ++clicks; }
  int clicks = 0;
};

// An item that paints itself red.
class PaintedItem : public varneltest::TestDockItem {
  TOBJECT_CLASS(PaintedItem, varneltest::TestDockItem)
 public:
  void HandleDraw(CGContextRef context) override {
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, GetBounds());
  }
};
TOBJECT_IMPLEMENT(PaintedItem)

// A dock that counts the presses that reach it and the settings it opens,
// and stays expanded.
class WatchedDock : public TDock {
  TOBJECT_CLASS(WatchedDock, TDock)
 public:
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override {
    ++presses;
    inherited::HandleMouseDown(point, clickCount, ioResult);
  }
  void Edit(CGRect frame) override {
    (void)frame;
    ++edits;
  }
  // A click the items leave would fold the dock to its tab; it stays open
  // here for the clicks that follow.
  void HandleMouseClicked(CGPoint, int32_t &) override {}
  int presses = 0;
  int edits = 0;
};
TOBJECT_IMPLEMENT(WatchedDock)

std::string Name(QRgb pixel) {
  return "(" + std::to_string(qRed(pixel)) + ", " + std::to_string(qGreen(pixel)) + ", " +
         std::to_string(qBlue(pixel)) + ")";
}

void RunDockScene(const char *shotName) {
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  UTheme::LoadStandardThemes();

  auto *below = new NSWindow(NSMakeRect(0, 0, 639, 480), NSWindowStyleMaskBorderless);
  below->setReleasedWhenClosed(false);
  auto *belowView = new BelowView(NSMakeRect(0, 0, 639, 480));
  below->setContentView(belowView);
  below->orderFront(nullptr);

  auto *app = TApplication::create<docktest::X11Controller>();
  NSApp->setDelegate(app);
  app->openMainWindow();
  TMainWindowController *controller = TAppControllerTestAccess::mainWindowController(app);
  NSWindow *window = controller->window();
  // The scene's dock alone: the shipped one, which it would push aside,
  // goes with its workspace.
  TWorkspace *workspace = docktest::EdgeWorkspace();
  auto *dock = TSprite::CreateIn<WatchedDock>(TAppControllerTestAccess::dockScreen(app)->GetMainLayer());
  dock->SetTitle(CFSTR("Dock"));
  dock->SetOrientation(kDockOrientationBottom);
  dock->SetItemSize(48);
  for (int i = 0; i < 3; ++i) {
    auto *item = TSpriteView::CreateFor<PaintedItem>(dock);
    dock->AppendItem(item);
    item->Release();
  }
  dock->Center();
  dock->Reposition();
  app->fadeIn(nullptr);
  TMainWindowControllerTestAccess::updateInputShape(controller);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return docktest::Exposed(below) && docktest::Exposed(window); }));

  // The dock stands centred on the bottom edge; the window takes input on it alone.
  const CGRect frame = dock->GetDisplayFrame();
  EXPECT_EQ(CGRectGetMaxY(frame), 480);
  EXPECT_EQ(CGRectGetMidX(frame), 320);
  XProbe x;
  const xcb_window_t w = xcb_window_t(window->platformWindowID());
  const std::string shape = std::to_string(int(frame.origin.x)) + "," + std::to_string(int(frame.origin.y)) + " " +
                            std::to_string(int(frame.size.width)) + "x" + std::to_string(int(frame.size.height));
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, {shape});

  // What the screen shows at the dock's computed frames: the items in red on
  // the theme's light body, the dark window beside and above it.
  auto *first = static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(0));
  const CGRect item = first->GetCanvasFrame();
  const CGRect content = dock->ConvertRectToCanvas(dock->GetContentFrame());
  const CGPoint itemMiddle = CGPointMake(CGRectGetMidX(item), CGRectGetMidY(item));
  const CGPoint body = CGPointMake(CGRectGetMinX(content) - 3, CGRectGetMidY(content));
  const CGPoint beside = CGPointMake(CGRectGetMinX(frame) - 20, CGRectGetMidY(content));
  const CGPoint above = CGPointMake(CGRectGetMidX(frame), CGRectGetMinY(frame) - 20);
  // Drawn once both the item and the body beside it show: on a busy machine
  // the screen may show one before the other.
  QImage screen;
  const bool drawn = testsupport::ServeEventsUntil([&] {
    screen = xscreenshot::Capture("");
    return !screen.isNull() && qRed(screen.pixel(itemMiddle.x, itemMiddle.y)) > 200 &&
           qGreen(screen.pixel(itemMiddle.x, itemMiddle.y)) < 60 && qGray(screen.pixel(body.x, body.y)) > 120;
  });
  ASSERT_FALSE(screen.isNull());
  // A bare name goes to the run's scratch folder; a path where it says.
  const std::string shot =
      shotName[0] == '/' ? std::string(shotName) : testsupport::MakeScratchFolder("dock-x11") + "/" + shotName;
  screen.save(QString::fromStdString(shot), "PNG");
  printf("screenshot: %s\n", shot.c_str());
  EXPECT_TRUE(drawn) << "item " << Name(screen.pixel(itemMiddle.x, itemMiddle.y));
  const QRgb light = screen.pixel(body.x, body.y);
  // The light body, shaded towards the screen edge by the dock's colour.
  EXPECT_GT(qGray(light), 120) << "body " << Name(light);
  EXPECT_LT(std::abs(qBlue(light) - qRed(light)), 24) << "a grey body " << Name(light);
  for (CGPoint dark : {beside, above})
    EXPECT_LT(qGray(screen.pixel(dark.x, dark.y)), 40) << "beside the dock " << Name(screen.pixel(dark.x, dark.y));

  // Real clicks: on an item the dock takes the press, on the edit button the
  // settings open, beside the dock the window below takes it.
  x.Click(int(itemMiddle.x), int(itemMiddle.y));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return dock->presses == 1; }));
  ASSERT_NE(TDockTestAccess::GetEditButton(dock), nullptr);
  const CGRect button = TDockTestAccess::GetEditButton(dock)->GetCanvasFrame();
  x.Click(int(CGRectGetMidX(button)), int(CGRectGetMidY(button)));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return dock->edits == 1; }));
  const int before = belowView->clicks;
  x.Click(int(beside.x), int(beside.y));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return belowView->clicks > before; }));
  EXPECT_EQ(dock->presses, 2) << "the edit button's press also reaches its dock";

  dock->Release();
  TWorkspaceProtocol::SetSharedWorkspace(nullptr);
  workspace->Release();
  controller->closeWithDuration(0);
  below->close();
  below->release();
  belowView->release();
  UTheme::UnloadStandardThemes();
  CFBundleSetMainBundlePath(nullptr);
  printf("dock child done\n");
}

TEST(DockX11, SceneForChildRun) {
  const char *shot = std::getenv("VARNEL_X11_DOCK");
  if (!shot) GTEST_SKIP() << "only in the child run";
  RunDockScene(std::getenv("VARNEL_X11_DOCK_SHOT") ? std::getenv("VARNEL_X11_DOCK_SHOT") : "dock.png");
}

void RunWithWindowManager(bool composited) {
  XDesktop desktop(composited);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  const std::string out = RunTestChild(desktop.Display(), "VARNEL_X11_DOCK", "DockX11.SceneForChildRun");
  unsetenv("VARNEL_X11_DOCK_SHOT");
  EXPECT_NE(out.find("dock child done"), std::string::npos) << out;
  if (const size_t at = out.find("screenshot: "); at != std::string::npos)
    printf("%s\n", out.substr(at, out.find('\n', at) - at).c_str());
}

TEST(DockX11, TheBottomDockIsDrawnAtItsFrameAndTakesClicksOnlyThere) { RunWithWindowManager(false); }
TEST(DockX11, UnderACompositorTheDockLooksAndActsTheSame) { RunWithWindowManager(true); }

}  // namespace
