// A contextual menu pops up and the call returns while it shows: the press
// that opened it is over, and what the user chooses is performed later, from
// the event loop, once. The menu and the view it was shown for live until it
// has closed, however soon the caller lets go of them.

#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSView.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/Testing/NSRunLoopTesting.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <string>
#include <vector>

#include "WaitUntil.h"

namespace menupopup {

NSString *Text(const char *text) { return NSString::stringWithUTF8String(text); }

// What happened, in order: "act", "did close", "end", "menu gone", "view gone".
using Log = std::vector<std::string>;

class Receiver : public NSObject {
 public:
  explicit Receiver(Log &log) : log_(log) {}
  void act(NSObject *) { log_.push_back("act"); }

 private:
  Log &log_;
};

class ProbeMenu : public NSMenu, public NSMenuDelegate {
 public:
  explicit ProbeMenu(Log &log) : NSMenu(Text("Probe")), log_(log) { setDelegate(this); }
  void menuDidClose(NSMenu *) override { log_.push_back("did close"); }

 protected:
  ~ProbeMenu() override { log_.push_back("menu gone"); }

 private:
  Log &log_;
};

class ProbeView : public NSView {
 public:
  explicit ProbeView(Log &log) : NSView(NSMakeRect(0, 0, 100, 100)), log_(log) {}

 protected:
  ~ProbeView() override { log_.push_back("view gone"); }

 private:
  Log &log_;
};

QMenu *QtMenu(NSMenu *menu) { return static_cast<QMenu *>(menu->platformMenu()); }

void Press(QMenu *menu, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(menu, &press);
}

class MenuPopUp : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver = new Receiver(log);
    menu = new ProbeMenu(log);
    first = menu->addItemWithTitle(Text("First"), SEL(&Receiver::act, "act:"), Text(""));
    first->setTarget(receiver);
    menu->addItemWithTitle(Text("Second"), SEL(&Receiver::act, "act:"), Text(""))->setTarget(receiver);
    view = new ProbeView(log);
    observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
        NSMenuDidEndTrackingNotification, menu, [this](NSNotification *) { log.push_back("end"); });
  }
  void TearDown() override {
    NSNotificationCenter::defaultCenter()->removeObserver(observer);
    receiver->release();
  }

  // Pops the menu up as a right click on the view does and lets go of the
  // menu and the view, as a caller that holds nothing may. Answers whether
  // the call returned with the menu still showing; a call that waits for
  // the menu is released by closing it from a timer.
  bool PopUpAndLetGo() {
    bool closedToReturn = false;
    // Fires only inside a call that waits: it goes with this function.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      closedToReturn = true;
      QtMenu(menu)->close();
    });
    closer.start(0);
    NSEvent *click = NSEvent::mouseEventWithType(NSEventTypeRightMouseDown, NSMakePoint(20, 30), 0, 0, 0, nullptr, 0,
                                                 1, 0);
    NSMenu::popUpContextMenu(menu, click, view);
    closer.stop();
    const bool shown = QtMenu(menu)->isVisible();
    menu->release();
    view->release();
    return shown && !closedToReturn;
  }

  // Until the menu has gone, each try ending the turn as the program's
  // loop does after an event (the notification of the close holds the menu
  // until then).
  bool Gone() {
    return testsupport::ServeEventsUntil([&] {
      NSRunLoopEndTurnForTesting();
      return !log.empty() && log.back() == "menu gone";
    });
  }
  std::string Told() const {
    std::string told;
    for (const std::string &entry : log) told += entry + "; ";
    return told;
  }

  Log log;
  Receiver *receiver = nullptr;
  ProbeMenu *menu = nullptr;
  NSMenuItem *first = nullptr;
  ProbeView *view = nullptr;
  NSObject *observer = nullptr;
};

TEST_F(MenuPopUp, ReturnsWhileTheMenuShowsAndPerformsTheChosenItemOnceAfterItClosed) {
  ASSERT_TRUE(PopUpAndLetGo()) << "the call waited for the menu to close";
  EXPECT_TRUE(log.empty());
  QMenu *shown = QtMenu(menu);
  shown->setActiveAction(static_cast<QAction *>(first->platformAction()));
  Press(shown, Qt::Key_Return);
  ASSERT_TRUE(Gone()) << Told();
  EXPECT_EQ(log, (Log{"act", "did close", "end", "view gone", "menu gone"}));
}

TEST_F(MenuPopUp, EscapeClosesTheMenuAndPerformsNothing) {
  ASSERT_TRUE(PopUpAndLetGo()) << "the call waited for the menu to close";
  Press(QtMenu(menu), Qt::Key_Escape);
  ASSERT_TRUE(Gone()) << Told();
  EXPECT_EQ(log, (Log{"did close", "end", "view gone", "menu gone"}));
}

TEST_F(MenuPopUp, AMenuPoppedUpAgainWhileItShowsMovesAndClosesOnce) {
  menu->retain();
  view->retain();
  ASSERT_TRUE(PopUpAndLetGo());
  const QPoint before = QtMenu(menu)->pos();
  menu->popUpMenuPositioningItem(nullptr, NSMakePoint(300, 200), view);
  EXPECT_TRUE(QtMenu(menu)->isVisible());
  EXPECT_NE(QtMenu(menu)->pos(), before);
  menu->release();
  view->release();
  Press(QtMenu(menu), Qt::Key_Escape);
  ASSERT_TRUE(Gone()) << Told();
  EXPECT_EQ(log, (Log{"did close", "end", "view gone", "menu gone"}));
}

}  // namespace menupopup
