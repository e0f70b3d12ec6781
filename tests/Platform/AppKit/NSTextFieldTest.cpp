// Text fields: the value is what the field shows, Return sends the action,
// and losing the keyboard sends it only when the field is asked to.

#include <AppKit/NSTextField.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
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

}  // namespace
