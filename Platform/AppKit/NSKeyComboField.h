// A control that records a keyboard shortcut. Clicked, it waits for a key:
// a key pressed with or without modifiers becomes its combination, Backspace
// or Delete alone clears it, Escape leaves it as it was. Its object value is
// the combination as a dictionary {"keyCode": virtual key code,
// "modifierFlags": modifier flags}, or nil when there is none.
#pragma once

#include <AppKit/NSControl.h>
#include <AppKit/NSEvent.h>

#include <cstdint>

class NSDictionary;
class NSKeyComboField;

class NSKeyComboFieldDelegate {
public:
  virtual ~NSKeyComboFieldDelegate() = default;
  // The user recorded or cleared a combination.
  virtual void keyComboFieldDidChange(NSKeyComboField *field) = 0;
};

class NSKeyComboField : public NSControl {
public:
  explicit NSKeyComboField(NSRect frame = NSZeroRect);

  // Not retained; shown as the user sees it.
  NSDictionary *keyCombo() const;
  void setKeyCombo(const NSDictionary *combination);
  NSKeyComboFieldDelegate *delegate() const { return delegate_; }
  void setDelegate(NSKeyComboFieldDelegate *delegate) { delegate_ = delegate; }  // not retained

  // What a key press while recording does; keyCode kNSUnknownMacKeyCode
  // stands for a key that cannot be recorded.
  void recordKey(uint16_t keyCode, NSEventModifierFlags flags);
  void clearKeyCombo();
  // The text shown for a combination, such as "Ctrl+Alt+K".
  static NSString *displayString(uint16_t keyCode, NSEventModifierFlags flags);

protected:
  ~NSKeyComboField() override;

private:
  void show();
  NSKeyComboFieldDelegate *delegate_ = nullptr;
};

// The Carbon modifier mask (cmdKey, shiftKey, optionKey, controlKey) of the
// modifier flags, for registering the combination as a hot key.
uint32_t NSCarbonModifiersForModifierFlags(NSEventModifierFlags flags);
