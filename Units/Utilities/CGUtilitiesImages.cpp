// CGUtilities.h: drawing text and images, loading and saving images, icons
// and Core Image.
#include "CGUtilities.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <AppKit/AppKit.h>
#include <CoreImage/CoreImage.h>
#include <CoreText/Private/CTRichText.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/Foundation.h>
#include <CoreFoundation/CFFileWriting.h>
#include <ImageIO/ImageIO.h>

#include "FSUtilities.h"
#include "IconPictureCache.h"
#include "Testing/CGUtilitiesTesting.h"
#include "ToolboxAll.h"

namespace CGUtilities {

namespace {

std::string Text(CFStringRef s) {
  if (!s) return {};
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::vector<char> out(size_t(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return {};
  return out.data();
}

NSString *AsNSString(CFStringRef s) { return s ? NSString::fromCF(s) : nullptr; }

// The text shadow: blur 6, no offset, the platform's default colour.
NSShadow *TextShadow() {
  NSShadow *shadow = NSShadow::create();
  shadow->setShadowBlurRadius(6);
  shadow->setShadowOffset(::CGSizeMake(0, 0));
  return static_cast<NSShadow *>(shadow->autorelease());
}

NSParagraphStyle *CentredParagraph() {
  NSMutableParagraphStyle *style = NSMutableParagraphStyle::create();
  style->setAlignment(NSTextAlignmentCenter);
  return static_cast<NSParagraphStyle *>(style->autorelease());
}

}

void CGContextDrawText(CGContextRef context, CGRect rect, CFStringRef text) {
  NSGraphicsContextOpenCGContext(true, context);
  NSStringDrawing::drawWithRectOptionsAttributes(AsNSString(text), rect, 0, nullptr);
  NSGraphicsContextCloseCGContext(context);
}

void CGContextDrawText(CGContextRef context, CGRect rect, CFStringRef text, NSFont *font,
                       NSColor *colour, CGTextOptions options) {
  CGContextSaveGState(context);
  NSGraphicsContextOpenCGContext(true, context);
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(colour ? colour : NSColor::blackColor(), NSForegroundColorAttributeName);
  attributes->setObjectForKey(font ? font : NSFont::systemFontOfSize(12), NSFontAttributeName);
  const bool centreV = options & (kCGTextOptionCenterVertically | kCGTextOptionCenter);
  const bool centreH = options & (kCGTextOptionCenterHorizontally | kCGTextOptionCenter);
  const bool flip = options & kCGTextOptionFlipVertically;
  const CGRect frame = rect;
  if (centreV) rect.size.height = CGContextGetTextSizeWithAttributes(text, rect.size.width, attributes).height;
  if (flip) CGContextFlipVertically(context, rect);
  if (centreH) attributes->setObjectForKey(CentredParagraph(), NSParagraphStyleAttributeName);
  if (options & kCGTextOptionShadow) attributes->setObjectForKey(TextShadow(), NSShadowAttributeName);
  if (options & kCGTextOptionRotateClockwise) {
    CGContextRotateCW(context, rect);
    rect.size.width = rect.size.height;
  }
  if (options & kCGTextOptionRotateCounterClockwise) {
    CGContextRotateCCW(context, rect);
    rect.size.width = rect.size.height;
  }
  if (centreV && flip) {
    rect.origin.y -= frame.size.height / 2 - rect.size.height / 2;
  } else if (centreV) {
    rect = CGRectCenterY(rect, frame);
  }
  NSStringDrawing::drawInRectWithAttributes(AsNSString(text), rect, attributes);
  CGContextRestoreGState(context);
  NSGraphicsContextCloseCGContext(context);
}

void CGContextDrawTextBox(CGContextRef context, CGRect rect, CFStringRef text, NSDictionary *attributes) {
  NSGraphicsContextOpenCGContext(true, context);
  NSStringDrawing::drawWithRectOptionsAttributes(AsNSString(text), rect,
                                                 NSStringDrawingUsesLineFragmentOrigin, attributes);
  NSGraphicsContextCloseCGContext(context);
}

void CGContextDrawTextBoxWithRTF(CGContextRef context, CGRect rect, CFDataRef rtfData) {
  CTRichText text;
  if (!rtfData || !CTRichTextReadRTF(CFDataGetBytePtr(rtfData), size_t(CFDataGetLength(rtfData)), text)) return;
  CTRichTextDraw(context, text, rect, false);
}

void CGContextDrawTextBoxWithRTFD(CGContextRef context, CGRect rect, CFDataRef rtfdData,
                                  CFRange selectedRange) {
  if (!rtfdData) return;
  // The package stores its text file unchanged: read the rich text from where it begins.
  const auto *bytes = reinterpret_cast<const char *>(CFDataGetBytePtr(rtfdData));
  const size_t length = size_t(CFDataGetLength(rtfdData));
  const std::string_view all(bytes, length);
  const size_t start = all.find("{\\rtf");
  CTRichText text;
  if (start == std::string_view::npos ||
      !CTRichTextReadRTF(reinterpret_cast<const UInt8 *>(bytes) + start, length - start, text))
    return;
  CTRichTextDraw(context, text, rect, false, selectedRange.location, selectedRange.length);
}

void CGContextDrawTextBoxWithRTFD(CGContextRef context, CGRect rect, CFDataRef rtfdData) {
  CGContextDrawTextBoxWithRTFD(context, rect, rtfdData, CFRangeMake(0, 0));
}

CGSize CGContextGetTextSizeWithAttributes(CFStringRef text, CGFloat width, NSDictionary *attributes) {
  return NSStringDrawing::boundingRectWithSizeOptionsAttributes(
             AsNSString(text), ::CGSizeMake(width, 2147483647), 0, attributes)
      .size;
}

namespace {

NSDictionary *MeasuringAttributes(NSFont *font, bool shadow) {
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  if (font) attributes->setObjectForKey(font, NSFontAttributeName);
  attributes->setObjectForKey(CentredParagraph(), NSParagraphStyleAttributeName);
  if (shadow) attributes->setObjectForKey(TextShadow(), NSShadowAttributeName);
  return attributes;
}

}

CGSize CGContextGetTextSize(CFStringRef text, CGFloat width, NSFont *font, bool shadow) {
  return CGContextGetTextSizeWithAttributes(text, width, MeasuringAttributes(font, shadow));
}

CGSize CGContextGetTextSize(CFStringRef text, NSFont *font, bool shadow) {
  return NSStringDrawing::sizeWithAttributes(AsNSString(text), MeasuringAttributes(font, shadow));
}

CGFloat CGContextGetTextWidth(CFStringRef text, NSFont *font) {
  return CGContextGetTextSize(text, 2147483647, font, false).width;
}

// ---- Loading and saving images -------------------------------------------------

namespace {

// The first image of the source (owned), nullptr without one; the source is
// released.
CGImageRef TakeFirstImage(CGImageSourceRef source) {
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceGetCount(source) > 0 ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  CFRelease(source);
  return image;
}

}  // namespace

CGImageRef CGImageCreateWithData(CFDataRef data) { return TakeFirstImage(CGImageSourceCreateWithData(data, nullptr)); }

CGImageRef CGImageCreateWithURL(CFURLRef url) { return TakeFirstImage(CGImageSourceCreateWithURL(url, nullptr)); }

CGImageRef CGImageCreateWithPath(CFStringRef path) {
  if (!path) return nullptr;
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false);
  CGImageRef image = CGImageCreateWithURL(url);
  if (url) CFRelease(url);
  return image;
}

CGImageRef CGImageCreateWithFSRef(const FSRef &ref) {
  std::string path;
  if (!FSRefCopyPathString(&ref, path)) return nullptr;
  CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  CGImageRef image = CGImageCreateWithPath(text);
  if (text) CFRelease(text);
  return image;
}

CGImageRef CGImageCreateWithBytes(const void *bytes, size_t length) {
  if (!bytes) return nullptr;
  CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), CFIndex(length));
  CGImageRef image = CGImageCreateWithData(data);
  CFRelease(data);
  return image;
}

