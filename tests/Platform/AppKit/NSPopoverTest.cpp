// Popovers: where the window goes against the rectangle (flipped views,
// screens without room, clamping), the notifications and delegate calls
// around an animated show and close on the virtual clock, transient closing
// with the delegate's veto, Escape, and the light and dark frames.

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSEventMonitor.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSWindowTesting.h>
#include <AppKit/Testing/NSApplicationTesting.h>
#include <AppKit/Testing/NSEventTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <string>

#include "../CoreGraphics/PixelProbe.h"
#include "AppKitTestSupport.h"

namespace {

class FlippedView : public NSView {
 public:
  using NSView::NSView;
  bool isFlipped() const override { return true; }
};

// A content controller whose view is 200 x 100.
class Content : public NSViewController {
 protected:
  void loadView() override {
    NSView *view = new NSView(NSMakeRect(0, 0, 200, 100));
    setView(view);
    view->release();
  }
};

class Recorder : public NSPopoverDelegate {
 public:
  std::optional<bool> popoverShouldClose(NSPopover *) override {
    log += "should ";
    return answer;
  }
  void popoverWillShow(NSNotification *n) override { note("willShow", n); }
  void popoverDidShow(NSNotification *n) override { note("didShow", n); }
  void popoverWillClose(NSNotification *n) override { note("willClose", n); }
  void popoverDidClose(NSNotification *n) override { note("didClose", n); }
  void note(const char *what, NSNotification *n) {
    log += std::string(what) + (n->object() == popover ? " " : "(wrong object) ");
  }
  std::optional<bool> answer;
  NSPopover *popover = nullptr;
  std::string log;
};

class Popovers : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    const NSRect screen = NSScreen::mainScreen()->visibleFrame();
    host = new NSWindow(screen, NSWindowStyleMaskBorderless);
    host->setReleasedWhenClosed(false);
    plain = new NSView(NSMakeRect(0, 0, screen.size.width, screen.size.height));
    flipped = new FlippedView(NSMakeRect(0, 0, screen.size.width, screen.size.height));
    host->contentView()->addSubview(plain);
    host->contentView()->addSubview(flipped);
    host->orderFront(nullptr);
    popover = new NSPopover();
    content = new Content();
    popover->setContentViewController(content);
    popover->setDelegate(&recorder);
    recorder.popover = popover;
    NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        this, [this](NSNotification *n) { posted += n->name()->UTF8String() + std::string(" "); }, nullptr,
        popover);
  }
  void TearDown() override {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    popover->setAnimates(false);
    popover->close();
    popover->release();
    content->release();
    host->close();
    host->release();
    plain->release();
    flipped->release();
    CFClockSetVirtual(false);
  }
  void wait(double seconds) {
    const int frames = int(std::lround(seconds * 240));
    for (int i = 0; i < frames; ++i) {
      CFClockAdvance(1.0 / 240);
      NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    }
  }
  NSRect screen() const { return NSScreen::mainScreen()->visibleFrame(); }
  // A click of the button in the window, through the application.
  void click(NSWindow *window, NSEventType type = NSEventTypeLeftMouseDown) {
    NSApp->sendEvent(NSEvent::mouseEventWithType(type, NSMakePoint(5, 5), 0, 0, window->windowNumber(), nullptr, 0,
                                                 1, 1));
  }

  NSAutoreleasePool pool;
  NSWindow *host = nullptr;
  NSView *plain = nullptr;
  FlippedView *flipped = nullptr;
  NSPopover *popover = nullptr;
  Content *content = nullptr;
  Recorder recorder;
  std::string posted;
};

