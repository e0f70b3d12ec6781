/*
 * Keeps an image as a size in points and a list of retained bitmaps, read and written through
 * Image I/O. Drawing picks the bitmap that suits the target's device pixels, then maps source
 * points to its pixels. Images found by name go into a process-wide table that holds its own
 * reference. lockFocus and unlockFocus bracket drawing into the image: the first makes a bitmap
 * the thread's current graphics context, the second puts the old context back and replaces the
 * representations with the result.
 */
#include <AppKit/NSImage.h>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <ImageIO/ImageIO.h>

#include <cmath>
#include <map>
#include <string>
#include <sys/stat.h>

#include "Private/AppKitQt.h"

NSString *const NSImageCompressionFactor = NSString::fromCF(CFSTR("NSImageCompressionFactor"));

CGBlendMode NSBlendModeForCompositingOperation(NSCompositingOperation operation) {
  switch (operation) {
    case NSCompositingOperationClear: return kCGBlendModeClear;
    case NSCompositingOperationCopy: return kCGBlendModeCopy;
    case NSCompositingOperationSourceIn: return kCGBlendModeSourceIn;
    case NSCompositingOperationSourceOut: return kCGBlendModeSourceOut;
    case NSCompositingOperationSourceAtop: return kCGBlendModeSourceAtop;
    case NSCompositingOperationDestinationOver: return kCGBlendModeDestinationOver;
    case NSCompositingOperationDestinationIn: return kCGBlendModeDestinationIn;
    case NSCompositingOperationDestinationOut: return kCGBlendModeDestinationOut;
    case NSCompositingOperationDestinationAtop: return kCGBlendModeDestinationAtop;
    case NSCompositingOperationXOR: return kCGBlendModeXOR;
    case NSCompositingOperationPlusDarker: return kCGBlendModePlusDarker;
    case NSCompositingOperationPlusLighter: return kCGBlendModePlusLighter;
    // An operation not listed above draws as source over.
    case NSCompositingOperationSourceOver:
    default: return kCGBlendModeNormal;
  }
}

// Representations ---------------------------------------------------------

NSImageRep::NSImageRep(CGImageRef image)
    : image_(CGImageRetain(image)),
      size_{CGFloat(image ? CGImageGetWidth(image) : 0), CGFloat(image ? CGImageGetHeight(image) : 0)} {}

NSImageRep::~NSImageRep() { CGImageRelease(image_); }

NSInteger NSImageRep::pixelsWide() const { return image_ ? NSInteger(CGImageGetWidth(image_)) : 0; }
NSInteger NSImageRep::pixelsHigh() const { return image_ ? NSInteger(CGImageGetHeight(image_)) : 0; }

namespace {

// Takes over the caller's reference to the source and releases it on failure too. Only the image
// at index 0 is read, so an animated GIF gives its first frame.
NSBitmapImageRep *RepFromSource(CGImageSourceRef source) {
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceGetCount(source) > 0 ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  CFRelease(source);
  if (!image) return nullptr;
  auto *rep = new NSBitmapImageRep(image);
  CGImageRelease(image);
  return static_cast<NSBitmapImageRep *>(rep->autorelease());
}

CFStringRef TypeIdentifier(NSBitmapImageFileType type) {
  switch (type) {
    case NSBitmapImageFileTypeTIFF: return CFSTR("public.tiff");
    case NSBitmapImageFileTypeBMP: return CFSTR("com.microsoft.bmp");
    case NSBitmapImageFileTypeGIF: return CFSTR("com.compuserve.gif");
    case NSBitmapImageFileTypeJPEG: return CFSTR("public.jpeg");
    case NSBitmapImageFileTypePNG: return CFSTR("public.png");
    case NSBitmapImageFileTypeJPEG2000: return CFSTR("public.jpeg-2000");
  }
  return nullptr;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or a pipe does
// not.
bool FileExists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

NSBitmapImageRep *NSBitmapImageRep::imageRepWithData(const NSData *data) {
  if (!data) return nullptr;
  return RepFromSource(CGImageSourceCreateWithData(data->cf(), nullptr));
}

NSBitmapImageRep *NSBitmapImageRep::imageRepWithContentsOfFile(const NSString *path) {
  if (!path || !FileExists(path->fileSystemRepresentation())) return nullptr;
  return RepFromSource(CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path)->cf(), nullptr));
}