CGImageRef CGImageCreateWithBytes(const void *bytes) {
  if (!bytes) return nullptr;
  return CGImageCreateWithBytes(bytes, ToolboxAll::GetPtrSize(bytes));
}

CGImageRef CGImageLoadFromResource(CFStringRef name) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef folder = bundle ? CFBundleCopyResourcesDirectoryURL(bundle) : nullptr;
  if (!folder || !name) {
    if (folder) CFRelease(folder);
    return nullptr;
  }
  CFURLRef url = CFURLCreateCopyAppendingPathComponent(nullptr, folder, name, false);
  CGImageRef image = CGImageCreateWithURL(url);
  if (url) CFRelease(url);
  CFRelease(folder);
  return image;
}

CGImageRef CGImageLoadFromResource(const ShortString &name) {
  CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(name.data()),
                                             name.length(), kCFStringEncodingUTF8, false);
  CGImageRef image = CGImageLoadFromResource(text);
  if (text) CFRelease(text);
  return image;
}

CGImageRef CGImageLoadFromResource(const ShortString &name, const ShortString &subfolder) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return nullptr;
  CFStringRef n = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(name.data()),
                                          name.length(), kCFStringEncodingUTF8, false);
  CFStringRef folder = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(subfolder.data()),
                                               subfolder.length(), kCFStringEncodingUTF8, false);
  CFURLRef url = n ? CFBundleCopyResourceURL(bundle, n, nullptr, subfolder.empty() ? nullptr : folder) : nullptr;
  CGImageRef image = CGImageCreateWithURL(url);
  if (url) CFRelease(url);
  if (n) CFRelease(n);
  if (folder) CFRelease(folder);
  return image;
}

