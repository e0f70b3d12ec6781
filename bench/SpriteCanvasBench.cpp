// A frame of a sprite canvas as the programs run it: sprites move, the frame
// loop processes the layers and hands the dirty rectangles to the host view,
// and the host's drawing pass redraws only those. Reports the time per frame
// and the pixels redrawn per frame.
#include <Foundation/Foundation.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "CGUtilities.h"
#include "CanvasBenchHost.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "SCSprite.h"
#include "BenchHome.h"

namespace {

class BoxSprite : public TSprite {
  TOBJECT_CLASS(BoxSprite, TSprite)
 public:
  using TSprite::HandleDraw;
  void HandleDraw(CGContextRef context) override {
    CGContextSetRGBFillColor(context, shade, 0.4, 1 - shade, 1);
    CGContextFillRect(context, CGRectInset(GetBounds(), 2, 2));
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 1);
    CGContextStrokeRect(context, CGRectInset(GetBounds(), 2, 2));
  }
  CGFloat shade = 0.5;
};
TOBJECT_IMPLEMENT(BoxSprite)

// 60 sprites of 64 x 64 in two layers of 30 on an 800 x 600 canvas. Cached
// sprites draw their content once into an image and show the image after,
// as the dock's icons do; the others draw their content every time.
struct Scene {
  explicit Scene(bool cached) : host(CGSizeMake(800, 600)) {
    canvas = TSpriteCanvas::Create(&host, 0);
    for (int l = 0; l < 2; ++l) {
      layers[l] = TSpriteLayer::Create();
      canvas->AppendLayer(layers[l]);
      for (int i = 0; i < 30; ++i) {
        BoxSprite *sprite = TSprite::CreateIn<BoxSprite>(layers[l]);
        sprite->shade = (l * 30 + i) / 60.0;
        sprite->SetFrame(CGRectMake(20 + (i % 6) * 120 + l * 40, 20 + (i / 6) * 110 + l * 30, 64, 64));
        sprite->UpdateViewTable();
        if (cached) sprite->SetNeedsComposite();
        sprites.push_back(sprite);
      }
    }
    canvas->SetFrameRate(0);  // every frame passes the gate
    canvas->ProcessLoop();
    host.invalid.assign(1, host.bounds);
    host.DrawPass(canvas);
  }
  ~Scene() {
    for (TSprite *sprite : sprites) sprite->Release();
    for (TSpriteLayer *layer : layers) layer->Release();
    canvas->Release();
  }
  // One frame: the sprites move back or forth, the frame loop hands their
  // rectangles to the host.
  void Move(int step, bool all) {
    const CGFloat dx = (step & 1) ? -3 : 3;
    if (all) {
      for (TSprite *sprite : sprites) sprite->MoveBy(dx, (step & 1) ? 1 : -1);
    } else {
      sprites[7]->MoveBy(dx, 0);
    }
    canvas->ProcessLoop();
  }
  BenchHost host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layers[2] = {};
  std::vector<TSprite *> sprites;
};

void RunFrames(benchmark::State &state, bool all, bool cached) {
  NSAutoreleasePool pool;
  Scene scene(cached);
  // The frames alternate between two positions: the pixels of one frame of
  // each kind, counted before the timed frames.
  double pixels = 0;
  for (int step = 0; step < 2; ++step) {
    scene.Move(step, all);
    pixels += scene.host.RegionArea() / 2;
    scene.host.DrawPass(scene.canvas);
  }
  int step = 0;
  for (auto _ : state) {
    scene.Move(step++, all);
    scene.host.DrawPass(scene.canvas);
  }
  state.counters["pixels_per_frame"] = pixels;
  state.counters["frames_per_second"] = benchmark::Counter(double(step), benchmark::Counter::kIsRate);
}

void BM_CanvasFrameOneSpriteMoves(benchmark::State &state) { RunFrames(state, false, false); }
void BM_CanvasFrameAllSpritesMove(benchmark::State &state) { RunFrames(state, true, false); }
void BM_CanvasFrameAllCachedSpritesMove(benchmark::State &state) { RunFrames(state, true, true); }

BENCHMARK(BM_CanvasFrameOneSpriteMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFrameAllSpritesMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFrameAllCachedSpritesMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
