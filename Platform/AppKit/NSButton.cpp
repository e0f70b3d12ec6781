/*
 * Drives a Qt button whose class depends on the button type. Title, state and key equivalent are
 * kept on this side, so a change of type can build a new widget and fill it from them. A click in
 * Qt runs clicked(), which settles the new state, pushes it to the widget through setState and
 * then reports the change.
 */
#include <AppKit/NSButton.h>

#include <Foundation/NSString.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

NSButton::NSButton(NSRect frame) : NSControl(frame) {
  // Has to be set before makeWidget, which reads the title.
  title_ = NSString::stringWithUTF8String("Button")->copy();
  makeWidget();
}

NSButton::~NSButton() {
  if (title_) title_->release();
  if (keyEquivalent_) keyEquivalent_->release();
}

void NSButton::makeWidget() {
  // The first widget starts enabled; a later one takes over the setting of the widget it replaces.
  const bool wasEnabled = !platformWidget() || isEnabled();
  QAbstractButton *button;
  switch (type_) {
    case NSButtonTypeSwitch:
      button = new QCheckBox();
      break;
    case NSButtonTypeRadio:
      button = new QRadioButton();
      break;
    default:
      button = new QPushButton();
      break;
  }
  button->setText(QString::fromUtf8(title_->UTF8String()));
  button->setEnabled(wasEnabled);
  // A push button's state is ours; Qt shows it only while we set it.
  if (!qobject_cast<QCheckBox *>(button) && !qobject_cast<QRadioButton *>(button)) button->setCheckable(false);
  QObject::connect(button, &QAbstractButton::clicked, [this] { clicked(); });
  if (auto *push = qobject_cast<QPushButton *>(button))
    push->setDefault(keyEquivalent_ && keyEquivalent_->isEqualToString(NSSTR("\r")));
  setPlatformWidget(button);
  // Comes after setPlatformWidget because setState writes to whatever platformWidget() returns,
  // and the new widget starts unchecked.
  setState(state_);
}

NSString *NSButton::title() const { return title_; }

void NSButton::setKeyEquivalent(const NSString *key) {
  NSString *copy = key ? key->copy() : nullptr;
  if (keyEquivalent_) keyEquivalent_->release();
  keyEquivalent_ = copy;
  if (auto *push = qobject_cast<QPushButton *>(static_cast<QAbstractButton *>(platformWidget())))
    push->setDefault(copy && copy->isEqualToString(NSSTR("\r")));
}

void NSButton::setTitle(const NSString *title) {
  NSString *copy = title ? title->copy() : NSString::string()->copy();
  title_->release();
  title_ = copy;
  static_cast<QAbstractButton *>(platformWidget())->setText(QString::fromUtf8(copy->UTF8String()));
}

void NSButton::setButtonType(NSButtonType type) {
  if (type == type_) return;
  type_ = type;
  makeWidget();
}

void NSButton::setState(NSControlStateValue state) {
  // Without mixed allowed, -1 becomes on; any positive value, such as 5, also ends as on.
  if (state < 0 && !allowsMixed_) state = NSControlStateValueOn;
  state_ = state > 0 ? NSControlStateValueOn : state;
  auto *button = static_cast<QAbstractButton *>(platformWidget());
  if (auto *box = qobject_cast<QCheckBox *>(button)) {
    box->setTristate(allowsMixed_);
    box->setCheckState(state_ == NSControlStateValueMixed ? Qt::PartiallyChecked
                       : state_ == NSControlStateValueOn  ? Qt::Checked
                                                          : Qt::Unchecked);
  } else if (qobject_cast<QRadioButton *>(button)) {
    button->setChecked(state_ != NSControlStateValueOff);
  } else {
    // Checkable goes first, since Qt ignores setChecked(true) on a button that is not checkable.
    button->setCheckable(state_ != NSControlStateValueOff);
    button->setChecked(state_ != NSControlStateValueOff);
  }
}

// With mixed allowed, clicks run on, off, mixed, on. A mixed state moves to on even if mixed has
// been disallowed since.
NSControlStateValue NSButton::nextState() const {
  if (state_ == NSControlStateValueOn) return NSControlStateValueOff;
  if (state_ == NSControlStateValueOff && allowsMixed_) return NSControlStateValueMixed;
  return NSControlStateValueOn;
}

void NSButton::clicked() {
  switch (type_) {
    case NSButtonTypeSwitch:
    case NSButtonTypePushOnPushOff:
    case NSButtonTypeToggle:
    case NSButtonTypeOnOff:
      // Qt may already have moved its own check mark; setState overwrites it from state_, so the
      // two agree.
      setState(nextState());
      break;
    case NSButtonTypeRadio:
      setState(NSControlStateValueOn);
      break;
    default:
      break;
  }
  userChangedValue();
}
