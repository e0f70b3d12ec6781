// Title tags: the small rounded labels the dock shows beside the item under
// the pointer. A tag is a layer that sizes itself around one content
// sublayer with a fixed margin; one tag at a time may be the program's key
// tag, the one every dock and item reuses.
#pragma once

#include <QuartzCore/QuartzCore.h>

#include <string>

class NSColor;
class NSFont;

class TCATag : public CALayer {
public:
  static TCATag *layer();  // autoreleased

  // The margin around the content: 8 across, 4 up and down.
  virtual CGSize contentInset() const { return CGSizeMake(8, 4); }
  virtual CGSize contentSize() { return CGSizeMake(0, 0); }
  // The first sublayer, or nullptr.
  CALayer *contentLayer() const;
  // Keeps the origin and takes the content layer's size grown by the margin
  // on every side.
  void layoutSublayers() override;

  // The key tag, or nullptr; not retained (a tag stops being it when it
  // leaves its superlayer or goes away).
  static TCATag *sharedTag();
  void makeKeyTag();
  // There is a key tag and it is another one.
  bool keyTagAlreadyExists() const;
  void removeFromSuperlayer() override;

protected:
  TCATag() = default;
  ~TCATag() override;
};

// Reaches a text tag's text layer for its tests (defined with them).
class TCATextTagTestAccess;

// A tag holding a text: one line, or lines wrapped at the maximum width
// when it has one and the text is wider.
class TCATextTag : public TCATag {
public:
  static TCATextTag *layer();  // autoreleased

  const std::string &text() const { return text_; }
  void setText(const std::string &text);
  // Black until set.
  NSColor *textColor();
  void setTextColor(NSColor *color);  // retained
  // The system font of size 14 until set.
  NSFont *font();
  void setFont(NSFont *font);  // retained
  // The widest the text stands before it wraps; 0 (the default): never.
  CGFloat maximumWidth() const { return maximumWidth_; }
  void setMaximumWidth(CGFloat width) { maximumWidth_ = width; }

  // The text's size in the tag's font, wrapped at the maximum width.
  CGSize contentSize() override;
  // Makes the label on the first layout, places it inside the margin and
  // sizes the tag around it.
  void layoutSublayers() override;

protected:
  TCATextTag() = default;
  ~TCATextTag() override;

private:
  friend class TCATextTagTestAccess;

  CATextLayer *labelLayer_ = nullptr;  // held as the tag's sublayer
  std::string text_;
  NSColor *textColor_ = nullptr;
  NSFont *font_ = nullptr;
  CGFloat maximumWidth_ = 0;
};
