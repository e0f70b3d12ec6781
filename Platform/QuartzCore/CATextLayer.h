// A layer that draws a string through CoreText. The text is laid out and
// rendered once per change of string, font, size, colour or bounds, and
// reused for every frame drawn afterwards.
#pragma once

#include <CoreText/CTFont.h>
#include <QuartzCore/CALayer.h>

#include <string>

extern const char *const kCAAlignmentNatural;
extern const char *const kCAAlignmentLeft;
extern const char *const kCAAlignmentRight;
extern const char *const kCAAlignmentCenter;
extern const char *const kCAAlignmentJustified;
extern const char *const kCATruncationNone;
extern const char *const kCATruncationStart;
extern const char *const kCATruncationEnd;
extern const char *const kCATruncationMiddle;

class CATextLayer : public CALayer {
public:
  static CATextLayer *layer();  // autoreleased

  // UTF-8.
  const std::string &string() const { return string_; }
  void setString(const std::string &string);
  // Retained; nullptr: the interface font at fontSize.
  CTFontRef font() const { return font_; }
  void setFont(CTFontRef font);
  CGFloat fontSize() const { return fontSize_; }
  void setFontSize(CGFloat size);
  // Retained; nullptr: white, as in the original.
  CGColorRef foregroundColor() const { return foregroundColor_; }
  void setForegroundColor(CGColorRef color);
  const std::string &alignmentMode() const { return alignmentMode_; }
  void setAlignmentMode(const std::string &mode);
  const std::string &truncationMode() const { return truncationMode_; }
  void setTruncationMode(const std::string &mode);
  bool isWrapped() const { return wrapped_; }
  void setWrapped(bool wrapped);

  void drawInContext(CGContextRef context) override;

protected:
  CATextLayer() = default;
  ~CATextLayer() override;

private:
  void textChanged();
  CGImageRef renderedText();

  std::string string_;
  CTFontRef font_ = nullptr;
  CGFloat fontSize_ = 36;
  CGColorRef foregroundColor_ = nullptr;
  std::string alignmentMode_ = kCAAlignmentNatural;
  std::string truncationMode_ = kCATruncationNone;
  bool wrapped_ = false;
  CGImageRef cache_ = nullptr;
  CGSize cacheSize_{0, 0};
  CGFloat cacheScale_ = 0;
};
