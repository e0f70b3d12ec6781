/*
 * Moves pictures between Cocoa images and Quartz images and draws, filters, recolours and encodes
 * them on the way. Most conversions ask the image for its Quartz picture, work on that, wrap the
 * outcome in a new image and then drop their own Quartz reference. The drawing routines use
 * whatever graphics context is current, so they have to be called while one is set up. A step that
 * yields nothing usually ends the routine with a null result, and references already taken are
 * released before that return.
 */
#include "CocoaImageUtilities.h"

#include <AppKit/NSGraphicsContext.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGGradient.h>
#include <CoreImage/CIFilter.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <ImageIO/ImageIO.h>
#include <LaunchServices/IconServices.h>

#include <cmath>
#include <string>
#include <vector>

#include "CGUtilities.h"
#include "CarbonUtilities.h"
#include "PascalStringUtilities.h"

namespace {

CGContextRef CurrentCGContext() {
  NSGraphicsContext *context = NSGraphicsContext::currentContext();
  return context ? context->CGContext() : nullptr;
}

// The bytes are read as UTF-8, so the text has to be valid UTF-8 to give a string. The result is
// autoreleased.
NSString *String(const ShortString &s) { return NSString::stringWithUTF8String(s.str().c_str()); }

// The absolute path of the bundle's resource folder, or empty text without a bundle or when the
// path does not fit the buffer with its terminator. The bundle is only borrowed, while the copied
// URL has to be released.
std::string ResourcePath() {
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef url = bundle ? CFBundleCopyResourcesDirectoryURL(bundle) : nullptr;
  if (!url) return {};
  char buffer[4096];
  const bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer);
  CFRelease(url);
  return ok ? buffer : "";
}

}  // namespace

// Contexts and paragraph styles --------------------------------------------

CGContextRef NSGraphicsContextUtilities::flippedContext(NSRect rect) {
  CGContextRef context = CurrentCGContext();
  if (!context) return nullptr;
  // The move has to come before the flip, because scaling first would negate it. For a rect at y
  // 10 with height 100 the move is 120: y 10 lands on 120 - 10 = 110 and y 110 lands on 10, so the
  // rect covers itself upside down.
  CGContextTranslateCTM(context, 0, 2 * rect.origin.y + rect.size.height);
  CGContextScaleCTM(context, 1, -1);
  return context;
}

NSMutableParagraphStyle *NSParagraphStyleUtilities::paragraphWithAlignment(NSTextAlignment alignment) {
  NSMutableParagraphStyle *style = NSMutableParagraphStyle::create();
  style->setAlignment(alignment);
  return static_cast<NSMutableParagraphStyle *>(style->autorelease());
}

// Loading ----------------------------------------------------------------

namespace NSImageUtilities {

NSImage *initWithResource(const ShortString &name, const ShortString &extension) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return nullptr;
  // A null type makes the lookup take the name as it stands, so without an extension argument the
  // name may carry its own.
  CFURLRef url = CFBundleCopyResourceURL(bundle, String(name)->cf(), extension.empty() ? nullptr : String(extension)->cf(),
                                         nullptr);
  if (!url) return nullptr;
  NSImage *image = NSImage::createWithContentsOfURL(NSURL::fromCF(url));
  CFRelease(url);
  return image;
}

NSImage *initWithResource(const ShortString &name) {
  // The resource path already starts with a slash. The doubled slash at the front is harmless, as
  // the file system treats repeated slashes as one.
  const std::string path = "/" + ResourcePath() + "/" + name.str();
  return NSImage::createWithContentsOfFile(NSString::stringWithUTF8String(path.c_str()));
}

NSImage *imageWithResource(const ShortString &name, const ShortString &extension) {
  NSImage *image = initWithResource(name, extension);
  return image ? static_cast<NSImage *>(image->autorelease()) : nullptr;
}

NSImage *imageWithResource(const ShortString &name) {
  NSImage *image = initWithResource(name);
  return image ? static_cast<NSImage *>(image->autorelease()) : nullptr;
}

