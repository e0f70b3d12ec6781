// The desktop view's canvas takes the clicks wherever it shows: a hidden
// item bar leaves no empty strip above it that swallows them.

#include <gtest/gtest.h>

#include <AppKit/NSView.h>
#include <Foundation/NSAutoreleasePool.h>

#include "DesktopViewController.h"
#include "SCCanvasView.h"
#include "UDesktop.h"

namespace {

TEST(DesktopViewClicks, TheCanvasTakesTheClicksWhereTheBarWas) {
  NSAutoreleasePool pool;
  TDesktop *desktop = TDesktop::Create();
  TDesktopViewController *controller = TDesktopViewController::create(desktop);
  NSView *view = controller->view();
  view->setFrame(NSMakeRect(0, 0, 400, 300));
  const NSPoint top = NSMakePoint(200, view->frame().size.height - 5);  // where the bar stands
  NSView *canvas = controller->desktopView();
  controller->setItemBarHidden(true);
  NSView *hit = view->hitTest(top);
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit == canvas || hit->isDescendantOf(canvas));
  controller->setItemBarHidden(false);
  hit = view->hitTest(top);
  EXPECT_TRUE(hit && hit != canvas) << "the bar takes its clicks again";
  controller->release();
  desktop->Release();
}

}  // namespace
