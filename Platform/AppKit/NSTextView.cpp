#include <AppKit/NSTextView.h>
#include <AppKit/NSTokenField.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QPalette>
#include <QStyle>
#include <QTextEdit>
#include <QTextLayout>

namespace {

QString Text(const NSString *s) { return QString::fromUtf8(s ? s->UTF8String() : ""); }
NSString *FromQt(const QString &s) { return NSString::stringWithUTF8String(s.toUtf8().constData()); }

QColor QtColor(const NSColor *color) {
  return QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()), float(color->blueComponent()),
                          float(color->alphaComponent()));
}

Qt::Alignment QtAlignment(NSTextAlignment alignment) {
  switch (alignment) {
    case NSTextAlignmentCenter:
      return Qt::AlignHCenter;
    case NSTextAlignmentRight:
      return Qt::AlignRight;
    case NSTextAlignmentJustified:
      return Qt::AlignJustify;
    default:
      return Qt::AlignLeft;
  }
}

}  // namespace

NSString *const NSTextDidChangeNotification = NSString::fromCF(CFSTR("NSTextDidChangeNotification"));
NSString *const NSTextDidEndEditingNotification = NSString::fromCF(CFSTR("NSTextDidEndEditingNotification"));

// The keys a field editor takes as the end of editing, Escape, and the
// keyboard moving elsewhere.
class NSTextViewEvents : public QObject {
public:
  explicit NSTextViewEvents(NSTextView *view) : view_(view) {}

  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool ends = view_->fieldEditor_ && (key == Qt::Key_Return || key == Qt::Key_Enter ||
                                                  key == Qt::Key_Tab || key == Qt::Key_Backtab);
        if (!ends && key != Qt::Key_Escape) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) {
          view_->retain();
          if (key == Qt::Key_Escape) {
            view_->cancelOperation(nullptr);
          } else {
            view_->endEditing();
          }
          view_->release();
        }
        return true;
      }
      case QEvent::FocusIn:
        view_->editing_ = true;
        return false;
      case QEvent::FocusOut: {
        // Another view took the keyboard. A window losing its activation, or
        // a menu opening, leaves the view the first responder of its window.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) view_->endEditing();
        return false;
      }
      default:
        return false;
    }
  }

private:
  NSTextView *view_;
};

NSTextView::NSTextView(NSRect frame) : NSView(frame) {
  auto *edit = new QTextEdit();
  edit->setAcceptRichText(false);
  edit->setFrameShape(QFrame::NoFrame);
  edit->document()->setDocumentMargin(0);
  setPlatformWidget(edit);
  auto *events = new NSTextViewEvents(this);
  events->setParent(edit);
  edit->installEventFilter(events);
  events_ = events;
  QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [this] {
    if (!settingText_) didChangeText();
  });
}

NSTextView::~NSTextView() {
  if (typingAttributes_) typingAttributes_->release();
  if (backgroundColor_) backgroundColor_->release();
}

NSString *NSTextView::string() const { return FromQt(static_cast<QTextEdit *>(platformWidget())->toPlainText()); }

void NSTextView::setString(const NSString *text) {
  settingText_ = true;
  static_cast<QTextEdit *>(platformWidget())->setPlainText(Text(text));
  applyPlainAttributes();
  settingText_ = false;
}

void NSTextView::didChangeText() {
  // Editing begins again with a change: the next end is told.
  editing_ = true;
  if (delegate_) delegate_->textDidChange(NSNotification::notificationWithNameObject(NSTextDidChangeNotification, this));
}

void NSTextView::endEditing() {
  if (!editing_) return;
  editing_ = false;
  if (delegate_)
    delegate_->textDidEndEditing(NSNotification::notificationWithNameObject(NSTextDidEndEditingNotification, this));
}

void NSTextView::setFieldEditor(bool flag) {
  fieldEditor_ = flag;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  edit->setTabChangesFocus(flag);
  const Qt::ScrollBarPolicy policy = flag ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  edit->setVerticalScrollBarPolicy(policy);
  edit->setHorizontalScrollBarPolicy(policy);
}

bool NSTextView::isRichText() const { return static_cast<QTextEdit *>(platformWidget())->acceptRichText(); }
void NSTextView::setRichText(bool flag) { static_cast<QTextEdit *>(platformWidget())->setAcceptRichText(flag); }
bool NSTextView::allowsUndo() const { return static_cast<QTextEdit *>(platformWidget())->isUndoRedoEnabled(); }
void NSTextView::setAllowsUndo(bool flag) { static_cast<QTextEdit *>(platformWidget())->setUndoRedoEnabled(flag); }

