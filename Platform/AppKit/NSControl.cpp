/*
 * Keeps a control's value and font, and turns user input into action messages. String and integer
 * setters both end in setObjectValue, so one retained object backs every getter, which converts it
 * on reading. Enabled state is not stored here but lives in the Qt widget.
 */
#include <AppKit/NSControl.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <QFont>
#include <QWidget>

bool NSSendAction(const SEL &action, NSObject *target, NSObject *sender) {
  if (action.isNull()) return false;
  // An explicit target that does not understand the action ends the attempt: the responder chain
  // is searched only for a null target.
  if (target) return action.sendTo(target, sender);
  if (!NSApp) return false;
  NSObject *receiver = NSApp->targetForActionToFrom(action, nullptr, sender);
  return receiver && action.sendTo(receiver, sender);
}

NSControl::NSControl(NSRect frame) : NSView(frame) {}

NSControl::~NSControl() {
  if (value_) value_->release();
  if (font_) font_->release();
}

bool NSControl::isEnabled() const {
  auto *widget = static_cast<QWidget *>(platformWidget());
  // Without a widget a control counts as disabled, so userChangedValue sends nothing; Qt also
  // answers false while a parent widget is disabled.
  return widget && widget->isEnabled();
}

void NSControl::setEnabled(bool enabled) {
  if (auto *widget = static_cast<QWidget *>(platformWidget())) widget->setEnabled(enabled);
}

bool NSControl::sendActionTo(const SEL &action, NSObject *target) { return NSSendAction(action, target, this); }

void NSControl::performClick(NSObject *) { userChangedValue(); }

void NSControl::userChangedValue() {
  if (isEnabled()) sendActionTo(action_, target_);
}

NSString *NSControl::stringValue() const {
  if (!value_) return NSString::string();
  if (value_->isKindOfClass<NSString>()) return static_cast<NSString *>(value_);
  return value_->description();
}

// The copy keeps later changes to a mutable string out of the control; null clears the value.
void NSControl::setStringValue(const NSString *value) { setObjectValue(value ? value->copy()->autorelease() : nullptr); }

NSInteger NSControl::integerValue() const {
  if (value_ && value_->isKindOfClass<NSNumber>()) return static_cast<NSNumber *>(value_)->integerValue();
  // Other values are parsed from their text, through the virtual stringValue.
  return stringValue()->integerValue();
}

void NSControl::setIntegerValue(NSInteger value) { setObjectValue(NSNumber::numberWithInteger(value)); }

NSObject *NSControl::objectValue() const { return value_; }

void NSControl::setObjectValue(NSObject *value) {
  // Retain comes before release, since setting the same object again could otherwise free it.
  if (value) value->retain();
  if (value_) value_->release();
  value_ = value;
}

void NSControl::setFont(NSFont *font) {
  if (font) font->retain();
  if (font_) font_->release();
  font_ = font;
  auto *widget = static_cast<QWidget *>(platformWidget());
  if (widget && font) {
    // Starting from the widget's own font keeps attributes other than size and family; a null font
    // leaves the widget as it was.
    QFont qfont = widget->font();
    qfont.setPointSizeF(font->pointSize());
    qfont.setFamily(QString::fromUtf8(font->familyName()->UTF8String()));
    widget->setFont(qfont);
  }
}
