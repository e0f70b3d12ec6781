// Text views over QTextEdit: the text, the selection, the attributes at a
// character and the layout's insertion rectangles. The view is flipped, as
// text views are.
#pragma once

#include <AppKit/NSView.h>

class NSColor;
class NSDictionary;
class NSFont;
class NSString;

class NSTextView : public NSView {
public:
  explicit NSTextView(NSRect frame = NSZeroRect);

  bool isFlipped() const override { return true; }
  NSString *string() const;  // autoreleased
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
};
