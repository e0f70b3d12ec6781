// Buttons: push buttons over QPushButton, check boxes over QCheckBox (with
// the mixed state) and radio buttons over QRadioButton.
#pragma once

#include <AppKit/NSControl.h>

enum NSButtonType : NSUInteger {
  NSButtonTypeMomentaryLight = 0,
  NSButtonTypePushOnPushOff = 1,
  NSButtonTypeToggle = 2,
  NSButtonTypeSwitch = 3,
  NSButtonTypeRadio = 4,
  NSButtonTypeMomentaryChange = 5,
  NSButtonTypeOnOff = 6,
  NSButtonTypeMomentaryPushIn = 7,
};
constexpr NSButtonType NSSwitchButton = NSButtonTypeSwitch;
constexpr NSButtonType NSRadioButton = NSButtonTypeRadio;
constexpr NSButtonType NSMomentaryPushInButton = NSButtonTypeMomentaryPushIn;

class NSButton : public NSControl {
public:
  explicit NSButton(NSRect frame = NSZeroRect);

  NSString *title() const;
  void setTitle(const NSString *title);
  NSButtonType buttonType() const { return type_; }
  void setButtonType(NSButtonType type);
  NSControlStateValue state() const { return state_; }
  void setState(NSControlStateValue state);
  bool allowsMixedState() const { return allowsMixed_; }
  void setAllowsMixedState(bool flag) { allowsMixed_ = flag; }
  // The state a click moves to: on, off, then mixed when it is allowed.
  NSControlStateValue nextState() const;
  NSInteger integerValue() const { return state_; }
  // The key that clicks the button in its window: "\r" makes it the
  // window's default button (drawn as such; Return and Enter click it),
  // "\x1b" the one Escape clicks.
  NSString *keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(const NSString *key);

protected:
  ~NSButton() override;

private:
  void makeWidget();
  void clicked();
  NSButtonType type_ = NSButtonTypeMomentaryPushIn;
  NSControlStateValue state_ = NSControlStateValueOff;
  bool allowsMixed_ = false;
  NSString *title_ = nullptr;
  NSString *keyEquivalent_ = nullptr;
};