CFDataRef CGImageCopyData(CGImageRef image, CFStringRef type) {
  if (!image || !type) return nullptr;
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, type, 1, nullptr);
  bool ok = false;
  if (destination) {
    CGImageDestinationAddImage(destination, image, nullptr);
    ok = CGImageDestinationFinalize(destination);
    CFRelease(destination);
  }
  if (!ok) {
    CFRelease(data);
    return nullptr;
  }
  return data;
}

namespace {

// A block of the layer's one kind, which knows its length (FSReadDataFork and
// FSWriteDataFork take the same).
void *CopyToBlock(const void *bytes, size_t length) {
  if (length > std::numeric_limits<uint32_t>::max()) return nullptr;
  void *block = ToolboxAll::NewPtr(uint32_t(length));
  if (block && length > 0) std::memcpy(block, bytes, length);
  return block;
}

}

void *CGImageCopyBytes(CGImageRef image, CFStringRef type) {
  CFDataRef data = CGImageCopyData(image, type);
  if (!data) return nullptr;
  void *block = CopyToBlock(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
  CFRelease(data);
  return block;
}

void *CGImageCopyBytes(CGImageRef image) {
  CGDataProviderRef provider = CGImageGetDataProvider(image);
  if (!provider || !CGDataProviderGetBytePointer(provider)) return nullptr;
  return CopyToBlock(CGDataProviderGetBytePointer(provider), CGDataProviderGetSize(provider));
}

namespace {

// The type for a path's extension, matched exactly; nullptr for any other.
CFStringRef TypeForExtension(const std::string &path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string extension = path.substr(dot + 1);
  if (extension == "png") return CFSTR("public.png");
  if (extension == "tiff") return CFSTR("public.tiff");
  if (extension == "jpg") return CFSTR("public.jpeg");
  return nullptr;
}

int32_t ResultForErrno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return dirNFErr;
    case EACCES: case EPERM: case EROFS: return wrPermErr;
    case ENOSPC: case EDQUOT: return dskFulErr;
    default: return ioErr;
  }
}