NSImage *initRetinaImageWithContentsOfURL(const NSURL *url) {
  NSImage *image = NSImage::createWithContentsOfURL(url);
  if (!image) return nullptr;
  NSString *path = url->path();
  NSString *extension = path->pathExtension();
  NSString *base = path->lastPathComponent()->stringByDeletingPathExtension();
  NSString *companionName = NSString::stringWithFormat("%@@2x", base);
  if (extension->length() > 0) companionName = companionName->stringByAppendingPathExtension(extension);
  NSString *companion = path->stringByDeletingLastPathComponent()->stringByAppendingPathComponent(companionName);
  if (NSBitmapImageRep *rep = NSBitmapImageRep::imageRepWithContentsOfFile(companion)) {
    // Both representations must claim the same size in points. A companion of 64 pixels set to 32
    // points counts as two pixels per point, which is how AppKit knows to choose it on a dense
    // display.
    rep->setSize(image->size());
    image->addRepresentation(rep);
  }
  return image;
}

NSImage *imageWithSystemIcon(uint32_t type) {
  IconRef icon = CarbonUtilities::GetSystemIcon(type);
  if (!icon) return nullptr;
  // The largest size the icon sets carry.
  CGImageRef picture = CGUtilities::CGImageCreateWithIcon(icon, CGSizeMake(512, 512), false);
  // Released before the picture is checked, so that the icon reference is given back on both
  // paths.
  ReleaseIconRef(icon);
  if (!picture) return nullptr;
  auto *image = new NSImage(picture, NSZeroSize);
  CGImageRelease(picture);
  return image;
}

NSImage *templateNamed(const NSString *name) {
  NSImage *image = NSImage::imageNamed(name);
  // The name lookup hands out a cached image, so the flag also shows wherever else the same name
  // is used.
  if (image) image->setTemplate(true);
  return image;
}

NSImage *imageWithCGImage(CGImageRef image) {
  if (!image) return nullptr;
  return static_cast<NSImage *>((new NSImage(image, NSZeroSize))->autorelease());
}

// Converting -------------------------------------------------------------

CGImageRef CGImage(const NSImage *image) {
  // A null rect asks for the image at its own size, and the current context, which may be null,
  // helps AppKit choose the representation. Callers must not release the result.
  return image ? image->CGImageForProposedRect(nullptr, NSGraphicsContext::currentContext(), nullptr) : nullptr;
}

CGImageRef CGImageWithSize(const NSImage *image, NSSize size) {
  // The size is a hint for choosing a representation; the picture returned may have other pixel
  // dimensions.
  NSRect proposed = NSMakeRect(0, 0, size.width, size.height);
  return image ? image->CGImageForProposedRect(&proposed, NSGraphicsContext::currentContext(), nullptr) : nullptr;
}

CGFloat width(const NSImage *image) { return image ? image->size().width : 0; }
CGFloat height(const NSImage *image) { return image ? image->size().height : 0; }

NSImage *imageByApplyingFilter(const NSImage *image, CIFilter *filter) {
  // A null image gives a null source, so the return below also guards the later use of the image's
  // size.
  CGImageRef source = CGImage(image);
  if (!source || !filter) return nullptr;
  CGImageRef filtered = CGUtilities::CGImageCopyWithFilter(source, filter, true);
  if (!filtered) return nullptr;
  // The original size in points is passed on, so a 64-pixel picture shown at 32 points stays at 32
  // points after filtering.
  auto *result = new NSImage(filtered, image->size());
  CGImageRelease(filtered);
  return static_cast<NSImage *>(result->autorelease());
}

NSImage *imageByApplyingFilterNamed(const NSImage *image, const NSString *name) {
  CIFilter *filter = CIFilter::filterWithName(name);
  if (!filter) return nullptr;
  // On macOS a filter's inputs have no set values until this call.
  filter->setDefaults();
  return imageByApplyingFilter(image, filter);
}

NSImage *invertedImage(const NSImage *image) {
  return imageByApplyingFilterNamed(image, NSString::stringWithUTF8String("CIColorInvert"));
}

NSImage *imageByScalingToSize(const NSImage *image, NSSize size) {
  CGImageRef copy = CGUtilities::CGImageCreateCopyWithSize(CGImage(image), size);
  if (!copy) return nullptr;
  NSImage *result = imageWithCGImage(copy);
  CGImageRelease(copy);
  // A new image starts out as no template, so the flag has to be carried over by hand.
  result->setTemplate(image->isTemplate());
  return result;
}

