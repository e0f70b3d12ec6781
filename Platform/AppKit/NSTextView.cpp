/*
 * Backs a text view and a token field with Qt's editors, and turns the view's text into rich-text
 * runs and RTF and back. Edits arrive through the document's change signals and go on to the
 * delegate, unless settingText_ is up, as it is while the view puts in text or formats of its own.
 * HTML, pasted or set, is reduced, parsed and stripped of pictures before it is inserted. Focus
 * and key events pass a filter that, with editing_, has one end of editing told once. Replacing
 * the text loses the inset, which is therefore set again afterwards.
 */
#include <AppKit/NSTextView.h>
#include <AppKit/NSTokenField.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/Private/OutsideHTML.h>
#include <CoreText/Private/CTRichText.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSCharacterSet.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFFileReading.h>

#include <QAction>
#include <QActionGroup>
#include <QFocusEvent>
#include <QToolBar>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QPalette>
#include <QStyle>
#include <QTextEdit>
#include <QTextLayout>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Null gives an empty string. The text ends at its first NUL, where Characters() goes on to the
// full length.
QString Text(const NSString *s) { return QString::fromUtf8(s ? s->UTF8String() : ""); }

// Every character, a NUL too.
QString Characters(const NSString *s) {
  // Copied by length as UTF-16 units. The buffer can start uninitialized because the copy fills
  // all of it.
  QString text(qsizetype(s ? s->length() : 0), Qt::Uninitialized);
  if (!text.isEmpty()) s->getCharactersRange(reinterpret_cast<UniChar *>(text.data()), NSMakeRange(0, NSUInteger(text.size())));
  return text;
}

// The document's text with its breaks as "\n": what toPlainText gives,
// without making no-break spaces plain ones.
QString DocumentText(const QTextDocument *document) {
  QString text = document->toRawText();
  for (QChar &c : text) {
    const char16_t u = c.unicode();
    // One character replaces one, so the text keeps its length and an index into it is a document
    // position too.
    if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0xFDD0 || u == 0xFDD1) c = u'\n';
  }
  return text;
}
NSString *FromQt(const QString &s) { return NSString::stringWithUTF8String(s.toUtf8().constData()); }

QColor QtColor(const NSColor *color) {
  return QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()), float(color->blueComponent()),
                          float(color->alphaComponent()));
}

// Anything but centre, right and justified comes out as left.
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

// A document that loads nothing that a page names: no picture, no style
// sheet, no file.
class ResourcelessDocument : public QTextDocument {
 protected:
  // An empty variant leaves the resource unresolved; the base class would go on to look for it, as
  // a file among others.
  QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// HTML from outside as rich text: reduced first (see OutsideHTML.h), so that
// what is laid out is bounded and names nothing; parsed by a document that
// would load nothing all the same; its pictures go, since the document it
// is put into would load what they name.
QTextDocumentFragment FragmentOfOutsideHTML(const std::string &html) {
  ResourcelessDocument page;
  page.setHtml(QString::fromStdString(outsidehtml::Reduced(html)));
  // Collected first and cut afterwards: removing text during the walk would change the blocks
  // under the iterators.
  std::vector<std::pair<int, int>> pictures;
  for (QTextBlock block = page.begin(); block.isValid(); block = block.next())
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
      if (const QTextFragment fragment = it.fragment(); fragment.isValid() && fragment.charFormat().isImageFormat())
        pictures.emplace_back(fragment.position(), fragment.length());
  QTextCursor cut(&page);
  // From the last to the first, so that a cut leaves the positions still to come as they were.
  // With pictures of one character at 3 and 8, cutting the first one first would move the other to
  // 7.
  for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
    cut.setPosition(it->first);
    cut.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  }
  return QTextDocumentFragment(&page);
}

// A text edit that can keep a bar of formatting controls above its text.
class TextEdit : public QTextEdit {
 public:
  // Null while there is no bar. The bar is a child of the edit and lies over the top margin that
  // setTopMargin() frees for it.
  QToolBar *bar = nullptr;
  void setTopMargin(int top) { setViewportMargins(0, top, 0, 0); }