// Frame, arrow edge and arrow position for rectangles near the middle and
// the edges of the screen. The window is 212 wide and 124 high above or
// below a rectangle (content, margins of 6, arrow of 12), 224 x 112 beside it.
TEST_F(Popovers, TheWindowSitsOnThePreferredEdgeOrTheOtherWhenThereIsNoRoom) {
  popover->setAnimates(false);
  const NSRect s = screen();
  const CGFloat midX = s.size.width / 2, top = s.size.height;
  struct Case {
    const char *name;
    bool flipped;
    NSRect rect;  // in the view
    NSRectEdge edge;
    NSRect expected;  // in the screen, relative to the screen's origin
    NSRectEdge arrow;
  } cases[] = {
      {"above, plain view", false, NSMakeRect(midX - 20, 100, 40, 40), NSMaxYEdge,
       NSMakeRect(midX - 106, 140, 212, 124), NSMinYEdge},
      {"above, flipped view names its top the minimum y edge", true, NSMakeRect(midX - 20, top - 140, 40, 40),
       NSMinYEdge, NSMakeRect(midX - 106, 140, 212, 124), NSMinYEdge},
      {"below", false, NSMakeRect(midX - 20, 300, 40, 40), NSMinYEdge, NSMakeRect(midX - 106, 176, 212, 124),
       NSMaxYEdge},
      {"no room above: below", false, NSMakeRect(midX - 20, top - 50, 40, 40), NSMaxYEdge,
       NSMakeRect(midX - 106, top - 174, 212, 124), NSMaxYEdge},
      {"right of", false, NSMakeRect(100, 200, 40, 40), NSMaxXEdge, NSMakeRect(140, 164, 224, 112), NSMinXEdge},
      {"no room left: right of", false, NSMakeRect(10, 200, 40, 40), NSMinXEdge, NSMakeRect(50, 164, 224, 112),
       NSMinXEdge},
      {"at the left edge of the screen, kept on it", false, NSMakeRect(0, 100, 20, 40), NSMaxYEdge,
       NSMakeRect(0, 140, 212, 124), NSMinYEdge},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    popover->showRelativeToRect(c.rect, c.flipped ? flipped : plain, c.edge);
    ASSERT_TRUE(popover->isShown());
    NSRect frame = popover->popoverWindow()->frame();
    frame.origin.x -= s.origin.x;
    frame.origin.y -= s.origin.y;
    EXPECT_TRUE(NSEqualRects(frame, c.expected)) << frame.origin.x << "," << frame.origin.y << " " << frame.size.width << "x" << frame.size.height;
    EXPECT_EQ(popover->arrowEdge(), c.arrow);
    // The content view fills the panel beside the arrow.
    const NSRect inContent = content->view()->frame();
    EXPECT_EQ(inContent.size.width, 200);
    EXPECT_EQ(inContent.size.height, 100);
    popover->close();
    EXPECT_FALSE(popover->isShown());
  }
}

// Content larger than the room beside the rectangle: the window lies on the
// screen, on the side with more room, reduced to it; the content view gets
// the smaller frame and the content size stays as set.
TEST_F(Popovers, ContentLargerThanTheRoomShowsReducedOnTheScreen) {
  popover->setAnimates(false);
  const NSRect s = screen();
  const CGFloat midX = s.size.width / 2, midY = s.size.height / 2, top = s.size.height;
  struct Case {
    const char *name;
    NSRect rect;  // in the view
    NSRectEdge edge;
    NSSize content;
    NSRectEdge arrow;  // which tells the side it took
  } cases[] = {
      {"taller than the room above, at the top: below", NSMakeRect(midX - 20, top - 30, 40, 24), NSMaxYEdge,
       NSMakeSize(300, top + 100), NSMaxYEdge},
      {"taller than either side, more room below", NSMakeRect(midX - 20, midY + 40, 40, 20), NSMaxYEdge,
       NSMakeSize(300, top), NSMaxYEdge},
      {"wider than the screen, above", NSMakeRect(midX - 20, 20, 40, 20), NSMaxYEdge,
       NSMakeSize(s.size.width + 200, 100), NSMinYEdge},
      {"wider than either side, more room right", NSMakeRect(midX - 80, midY - 20, 40, 40), NSMinXEdge,
       NSMakeSize(s.size.width, 100), NSMinXEdge},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    popover->setContentSize(c.content);
    popover->showRelativeToRect(c.rect, plain, c.edge);
    ASSERT_TRUE(popover->isShown());
    const NSRect frame = popover->popoverWindow()->frame();
    EXPECT_TRUE(NSContainsRect(s, frame)) << frame.origin.x << "," << frame.origin.y << " " << frame.size.width
                                          << "x" << frame.size.height;
    EXPECT_EQ(popover->arrowEdge(), c.arrow);
    const NSRect shown = content->view()->frame();
    EXPECT_LE(shown.size.width, c.content.width);
    EXPECT_LE(shown.size.height, c.content.height);
    EXPECT_LT(shown.size.width * shown.size.height, c.content.width * c.content.height) << "reduced";
    EXPECT_TRUE(NSEqualSizes(popover->contentSize(), c.content));
    popover->close();
  }
}

