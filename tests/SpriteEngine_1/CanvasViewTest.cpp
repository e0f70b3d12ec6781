// The platform host view on Qt's offscreen platform: Qt's mouse events reach
// the sprite under the pointer, and drags started on one sprite are dropped on
// another through Qt's own drag events.

#include <AppKit/Testing/NSDraggingTesting.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSData.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "CanvasRouterSupport.h"
#include "SCCanvasOverlay.h"
#include "SCCanvasView.h"
#include "SCDraggingWindow.h"

namespace {

using namespace routertest;

// A route sprite with a drag image, so that StartDrag starts a drag.
class PressDragSprite : public RouteSprite {
  TOBJECT_CLASS(PressDragSprite, RouteSprite)
 public:
  // The caller receives the image with a reference it has to release, as the word Copy says in
  // CoreGraphics. The context and the colour space are released here, since the image does not
  // need them from the test any more.
  CGImageRef CopyDragImage() override {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // With a null buffer the context allocates its own memory. 32 bytes per row are 8 pixels of 4
    // bytes.
    CGContextRef context = CGBitmapContextCreate(nullptr, 8, 8, 8, 32, space, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 8, 8));
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
  }
};
TOBJECT_IMPLEMENT(PressDragSprite)

class CanvasViewTest : public ::testing::Test {
 protected:
  // Builds a real window with the canvas view inside and the route doubles on its canvas. There is
  // no NoteObserver here, so the logs hold no "note:" entries.
  void SetUp() override {
    window = new NSWindow(NSMakeRect(100, 100, 200, 100), NSWindowStyleMaskBorderless);
    // TearDown closes the window and releases it afterwards; if closing released it too, that
    // would be one release too many.
    window->setReleasedWhenClosed(false);
    view = new TSpriteCanvasView(NSMakeRect(0, 0, 200, 100));
    window->contentView()->addSubview(view);
    canvas = TSpriteCanvas::CreateWith<RouteCanvas>(view, 0);
    canvas->log = &log;
    layer = RouteLayer::Create();
    layer->log = &log;
    canvas->AppendLayer(layer);
    a = AddSprite(CGRectMake(10, 10, 40, 40), "a");
    b = AddSprite(CGRectMake(100, 10, 40, 40), "b");
    window->makeKeyAndOrderFront(nullptr);
    // Mouse sends its events straight to this widget, so the pointer is good only as long as the
    // view keeps its platform widget.
    widget = static_cast<QWidget *>(view->platformWidget());
  }
  void TearDown() override {
    // The runners capture locals of the test and the fixture by reference, so none may stay
    // installed after the test that set it.
    NSDragging::setDragRunner(nullptr);
    window->close();
    for (TSprite *sprite : sprites) sprite->Release();
    layer->Release();
    canvas->Release();
    // The superview holds a reference of its own, which goes here; the release below gives back
    // the one from new.
    view->removeFromSuperview();
    view->release();
    window->release();
  }
  // The log is attached after creation, so that setting up leaves it empty. The sprite is released
  // through sprites in TearDown, and a test that releases it earlier has to take it out of that
  // list.
  PressDragSprite *AddSprite(CGRect frame, const std::string &name) {
    PressDragSprite *sprite = TSprite::CreateIn<PressDragSprite>(layer);
    sprite->SetFrame(frame);
    sprite->UpdateViewTable();
    sprite->name = name;
    sprite->log = &log;
    sprites.push_back(sprite);
    return sprite;
  }
  // The event is delivered before the call returns, so its effects can be checked at once. button
  // is the one that changed and buttons those held after the event, hence NoButton for the release
  // of the left one.
  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &e);
  }
  // A point of the (flipped) view in the window's base coordinates.
  NSPoint WindowPoint(CGFloat x, CGFloat y) { return view->convertPointToView(NSMakePoint(x, y), nullptr); }
  static void Pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  // Tells that an entry is there, not where or how often; tests that care about the order compare
  // the whole log.
  static bool Has(const Log &log, const std::string &entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }

  NSAutoreleasePool pool;
  Log log;
  NSWindow *window = nullptr;
  TSpriteCanvasView *view = nullptr;
  RouteCanvas *canvas = nullptr;
  RouteLayer *layer = nullptr;
  PressDragSprite *a = nullptr, *b = nullptr;
  std::vector<TSprite *> sprites;
  QWidget *widget = nullptr;
};

