#include <AppKit/NSTextField.h>

#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

NSString *const NSControlTextDidChangeNotification = NSSTR("NSControlTextDidChangeNotification");

namespace {

QString Q(const NSString *text) { return text ? QString::fromUtf8(text->UTF8String()) : QString(); }

// Offers the field's command keys to its delegate before the line edit sees them.
class CommandKeyFilter : public QObject {
 public:
  CommandKeyFilter(NSTextField *field, QObject *parent) : QObject(parent), field_(field) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress || !field_->delegate()) return QObject::eventFilter(watched, event);
    const char *command = nullptr;
    switch (static_cast<QKeyEvent *>(event)->key()) {
      case Qt::Key_Up: command = "moveUp:"; break;
      case Qt::Key_Down: command = "moveDown:"; break;
      case Qt::Key_Return:
      case Qt::Key_Enter: command = "insertNewline:"; break;
      default: return QObject::eventFilter(watched, event);
    }
    return field_->delegate()->controlDoCommandBySelector(field_, command);
  }

 private:
  NSTextField *field_;
};

}  // namespace

NSTextField::NSTextField(NSRect frame) : NSControl(frame) {
  auto *edit = new QLineEdit();
  QObject::connect(edit, &QLineEdit::returnPressed, [this] { sendActionTo(action(), target()); });
  QObject::connect(edit, &QLineEdit::editingFinished, [this, edit] {
    // Return sends through returnPressed; here only the loss of the keyboard.
    if (sendsOnEndEditing_ && !edit->hasFocus()) sendActionTo(action(), target());
  });
  // Typing, pasting and undo in the field; not setText.
  QObject::connect(edit, &QLineEdit::textEdited, [this] { userChangedText(); });
  edit->installEventFilter(new CommandKeyFilter(this, edit));
  setPlatformWidget(edit);
}

void NSTextField::userChangedText() {
  retain();
  NSNotification *notification = NSNotification::notificationWithNameObject(NSControlTextDidChangeNotification, this);
  if (delegate_) delegate_->controlTextDidChange(notification);
  NSNotificationCenter::defaultCenter()->postNotification(notification);
  release();
}

NSString *NSTextField::stringValue() const {
  const QByteArray text = static_cast<QLineEdit *>(platformWidget())->text().toUtf8();
  return NSString::stringWithUTF8String(text.constData());
}

void NSTextField::setStringValue(const NSString *value) {
  static_cast<QLineEdit *>(platformWidget())->setText(Q(value));
}

NSString *NSTextField::placeholderString() const {
  const QByteArray text = static_cast<QLineEdit *>(platformWidget())->placeholderText().toUtf8();
  return NSString::stringWithUTF8String(text.constData());
}

void NSTextField::setPlaceholderString(const NSString *text) {
  static_cast<QLineEdit *>(platformWidget())->setPlaceholderText(Q(text));
}

bool NSTextField::isEditable() const { return !static_cast<QLineEdit *>(platformWidget())->isReadOnly(); }

void NSTextField::setEditable(bool flag) { static_cast<QLineEdit *>(platformWidget())->setReadOnly(!flag); }

bool NSTextField::isBezeled() const { return static_cast<QLineEdit *>(platformWidget())->hasFrame(); }

void NSTextField::setBezeled(bool flag) { static_cast<QLineEdit *>(platformWidget())->setFrame(flag); }

bool NSTextField::drawsBackground() const {
  return static_cast<QLineEdit *>(platformWidget())->palette().color(QPalette::Base).alpha() != 0;
}

void NSTextField::setDrawsBackground(bool flag) {
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  // A line edit paints its base colour itself; a transparent base lets the
  // view below show through.
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, flag ? QApplication::palette().color(QPalette::Base) : QColor(Qt::transparent));
  edit->setPalette(palette);
}

void NSTextField::selectText(NSObject *) {
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
}

bool NSTextField::becomeFirstResponder() {
  selectText(nullptr);
  return true;
}