 protected:
  // Pasted and dropped HTML comes from another program: it goes the way of
  // every page.
  void insertFromMimeData(const QMimeData *source) override {
    // With rich text off QTextEdit inserts the source's plain text, so only HTML going into a rich
    // view needs the reduction.
    if (!acceptRichText() || !source || !source->hasHtml()) {
      QTextEdit::insertFromMimeData(source);
      return;
    }
    textCursor().insertFragment(FragmentOfOutsideHTML(source->html().toStdString()));
    ensureCursorVisible();
  }

  void resizeEvent(QResizeEvent *event) override {
    QTextEdit::resizeEvent(event);
    // No layout holds the bar, so it is given the edit's new width by hand.
    if (bar) bar->setGeometry(0, 0, width(), bar->sizeHint().height());
  }
};

// The runs of a document's range: one run per fragment of the same format,
// blocks ended by "\n".
CTRichText RichTextOf(QTextDocument *document, int from, int to) {
  // Takes the characters from "from" up to, but not including, "to", a paragraph's end counting as
  // one. With the paragraphs "ab" and "cd", the range 1 to 4 gives "b", the break at 2 and "c".
  CTRichText rich;
  const QFont base = document->defaultFont();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block.position() >= to) break;
    // The runs share one alignment, so the document's first block decides it, even when the range
    // starts further down.
    if (block == document->begin()) {
      const Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
      rich.alignment = a == Qt::AlignHCenter ? CTTextAlignment::Center
                       : a == Qt::AlignRight ? CTTextAlignment::Right
                       : a == Qt::AlignJustify ? CTTextAlignment::Justified
                                               : CTTextAlignment::Natural;
    }
    auto append = [&](const QString &text, const QTextCharFormat &format) {
      if (text.isEmpty()) return;
      CTRichRun run;
      const QFont font = format.font();
      run.family = font.family().isEmpty() ? base.family().toStdString() : font.family().toStdString();
      // A font sized in pixels has no point size and reports -1. The document's default font then
      // gives the size, and 12 stands in when that has none either.
      const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : base.pointSizeF();
      run.size = points > 0 ? points : 12;
      run.bold = font.weight() >= QFont::DemiBold;
      run.italic = font.italic();
      run.underline = font.underline();
      // Without a brush the text has no colour of its own. hasColor stays false, and SetRichText()
      // then sets no foreground.
      if (format.foreground().style() != Qt::NoBrush) {
        const QColor c = format.foreground().color();
        run.hasColor = true;
        run.color[0] = c.redF(), run.color[1] = c.greenF(), run.color[2] = c.blueF(), run.color[3] = c.alphaF();
      }
      run.text = text.toStdString();
      // Text in the style of the run before it joins that run: a note of
      // one style is one run, and its file no larger than its text.
      if (!rich.runs.empty()) {
        CTRichRun &last = rich.runs.back();
        if (last.family == run.family && last.size == run.size && last.bold == run.bold && last.italic == run.italic &&
            last.underline == run.underline && last.hasColor == run.hasColor &&
            std::equal(std::begin(last.color), std::end(last.color), std::begin(run.color))) {
          last.text += run.text;
          return;
        }
      }
      rich.runs.push_back(std::move(run));
    };
    // A paragraph's end takes the style of its last text.
    QTextCharFormat endFormat = block.charFormat();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int start = std::max(fragment.position(), from);
      const int end = std::min(fragment.position() + fragment.length(), to);
      if (start >= end) continue;
      QString text = fragment.text().mid(start - fragment.position(), end - start);
      // A line separator is a break inside a block. As "\n" it looks like a paragraph's end, so
      // SetRichText() makes a new block of it when the runs are put back.
      text.replace(QChar::LineSeparator, '\n');
      append(text, fragment.charFormat());
      endFormat = fragment.charFormat();
    }
    // A block's length counts its separator, so this is the separator's position. The last block's
    // end is no break in the text and adds nothing.
    const int blockEnd = block.position() + block.length() - 1;
    if (blockEnd >= from && blockEnd < to && block.next().isValid()) append("\n", endFormat);
  }
  return rich;
}