TEST_F(CanvasViewTest, QtsMouseEventsReachTheSpriteUnderThePointer) {
  Mouse(QEvent::MouseButtonPress, QPointF(110, 20), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(b->IsFocused());
  // The press also makes this canvas and its view the shared ones.
  EXPECT_EQ(TSpriteCanvas::SharedCanvas(), canvas);
  EXPECT_EQ(TSpriteCanvasView::sharedCanvasView(), view);
  Mouse(QEvent::MouseButtonRelease, QPointF(110, 20), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(log, (Log{"layer:down", "canvas:down", "b:selected", "b:down", "layer:up", "canvas:up", "b:up",
                      "b:deselected"}));
  EXPECT_EQ(b->clicks, 1);
  EXPECT_EQ(a->clicks, 0);
}

// A window taking moved events and the view's tracking areas both hand the
// view the same move: it is routed once.
TEST_F(CanvasViewTest, AMoveIsRoutedOnceThoughBothTheWindowAndATrackingAreaHandItOver) {
  // Turns on the first of the two ways a move can arrive. The option below and the updated
  // tracking areas turn on the second.
  window->setAcceptsMouseMovedEvents(true);
  canvas->SetOptions(CanvasOptionSet(kCanvasOptionAllowMouseEventsInBackground));
  view->updateTrackingAreas();
  // Two points one apart over a, then one over b: dropping the duplicate must not swallow a real
  // move, however small.
  for (const QPointF &at : {QPointF(20, 20), QPointF(21, 20), QPointF(110, 20)}) {
    log.clear();
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(std::count(log.begin(), log.end(), "layer:moved"), 1) << at.x() << ": " << ::testing::PrintToString(log);
  }
}

TEST_F(CanvasViewTest, ADragStartedOnOneSpriteIsDroppedOnAnother) {
  NSDragOperation delivered = NSDragOperationNone;
  // Takes the place of the platform's drag loop. StartDrag calls it and waits for the result, so
  // delivered is set when StartDrag returns. The point (120, 30) lies inside b, whose frame runs
  // from (100, 10) to (140, 50).
  NSDragging::setDragRunner([&](NSView *source, NSPasteboard *board) {
    EXPECT_EQ(source, view);
    delivered = NSDragging::deliverDrag(view, board, WindowPoint(120, 30), true);
    return delivered;
  });
  a->StartDrag();
  EXPECT_EQ(delivered, NSDragOperationCopy);
  EXPECT_TRUE(Has(log, "b:drag-entered"));
  EXPECT_TRUE(Has(log, "b:prepare"));
  EXPECT_TRUE(Has(log, "b:perform"));
  EXPECT_TRUE(Has(log, "b:drag-ended"));
  EXPECT_FALSE(Has(log, "a:drag-entered"));
  // The source hears of the end last, after the target has finished with the drop.
  EXPECT_EQ(log.back(), "canvas:source-ended");
}

TEST_F(CanvasViewTest, TheCanvassMovingSpriteDroppedOnItselfIsFinishedByTheSpriteDrag) {
  // With this the sprite counts as being moved by the canvas, and the drop on b is finished by the
  // sprite drag itself: b sees the drag pass over it but is not asked to perform.
  a->SetMoving(true);
  NSDragging::setDragRunner([&](NSView *, NSPasteboard *board) {
    return NSDragging::deliverDrag(view, board, WindowPoint(120, 30), true);
  });
  a->StartDrag();
  // Recognised by its token: the drop succeeds without asking the sprite below.
  EXPECT_TRUE(Has(log, "b:drag-updated"));
  EXPECT_FALSE(Has(log, "b:perform"));
}

TEST_F(CanvasViewTest, ASpriteTokenOnADragNotStartedByOurViewsIsIgnored) {
  a->SetMoving(true);
  // The board is filled by hand with the same type and token a real sprite drag would carry, but
  // StartDrag is not called. The token alone must not be enough, so b is asked to perform the drop
  // like any other target.
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  NSString *type = NSString::fromCF(SCGlobals::SpriteDragType());
  board->declareTypesOwner(NSArray::arrayWithObject(type), nullptr);
  CFDataRef token = SCGlobals::CreateSpriteDragData(a);
  board->setDataForType(NSData::fromCF(token), type);
  // Create hands over a reference, given back once the board has its data.
  CFRelease(token);
  EXPECT_EQ(NSDragging::deliverDrag(view, board, WindowPoint(120, 30), true), NSDragOperationCopy);
  EXPECT_TRUE(Has(log, "b:perform"));
}

TEST_F(CanvasViewTest, TheDraggingWindowKeepsTheGrabbedPointUnderThePointer) {
  NSSpriteDraggingController *controller = NSSpriteDraggingController::sharedController();
  EXPECT_FALSE(controller->isDragging());
  canvas->CursorState().location = CGPointMake(20, 15);  // 10 from a's left, 5 from its top
  struct Seen {
    NSRect frame;
    size_t drags;
  };
  // Filled inside the runner, because the dragging window follows the pointer only while the drag
  // lasts; the comparison comes after dragSprite has returned.
  std::vector<Seen> seen;
  // The first point comes twice to show that standing still does not drag the sprite again.
  const std::vector<CGPoint> mice = {{300, 300}, {300, 300}, {340, 280}};
  NSDragging::setDragRunner([&](NSView *, NSPasteboard *board) {
    EXPECT_TRUE(controller->isSpriteDragging(a));
    EXPECT_NE(board->dataForType(NSString::fromCF(SCGlobals::SpriteDragType())), nullptr);
    for (CGPoint m : mice) {
      controller->updateLocationAt(m);
      seen.push_back({controller->window()->frame(), a->drags.size()});
    }
    return NSDragOperationNone;
  });
  controller->dragSprite(a);
  ASSERT_EQ(seen.size(), mice.size());
  for (size_t i = 0; i < mice.size(); ++i) {
    // The grabbed point lies 10 from the left and 5 below the top. On a screen with y up, the
    // pointer at (300, 300) puts the left edge at 290 and the top at 305.
    EXPECT_DOUBLE_EQ(seen[i].frame.origin.x, mice[i].x - 10) << i;
    EXPECT_DOUBLE_EQ(NSMaxY(seen[i].frame), mice[i].y + 5) << i;
    EXPECT_DOUBLE_EQ(seen[i].frame.size.width, 40) << i;
  }
  // The same point twice tells the sprite once.
  EXPECT_EQ(seen[1].drags, seen[0].drags);
  EXPECT_EQ(seen[2].drags, seen[1].drags + 1);
  EXPECT_FALSE(controller->isDragging());
  // The shared controller outlives the test, so it must let go of the sprite when the drag ends.
  EXPECT_EQ(controller->draggingView()->sprite(), nullptr);
}

TEST_F(CanvasViewTest, ASpriteRemovedDuringItsDragIsHeldButNoLongerTold) {
  NSSpriteDraggingController *controller = NSSpriteDraggingController::sharedController();
  size_t before = 0, after = 0;
  NSDragging::setDragRunner([&](NSView *, NSPasteboard *) {
    before = a->drags.size();
    a->Remove();
    // Off the list before the release below, or TearDown would release the sprite a second time.
    sprites.erase(std::find(sprites.begin(), sprites.end(), a));
    a->Release();  // the drag holds the sprite from here on
    Pass();
    controller->updateLocationAt(CGPointMake(400, 400));
    // Reading from a is still possible here because the drag holds a reference; the test has none
    // left.
    after = a->drags.size();
    EXPECT_TRUE(controller->isDragging());
    return NSDragOperationNone;
  });
  controller->dragSprite(a);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(controller->isDragging());
  // The end of the drag sends no release to a sprite that is no longer on the canvas.
  EXPECT_FALSE(Has(log, "a:up"));
}

}  // namespace

namespace {

using namespace routertest;

TEST_F(CanvasViewTest, TheOverlayWindowIsMadeOnceAboveTheHostWindowAndShowsTheCanvasUnderItsSubviews) {
  canvas->AddOverlayWindow(window);
  NSWindow *overlay = canvas->GetOverlayWindow();
  ASSERT_NE(overlay, nullptr);
  // The second call has to keep the first window instead of making another.
  canvas->AddOverlayWindow(window);
  EXPECT_EQ(canvas->GetOverlayWindow(), overlay);
  EXPECT_EQ(overlay->parentWindow(), window);
  EXPECT_TRUE(NSEqualRects(overlay->frame(), window->frame()));
  EXPECT_TRUE(overlay->canBecomeKeyWindow());
  EXPECT_FALSE(overlay->isOpaque());

  auto *content = static_cast<TSpriteCanvasContentView *>(overlay->contentView());
  content->setFrame(NSMakeRect(0, 0, 200, 100));
  NSView *over = new NSView(NSMakeRect(100, 10, 20, 20));  // over sprite b (red)
  content->addSubview(over);
  // The content view holds the subview from here on, so the reference from new is given back.
  over->release();
  const CGImageRef image = content->copyImageOfRect(NSMakeRect(0, 0, 200, 100));
  ASSERT_NE(image, nullptr);
  // Making the image leaves the subview in place.
  EXPECT_EQ(content->subviewCount(), 1);
  spritetest::Bitmap bitmap(CGSizeMake(200, 100));
  // Back to y up, so that the image's top row is the bitmap's row 0.
  CGContextTranslateCTM(bitmap.context, 0, 100);
  CGContextScaleCTM(bitmap.context, 1, -1);
  CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 200, 100), image);
  CGImageRelease(image);
  // The copy of sprite b under the subview, upright; nothing elsewhere.
  EXPECT_EQ(bitmap.RGBA(110, 20) >> 8, 0xff0000u);
  // The low byte of a pixel is its alpha, and shifting it out leaves the colour. The point lies
  // away from the subview and has to be transparent. The 400 opaque pixels counted below are
  // exactly the subview's 20 by 20, although b itself is 40 by 40.
  EXPECT_EQ(bitmap.RGBA(60, 60) & 0xff, 0u);
  EXPECT_EQ(bitmap.CountOpaque(), 20 * 20);
}

}  // namespace