// The keyboard gone to another program: a transient popover closes, a turn
// of the loop later, asking its delegate; one its delegate keeps stays
// shown (behind the other windows) until the program is active again; an
// application-defined one is the program's to close.
TEST_F(Popovers, ATransientPopoverClosesWhenTheApplicationIsDeactivated) {
  popover->setAnimates(false);
  auto deactivate = [&] {
    NSApplicationTestAccess::SetActive(NSApp, false);
    wait(0.01);
  };
  NSApplicationTestAccess::SetActive(NSApp, true);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  deactivate();
  EXPECT_TRUE(popover->isShown()) << "application-defined";
  popover->close();

  popover->setBehavior(NSPopoverBehaviorTransient);
  NSApplicationTestAccess::SetActive(NSApp, true);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  recorder.answer = false;
  recorder.log.clear();
  deactivate();
  EXPECT_EQ(recorder.log, "should ");
  EXPECT_TRUE(popover->isShown());
  EXPECT_TRUE(popover->popoverWindow()->isVisible());
  NSApplicationTestAccess::SetActive(NSApp, true);
  EXPECT_TRUE(popover->popoverWindow()->isVisible());

  recorder.answer = std::nullopt;
  recorder.log.clear();
  deactivate();
  EXPECT_EQ(recorder.log, "should willClose didClose ");
  EXPECT_FALSE(popover->isShown());
  NSApplicationTestAccess::SetActive(NSApp, true);
}

TEST_F(Popovers, AnAnimatedPopoverFadesAndPostsWithItselfAsObject) {
  const NSUInteger before = popover->retainCount();
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  EXPECT_EQ(recorder.log, "willShow ");
  EXPECT_EQ(posted, "NSPopoverWillShowNotification ");
  NSWindow *window = popover->popoverWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->alphaValue(), 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(NSApp->keyWindow(), window) << "takes the keyboard";
  pool.drain();
  EXPECT_EQ(popover->retainCount(), before + 1) << "a shown popover keeps itself";
  wait(NSPopover::kFadeDuration / 2);
  EXPECT_GT(window->alphaValue(), 0.2);
  EXPECT_LT(window->alphaValue(), 0.8);
  EXPECT_EQ(recorder.log, "willShow ");
  wait(NSPopover::kFadeDuration);
  EXPECT_EQ(window->alphaValue(), 1);
  EXPECT_EQ(recorder.log, "willShow didShow ");

  popover->close();
  EXPECT_TRUE(popover->isShown()) << "shown until it has faded out";
  wait(NSPopover::kFadeDuration + 0.02);
  EXPECT_FALSE(popover->isShown());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(recorder.log, "willShow didShow willClose didClose ");
  EXPECT_EQ(posted,
            "NSPopoverWillShowNotification NSPopoverDidShowNotification NSPopoverWillCloseNotification "
            "NSPopoverDidCloseNotification ");
  pool.drain();
  EXPECT_EQ(popover->retainCount(), before);
}

