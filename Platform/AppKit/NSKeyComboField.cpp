#include <AppKit/NSKeyComboField.h>

#include <AppKit/NSKeyCodeTranslation.h>
#include <Carbon/CarbonEvents.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

namespace {

// Waits, while it has the focus, for the key that becomes the combination.
class RecorderEdit : public QLineEdit {
public:
  explicit RecorderEdit(NSKeyComboField *field) : field_(field) {
    setReadOnly(true);
    setAlignment(Qt::AlignCenter);
    setPlaceholderText(QStringLiteral("Click to record shortcut"));
  }

protected:
  void keyPressEvent(QKeyEvent *event) override {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (key) {
      case Qt::Key_Shift:
      case Qt::Key_Control:
      case Qt::Key_Alt:
      case Qt::Key_AltGr:
      case Qt::Key_Meta:
      case Qt::Key_Super_L:
      case Qt::Key_Super_R:
        return;  // a modifier alone records nothing yet
      case Qt::Key_Escape:
        if (modifiers == Qt::NoModifier) {
          clearFocus();
          return;
        }
        break;
      case Qt::Key_Backspace:
      case Qt::Key_Delete:
        if (modifiers == Qt::NoModifier) {
          field_->clearKeyCombo();
          clearFocus();
          return;
        }
        break;
      default:
        break;
    }
    const uint16_t keyCode =
        NSMacKeyCodeForQtKey(key, unsigned(event->modifiers()), static_cast<uint32_t>(event->nativeScanCode()));
    field_->recordKey(keyCode, NSModifierFlagsForQtModifiers(unsigned(modifiers)));
    clearFocus();
  }

private:
  NSKeyComboField *field_;
};

// The key's name as the user reads it: the Qt key that the key code stands for.
QString KeyName(uint16_t keyCode) {
  static const int ranges[][2] = {{Qt::Key_Space, Qt::Key_AsciiTilde}, {Qt::Key_Escape, Qt::Key_PageDown},
                                  {Qt::Key_F1, Qt::Key_F20}};
  for (const auto &range : ranges) {
    for (int key = range[0]; key <= range[1]; ++key) {
      if (NSMacKeyCodeForQtKey(key, 0, 0) == keyCode) return QKeySequence(key).toString(QKeySequence::NativeText);
    }
  }
  return QStringLiteral("Key %1").arg(keyCode);
}

}  // namespace

NSKeyComboField::NSKeyComboField(NSRect frame) : NSControl(frame) { setPlatformWidget(new RecorderEdit(this)); }

NSKeyComboField::~NSKeyComboField() = default;

NSDictionary *NSKeyComboField::keyCombo() const {
  NSObject *value = objectValue();
  return value && value->isKindOfClass<NSDictionary>() ? static_cast<NSDictionary *>(value) : nullptr;
}

void NSKeyComboField::setKeyCombo(const NSDictionary *combination) {
  setObjectValue(combination ? combination->copy()->autorelease() : nullptr);
  show();
}

void NSKeyComboField::recordKey(uint16_t keyCode, NSEventModifierFlags flags) {
  if (keyCode == kNSUnknownMacKeyCode) return;
  flags &= NSEventModifierFlagShift | NSEventModifierFlagControl | NSEventModifierFlagOption |
           NSEventModifierFlagCommand;
  NSDictionary *combination = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithInteger(keyCode), NSSTR("keyCode"), NSNumber::numberWithUnsignedInteger(flags),
       NSSTR("modifierFlags")});
  setKeyCombo(combination);
  if (delegate_) delegate_->keyComboFieldDidChange(this);
}

void NSKeyComboField::clearKeyCombo() {
  setKeyCombo(nullptr);
  if (delegate_) delegate_->keyComboFieldDidChange(this);
}

NSString *NSKeyComboField::displayString(uint16_t keyCode, NSEventModifierFlags flags) {
  QString text;
  if (flags & NSEventModifierFlagControl) text += QChar(0x2303);
  if (flags & NSEventModifierFlagOption) text += QChar(0x2325);
  if (flags & NSEventModifierFlagShift) text += QChar(0x21E7);
  if (flags & NSEventModifierFlagCommand) text += QChar(0x2318);
  text += KeyName(keyCode);
  return NSString::stringWithUTF8String(text.toUtf8().constData());
}

void NSKeyComboField::show() {
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  NSDictionary *combination = keyCombo();
  if (!combination) {
    edit->clear();
    return;
  }
  auto integer = [&](const char *key) -> NSUInteger {
    NSObject *value = combination->objectForKey(NSSTR(key));
    return value && value->isKindOfClass<NSNumber>() ? static_cast<NSNumber *>(value)->unsignedIntegerValue() : 0;
  };
  NSString *text = displayString(static_cast<uint16_t>(integer("keyCode")), integer("modifierFlags"));
  edit->setText(QString::fromUtf8(text->UTF8String()));
}

uint32_t NSCarbonModifiersForModifierFlags(NSEventModifierFlags flags) {
  uint32_t modifiers = 0;
  if (flags & NSEventModifierFlagCommand) modifiers |= cmdKey;
  if (flags & NSEventModifierFlagShift) modifiers |= shiftKey;
  if (flags & NSEventModifierFlagOption) modifiers |= optionKey;
  if (flags & NSEventModifierFlagControl) modifiers |= controlKey;
  if (flags & NSEventModifierFlagCapsLock) modifiers |= alphaLock;
  return modifiers;
}