// Fills the document with the runs.
void SetRichText(QTextDocument *document, const CTRichText &rich) {
  document->clear();
  QTextCursor cursor(document);
  QTextBlockFormat block;
  switch (rich.alignment) {
    case CTTextAlignment::Center: block.setAlignment(Qt::AlignHCenter); break;
    case CTTextAlignment::Right: block.setAlignment(Qt::AlignRight); break;
    case CTTextAlignment::Justified: block.setAlignment(Qt::AlignJustify); break;
    default: block.setAlignment(Qt::AlignLeft); break;
  }
  // A cleared document still has one block, which takes the alignment here; the later blocks get
  // it from insertBlock().
  cursor.setBlockFormat(block);
  // One edit: the document lays itself out once, not after every run.
  cursor.beginEditBlock();
  for (const CTRichRun &run : rich.runs) {
    QTextCharFormat format;
    QFont font(QString::fromStdString(run.family));
    font.setPointSizeF(run.size > 0 ? run.size : 12);
    font.setBold(run.bold);
    font.setItalic(run.italic);
    font.setUnderline(run.underline);
    format.setFont(font);
    if (run.hasColor) format.setForeground(QColor::fromRgbF(float(run.color[0]), float(run.color[1]), float(run.color[2])));
    // A run can span paragraphs or stop at a break. "a\n" splits into "a" and an empty string, so
    // a new block is opened and the next run goes on in it.
    const QStringList lines = QString::fromStdString(run.text).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) cursor.insertBlock(block, format);
      cursor.insertText(lines[i], format);
    }
  }
  cursor.endEditBlock();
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
      // Accepting the ShortcutOverride claims the key before a shortcut of the window can take it.
      // Qt then sends the same key as a KeyPress, and only that one acts, so the end is not
      // handled twice.
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // In a view that is no field editor Return and Tab are ordinary input and go on to the
        // edit.
        const bool ends = view_->fieldEditor_ && (key == Qt::Key_Return || key == Qt::Key_Enter ||
                                                  key == Qt::Key_Tab || key == Qt::Key_Backtab);
        // A page only read has no editing to cancel: Escape is its window's.
        const bool cancels = key == Qt::Key_Escape && (view_->fieldEditor_ || view_->isEditable());
        if (!ends && !cancels) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) {
          // The delegate, told of the end, may let go of the view. This reference keeps it alive
          // until the call has returned.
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
        // Having the keyboard counts as editing, so leaving the view is told even when nothing was
        // typed.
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
  // Not retained. The filter is a child of the view's edit, which owns it.
  NSTextView *view_;
};

NSTextView::NSTextView(NSRect frame) : NSView(frame) {
  auto *edit = new TextEdit();
  edit->setAcceptRichText(false);
  edit->setFrameShape(QFrame::NoFrame);
  // The document's own margin goes, so that the space around the text is the inset's alone (see
  // setTextContainerInset).
  edit->document()->setDocumentMargin(0);
  setPlatformWidget(edit);
  auto *events = new NSTextViewEvents(this);
  events->setParent(edit);
  edit->installEventFilter(events);
  events_ = events;
  // Tells where the text changed, with the number of characters removed and added there. A change
  // of format counts too, with both numbers equal: making the five characters from 3 on bold
  // arrives as 3, 5, 5. This comes before contentsChanged, so the delegate knows the place before
  // it gets textDidChange.
  QObject::connect(edit->document(), &QTextDocument::contentsChange, edit, [this](int at, int removed, int added) {
    if (!settingText_ && delegate_)
      delegate_->textViewDidReplaceCharacters(this, NSUInteger(at), NSUInteger(removed), NSUInteger(added));
  });
  QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [this] {
    if (!settingText_) didChangeText();
  });
}

NSTextView::~NSTextView() {
  if (typingAttributes_) typingAttributes_->release();
  if (backgroundColor_) backgroundColor_->release();
}