TEST_F(Popovers, ATransientPopoverAsksBeforeAClickOutsideClosesIt) {
  popover->setAnimates(false);
  popover->setBehavior(NSPopoverBehaviorTransient);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  recorder.log.clear();

  click(popover->popoverWindow());
  EXPECT_EQ(recorder.log, "") << "a click inside is its own";
  recorder.answer = false;
  click(host);
  EXPECT_EQ(recorder.log, "should ");
  EXPECT_TRUE(popover->isShown());
  // Clicks in other applications come as global events (the first reading
  // only sets the scene). The user left the program: the popover is asked a
  // turn later, once the windows that go then have gone.
  appkit::NoteGlobalPointer(NSMakePoint(5, 5), 0);
  appkit::NoteGlobalPointer(NSMakePoint(5, 5), 1);
  appkit::NoteGlobalPointer(NSMakePoint(5, 5), 0);
  wait(0.05);
  EXPECT_EQ(recorder.log, "should should ");
  EXPECT_TRUE(popover->isShown());

  recorder.answer = std::nullopt;
  click(host, NSEventTypeRightMouseDown);
  EXPECT_EQ(recorder.log, "should should should willClose didClose ");
  EXPECT_FALSE(popover->isShown());
  click(host);
  EXPECT_EQ(recorder.log, "should should should willClose didClose ") << "no monitor left behind";
}

// A press in another program ends a transient popover, also when a late
// report of the keyboard makes the program active again before the popover
// is asked (a loaded machine: the focus the popover took comes through after
// the press).
TEST_F(Popovers, APressInAnotherProgramClosesItThoughTheProgramIsReportedActiveAgain) {
  popover->setAnimates(false);
  popover->setBehavior(NSPopoverBehaviorTransient);
  NSApplicationTestAccess::SetActive(NSApp, true);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  recorder.log.clear();
  appkit::NoteGlobalPointer(NSMakePoint(5, 5), 0);
  appkit::NoteGlobalPointer(NSMakePoint(5, 5), 1);
  appkit::NoteGlobalPointer(NSMakePoint(5, 5), 0);
  NSApplicationTestAccess::SetActive(NSApp, true);
  wait(0.05);
  EXPECT_EQ(recorder.log, "should willClose didClose ");
  EXPECT_FALSE(popover->isShown());
}

// A double click on a subfolder of a browser popover: the first click goes
// into the folder and the popover shrinks, so the second lands outside it,
// where it closes nothing. A click there later is a click elsewhere.
TEST_F(Popovers, TheSecondClickOfADoubleClickBegunInsideClosesNothing) {
  popover->setAnimates(false);
  popover->setBehavior(NSPopoverBehaviorTransient);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  NSWindow *window = popover->popoverWindow();
  const NSPoint inside = NSMakePoint(20, window->frame().size.height - 20);
  const NSPoint onScreen = window->convertPointToScreen(inside);
  recorder.log.clear();
  NSApp->sendEvent(NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, inside, 0, 0, window->windowNumber(), nullptr,
                                               0, 1, 1));
  popover->setContentSize(NSMakeSize(200, 30));
  auto clickThere = [&](NSInteger count) {
    NSApp->sendEvent(NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, host->convertPointFromScreen(onScreen), 0,
                                                 0, host->windowNumber(), nullptr, 0, count, 1));
  };
  clickThere(2);
  EXPECT_EQ(recorder.log, "");
  EXPECT_TRUE(popover->isShown());
  // Once the double-click time has passed, a click there closes it.
  wait(NSEvent::doubleClickInterval() + 0.1);
  clickThere(1);
  EXPECT_EQ(recorder.log, "should willClose didClose ");
  EXPECT_FALSE(popover->isShown());
}

