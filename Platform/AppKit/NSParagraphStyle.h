#pragma once

// Paragraph alignment and line breaking for string drawing.

#include <Foundation/NSObject.h>

typedef enum : NSInteger {
  NSTextAlignmentLeft = 0,
  NSTextAlignmentCenter = 1,
  NSTextAlignmentRight = 2,
  NSTextAlignmentJustified = 3,
  NSTextAlignmentNatural = 4,
} NSTextAlignment;

typedef enum : NSUInteger {
  NSLineBreakByWordWrapping = 0,
  NSLineBreakByCharWrapping,
  NSLineBreakByClipping,
  NSLineBreakByTruncatingHead,
  NSLineBreakByTruncatingTail,
  NSLineBreakByTruncatingMiddle,
} NSLineBreakMode;

class NSMutableParagraphStyle;

class NSParagraphStyle : public NSObject {
 public:
  // Natural alignment, word wrapping (shared, never freed).
  static NSParagraphStyle *defaultParagraphStyle();
  NSTextAlignment alignment() const { return alignment_; }
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  // A new mutable copy owned by the caller.
  NSMutableParagraphStyle *mutableCopy() const;

 protected:
  NSParagraphStyle() = default;
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  NSLineBreakMode lineBreakMode_ = NSLineBreakByWordWrapping;
};

class NSMutableParagraphStyle : public NSParagraphStyle {
 public:
  // A new style with the defaults, owned by the caller (alloc/init).
  static NSMutableParagraphStyle *create();
  void setAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
  void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }

 protected:
  NSMutableParagraphStyle() = default;
  friend class NSParagraphStyle;
};
