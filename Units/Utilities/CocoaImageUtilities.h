#pragma once

// The Cocoa unit's extensions of images, fonts, graphics contexts and
// paragraph styles: images to and from Quartz images, filtered, scaled,
// faded, converted to another colour space, loaded from the bundle (with a
// double-resolution companion), encoded, or drawn as an engraved mark; fonts
// as a small dictionary of name and size. Each category is a namespace whose
// routines take the receiver first.

#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSParagraphStyle.h>
#include <CoreGraphics/CGContext.h>

#include "ShortString.h"

class CIFilter;
class NSData;
class NSDictionary;
class NSMutableDictionary;
class NSString;
class NSURL;

namespace NSGraphicsContextUtilities {
// The current graphics context's Quartz context, translated by (0, 2 × y +
// height of rect) and scaled by (1, −1) so that y grows downward inside the
// rect. The state is not saved. nullptr without a current context.
CGContextRef flippedContext(NSRect rect);
}  // namespace NSGraphicsContextUtilities

namespace NSParagraphStyleUtilities {
// A new autoreleased mutable paragraph style with the alignment.
NSMutableParagraphStyle *paragraphWithAlignment(NSTextAlignment alignment);
}  // namespace NSParagraphStyleUtilities

namespace NSImageUtilities {

// Loading. The init forms return an image owned by the caller, or nullptr.
NSImage *initWithResource(const ShortString &name, const ShortString &extension);
// The file "/<resource path>/<name>"; the name may hold an extension and a sub-folder.
NSImage *initWithResource(const ShortString &name);
NSImage *imageWithResource(const ShortString &name, const ShortString &extension);  // autoreleased
NSImage *imageWithResource(const ShortString &name);                                // autoreleased
// The image of the URL, with "<name>@2x.<extension>" beside it as a second
// representation of the same point size when it can be read.
NSImage *initRetinaImageWithContentsOfURL(const NSURL *url);
// The system icon of the four-character type, owned by the caller; nullptr
// when there is none.
NSImage *imageWithSystemIcon(uint32_t type);
// The named image marked as a template (shared).
NSImage *templateNamed(const NSString *name);
// An autoreleased image of the CGImage whose size in points is its pixel size.
NSImage *imageWithCGImage(CGImageRef image);

// Converting (results not owned unless the name says so).
CGImageRef CGImage(const NSImage *image);
CGImageRef CGImageWithSize(const NSImage *image, NSSize size);
CGFloat width(const NSImage *image);
CGFloat height(const NSImage *image);
NSImage *imageByApplyingFilter(const NSImage *image, CIFilter *filter);
NSImage *imageByApplyingFilterNamed(const NSImage *image, const NSString *name);
NSImage *invertedImage(const NSImage *image);
NSImage *imageByScalingToSize(const NSImage *image, NSSize size);
NSImage *imageWithTransparency(const NSImage *image, CGFloat opacity);
// The image redrawn into a bitmap of the named colour space without alpha.
// Only one-component (grey) spaces fit that layout: nullptr for any other.
NSImage *imageByApplyingColorSpace(const NSImage *image, const NSString *colorSpaceName);

// Drawing into the current graphics context.
void drawInRect(const NSImage *image, NSRect rect, CGBlendMode blendMode, CGFloat fraction);
void drawEtchedInRect(const NSImage *image, NSRect rect);
// The shadow offset below the mark and the blur of its inner shadow for a
// rect of that width.
CGFloat etchedLightOffset(CGFloat width);
CGFloat etchedInnerBlur(CGFloat width);

// Encoding (autoreleased data, nullptr on failure).
NSData *dataForType(const NSImage *image, CFStringRef typeIdentifier);
NSData *dataForRepresentation(const NSImage *image, NSBitmapImageFileType type);
// Written through a temporary file renamed over the path.
bool writeToFile(const NSImage *image, const NSString *path, NSBitmapImageFileType type);

}  // namespace NSImageUtilities

namespace NSFontUtilities {
// The system font of size 12 for nullptr; else the font named by "name" at
// the single-precision value of "size" (0 when missing: the default size).
NSFont *fontWithInfo(const NSDictionary *info);
// A new dictionary owned by the caller: "name" (the PostScript name) and
// "size" (single precision).
NSMutableDictionary *fontInfo(const NSFont *font);
// "<display name> <size>pt", the size rounded to the nearest whole number,
// halves to even.
NSString *nameAndSizeString(const NSFont *font);
}  // namespace NSFontUtilities