NSData *NSBitmapImageRep::representationUsingType(NSBitmapImageFileType type, const NSDictionary *properties) const {
  CFStringRef identifier = TypeIdentifier(type);
  if (!identifier || !CGImage()) return nullptr;
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, identifier, 1, nullptr);
  if (!destination) {
    CFRelease(data);
    return nullptr;
  }
  CFDictionaryRef options = nullptr;
  if (properties) {
    // The compression factor is the only property passed on; without it the encoder gets no
    // options.
    if (auto *factor = static_cast<NSNumber *>(properties->objectForKey(NSImageCompressionFactor))) {
      const void *keys[] = {CFSTR("kCGImageDestinationLossyCompressionQuality")};
      const void *values[] = {factor->cf()};
      options = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
    }
  }
  CGImageDestinationAddImage(destination, CGImage(), options);
  if (options) CFRelease(options);
  // The data is complete only after finalizing, so a failure here discards the buffer instead of
  // answering part of a file.
  const bool written = CGImageDestinationFinalize(destination);
  CFRelease(destination);
  if (!written) {
    CFRelease(data);
    return nullptr;
  }
  return NSData::fromCF(data)->autorelease();
}

// Images ------------------------------------------------------------------

struct NSImage::Focus {
  // Owned from lockFocus until unlockFocus releases it.
  CGContextRef context = nullptr;
  // Retained; null when the thread had no current context at the lock.
  NSGraphicsContext *previous = nullptr;
  CGFloat scale = 1;
};

// One positive side is enough for the size to count as set; otherwise size() follows the first
// representation.
NSImage::NSImage(NSSize size) : size_(size), sizeSet_(size.width > 0 || size.height > 0) {}

// A size counts only when both sides are positive. Otherwise the image measures one point per
// pixel: a 64 by 32 bitmap with size {0, 0} becomes 64 by 32 points.
NSImage::NSImage(CGImageRef image, NSSize size) {
  if (image) {
    auto *rep = new NSBitmapImageRep(image);
    if (size.width > 0 && size.height > 0) rep->setSize(size);
    addRepresentation(rep);
    rep->release();
    size_ = rep->size();
    sizeSet_ = true;
  }
}

NSImage::~NSImage() {
  // Comes before the representations are released, because unlocking puts the thread's earlier
  // context back and may add a new representation to the list.
  if (focus_) unlockFocus();
  for (NSImageRep *rep : reps_) rep->release();
  if (name_) name_->release();
}

namespace {

// The image comes back with a reference the caller owns; the autoreleased rep is kept alive by the
// image's own retain.
NSImage *ImageWithRep(NSBitmapImageRep *rep) {
  if (!rep) return nullptr;
  auto *image = new NSImage(rep->size());
  image->addRepresentation(rep);
  return image;
}

// "dir/name@2x.ext" beside "dir/name.ext".
std::string CompanionPath(const std::string &path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "@2x";
  return path.substr(0, dot) + "@2x" + path.substr(dot);
}

void AddCompanion(NSImage *image, const std::string &path) {
  NSString *companion = NSString::stringWithUTF8String(CompanionPath(path).c_str());
  if (NSBitmapImageRep *rep = NSBitmapImageRep::imageRepWithContentsOfFile(companion)) {
    // The companion takes on the image's size in points, so a 32-pixel bitmap beside a 16-point
    // image adds detail without making it larger.
    rep->setSize(image->size());
    image->addRepresentation(rep);
  }
}

std::map<std::string, NSImage *> &NamedImages() {
  static std::map<std::string, NSImage *> images;
  return images;
}

// Answers an empty string for a null URL or a path that does not fit the buffer.
std::string PathOfURL(CFURLRef url) {
  char buffer[4096];
  if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer)) {
    return {};
  }
  return buffer;
}

