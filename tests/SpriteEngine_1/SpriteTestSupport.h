#pragma once

// A host view of our own for canvases under test, sprites and views that
// record what reaches them, and pixel helpers for bitmap contexts.

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CGUtilities.h"
#include "SCCanvas.h"
#include "SCFace.h"
#include "SCLayer.h"
#include "SCSprite.h"
#include "SCView.h"
#include "StdoutCapture.h"

namespace spritetest {

// Records invalidations and can run the drawing pass a platform view would
// run: into a flipped bitmap of its bounds, clipped to what it was asked to
// redraw.
class TestHost : public TSpriteCanvasViewProtocol {
 public:
  explicit TestHost(CGSize size) : bounds(CGRectMake(0, 0, size.width, size.height)) {}
  void RetainHost() override { ++retains; }
  void ReleaseHost() override { --retains; }
  CGRect GetHostBounds() override { return bounds; }
  bool IsHostHidden() override { return hidden; }
  void SetHostHidden(bool flag) override { hidden = flag; }
  void InvalidateHostRect(CGRect rect) override { invalid.push_back(rect); }
  void setCanvas(TSpriteCanvasProtocol *c) override { canvas = c; }

  CGRect InvalidUnion() const {
    CGRect u = CGRectNull;
    for (const CGRect &r : invalid) u = CGRectUnion(u, r);
    return u;
  }