// The image encoded in the format the path's extension names, in a new block
// of the layer's kind; nullptr when it cannot be encoded.
void *EncodeForPath(CGImageRef image, const std::string &path) {
  const CFStringRef type = TypeForExtension(path);
  return type ? CGImageCopyBytes(image, type) : nullptr;
}

}

int32_t CGImageSaveToFile(CGImageRef image, CFStringRef path) {
  const std::string target = Text(path);
  void *block = EncodeForPath(image, target);
  if (!block) return -1;
  // The layer's one writer: a temporary file renamed over the old one, which
  // keeps its mode and attributes. A link at the path is replaced: an image
  // written where a link was planted never lands in the file it names.
  const int error = CFFileWriteAtomically(target, block, ToolboxAll::GetPtrSize(block), kCFFileReplaceLink);
  ToolboxAll::DisposePtr(block);
  return error ? ResultForErrno(error) : 0;
}

int32_t CGImageSaveToFile(CGImageRef image, const FSRef &ref) {
  std::string path;
  if (!FSRefCopyPathString(&ref, path)) return fnfErr;
  void *block = EncodeForPath(image, path);
  if (!block) return -1;
  const int32_t result = FSUtilities::FSWriteDataFork(ref, block);
  ToolboxAll::DisposePtr(block);
  return result;
}

int32_t CGImageSaveToFile(CGImageRef image, const FSRef &folderRef, CFStringRef name) {
  if (!name) return paramErr;
  std::vector<UniChar> characters(size_t(CFStringGetLength(name)));
  CFStringGetCharacters(name, CFRangeMake(0, CFIndex(characters.size())), characters.data());
  // Encoded before the file exists, so that a failure leaves nothing behind.
  void *block = EncodeForPath(image, Text(name));
  if (!block) return -1;
  FSRef file;
  const OSErr created = FSCreateFileUnicode(&folderRef, characters.size(), characters.data(), kFSCatInfoNone,
                                            nullptr, &file, nullptr);
  const int32_t result = created != noErr ? created : FSUtilities::FSWriteDataFork(file, block);
  ToolboxAll::DisposePtr(block);
  return result;
}

CGImageRef CGImageConvertType(CGImageRef image, CFStringRef type) {
  CFDataRef data = CGImageCopyData(image, type);
  if (!data) return nullptr;
  CGImageRef converted = CGImageCreateWithData(data);
  CFRelease(data);
  return converted;
}

CGImageRef CGImageCreateCopyWithSize(CGImageRef image, CGSize size) {
  if (!image || !(size.width > 0) || !(size.height > 0)) return nullptr;
  void *buffer = nullptr;
  CGContextRef context = CGBitmapContextCreate(size, buffer);
  // Callers release every result: the source goes back with a reference of its own.
  if (!context) return CGImageRetain(image);
  const CGRect bounds = ::CGRectMake(0, 0, std::trunc(size.width), std::trunc(size.height));
  ::CGContextClearRect(context, bounds);
  ::CGContextDrawImage(context, bounds, image);
  CGImageRef copy = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  std::free(buffer);
  return copy;
}

// ---- Icons -------------------------------------------------------------------------

