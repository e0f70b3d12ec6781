#include <AppKit/NSTextField.h>

#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <vector>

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
      case Qt::Key_Escape: command = "cancelOperation:"; break;
      default: return QObject::eventFilter(watched, event);
    }
    return field_->delegate()->controlDoCommandBySelector(field_, command);
  }

 private:
  NSTextField *field_;
};

// The application's style, except that a field's frame and background are
// drawn once for their size, state and colours and then copied: each
// keystroke repaints the field, and the style's rounded frame costs more
// than the text in it.
class FieldPanelStyle : public QProxyStyle {
 public:
  FieldPanelStyle() : QProxyStyle(QApplication::style()->name()) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    if (element != PE_PanelLineEdit || !frame || !painter || !painter->device() || frame->rect.isEmpty() ||
        painter->transform().type() > QTransform::TxTranslate)
      return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const Panel key{frame->rect.size(),
                    painter->device()->devicePixelRatioF(),
                    int(frame->state),
                    frame->palette.cacheKey(),
                    frame->lineWidth,
                    frame->midLineWidth,
                    int(frame->features),
                    int(frame->direction),
                    {}};
    auto found = std::find_if(panels_.begin(), panels_.end(), [&](const Panel &p) { return p.sameAs(key); });
    if (found == panels_.end()) {
      // The few sizes and states of the program's fields: the oldest goes.
      if (panels_.size() >= kPanelsKept) panels_.pop_back();
      Panel made = key;
      made.picture = QPixmap((QSizeF(key.size) * key.scale).toSize());
      made.picture.setDevicePixelRatio(key.scale);
      made.picture.fill(Qt::transparent);
      QPainter onPanel(&made.picture);
      QStyleOptionFrame atOrigin = *frame;
      atOrigin.rect.moveTopLeft(QPoint(0, 0));
      QProxyStyle::drawPrimitive(element, &atOrigin, &onPanel, widget);
      onPanel.end();
      panels_.insert(panels_.begin(), std::move(made));
      found = panels_.begin();
    }
    painter->drawPixmap(frame->rect.topLeft(), found->picture);
  }

 private:
  struct Panel {
    QSize size;
    qreal scale;
    int state;
    qint64 palette;
    int lineWidth, midLineWidth, features, direction;
    QPixmap picture;
    bool sameAs(const Panel &o) const {
      return size == o.size && scale == o.scale && state == o.state && palette == o.palette &&
             lineWidth == o.lineWidth && midLineWidth == o.midLineWidth && features == o.features &&
             direction == o.direction;
    }
  };
  static constexpr size_t kPanelsKept = 16;
  mutable std::vector<Panel> panels_;
};

QStyle *FieldStyle() {
  static QPointer<FieldPanelStyle> style;
  if (!style) {
    style = new FieldPanelStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

NSTextField::NSTextField(NSRect frame) : NSControl(frame) {
  auto *edit = new QLineEdit();
  edit->setStyle(FieldStyle());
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

// A line edit shows the part of its text around the caret, which a new text
// puts at its end: a field nobody types in (a label, a line that says why)
// shows its beginning instead, as the first words are what it says.
namespace {
void ShowBeginningUnlessEditable(QLineEdit *edit) {
  if (edit->isReadOnly()) edit->setCursorPosition(0);
}
}  // namespace

void NSTextField::setStringValue(const NSString *value) {
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  edit->setText(Q(value));
  ShowBeginningUnlessEditable(edit);
}

NSString *NSTextField::placeholderString() const {
  const QByteArray text = static_cast<QLineEdit *>(platformWidget())->placeholderText().toUtf8();
  return NSString::stringWithUTF8String(text.constData());
}

void NSTextField::setPlaceholderString(const NSString *text) {
  static_cast<QLineEdit *>(platformWidget())->setPlaceholderText(Q(text));
}

bool NSTextField::isEditable() const { return !static_cast<QLineEdit *>(platformWidget())->isReadOnly(); }

void NSTextField::setEditable(bool flag) {
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  edit->setReadOnly(!flag);
  if (flag) selectable_ = true;
  ShowBeginningUnlessEditable(edit);
  updateFocusPolicy();
}

void NSTextField::setSelectable(bool flag) {
  selectable_ = flag;
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  if (!flag) edit->setReadOnly(true);
  ShowBeginningUnlessEditable(edit);
  updateFocusPolicy();
}

void NSTextField::updateFocusPolicy() {
  static_cast<QLineEdit *>(platformWidget())->setFocusPolicy(acceptsFirstResponder() ? Qt::StrongFocus : Qt::NoFocus);
}

void NSTextField::sizeToFit() {
  auto *edit = static_cast<QLineEdit *>(platformWidget());
  // The text, a point for the caret after it (a line edit scrolls a text
  // that leaves no room for it), the line edit's own inset of its text on
  // each side, its text margins and its frame.
  constexpr int kTextInset = 2, kCaret = 1;
  const QMargins margins = edit->textMargins();
  QStyleOptionFrame option;
  option.initFrom(edit);
  const int frameWidth =
      edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const int text = int(std::ceil(QFontMetricsF(edit->font()).horizontalAdvance(edit->text())));
  const int width = text + kCaret + 2 * kTextInset + margins.left() + margins.right() + 2 * frameWidth;
  NSRect rect = frame();
  rect.size.width = width;
  setFrame(rect);
}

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