NSString *NSTextView::string() const {
  const QString text = DocumentText(static_cast<QTextEdit *>(platformWidget())->document());
  // Made by length, so a NUL does not cut the string short and its length is textLength(). Ranges
  // therefore fit the string and the document alike.
  return NSString::stringWithCharactersLength(reinterpret_cast<const UniChar *>(text.constData()), NSUInteger(text.size()));
}

void NSTextView::setString(const NSString *text) {
  // Both handlers connected in the constructor look at this flag, so the delegate is not told of
  // text that the program sets.
  settingText_ = true;
  static_cast<QTextEdit *>(platformWidget())->setPlainText(Characters(text));
  // Puts the typing attributes' font and colour on the new text. It runs while the flag is still
  // up, since a format change is reported like an edit.
  applyPlainAttributes();
  settingText_ = false;
  // The inset lives in the root frame's format, which the new text replaced.
  setTextContainerInset(inset_);
}

void NSTextView::setHTMLString(const NSString *html) {
  const QTextDocumentFragment page = FragmentOfOutsideHTML(html ? html->UTF8String() : "");
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  settingText_ = true;
  edit->clear();
  // Inserted into the emptied document rather than put in as a new one: the signals connected in
  // the constructor belong to this document.
  QTextCursor(edit->document()).insertFragment(page);
  // The insertion carries the view's own cursor to the end of the page. Moved back, it lets the
  // page show from its top.
  edit->moveCursor(QTextCursor::Start);
  settingText_ = false;
  // The inset lives in the root frame's format, which the page's replaced.
  setTextContainerInset(inset_);
}

void NSTextView::didChangeText() {
  // Editing begins again with a change: the next end is told.
  editing_ = true;
  if (delegate_) delegate_->textDidChange(NSNotification::notificationWithNameObject(NSTextDidChangeNotification, this));
}

void NSTextView::endEditing() {
  // Return in a field editor and the loss of focus that follows both lead here, and only the first
  // finds the flag up. It goes down before the delegate is called, so a delegate that moves the
  // keyboard elsewhere does not get a second notice.
  if (!editing_) return;
  editing_ = false;
  if (delegate_)
    delegate_->textDidEndEditing(NSNotification::notificationWithNameObject(NSTextDidEndEditingNotification, this));
}

// Tab and the scroll bars are settled here. The keys that end editing are not: the event filter
// reads fieldEditor_ at each key.
void NSTextView::setFieldEditor(bool flag) {
  fieldEditor_ = flag;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  edit->setTabChangesFocus(flag);
  const Qt::ScrollBarPolicy policy = flag ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  edit->setVerticalScrollBarPolicy(policy);
  edit->setHorizontalScrollBarPolicy(policy);
}

bool NSTextView::isRichText() const { return static_cast<QTextEdit *>(platformWidget())->acceptRichText(); }
void NSTextView::setRichText(bool flag) {
  auto *edit = static_cast<TextEdit *>(platformWidget());
  // Decides what later pastes bring in (see insertFromMimeData); text already there keeps its
  // formats.
  edit->setAcceptRichText(flag);
  // Plain text has no formats to set: the bar goes while it shows plain text.
  if (edit->bar) {
    edit->bar->setVisible(flag);
    edit->setTopMargin(flag ? edit->bar->sizeHint().height() : 0);
  }
}
bool NSTextView::allowsUndo() const { return static_cast<QTextEdit *>(platformWidget())->isUndoRedoEnabled(); }
// Qt drops its undo history when this is turned off, so turning it on again starts with nothing to
// undo.
void NSTextView::setAllowsUndo(bool flag) { static_cast<QTextEdit *>(platformWidget())->setUndoRedoEnabled(flag); }

void NSTextView::setTypingAttributes(NSDictionary *attributes) {
  // Retained first, as the dictionary given may be the one already held.
  if (attributes) attributes->retain();
  if (typingAttributes_) typingAttributes_->release();
  typingAttributes_ = attributes;
  applyPlainAttributes();
}