namespace {

// Icon Services' own transform codes.
constexpr int16_t kTransformDisabled = 1;
constexpr int16_t kTransformOffline = 2;
constexpr int16_t kTransformSelected = 0x4000;

// Icon pictures, most recently used first: decoded whole, and reduced to
// the boxes of whole device pixels they are drawn into (an icon theme's
// 512-pixel picture drawn at 64). Decoding a picture costs tens of
// milliseconds, and a canvas draws the same few icons over and over. A
// reduction is the very pixels the drawing makes of the whole picture in
// that box, so drawing it in the box draws the same; it is kept in the
// user's cache folder too (IconPictureCache), so that the next start draws
// from it without decoding the picture at all. Everything of a picture is
// used only while the file keeps its stamp (IconPictureCache::StampOf).
class DecodedIcons {
 public:
  // The picture's size in pixels: from what is kept of it (here, else in
  // the user's cache) or, with decode, by decoding it.
  bool Size(const std::string &path, bool decode, CGSize &size) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, false, decode, lock);
    if (!entry) return false;
    size = CGSizeMake(entry->kept.pictureWidth, entry->kept.pictureHeight);
    return true;
  }

  // The whole picture. Decoded unless told to answer only what is decoded
  // already; the decoding happens outside the lock, so drawing on the main
  // thread, which asks only for what is decoded, never waits for a worker's
  // decode. A file being decoded by another thread is waited for, not
  // decoded again (the first frame's icons are those the start-up's worker
  // decodes).
  CGImageRef Copy(const std::string &path, bool decode = true) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, true, decode, lock);
    return entry ? CGImageRetain(entry->image) : nullptr;
  }

  // The picture as drawn into a box of whole device pixels with the
  // interpolation; made from the whole picture (decoding it if need be,
  // with decode) and kept when it is not yet.
  CGImageRef CopyReduction(const std::string &path, int width, int height, int quality, bool decode) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, false, decode, lock);
    if (!entry) return nullptr;
    if (CGImageRef found = entry->Find(width, height, quality)) return CGImageRetain(found);
    if (!decode || !(entry = Ready(path, true, true, lock))) return nullptr;
    const FileStamp stamp = entry->stamp;
    CGImageRef whole = CGImageRetain(entry->image);
    lock.unlock();
    IconPictureCache::Reduction reduction{width, height, quality, {}};
    CGImageRef image = Reduce(whole, reduction);
    CGImageRelease(whole);
    lock.lock();
    if (!image) return nullptr;
    Entry *same = Find(path, stamp);
    // Made by another thread meanwhile (or the picture changed): that stands.
    if (!same) return image;
    if (CGImageRef found = same->Find(width, height, quality)) {
      CGImageRelease(image);
      return CGImageRetain(found);
    }
    same->Add(std::move(reduction), CGImageRetain(image));
    IconPictureCache::Write(path, stamp, same->kept);
    return image;
  }

  // The picture made ready for drawing into a box of the size (in pixels):
  // its reduction for such a box kept in the user's cache, or else the
  // picture decoded.
  bool Prepare(const std::string &path, CGSize box) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, false, true, lock);
    if (!entry) return false;
    const CGSize fitted =
        CGSizeScaleToFit(CGSizeMake(entry->kept.pictureWidth, entry->kept.pictureHeight), box);
    for (const IconPictureCache::Reduction &reduction : entry->kept.reductions)
      if (reduction.width == int(std::lround(fitted.width)) && reduction.height == int(std::lround(fitted.height)))
        return true;
    return Ready(path, true, true, lock) != nullptr;
  }

  size_t Decodes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return decodes_;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  struct Entry {
    std::string path;
    FileStamp stamp;
    CGImageRef image = nullptr;     // the whole picture, once decoded
    IconPictureCache::Kept kept;    // its size (once known) and reductions
    std::vector<CGImageRef> reduced;  // the images of kept.reductions, in order
    bool cacheRead = false;         // the user's cache was looked at

    Entry(std::string p, FileStamp s) : path(std::move(p)), stamp(s) {}
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    ~Entry() {
      if (image) CGImageRelease(image);
      for (CGImageRef r : reduced) CGImageRelease(r);
    }
    bool Known() const { return kept.pictureWidth > 0 && kept.pictureHeight > 0; }
    CGImageRef Find(int width, int height, int quality) const {
      for (size_t i = 0; i < reduced.size(); ++i) {
        const IconPictureCache::Reduction &r = kept.reductions[i];
        if (r.width == width && r.height == height && r.quality == quality) return reduced[i];
      }
      return nullptr;
    }
    // The oldest reduction goes beyond the bound.
    void Add(IconPictureCache::Reduction reduction, CGImageRef image) {
      if (kept.reductions.size() >= IconPictureCache::kReductionsPerPicture) {
        kept.reductions.erase(kept.reductions.begin());
        CGImageRelease(reduced.front());
        reduced.erase(reduced.begin());
      }
      kept.reductions.push_back(std::move(reduction));
      reduced.push_back(image);
    }
  };

  // The drawing of the whole picture into the box (reduction's size and
  // interpolation); its pixels go into the reduction.
  static CGImageRef Reduce(CGImageRef whole, IconPictureCache::Reduction &reduction) {
    const size_t width = size_t(reduction.width), height = size_t(reduction.height);
    reduction.pixels.assign(width * height * 4, 0);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = ::CGBitmapContextCreate(reduction.pixels.data(), width, height, 8, width * 4, space,
                                                   kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    if (!context) return nullptr;
    CGContextSetInterpolationQuality(context, CGInterpolationQuality(reduction.quality));
    ::CGContextDrawImage(context, ::CGRectMake(0, 0, CGFloat(width), CGFloat(height)), whole);
    ::CGContextFlush(context);
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
  }

  // The image of a kept reduction's pixels.
  static CGImageRef ImageOf(const IconPictureCache::Reduction &reduction) {
    CFDataRef bytes = CFDataCreate(nullptr, reduction.pixels.data(), CFIndex(reduction.pixels.size()));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
    CFRelease(bytes);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = ::CGImageCreate(size_t(reduction.width), size_t(reduction.height), 8, 32,
                                       size_t(reduction.width) * 4, space, kCGImageAlphaPremultipliedLast, provider,
                                       nullptr, true, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
  }

  // The entry of the path as it is now (moved to the front), under the lock.
  Entry *Find(const std::string &path, const FileStamp &stamp) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->path != path) continue;
      if ((*it)->stamp != stamp) return nullptr;
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().get();
    }
    return nullptr;
  }

  // The entry of the picture as it is now, made when there is none; one of
  // an earlier version of the file goes. Under the lock.
  Entry &EntryFor(const std::string &path, const FileStamp &stamp) {
    if (Entry *found = Find(path, stamp)) return *found;
    entries_.remove_if([&](const std::unique_ptr<Entry> &e) { return e->path == path; });
    entries_.push_front(std::make_unique<Entry>(path, stamp));
    // The whole pictures are what is large: the least recently used go.
    if (entries_.size() > kCapacity) entries_.pop_back();
    return *entries_.front();
  }

  // The entry with the whole picture, or (without whole) with its size
  // known; read from the user's cache and decoded as needed, outside the
  // lock (with decode). Null when the file is not there or does not decode.
  Entry *Ready(const std::string &path, bool whole, bool decode, std::unique_lock<std::mutex> &lock) {
    lock.unlock();
    const FileStamp stamp = IconPictureCache::StampOf(path);
    lock.lock();
    if (!stamp.exists) return nullptr;
    for (;;) {
      Entry &entry = EntryFor(path, stamp);
      if (whole ? entry.image != nullptr : entry.Known()) return &entry;
      if (!decode) return nullptr;
      if (std::find(busy_.begin(), busy_.end(), path) != busy_.end()) {
        decoded_.wait(lock);
        continue;
      }
      busy_.push_back(path);
      const bool readCache = !entry.cacheRead;
      lock.unlock();
      IconPictureCache::Kept kept;
      const bool keptRead = readCache && IconPictureCache::Read(path, stamp, kept);
      std::vector<CGImageRef> images;
      for (const IconPictureCache::Reduction &reduction : kept.reductions) images.push_back(ImageOf(reduction));
      CGImageRef image = nullptr;
      if (whole || !keptRead) {
        CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
        image = CGImageCreateWithPath(text);
        if (text) CFRelease(text);
      }
      lock.lock();
      busy_.erase(std::find(busy_.begin(), busy_.end(), path));
      decoded_.notify_all();
      if (image) ++decodes_;
      Entry &same = EntryFor(path, stamp);
      if (readCache) {
        same.cacheRead = true;
        for (size_t i = 0; i < images.size(); ++i) {
          if (!images[i] || same.Find(kept.reductions[i].width, kept.reductions[i].height, kept.reductions[i].quality)) {
            if (images[i]) CGImageRelease(images[i]);
            continue;
          }
          same.kept.reductions.push_back(std::move(kept.reductions[i]));
          same.reduced.push_back(images[i]);
        }
        if (keptRead && !same.Known()) {
          same.kept.pictureWidth = kept.pictureWidth;
          same.kept.pictureHeight = kept.pictureHeight;
        }
      } else {
        for (CGImageRef unused : images) CGImageRelease(unused);
      }
      if (image) {
        if (!same.image) {
          same.image = image;
          same.kept.pictureWidth = int(CGImageGetWidth(image));
          same.kept.pictureHeight = int(CGImageGetHeight(image));
        } else {
          CGImageRelease(image);
        }
      }
      if (whole ? same.image != nullptr : same.Known()) return &same;
      return nullptr;  // the picture does not decode
    }
  }

  static constexpr size_t kCapacity = 64;
  std::mutex mutex_;
  std::condition_variable decoded_;
  std::list<std::unique_ptr<Entry>> entries_;
  std::vector<std::string> busy_;  // read or decoded by some thread, outside the lock
  size_t decodes_ = 0;
};

