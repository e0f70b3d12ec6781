// Text views over QTextEdit: the text, the selection, the attributes at a
// character and the layout's insertion rectangles. The view is flipped, as
// text views are.
#pragma once

#include <AppKit/NSView.h>
#include <AppKit/NSParagraphStyle.h>

class NSColor;
class NSData;
class NSDictionary;
class NSFont;
class NSNotification;
class NSString;
class NSTextView;

extern NSString *const NSTextDidChangeNotification;
extern NSString *const NSTextDidEndEditingNotification;

// Optional calls to a text view's delegate, each with a notification whose
// object is the text view.
class NSTextViewDelegate {
public:
  virtual ~NSTextViewDelegate() = default;
  // Each change of the text the user makes (typing, pasting, dropping,
  // undoing), before textDidChange: `length` characters at `location` of
  // the text as it was (UTF-16 units) were replaced by `newLength` others.
  virtual void textViewDidReplaceCharacters(NSTextView *, NSUInteger location, NSUInteger length,
                                            NSUInteger newLength) {
    (void)location, (void)length, (void)newLength;
  }
  virtual void textDidChange(NSNotification *) {}
  virtual void textDidEndEditing(NSNotification *) {}
};

class NSTextView : public NSView {
public:
  explicit NSTextView(NSRect frame = NSZeroRect);

  bool isFlipped() const override { return true; }
  // The text as it is, every character kept (a no-break space stays one);
  // line and paragraph breaks are "\n" (autoreleased).
  NSString *string() const;
  void setString(const NSString *text);
  // The text storage's length in UTF-16 units.
  NSUInteger textLength() const;
  NSRange selectedRange() const;
  void setSelectedRange(NSRange range);
  void setFont(NSFont *font);
  void setTextColor(NSColor *color);
  // "NSFont" and "NSColor" of the character at the index (autoreleased); an
  // empty dictionary past the text.
  NSDictionary *attributesAtIndex(NSUInteger index) const;
  // The layout's rectangle of the empty range at the index (an insertion
  // point's line box), in the view's coordinates; false past the text.
  bool insertionRectAtIndex(NSUInteger index, NSRect *rect) const;
  bool isEditable() const;
  void setEditable(bool flag);
  // Whether the view fills its background before the text (a label does not).
  bool drawsBackground() const;
  void setDrawsBackground(bool flag);

  // ---- Editing ----
  NSTextViewDelegate *delegate() const { return delegate_; }
  void setDelegate(NSTextViewDelegate *delegate) { delegate_ = delegate; }  // not retained
  // After every change the user makes (not after setString): tells the delegate.
  virtual void didChangeText();
  // A field editor ends editing on Return, Enter and Tab instead of taking
  // them as text; any text view ends editing when the keyboard moves to
  // another view of its window. Ending tells the delegate, once per editing.
  bool isFieldEditor() const { return fieldEditor_; }
  void setFieldEditor(bool flag);
  // Escape: nothing here; editors that can be cancelled answer it.
  virtual void cancelOperation(NSObject *sender) { (void)sender; }
  bool isRichText() const;
  void setRichText(bool flag);
  bool allowsUndo() const;
  void setAllowsUndo(bool flag);
  // The font, "NSColor" and paragraph alignment of what is typed; in plain
  // text they are those of the whole text. Retained; nullptr for none.
  NSDictionary *typingAttributes() const { return typingAttributes_; }
  virtual void setTypingAttributes(NSDictionary *attributes);
  void setAlignment(NSTextAlignment alignment);
  NSColor *backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(NSColor *color);  // retained; draws the background
  // Space between the view's edges and the text, on each side.
  NSSize textContainerInset() const { return inset_; }
  void setTextContainerInset(NSSize inset);
  // The size the text takes laid out in lines at most as wide as the
  // container's width (without the inset): the widest line and the lines'
  // height.
  NSSize usedSizeForContainerSize(NSSize container) const;
  void scrollRangeToVisible(NSRange range);

  // ---- Rich text ----
  // Replaces the text with the RTF document at the path (fonts, sizes, bold,
  // italic, underline, colours, alignment); false, with the text unchanged,
  // when the file cannot be read (not a regular file, larger than
  // kMaxRTFBytes) or holds no RTF. An empty file is an empty document (a
  // new note is one). A folder is read as the RTF package it stands for (its
  // "TXT.rtf"). On failure, error (when given) gets the errno of the read,
  // or 0 when the bytes hold no RTF. What a read found beyond what the view
  // shows goes to facts (when given): the file's size, and whether it held
  // pictures or embedded objects, which the view neither shows nor writes.
  struct RTFFileFacts {
    size_t bytes = 0;
    bool heldPictures = false;
  };
  bool readRTFDFromFile(const NSString *path, int *error = nullptr, RTFFileFacts *facts = nullptr);
  static constexpr size_t kMaxRTFBytes = size_t(4) << 20;
  // The range of the text as an RTF document (autoreleased), which
  // readRTFDFromFile reads back with the same styles.
  NSData *RTFFromRange(NSRange range) const;
  // Replaces the text with the text of an HTML page as rich text: its
  // paragraphs, headings, lists, tables, fonts and colours, within bounds
  // taken before anything is laid out (its first 32,000 characters and
  // 2,000 elements, elements at most 32 deep, lists 8, tables 4). Nothing of the page runs
  // and nothing it names is loaded, remote or local: its pictures are left
  // out and no style sheet but its own <style> is read, without what that
  // imports. HTML pasted or dropped into rich text goes the same way.
  void setHTMLString(const NSString *html);
  // A bar of formatting controls above the text (bold, italic, underline,
  // alignment), for rich text only.
  bool usesInspectorBar() const;
  void setUsesInspectorBar(bool flag);

  bool acceptsFirstResponder() override { return true; }
  // Takes the keyboard.
  bool becomeFirstResponder() override;

protected:
  ~NSTextView() override;

private:
  void endEditing();
  void applyPlainAttributes();
  friend class NSTextViewEvents;

  NSTextViewDelegate *delegate_ = nullptr;
  NSDictionary *typingAttributes_ = nullptr;
  NSColor *backgroundColor_ = nullptr;
  NSSize inset_{0, 0};
  bool fieldEditor_ = false;
  bool editing_ = false;
  bool settingText_ = false;
  void *events_ = nullptr;  // the key and focus filter (a QObject *)
};
