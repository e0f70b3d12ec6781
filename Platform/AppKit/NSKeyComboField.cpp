/*
 * Records a keyboard shortcut from the next key press and shows it as text. The line edit inside
 * the control passes the press to recordKey, which stores key code and modifier flags as a
 * dictionary in the control's object value; show then reads that dictionary back and writes its
 * name into the edit. The delegate hears of recorded and cleared shortcuts, but not of a direct
 * setKeyCombo.
 */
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
    // Without the keypad bit, the tests for a bare key below work wherever the key sits. The
    // lookup further down still takes the event's full modifiers, because there the bit tells
    // keypad digits from the others.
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
        // Only a bare Escape cancels and leaves the stored shortcut alone. With a modifier it is
        // recorded like other keys, and the same goes for Backspace and Delete, which otherwise
        // clear.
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

}  // namespace

NSKeyComboField::NSKeyComboField(NSRect frame) : NSControl(frame) { setPlatformWidget(new RecorderEdit(this)); }

NSKeyComboField::~NSKeyComboField() = default;

NSDictionary *NSKeyComboField::keyCombo() const {
  NSObject *value = objectValue();
  return value && value->isKindOfClass<NSDictionary>() ? static_cast<NSDictionary *>(value) : nullptr;
}

void NSKeyComboField::setKeyCombo(const NSDictionary *combination) {
  // The field holds its own copy, handed over autoreleased, so later changes to the caller's
  // dictionary don't reach it.
  setObjectValue(combination ? combination->copy()->autorelease() : nullptr);
  show();
}

void NSKeyComboField::recordKey(uint16_t keyCode, NSEventModifierFlags flags) {
  // A key without a Mac code leaves the old shortcut in place and the delegate uncalled.
  if (keyCode == kNSUnknownMacKeyCode) return;
  // Only the four modifiers that make up a shortcut are stored; Caps Lock and numeric-pad bits are
  // stripped.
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
  // Named as the keys on this keyboard are named and in the order the
  // platform's menus give them ("Ctrl+Alt+1"); the key is the one at the
  // key code's place pressed alone, never its shifted symbol.
  unsigned modifiers = NSQtModifiersForModifierFlags(flags & ~NSEventModifierFlagNumericPad);
  // This has to run before named is called: it may add the keypad bit to modifiers, which the
  // lambda reads by reference.
  const int key = NSQtKeyForMacKeyCode(keyCode, modifiers);
  auto named = [&](int qtKey) {
    return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(int(modifiers)), Qt::Key(qtKey)))
        .toString(QKeySequence::NativeText);
  };
  QString text;
  if (key != 0) {
    text = named(key);
  } else {
    // A key with no name here: the modifiers' names, then its number.
    text = named(Qt::Key_A);
    // Drops the borrowed letter and keeps the separator. Code 10 with Command goes from "Ctrl+A"
    // to "Ctrl+" to "Ctrl+Key 10".
    text.chop(1);
    text += QStringLiteral("Key %1").arg(keyCode);
  }
  return NSString::stringWithUTF8String(text.toUtf8().constData());
}

void NSKeyComboField::show() {
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  NSDictionary *combination = keyCombo();
  if (!combination) {
    edit->clear();
    return;
  }
  // An entry that is missing or not a number reads as 0.
  auto integer = [&](const char *key) -> NSUInteger {
    NSObject *value = combination->objectForKey(NSSTR(key));
    return value && value->isKindOfClass<NSNumber>() ? static_cast<NSNumber *>(value)->unsignedIntegerValue() : 0;
  };
  NSString *text = displayString(static_cast<uint16_t>(integer("keyCode")), integer("modifierFlags"));
  edit->setText(QString::fromUtf8(text->UTF8String()));
}

// Carbon has no bit here for the numeric pad, so that flag is dropped.
uint32_t NSCarbonModifiersForModifierFlags(NSEventModifierFlags flags) {
  uint32_t modifiers = 0;
  if (flags & NSEventModifierFlagCommand) modifiers |= cmdKey;
  if (flags & NSEventModifierFlagShift) modifiers |= shiftKey;
  if (flags & NSEventModifierFlagOption) modifiers |= optionKey;
  if (flags & NSEventModifierFlagControl) modifiers |= controlKey;
  if (flags & NSEventModifierFlagCapsLock) modifiers |= alphaLock;
  return modifiers;
}