DecodedIcons &Decoded() {
  // Never freed: images may still be drawn while the process ends.
  static DecodedIcons *decoded = new DecodedIcons;
  return *decoded;
}

std::string IconPicturePath(IconRef icon, CGSize size) {
  std::string path;
  const int pixels = int(std::max(size.width, size.height));
  if (!icon || !IconRefCopyImagePath(icon, pixels > 0 ? pixels : 32, path)) return std::string();
  return path;
}

// The box of whole device pixels that rect covers in the context, when it
// covers one (no turn, no fraction of a pixel).
bool DeviceBox(CGContextRef context, CGRect rect, int &width, int &height) {
  const CGAffineTransform ctm = CGContextGetCTM(context);
  if (std::fabs(ctm.b) > 1e-12 || std::fabs(ctm.c) > 1e-12) return false;
  const CGRect device = CGContextConvertRectToDeviceSpace(context, rect);
  auto whole = [](CGFloat v) { return std::isfinite(v) && std::fabs(v - std::round(v)) < 1e-6; };
  if (!whole(device.origin.x) || !whole(device.origin.y) || !whole(device.size.width) || !whole(device.size.height))
    return false;
  width = int(std::lround(device.size.width));
  height = int(std::lround(device.size.height));
  return width >= 1 && height >= 1;
}

