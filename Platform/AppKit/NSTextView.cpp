#include <AppKit/NSTextView.h>
#include <AppKit/NSTokenField.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <QLineEdit>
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

}  // namespace

NSTextView::NSTextView(NSRect frame) : NSView(frame) {
  auto *edit = new QTextEdit();
  edit->setAcceptRichText(false);
  edit->setFrameShape(QFrame::NoFrame);
  edit->document()->setDocumentMargin(0);
  setPlatformWidget(edit);
}

NSString *NSTextView::string() const { return FromQt(static_cast<QTextEdit *>(platformWidget())->toPlainText()); }

void NSTextView::setString(const NSString *text) { static_cast<QTextEdit *>(platformWidget())->setPlainText(Text(text)); }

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
