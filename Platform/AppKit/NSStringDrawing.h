#pragma once

// Drawing and measuring strings with attributes (font, colour, paragraph style,
// shadow) in the current graphics context. In a flipped context a rectangle's
// min y is the top of the text; otherwise its max y is.

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

class NSDictionary;
class NSString;

extern NSString *const NSFontAttributeName;
extern NSString *const NSForegroundColorAttributeName;
extern NSString *const NSParagraphStyleAttributeName;
extern NSString *const NSShadowAttributeName;

typedef NSInteger NSStringDrawingOptions;
enum : NSStringDrawingOptions {
  // Lay the text out in lines within the rectangle's width; without it the
  // text is one line.
  NSStringDrawingUsesLineFragmentOrigin = 1 << 0,
  NSStringDrawingUsesFontLeading = 1 << 1,
  NSStringDrawingUsesDeviceMetrics = 1 << 3,
  NSStringDrawingTruncatesLastVisibleLine = 1 << 5,
};

namespace NSStringDrawing {

// The size of the text on one line.
CGSize sizeWithAttributes(const NSString *text, const NSDictionary *attributes);
// The text on one line with its top-left (flipped) or bottom-left corner at the point.
void drawAtPointWithAttributes(const NSString *text, CGPoint point, const NSDictionary *attributes);
// The text wrapped at the rectangle's width and clipped to it.
void drawInRectWithAttributes(const NSString *text, CGRect rect, const NSDictionary *attributes);
void drawWithRectOptionsAttributes(const NSString *text, CGRect rect, NSStringDrawingOptions options,
                                   const NSDictionary *attributes);
// The text's bounding rectangle at the origin: wrapped at size's width with
// NSStringDrawingUsesLineFragmentOrigin, one line otherwise.
CGRect boundingRectWithSizeOptionsAttributes(const NSString *text, CGSize size,
                                             NSStringDrawingOptions options,
                                             const NSDictionary *attributes);

}
