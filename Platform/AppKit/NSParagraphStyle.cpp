/*
 * Builds one shared default style and separate mutable ones that callers own.
 */
#include <AppKit/NSParagraphStyle.h>

NSParagraphStyle *NSParagraphStyle::defaultParagraphStyle() {
  static NSParagraphStyle *style = new NSParagraphStyle();
  return style;
}

NSMutableParagraphStyle *NSParagraphStyle::mutableCopy() const {
  auto *copy = new NSMutableParagraphStyle();
  // Copied field by field: a field added to the class but not here would keep its default in the
  // copy.
  copy->alignment_ = alignment_;
  copy->lineBreakMode_ = lineBreakMode_;
  return copy;
}

NSMutableParagraphStyle *NSMutableParagraphStyle::create() { return new NSMutableParagraphStyle(); }
