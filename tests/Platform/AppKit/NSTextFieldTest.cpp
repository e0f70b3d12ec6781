// Text fields: the value is what the field shows, Return sends the action,
// and losing the keyboard sends it only when the field is asked to.

#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>

#include <functional>

namespace {

class Target : public NSObject {
 public:
  void changed(NSObject *sender) { seen.push_back(static_cast<NSTextField *>(sender)->stringValue()->UTF8String()); }
  std::vector<std::string> seen;
};

TEST(TextFields, ReturnSendsTheActionWithWhatTheFieldShows) {
  NSAutoreleasePool pool;
  NSTextField *field = new NSTextField(NSMakeRect(0, 0, 120, 22));
  Target *target = new Target();
  field->setTarget(target);
  field->setAction(SEL(&Target::changed, "changed:"));
  field->setStringValue(NSString::stringWithUTF8String("old name"));
  auto *edit = static_cast<QLineEdit *>(field->platformWidget());
  EXPECT_EQ(edit->text().toStdString(), "old name");
  edit->setText(QString::fromUtf8("new \xC3\xA9"));
  EXPECT_STREQ(field->stringValue()->UTF8String(), "new \xC3\xA9");

  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QCoreApplication::sendEvent(edit, &press);
  EXPECT_EQ(target->seen, std::vector<std::string>{"new \xC3\xA9"});

  // Losing the keyboard: nothing, unless asked.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(edit, &out);
  EXPECT_EQ(target->seen.size(), 1u);
  field->setSendsActionOnEndEditing(true);
  QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(edit, &in);
  edit->setText("typed");
  QCoreApplication::sendEvent(edit, &out);
  EXPECT_EQ(target->seen, (std::vector<std::string>{"new \xC3\xA9", "typed"}));
  field->release();
  target->release();
}

// A field's frame is copied from a picture made once for its size, colours
// and state: it still looks as the style's own line edit does in each of them.
TEST(TextFields, AFieldLooksAsTheStylesLineEditInEachState) {
  NSAutoreleasePool pool;
  NSTextField *field = new NSTextField(NSMakeRect(0, 0, 120, 22));
  auto *edit = static_cast<QLineEdit *>(field->platformWidget());
  QLineEdit plain;
  plain.resize(edit->size());
  const struct {
    const char *state;
    std::function<void(QLineEdit *)> change;
  } cases[] = {
      {"as made", [](QLineEdit *) {}},
      {"wider", [](QLineEdit *e) { e->resize(160, 22); }},
      {"disabled", [](QLineEdit *e) { e->setEnabled(false); }},
      {"enabled again, other colours",
       [](QLineEdit *e) {
         e->setEnabled(true);
         QPalette palette = e->palette();
         palette.setColor(QPalette::Base, QColor(200, 40, 40));
         e->setPalette(palette);
       }},
      {"without a frame", [](QLineEdit *e) { e->setFrame(false); }},
  };
  for (const auto &c : cases) {
    c.change(edit);
    c.change(&plain);
    edit->setText("name");
    plain.setText("name");
    const QImage drawn = edit->grab().toImage(), expected = plain.grab().toImage();
    EXPECT_EQ(drawn.size(), expected.size()) << c.state;
    EXPECT_TRUE(drawn == expected) << c.state;
  }
  field->release();
}

// Tab goes from field to field past the labels between them: a field that
// is neither editable nor selectable never takes the keyboard, one that the
// user can still select text in (a path shown read-only) does.
TEST(TextFields, TabPassesOverALabelButNotOverAReadOnlyFieldThatSelects) {
  NSAutoreleasePool pool;
  NSWindow *window = new NSWindow(NSMakeRect(100, 100, 300, 160), NSWindowStyleMaskTitled);
  window->setReleasedWhenClosed(false);
  auto add = [&](CGFloat y, const std::function<void(NSTextField *)> &make) {
    NSTextField *field = new NSTextField(NSMakeRect(10, y, 200, 22));
    field->setStringValue(NSString::stringWithUTF8String("text"));
    make(field);
    window->contentView()->addSubview(field);
    field->release();
    return static_cast<QWidget *>(field->platformWidget());
  };
  QWidget *first = add(130, [](NSTextField *) {});
  QWidget *label = add(100, [](NSTextField *f) {
    f->setSelectable(false);
    f->setBezeled(false);
  });
  QWidget *path = add(70, [](NSTextField *f) { f->setEditable(false); });
  QWidget *last = add(40, [](NSTextField *) {});
  window->makeKeyAndOrderFront(nullptr);
  first->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(first->window()->focusWidget(), first);
  auto tab = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(first->window()->focusWidget(), &press);
    return first->window()->focusWidget();
  };
  EXPECT_EQ(tab(), path) << "Tab stopped on the label";
  EXPECT_EQ(tab(), last);
  EXPECT_NE(label->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  window->close();
  window->release();
}

// A label sized to fit shows its whole text: the text at the field's font,
// with the line edit's inset on each side and room for its caret.
TEST(TextFields, ALabelSizedToFitHoldsItsWholeText) {
  NSAutoreleasePool pool;
  for (const char *text : {"Edge:", "Changed in the last:", "Ein ziemlich langer Titel \xC3\xBC" "ber alles"}) {
    NSTextField *label = new NSTextField(NSMakeRect(5, 5, 10, 22));
    label->setStringValue(NSString::stringWithUTF8String(text));
    label->setSelectable(false);
    label->setBezeled(false);
    label->sizeToFit();
    auto *edit = static_cast<QLineEdit *>(label->platformWidget());
    const qreal needed = QFontMetricsF(edit->font()).horizontalAdvance(edit->text()) + 2 * 2 + 1;
    EXPECT_GE(label->frame().size.width, needed) << text;
    EXPECT_LE(label->frame().size.width, needed + 2) << text << ": no wider than it needs";
    EXPECT_EQ(label->frame().origin.x, 5);
    label->release();
  }
}

// A field nobody types in shows the beginning of a text too long for it,
// whenever the text or the field's kind was set: the first words say what
// it is about. An editable field keeps its caret where typing goes on.
TEST(TextFields, ALabelShowsTheBeginningOfATextTooLongForIt) {
  NSAutoreleasePool pool;
  NSString *text = NSString::stringWithUTF8String(
      "Not saved: the path is a link to something that is not a regular file of this user.");
  const struct {
    const char *what;
    std::function<void(NSTextField *)> make;
    bool beginning;
  } cases[] = {
      {"a label whose text came first",
       [&](NSTextField *f) {
         f->setStringValue(text);
         f->setSelectable(false);
       },
       true},
      {"a label given a new text",
       [&](NSTextField *f) {
         f->setSelectable(false);
         f->setStringValue(text);
       },
       true},
      {"a read-only field",
       [&](NSTextField *f) {
         f->setEditable(false);
         f->setStringValue(text);
       },
       true},
      {"an editable field", [&](NSTextField *f) { f->setStringValue(text); }, false},
  };
  for (const auto &c : cases) {
    NSTextField *field = new NSTextField(NSMakeRect(0, 0, 120, 22));
    c.make(field);
    auto *edit = static_cast<QLineEdit *>(field->platformWidget());
    EXPECT_EQ(edit->cursorPosition() == 0, c.beginning) << c.what << ": " << edit->cursorPosition();
    field->release();
  }
}

}  // namespace