  CGRect bounds;
  bool hidden = false;
  int retains = 0;
  std::vector<CGRect> invalid;
  TSpriteCanvasProtocol *canvas = nullptr;
};

// A flipped RGBA bitmap (canvas y down, row 0 at the top).
class Bitmap {
 public:
  explicit Bitmap(CGSize size) : width(int(size.width)), height(int(size.height)) {
    context = CGUtilities::CGBitmapContextCreate(size, buffer);
    CGContextClearRect(context, CGRectMake(0, 0, size.width, size.height));
    CGContextTranslateCTM(context, 0, size.height);
    CGContextScaleCTM(context, 1, -1);
  }
  ~Bitmap() {
    CGContextRelease(context);
    std::free(buffer);
  }
  const uint8_t *Pixel(int x, int y) const { return static_cast<const uint8_t *>(buffer) + (y * width + x) * 4; }
  uint32_t RGBA(int x, int y) const {
    const uint8_t *p = Pixel(x, y);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  int CountOpaque() const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += Pixel(x, y)[3] != 0;
    return n;
  }
  int width, height;
  void *buffer = nullptr;
  CGContextRef context = nullptr;
};

// A sprite that fills its bounds with one colour and counts its drawings.
class ColourSprite : public TSprite {
  TOBJECT_CLASS(ColourSprite, TSprite)
 public:
  using TSprite::HandleDraw;
  void HandleDraw(CGContextRef context) override {
    ++draws;
    CGContextSetRGBFillColor(context, red, green, blue, 1);
    CGContextFillRect(context, GetBounds());
    TSprite::HandleDraw(context);
  }
  void HandleFrameChanged(CGRect oldFrame) override { frameChanges.push_back(oldFrame); }
  void HandleFocusChanged(bool focused) override { focusChanges.push_back(focused); }
  void HandleMouseClicked(CGPoint, int32_t &) override { ++clicks; }
  void HandleVisibilityChanged(bool) override { ++visibilityChanges; }
  void HandleHitTesting(TSprite *) override { ++hitTests; }
  void HandleCollision(TSprite *) override { ++collisions; }
  bool HandleMouseHit(CGPoint point, bool &stop) override {
    const bool hit = TSprite::HandleMouseHit(point, stop);
    if (hit && stopsSearch) stop = true;
    return hit;
  }
  CGFloat red = 1, green = 0, blue = 0;
  int draws = 0, clicks = 0, visibilityChanges = 0, hitTests = 0, collisions = 0;
  bool stopsSearch = false;
  std::vector<CGRect> frameChanges;
  std::vector<bool> focusChanges;
};

// A view that logs what reaches it.
class LogView : public TSpriteView {
  TOBJECT_CLASS(LogView, TSpriteView)
 public:
  void Say(const std::string &what) const {
    if (log) log->push_back(name + ":" + what);
  }
  void HandleMouseDown(CGPoint p, uint32_t count, int32_t &io) override {
    Say("down");
    TSpriteView::HandleMouseDown(p, count, io);
    if (consumesDown) io = kSpriteEventHandled;
  }
  void HandleMouseUp(CGPoint p, int32_t &io) override {
    Say("up");
    TSpriteView::HandleMouseUp(p, io);
    if (consumesUp) io = kSpriteEventHandled;
  }
  void HandleMouseClicked(CGPoint, int32_t &) override { Say("clicked"); }
  void HandleMouseEntered(CGPoint) override { Say("entered"); }
  void HandleMouseExited(CGPoint p) override {
    Say("exited");
    TSpriteView::HandleMouseExited(p);
  }
  void HandleMouseWillEnterFromView(TSpriteView *) override { Say("will-enter"); }
  bool DrawsHover() override { return drawsHover; }
  void HandleMouseHover(CGPoint p, int32_t &io) override {
    Say("hover");
    TSpriteView::HandleMouseHover(p, io);
  }
  void HandleMouseWheelScroll(CGPoint p, uint16_t a, int32_t d, int32_t &io) override {
    Say("wheel");
    TSpriteView::HandleMouseWheelScroll(p, a, d, io);
  }
  void HandleContextualClick(CGPoint p, int32_t &io) override {
    Say("contextual");
    TSpriteView::HandleContextualClick(p, io);
  }
  void HandleKeyDown(uint32_t m, uint32_t k, const ShortString &c, int32_t &io) override {
    Say("key");
    TSpriteView::HandleKeyDown(m, k, c, io);
  }
  bool HandlePrepareForDragOperation(NSDraggingInfo *) override { return prepares; }
  bool HandlePerformDragOperation(NSDraggingInfo *) override { return performs; }
  std::string name;
  std::vector<std::string> *log = nullptr;
  bool consumesDown = false, consumesUp = false, prepares = true, performs = false, drawsHover = true;
};

inline LogView *MakeLogView(CGRect frame, const std::string &name, std::vector<std::string> *log) {
  LogView *view = LogView::Create();
  view->SetFrame(frame);
  view->name = name;
  view->log = log;
  return view;
}

// A canvas on a test host with layers, on the virtual clock, torn down in order.
class CanvasFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    StartMidTick();
    host = new TestHost(CGSizeMake(200, 100));
    canvas = TSpriteCanvas::Create(host, 0);
  }
  void TearDown() override {
    for (TSprite *sprite : sprites) sprite->Release();
    for (TSpriteLayer *layer : layers) layer->Release();
    canvas->Release();
    delete host;
    CFClockSetVirtual(false);
  }
  TSpriteLayer *AddLayer() {
    TSpriteLayer *layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
    layers.push_back(layer);
    return layer;
  }
  ColourSprite *AddSprite(TSpriteLayer *layer, CGRect frame) {
    ColourSprite *sprite = TSprite::CreateIn<ColourSprite>(layer);
    sprite->SetFrame(frame);
    sprite->UpdateViewTable();  // as the next frame would
    sprites.push_back(sprite);
    return sprite;
  }
  // One drawing pass of the host for the rect.
  void DrawPass(Bitmap &bitmap, CGRect rect) {
    CGContextSaveGState(bitmap.context);
    CGContextClipToRect(bitmap.context, rect);
    canvas->DrawHostRect(rect, bitmap.context);
    CGContextRestoreGState(bitmap.context);
  }
  // Lets the main run loop fire what is due.
  static void Pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  // Whether a timer of the main run loop is due within the seconds: what
  // would wake the program next. Fires what is due now.
  static bool TimerDueWithin(double seconds) {
    NSDate *next = NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    return next && next->timeIntervalSinceNow() < seconds;
  }
  // The virtual clock starts where the real one stands, anywhere within a
  // tick (1/30 s, counted from a 32-bit count of microseconds): a test that
  // counts ticks would now and then see one come early, or the count wrap.
  // It starts half a tick in, and not in the last minute before the wrap.
  static void StartMidTick() {
    constexpr uint64_t kWrap = uint64_t(1) << 32, kTick = 33333;
    const auto micro = [] { return uint64_t(std::floor(CFClockGetMonotonicTime() * 1e6)) % kWrap; };
    if (micro() > kWrap - 60'000'000) CFClockAdvance(double(kWrap - micro() + kTick / 2) * 1e-6);
    CFClockAdvance(double((kTick + kTick / 2 - micro() % kTick) % kTick) * 1e-6);
  }
  // Moves the virtual clock by whole ticks and lets the timers fire.
  static void AdvanceTicks(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      CFClockAdvance(0.033334);
      Pass();
    }
  }

  NSAutoreleasePool pool;
  TestHost *host = nullptr;
  TSpriteCanvas *canvas = nullptr;
  std::vector<TSpriteLayer *> layers;
  std::vector<TSprite *> sprites;
};

}  // namespace spritetest