void NSTextView::setTypingAttributes(NSDictionary *attributes) {
  if (attributes) attributes->retain();
  if (typingAttributes_) typingAttributes_->release();
  typingAttributes_ = attributes;
  applyPlainAttributes();
}

// The typing attributes' font and colour on the whole text and what is typed next.
void NSTextView::applyPlainAttributes() {
  if (!typingAttributes_) return;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  const bool wasSetting = settingText_;
  settingText_ = true;
  QTextCharFormat format;
  if (auto *font = dynamic_cast<NSFont *>(typingAttributes_->objectForKey(NSFontAttributeName))) {
    QFont qfont(Text(font->familyName()));
    // A point of our user space is a pixel: the text matches what the
    // program draws with the same font.
    qfont.setPointSizeF(font->pointSize() * 72.0 / std::max(1, edit->logicalDpiY()));
    const std::string name = font->fontName() ? font->fontName()->UTF8String() : "";
    qfont.setBold(name.find("Bold") != std::string::npos);
    format.setFont(qfont);
    edit->document()->setDefaultFont(qfont);
  }
  if (auto *color = dynamic_cast<NSColor *>(typingAttributes_->objectForKey(NSForegroundColorAttributeName))) {
    format.setForeground(QtColor(color));
  }
  if (auto *style = dynamic_cast<NSParagraphStyle *>(typingAttributes_->objectForKey(NSParagraphStyleAttributeName))) {
    setAlignment(style->alignment());
  }
  QTextCursor cursor(edit->document());
  cursor.select(QTextCursor::Document);
  cursor.mergeCharFormat(format);
  edit->mergeCurrentCharFormat(format);
  settingText_ = wasSetting;
}

void NSTextView::setAlignment(NSTextAlignment alignment) {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  QTextOption option = edit->document()->defaultTextOption();
  option.setAlignment(QtAlignment(alignment));
  edit->document()->setDefaultTextOption(option);
}

void NSTextView::setBackgroundColor(NSColor *color) {
  if (color) color->retain();
  if (backgroundColor_) backgroundColor_->release();
  backgroundColor_ = color;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  const QColor base = color ? QtColor(color) : QColor(Qt::transparent);
  edit->viewport()->setAutoFillBackground(base.alpha() > 0);
  edit->setAttribute(Qt::WA_TranslucentBackground, base.alpha() < 255);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, base);
  edit->setPalette(palette);
}

void NSTextView::setTextContainerInset(NSSize inset) {
  inset_ = inset;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  settingText_ = true;
  QTextFrameFormat format = edit->document()->rootFrame()->frameFormat();
  format.setLeftMargin(inset.width);
  format.setRightMargin(inset.width);
  format.setTopMargin(inset.height);
  format.setBottomMargin(inset.height);
  edit->document()->rootFrame()->setFrameFormat(format);
  settingText_ = false;
}

NSSize NSTextView::usedSizeForContainerSize(NSSize container) const {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  std::unique_ptr<QTextDocument> document(edit->document()->clone());
  QTextFrameFormat format = document->rootFrame()->frameFormat();
  format.setMargin(0);
  document->rootFrame()->setFrameFormat(format);
  document->setDocumentMargin(0);
  // Lines break at the container's width; the widest of them is the width used.
  document->setTextWidth(container.width);
  const qreal width = std::min<qreal>(document->idealWidth(), container.width);
  return NSMakeSize(std::ceil(width), std::ceil(document->size().height()));
}

void NSTextView::scrollRangeToVisible(NSRange) { static_cast<QTextEdit *>(platformWidget())->ensureCursorVisible(); }

bool NSTextView::becomeFirstResponder() {
  static_cast<QTextEdit *>(platformWidget())->setFocus(Qt::OtherFocusReason);
  editing_ = true;
  return true;
}

NSUInteger NSTextView::textLength() const {
  return NSUInteger(static_cast<QTextEdit *>(platformWidget())->toPlainText().size());
}

NSRange NSTextView::selectedRange() const {
  const QTextCursor cursor = static_cast<QTextEdit *>(platformWidget())->textCursor();
  return NSMakeRange(NSUInteger(cursor.selectionStart()), NSUInteger(cursor.selectionEnd() - cursor.selectionStart()));
}