namespace {

using namespace routertest;

TEST_F(CanvasViewTest, TheViewsDrawingPassDrawsTheCanvas) {
  // Has the view draw itself into an image, so the check covers the way from the view's drawing to
  // the canvas and its sprites.
  CGImageRef image = view->copyImageOfRect(view->bounds());
  ASSERT_NE(image, nullptr);
  spritetest::Bitmap bitmap(CGSizeMake(200, 100));
  CGContextTranslateCTM(bitmap.context, 0, 100);
  // Together with the translation this turns the bitmap back to y up, so that the image is drawn
  // upright and pixel positions match points of the flipped view.
  CGContextScaleCTM(bitmap.context, 1, -1);
  CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 200, 100), image);
  CGImageRelease(image);
  // Both sprites, at their places in the flipped view; nothing between them.
  EXPECT_EQ(bitmap.RGBA(20, 20) >> 8, 0xff0000u);
  // The last pixel inside b, whose frame ends at (140, 50), so the size is checked along with the
  // place.
  EXPECT_EQ(bitmap.RGBA(139, 49) >> 8, 0xff0000u);
  EXPECT_EQ(bitmap.RGBA(80, 30) & 0xff, 0u);
  // Just below b. Were the picture upside down, b would cover rows 50 to 90 and this pixel would
  // be red.
  EXPECT_EQ(bitmap.RGBA(120, 60) & 0xff, 0u);
}

}  // namespace