std::string FindResource(const std::string &name) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return {};
  CFURLRef resources = CFBundleCopyResourcesDirectoryURL(bundle);
  const std::string folder = PathOfURL(resources);
  if (resources) CFRelease(resources);
  // Two dots anywhere refuse the name, even inside "a..b".
  if (folder.empty() || name.empty() || name.find("..") != std::string::npos) return {};
  const std::string base = folder + "/" + name;
  if (FileExists(base)) return base;
  // The order decides between files of the same base name: "icon" finds icon.png before icon.jpg.
  // A name that already matches a file in full has been answered above.
  for (const char *ext : {".png", ".tiff", ".tif", ".jpg", ".jpeg", ".gif", ".bmp", ".icns"}) {
    if (FileExists(base + ext)) return base + ext;
  }
  return {};
}

}  // namespace

std::string appkit::BundleResourcePath(const std::string &name) { return FindResource(name); }

NSImage *NSImage::createWithContentsOfFile(const NSString *path) {
  return ImageWithRep(NSBitmapImageRep::imageRepWithContentsOfFile(path));
}

NSImage *NSImage::createWithContentsOfURL(const NSURL *url) {
  if (!url || !url->isFileURL()) return nullptr;
  return createWithContentsOfFile(url->path());
}

NSImage *NSImage::createWithData(const NSData *data) { return ImageWithRep(NSBitmapImageRep::imageRepWithData(data)); }

// The image belongs to the name table, so the caller must retain it to keep it past a change of
// name. A failed search is not remembered, and the next call looks on disk again.
NSImage *NSImage::imageNamed(const NSString *name) {
  if (!name) return nullptr;
  const std::string key = name->UTF8String();
  auto &images = NamedImages();
  if (auto found = images.find(key); found != images.end()) return found->second;
  const std::string path = FindResource(key);
  if (path.empty()) return nullptr;
  NSImage *image = createWithContentsOfFile(NSString::stringWithUTF8String(path.c_str()));
  if (!image) return nullptr;
  AddCompanion(image, path);
  // Must come before the release below: it takes the table's reference, without which that release
  // would free the image.
  image->setName(name);
  image->release();  // the registry holds it
  return image;
}

bool NSImage::setName(const NSString *name) {
  auto &images = NamedImages();
  if (name) {
    const std::string key = name->UTF8String();
    // Checked before anything changes, so a name held by another image is refused and this one
    // keeps the name it had.
    if (images.count(key) && images[key] != this) return false;
  }
  if (name_) {
    images.erase(name_->UTF8String());
    name_->release();
    name_ = nullptr;
    release();
  }
  if (name) {
    name_ = name->copy();
    images[name_->UTF8String()] = this;
    // This is the table's reference; it is given back when the name is changed or cleared.
    retain();
  }
  return true;
}

NSSize NSImage::size() const {
  if (sizeSet_) return size_;
  return reps_.empty() ? NSZeroSize : reps_.front()->size();
}

void NSImage::setSize(NSSize size) {
  size_ = size;
  sizeSet_ = true;
}

NSArray *NSImage::representations() const { return appkit::ArrayOf(reps_); }

void NSImage::addRepresentation(NSImageRep *rep) {
  if (!rep) return;
  reps_.push_back(static_cast<NSImageRep *>(rep->retain()));
}

// Removes the first match only and gives back the one reference that entry held; a rep added twice
// stays in the list once.
void NSImage::removeRepresentation(NSImageRep *rep) {
  for (auto it = reps_.begin(); it != reps_.end(); ++it) {
    if (*it == rep) {
      reps_.erase(it);
      rep->release();
      return;
    }
  }
}