void NSTextView::setSelectedRange(NSRange range) {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  const int length = int(textLength());
  QTextCursor cursor(edit->document());
  cursor.setPosition(std::min(int(range.location), length));
  cursor.setPosition(std::min(int(NSMaxRange(range)), length), QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
}

void NSTextView::setFont(NSFont *font) {
  if (!font) return;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  QFont qfont(Text(font->familyName()));
  qfont.setPointSizeF(font->pointSize());
  QTextCursor cursor(edit->document());
  cursor.select(QTextCursor::Document);
  QTextCharFormat format;
  format.setFont(qfont);
  cursor.mergeCharFormat(format);
  edit->setCurrentFont(qfont);
}

void NSTextView::setTextColor(NSColor *color) {
  if (!color) return;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  QTextCursor cursor(edit->document());
  cursor.select(QTextCursor::Document);
  QTextCharFormat format;
  format.setForeground(QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()),
                                        float(color->blueComponent()), float(color->alphaComponent())));
  cursor.mergeCharFormat(format);
}

NSDictionary *NSTextView::attributesAtIndex(NSUInteger index) const {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  if (index >= textLength()) return NSDictionary::dictionary();
  QTextCursor cursor(edit->document());
  cursor.setPosition(int(index) + 1);  // the format of the character before the position
  const QTextCharFormat format = cursor.charFormat();
  const QFont qfont = format.font();
  NSFont *font = NSFont::fontWithNameSize(FromQt(qfont.family()), qfont.pointSizeF() > 0 ? qfont.pointSizeF() : 12);
  const QColor c = format.foreground().color();
  NSColor *color = NSColor::colorWithDeviceRedGreenBlueAlpha(c.redF(), c.greenF(), c.blueF(), c.alphaF());
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  if (font) attributes->setObjectForKey(font, NSString::stringWithUTF8String("NSFont"));
  attributes->setObjectForKey(color, NSString::stringWithUTF8String("NSColor"));
  return attributes;
}

bool NSTextView::insertionRectAtIndex(NSUInteger index, NSRect *rect) const {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  if (index > textLength()) return false;
  QTextDocument *document = edit->document();
  document->setTextWidth(frame().size.width);
  const QTextBlock block = document->findBlock(int(index));
  if (!block.isValid() || !block.layout()) return false;
  const QTextLayout *layout = block.layout();
  const int inBlock = int(index) - block.position();
  const QTextLine line = layout->lineForTextPosition(inBlock);
  if (!line.isValid()) return false;
  const QPointF origin = layout->position();
  const qreal x = line.cursorToX(inBlock);
  // Flipped: y grows downward from the top of the text.
  *rect = NSMakeRect(origin.x() + x, origin.y() + line.y(), 1, line.height());
  return true;
}

bool NSTextView::isEditable() const { return !static_cast<QTextEdit *>(platformWidget())->isReadOnly(); }
void NSTextView::setEditable(bool flag) { static_cast<QTextEdit *>(platformWidget())->setReadOnly(!flag); }

NSTokenField::NSTokenField(NSRect frame) : NSControl(frame) {
  auto *edit = new QLineEdit();
  QObject::connect(edit, &QLineEdit::editingFinished, [this] { userChangedValue(); });
  setPlatformWidget(edit);
}

NSArray *NSTokenField::tokens() const {
  NSMutableArray *tokens = NSMutableArray::array();
  for (const QString &part : static_cast<QLineEdit *>(platformWidget())->text().split(',')) {
    const QString token = part.trimmed();
    if (!token.isEmpty()) tokens->addObject(FromQt(token));
  }
  return tokens;
}

void NSTokenField::setTokens(const NSArray *tokens) {
  QStringList parts;
  if (tokens) {
    for (NSObject *token : *tokens) {
      parts << Text(token->isKindOfClass<NSString>() ? static_cast<NSString *>(token) : token->description());
    }
  }
  static_cast<QLineEdit *>(platformWidget())->setText(parts.join(", "));
}

bool NSTextView::drawsBackground() const {
  return static_cast<QTextEdit *>(platformWidget())->viewport()->autoFillBackground();
}

void NSTextView::setDrawsBackground(bool flag) {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  edit->viewport()->setAutoFillBackground(flag);
  edit->setAttribute(Qt::WA_TranslucentBackground, !flag);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, flag ? edit->style()->standardPalette().color(QPalette::Base) : Qt::transparent);
  edit->setPalette(palette);
}
