// End to end on a private desktop with a window manager: a popup shown to
// the right of a target drawn in a real window stands there with its arrow
// pointing at the target, keeps the keyboard it took right after a real
// click into the target's window, and a real click into another window
// closes it.
// Qt's platform is chosen once per process, so the windows live in a child
// run of this executable on the xcb platform.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestFolder.h"
#include "UPopupWindow.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "XTestInput.h"
#include "XWindowPlaced.h"

namespace {

// A view filled with one colour.
class Fill : public NSView {
 public:
  Fill(NSRect frame, CGFloat r, CGFloat g, CGFloat b) : NSView(frame), r_(r), g_(g), b_(b) {}
  void drawRect(NSRect) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(context, r_, g_, b_, 1);
    CGContextFillRect(context, bounds());
  }

 private:
  CGFloat r_, g_, b_;
};

bool IsLight(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }
bool IsGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80; }
bool IsBackdrop(QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) > 90 && qBlue(c) < 140; }

NSWindow *MakeWindow(NSRect frame, NSView *content) {
  auto *window = new NSWindow(frame, NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  window->setContentView(content);
  window->makeKeyAndOrderFront(nullptr);
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return handle && handle->isExposed(); }));
  EXPECT_TRUE(testsupport::ServeEventsUntilPlaced(window)) << "not where it was put";
  return window;
}

TEST(PopupWindowX11, SceneForChildRun) {
  const char *shots = std::getenv("VURURERE_POPUP_X11");
  if (!shots) GTEST_SKIP() << "only in the child run";
  CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
  NSAutoreleasePool pool;
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  const CGFloat screenTop = NSMaxY(NSScreen::mainScreen()->frame());
  auto root = [&](NSPoint p) { return QPoint(int(p.x), int(screenTop - p.y)); };

  // A dark blue window with a red target, and another window beside it.
  auto *backdrop = new Fill(NSMakeRect(0, 0, 240, 300), 0.1, 0.15, 0.45);
  auto *target = new Fill(NSMakeRect(100, 130, 40, 40), 0.9, 0.1, 0.1);
  backdrop->addSubview(target);
  NSWindow *window = MakeWindow(NSMakeRect(20, 100, 240, 300), backdrop);
  auto *elsewhere = new Fill(NSMakeRect(0, 0, 120, 100), 0.5, 0.5, 0.5);
  NSWindow *other = MakeWindow(NSMakeRect(500, 20, 120, 100), elsewhere);
  // The user clicks the target: its window has the keyboard when the popup
  // opens.
  testsupport::XTestInput input;
  input.moveTo(root(NSMakePoint(140, 250)));
  input.button(true);
  input.button(false);
  QWindow *parentHandle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return QGuiApplication::focusWindow() == parentHandle; }, 5000));

  int didHide = 0;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &didHide, [&](NSNotification *) { ++didHide; }, NSPopupWindowDidHideNotification, nullptr);
  auto *content = new Fill(NSMakeRect(0, 0, 160, 80), 0.1, 0.7, 0.2);
  auto *popup = new NSPopupWindow(content);
  content->release();
  // Shown the ordinary way, closing when it loses the keyboard: it keeps the
  // keyboard through its fade-in and as it becomes the target window's child.
  popup->popupInViewAtRectPreferredEdge(backdrop, target->frame(), 2);
  popup->release();
  NSWindow *popupWindow = popup->window();
  popupWindow->retain();
  ASSERT_TRUE(
      testsupport::ServeEventsUntil([&] { return popupWindow->isVisible() && popupWindow->alphaValue() == 1; }));
  // Nothing to wait on: a moment passes in which the popup must not close.
  testsupport::ServeEventsUntil([] { return false; }, 400);
  EXPECT_TRUE(popupWindow->isVisible()) << "the popup closed after fading in";
  EXPECT_EQ(didHide, 0);
  EXPECT_TRUE(popupWindow->isKeyWindow());
  QWindow *popupHandle = static_cast<QWidget *>(popupWindow->platformWidget())->windowHandle();
  EXPECT_EQ(QGuiApplication::focusWindow(), popupHandle);

  // The target's middle in screen coordinates: (20 + 120, 100 + 150).
  const NSRect f = popupWindow->frame();
  EXPECT_EQ(popup->arrowEdge(), 1);
  EXPECT_EQ(NSMinX(f), 20 + 140 + 10);
  EXPECT_EQ(NSMidY(f), 250);
  EXPECT_EQ(popupWindow->parentWindow(), window);
  const QImage shot = xscreenshot::Capture("");
  shot.save(QString::fromUtf8(shots) + "/popup.png");
  const QRgb body = shot.pixel(root(NSMakePoint(NSMinX(f) + 20, NSMidY(f) + 40)));
  const QRgb shown = shot.pixel(root(NSMakePoint(NSMidX(f), NSMidY(f))));
  const QRgb tip = shot.pixel(root(NSMakePoint(NSMinX(f) + 6, 250)));
  const QRgb beside = shot.pixel(root(NSMakePoint(NSMinX(f) - 6, 250 + 40)));
  EXPECT_TRUE(IsLight(body)) << std::hex << body;
  EXPECT_TRUE(IsGreen(shown)) << std::hex << shown;
  EXPECT_TRUE(IsLight(tip)) << "the arrow points at the target " << std::hex << tip;
  EXPECT_TRUE(IsBackdrop(beside)) << std::hex << beside;
  std::printf("popup-frame %g %g %g %g arrow=%d\n", f.origin.x, f.origin.y, f.size.width, f.size.height,
              popup->arrowEdge());

  // A real click into the other window takes the keyboard from the popup.
  input.moveTo(root(NSMakePoint(560, 70)));
  input.button(true);
  input.button(false);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !popupWindow->isVisible(); }, 5000));
  testsupport::ServeEventsUntil([&] { return didHide > 0; }, 2000);
  EXPECT_EQ(didHide, 1);
  EXPECT_EQ(popupWindow->parentWindow(), nullptr);
  xscreenshot::Capture("").save(QString::fromUtf8(shots) + "/popup-closed.png");
  std::printf("popup scene done\n");

  NSNotificationCenter::defaultCenter()->removeObserver(&didHide);
  popupWindow->release();
  window->close();
  other->close();
  window->release();
  other->release();
  target->release();
  backdrop->release();
  elsewhere->release();
}

TEST(PopupWindowX11, ShownBesideItsTargetAndClosedByAClickElsewhere) {
  const std::string shots = testsupport::MakeScratchFolder("popup-shots");
  qputenv("VURURERE_POPUP_X11", QByteArray::fromStdString(shots));
  RunSceneOnDesktop(false, "VURURERE_POPUP_X11_ON", "PopupWindowX11.SceneForChildRun", "popup scene done\n");
  qunsetenv("VURURERE_POPUP_X11");
}

}  // namespace