// The typing attributes' font and colour on the whole text and what is typed next.
void NSTextView::applyPlainAttributes() {
  if (!typingAttributes_) return;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  // The old value is put back at the end instead of plain false, because setString() calls this
  // with the flag up and still needs it so.
  const bool wasSetting = settingText_;
  settingText_ = true;
  QTextCharFormat format;
  // An attribute that is missing or of another class is left out of the format, and the merge
  // below then leaves that side of the text alone.
  if (auto *font = dynamic_cast<NSFont *>(typingAttributes_->objectForKey(NSFontAttributeName))) {
    QFont qfont(Text(font->familyName()));
    // A point of our user space is a pixel: the text matches what the
    // program draws with the same font.
    qfont.setPointSizeF(font->pointSize() * 72.0 / std::max(1, edit->logicalDpiY()));
    const std::string name = font->fontName() ? font->fontName()->UTF8String() : "";
    // The weight is read from the name: "Helvetica-Bold" comes out bold, "Helvetica" normal.
    qfont.setBold(name.find("Bold") != std::string::npos);
    format.setFont(qfont);
    // The default font serves text whose format names none, and RichTextOf() falls back on it for
    // a missing family or size.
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
  // An empty document has no characters to take the merge above; the cursor's format carries the
  // attributes to what is typed next.
  edit->mergeCurrentCharFormat(format);
  settingText_ = wasSetting;
}

void NSTextView::setAlignment(NSTextAlignment alignment) {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  // This is the alignment for blocks that have none of their own. Blocks filled by SetRichText()
  // or aligned from the inspector bar carry one and keep it.
  QTextOption option = edit->document()->defaultTextOption();
  option.setAlignment(QtAlignment(alignment));
  edit->document()->setDefaultTextOption(option);
}

void NSTextView::setBackgroundColor(NSColor *color) {
  if (color) color->retain();
  if (backgroundColor_) backgroundColor_->release();
  backgroundColor_ = color;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  // No colour means a clear background, through which the view below shows.
  const QColor base = color ? QtColor(color) : QColor(Qt::transparent);
  // drawsBackground() reads this flag back, so a fully clear colour turns it off as well. A
  // half-clear one still fills, but is marked translucent on the next line.
  edit->viewport()->setAutoFillBackground(base.alpha() > 0);
  edit->setAttribute(Qt::WA_TranslucentBackground, base.alpha() < 255);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, base);
  edit->setPalette(palette);
}

void NSTextView::setTextContainerInset(NSSize inset) {
  inset_ = inset;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  // A new frame format is reported as a change of the document, which the delegate should not hear
  // of. The flag is down on return whatever it was before, so a caller must not count on its still
  // being up.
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
  // Measured on a copy, so that trying a width does not lay out again the text on view.
  std::unique_ptr<QTextDocument> document(edit->document()->clone());
  QTextFrameFormat format = document->rootFrame()->frameFormat();
  // The copy brings the inset along as margins. They go, and the size returned is the text's
  // alone.
  format.setMargin(0);
  document->rootFrame()->setFrameFormat(format);
  document->setDocumentMargin(0);
  // Lines break at the container's width; the widest of them is the width used.
  document->setTextWidth(container.width);
  // A word too long to break can make the ideal width exceed the container, hence the min. An
  // ideal width of 61.3 in a container of 200 gives 62: rounded up, since a narrower box could
  // break the line again.
  const qreal width = std::min<qreal>(document->idealWidth(), container.width);
  return NSMakeSize(std::ceil(width), std::ceil(document->size().height()));
}

void NSTextView::scrollRangeToVisible(NSRange) { static_cast<QTextEdit *>(platformWidget())->ensureCursorVisible(); }

bool NSTextView::becomeFirstResponder() {
  static_cast<QTextEdit *>(platformWidget())->setFocus(Qt::OtherFocusReason);
  // Set here too, because the focus event may not come at once, for instance while the window is
  // not active.
  editing_ = true;
  return true;
}