NSImage *imageWithTransparency(const NSImage *image, CGFloat opacity) {
  if (!image) return nullptr;
  const NSSize size = image->size();
  auto *result = new NSImage(size);
  // Drawing between the lock and the unlock goes into the new image, and the two calls must stay
  // paired. The zero source rect stands for the whole image.
  result->lockFocus();
  image->drawAtPoint(NSZeroPoint, NSZeroRect, NSCompositingOperationSourceOver, opacity);
  result->unlockFocus();
  return static_cast<NSImage *>(result->autorelease());
}

namespace {

// The colour spaces that can be named, by their number of components.
CGColorSpaceRef CreateColorSpaceWithName(const NSString *name) {
  if (!name) return nullptr;
  const std::string n = name->UTF8String();
  // Matching is by part of the name and grey is tried first: "NSCalibratedWhiteColorSpace" gives
  // grey, "NSDeviceRGBColorSpace" gives RGB, and a CMYK name gives null. The caller releases the
  // space.
  if (n.find("Gray") != std::string::npos || n.find("Grey") != std::string::npos ||
      n.find("White") != std::string::npos) {
    return CGColorSpaceCreateDeviceGray();
  }
  if (n.find("RGB") != std::string::npos || n.find("sRGB") != std::string::npos || n.find("P3") != std::string::npos) {
    return CGColorSpaceCreateDeviceRGB();
  }
  return nullptr;
}

}  // namespace

NSImage *imageByApplyingColorSpace(const NSImage *image, const NSString *colorSpaceName) {
  CGImageRef source = CGImage(image);
  if (!source) return nullptr;
  CGColorSpaceRef space = CreateColorSpaceWithName(colorSpaceName);
  if (!space) return nullptr;
  // One byte per pixel: a space of more components would overrun the rows.
  if (CGColorSpaceGetNumberOfComponents(space) != 1) {
    CGColorSpaceRelease(space);
    return nullptr;
  }
  const NSSize size = image->size();
  // The bitmap is measured in points, not source pixels, and fractions are dropped: a width of
  // 10.5 gives 10 columns, and the drawing's last half column is cut off. A side below 1 becomes
  // 0, for which no context is created.
  const size_t w = size_t(std::trunc(size.width)), h = size_t(std::trunc(size.height));
  // Each row is exactly w bytes with no padding, which the copy of w * h bytes below depends on.
  // The final 0 means no alpha.
  CGContextRef context = CGBitmapContextCreate(nullptr, w, h, 8, w, space, 0);
  CGColorSpaceRelease(space);
  if (!context) return nullptr;
  CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
  CGContextSetShouldAntialias(context, true);
  const CGRect all = CGRectMake(0, 0, size.width, size.height);
  // Without alpha a cleared pixel is simply 0, so transparent parts of the image come out black.
  CGContextClearRect(context, all);
  CGContextDrawImage(context, all, source);
  // The image is made from the bitmap's own bytes, which hold the drawing
  // in the bitmap's layout (one grey byte per pixel).
  const auto *bytes = static_cast<const uint8_t *>(CGBitmapContextGetData(context));
  CGImageRef converted = nullptr;
  if (bytes) {
    // The provider does not copy the bytes it is given, and the context's memory goes away below
    // while the image lives on. The vector therefore stays on the heap until the provider's last
    // reference is dropped, when the callback deletes it.
    auto *copy = new std::vector<uint8_t>(bytes, bytes + w * h);
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        copy, copy->data(), copy->size(),
        [](void *info, const void *, size_t) { delete static_cast<std::vector<uint8_t> *>(info); });
    CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
    converted = CGImageCreate(w, h, 8, 8, w, grey, kCGImageAlphaNone, provider, nullptr, true,
                              kCGRenderingIntentDefault);
    // The image holds its own references to the colour space and the provider, so these can go at
    // once.
    CGColorSpaceRelease(grey);
    CGDataProviderRelease(provider);
  }
  CGContextRelease(context);
  if (!converted) return nullptr;
  NSImage *result = imageWithCGImage(converted);
  CGImageRelease(converted);
  result->setTemplate(image->isTemplate());
  return result;
}

