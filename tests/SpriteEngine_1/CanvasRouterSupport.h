/*
 * Test doubles that turn event routing into a list of strings, and a fixture that wires them
 * together. Events enter through RouterHost, the router hands them to layer, canvas and sprite,
 * and every double appends its entry to one shared log before its consumption table can change the
 * status, so the order of the log is the order of routing. NoteObserver adds the posted
 * notifications to the same log. The fixture owns the log and lends its address to the doubles,
 * which stay silent while their log pointer is null. The virtual clock runs from SetUp to
 * TearDown.
 */
#pragma once

// A canvas host without a toolkit for the router, and a layer, canvas and
// sprite that log what reaches them (and can consume it), for routing tests.

#include <CoreFoundation/Testing/CFClockTesting.h>
#include <string>
#include <vector>

#include "SCCanvasRouter.h"
#include "SpriteTestSupport.h"

namespace routertest {

using Log = std::vector<std::string>;

// What a member of the chain does with an event of a kind: the status it sets
// (kSpriteEventNotHandled leaves it alone).
struct Consumption {
  // Has to equal the word the handler passes to Say, such as "down", "wheel" or "key"; an entry
  // with any other word simply has no effect.
  std::string kind;
  int32_t status = kSpriteEventNotHandled;
};

// Goes through the whole table without stopping, so the last matching entry wins: {{"key", A},
// {"key", B}} leaves B. Without a match the status stays as the caller passed it in, which lets a
// double observe an event without influencing it.
inline void Consume(const std::vector<Consumption> &table, const std::string &kind, int32_t &status) {
  for (const Consumption &c : table)
    if (c.kind == kind && c.status != kSpriteEventNotHandled) status = c.status;
}

class RouteLayer : public TSpriteLayer {
  TOBJECT_CLASS(RouteLayer, TSpriteLayer)
 public:
  // The entry is written before the table is applied, so an event the layer consumes still shows
  // up in the log as having reached it.
  void Say(const std::string &kind, int32_t &status) {
    if (log) log->push_back(name + ":" + kind);
    Consume(consumes, kind, status);
  }
  void HandleMouseDown(CGPoint, TSprite *, uint32_t, uint16_t, int32_t &s) override { Say("down", s); }
  void HandleMouseUp(CGPoint, TSprite *, int32_t &s) override { Say("up", s); }
  void HandleMouseMoved(CGPoint, TSprite *, int32_t &s) override { Say("moved", s); }
  void HandleMouseDragged(CGPoint d, CGPoint, TSprite *, int32_t &s) override {
    // Overwritten by every drag. A test that drags twice therefore sees the second delta alone and
    // can tell whether it was measured from the press or from the previous drag.
    lastDelta = d;
    Say("dragged", s);
  }
  void HandleMouseWheelScroll(CGPoint, TSprite *, uint16_t, int32_t delta, int32_t &s) override {
    // The value as the router delivers it, already an integer, so a test can check the rounding as
    // well as the number of deliveries.
    wheelDeltas.push_back(delta);
    Say("wheel", s);
  }
  void HandleKeyDown(uint32_t, uint32_t, const ShortString &, int32_t &s) override { Say("key", s); }
  std::string name = "layer";
  Log *log = nullptr;
  std::vector<Consumption> consumes;
  CGPoint lastDelta{0, 0};
  std::vector<int32_t> wheelDeltas;
};

// Its entries carry the fixed prefix "canvas:" instead of a name, because a fixture has just one
// canvas while it may have several layers and sprites.
class RouteCanvas : public TSpriteCanvas {
  TOBJECT_CLASS(RouteCanvas, TSpriteCanvas)
 public:
  void Say(const std::string &kind, int32_t &status) {
    if (log) log->push_back("canvas:" + kind);
    Consume(consumes, kind, status);
  }
  void HandleMouseDown(CGPoint, TSpriteLayer *, TSprite *, uint32_t, uint16_t, int32_t &s) override { Say("down", s); }
  void HandleMouseUp(CGPoint, TSpriteLayer *, TSprite *, int32_t &s) override { Say("up", s); }
  void HandleMouseMoved(CGPoint, TSpriteLayer *, TSprite *, int32_t &s) override { Say("moved", s); }
  void HandleMouseDragged(CGPoint, CGPoint, TSpriteLayer *, TSprite *, int32_t &s) override { Say("dragged", s); }
  void HandleMouseWheelScroll(CGPoint, TSpriteLayer *, TSprite *, uint16_t, int32_t, int32_t &s) override {
    Say("wheel", s);
  }
  void HandleKeyDown(uint32_t, uint32_t, const ShortString &, int32_t &s) override { Say("key", s); }
  void HandleContextualClick(CGPoint, TSprite *, int32_t &s) override { Say("contextual", s); }
  // The drag handlers have no status parameter, so Say works on a scratch one and a consumption
  // entry for these kinds changes nothing. Returning kSpriteDragOperationNone means the canvas
  // itself offers no drop.
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *) override {
    int32_t s = 0;
    Say("drag-entered", s);
    return kSpriteDragOperationNone;
  }
  void HandleDraggingExited(NSDraggingInfo *) override {
    int32_t s = 0;
    Say("drag-exited", s);
  }
  bool HandlePerformDragOperation(NSDraggingInfo *) override {
    int32_t s = 0;
    Say("perform", s);
    return false;
  }
  void HandleDraggingSourceEnded(TSprite *sprite, CGPoint, SpriteDragOperation) override {
    int32_t s = 0;
    // A plain pointer for comparison, not a reference of its own: it must not be followed once the
    // sprite has been released.
    sourceEndedOn = sprite;
    Say("source-ended", s);
  }
  Log *log = nullptr;
  std::vector<Consumption> consumes;
  TSprite *sourceEndedOn = nullptr;
};

