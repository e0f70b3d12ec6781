// Drawing as the dock does it: a frame of a dock with shadowed, rounded
// background, scaled icons and titles; the pieces timed on their own, and the
// cost of a caller's pixel buffer kept in step after every call.
#include <AppKit/AppKit.h>
#include <Foundation/Foundation.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "CGUtilities.h"

using namespace CGUtilities;

namespace {

CGImageRef MakeIcon(int size) {
  CGCompositingContext compositing;
  CGContextBeginCompositing(::CGSizeMake(size, size), 0, compositing);
  CGRectBlendingOptions o = CGRectBlendingDefaultOptions();
  o.fillColor = CGRGBColorMake(0.2, 0.5, 0.9, 1);
  o.gradient = true;
  o.cornerRadius = size / 6.0;
  o.shadowBlur = 0;
  CGRectDraw(compositing.context, ::CGRectMake(4, 4, size - 8, size - 8), o);
  return CGContextEndCompositing(compositing);
}

void BM_DockFrame(benchmark::State &state) {
  const int icons = int(state.range(0));
  CGImageRef icon = MakeIcon(128);
  NSAutoreleasePool pool;
  NSFont *font = NSFont::boldSystemFontOfSize(11);
  NSColor *white = NSColor::whiteColor();
  for (auto _ : state) {
    CGCompositingContext compositing;
    CGContextBeginCompositing(::CGSizeMake(icons * 80 + 40, 140), kCGCompositingOptionFlipVertically, compositing);
    CGContextRef c = compositing.context;
    CGRectBlendingOptions o = CGRectBlendingDefaultOptions();
    o.fillColor = CGRGBColorMake(0.1, 0.1, 0.1, 0.8);
    o.cornerRadius = 12;
    o.borderWidth = 1;
    o.borderColor = CGRGBColorMake(1, 1, 1, 0.3);
    CGRectDraw(c, ::CGRectMake(10, 30, icons * 80 + 20, 100), o);
    for (int i = 0; i < icons; ++i) {
      // Magnified around the middle, as under the pointer.
      const CGFloat size = 48 + 24.0 / (1 + std::abs(i - icons / 2));
      const CGRect rect = ::CGRectMake(20 + i * 80, 100 - size, size, size);
      CGContextDrawFlippedImage(c, rect, icon);
      CGContextDrawText(c, ::CGRectMake(20 + i * 80 - 10, 104, 80, 20), CFSTR("Item title"), font, white,
                        kCGTextOptionCenterHorizontally | kCGTextOptionShadow);
    }
    CGImageRef frame = CGContextEndCompositing(compositing);
    benchmark::DoNotOptimize(frame);
    CGImageRelease(frame);
  }
  CGImageRelease(icon);
  state.SetItemsProcessed(state.iterations() * icons);
}
BENCHMARK(BM_DockFrame)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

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