// Plots the icon scaled to fit rect, centred, with the transform applied;
// false when there was nothing to draw (or, without decode, nothing decoded).
// Into a box of whole device pixels smaller than the picture it draws the
// picture's reduction for that box: the same pixels.
bool PlotIcon(CGContextRef context, CGRect rect, IconRef icon, int16_t transform, bool decode = true) {
  const std::string path = IconPicturePath(icon, rect.size);
  CGSize size;
  if (path.empty() || !Decoded().Size(path, decode, size)) return false;
  const CGSize fitted = CGSizeScaleToFit(size, rect.size);
  const CGRect target = CGRectCenter(CGRectMake(fitted), rect);
  CGImageRef image = nullptr;
  int width = 0, height = 0;
  if (DeviceBox(context, target, width, height) && width < size.width && height < size.height &&
      width <= IconPictureCache::kLargestSide && height <= IconPictureCache::kLargestSide)
    image = Decoded().CopyReduction(path, width, height, int(CGContextGetInterpolationQuality(context)), decode);
  if (!image) image = Decoded().Copy(path, decode);
  if (!image) return false;
  ::CGContextSaveGState(context);
  if (transform & (kTransformDisabled | kTransformOffline)) CGContextSetAlpha(context, 0.5);
  if (transform & kTransformSelected) {
    ::CGContextBeginTransparencyLayer(context, nullptr);
    ::CGContextDrawImage(context, target, image);
    CGContextSetBlendMode(context, kCGBlendModeSourceAtop);
    ::CGContextSetRGBFillColor(context, 0, 0, 0, 0.35);
    ::CGContextFillRect(context, target);
    ::CGContextEndTransparencyLayer(context);
  } else {
    ::CGContextDrawImage(context, target, image);
  }
  ::CGContextRestoreGState(context);
  CGImageRelease(image);
  return true;
}

}

