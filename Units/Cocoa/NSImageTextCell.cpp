/*
 * Draws a picture and a text beside it, asking virtual methods for the image, text, colour, offset
 * and truncation, so that a subclass changes the content without drawing anything itself.
 * drawWithFrame settles the image size first, because imageFrame reads it and textFrame is
 * measured from imageFrame. The file cells read the object value as a path and derive both the
 * name and the icon from it.
 */
#include "NSImageTextCell.h"

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include "CGUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"

using namespace CGUtilities;

NSObject *NSImageTextCell::text() const { return objectValue(); }

NSColor *NSImageTextCell::textColor() const {
  return isHighlighted() ? NSColor::whiteColor() : NSColor::blackColor();
}

NSSize NSImageTextCell::imageSizeForView(NSView *view) {
  (void)view;
  // The flag is raised on the first call, so a size set after that call stays.
  if (!didSetImage_) {
    imageSize_ = NSMakeSize(16, 16);
    didSetImage_ = true;
  }
  return imageSize_;
}

NSRect NSImageTextCell::imageFrame(NSRect cellFrame) const {
  if (!image()) return NSZeroRect;
  const NSPoint offset = imageOffset();
  return NSMakeRect(cellFrame.origin.x + offset.x, cellFrame.origin.y + offset.y, imageSize_.width,
                    imageSize_.height);
}

NSRect NSImageTextCell::textFrame(NSRect cellFrame) const {
  // Without an image the zero image frame puts the text at the margin from
  // the view's left edge, whatever the cell frame's origin: the text frame
  // is measured from the image frame, as it always was.
  const NSRect image = imageFrame(cellFrame);
  NSRect frame = cellFrame;
  // For a cell at x 10 with the default offset of 2, a 16 wide image runs from 12 to 28 and the
  // text starts at 36.
  frame.origin.x = NSMaxX(image) + imageTextMargin();
  frame.size.width = cellFrame.size.width - (image.size.width + imageOffset().x);
  return frame;
}

void NSImageTextCell::drawWithFrame(NSRect cellFrame, NSView *controlView) {
  imageSize_ = imageSizeForView(controlView);
  if (NSImage *picture = image())
    picture->drawInRectRespectFlipped(imageFrame(cellFrame), NSZeroRect, NSCompositingOperationSourceOver, 1,
                                      flippedImage_);
  NSObject *value = text();
  if (!value) return;
  const NSString *string = nullptr;
  // An attributed string gives only its characters: its own attributes are dropped for the cell's
  // font and textColor. Any other object is drawn as its description.
  if (auto *plain = value->as<NSString>())
    string = plain;
  else if (auto *attributed = value->as<NSAttributedString>())
    string = attributed->string();
  else
    string = value->description();
  NSDictionary *attributes = NSDictionary::dictionaryWithObjectsAndKeys(
      {font(), NSFontAttributeName, textColor(), NSForegroundColorAttributeName});
  NSRect rect = textFrame(cellFrame);
  // The size is that of the whole string, measured before any shortening below.
  if (alignTextVertically_) {
    rect.size = NSStringDrawing::sizeWithAttributes(string, attributes);
    rect = CGRectCenterY(rect, cellFrame);
  }
  const int truncation = textTruncation();
  if (truncation != 3) {
    NSString *shortened =
        NSStringUtilities::stringByTruncating(string, attributes, maximumTextWidth(cellFrame), truncation);
    // A null answer leaves the whole string to be drawn.
    if (shortened) string = shortened;
  }
  NSStringDrawing::drawInRectWithAttributes(string, rect, attributes);
}

// Null for a missing value or one that is no kind of string; text and image then answer null too,
// and the cell draws nothing.
NSString *NSFileObjectFieldCell::path() const {
  NSObject *value = objectValue();
  if (!value) return nullptr;
  if (auto *attributed = value->as<NSAttributedString>()) return attributed->string();
  return value->as<NSString>();
}

NSObject *NSFileObjectFieldCell::text() const {
  NSString *filePath = path();
  return filePath ? NSStringPathUtilities::displayName(filePath) : nullptr;
}

// The path is read again on each call, so a changed value shows at the next draw.
NSImage *NSFileObjectFieldCell::image() const {
  NSString *filePath = path();
  return filePath ? NSStringFileObjectUtilities::fileImage(filePath, maximumImageSize().width) : nullptr;
}

// Replaces the base's choice, so the name stays white whether highlighted or not.
NSColor *NSFileObjectFieldHUDCell::textColor() const { return NSColor::whiteColor(); }
