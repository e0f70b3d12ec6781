// A dock in the default theme as the dock program draws it: a bottom dock of
// 45 items at 64 points. Reports the time and the pixels of its composite
// (body and items drawn once into the cached image) and of one frame while
// the pointer is over it (the composite blitted, the tab, one dirty item),
// and the pixels a frame draws at rest.
#include <Foundation/Foundation.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "CGUtilities.h"
#include "CanvasBenchHost.h"
#include "SCLayer.h"
#include "Docks/UDock.h"
#include "Docks/DockTestAccess.h"
#include "BenchDisplay.h"
#include "BenchHome.h"
#include "DockSupport/UThemeInternal.h"

namespace {

// An item that draws a 64 x 64 icon from a cached image, as item views do.
class IconView : public TDockItemProtocol {
  TOBJECT_CLASS(IconView, TDockItemProtocol)
 public:
  TDockProtocol *GetDock() override { return dynamic_cast<TDockProtocol *>(GetParent()); }
  CGSize GetSize() override {
    const double size = GetDock() ? GetDock()->GetScaledItemSize() : 64;
    return CGSizeMake(size, size);
  }
  void DrawMagnification(CGContextRef, CGRect) override {}
  void HandleWillRemoveFromDock() override {}
  using TSpriteView::HandleDraw;
  void HandleDraw(CGContextRef context) override { CGContextDrawImage(context, GetBounds(), Icon()); }

  static CGImageRef Icon() {
    static CGImageRef icon = [] {
      CGCompositingContext compositing;
      CGUtilities::CGContextBeginCompositing(CGSizeMake(64, 64), 0, compositing);
      CGContextRef c = compositing.context;
      CGUtilities::CGContextFillRectWithGradient(c, false, CGUtilities::CGRGBColorMake(0.3, 0.5, 0.9, 1),
                                                 CGUtilities::CGRGBColorMake(0.1, 0.2, 0.6, 1),
                                                 CGRectMake(4, 4, 56, 56));
      return CGUtilities::CGContextEndCompositing(compositing);
    }();
    return icon;
  }
};
TOBJECT_IMPLEMENT(IconView)

struct Scene {
  Scene() : host(CGSizeMake(3200, 600)) {
    UTheme::LoadThemeTable({VARNEL_SOURCE_DIR "/Resources/Themes"});
    canvas = TSpriteCanvas::Create(&host, 0);
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
    dock = TSprite::CreateIn<TDock>(layer);
    dock->SetTitle(CFSTR("Applications"));
    dock->SetOrientation(kDockOrientationBottom);
    dock->SetItemSize(64);
    for (int i = 0; i < TDockTestAccess::kItemLimit; ++i) {
      IconView *item = TSpriteView::CreateFor<IconView>(dock);
      dock->AppendItem(item);
      item->Release();
    }
    dock->Center();
    dock->Reposition();
    dock->UpdateViewTable();
    canvas->SetFrameRate(0);
    canvas->ProcessLoop();
    host.invalid.assign(1, host.bounds);
    host.DrawPass(canvas);
  }
  ~Scene() {
    dock->Release();
    layer->Release();
    canvas->Release();
    UTheme::UnloadStandardThemes();
  }
  BenchHost host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
  TDock *dock = nullptr;
};

void BM_DockComposite(benchmark::State &state) {
  NSAutoreleasePool pool;
  Scene scene;
  for (auto _ : state) scene.dock->CompositeImage();
  const CGSize size = scene.dock->GetSize();
  state.counters["pixels_per_composite"] = size.width * size.height;
}

void BM_DockFrameOneDirtyItem(benchmark::State &state) {
  NSAutoreleasePool pool;
  Scene scene;
  TDock *dock = scene.dock;
  // Live items and the tab, as while the pointer is over the dock.
  dock->SetTrackingDrag(true);
  dock->SetTabOpacity(1);
  auto *item = static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(20));
  double pixels = 0, frames = 0;
  for (auto _ : state) {
    dock->SetNeedsDisplayInRect(item->GetFrame());
    scene.host.Frame(scene.canvas, state, pixels);
    ++frames;
  }
  state.counters["pixels_per_frame"] = pixels / frames;
  // Nothing changed since the last frame: nothing is drawn.
  scene.canvas->ProcessLoop();
  state.counters["pixels_at_rest"] = scene.host.RegionArea();
}

BENCHMARK(BM_DockComposite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DockFrameOneDirtyItem)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  benchsupport::DrawOffscreenUnlessDisplayed();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
