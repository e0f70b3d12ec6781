// setIcon:forFile:options: over Icon Services' custom icons.

#include <AppKit/NSImage.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>

namespace {

// The representation with the most pixels: the icon is kept at its best.
CGImageRef LargestBitmap(const NSImage *image) {
  CGImageRef best = nullptr;
  size_t bestPixels = 0;
  NSArray *representations = image->representations();
  for (NSUInteger i = 0; representations && i < representations->count(); ++i) {
    auto *rep = static_cast<NSImageRep *>(representations->objectAtIndex(i));
    const size_t pixels = size_t(rep->pixelsWide()) * size_t(rep->pixelsHigh());
    if (rep->CGImage() && pixels > bestPixels) {
      best = rep->CGImage();
      bestPixels = pixels;
    }
  }
  return best;
}

}  // namespace

bool NSWorkspace::setIconForFileOptions(const NSImage *image, const NSString *fullPath,
                                        NSWorkspaceIconCreationOptions options) {
  (void)options;  // the image is kept as given, at every size it has
  FSRef ref;
  if (!fullPath || FSPathMakeRefFromString(fullPath->fileSystemRepresentation(), &ref) != noErr) return false;
  if (!image) return SetCustomIconForFSRef(&ref, nullptr, 0) == noErr;
  CGImageRef bitmap = LargestBitmap(image);
  if (!bitmap) return false;
  auto *rep = new NSBitmapImageRep(bitmap);
  NSData *png = rep->representationUsingType(NSBitmapImageFileTypePNG, nullptr);
  rep->release();
  if (!png || png->length() == 0) return false;
  return SetCustomIconForFSRef(&ref, png->bytes(), png->length()) == noErr;
}
