#include "UContextualEditor.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <cmath>

#include "CGUtilities.h"
#include "TObjectUnit.h"
#include "UFlippedView.h"

namespace {

NSContextualEditorController *gSharedEditor = nullptr;

// The focus ring's width around the text. The window holds the text and its
// ring only: a window spread over the whole parent view would show its clear
// parts black wherever no compositing manager blends them.
constexpr CGFloat kFocusRingWidth = 3;

// The content view: the focus ring around the scroll view when it is drawn.
class NSContextualEditorView : public NSFlippedView {
 public:
  explicit NSContextualEditorView(NSContextualEditorController *editor) : editor_(editor) {}
  void drawRect(NSRect) override {
    if (!editor_->drawsFocusFrame()) return;
    NSColor::keyboardFocusIndicatorColor()->setFill();
    NSBezierPath::bezierPathWithRect(bounds())->fill();
  }

 protected:
  ~NSContextualEditorView() override = default;

 private:
  NSContextualEditorController *editor_;
};

}  // namespace

// ---- The text view ----------------------------------------------------------------------

NSContextualTextView::NSContextualTextView(NSContextualEditorController *editor) : editor_(editor) {
  // Rich until told otherwise, so that the attributes given with the text
  // still reach it before the text turns plain.
  setRichText(true);
}

void NSContextualTextView::didChangeText() {
  NSTextView::didChangeText();
  if (IContextualEditorDelegate *owner = editor_->owner()) owner->HandleContextualEditorTextDidChange(this);
  scrollRangeToVisible(selectedRange());
  editor_->alignWithParent();
}

void NSContextualTextView::setTypingAttributes(NSDictionary *attributes) {
  if (isRichText()) NSTextView::setTypingAttributes(attributes);
}

NSRange NSContextualTextView::rangeForUserParagraphAttributeChange() const {
  return isRichText() ? selectedRange() : NSMakeRange(0, 0);
}

NSRange NSContextualTextView::rangeForUserCharacterAttributeChange() const {
  return isRichText() ? selectedRange() : NSMakeRange(0, 0);
}

void NSContextualTextView::cancelOperation(NSObject *) {
  if (NSString *original = editor_->originalText()) {
    setString(original);
    editor_->alignWithParent();
  }
  NSNotification *ended = NSNotification::notificationWithNameObject(NSTextDidEndEditingNotification, this);
  editor_->textDidEndEditing(ended);
}

// ---- The editor ---------------------------------------------------------------------------

NSContextualEditorController::NSContextualEditorController() {
  maximumWidth_ = 2147483648.0;
  maximumLines_ = 0;
  NSWindow *w = window();
  auto *content = new NSContextualEditorView(this);
  w->setContentView(content);
  content->release();
  textView_ = new NSContextualTextView(this);
  scrollView_ = new NSScrollView();
  scrollView_->setHasVerticalScroller(true);
  scrollView_->setHasHorizontalScroller(false);
  scrollView_->setAutoresizingMask(NSViewHeightSizable);
  scrollView_->setDocumentView(textView_);
  textView_->setAllowsUndo(true);
  textView_->setBackgroundColor(NSColor::whiteColor());
  textView_->setTextContainerInset(NSMakeSize(0, 0));
  textView_->setDelegate(this);
  textView_->setAutoresizingMask(NSViewHeightSizable);
  content->addSubview(scrollView_);
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &NSContextualEditorController::frameChanged, NSViewFrameDidChangeNotification, nullptr);
}

NSContextualEditorController::~NSContextualEditorController() {
  finishEditing();
  if (parent_) parent_->release();
  parent_ = nullptr;
  TObjectUnit::ReleaseObject(editorDelegate_);
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  textView_->setDelegate(nullptr);
  textView_->release();
  scrollView_->release();
  if (originalText_) originalText_->release();
}

IContextualEditorDelegate *NSContextualEditorController::owner() const {
  return dynamic_cast<IContextualEditorDelegate *>(editorDelegate_);
}

NSContextualEditorController *NSContextualEditorController::sharedEditor() { return gSharedEditor; }

void NSContextualEditorController::closeEditor() {
  if (gSharedEditor) gSharedEditor->close();
}

void NSContextualEditorController::setText(const NSString *text, NSTextAlignment alignment, NSDictionary *attributes,
                                           NSRange selectedRange, bool richText) {
  textAlignment_ = alignment;
  if (attributes) textView_->setTypingAttributes(attributes);
  textView_->setAlignment(alignment);
  textView_->setRichText(richText);
  textView_->setString(text);
  textView_->setSelectedRange(selectedRange);
  NSString *copy = text ? NSString::stringWithUTF8String(text->UTF8String()) : nullptr;
  if (copy) copy->retain();
  if (originalText_) originalText_->release();
  originalText_ = copy;
}

