// The in-place editor: it grows with its text (to both sides when centred,
// to the right otherwise) up to its maximum width, tells its owner in order,
// is the one shared editor, and closes when editing ends, when its window
// loses the keyboard (unless a sheet is open or the delegate says no) and
// when the application is deactivated.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <string>
#include <vector>

#include "TObjectUnit.h"
#include "UContextualEditor.h"

namespace {

class Owner : public TObject, public IContextualEditorDelegate {
  TOBJECT_CLASS(Owner, TObject)
 public:
  void HandleContextualEditorTextDidChange(NSTextView *) override { calls.push_back("change"); }
  void HandleContextualEditorDidEndEditing(NSTextView *view) override {
    calls.push_back("end");
    text = view->string()->UTF8String();
  }
  void HandleContextualEditorWillClose(NSTextView *) override { calls.push_back("close"); }
  void HandleContextualEditorWillShow(NSTextView *) override { calls.push_back("show"); }
  void HandleContextualEditorAdjustFrame(NSTextView *, CGRect &) override {
    if (calls.empty() || calls.back() != "adjust") calls.push_back("adjust");
  }
  std::vector<std::string> calls;
  std::string text;
};
TOBJECT_IMPLEMENT(Owner)

class Refusing : public NSResponder, public NSContextualWindowDelegate {
 public:
  std::optional<bool> shouldCloseForWindowResignation(NSWindow *) override { return false; }
};

void Type(NSTextView *view, int key, const char *text) {
  auto *widget = static_cast<QWidget *>(view->platformWidget());
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromUtf8(text));
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromUtf8(text));
  QApplication::sendEvent(widget, &release);
}

void TypeText(NSTextView *view, const std::string &text) {
  for (char c : text) Type(view, c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : Qt::Key_Space, std::string(1, c).c_str());
}

class ContextualEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = new NSWindow(NSMakeRect(100, 100, 400, 300), NSWindowStyleMaskBorderless);
    view = new NSView(NSMakeRect(0, 0, 400, 300));
    parent->setContentView(view);
    parent->orderFront(nullptr);
    owner = Owner::Create();
  }
  void TearDown() override {
    NSContextualEditorController::closeEditor();
    { NSAutoreleasePool drain; }
    owner->Release();
    view->release();
    parent->close();
    parent->release();
  }
  // A shown editor of the owner; the caller's reference is given up, as
  // owners do.
  NSContextualEditorController *Show(const char *text, NSTextAlignment alignment, CGRect at, CGFloat maximumWidth = 300) {
    auto *editor = new NSContextualEditorController();
    NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
    attributes->setObjectForKey(NSFont::systemFontOfSize(12), NSFontAttributeName);
    editor->setText(NSSTR(text), alignment, attributes, NSMakeRange(0, 2147483647), false);
    editor->setMaximumWidth(maximumWidth);
    editor->setFieldEditor(true);
    editor->setDrawFocusFrame(true);
    editor->setEditorDelegate(owner);
    editor->showAtRect(at, view);
    editor->release();
    return editor;
  }

  NSAutoreleasePool pool;
  NSWindow *parent = nullptr;
  NSView *view = nullptr;
  Owner *owner = nullptr;
};

// Typing widens a centred editor about the frame's middle and a left-aligned
// one to the right only, never past the maximum width (plus the inset).
TEST_F(ContextualEditorTest, TheEditorGrowsWithItsText) {
  for (NSTextAlignment alignment : {NSTextAlignmentCenter, NSTextAlignmentLeft}) {
    const CGRect frame = CGRectMake(100, 50, 60, 16);
    NSContextualEditorController *editor = Show("ab", alignment, frame, 150);
    const CGRect before = editor->textFrame();
    TypeText(editor->textView(), "cdefgh");
    const CGRect after = editor->textFrame();
    EXPECT_GT(after.size.width, before.size.width + 20) << alignment;
    if (alignment == NSTextAlignmentCenter) {
      EXPECT_NEAR(CGRectGetMidX(after), CGRectGetMidX(frame), 1);
      EXPECT_NEAR(CGRectGetMidX(before), CGRectGetMidX(frame), 1);
    } else {
      EXPECT_EQ(after.origin.x, frame.origin.x);
    }
    // The window lies over the parent view where the text is.
    const NSRect window = editor->window()->frame();
    const NSRect expected = parent->convertRectToScreen(view->convertRectToView(after, nullptr));
    EXPECT_LE(window.origin.x, expected.origin.x);
    EXPECT_GE(NSMaxX(window), NSMaxX(expected));
    EXPECT_GT(editor->window()->level(), parent->level());

    TypeText(editor->textView(), "a long run of words that wraps at the maximum");
    const CGRect wrapped = editor->textFrame();
    EXPECT_LE(wrapped.size.width, 150 + 1);
    EXPECT_GT(wrapped.size.height, after.size.height) << "more lines, not more width";
    NSContextualEditorController::closeEditor();
    { NSAutoreleasePool drain; }
  }
}

