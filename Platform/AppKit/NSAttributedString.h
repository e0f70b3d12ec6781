// Attributed strings: a string with runs of attributes (font, colour,
// paragraph style, shadow as in NSStringDrawing.h), measured and drawn in the
// current graphics context. Reading RTF gives the document's text with the
// default attributes: the library reads dropped rich text for its words only.
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

#include <vector>

class NSData;
class NSDictionary;
class NSString;

class NSAttributedString : public NSObject {
public:
  // Owned.
  static NSAttributedString *allocInitWithString(const NSString *string);
  static NSAttributedString *allocInitWithStringAttributes(const NSString *string, const NSDictionary *attributes);
  // nullptr when the data is no RTF document.
  static NSAttributedString *allocInitWithRTF(const NSData *data);
  // Autoreleased.
  static NSAttributedString *attributedStringWithString(const NSString *string, const NSDictionary *attributes);

  NSString *string() const;
  NSUInteger length() const;
  // The attributes at the index and the run they hold over.
  NSDictionary *attributesAtIndexEffectiveRange(NSUInteger index, NSRange *range) const;

  // One line is laid out run by run; wrapped text (a rectangle, or
  // NSStringDrawingUsesLineFragmentOrigin) takes the attributes of its
  // first run throughout.
  CGSize size() const;
  CGRect boundingRectWithSizeOptions(CGSize size, NSInteger options) const;
  void drawAtPoint(CGPoint point) const;
  void drawInRect(CGRect rect) const;
  // With NSStringDrawingUsesLineFragmentOrigin as drawInRect; without it one
  // line, run by run, whose baseline starts at the rectangle's origin (the
  // text stands above it), clipped to the rectangle's width.
  void drawWithRectOptions(CGRect rect, NSInteger options) const;

  // Sets the attributes over the range (clamped to the string).
  void setAttributesRange(const NSDictionary *attributes, NSRange range);

protected:
  NSAttributedString() = default;
  ~NSAttributedString() override;

private:
  struct Run {
    NSUInteger location;
    NSUInteger length;
    NSDictionary *attributes;  // retained
  };
  NSString *string_ = nullptr;  // retained
  std::vector<Run> runs_;
};