void NSContextualEditorController::setDrawFocusFrame(bool flag) {
  drawFocusFrame_ = flag;
  textView_->setBackgroundColor(flag ? NSColor::whiteColor() : NSColor::clearColor());
}

void NSContextualEditorController::setFieldEditor(bool flag) { textView_->setFieldEditor(flag); }

void NSContextualEditorController::setTextInset(NSSize inset) { textView_->setTextContainerInset(inset); }

void NSContextualEditorController::setEditorDelegate(TObject *owner) { TObjectUnit::RetainObject(editorDelegate_, owner); }

void NSContextualEditorController::showAtRect(CGRect rect, NSView *view) {
  gSharedEditor = this;
  frame_ = rect;
  if (view) view->retain();
  if (parent_) parent_->release();
  parent_ = view;
  alignWithParent();
  if (IContextualEditorDelegate *o = owner()) o->HandleContextualEditorWillShow(textView_);
  showWindow(nullptr);
  window()->makeFirstResponder(textView_);
  // Kept until the window closes (released when closed).
  if (!shown_) retain();
  shown_ = true;
}

void NSContextualEditorController::alignWithParent() {
  NSWindow *parentWindow = parent_ ? parent_->window() : nullptr;
  NSWindow *w = window();
  if (!w) return;
  if (parentWindow) w->setLevel(parentWindow->level() + 1);

  // The text laid out in its container: one line up to the maximum width,
  // or a fixed height when lines are limited.
  const NSSize inset = textView_->textContainerInset();
  const NSSize container = NSMakeSize(maximumWidth_, maximumLines_ > 0 ? 60 : 2147483648.0);
  const NSSize used = textView_->usedSizeForContainerSize(container);
  CGRect rect{frame_.origin, used};
  rect.size.width += 1 + 2 * inset.width;
  rect.size.height += 2 * inset.height;
  // Centred text grows to both sides of the middle of the frame.
  if (textAlignment_ == NSTextAlignmentCenter) rect.origin.x = CGRectGetMidX(frame_) - rect.size.width / 2;
  if (IContextualEditorDelegate *o = owner()) o->HandleContextualEditorAdjustFrame(textView_, rect);
  rect = CGUtilities::CGRectTruncate(rect);

  const CGFloat ring = drawFocusFrame_ ? kFocusRingWidth : 0;
  const CGRect area = CGRectInset(rect, -ring, -ring);
  if (parent_ && parentWindow) {
    w->setFrame(parentWindow->convertRectToScreen(parent_->convertRectToView(area, nullptr)), false);
  } else {
    w->setFrame(area, false);
  }
  NSView *content = w->contentView();
  content->setFrame(NSMakeRect(0, 0, area.size.width, area.size.height));
  scrollView_->setFrame(NSMakeRect(ring, ring, rect.size.width, rect.size.height));
  textView_->setFrame(NSMakeRect(0, 0, rect.size.width, rect.size.height));
  content->setNeedsDisplay(true);
  previousFrame_ = rect;
}

void NSContextualEditorController::frameChanged(NSNotification *notification) {
  if (parent_ && notification && notification->object() == parent_) alignWithParent();
}

void NSContextualEditorController::textDidEndEditing(NSNotification *) {
  if (ended_) return;
  ended_ = true;
  retain();
  if (IContextualEditorDelegate *o = owner()) o->HandleContextualEditorDidEndEditing(textView_);
  close();
  release();
}

void NSContextualEditorController::close() {
  if (closed_) return;
  closed_ = true;
  // Only a shown editor holds itself for its window.
  if (!shown_) setReleasedWhenClosed(false);
  // The keyboard goes back to the window whose text was edited, before this
  // one goes: a window manager would otherwise hand it to a window of its
  // own choice when the window with the keyboard disappears.
  NSWindow *edited = parent_ ? parent_->window() : nullptr;
  if (window() && window()->isKeyWindow() && edited && edited->isVisible()) edited->makeKeyWindow();
  NSContextualWindowController::close();
  // The closed controller goes away at the end of this turn of the event
  // loop, which a menu opened now (a right click that ended the editing)
  // runs on for as long as it shows: its owner hears of the end here, so
  // that it draws its title and takes the new one at once.
  finishEditing();
}

void NSContextualEditorController::finishEditing() {
  if (finished_) return;
  finished_ = true;
  if (gSharedEditor == this) gSharedEditor = nullptr;
  if (IContextualEditorDelegate *o = owner()) o->HandleContextualEditorWillClose(textView_);
}