NSUInteger NSTextView::textLength() const {
  // The document's characters but the one that ends it.
  return NSUInteger(std::max(0, static_cast<QTextEdit *>(platformWidget())->document()->characterCount() - 1));
}

NSRange NSTextView::selectedRange() const {
  const QTextCursor cursor = static_cast<QTextEdit *>(platformWidget())->textCursor();
  // The start is the lower end whichever way the user dragged: from 7 back to 3 gives location 3
  // and length 4.
  return NSMakeRange(NSUInteger(cursor.selectionStart()), NSUInteger(cursor.selectionEnd() - cursor.selectionStart()));
}

void NSTextView::setSelectedRange(NSRange range) {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  const int length = int(textLength());
  QTextCursor cursor(edit->document());
  // Both ends are held inside the text, as a cursor does not take a position beyond it. In a text
  // of 5 characters, location 3 with length 10 selects from 3 to 5. The anchor stays at the start
  // and the caret lands at the far end.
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
  // Merging a format is reported like an edit, so the flag goes up around it. The value found is
  // kept and put back.
  const bool wasSetting = std::exchange(settingText_, true);
  cursor.mergeCharFormat(format);
  // The merge covers the characters there are; this sets the font for what is typed at the cursor.
  edit->setCurrentFont(qfont);
  settingText_ = wasSetting;
}

void NSTextView::setTextColor(NSColor *color) {
  if (!color) return;
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  QTextCursor cursor(edit->document());
  cursor.select(QTextCursor::Document);
  QTextCharFormat format;
  format.setForeground(QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()),
                                        float(color->blueComponent()), float(color->alphaComponent())));
  const bool wasSetting = std::exchange(settingText_, true);
  cursor.mergeCharFormat(format);
  settingText_ = wasSetting;
}

NSDictionary *NSTextView::attributesAtIndex(NSUInteger index) const {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  // No character stands at the end of the text, so an index equal to the length already gives an
  // empty dictionary.
  if (index >= textLength()) return NSDictionary::dictionary();
  QTextCursor cursor(edit->document());
  cursor.setPosition(int(index) + 1);  // the format of the character before the position
  const QTextCharFormat format = cursor.charFormat();
  const QFont qfont = format.font();
  NSFont *font = NSFont::fontWithNameSize(FromQt(qfont.family()), qfont.pointSizeF() > 0 ? qfont.pointSizeF() : 12);
  // A format with no colour of its own has a default brush, which is black, so the colour key is
  // set in either case.
  const QColor c = format.foreground().color();
  NSColor *color = NSColor::colorWithDeviceRedGreenBlueAlpha(c.redF(), c.greenF(), c.blueF(), c.alphaF());
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  if (font) attributes->setObjectForKey(font, NSString::stringWithUTF8String("NSFont"));
  attributes->setObjectForKey(color, NSString::stringWithUTF8String("NSColor"));
  return attributes;
}

