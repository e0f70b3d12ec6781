// Text fields over QLineEdit: one line of editable text that sends its action
// when the user presses Return (and, when asked, when editing ends another
// way). The string value is what the field shows now.
#pragma once

#include <AppKit/NSControl.h>

class NSNotification;
class NSTextField;

// Posted (and sent to the field's delegate) each time the user changes the
// text, with the field as object; changes made by setStringValue are not told.
extern NSString *const NSControlTextDidChangeNotification;

class NSTextFieldDelegate {
public:
  virtual ~NSTextFieldDelegate() = default;
  virtual void controlTextDidChange(NSNotification *notification) { (void)notification; }
  // control:textView:doCommandBySelector: for the keys the field gives its
  // delegate first: "moveUp:", "moveDown:" (the arrows), "insertNewline:"
  // (Return or Enter) and "cancelOperation:" (Escape). True when handled, so
  // the field does nothing more.
  virtual bool controlDoCommandBySelector(NSTextField *field, const char *command) {
    (void)field;
    (void)command;
    return false;
  }
};

class NSTextField : public NSControl {
public:
  explicit NSTextField(NSRect frame = NSZeroRect);

  NSString *stringValue() const override;
  void setStringValue(const NSString *value) override;
  NSString *placeholderString() const;
  void setPlaceholderString(const NSString *text);
  bool isEditable() const;
  void setEditable(bool flag);
  // Whether the user can select the text (and so give the field the
  // keyboard); on by default. An editable field is selectable: making a
  // field editable makes it selectable, and making it unselectable makes it
  // read-only. A field neither editable nor selectable, a label, never takes
  // the keyboard: Tab passes over it.
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool flag);
  // Whether the field shows its frame and fills its background; both on by
  // default. A field without either reads as a plain label.
  bool isBezeled() const;
  void setBezeled(bool flag);
  bool drawsBackground() const;
  void setDrawsBackground(bool flag);
  // Whether losing the keyboard sends the action as well; off by default.
  bool sendsActionOnEndEditing() const { return sendsOnEndEditing_; }
  void setSendsActionOnEndEditing(bool flag) { sendsOnEndEditing_ = flag; }
  NSTextFieldDelegate *delegate() const { return delegate_; }
  void setDelegate(NSTextFieldDelegate *delegate) { delegate_ = delegate; }  // not retained
  // Selects the whole text, as a field does when it becomes first responder.
  void selectText(NSObject *sender);
  // Makes the field wide enough for its whole text on one line, its origin kept.
  void sizeToFit();

  bool acceptsFirstResponder() override { return isEditable() || isSelectable(); }
  bool becomeFirstResponder() override;

protected:
  ~NSTextField() override = default;

private:
  void userChangedText();
  void updateFocusPolicy();
  bool selectable_ = true;
  bool sendsOnEndEditing_ = false;
  NSTextFieldDelegate *delegate_ = nullptr;
};