// The same told by the X server's times of the two clicks, however late the
// program handles the second (going into a folder takes long on a loaded
// machine); the second may come from another application's window (a
// global event) or from one of ours.
TEST_F(Popovers, TheServerTimesOfTheTwoClicksTellADoubleClick) {
  const double interval = NSEvent::doubleClickInterval();
  const uint32_t quick = uint32_t(interval * 1000) / 2, slow = uint32_t(interval * 1000) + 50;
  struct Case {
    const char *name;
    uint32_t first, second;
    double handledApart;
    bool global;
    bool closes;
  } cases[] = {
      {"quick, handled late, in our window", 7000, 7000 + quick, interval * 5, false, false},
      {"quick, handled late, elsewhere", 7000, 7000 + quick, interval * 5, true, false},
      {"slow, handled at once, in our window", 7000, 7000 + slow, 0.01, false, true},
      {"slow, handled at once, elsewhere", 7000, 7000 + slow, 0.01, true, true},
      {"quick across the server clock's wrap", 0xFFFFFF80u, 0xFFFFFF80u + quick, interval * 5, true, false},
  };
  popover->setAnimates(false);
  popover->setBehavior(NSPopoverBehaviorTransient);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    popover->setContentSize(NSMakeSize(200, 100));
    popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
    NSWindow *window = popover->popoverWindow();
    const NSPoint inside = NSMakePoint(20, window->frame().size.height - 20);
    const NSPoint onScreen = window->convertPointToScreen(inside);
    recorder.log.clear();
    NSEvent *first = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, inside, 0, 0, window->windowNumber(),
                                                 nullptr, 0, 1, 1);
    first->setServerTime(c.first);
    NSApp->sendEvent(first);
    popover->setContentSize(NSMakeSize(200, 30));
    wait(c.handledApart);
    if (c.global) {
      appkit::NoteGlobalPointer(onScreen, 0, c.second - 1);
      appkit::NoteGlobalPointer(onScreen, 1, c.second);
      appkit::NoteGlobalPointer(onScreen, 0, c.second + 1);
      // A press in another program closes the popover a turn later.
      wait(0.05);
    } else {
      NSEvent *second = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, host->convertPointFromScreen(onScreen),
                                                    0, 0, host->windowNumber(), nullptr, 0, 2, 1);
      second->setServerTime(c.second);
      NSApp->sendEvent(second);
    }
    EXPECT_EQ(recorder.log, c.closes ? "should willClose didClose " : "");
    EXPECT_EQ(popover->isShown(), !c.closes);
    popover->close();
    wait(interval * 2);
  }
}

// A click on a dock's item asks another program for its popover; on a busy
// machine that program reads the press (in another program's window) only
// once the popover shows. A press the server had before the popover showed
// closes nothing, in another program or in one of our windows; one after
// it does, across the server clock's wrap too, and so does one without a
// server time.
TEST_F(Popovers, APressMadeBeforeThePopoverShowedClosesNothing) {
  struct Case {
    const char *name;
    uint32_t shownAt, pressedAt;
    bool global;
    bool closes;
  } cases[] = {
      {"before, elsewhere", 5000, 4990, true, false},
      {"at the same time, elsewhere", 5000, 5000, true, false},
      {"before, in our window", 5000, 4990, false, false},
      {"after, elsewhere", 5000, 5010, true, true},
      {"after, in our window", 5000, 5010, false, true},
      {"after, across the wrap", 0xFFFFFFF0u, 0x10, true, true},
      {"before, across the wrap", 0x10, 0xFFFFFFF0u, true, false},
      {"without a server time, in our window", 5000, 0, false, true},
  };
  struct Restore {
    ~Restore() { NSEventTestAccess::SetServerClock(nullptr); }
  } restore;
  popover->setAnimates(false);
  popover->setBehavior(NSPopoverBehaviorTransient);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NSEventTestAccess::SetServerClock([&c] { return c.shownAt; });
    NSApplicationTestAccess::SetActive(NSApp, true);
    popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
    recorder.log.clear();
    if (c.global) {
      appkit::NoteGlobalPointer(NSMakePoint(5, 5), 0, c.pressedAt - 1);
      appkit::NoteGlobalPointer(NSMakePoint(5, 5), 1, c.pressedAt);
      appkit::NoteGlobalPointer(NSMakePoint(5, 5), 0, c.pressedAt + 1);
    } else {
      NSEvent *press = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, NSMakePoint(5, 5), 0, 0,
                                                   host->windowNumber(), nullptr, 0, 1, 1);
      press->setServerTime(c.pressedAt);
      NSApp->sendEvent(press);
    }
    // A press in another program closes the popover a turn later.
    wait(0.05);
    EXPECT_EQ(recorder.log, c.closes ? "should willClose didClose " : "");
    EXPECT_EQ(popover->isShown(), !c.closes);
    popover->close();
  }
  NSApplicationTestAccess::SetActive(NSApp, true);
}