bool NSTextView::insertionRectAtIndex(NSUInteger index, NSRect *rect) const {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  // Unlike attributesAtIndex(), the index may equal the length: the caret can stand after the last
  // character. On any false return *rect is left untouched.
  if (index > textLength()) return false;
  QTextDocument *document = edit->document();
  // Where the lines break depends on the width, so it is set before a line is asked for.
  document->setTextWidth(frame().size.width);
  const QTextBlock block = document->findBlock(int(index));
  if (!block.isValid() || !block.layout()) return false;
  const QTextLayout *layout = block.layout();
  // The block's layout counts from the block's own start: in a block that begins at 6, index 8 is
  // 2.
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

// The field keeps no list of tokens. The line's text is the only state: tokens() splits it at each
// call and setTokens() writes it anew.
NSTokenField::NSTokenField(NSRect frame) : NSControl(frame) {
  auto *edit = new QLineEdit();
  QObject::connect(edit, &QLineEdit::editingFinished, [this] { userChangedValue(); });
  QObject::connect(edit, &QLineEdit::textEdited, [this] { userChangedText(); });
  setPlatformWidget(edit);
}

void NSTokenField::userChangedText() {
  // The delegate is told first, then the observers. Any of them may release the field, so it is
  // held until both calls are done.
  retain();
  NSNotification *notification = NSNotification::notificationWithNameObject(NSControlTextDidChangeNotification, this);
  if (delegate_) delegate_->controlTextDidChange(notification);
  NSNotificationCenter::defaultCenter()->postNotification(notification);
  release();
}

NSTokenField::~NSTokenField() {
  if (tokenizingCharacters_) tokenizingCharacters_->release();
}

void NSTokenField::setTokenizingCharacterSet(NSCharacterSet *characters) {
  if (characters) characters->retain();
  if (tokenizingCharacters_) tokenizingCharacters_->release();
  tokenizingCharacters_ = characters;
}

NSArray *NSTokenField::tokens() const {
  NSMutableArray *tokens = NSMutableArray::array();
  auto ends = [this](QChar c) {
    // While no set is given, the comma alone ends a token.
    return tokenizingCharacters_ ? tokenizingCharacters_->characterIsMember(c.unicode()) : c == QLatin1Char(',');
  };
  auto add = [&](const QString &part) {
    // Spaces around a token go, and a part with nothing else is dropped: "a, ,b" gives "a" and
    // "b".
    if (const QString token = part.trimmed(); !token.isEmpty()) tokens->addObject(FromQt(token));
  };
  QString part;
  for (const QChar c : static_cast<QLineEdit *>(platformWidget())->text()) {
    if (!ends(c)) {
      part += c;
      continue;
    }
    add(part);
    part.clear();
  }
  // The last token usually has no delimiter after it and is still waiting here.
  add(part);
  return tokens;
}

void NSTokenField::setTokens(const NSArray *tokens) {
  QStringList parts;
  if (tokens) {
    for (NSObject *token : *tokens) {
      // A token that is no string is shown by its description, so tokens() later gives back a
      // string in its place.
      parts << Text(token->isKindOfClass<NSString>() ? static_cast<NSString *>(token) : token->description());
    }
  }
  // setText() does not send textEdited, so userChangedText() does not run for tokens the program
  // sets.
  static_cast<QLineEdit *>(platformWidget())->setText(parts.join(", "));
}

bool NSTextView::drawsBackground() const {
  return static_cast<QTextEdit *>(platformWidget())->viewport()->autoFillBackground();
}

void NSTextView::setDrawsBackground(bool flag) {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  // The fill, the translucency and the base colour change together, as in setBackgroundColor():
  // filling with a clear base would paint nothing.
  edit->viewport()->setAutoFillBackground(flag);
  edit->setAttribute(Qt::WA_TranslucentBackground, !flag);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, flag ? edit->style()->standardPalette().color(QPalette::Base) : Qt::transparent);
  edit->setPalette(palette);
}

// False with *error set means the file could not be read; false with *error at 0 means that no
// path was given or the bytes did not parse. The view is touched only after the parse, so a
// failure leaves its text as it was.
bool NSTextView::readRTFDFromFile(const NSString *path, int *error, RTFFileFacts *facts) {
  if (error) *error = 0;
  if (facts) *facts = RTFFileFacts();
  if (!path) return false;
  std::string file = path->fileSystemRepresentation();
  // An RTF package keeps its text in "TXT.rtf".
  struct stat status;
  if (::stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) file += "/TXT.rtf";
  std::string bytes;
  if (const int failure = CFFileReadRegular(file, kMaxRTFBytes, bytes)) {
    diagnostics::WarningFormat("rich text \"%s\" not read: %s", file.c_str(), std::strerror(failure));
    if (error) *error = failure;
    return false;
  }
  CTRichText rich;
  // An empty file skips the parser and counts as an empty text, not as a failure.
  if (!bytes.empty() && !CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), rich))
    return false;
  if (facts) *facts = RTFFileFacts{bytes.size(), rich.skippedPictures};
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  settingText_ = true;
  SetRichText(edit->document(), rich);
  settingText_ = false;
  setTextContainerInset(inset_);
  // Filling the document marks it modified; cleared, the mark stands for later edits only.
  edit->document()->setModified(false);
  return true;
}