// Drawing ----------------------------------------------------------------

void drawInRect(const NSImage *image, NSRect rect, CGBlendMode blendMode, CGFloat fraction) {
  CGContextRef context = CurrentCGContext();
  CGImageRef picture = CGImage(image);
  if (!context || !picture) return;
  // Saving and restoring keeps the blend mode and opacity from affecting later drawing by the
  // caller. Quartz draws along the context's own y axis, so in a flipped context the picture
  // appears upside down.
  CGContextSaveGState(context);
  CGContextSetBlendMode(context, blendMode);
  CGContextSetAlpha(context, fraction);
  CGContextDrawImage(context, rect, picture);
  CGContextRestoreGState(context);
}

// Negative offsets point down. Width 64 still gives -1, and anything above it gives -2.
CGFloat etchedLightOffset(CGFloat width) { return width <= 64 ? -1 : -2; }
// Width 32 still gives a blur of 1, and anything above it gives 4.
CGFloat etchedInnerBlur(CGFloat width) { return width <= 32 ? 1 : 4; }

namespace {

CGColorRef CreateGrey(CGFloat white, CGFloat alpha) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceGray();
  // Grey colours take the white level first and alpha last. The caller releases the colour.
  const CGFloat components[] = {white, alpha};
  CGColorRef color = CGColorCreate(space, components);
  CGColorSpaceRelease(space);
  return color;
}

// White exactly where the image is transparent: the image XOR opaque white.
CGImageRef CreateInverseMask(CGImageRef image) {
  const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef bitmap = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  if (!bitmap) return nullptr;
  const CGRect all = CGRectMake(0, 0, CGFloat(w), CGFloat(h));
  // XOR keeps each layer only where the other is transparent. Over the empty bitmap the image is
  // drawn unchanged; the white fill then leaves nothing where alpha was 1, full white where it was
  // 0, and white at 0.75 where it was 0.25.
  CGContextSetBlendMode(bitmap, kCGBlendModeXOR);
  CGContextDrawImage(bitmap, all, image);
  CGContextSetRGBFillColor(bitmap, 1, 1, 1, 1);
  CGContextFillRect(bitmap, all);
  CGImageRef mask = CGBitmapContextCreateImage(bitmap);
  CGContextRelease(bitmap);
  return mask;
}

}  // namespace

void drawEtchedInRect(const NSImage *image, NSRect rect) {
  CGContextRef context = CurrentCGContext();
  if (!context || !image) return;
  const CGFloat lightOffset = etchedLightOffset(rect.size.width);
  const CGFloat innerBlur = etchedInnerBlur(rect.size.width);
  CGContextSaveGState(context);
  CGImageRef picture = CGImageWithSize(image, rect.size);
  if (!picture) {
    // The state has been saved by now, so this exit has to restore it too.
    CGContextRestoreGState(context);
    return;
  }
  // A thin light edge below the mark.
  CGColorRef white = CreateGrey(1, 1);
  // With no blur the shadow is a sharp white copy of the shape, shifted down. It must be drawn
  // before the clip below, which would cut off the part that sticks out of the mark.
  CGContextSetShadowWithColor(context, CGSizeMake(0, lightOffset), 0, white);
  CGContextSetBlendMode(context, kCGBlendModeNormal);
  CGContextDrawImage(context, rect, picture);
  CGColorRelease(white);

  // The mark itself: a dark gradient, with the black shadow of the
  // surrounding's edges falling inside it.
  CGContextClipToMask(context, rect, picture);
  // A null colour turns the shadow off; otherwise the gradient would cast the white one as well.
  CGContextSetShadowWithColor(context, CGSizeZero, 0, nullptr);
  CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
  // Pairs of white and alpha: opaque 0.5 at the rect's lowest y to opaque 0.25 at its highest, so
  // 0.375 halfway. Null locations spread the stops evenly.
  const CGFloat stops[] = {0.5, 1, 0.25, 1};
  CGGradientRef gradient = CGGradientCreateWithColorComponents(grey, stops, nullptr, 2);
  CGColorSpaceRelease(grey);
  CGContextDrawLinearGradient(context, gradient, CGPointMake(CGRectGetMidX(rect), CGRectGetMinY(rect)),
                              CGPointMake(CGRectGetMidX(rect), CGRectGetMaxY(rect)), 0);
  CGGradientRelease(gradient);

  CGColorRef black = CreateGrey(0, 1);
  CGContextSetShadowWithColor(context, CGSizeMake(0, -1), innerBlur, black);
  CGColorRelease(black);
  // The clip hides the white surroundings themselves, so only the shadow they cast reaches into
  // the mark. If the mask cannot be made, the mark just lacks its inner shadow.
  if (CGImageRef inverse = CreateInverseMask(picture)) {
    CGContextDrawImage(context, rect, inverse);
    CGImageRelease(inverse);
  }
  // Drops the clip, the shadow and the blend mode together.
  CGContextRestoreGState(context);
}

