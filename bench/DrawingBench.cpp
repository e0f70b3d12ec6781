// Drawing as the dock does it: a frame of a dock with shadowed, rounded
// background, scaled icons and titles; the pieces timed on their own, and the
// cost of a caller's pixel buffer kept in step after every call.
#include <AppKit/AppKit.h>
#include <Foundation/Foundation.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "CGUtilities.h"
#include "BenchHome.h"

using namespace CGUtilities;

namespace {

CGImageRef MakeIcon(int size, CGFloat hue = 0.5) {
  CGCompositingContext compositing;
  CGContextBeginCompositing(::CGSizeMake(size, size), 0, compositing);
  CGRectBlendingOptions o = CGRectBlendingDefaultOptions();
  o.fillColor = CGRGBColorMake(0.2, hue, 0.9, 1);
  o.gradient = true;
  o.cornerRadius = size / 6.0;
  o.shadowBlur = 0;
  CGRectDraw(compositing.context, ::CGRectMake(4, 4, size - 8, size - 8), o);
  return CGContextEndCompositing(compositing);
}

// A dock of 14 items at 48 points, magnified up to 175 % around the pointer,
// drawn into its view's backing store the way the dock draws a frame: the
// dirty area is clipped and cleared, then the shadowed background, each icon
// at its magnified size and each title (an image rendered once per text, with
// its shadow) go down. The pointer moves a little every frame, so the icons'
// sizes change from frame to frame as they do while the user sweeps.
// DRAWINGBENCH_FRAME_PNG=file.png writes one such frame to look at.
class DockScene {
 public:
  static constexpr int kItems = 14;
  static constexpr CGFloat kIcon = 48, kMagnified = 84, kGap = 8, kHeight = 140;

  DockScene() {
    NSAutoreleasePool pool;
    NSFont *font = NSFont::boldSystemFontOfSize(11);
    NSColor *white = NSColor::whiteColor();
    for (int i = 0; i < kItems; ++i) {
      icons_.push_back(MakeIcon(128, CGFloat(i) / kItems));
      CGCompositingContext compositing;
      CGContextBeginCompositing(::CGSizeMake(120, 20), kCGCompositingOptionFlipVertically, compositing);
      CFStringRef text = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Item title %d"), i);
      CGContextDrawText(compositing.context, ::CGRectMake(0, 0, 120, 20), text, font, white,
                        kCGTextOptionCenterHorizontally | kCGTextOptionShadow);
      CFRelease(text);
      titles_.push_back(CGContextEndCompositing(compositing));
    }
    width_ = kItems * (kMagnified + kGap) + 40;
    // The background goes down once per size, shadow and all.
    CGCompositingContext compositing;
    CGContextBeginCompositing(::CGSizeMake(width_, kIcon + 48), 0, compositing);
    CGRectBlendingOptions o = CGRectBlendingDefaultOptions();
    o.fillColor = CGRGBColorMake(0.1, 0.1, 0.1, 0.8);
    o.cornerRadius = 12;
    o.borderWidth = 1;
    o.borderColor = CGRGBColorMake(1, 1, 1, 0.3);
    o.shadowBlur = 8;
    o.shadowOffset = ::CGSizeMake(0, -3);
    CGRectDraw(compositing.context, ::CGRectMake(12, 12, width_ - 24, kIcon + 24), o);
    background_ = CGContextEndCompositing(compositing);
    context_ = CGUtilities::CGBitmapContextCreate(::CGSizeMake(width_, kHeight));
  }
  ~DockScene() {
    CGContextRelease(context_);
    CGImageRelease(background_);
    for (CGImageRef icon : icons_) CGImageRelease(icon);
    for (CGImageRef title : titles_) CGImageRelease(title);
  }

  // The item rects for a pointer at x: sizes fall off over three items on
  // each side, items stay packed from the left.
  std::vector<CGRect> Layout(CGFloat pointer) const {
    std::vector<CGRect> rects;
    CGFloat x = 20;
    for (int i = 0; i < kItems; ++i) {
      const CGFloat centre = x + kIcon / 2;
      const CGFloat d = std::min(1.0, std::fabs(centre - pointer) / (3 * (kIcon + kGap)));
      const CGFloat size = kIcon + (kMagnified - kIcon) * (0.5 + 0.5 * std::cos(M_PI * d));
      // Whole pixels, as the dock places its sprites.
      rects.push_back(::CGRectMake(std::round(x), 24, std::round(size), std::round(size)));
      x += size + kGap;
    }
    return rects;
  }

  // One frame: the area redrawn is dirty (the whole dock, or one item's rect).
  void Draw(const std::vector<CGRect> &items, CGRect dirty) {
    CGContextRef c = context_;
    CGContextSaveGState(c);
    CGContextClipToRect(c, dirty);
    CGContextClearRect(c, dirty);
    CGContextDrawImage(c, ::CGRectMake(0, 0, width_, kIcon + 48), background_);
    for (size_t i = 0; i < items.size(); ++i) {
      const CGRect rect = items[i];
      if (!CGRectIntersectsRect(rect, dirty) && !CGRectIntersectsRect(TitleRect(rect), dirty)) continue;
      CGContextDrawImage(c, rect, icons_[i]);
      CGContextDrawImage(c, TitleRect(rect), titles_[i]);
    }
    CGContextRestoreGState(c);
  }

