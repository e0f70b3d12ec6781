// Controls send their actions: to their target, or along the key window's
// responder chain when they have none.

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QPushButton>

#include <vector>

#include "AppKitTestSupport.h"

namespace {

// Being a view, it can serve both as an explicit target and as a link in a window's responder
// chain. It notes the senders in order, so a test can tell who sent an action and how often.
class Receiver : public NSView {
 public:
  using NSView::NSView;
  bool acceptsFirstResponder() override { return true; }
  void act(NSObject *sender) { senders.push_back(sender); }
  // Has the same signature as act, so the two selectors can be told apart only by the member they
  // point to.
  void other(NSObject *) {}
  std::vector<NSObject *> senders;
};

TEST(Controls, SelectorsCompareByMemberAndReachOnlyTheirClass) {
  const SEL act(&Receiver::act, "act:");
  // One selector carries a name and the other none, yet they are equal: the name takes no part in
  // the comparison.
  EXPECT_TRUE(act == SEL(&Receiver::act));
  EXPECT_FALSE(act == SEL(&Receiver::other));
  auto *receiver = new Receiver(NSZeroRect);
  auto *stranger = new NSView(NSZeroRect);
  EXPECT_TRUE(NSSendAction(act, receiver, stranger));
  // A plain NSView is not a Receiver, so the call must report failure without running act. The
  // list below, with a single sender, confirms it.
  EXPECT_FALSE(NSSendAction(act, stranger, receiver));
  EXPECT_EQ(receiver->senders, (std::vector<NSObject *>{stranger}));
  stranger->release();
  receiver->release();
}

TEST(Controls, ClicksCycleStatesAndSendTheAction) {
  auto *receiver = new Receiver(NSZeroRect);
  auto *box = new NSButton(NSMakeRect(0, 0, 80, 20));
  box->setButtonType(NSButtonTypeSwitch);
  box->setAllowsMixedState(true);
  box->setTarget(receiver);
  box->setAction(SEL(&Receiver::act));
  auto *qt = static_cast<QAbstractButton *>(box->platformWidget());
  std::vector<NSControlStateValue> states;
  for (int i = 0; i < 3; ++i) {
    // Clicking the Qt widget takes the user's route, from the toolkit back to the control.
    // Starting from off, three clicks give mixed, on and off again.
    qt->click();
    states.push_back(box->state());
  }
  EXPECT_EQ(states, (std::vector<NSControlStateValue>{NSControlStateValueMixed, NSControlStateValueOn,
                                                      NSControlStateValueOff}));
  EXPECT_EQ(receiver->senders.size(), 3u);
  EXPECT_EQ(receiver->senders[0], box);
  box->setEnabled(false);
  box->performClick(nullptr);
  EXPECT_EQ(receiver->senders.size(), 3u);  // a disabled control sends nothing
  box->release();
  receiver->release();
}

TEST(Controls, WithoutATargetTheResponderChainTakesTheAction) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
  // The test keeps its own reference past close() and releases the window itself at the end.
  window->setReleasedWhenClosed(false);
  auto *receiver = new Receiver(NSMakeRect(0, 0, 100, 100));
  auto *leaf = new Receiver(NSMakeRect(0, 0, 10, 10));
  window->contentView()->addSubview(receiver);
  receiver->addSubview(leaf);
  window->makeKeyAndOrderFront(nullptr);
  // Both the leaf and the view around it can handle act, so the action must stop at the first
  // responder, the leaf.
  window->makeFirstResponder(leaf);

  auto *item = new NSMenuItem(NSString::stringWithUTF8String("Do"), SEL(&Receiver::act), nullptr);
  // No target was set on the item, so the action has to find its way through the key window.
  static_cast<QAction *>(item->platformAction())->trigger();
  EXPECT_EQ(leaf->senders, (std::vector<NSObject *>{item}));
  item->setEnabled(false);
  item->performAction();
  EXPECT_EQ(leaf->senders.size(), 1u);
  item->release();

  auto *popup = new NSPopUpButton(NSMakeRect(0, 0, 100, 20));
  popup->addItemWithTitle(NSString::stringWithUTF8String("One"));
  popup->addItemWithTitle(NSString::stringWithUTF8String("Two"));
  popup->setAction(SEL(&Receiver::act));
  auto *combo = static_cast<QComboBox *>(popup->platformWidget());
  // Emitting the signal does not move the combo box's own index, so the pop-up must take its
  // selection from the argument. The pop-up was never put in the window, yet its action still
  // reaches the key window's first responder.
  QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 1));
  EXPECT_EQ(popup->indexOfSelectedItem(), 1);
  EXPECT_EQ(leaf->senders.back(), popup);
  popup->release();

  window->close();
  leaf->release();
  receiver->release();
  window->release();
}

// Return and Enter typed in a window click its default button (the one whose
// key equivalent is Return), drawn as such; Escape the one whose key is
// Escape; a disabled or hidden one is not clicked, and a key with a modifier
// clicks nothing.
TEST(Controls, KeysInAWindowClickTheButtonsTheyName) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 300, 100), NSWindowStyleMaskTitled);
  window->setReleasedWhenClosed(false);
  auto *receiver = new Receiver(NSZeroRect);
  auto button = [&](const char *title, const char *key) {
    auto *made = new NSButton(NSMakeRect(0, 0, 80, 20));
    made->setTitle(NSString::stringWithUTF8String(title));
    made->setKeyEquivalent(NSString::stringWithUTF8String(key));
    made->setTarget(receiver);
    made->setAction(SEL(&Receiver::act));
    window->contentView()->addSubview(made);
    // The content view keeps the button alive from here on, so the returned pointer is good as
    // long as the window holds it.
    made->release();
    return made;
  };
  NSButton *ok = button("OK", "\r");
  NSButton *cancel = button("Cancel", "\x1b");
  EXPECT_TRUE(static_cast<QPushButton *>(ok->platformWidget())->isDefault());
  EXPECT_FALSE(static_cast<QPushButton *>(cancel->platformWidget())->isDefault());
  // Hands a key event straight to the window and returns the button it clicked. Comparing the
  // count before and after keeps an earlier sender from passing for a new click; null means
  // nothing was sent.
  auto type = [&](unsigned short code, const char *text, NSEventModifierFlags flags = 0) {
    const size_t before = receiver->senders.size();
    window->keyDown(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, 0, window->windowNumber(),
                                              nullptr, NSString::stringWithUTF8String(text),
                                              NSString::stringWithUTF8String(text), false, code));
    return receiver->senders.size() > before ? receiver->senders.back() : nullptr;
  };
  EXPECT_EQ(type(0x24, "\r"), ok);
  // Enter arrives with the text 0x03 instead of a carriage return and must still find the button
  // whose key is Return.
  EXPECT_EQ(type(0x4C, "\x03"), ok);
  EXPECT_EQ(type(0x35, "\x1b"), cancel);
  EXPECT_EQ(type(0x24, "\r", NSEventModifierFlagShift), nullptr);
  ok->setEnabled(false);
  EXPECT_EQ(type(0x24, "\r"), nullptr);
  cancel->setHidden(true);
  EXPECT_EQ(type(0x35, "\x1b"), nullptr);
  window->close();
  window->release();
  // The receiver goes last, since the buttons name it as their target until the window is gone.
  receiver->release();
}

}  // namespace