// Return ends editing: the owner hears of the end, with the typed text,
// before the editor goes away; the frame is adjusted before the showing.
TEST_F(ContextualEditorTest, TheOwnerIsToldInOrder) {
  {
    NSAutoreleasePool inner;
    NSContextualEditorController *editor = Show("Old name", NSTextAlignmentCenter, CGRectMake(20, 20, 80, 16));
    EXPECT_EQ(NSContextualEditorController::sharedEditor(), editor);
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"adjust", "show"}));
    EXPECT_EQ(editor->textView()->selectedRange().length, 8u) << "everything selected";
    TypeText(editor->textView(), "new");
    Type(editor->textView(), Qt::Key_Return, "\r");
    EXPECT_EQ(owner->text, "new") << "Return is not text in a field editor";
    EXPECT_FALSE(editor->window()->isVisible());
  }
  EXPECT_EQ(NSContextualEditorController::sharedEditor(), nullptr);
  const std::vector<std::string> &calls = owner->calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.back(), "close");
  EXPECT_EQ(calls[calls.size() - 2], "end");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "end"), 1) << "ended once";
  EXPECT_NE(std::find(calls.begin(), calls.end(), "change"), calls.end());
}

// Escape puts the first text back and ends editing.
TEST_F(ContextualEditorTest, EscapeCancelsTheEdit) {
  {
    NSAutoreleasePool inner;
    NSContextualEditorController *editor = Show("Kept", NSTextAlignmentLeft, CGRectMake(20, 20, 80, 16));
    TypeText(editor->textView(), "gone");
    Type(editor->textView(), Qt::Key_Escape, "\x1b");
    EXPECT_EQ(owner->text, "Kept");
  }
  EXPECT_EQ(owner->calls.back(), "close");
}

// One shared editor: showing another replaces it, closeEditor closes the
// shown one, and does nothing when there is none.
TEST_F(ContextualEditorTest, OneSharedEditor) {
  NSContextualEditorController::closeEditor();
  Owner *second = Owner::Create();
  {
    NSAutoreleasePool inner;
    NSContextualEditorController *first = Show("one", NSTextAlignmentLeft, CGRectMake(10, 10, 50, 16));
    // (Kept open when the second takes the keyboard.)
    first->setBehavior(NSContextualWindowController::kCloseNever);
    auto *other = new NSContextualEditorController();
    other->setText(NSSTR("two"), NSTextAlignmentLeft, nullptr, NSMakeRange(0, 0), false);
    other->setEditorDelegate(second);
    other->showAtRect(CGRectMake(10, 100, 50, 16), view);
    other->release();
    EXPECT_EQ(NSContextualEditorController::sharedEditor(), other);
    NSContextualEditorController::closeEditor();
    EXPECT_FALSE(other->window()->isVisible());
    EXPECT_TRUE(first->window()->isVisible()) << "only the shared one closes";
    first->close();
  }
  EXPECT_EQ(second->calls.back(), "close");
  EXPECT_EQ(owner->calls.back(), "close");
  EXPECT_EQ(NSContextualEditorController::sharedEditor(), nullptr);
  second->Release();
}

// Losing the keyboard closes; a sheet keeps the window until it ends; a
// delegate may keep it open, but deactivation still closes it.
TEST_F(ContextualEditorTest, ClosingWhenTheKeyboardGoesElsewhere) {
  NSApp->activateIgnoringOtherApps(true);
  NSAutoreleasePool inner;
  NSContextualEditorController *editor = Show("text", NSTextAlignmentLeft, CGRectMake(10, 10, 50, 16));
  NSWindow *window = editor->window();
  window->retain();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->postNotificationNameObject(NSWindowWillBeginSheetNotification, window);
  window->resignKeyWindow();
  EXPECT_TRUE(window->isVisible()) << "a sheet keeps it";
  center->postNotificationNameObject(NSWindowDidEndSheetNotification, window);
  EXPECT_EQ(editor->behavior(), NSContextualWindowController::kCloseOnResignation);

  auto *refusing = new Refusing();
  editor->setDelegate(refusing);
  refusing->release();
  window->resignKeyWindow();
  EXPECT_TRUE(window->isVisible()) << "the delegate keeps it";
  NSApp->deactivate();
  EXPECT_FALSE(window->isVisible()) << "deactivation closes it";
  window->release();
  NSApp->activateIgnoringOtherApps(true);
}

// A right click ends the editing and opens a menu, whose loop runs before
// the closed editor goes away at the end of the turn: the owner hears of the
// close at once (it draws its title again, and its object takes the name),
// and the editor is no longer the shared one that a new title field would
// find.
TEST_F(ContextualEditorTest, TheOwnerHearsOfTheCloseBeforeTheEditorGoesAway) {
  NSAutoreleasePool inner;
  NSContextualEditorController *editor = Show("text", NSTextAlignmentLeft, CGRectMake(10, 10, 50, 16));
  editor->retain();  // as the turn's pool keeps it
  NSContextualEditorController::closeEditor();
  EXPECT_FALSE(editor->window()->isVisible());
  ASSERT_FALSE(owner->calls.empty());
  EXPECT_EQ(owner->calls.back(), "close");
  EXPECT_EQ(NSContextualEditorController::sharedEditor(), nullptr);
  const size_t told = owner->calls.size();
  editor->release();
  { NSAutoreleasePool drain; }
  EXPECT_EQ(owner->calls.size(), told) << "told once";
}

TEST_F(ContextualEditorTest, LosingTheKeyboardClosesTheEditor) {
  {
    NSAutoreleasePool inner;
    NSContextualEditorController *editor = Show("text", NSTextAlignmentLeft, CGRectMake(10, 10, 50, 16));
    editor->window()->resignKeyWindow();
    EXPECT_FALSE(editor->window()->isVisible());
  }
  EXPECT_EQ(owner->calls.back(), "close");
}

}  // namespace
