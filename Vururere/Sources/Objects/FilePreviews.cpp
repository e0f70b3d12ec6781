/*
 * Decodes the first image of a picture file and shrinks it if it exceeds the wanted size. Checks
 * on the file's kind, length and type come first, so other files are turned away before any
 * decoding.
 */
#include "FilePreviews.h"

#include <ImageIO/CGImageSource.h>

#include <sys/stat.h>

#include <string>

#include "CGUtilities.h"
#include "FSUtilities.h"

namespace {
// Larger files are not decoded for a thumbnail: reading them whole would
// cost more than the picture is worth.
constexpr off_t kLargestImageFile = 64 << 20;
}  // namespace

namespace FilePreviews {

CGImageRef CreateThumbnail(CFURLRef url, CGSize maxSize) {
  if (!url || maxSize.width < 1 || maxSize.height < 1) return nullptr;
  UInt8 path[4096];
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return nullptr;
  struct stat st;
  if (stat(reinterpret_cast<const char *>(path), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestImageFile)
    return nullptr;
  FSRef ref;
  if (!FSUtilities::FSGetPathRef(std::string(reinterpret_cast<const char *>(path)), ref) ||
      !FSUtilities::FSConformsToUTIdentifier(ref, CFSTR("public.image")))
    return nullptr;
  CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
  CFRelease(source);
  if (!image) return nullptr;
  const CGSize size = CGUtilities::CGImageGetSize(image);
  // A picture that already fits is handed over as it is, never enlarged.
  if (size.width <= maxSize.width && size.height <= maxSize.height) return image;
  CGSize fitted = CGUtilities::CGSizeScaleToFit(size, maxSize);
  // Sides are cut to whole pixels but kept at 1 or more: a long thin picture fitted to 64 by 0.64
  // becomes 64 by 1, not 64 by 0.
  fitted = CGSizeMake(fitted.width < 1 ? 1 : int(fitted.width), fitted.height < 1 ? 1 : int(fitted.height));
  CGImageRef scaled = CGUtilities::CGImageCreateCopyWithSize(image, fitted);
  CGImageRelease(image);
  return scaled;
}

}  // namespace FilePreviews
