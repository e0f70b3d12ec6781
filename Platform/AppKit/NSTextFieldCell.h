// The cell of a text field: one line of text in a colour, optionally over a
// filled background.
#pragma once

#include <AppKit/NSCell.h>

class NSColor;

class NSTextFieldCell : public NSCell {
public:
  explicit NSTextFieldCell(const NSString *string = nullptr);

  // Black until set.
  virtual NSColor *textColor() const;
  void setTextColor(NSColor *color);  // retained
  NSColor *backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(NSColor *color);  // retained
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool flag) { drawsBackground_ = flag; }

  // The background when asked, then the string on one line at the frame's
  // top left, cut off at its right edge.
  void drawInteriorWithFrame(NSRect cellFrame, NSView *controlView) override;

protected:
  ~NSTextFieldCell() override;

private:
  NSColor *textColor_ = nullptr;        // retained
  NSColor *backgroundColor_ = nullptr;  // retained
  bool drawsBackground_ = false;
};