void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon, bool flip, int16_t transform) {
  ::CGContextSaveGState(context);
  if (flip) CGContextFlipVertically(context, rect);
  PlotIcon(context, rect, icon, transform);
  ::CGContextRestoreGState(context);
}

bool CGContextDrawIconIfDecoded(CGContextRef context, CGRect rect, IconRef icon, bool flip) {
  ::CGContextSaveGState(context);
  if (flip) CGContextFlipVertically(context, rect);
  const bool drawn = PlotIcon(context, rect, icon, 0, false);
  ::CGContextRestoreGState(context);
  return drawn;
}

void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon, bool flip) {
  CGContextDrawIcon(context, rect, icon, flip, 0);
}

bool CGIconDecode(IconRef icon, CGSize size) {
  const std::string path = IconPicturePath(icon, size);
  return !path.empty() && Decoded().Prepare(path, size);
}

size_t DecodedIconFilesForTesting() { return Decoded().Decodes(); }

void ForgetDecodedIconsForTesting() { Decoded().Forget(); }

void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon) {
  CGContextDrawIcon(context, rect, icon, false, 0);
}

CGImageRef CGImageCreateWithIcon(IconRef icon, CGSize size, bool flipped) {
  CGCompositingContext compositing;
  const CGCompositingOptions options = flipped ? CGCompositingOptions(kCGCompositingOptionFlipVertically) : 0;
  if (!CGContextBeginCompositing(size, options, compositing)) return nullptr;
  // In a flipped space the icon lands upside down in the image, ready to be
  // drawn into flipped contexts.
  const CGRect bounds = ::CGRectMake(0, 0, size.width, size.height);
  PlotIcon(compositing.context, bounds, icon, 0);
  return CGContextEndCompositing(compositing);
}

// ---- Core Image --------------------------------------------------------------------

void CGContextDrawCIImage(CGContextRef context, CGPoint point, CGRect fromRect, CIImage *image) {
  ::CGContextSaveGState(context);
  CGContextTranslateCTM(context, 0, 2 * point.y + fromRect.size.height);
  CGContextScaleCTM(context, 1, -1);
  if (CIContext *ci = CIContext::contextWithCGContextOptions(context, nullptr))
    ci->drawImageAtPointFromRect(image, point, fromRect);
  ::CGContextRestoreGState(context);
}

void CGContextDrawCIImage(CGContextRef context, CGRect rect, CIImage *image) {
  CGContextDrawCIImage(context, rect.origin, ::CGRectMake(0, 0, rect.size.width, rect.size.height), image);
}

CGImageRef CGImageCopyWithFilter(CGImageRef image, CIFilter *filter, bool flip) {
  const CGSize size = CGImageGetSize(image);
  void *buffer = nullptr;
  CGContextRef context = CGBitmapContextCreate(size, buffer);
  if (!context) {
    diagnostics::Warning("CGImageCopyWithFilter failed to allocate context.");
    return nullptr;
  }
  const CGRect bounds = CGRectMake(size);
  if (flip) CGContextFlipVertically(context, bounds);
  CGImageRef result = nullptr;
  if (filter) {
    filter->setValueForKey(CIImage::imageWithCGImage(image), kCIInputImageKey);
    ::CGContextClearRect(context, bounds);
    CGContextDrawCIImage(context, bounds, filter->outputImage());
    result = CGBitmapContextCreateImage(context);
  }
  CGContextRelease(context);
  std::free(buffer);
  return result;
}

CGImageRef CGImageCopyWithFilter(CGImageRef image, CIFilter *filter) {
  return CGImageCopyWithFilter(image, filter, false);
}

}  // namespace CGUtilities
