#pragma once

// The rounded name label that fades in over a grid cell while the pointer
// rests on it and fades out when it leaves; the popover variants draw flat
// plates in the popover's light or dark colours.

#include <AppKit/NSView.h>

class NSColor;
class NSDictionary;
class NSFont;
class NSString;

class NSContextualLabelView : public NSView {
 public:
  // labelWithString:font:frame:parent: of each class: a new label of the
  // class (autoreleased, kept by the parent), added to the parent, aligned
  // and fading in over 0.1 seconds.
  static NSView *labelWithStringFontFrameParent(NSString *string, NSFont *font, NSRect frame, NSView *parent);

  explicit NSContextualLabelView(NSRect frame = NSZeroRect) : NSView(frame) {}

  // Fades out and removes itself, once however often it is asked.
  void fadeFromSuperview();
  void animationDidStop(bool finished);
  bool wantsRemoveFromSuperview() const { return wantsRemoveFromSuperview_; }

  NSString *labelString() const { return labelString_; }
  void setLabelString(NSString *string);  // retained
  // The bold system font of 12 points until one is set.
  NSFont *labelFont() const;
  void setLabelFont(NSFont *font);  // retained
  CGFloat labelBevel() const { return textSize_.height > 16 ? 9 : 7; }
  CGFloat contentInset() const { return 5; }
  NSRect contentBounds() const { return NSInsetRect(bounds(), contentInset(), contentInset()); }
  // Black text in the label font, centred (autoreleased).
  NSDictionary *attributes() const;
  CGSize textSize() const { return textSize_; }

  // Sizes the label around its text, keeps its centre and keeps it inside
  // the superview.
  void alignWithSuperview();
  void drawRect(NSRect dirtyRect) override;
  bool isFlipped() const override { return true; }
  virtual void drawBackground(NSRect rect);
  virtual void drawTitle(NSString *string, NSRect rect, NSDictionary *attributes);

 protected:
  ~NSContextualLabelView() override;
  template <class T>
  static NSView *make(NSString *string, NSFont *font, NSRect frame, NSView *parent);

 private:
  NSString *labelString_ = nullptr;  // retained
  NSFont *labelFont_ = nullptr;      // retained
  bool wantsRemoveFromSuperview_ = false;
  CGSize textSize_{};
};

class TPopoverContextualLabelView : public NSContextualLabelView {
 public:
  static NSView *labelWithStringFontFrameParent(NSString *string, NSFont *font, NSRect frame, NSView *parent);
  using NSContextualLabelView::NSContextualLabelView;
  virtual NSColor *textColor() const;
  virtual NSColor *frameColor() const;
  virtual NSColor *backgroundColor() const;
  void drawBackground(NSRect rect) override;
  void drawTitle(NSString *string, NSRect rect, NSDictionary *attributes) override;

 protected:
  ~TPopoverContextualLabelView() override = default;
};

class TPopoverDarkContextualLabelView : public TPopoverContextualLabelView {
 public:
  static NSView *labelWithStringFontFrameParent(NSString *string, NSFont *font, NSRect frame, NSView *parent);
  using TPopoverContextualLabelView::TPopoverContextualLabelView;
  NSColor *textColor() const override;
  NSColor *frameColor() const override;
  NSColor *backgroundColor() const override;

 protected:
  ~TPopoverDarkContextualLabelView() override = default;
};
