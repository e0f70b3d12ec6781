#pragma once

// The in-place text editor: a small window over a view in which a text view
// sits at a given rectangle and grows with its text up to a maximum width,
// reporting to an owner object. At most one editor is the shared one, the
// one shown last; closeEditor closes it.
//
// Life: the owner creates an editor, configures it, shows it with
// showAtRect and releases it; the shown editor keeps itself until it closes
// (when editing ends, when its window loses the keyboard, when the
// application is deactivated, or through closeEditor). Its close tells the
// owner HandleContextualEditorWillClose.

#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSTextView.h>

#include "UContextualWindow.h"

class NSDictionary;
class NSScrollView;
class NSString;
class TObject;
class NSContextualEditorController;

// The owner's side, called only when the owner implements it.
class IContextualEditorDelegate {
 public:
  virtual ~IContextualEditorDelegate() = default;
  // After every change of the text.
  virtual void HandleContextualEditorTextDidChange(NSTextView *textView) = 0;
  // When editing ends (Return, Tab, the keyboard going elsewhere), before the
  // editor closes.
  virtual void HandleContextualEditorDidEndEditing(NSTextView *textView) = 0;
  // When the editor closes (or goes away without having been closed).
  virtual void HandleContextualEditorWillClose(NSTextView *textView) = 0;
  // After the first alignment, before the window shows.
  virtual void HandleContextualEditorWillShow(NSTextView *textView) = 0;
  // At every alignment, with the text's frame in the parent view, which the
  // owner may change.
  virtual void HandleContextualEditorAdjustFrame(NSTextView *textView, CGRect &rect) = 0;
};

// The editing view of an editor.
class NSContextualTextView : public NSTextView {
 public:
  // initWithEditor: the editor is not retained.
  explicit NSContextualTextView(NSContextualEditorController *editor);

  NSContextualEditorController *editor() const { return editor_; }
  void didChangeText() override;
  bool acceptsFirstMouse(NSEvent *) override { return true; }
  // Only rich text takes attributes as it is typed.
  void setTypingAttributes(NSDictionary *attributes) override;
  // The empty range while the text is plain.
  NSRange rangeForUserParagraphAttributeChange() const;
  NSRange rangeForUserCharacterAttributeChange() const;
  // Escape puts back the text the editor was given and ends editing.
  void cancelOperation(NSObject *sender) override;

 protected:
  ~NSContextualTextView() override = default;

 private:
  NSContextualEditorController *editor_;
};

class NSContextualEditorController : public NSContextualWindowController, public NSTextViewDelegate {
 public:
  // init: owned by the caller.
  NSContextualEditorController();

  // The text, laid out with the alignment; the attributes (when given)
  // become the typing attributes; then the selection.
  void setText(const NSString *text, NSTextAlignment alignment, NSDictionary *attributes, NSRange selectedRange,
               bool richText);
  void setMaximumWidth(CGFloat width) { maximumWidth_ = width; }
  CGFloat maximumWidth() const { return maximumWidth_; }
  // Above 0: the text lays out in a container of fixed height.
  void setMaximumLines(CGFloat lines) { maximumLines_ = lines; }
  // A focus ring and a white background.
  void setDrawFocusFrame(bool flag);
  bool drawsFocusFrame() const { return drawFocusFrame_; }
  void setFieldEditor(bool flag);
  void setTextInset(NSSize inset);
  // Retained; told of the editing when it implements IContextualEditorDelegate.
  void setEditorDelegate(TObject *owner);
  TObject *editorDelegate() const { return editorDelegate_; }
  NSContextualTextView *textView() const { return textView_; }
  NSScrollView *scrollView() const { return scrollView_; }
  // The text given with setText, for a cancel.
  NSString *originalText() const { return originalText_; }

  // Shows the editor with the text starting at rect, in the view's
  // coordinates; the editor becomes the shared one and keeps itself alive
  // until it closes.
  void showAtRect(CGRect rect, NSView *view);
  // Lays the window and the text out over the parent view.
  void alignWithParent();
  // The text's frame after the last alignment, in the parent's coordinates.
  CGRect textFrame() const { return previousFrame_; }

  // The editor shown last, until it closes; nullptr when there is none.
  static NSContextualEditorController *sharedEditor();
  static void closeEditor();

  void textDidEndEditing(NSNotification *notification) override;
  void close() override;

 protected:
  ~NSContextualEditorController() override;

 private:
  friend class NSContextualTextView;
  IContextualEditorDelegate *owner() const;
  void frameChanged(NSNotification *notification);
  // Tells the owner, once, that the editing is over; the editor is no
  // longer the shared one.
  void finishEditing();

  NSContextualTextView *textView_ = nullptr;
  NSScrollView *scrollView_ = nullptr;
  CGRect frame_{{0, 0}, {0, 0}};
  NSView *parent_ = nullptr;  // retained
  CGRect previousFrame_{{0, 0}, {0, 0}};
  bool drawFocusFrame_ = false;
  CGFloat maximumWidth_ = 2147483648.0;
  CGFloat maximumLines_ = 0;
  TObject *editorDelegate_ = nullptr;  // retained
  NSTextAlignment textAlignment_ = NSTextAlignmentLeft;
  NSString *originalText_ = nullptr;  // retained
  bool shown_ = false;
  bool ended_ = false;
  bool closed_ = false;
  bool finished_ = false;
};
