#pragma once

// Token fields over QLineEdit: the tokens are the comma-separated parts.

#include <AppKit/NSControl.h>

class NSArray;
class NSTokenField : public NSControl {
public:
  explicit NSTokenField(NSRect frame = NSZeroRect);
  // An array of the token strings (autoreleased).
  NSArray *tokens() const;
  void setTokens(const NSArray *tokens);
};