namespace {

// Device pixels per user-space unit of a context.
CGFloat ContextScale(NSGraphicsContext *context) {
  if (!context || !context->CGContext()) return 1;
  const CGAffineTransform m = CGContextGetCTM(context->CGContext());
  // The root of the determinant's size ignores rotation and flips: a context scaled by 2 and -2
  // gives 2. Unequal scales are averaged, so 1 and 4 also give 2.
  const CGFloat scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  return scale > 0 ? scale : 1;
}

}  // namespace

// Picks the narrowest bitmap with enough pixels for the target's width, or the widest when none
// has enough. A 16-point target at scale 2 needs 32 pixels, so of bitmaps 16, 32 and 64 wide the
// second is taken; at scale 8 the third is. The answer belongs to its representation, so the
// caller must not release it.
CGImageRef NSImage::CGImageForProposedRect(NSRect *proposedRect, NSGraphicsContext *context,
                                           const NSDictionary *) const {
  if (reps_.empty()) return nullptr;
  const NSSize target = proposedRect ? proposedRect->size : size();
  const CGFloat scale = ContextScale(context ? context : NSGraphicsContext::currentContext());
  const CGFloat needed = std::abs(target.width) * scale;
  NSImageRep *best = nullptr;
  NSImageRep *largest = reps_.front();
  for (NSImageRep *rep : reps_) {
    if (rep->pixelsWide() > largest->pixelsWide()) largest = rep;
    // The half pixel of slack lets a bitmap 32 wide serve a need of 32.4 rather than passing over
    // to a much larger one.
    if (rep->pixelsWide() >= needed - 0.5 && (!best || rep->pixelsWide() < best->pixelsWide())) best = rep;
  }
  return (best ? best : largest)->CGImage();
}

void NSImage::drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const {
  drawInRectRespectFlipped(rect, fromRect, operation, fraction, false);
}

void NSImage::drawInRect(NSRect rect) const {
  drawInRectRespectFlipped(rect, NSZeroRect, NSCompositingOperationSourceOver, 1, false);
}

void NSImage::drawInRectRespectFlipped(NSRect rect, NSRect fromRect, NSCompositingOperation operation,
                                       CGFloat fraction, bool respectFlipped) const {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  if (!current || !current->CGContext()) return;
  CGContextRef context = current->CGContext();
  NSRect target = CGRectStandardize(rect);
  CGImageRef image = CGImageForProposedRect(&target, current, nullptr);
  if (!image) return;
  CGImageRef part = nullptr;
  const NSSize size = this->size();
  if (!CGRectIsEmpty(fromRect) && size.width > 0 && size.height > 0) {
    // From points (y up) to the bitmap's pixels (top row 0).
    const CGFloat sx = CGImageGetWidth(image) / size.width, sy = CGImageGetHeight(image) / size.height;
    const NSRect from = CGRectStandardize(fromRect);
    // With an image of 100 by 50 points on 200 by 100 pixels, the source {10, 5, 20, 10} becomes x
    // 20, y (50 - 15) * 2 = 70, width 40 and height 20.
    part = CGImageCreateWithImageInRect(
        image, CGRectMake(from.origin.x * sx, (size.height - NSMaxY(from)) * sy, from.size.width * sx,
                          from.size.height * sy));
    // A source rect wholly outside the bitmap draws nothing, rather than falling back to the whole
    // image.
    if (!part) return;
  }
  // Keeps the blend mode, alpha and flip below from reaching later drawing.
  CGContextSaveGState(context);
  CGContextSetBlendMode(context, NSBlendModeForCompositingOperation(operation));
  CGContextSetAlpha(context, fraction);
  if ((respectFlipped || flipped_) && current->isFlipped()) {
    // Mirrors about the target's own middle, so the picture turns over without moving: for y 10
    // and height 20 the shift is 40, and the edges 10 and 30 change places.
    CGContextTranslateCTM(context, 0, target.origin.y * 2 + target.size.height);
    CGContextScaleCTM(context, 1, -1);
  }
  CGContextDrawImage(context, target, part ? part : image);
  CGContextRestoreGState(context);
  CGImageRelease(part);
}

