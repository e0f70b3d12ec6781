// Text fields: the value is what the field shows, Return sends the action,
// and losing the keyboard sends it only when the field is asked to.

#include <AppKit/NSTextField.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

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

}  // namespace
