#pragma once

// Token fields over QLineEdit: the tokens are the parts between the
// tokenizing characters (commas unless set otherwise), trimmed.

#include <AppKit/NSControl.h>
#include <AppKit/NSTextField.h>

class NSArray;
class NSCharacterSet;
class NSTokenField : public NSControl {
public:
  explicit NSTokenField(NSRect frame = NSZeroRect);
  ~NSTokenField() override;
  // An array of the token strings (autoreleased).
  NSArray *tokens() const;
  void setTokens(const NSArray *tokens);
  // The characters that end a token (retained); nullptr: the comma.
  NSCharacterSet *tokenizingCharacterSet() const { return tokenizingCharacters_; }
  void setTokenizingCharacterSet(NSCharacterSet *characters);
  // Told of every change the user types, as a text field's delegate is
  // (controlTextDidChange with the token field as object); setTokens is not told.
  NSTextFieldDelegate *delegate() const { return delegate_; }
  void setDelegate(NSTextFieldDelegate *delegate) { delegate_ = delegate; }  // not retained

private:
  void userChangedText();
  NSTextFieldDelegate *delegate_ = nullptr;
  NSCharacterSet *tokenizingCharacters_ = nullptr;
};