class RouteSprite : public spritetest::ColourSprite {
  TOBJECT_CLASS(RouteSprite, spritetest::ColourSprite)
 public:
  void Say(const std::string &kind, int32_t &status) {
    if (log) log->push_back(name + ":" + kind);
    Consume(consumes, kind, status);
  }
  // For handlers without a status, or where the table must not act yet: the scratch status is
  // thrown away, so what is left is the log entry.
  void Say(const std::string &kind) {
    int32_t s = 0;
    Say(kind, s);
  }
  // The order matters: log first, then let ColourSprite handle the press, then apply the table, so
  // that a status configured by the test replaces whatever the base class left in s.
  void HandleMouseDown(CGPoint p, uint32_t count, int32_t &s) override {
    Say("down");
    ColourSprite::HandleMouseDown(p, count, s);
    Consume(consumes, "down", s);
  }
  // The real status goes to ColourSprite alone. A consumption entry for "up" on a sprite has no
  // effect, unlike one on a layer or the canvas.
  void HandleMouseUp(CGPoint p, int32_t &s) override {
    Say("up");
    ColourSprite::HandleMouseUp(p, s);
  }
  void HandleMouseDragged(CGPoint d, CGPoint p, int32_t &s) override {
    drags.push_back(d);
    // Taken before Say runs, so this is the status the router passed in and not the one the
    // sprite's own table sets.
    dragStatuses.push_back(s);
    lastDragPoint = p;
    Say("dragged", s);
  }
  void HandleMouseHover(CGPoint, int32_t &s) override { Say("hover", s); }
  void HandleMouseEntered(CGPoint) override { Say("entered"); }
  void HandleMouseExited(CGPoint) override { Say("exited"); }
  void HandleMouseWheelScroll(CGPoint, uint16_t, int32_t, int32_t &s) override { Say("wheel", s); }
  void HandleContextualClick(CGPoint, int32_t &s) override { Say("contextual", s); }
  void HandleKeyDown(uint32_t, uint32_t, const ShortString &c, int32_t &s) override {
    // The log entry is the same for whatever key arrives, so the characters are kept apart for
    // tests that check them.
    keys.push_back(c.str());
    Say("key", s);
  }
  void HandleSelectionChanged(bool selected, CGPoint) override { Say(selected ? "selected" : "deselected"); }
  // Answers without logging, as HandleAcceptFocus does, so the router's questions do not show up
  // in the expected logs.
  bool HandleAcceptDropTarget(NSDraggingInfo *) override { return acceptsDrops; }
  bool HandleAcceptFocus() override { return acceptsFocus; }
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *) override {
    Say("drag-entered");
    return enteredOperation;
  }
  void HandleDraggingExited(NSDraggingInfo *) override { Say("drag-exited"); }
  // Gives the same answer as on entering, so the offered operation does not change while the
  // pointer moves over the sprite.
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *) override {
    Say("drag-updated");
    return enteredOperation;
  }
  void HandleDraggingEnded(NSDraggingInfo *) override { Say("drag-ended"); }
  bool HandlePrepareForDragOperation(NSDraggingInfo *) override {
    Say("prepare");
    return true;
  }
  bool HandlePerformDragOperation(NSDraggingInfo *) override {
    Say("perform");
    return true;
  }
  std::string name = "sprite";
  Log *log = nullptr;
  std::vector<Consumption> consumes;
  std::vector<CGPoint> drags;
  std::vector<int32_t> dragStatuses;
  CGPoint lastDragPoint{0, 0};
  std::vector<std::string> keys;
  bool acceptsDrops = true;
  bool acceptsFocus = true;
  // Returned on entering and on each update. With this default, the drop test of the view expects
  // NSDragOperationCopy as the outcome of the drag.
  SpriteDragOperation enteredOperation = 1;
};

