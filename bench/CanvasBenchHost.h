#pragma once

// A canvas host for benchmarks: it collects the canvas's invalidations and
// runs the drawing pass a platform view would run into its backing bitmap.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "CGUtilities.h"
#include "SCCanvas.h"

// A host that collects invalidations and draws them into its backing bitmap.
class BenchHost : public TSpriteCanvasViewProtocol {
 public:
  explicit BenchHost(CGSize size) : bounds(CGRectMake(0, 0, size.width, size.height)) {
    // A context that keeps its own pixels, as a view's backing store does.
    context = CGUtilities::CGBitmapContextCreate(size);
    CGContextTranslateCTM(context, 0, size.height);
    CGContextScaleCTM(context, 1, -1);
  }
  ~BenchHost() override {
    CGContextRelease(context);
  }
  void RetainHost() override {}
  void ReleaseHost() override {}
  CGRect GetHostBounds() override { return bounds; }
  bool IsHostHidden() override { return false; }
  void SetHostHidden(bool) override {}
  void InvalidateHostRect(CGRect rect) override { invalid.push_back(rect); }

  // The drawing pass of a platform view: one pass over the invalidated
  // region, asked for its bounding rect and clipped to the region itself.
  void DrawPass(TSpriteCanvas *canvas) {
    if (invalid.empty()) return;
    CGRect bounding = CGRectNull;
    for (const CGRect &rect : invalid) bounding = CGRectUnion(bounding, rect);
    CGContextSaveGState(context);
    CGContextClipToRects(context, invalid.data(), invalid.size());
    canvas->DrawHostRect(bounding, context);
    CGContextRestoreGState(context);
    invalid.clear();
  }
  // One frame: the canvas's frame loop, then the drawing pass; the pixels
  // of the region redrawn are counted outside the timing.
  void Frame(TSpriteCanvas *canvas, benchmark::State &state, double &pixels) {
    canvas->ProcessLoop();
    state.PauseTiming();
    pixels += RegionArea();
    state.ResumeTiming();
    DrawPass(canvas);
  }
  // The pixels of the invalidated region, overlaps counted once: row by
  // row, the union of the spans of the rects that cross the row.
  double RegionArea() const {
    double area = 0;
    std::vector<std::pair<int, int>> spans;
    for (int y = 0; y < int(bounds.size.height); ++y) {
      spans.clear();
      for (const CGRect &rect : invalid) {
        const CGRect r = CGRectIntegral(CGRectIntersection(rect, bounds));
        if (CGRectIsNull(r) || y < CGRectGetMinY(r) || y >= CGRectGetMaxY(r)) continue;
        spans.emplace_back(int(CGRectGetMinX(r)), int(CGRectGetMaxX(r)));
      }
      std::sort(spans.begin(), spans.end());
      int end = 0;
      for (const auto &[from, to] : spans) {
        const int start = std::max(from, end);
        if (to > start) area += to - start;
        end = std::max(end, to);
      }
    }
    return area;
  }

  CGRect bounds;
  std::vector<CGRect> invalid;
  CGContextRef context = nullptr;
};