TEST_F(Popovers, EscapeClosesAndAnApplicationDefinedPopoverIgnoresClicksOutside) {
  popover->setAnimates(false);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  click(host);
  EXPECT_TRUE(popover->isShown());
  NSEvent *escape = NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, 0, 0,
                                              popover->popoverWindow()->windowNumber(), nullptr, NSString::stringWithUTF8String("\x1b"),
                                              NSString::stringWithUTF8String("\x1b"), false, 53);
  NSApp->sendEvent(escape);
  EXPECT_TRUE(popover->isShown()) << "application-defined: the program closes it";

  popover->setBehavior(NSPopoverBehaviorTransient);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  popover->close();
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  recorder.log.clear();
  NSApp->sendEvent(escape);
  EXPECT_EQ(recorder.log, "should willClose didClose ");
}

// A content with a label and a name field below a box: the field takes the
// keys from the moment the popover shows, without a click into it.
class FieldContent : public NSViewController {
 public:
  NSTextField *field = nullptr;

 protected:
  void loadView() override {
    NSView *view = new NSView(NSMakeRect(0, 0, 240, 80));
    NSView *box = new NSView(NSMakeRect(0, 40, 240, 40));
    NSTextField *label = new NSTextField(NSMakeRect(8, 8, 60, 22));
    label->setStringValue(NSString::stringWithUTF8String("Name:"));
    label->setEditable(false);
    label->setBezeled(false);
    box->addSubview(label);
    label->release();
    view->addSubview(box);
    box->release();
    field = new NSTextField(NSMakeRect(8, 6, 224, 22));
    view->addSubview(field);
    field->release();
    setView(view);
    view->release();
  }
};

TEST_F(Popovers, TheFirstFieldTakesTheKeysAsSoonAsThePopoverShows) {
  FieldContent *named = new FieldContent();
  popover->setContentViewController(named);
  popover->setAnimates(false);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  named->view();
  ASSERT_NE(named->field, nullptr);
  EXPECT_EQ(popover->popoverWindow()->firstResponder(), named->field);
  auto *edit = static_cast<QWidget *>(named->field->platformWidget());
  // The window's keys go to the field (the window itself becomes active when
  // the platform says so).
  EXPECT_EQ(edit->window()->focusWidget(), edit) << "the field has no keyboard focus";
  popover->close();
  // Shown again, the field has the keys again.
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  EXPECT_EQ(edit->window()->focusWidget(), edit);
  popover->close();
  popover->setContentViewController(content);
  named->release();
}

// A field first and a slider below it: the field has the keys when the
// popover shows; once the user gave the slider the keyboard (a click on its
// knob), the slider keeps it when the window becomes key again (the window
// had lost the keyboard for a moment and asked for it back).
class SliderContent : public FieldContent {
 public:
  NSSlider *slider = nullptr;

 protected:
  void loadView() override {
    FieldContent::loadView();
    slider = new NSSlider(NSMakeRect(8, 46, 224, 22));
    view()->addSubview(slider);
    slider->release();
  }
};

TEST_F(Popovers, ASliderGivenTheKeyboardKeepsItWhenTheWindowBecomesKeyAgain) {
  SliderContent *sliders = new SliderContent();
  popover->setContentViewController(sliders);
  popover->setAnimates(false);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  NSWindow *window = popover->popoverWindow();
  auto *edit = static_cast<QWidget *>(sliders->field->platformWidget());
  auto *knob = static_cast<QWidget *>(sliders->slider->platformWidget());
  ASSERT_EQ(edit->window()->focusWidget(), edit);
  // Active, as the window system makes a popover that has the keyboard.
  edit->window()->activateWindow();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), edit->window());
  knob->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(knob->window()->focusWidget(), knob);
  EXPECT_EQ(window->firstResponder(), sliders->slider);
  window->makeKeyWindow();
  EXPECT_EQ(knob->window()->focusWidget(), knob) << "the keys went back to the field";
  popover->close();
  popover->setContentViewController(content);
  sliders->release();
}

