// The shortcut field shows a combination as this platform names its keys,
// and records the key pressed, not the symbol a modifier made of it.

#include <AppKit/NSKeyCodeTranslation.h>
#include <AppKit/NSKeyComboField.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>

namespace {

TEST(KeyComboFields, ShowTheKeysAsThisPlatformNamesThem) {
  const struct {
    uint16_t keyCode;
    NSEventModifierFlags flags;
    const char *shown;
  } cases[] = {
      {0x12, NSEventModifierFlagCommand | NSEventModifierFlagOption, "Ctrl+Alt+1"},
      {0x13, NSEventModifierFlagCommand | NSEventModifierFlagOption, "Ctrl+Alt+2"},
      {0x12, NSEventModifierFlagCommand | NSEventModifierFlagShift, "Ctrl+Shift+1"},
      {0x28, NSEventModifierFlagCommand, "Ctrl+K"},
      {0x28, NSEventModifierFlagControl, "Meta+K"},
      {0x2C, NSEventModifierFlagOption, "Alt+/"},
      {0x7A, 0, "F1"},
      {0x53, NSEventModifierFlagCommand, "Ctrl+Num+1"},
      {0x0A, NSEventModifierFlagCommand, "Ctrl+Key 10"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(std::string(NSKeyComboField::displayString(c.keyCode, c.flags)->UTF8String()), c.shown) << c.shown;
}

// Ctrl+Alt+1 and Ctrl+Shift+1 as the keyboard hands them: the key is the
// one above the letters marked 1 (X key code 10), whatever symbol the
// modifiers made of it.
TEST(KeyComboFields, RecordTheKeyThatWasPressed) {
  NSAutoreleasePool pool;
  const struct {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    uint32_t x11Keycode;
    const char *shown;
  } cases[] = {
      {Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, 10, "Ctrl+Alt+1"},
      {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 10, "Ctrl+Shift+1"},
      {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 0, "Ctrl+Shift+1"},
  };
  for (const auto &c : cases) {
    auto *field = new NSKeyComboField(NSMakeRect(0, 0, 160, 22));
    auto *edit = static_cast<QLineEdit *>(field->platformWidget());
    QKeyEvent press(QEvent::KeyPress, c.qtKey, c.modifiers, c.x11Keycode, 0, 0);
    QCoreApplication::sendEvent(edit, &press);
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    ASSERT_NE(field->keyCombo(), nullptr) << c.shown;
    field->release();
  }
}

}  // namespace
