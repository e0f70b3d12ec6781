#pragma once

// A bottom dock on a real X server, as the program shows it: the dock window
// over the display, the shared workspace with one dock of items that draw a
// fixed image, and the preferences of magnification. The end-to-end test of
// items and the sweep bench both run it on the xcb platform.

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSString.h>

#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string>
#include <vector>

#include "App/AppControllerTestAccess.h"
#include "CGUtilities.h"
#include "DockTestSupport.h"
#include "SCLayer.h"
#include "App/TAppController.h"
#include "Windows/MainWindowControllerTestAccess.h"
#include "Windows/TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "Docks/UDock.h"
#include "Items/UDockItem.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"
#include "XScreenshot.h"

namespace sweep {

// An item that draws one cached image: a rounded square in its colour.
class SweepItem : public TDockItem {
  TOBJECT_CLASS(SweepItem, TDockItem)
 public:
  std::string name;
  int opened = 0;
  std::string GetTagString() override { return name; }
  bool HandleOpen() override { return ++opened, true; }
  using TSpriteView::HandleDraw;
  void HandleDraw(CGContextRef context) override { CGContextDrawImage(context, GetFrame(), Icon()); }

  static CGImageRef Icon() {
    static CGImageRef icon = [] {
      CGCompositingContext compositing;
      CGUtilities::CGContextBeginCompositing(CGSizeMake(96, 96), 0, compositing);
      CGContextRef c = compositing.context;
      CGPathRef path = CGPathCreateWithRoundedRect(CGRectMake(6, 6, 84, 84), 16, 16, nullptr);
      CGContextAddPath(c, path);
      CGContextSetRGBFillColor(c, 0.85, 0.15, 0.1, 1);
      CGContextFillPath(c);
      CGPathRelease(path);
      return CGUtilities::CGContextEndCompositing(compositing);
    }();
    return icon;
  }
};

// Defined here: one translation unit of each program includes this scene.
TOBJECT_IMPLEMENT(SweepItem)

class Controller : public TAppController {
 public:
  using TAppController::openMainWindow;
  // Every move that reaches the canvas goes to the hiding logic.
  int movesTracked = 0;
  void trackDockHiding() override {
    ++movesTracked;
    TAppController::trackDockHiding();
  }
};

struct Scene {
  Controller *app = nullptr;
  TMainWindowController *window = nullptr;
  docktest::DockList *workspace = nullptr;
  TDock *dock = nullptr;
  std::vector<SweepItem *> items;

  // The dock program's window with a bottom dock of the items at the size.
  void Build(int count, int itemSize, float magnification) {
    docktest::StartHidingScene();
    TPreferenceHandler *prefs = TScreen::Preferences();
    prefs->SetBooleanValue("autoHiding", false);
    prefs->SetBooleanValue("coreAnimation", true);
    prefs->SetFloatValue("magnification", magnification);
    prefs->SetIntegerValue("tagFontSize", 12);
    UTheme::LoadStandardThemes();
    NSApplication::sharedApplication();
    app = TApplication::create<Controller>();
    NSApp->setDelegate(app);
    app->openMainWindow();
    window = TAppControllerTestAccess::mainWindowController(app);
    workspace = docktest::DockList::Create();
    TWorkspaceProtocol::SetSharedWorkspace(workspace);
    // Only this dock shows: a dock of the default workspace would lie across it.
    TSpriteLayer *layer = TAppControllerTestAccess::dockScreen(app)->GetMainLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *other = dynamic_cast<TDock *>(layer->GetSpriteAtIndex(i))) other->SetVisible(false);
    dock = TSprite::CreateIn<TDock>(layer);
    dock->SetTitle(CFSTR("Sweep"));
    dock->SetOrientation(kDockOrientationBottom);
    dock->SetItemSize(itemSize);
    for (int i = 0; i < count; ++i) {
      auto *item = TSpriteView::CreateFor<SweepItem>(dock);
      item->name = "Item " + std::to_string(i + 1);
      dock->AppendItem(item);
      items.push_back(item);
    }
    dock->Center();
    dock->Reposition();
    dock->UpdateViewTable();
    workspace->AppendDock(dock);
    app->fadeIn(nullptr);
    TMainWindowControllerTestAccess::updateInputShape(window);
  }

  void TearDown() {
    for (SweepItem *item : items) item->Release();
    dock->Release();
    TWorkspaceProtocol::SetSharedWorkspace(nullptr);
    workspace->Release();
    window->closeWithDuration(0);
    CFBundleSetMainBundlePath(nullptr);
  }

  // Screen point of the centre of item i (the window covers the display from
  // its top left corner, as the canvas does).
  CGPoint Center(int i) const {
    const CGRect frame = items[size_t(i)]->GetCanvasFrame();
    return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
  }
};

inline bool Exposed(NSWindow *window) {
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  return handle && handle->isExposed();
}

// What the screen shows, from the root window of the display.
inline QImage GrabScreen() { return xscreenshot::Capture(std::string()); }

}  // namespace sweep