// A shown popover sized again (its content come in) draws in the window's
// own update, a later turn of the loop, not inside the call that sizes it.
TEST_F(Popovers, AShownPopoverSizedAgainDrawsInALaterTurn) {
  struct CountingView : NSView {
    using NSView::NSView;
    void drawRect(NSRect) override { ++draws; }
    int draws = 0;
  };
  auto *counting = new CountingView(NSMakeRect(0, 0, 200, 100));
  counting->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  content->view()->addSubview(counting);
  counting->release();
  popover->setAnimates(false);
  popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
  NSWindow *window = popover->popoverWindow();
  window->displayIfNeeded();
  const int shown = counting->draws;
  EXPECT_GE(shown, 1);
  popover->setContentSize(NSMakeSize(320, 240));
  EXPECT_EQ(window->frame().size.width, 332);
  EXPECT_EQ(counting->draws, shown) << "nothing drawn inside the call";
  window->displayIfNeeded();
  EXPECT_EQ(counting->draws, shown + 1);
  EXPECT_EQ(counting->frame().size.width, 320);
}

TEST_F(Popovers, TheFrameIsLightOrDarkWithItsArrowTowardsTheRectangle) {
  popover->setAnimates(false);
  for (NSPopoverAppearance appearance : {NSPopoverAppearanceMinimal, NSPopoverAppearanceHUD}) {
    SCOPED_TRACE(appearance);
    popover->setAppearance(appearance);
    popover->showRelativeToRect(NSMakeRect(300, 100, 40, 40), plain, NSMaxYEdge);
    NSWindow *window = popover->popoverWindow();
    window->display();
    CGImageRef image = NSWindowTestAccess::CopyWindowImage(window);
    ASSERT_NE(image, nullptr);
    const int w = int(CGImageGetWidth(image)), h = int(CGImageGetHeight(image));
    // The panel's middle, beside the content view (which draws nothing).
    const Pixel panel = ImagePixel(image, 3, h / 2);
    if (appearance == NSPopoverAppearanceHUD) {
      EXPECT_LT(panel.r, 80) << panel;
    } else {
      EXPECT_GT(panel.r, 200) << panel;
    }
    EXPECT_EQ(panel.a, 255) << "opaque: nothing behind the popover shows through";
    // The arrow: its tip row has colour in the middle and nothing at the sides.
    EXPECT_GT(ImagePixel(image, w / 2, h - 3).a, 100);
    EXPECT_EQ(ImagePixel(image, 3, h - 3).a, 0);
    // Pixel for pixel the outline filled and stroked over the whole window,
    // however the frame goes about drawing it.
    Bitmap drawn(w, h), outline(w, h);
    CGContextDrawImage(drawn.context(), CGRectMake(0, 0, w, h), image);
    CGPathRef path = popover->copyFramePath(window->contentView());
    ASSERT_NE(path, nullptr);
    const bool dark = appearance == NSPopoverAppearanceHUD;
    CGContextSetRGBFillColor(outline.context(), dark ? 0.17 : 0.96, dark ? 0.17 : 0.96, dark ? 0.18 : 0.96, 1);
    CGContextSetRGBStrokeColor(outline.context(), dark ? 0.45 : 0.55, dark ? 0.45 : 0.55, dark ? 0.45 : 0.55, 0.8);
    CGContextSetLineWidth(outline.context(), 1);
    CGContextAddPath(outline.context(), path);
    CGContextDrawPath(outline.context(), kCGPathFillStroke);
    CGPathRelease(path);
    int differing = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) differing += !Near(drawn.at(x, y), outline.at(x, y));
    EXPECT_EQ(differing, 0) << "of " << w << "x" << h;
    CGImageRelease(image);
    popover->close();
  }
}

}  // namespace
