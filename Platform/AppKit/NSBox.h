// Boxes: a titled border around a content view, which is the box's last
// subview.
#pragma once

#include <AppKit/NSView.h>

class NSString;

class NSBox : public NSView {
public:
  explicit NSBox(NSRect frame = NSZeroRect);

  NSString *title() const;
  void setTitle(const NSString *title);
  NSView *contentView() const;
  void setContentView(NSView *view);
  void drawRect(NSRect dirtyRect) override;

protected:
  ~NSBox() override;

private:
  NSString *title_;
};