NSData *NSTextView::RTFFromRange(NSRange range) const {
  auto *edit = static_cast<QTextEdit *>(platformWidget());
  const int length = int(textLength());
  // Held inside the text as in setSelectedRange(), so a range that runs past the end writes what
  // there is.
  const int from = std::min(int(range.location), length);
  const int to = std::min(int(NSMaxRange(range)), length);
  const std::string rtf = CTRichTextWriteRTF(RichTextOf(edit->document(), from, to));
  return NSData::dataWithBytesLength(rtf.data(), rtf.size());
}

bool NSTextView::usesInspectorBar() const { return static_cast<TextEdit *>(platformWidget())->bar != nullptr; }

void NSTextView::setUsesInspectorBar(bool flag) {
  auto *edit = static_cast<TextEdit *>(platformWidget());
  // The bar's presence is the setting itself. Asking for what is already so does nothing, and no
  // second bar is made.
  if (flag == (edit->bar != nullptr)) return;
  if (!flag) {
    // The buttons belong to the bar and go with it, as do the two connections below that have the
    // bar as their context.
    delete edit->bar;
    edit->bar = nullptr;
    edit->setTopMargin(0);
    return;
  }
  auto *bar = new QToolBar(edit);
  auto toggle = [edit, bar](const QString &title, auto apply) {
    QAction *action = bar->addAction(title);
    action->setCheckable(true);
    // The triggered signal comes from the user's click and not from setChecked(), so the handlers
    // below can show the cursor's format without applying it again.
    QObject::connect(action, &QAction::triggered, edit, [edit, apply](bool on) {
      QTextCharFormat format;
      apply(format, on);
      // The format holds just the one property that apply set, so switching bold leaves italic,
      // underline and the font alone.
      edit->mergeCurrentCharFormat(format);
    });
    return action;
  };
  QAction *bold = toggle("B", [](QTextCharFormat &f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
  QAction *italic = toggle("I", [](QTextCharFormat &f, bool on) { f.setFontItalic(on); });
  QAction *underline = toggle("U", [](QTextCharFormat &f, bool on) { f.setFontUnderline(on); });
  bar->addSeparator();
  // A group is exclusive by default: checking one alignment unchecks the others.
  auto *alignments = new QActionGroup(bar);
  for (auto [title, alignment] : {std::pair{"Left", Qt::AlignLeft}, std::pair{"Center", Qt::AlignHCenter},
                                  std::pair{"Right", Qt::AlignRight}}) {
    QAction *action = bar->addAction(title);
    action->setCheckable(true);
    // Kept on the button as a number, for the cursorPositionChanged handler below to compare with.
    action->setData(int(alignment));
    alignments->addAction(action);
    QObject::connect(action, &QAction::triggered, edit, [edit, alignment] { edit->setAlignment(alignment); });
  }
  // The buttons show the format where the cursor stands.
  QObject::connect(edit, &QTextEdit::currentCharFormatChanged, bar, [bold, italic, underline](const QTextCharFormat &f) {
    // The same threshold as in RichTextOf(), so the button agrees with what is written to RTF.
    bold->setChecked(f.fontWeight() >= QFont::DemiBold);
    italic->setChecked(f.fontItalic());
    underline->setChecked(f.fontUnderline());
  });
  QObject::connect(edit, &QTextEdit::cursorPositionChanged, bar, [edit, alignments] {
    // The mask drops any vertical flags, which would make the comparison with the stored number
    // fail.
    const int a = int(edit->alignment() & Qt::AlignHorizontal_Mask);
    for (QAction *action : alignments->actions()) action->setChecked(action->data().toInt() == a);
  });
  edit->bar = bar;
  bar->setGeometry(0, 0, edit->width(), bar->sizeHint().height());
  // Sets the flag to the value it has, for the sake of the rest of setRichText(): the bar shows
  // and gets its margin in a rich view, and stays hidden without taking room in a plain one. It
  // needs edit->bar to be set already.
  setRichText(edit->acceptRichText());
}