// Encoding ---------------------------------------------------------------

NSData *dataForType(const NSImage *image, CFStringRef typeIdentifier) {
  CGImageRef picture = CGImage(image);
  if (!picture || !typeIdentifier) return nullptr;
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, typeIdentifier, 1, nullptr);
  if (!destination) {
    CFRelease(data);
    return nullptr;
  }
  CGImageDestinationAddImage(destination, picture, nullptr);
  // The encoded data is complete only once finalizing succeeds, so a failure discards the buffer.
  const bool written = CGImageDestinationFinalize(destination);
  CFRelease(destination);
  if (!written) {
    CFRelease(data);
    return nullptr;
  }
  // Autoreleasing gives up the reference from the creation above, which is why this path has no
  // release of its own.
  return NSData::fromCF(data)->autorelease();
}

NSData *dataForRepresentation(const NSImage *image, NSBitmapImageFileType type) {
  // TIFF serves as the intermediate form, and the representation read back from it is what gets
  // encoded.
  NSData *tiff = image ? image->TIFFRepresentation() : nullptr;
  if (!tiff) return nullptr;
  NSBitmapImageRep *rep = NSBitmapImageRep::imageRepWithData(tiff);
  if (!rep) return nullptr;
  // A factor of 1 asks for the least compression. It matters for lossy types such as JPEG.
  NSDictionary *properties =
      NSDictionary::dictionaryWithObjectForKey(NSNumber::numberWithFloat(1.0f), NSImageCompressionFactor);
  return rep->representationUsingType(type, properties);
}

bool writeToFile(const NSImage *image, const NSString *path, NSBitmapImageFileType type) {
  NSData *data = dataForRepresentation(image, type);
  // A failed encoding or a null path gives false before anything is written.
  return data && path && data->writeToFileAtomically(path, true);
}

}  // namespace NSImageUtilities

// Fonts ------------------------------------------------------------------

NSFont *NSFontUtilities::fontWithInfo(const NSDictionary *info) {
  if (!info) return NSFont::systemFontOfSize(12);
  auto *name = static_cast<NSString *>(info->objectForKey(NSSTR("name")));
  auto *size = static_cast<NSNumber *>(info->objectForKey(NSSTR("size")));
  // The casts above check nothing, so the class tests do: a name of another class becomes null and
  // a size of another class becomes 0.
  if (name && !name->isKindOfClass<NSString>()) name = nullptr;
  const float points = size && size->isKindOfClass<NSNumber>() ? size->floatValue() : 0.0f;
  return NSFont::fontWithNameSize(name, points);
}

NSMutableDictionary *NSFontUtilities::fontInfo(const NSFont *font) {
  NSMutableDictionary *info = NSMutableDictionary::dictionary();
  // The dictionary arrives autoreleased, and the retain makes it the caller's. This comes before
  // the null test, so a null font gives an empty dictionary that is owned just the same.
  info->retain();
  if (!font) return info;
  info->setObjectForKey(font->fontName(), NSSTR("name"));
  info->setObjectForKey(NSNumber::numberWithFloat(float(font->pointSize())), NSSTR("size"));
  return info;
}

NSString *NSFontUtilities::nameAndSizeString(const NSFont *font) {
  if (!font) return nullptr;
  // A size of 12.5 gives 12 and 13.5 gives 14.
  const long points = std::lrint(font->pointSize());  // the default rounding mode: halves to even
  return NSString::stringWithFormat("%@ %ldpt", font->displayName(), points);
}
