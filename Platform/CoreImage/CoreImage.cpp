/*
 * Wraps bitmaps as Core Image objects, runs a named filter over them and draws the result into a
 * Quartz context. An image set under kCIInputImageKey is read by CIFilter::outputImage, which
 * passes its bitmap through the function FunctionFor finds and wraps the new bitmap. CIContext
 * then cuts a part out of such an image and draws it. Each wrapper holds its own reference to its
 * CGImage or CGContext and gives it up in its destructor.
 */
#include <CoreImage/CoreImage.h>

#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <vector>

NSString *const kCIInputImageKey = NSString::fromCF(CFSTR("inputImage"));
NSString *const kCIOutputImageKey = NSString::fromCF(CFSTR("outputImage"));
NSString *const kCIInputTimeKey = NSString::fromCF(CFSTR("inputTime"));

// ---- CIImage ----------------------------------------------------------------

CIImage::CIImage(CGImageRef image) : image_(CGImageRetain(image)) {}
CIImage::~CIImage() { CGImageRelease(image_); }

CIImage *CIImage::imageWithCGImage(CGImageRef image) {
  if (!image) return nullptr;
  return static_cast<CIImage *>((new CIImage(image))->autorelease());
}

CGRect CIImage::extent() const {
  return CGRectMake(0, 0, CGFloat(CGImageGetWidth(image_)), CGFloat(CGImageGetHeight(image_)));
}

// ---- Filters ------------------------------------------------------------------

namespace {

// Premultiplied components inverted within their alpha: 1 - c unpremultiplied.
CGImageRef ColorInvert(CGImageRef source) {
  // Source rows may be padded, so they are stepped by stride in bytes, while the output is packed
  // at w words a row.
  size_t stride = 0;
  const uint8_t *rows = CGImageGetARGB32(source, &stride);
  const size_t w = CGImageGetWidth(source), h = CGImageGetHeight(source);
  std::vector<uint32_t> out(w * h);
  for (size_t y = 0; y < h; ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(rows + y * stride);
    for (size_t x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      // Alpha stands for full intensity here: at alpha 128 a component of 100 becomes 28. Each
      // component must be at most alpha, or the unsigned subtraction wraps and spills into the
      // neighbouring bytes.
      const uint32_t r = a - ((p >> 16) & 0xFF), g = a - ((p >> 8) & 0xFF), b = a - (p & 0xFF);
      out[y * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return CGImageCreateWithARGB32(w, h, reinterpret_cast<const uint8_t *>(out.data()), w * 4,
                                 CGImageHasAlpha(source) ? CGImagePixelKind::RGBA
                                                         : CGImagePixelKind::RGBOpaque);
}

typedef CGImageRef (*FilterFunction)(CGImageRef);

// The one table of filters: filterWithName refuses a name without a function here, and outputImage
// looks the function up again. A new filter needs its entry here.
FilterFunction FunctionFor(const NSString *name) {
  if (name && name->isEqualToString(NSSTR("CIColorInvert"))) return ColorInvert;
  return nullptr;
}

}

// The dictionary comes autoreleased, so it is retained to live as long as the filter.
CIFilter::CIFilter(NSString *name) : name_(name->copy()), inputs_(NSMutableDictionary::dictionary()->retain()) {}

CIFilter::~CIFilter() {
  name_->release();
  inputs_->release();
}

CIFilter *CIFilter::filterWithName(const NSString *name) {
  if (!FunctionFor(name)) return nullptr;
  return static_cast<CIFilter *>((new CIFilter(const_cast<NSString *>(name)))->autorelease());
}

void CIFilter::setDefaults() {}

// A null value removes the input, and a null key is ignored.
void CIFilter::setValueForKey(NSObject *value, const NSString *key) {
  if (!key) return;
  if (value)
    inputs_->setObjectForKey(value, key);
  else
    inputs_->removeObjectForKey(key);
}

// The output key is computed, not stored, so each request filters the input again.
NSObject *CIFilter::valueForKey(const NSString *key) const {
  if (key && key->isEqualToString(kCIOutputImageKey)) return outputImage();
  return key ? inputs_->objectForKey(key) : nullptr;
}

CIImage *CIFilter::outputImage() const {
  NSObject *input = inputs_->objectForKey(kCIInputImageKey);
  CIImage *image = input ? input->as<CIImage>() : nullptr;
  FilterFunction function = FunctionFor(name_);
  if (!image || !function) return nullptr;
  CGImageRef result = function(image->CGImage());
  CIImage *output = CIImage::imageWithCGImage(result);
  // The CIImage retained the bitmap, so the reference from its creation is given up here.
  CGImageRelease(result);
  return output;
}

// ---- CIContext -------------------------------------------------------------------

CIContext::CIContext(CGContextRef context) : context_(CGContextRetain(context)) {}
CIContext::~CIContext() { CGContextRelease(context_); }

CIContext *CIContext::contextWithCGContextOptions(CGContextRef context, const NSDictionary *) {
  if (!context) return nullptr;
  return static_cast<CIContext *>((new CIContext(context))->autorelease());
}

// With a height of 100, a part at y 10 that is 20 high starts at row 100 - 30 = 70. Standardizing
// comes first, since a negative height would put the wrong edge into that sum.
CGImageRef CIContext::createCGImageFromRect(const CIImage *image, CGRect fromRect) {
  if (!image) return nullptr;
  const CGFloat h = CGFloat(CGImageGetHeight(image->CGImage()));
  fromRect = CGRectStandardize(fromRect);
  // Core Image counts y up from the bottom row; image rows count down from the top.
  const CGRect rows = CGRectMake(fromRect.origin.x, h - (fromRect.origin.y + fromRect.size.height),
                                 fromRect.size.width, fromRect.size.height);
  return CGImageCreateWithImageInRect(image->CGImage(), rows);
}

void CIContext::drawImageInRectFromRect(const CIImage *image, CGRect inRect, CGRect fromRect) {
  CGImageRef part = createCGImageFromRect(image, fromRect);
  // A part that could not be made draws nothing.
  if (!part) return;
  CGContextDrawImage(context_, inRect, part);
  CGImageRelease(part);
}

void CIContext::drawImageAtPointFromRect(const CIImage *image, CGPoint point, CGRect fromRect) {
  // The standardized size keeps a fromRect with negative width or height from mirroring the
  // target.
  drawImageInRectFromRect(image, CGRect{point, CGRectStandardize(fromRect).size}, fromRect);
}