// Logs every canvas notification with the input state's location at the time.
class NoteObserver : public TResponder {
  TOBJECT_CLASS(NoteObserver, TResponder)
 public:
  // Registers for the given names one by one; notifications that are not listed here do not reach
  // the log.
  void Watch(std::initializer_list<const char *> names) {
    for (const char *name : names) ObserveNotification(ShortString(name));
  }
  void HandleNotification(const ShortString &name, TDictionary *) override {
    std::string text = name.str();
    const std::string prefix = "TSpriteCanvas.";
    // rfind with position 0 matches at the very start or not at all, so "TSpriteCanvas.MouseDown"
    // is logged as "note:MouseDown" and a name without the prefix is kept whole.
    if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
    if (log) log->push_back("note:" + text);
    // One location per notification, pushed even without a log, so index i belongs to the i-th
    // notification received.
    locations.push_back(TSpriteCanvas::SharedCursor().location);
  }
  Log *log = nullptr;
  std::vector<CGPoint> locations;
};

// The router on a plain host: bounds, invalidations, a scroll view of our own
// and tracking areas recorded.
class RouterHost : public TSpriteCanvasRouter {
 public:
  explicit RouterHost(CGSize size) : bounds(CGRectMake(0, 0, size.width, size.height)) {}
  // Counted and nothing more: no release deletes the host, so its lifetime stays with the test,
  // which deletes it or has it on the stack.
  void RetainHost() override { ++retains; }
  void ReleaseHost() override { --retains; }
  CGRect GetHostBounds() override { return bounds; }
  bool IsHostHidden() override { return hidden; }
  void SetHostHidden(bool flag) override { hidden = flag; }
  void InvalidateHostRect(CGRect) override {}
  void SimulateHostMouseMoved() override { ++simulatedMoves; }
  // Window coordinates are y up here, while mouseInView below is in the flipped view. The two
  // fields are independent, and a test that moves the mouse has to set both consistently.
  CGPoint GetHostMouseLocationInWindow() override { return mouseInWindow; }

  CGRect bounds;
  bool hidden = false;
  int retains = 0;
  int simulatedMoves = 0;
  bool resignsSubviewFocus = false;
  // The scroll view: present or not, its frame size, the width of its
  // scroller while shown, its visible origin.
  bool scrollView = false;
  CGSize scrollSize{0, 0};
  CGFloat scrollerWidth = 0;
  CGPoint visibleOrigin{0, 0};
  // Every origin the router asked for, in order. Its size tells how many scrolls reached the clip
  // view, including those that lead to the place already shown.
  std::vector<CGPoint> clipScrolls;
  int scrollEvents = 0;
  CGPoint mouseInWindow{0, 0};
  CGPoint mouseInView{0, 0};
  CGPoint mouseOnScreen{0, 0};
  // One entry per installation, each holding the complete set of rectangles, so the outer size
  // counts how often the areas were installed.
  std::vector<std::vector<CGRect>> installed;

 protected:
  bool ResignSubviewFocus(const CanvasMouseInput &) override { return resignsSubviewFocus; }
  bool HasScrollView() override { return scrollView; }
  CGSize ScrollViewSize() override { return scrollSize; }
  CGFloat ScrollViewScrollerWidth() override { return scrollerWidth; }
  CGPoint ScrollViewVisibleOrigin() override { return visibleOrigin; }
  // The scroll view fills the window: a window point (y up) from its top left.
  CGPoint ScrollViewPointFromWindow(CGPoint p) override { return CGPointMake(p.x, scrollSize.height - p.y); }
  // Writes the origin back so that the router's next ScrollViewVisibleOrigin call sees the result
  // of this scroll. The point is taken as it is, so any clamping a test observes was done before
  // this call.
  void ScrollClipViewTo(CGPoint point) override {
    clipScrolls.push_back(point);
    visibleOrigin = point;
  }
  void ProcessScrollEvent(const CanvasMouseInput &) override { ++scrollEvents; }
  CGPoint CurrentMouseInView() override { return mouseInView; }
  CGPoint CurrentMouseOnScreen() override { return mouseOnScreen; }
  void InstallTrackingAreas(const std::vector<CGRect> &rects) override { installed.push_back(rects); }
};

