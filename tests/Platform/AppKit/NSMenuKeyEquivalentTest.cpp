// The application's main menu acts through its key equivalents while one of
// the application's windows is key: each item is validated just before it
// acts, a refused one does nothing, and keys that are no key equivalent go
// on to the window. Actions without a target travel the responder chain to
// the application's delegate.

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace menukeystest {

// The window's first responder: records the keys that reach the window.
class KeyRecorder : public NSView {
 public:
  using NSView::NSView;
  bool acceptsFirstResponder() override { return true; }
  void keyDown(NSEvent *event) override { keys.push_back(event->charactersIgnoringModifiers()->UTF8String()); }
  std::vector<std::string> keys;
};

// The application's delegate: the end of every action's road, and the
// validator of the items without a target.
class Commands : public NSObject, public NSApplicationDelegate, public NSMenuItemValidation {
 public:
  void first(NSObject *) { acted.push_back("first"); }
  void shifted(NSObject *) { acted.push_back("shifted"); }
  void control(NSObject *) { acted.push_back("control"); }
  void refused(NSObject *) { acted.push_back("refused"); }
  void hiding(NSObject *) { acted.push_back("hiding"); }
  void question(NSObject *) { acted.push_back("question"); }
  bool validateMenuItem(NSMenuItem *item) override {
    validated.push_back(item->title()->UTF8String());
    if (item->action() == SEL(&Commands::hiding)) item->setHidden(hideOnValidation);
    return !(item->action() == SEL(&Commands::refused)) || allowRefused;
  }
  std::vector<std::string> acted;
  std::vector<std::string> validated;
  bool allowRefused = false;
  bool hideOnValidation = true;
};

class MenuKeyEquivalents : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication *app = NSApplication::sharedApplication();
    previousDelegate = app->delegate();
    previousMenu = app->mainMenu();
    if (previousMenu) previousMenu->retain();
    commands = new Commands();
    app->setDelegate(commands);
    window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
    window->setReleasedWhenClosed(false);
    recorder = new KeyRecorder(NSMakeRect(0, 0, 100, 100));
    window->contentView()->addSubview(recorder);
    window->makeKeyAndOrderFront(nullptr);
    window->makeFirstResponder(recorder);

    auto *main = new NSMenu(NSSTR("Main"));
    auto *submenu = new NSMenu(NSSTR("File"));
    auto add = [&](const char *title, const SEL &action, const char *key, NSEventModifierFlags mask) {
      NSMenuItem *item = submenu->addItemWithTitle(NSString::stringWithUTF8String(title), action,
                                                   NSString::stringWithUTF8String(key));
      item->setKeyEquivalentModifierMask(mask);
      return item;
    };
    add("First", SEL(&Commands::first), "a", NSEventModifierFlagCommand);
    add("Shifted", SEL(&Commands::shifted), "A", NSEventModifierFlagCommand);
    add("Control", SEL(&Commands::control), "1", NSEventModifierFlagControl);
    add("Refused", SEL(&Commands::refused), "x", NSEventModifierFlagCommand);
    add("Hiding", SEL(&Commands::hiding), "h", NSEventModifierFlagCommand);
    add("Question", SEL(&Commands::question), "?", NSEventModifierFlagCommand);
    main->addItemWithTitle(NSSTR("File"), SEL(), NSString::string())->setSubmenu(submenu);
    submenu->release();
    app->setMainMenu(main);
    main->release();
  }
  void TearDown() override {
    NSApplication *app = NSApplication::sharedApplication();
    app->setMainMenu(previousMenu);
    if (previousMenu) previousMenu->release();
    app->setDelegate(previousDelegate);
    window->close();
    recorder->release();
    window->release();
    commands->release();
  }

  void Press(const char *key, NSEventModifierFlags flags) {
    NSString *text = NSString::stringWithUTF8String(key);
    NSEvent *event = NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, 0, window->windowNumber(),
                                               nullptr, text, text, false, 0);
    NSApplication::sharedApplication()->sendEvent(event);
  }

  NSApplicationDelegate *previousDelegate = nullptr;
  NSMenu *previousMenu = nullptr;
  Commands *commands = nullptr;
  NSWindow *window = nullptr;
  KeyRecorder *recorder = nullptr;
};