void NSImage::drawAtPoint(NSPoint point, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const {
  // An empty source means the whole image, drawn at its size in points; otherwise the part keeps
  // its own size.
  const NSSize size = CGRectIsEmpty(fromRect) ? this->size() : CGRectStandardize(fromRect).size;
  drawInRect(NSRect{point, size}, fromRect, operation, fraction);
}

void NSImage::lockFocus() {
  // Locks do not nest: a second one does nothing, and a single unlock ends the first.
  if (focus_) return;
  const NSSize size = this->size();
  auto *focus = new Focus();
  focus->scale = NSScreen::mainScreen() ? NSScreen::mainScreen()->backingScaleFactor() : 1;
  // Rounded up so that a fraction of a pixel is not cut off: 10.5 points at scale 1 take 11
  // pixels. A side of 0 becomes 1 below, since a bitmap context needs at least one pixel.
  const size_t w = size_t(std::ceil(size.width * focus->scale));
  const size_t h = size_t(std::ceil(size.height * focus->scale));
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  focus->context = CGBitmapContextCreate(nullptr, w ? w : 1, h ? h : 1, 8, 0, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  // On failure focus_ stays null and the current context is untouched, so the matching unlockFocus
  // does nothing.
  if (!focus->context) {
    delete focus;
    return;
  }
  // Lets the code that draws work in points whatever the screen's scale.
  CGContextScaleCTM(focus->context, focus->scale, focus->scale);
  focus_ = focus;
  // Drawing adds to what the image shows.
  if (CGImageRef current = CGImageForProposedRect(nullptr, nullptr, nullptr)) {
    CGContextDrawImage(focus->context, CGRectMake(0, 0, size.width, size.height), current);
  }
  focus->previous = NSGraphicsContext::currentContext();
  // Making the new context current drops the thread's reference to this one, which may be the
  // last.
  if (focus->previous) focus->previous->retain();
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(focus->context, false));
}

void NSImage::unlockFocus() {
  Focus *focus = focus_;
  if (!focus) return;
  focus_ = nullptr;
  // The current context is kept per thread, so the unlock has to run on the thread that locked.
  NSGraphicsContext::setCurrentContext(focus->previous);
  if (focus->previous) focus->previous->release();
  CGImageRef drawn = CGBitmapContextCreateImage(focus->context);
  CGContextRelease(focus->context);
  delete focus;
  // Without a snapshot the old representations stay as they were.
  if (!drawn) return;
  // Read before the list is cleared, because size() may take its answer from the first
  // representation.
  const NSSize size = this->size();
  // The snapshot already contains the earlier picture, drawn in at the lock, so it stands in for
  // every old bitmap, an @2x companion included.
  for (NSImageRep *rep : reps_) rep->release();
  reps_.clear();
  auto *rep = new NSBitmapImageRep(drawn);
  rep->setSize(size);
  addRepresentation(rep);
  rep->release();
  CGImageRelease(drawn);
  size_ = size;
  sizeSet_ = true;
}

// Writes only the representation with the most pixels across, the first of equals, and answers
// null when there is none. It is wrapped in a new bitmap rep because the list holds plain
// NSImageRep pointers and the encoder belongs to the bitmap class.
NSData *NSImage::TIFFRepresentation() const {
  NSImageRep *largest = nullptr;
  for (NSImageRep *rep : reps_) {
    if (!largest || rep->pixelsWide() > largest->pixelsWide()) largest = rep;
  }
  if (!largest) return nullptr;
  auto *bitmap = new NSBitmapImageRep(largest->CGImage());
  NSData *data = bitmap->representationUsingType(NSBitmapImageFileTypeTIFF, nullptr);
  bitmap->release();
  return data;
}