// A route canvas with two route layers on a router host, on the virtual clock.
class RouterFixture : public ::testing::Test {
 protected:
  // The clock becomes virtual before anything else is made, and the host comes before the canvas
  // that is created on it. The observer is set up last, so notifications posted while the canvas
  // and its layers are built are not logged.
  void SetUp() override {
    CFClockSetVirtual(true);
    host = new RouterHost(CGSizeMake(200, 100));
    canvas = TSpriteCanvas::CreateWith<RouteCanvas>(host, Options());
    canvas->log = &log;
    // Appended first and therefore below. The upper layer is named "layer", which is why the
    // expected logs say "layer:down" for sprites placed in top.
    bottom = AddLayer("bottom");
    top = AddLayer("layer");
    observer = NoteObserver::Create();
    observer->log = &log;
    observer->Watch({"TSpriteCanvas.MouseDown", "TSpriteCanvas.MouseUp", "TSpriteCanvas.MouseMoved",
                     "TSpriteCanvas.MouseDragged", "TSpriteCanvas.ContextualClick", "TSpriteCanvas.DraggingEntered",
                     "TSpriteCanvas.DraggingUpdated", "TSpriteCanvas.DraggingExited", "TSpriteCanvas.DraggingEnded",
                     "TSpriteCanvas.DraggingPerformedOperation", "TSpriteCanvas.WillScroll",
                     "TSpriteCanvas.Scrolled"});
  }
  // Gives back the references taken in SetUp, AddLayer and AddSprite. The host is deleted after
  // the canvas has been released, since the canvas was created on it and could otherwise reach a
  // deleted object while it goes away.
  void TearDown() override {
    observer->Release();
    for (TSprite *sprite : sprites) sprite->Release();
    for (TSpriteLayer *layer : layers) layer->Release();
    canvas->Release();
    delete host;
    CFClockSetVirtual(false);
  }
  // Called from SetUp and not from a constructor, so an override in a derived fixture is already
  // in effect when the canvas is created.
  virtual CanvasOptions Options() { return 0; }
  // A later layer lies above the earlier ones. The reference from Create is kept in layers and
  // released in TearDown.
  RouteLayer *AddLayer(const std::string &name) {
    RouteLayer *layer = RouteLayer::Create();
    layer->name = name;
    layer->log = &log;
    canvas->AppendLayer(layer);
    layers.push_back(layer);
    return layer;
  }
  // The log is attached last, so nothing that creating the sprite or setting its frame triggers
  // appears in the expected entries. The sprite is released in TearDown; a test may take it off
  // the canvas with Remove, but must not release it as well.
  RouteSprite *AddSprite(TSpriteLayer *layer, CGRect frame, const std::string &name = "sprite") {
    RouteSprite *sprite = TSprite::CreateIn<RouteSprite>(layer);
    sprite->SetFrame(frame);
    sprite->UpdateViewTable();
    sprite->name = name;
    sprite->log = &log;
    sprites.push_back(sprite);
    return sprite;
  }
  // Uses the same numbers for the view and the window point, although the window is y up. That
  // does for plain routing; a test in which the window point matters, as in drag scrolling, has to
  // replace windowPoint afterwards.
  static CanvasMouseInput At(CGFloat x, CGFloat y) {
    CanvasMouseInput input;
    input.viewPoint = input.windowPoint = CGPointMake(x, y);
    return input;
  }
  // One pass of the main run loop in the default mode, which fires the timers that are due without
  // waiting for later ones.
  static void Pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }

  // The first member, so it exists before SetUp runs and is drained after TearDown has released
  // the objects.
  NSAutoreleasePool pool;
  Log log;
  RouterHost *host = nullptr;
  RouteCanvas *canvas = nullptr;
  RouteLayer *bottom = nullptr, *top = nullptr;
  NoteObserver *observer = nullptr;
  std::vector<TSpriteLayer *> layers;
  std::vector<TSprite *> sprites;
};

}  // namespace routertest