  static CGRect TitleRect(CGRect item) {
    return ::CGRectMake(std::round(CGRectGetMidX(item) - 60), std::round(CGRectGetMaxY(item) + 4), 120, 20);
  }
  CGFloat width() const { return width_; }
  // Writes the last frame to a PNG file, to look at what is measured.
  void Save(const char *path) const {
    CGImageRef frame = CGBitmapContextCreateImage(context_);
    CFStringRef target = CFStringCreateWithCString(nullptr, path, kCFStringEncodingUTF8);
    CGImageSaveToFile(frame, target);
    CFRelease(target);
    CGImageRelease(frame);
  }

 private:
  CGImageRef background_ = nullptr;
  std::vector<CGImageRef> icons_, titles_;
  CGFloat width_ = 0;
  CGContextRef context_ = nullptr;
};

// Whole frames while the pointer sweeps: every icon under it changes size.
void BM_DockFrame(benchmark::State &state) {
  DockScene dock;
  const CGRect all = ::CGRectMake(0, 0, dock.width(), DockScene::kHeight);
  CGFloat pointer = 300;
  if (const char *path = std::getenv("DRAWINGBENCH_FRAME_PNG")) {
    dock.Draw(dock.Layout(500), all);
    dock.Save(path);
  }
  for (auto _ : state) {
    pointer = pointer > 700 ? 300 : pointer + 3;
    dock.Draw(dock.Layout(pointer), all);
  }
  state.SetItemsProcessed(state.iterations() * DockScene::kItems);
}
BENCHMARK(BM_DockFrame)->Unit(benchmark::kMillisecond);

// The first sweep over a dock never drawn at these sizes: every size an icon
// passes through is resampled from the full-size image once.
void BM_DockFrameFirstSweep(benchmark::State &state) {
  const CGRect all = ::CGRectMake(0, 0, DockScene::kItems * 100 + 40, DockScene::kHeight);
  for (auto _ : state) {
    state.PauseTiming();
    DockScene dock;  // fresh images: nothing resampled yet
    state.ResumeTiming();
    for (CGFloat pointer = 300; pointer <= 700; pointer += 3) dock.Draw(dock.Layout(pointer), all);
  }
  state.counters["frames"] = 134;
}
BENCHMARK(BM_DockFrameFirstSweep)->Unit(benchmark::kMillisecond);

// A frame that redraws one item's rectangle (a badge or a bounce).
void BM_DockFrameOneItem(benchmark::State &state) {
  DockScene dock;
  const std::vector<CGRect> items = dock.Layout(400);
  const CGRect dirty = ::CGRectInset(CGRectUnion(items[5], DockScene::TitleRect(items[5])), -2, -2);
  for (auto _ : state) dock.Draw(items, dirty);
}
BENCHMARK(BM_DockFrameOneItem)->Unit(benchmark::kMillisecond);

void BM_ShadowedRoundedRect(benchmark::State &state) {
  const CGFloat size = CGFloat(state.range(0));
  CGContextRef c = CGBitmapContextCreate(::CGSizeMake(size + 20, size + 20));
  CGRectBlendingOptions o = CGRectBlendingDefaultOptions();
  o.fillColor = CGRGBColorMake(1, 1, 1, 1);
  o.cornerRadius = 8;
  for (auto _ : state) CGRectDraw(c, ::CGRectMake(10, 10, size, size), o);
  CGContextRelease(c);
}
BENCHMARK(BM_ShadowedRoundedRect)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// Small fills into a context over a caller's RGBA buffer: every call converts
// the buffer in and out of the drawing library's layout.
void BM_CallerBufferFill(benchmark::State &state) {
  const CGFloat size = CGFloat(state.range(0));
  void *buffer = nullptr;
  CGContextRef c = CGBitmapContextCreate(::CGSizeMake(size, size), buffer);
  ::CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  for (auto _ : state) CGContextFillRect(c, ::CGRectMake(1, 1, 4, 4));
  CGContextRelease(c);
  std::free(buffer);
}
BENCHMARK(BM_CallerBufferFill)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_PNGEncodeDecode(benchmark::State &state) {
  CGImageRef icon = MakeIcon(int(state.range(0)));
  for (auto _ : state) {
    CFDataRef data = CGImageCopyData(icon, CFSTR("public.png"));
    CGImageRef decoded = CGImageCreateWithData(data);
    benchmark::DoNotOptimize(decoded);
    CGImageRelease(decoded);
    CFRelease(data);
  }
  CGImageRelease(icon);
}
BENCHMARK(BM_PNGEncodeDecode)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
