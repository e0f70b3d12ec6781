// Images made of representations: each representation holds one bitmap
// (a CGImage) and the size in points it stands for, so that an image can
// carry a single-resolution and a double-resolution bitmap of the same
// point size and draw the one that suits the context.
#pragma once

#include <AppKit/NSGeometry.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSObject.h>

#include <vector>

class NSArray;
class NSData;
class NSDictionary;
class NSGraphicsContext;
class NSString;
class NSURL;

enum NSCompositingOperation : NSUInteger {
  NSCompositingOperationClear = 0,
  NSCompositingOperationCopy = 1,
  NSCompositingOperationSourceOver = 2,
  NSCompositingOperationSourceIn = 3,
  NSCompositingOperationSourceOut = 4,
  NSCompositingOperationSourceAtop = 5,
  NSCompositingOperationDestinationOver = 6,
  NSCompositingOperationDestinationIn = 7,
  NSCompositingOperationDestinationOut = 8,
  NSCompositingOperationDestinationAtop = 9,
  NSCompositingOperationXOR = 10,
  NSCompositingOperationPlusDarker = 11,
  NSCompositingOperationPlusLighter = 13,
};
constexpr NSCompositingOperation NSCompositeClear = NSCompositingOperationClear;
constexpr NSCompositingOperation NSCompositeCopy = NSCompositingOperationCopy;
constexpr NSCompositingOperation NSCompositeSourceOver = NSCompositingOperationSourceOver;
constexpr NSCompositingOperation NSCompositeXOR = NSCompositingOperationXOR;

// The blend mode that does what the compositing operation does.
CGBlendMode NSBlendModeForCompositingOperation(NSCompositingOperation operation);

enum NSBitmapImageFileType : NSUInteger {
  NSBitmapImageFileTypeTIFF = 0,
  NSBitmapImageFileTypeBMP = 1,
  NSBitmapImageFileTypeGIF = 2,
  NSBitmapImageFileTypeJPEG = 3,
  NSBitmapImageFileTypePNG = 4,
  NSBitmapImageFileTypeJPEG2000 = 5,
};
constexpr NSBitmapImageFileType NSTIFFFileType = NSBitmapImageFileTypeTIFF;
constexpr NSBitmapImageFileType NSPNGFileType = NSBitmapImageFileTypePNG;
constexpr NSBitmapImageFileType NSJPEGFileType = NSBitmapImageFileTypeJPEG;

extern NSString *const NSImageCompressionFactor;

class NSImageRep : public NSObject {
public:
  // The size in points the bitmap stands for.
  NSSize size() const { return size_; }
  void setSize(NSSize size) { size_ = size; }
  NSInteger pixelsWide() const;
  NSInteger pixelsHigh() const;
  // Owned by the representation.
  CGImageRef CGImage() const { return image_; }

protected:
  explicit NSImageRep(CGImageRef image);
  ~NSImageRep() override;

private:
  CGImageRef image_;
  NSSize size_;
};

class NSBitmapImageRep : public NSImageRep {
public:
  // initWithCGImage: (owned by the caller); the size is the pixel size.
  explicit NSBitmapImageRep(CGImageRef image) : NSImageRep(image) {}
  // An autoreleased representation of the first image of the data; nullptr
  // when the data is no image.
  static NSBitmapImageRep *imageRepWithData(const NSData *data);
  static NSBitmapImageRep *imageRepWithContentsOfFile(const NSString *path);

  // The bitmap encoded in the file type (autoreleased); nullptr when it
  // cannot be written so. NSImageCompressionFactor (0 to 1) sets the JPEG
  // quality.
  NSData *representationUsingType(NSBitmapImageFileType type, const NSDictionary *properties) const;
  NSData *TIFFRepresentation() const { return representationUsingType(NSBitmapImageFileTypeTIFF, nullptr); }
};

class NSImage : public NSObject {
public:
  // initWithSize: (owned by the caller): an image without representations.
  explicit NSImage(NSSize size = NSZeroSize);
  // initWithCGImage:size: (owned by the caller); a zero size takes the pixel size.
  NSImage(CGImageRef image, NSSize size);

  // The initialisers that can fail: a new image owned by the caller, or
  // nullptr.
  static NSImage *createWithContentsOfFile(const NSString *path);
  static NSImage *createWithContentsOfURL(const NSURL *url);
  static NSImage *createWithData(const NSData *data);

  // The image of that name: a registered image, else the main bundle's
  // resource of that name (with or without extension; a PNG, TIFF, JPEG,
  // GIF, BMP or ICNS), with its "@2x" companion as a second representation.
  // Shared; nullptr when there is none.
  static NSImage *imageNamed(const NSString *name);
  NSString *name() const { return name_; }
  // Registers the image under the name (nullptr unregisters).
  bool setName(const NSString *name);

  NSSize size() const;
  void setSize(NSSize size);
  bool isTemplate() const { return template_; }
  void setTemplate(bool flag) { template_ = flag; }
  bool isValid() const { return !reps_.empty(); }

  NSArray *representations() const;  // autoreleased
  void addRepresentation(NSImageRep *rep);  // retained
  void removeRepresentation(NSImageRep *rep);

  // The bitmap that suits the rect in the context (the representation with
  // the fewest pixels that still covers the rect at the context's scale, else
  // the largest), owned by the image. A nullptr rect means the whole image;
  // a nullptr context, the current one.
  CGImageRef CGImageForProposedRect(NSRect *proposedRect, NSGraphicsContext *context,
                                    const NSDictionary *hints) const;

  // Drawing into the current graphics context. A zero fromRect means the
  // whole image. Images are drawn the original way up in y-up space (upside
  // down in a flipped context) unless respectFlipped is asked for.
  void drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const;
  void drawInRectRespectFlipped(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction,
                                bool respectFlipped) const;
  void drawInRect(NSRect rect) const;
  // A flipped image stands upright when drawn in a flipped context, as if
  // respectFlipped were asked for at every draw.
  bool isFlipped() const { return flipped_; }
  void setFlipped(bool flag) { flipped_ = flag; }
  void drawAtPoint(NSPoint point, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const;

  // Drawing into the image: lockFocus makes a bitmap of the image's size
  // (holding what the image shows) the current graphics context;
  // unlockFocus makes it the image's one representation.
  void lockFocus();
  void unlockFocus();

  // The best bitmap as TIFF (autoreleased); nullptr without representations.
  NSData *TIFFRepresentation() const;

protected:
  ~NSImage() override;

private:
  std::vector<NSImageRep *> reps_;  // retained
  NSSize size_{};
  bool sizeSet_ = false;
  bool flipped_ = false;
  bool template_ = false;
  NSString *name_ = nullptr;
  struct Focus;
  Focus *focus_ = nullptr;
};