TEST_F(MenuKeyEquivalents, MatchingKeysActAndTheOthersReachTheWindow) {
  constexpr NSEventModifierFlags kCommand = NSEventModifierFlagCommand;
  constexpr NSEventModifierFlags kShift = NSEventModifierFlagShift;
  struct Case {
    const char *key;
    NSEventModifierFlags flags;
    const char *acted;   // the action that ran, "" for none
    const char *window;  // the key the window got, "" for none
  };
  const Case cases[] = {
      {"a", kCommand, "first", ""},
      {"A", kCommand | kShift, "shifted", ""},  // an upper-case key equivalent needs Shift
      {"a", kCommand | NSEventModifierFlagCapsLock, "first", ""},
      {"1", NSEventModifierFlagControl, "control", ""},
      {"1", kCommand, "", "1"},                   // Command is not Control
      {"a", 0, "", "a"},                          // typing
      {"a", NSEventModifierFlagOption, "", "a"},  // neither Command nor Control
      {"a", kCommand | NSEventModifierFlagOption, "", "a"},
      {"z", kCommand, "", "z"},              // no item has it
      {"?", kCommand | kShift, "question", ""},  // Shift is part of the character
      {"x", kCommand, "", ""},               // refused by validation: taken, and nothing happens
      {"h", kCommand, "", ""},               // hidden by validation
  };
  for (const Case &c : cases) {
    commands->acted.clear();
    recorder->keys.clear();
    Press(c.key, c.flags);
    SCOPED_TRACE(std::string(c.key) + " with flags " + std::to_string(c.flags));
    EXPECT_EQ(commands->acted, c.acted[0] ? std::vector<std::string>{c.acted} : std::vector<std::string>{});
    EXPECT_EQ(recorder->keys, c.window[0] ? std::vector<std::string>{c.window} : std::vector<std::string>{});
  }
}

TEST_F(MenuKeyEquivalents, EachItemIsValidatedJustBeforeItActs) {
  Press("x", NSEventModifierFlagCommand);
  EXPECT_TRUE(commands->acted.empty());
  commands->allowRefused = true;  // the state changed since: the next press sees it
  Press("x", NSEventModifierFlagCommand);
  EXPECT_EQ(commands->acted, std::vector<std::string>{"refused"});
  EXPECT_EQ(commands->validated, (std::vector<std::string>{"Refused", "Refused"}));

  // An item hidden by one validation is matched again once shown.
  Press("h", NSEventModifierFlagCommand);
  commands->hideOnValidation = false;
  NSMenu *file = NSApplication::sharedApplication()->mainMenu()->itemAtIndex(0)->submenu();
  file->itemWithTitle(NSSTR("Hiding"))->setHidden(false);
  Press("h", NSEventModifierFlagCommand);
  EXPECT_EQ(commands->acted, (std::vector<std::string>{"refused", "hiding"}));
}

TEST_F(MenuKeyEquivalents, ActionsWithoutTargetEndAtTheDelegate) {
  NSApplication *app = NSApplication::sharedApplication();
  EXPECT_EQ(app->targetForActionToFrom(SEL(&Commands::first), nullptr, nullptr), commands);
  EXPECT_TRUE(app->sendActionToFrom(SEL(&Commands::first), nullptr, nullptr));
  EXPECT_TRUE(app->tryToPerformWith(SEL(&Commands::shifted), nullptr));
  EXPECT_EQ(commands->acted, (std::vector<std::string>{"first", "shifted"}));
  // A target that does not understand it: nobody takes it.
  EXPECT_FALSE(app->sendActionToFrom(SEL(&Commands::first), recorder, nullptr));
  EXPECT_EQ(app->targetForActionToFrom(SEL(&Commands::first), recorder, nullptr), nullptr);
  // Without a delegate the application alone is asked.
  app->setDelegate(nullptr);
  EXPECT_FALSE(app->tryToPerformWith(SEL(&Commands::first), nullptr));
  EXPECT_EQ(commands->acted.size(), 2u);
}

}  // namespace menukeystest
