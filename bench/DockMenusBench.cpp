// The dock's settings popover and the status menu's lists, in process on the
// platform's offscreen display (or the display given):
//   - BM_OpenSettingsPopover: a dock's popover from the call to Edit until it
//     is shown, built and laid out, then closed again (goal under 60 ms);
//   - BM_RebuildMenus: the workspace and dock lists rebuilt for 10 workspaces
//     of 20 docks each (goal under 5 ms).
// It reports; it does not judge.

#include <benchmark/benchmark.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>

#include <cstdlib>
#include <string>

#include "Application.h"
#include "ApplicationTestAccess.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "App/TAppController.h"
#include "TArrayUnit.h"
#include "Popovers/TDockInfoController.h"
#include "Docks/UDock.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "DockSupport/UWorkspace.h"
#include "BenchHome.h"

namespace {

// Runs two timed cases against the dock's own code in one process. Each case builds its docks by
// hand, times one path in its loop, then releases what it made and clears the shared state it set.
// Host is the view side of the sprite canvas: it answers with a fixed 1280 by 800 area and a
// borderless window's content view, and ignores requests to hide or redraw.
class Host : public TSpriteCanvasViewProtocol {
 public:
  Host() {
    window = new NSWindow(NSMakeRect(0, 0, 1280, 800), NSWindowStyleMaskBorderless);
    window->orderFront(nullptr);
  }
  // Counting is not needed, because the only Host is a function static that lives until the
  // process ends.
  void RetainHost() override {}
  void ReleaseHost() override {}
  CGRect GetHostBounds() override { return CGRectMake(0, 0, 1280, 800); }
  bool IsHostHidden() override { return false; }
  void SetHostHidden(bool) override {}
  void InvalidateHostRect(CGRect) override {}
  NSView *GetHostNSView() override { return window->contentView(); }
  NSWindow *window;
};

// Gives the main run loop two turns, so that work queued by a close or release is handled outside
// the timed part.
void Pass() {
  for (int i = 0; i < 2; ++i) NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
}

void BM_OpenSettingsPopover(benchmark::State &state) {
  NSAutoreleasePool pool;
  CFUserNotificationScriptedPresenter presenter;
  // The library may call this function several times while it settles on an iteration count;
  // static keeps that to one window.
  static Host host;
  TSpriteCanvas *canvas = TSpriteCanvas::Create(&host, 0);
  TSpriteLayer *layer = TSpriteLayer::Create();
  canvas->AppendLayer(layer);
  TDock *dock = TSprite::CreateIn<TDock>(layer);
  dock->SetTitle(CFSTR("Bench"));
  dock->SetOrientation(kDockOrientationBottom);
  dock->SetItemSize(48);
  dock->Center();
  dock->Reposition();
  for (auto _ : state) {
    dock->Edit(dock->GetTargetFrame());
    TDockInfoController *info = TDockInfoController::sharedController();
    // Closing and its run loop turns stay off the clock, and the next Edit starts with the popover
    // closed.
    state.PauseTiming();
    if (info && info->popover()) info->popover()->close();
    Pass();
    state.ResumeTiming();
  }
  dock->Release();
  layer->Release();
  canvas->Release();
  Pass();
}

// The friend declaration lets TApplication::create reach the protected constructor.
class BenchController : public TAppController {
 protected:
  friend class TApplication;
  BenchController() = default;
};

void BM_RebuildMenus(benchmark::State &state) {
  NSAutoreleasePool pool;
  CFUserNotificationScriptedPresenter presenter;
  auto *controller = TApplication::create<BenchController>();
  TObjectArray *workspaces = TObjectArray::Create();
  for (int w = 0; w < 10; ++w) {
    // Titles run backwards, from "Workspace 9" at w = 0 to "Workspace 0" at w = 9, so the list is
    // not in title order.
    const std::string title = "Workspace " + std::to_string(9 - w);
    CFStringRef name = CFStringCreateWithCString(nullptr, title.c_str(), kCFStringEncodingUTF8);
    TWorkspace *workspace = TWorkspace::Create(name);
    CFRelease(name);
    for (int d = 0; d < 20; ++d) {
      TDock *dock = TObject::CreateInstance<TDock>();
      workspace->AppendDock(dock);
      dock->Release();
    }
    workspaces->AppendValue(workspace);
    workspace->Release();
  }
  TWorkspace::SetAvailableWorkspaces(workspaces);
  TWorkspaceProtocol::SetSharedWorkspace(static_cast<TWorkspace *>(workspaces->GetObjectValue(0)));
  for (auto _ : state) {
    // Drained at the end of each round, so autoreleased objects do not pile up over the
    // iterations; the draining is timed too.
    NSAutoreleasePool round;
    controller->workspaceLoaded();
  }
  state.counters["workspaces"] = 10;
  // Docks per workspace, so one rebuild covers 10 x 20 = 200.
  state.counters["docks"] = 20;
  // The shared pointers are cleared before the objects behind them are released.
  TWorkspaceProtocol::SetSharedWorkspace(nullptr);
  TWorkspace::SetAvailableWorkspaces(nullptr);
  workspaces->Release();
  controller->release();
  TApplicationTestAccess::ResetSharedApplication();
}

BENCHMARK(BM_OpenSettingsPopover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildMenus)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Replaces a platform already set in the environment, but only when DISPLAY is unset.
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Must come before the benchmarks run, since they create docks, which need their themes.
  UTheme::LoadThemeTable({VARNEL_SOURCE_DIR "/Resources/Themes"});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
