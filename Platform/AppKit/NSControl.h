// Controls: views backed by a native Qt widget that send an action message
// to a target when the user works them.
#pragma once

#include <AppKit/NSView.h>

#include <functional>
#include <string>
#include <typeinfo>

class NSFont;
class NSString;
class NSWindow;

// An action message: a name and the member function it calls on a target of
// the class that defines it. Two selectors are equal when they name the same
// member function.
class NSSelector {
public:
  NSSelector() = default;
  template <class T>
  NSSelector(void (T::*method)(NSObject *), const char *name = "")
      : name_(name), identity_(Identity(method)), send_([method](NSObject *target, NSObject *sender) {
          auto *receiver = dynamic_cast<T *>(static_cast<CFRuntimeBase *>(target));
          if (!receiver) return false;
          (receiver->*method)(sender);
          return true;
        }),
        understood_([](NSObject *target) { return dynamic_cast<T *>(static_cast<CFRuntimeBase *>(target)) != nullptr; }) {}

  bool isNull() const { return !send_; }
  const std::string &name() const { return name_; }
  // Sends the message to the target when it understands it; answers whether it did.
  bool sendTo(NSObject *target, NSObject *sender) const { return send_ && target && send_(target, sender); }
  // Whether the target would take the message (respondsToSelector:).
  bool isUnderstoodBy(NSObject *target) const { return understood_ && target && understood_(target); }
  bool operator==(const NSSelector &other) const { return identity_ == other.identity_; }

private:
  template <class M>
  static std::string Identity(M method) {
    return std::string(reinterpret_cast<const char *>(&method), sizeof method) + typeid(M).name();
  }
  std::string name_;
  std::string identity_;
  std::function<bool(NSObject *, NSObject *)> send_;
  std::function<bool(NSObject *)> understood_;
};
typedef NSSelector SEL;

// Sends the action to the target, or with no target to the first object that
// understands it along the key window's responder chain, then the window,
// the application and the application's delegate. Answers whether someone
// took it (NSApplication's sendAction:to:from:).
bool NSSendAction(const SEL &action, NSObject *target, NSObject *sender);

typedef NSInteger NSControlStateValue;
constexpr NSControlStateValue NSControlStateValueMixed = -1;
constexpr NSControlStateValue NSControlStateValueOff = 0;
constexpr NSControlStateValue NSControlStateValueOn = 1;
constexpr NSControlStateValue NSMixedState = NSControlStateValueMixed;
constexpr NSControlStateValue NSOffState = NSControlStateValueOff;
constexpr NSControlStateValue NSOnState = NSControlStateValueOn;

class NSControl : public NSView {
public:
  bool isEnabled() const;
  virtual void setEnabled(bool enabled);
  NSObject *target() const { return target_; }
  void setTarget(NSObject *target) { target_ = target; }  // not retained
  const SEL &action() const { return action_; }
  void setAction(const SEL &action) { action_ = action; }
  // Sends the action to the target (what a click does).
  bool sendActionTo(const SEL &action, NSObject *target);
  void performClick(NSObject *sender);

  virtual NSString *stringValue() const;
  virtual void setStringValue(const NSString *value);
  NSInteger integerValue() const;
  void setIntegerValue(NSInteger value);
  NSObject *objectValue() const;
  void setObjectValue(NSObject *value);
  NSFont *font() const { return font_; }
  void setFont(NSFont *font);

protected:
  explicit NSControl(NSRect frame);
  ~NSControl() override;
  // The value changed in the widget: keep it and send the action.
  void userChangedValue();

private:
  NSObject *target_ = nullptr;
  SEL action_;
  NSObject *value_ = nullptr;  // retained
  NSFont *font_ = nullptr;     // retained
};
