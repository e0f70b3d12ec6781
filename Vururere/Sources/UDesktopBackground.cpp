// The desktop's background picture and its thumbnails.

#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/FileStamp.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>
#include <QuickLook/QLThumbnailImage.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CGUtilities.h"
#include "Globals.h"
#include "NSObjectWrapper.h"
#include "SCCanvasView.h"
#include "SandboxUtilities.h"
#include "TTimerUnit.h"
#include "UDesktop.h"
#include "ULabelSprite.h"

// A picture file is often the same for many desktops (the default one, the
// system's): it is read, and made small for the cards, once for all of them
// while the file stays the same, for the screen's size. The most recently
// used come last.
struct TSharedDesktopPicture {
  std::string path;
  struct stat file {};
  CGSize pixels{0, 0};         // the place it was read for
  CGImageRef image = nullptr;  // retained
  CGSize size{0, 0};           // the file's own
  CGImageRef cell = nullptr;   // retained; made on first request
  // Retained: the picture stretched over the whole place, as the desktop
  // draws one at least half as wide as the screen; nullptr for others.
  CGImageRef stretched = nullptr;
};

namespace {

// The small copy of the picture fits this square.
constexpr CGFloat kCellPictureSize = 256;
// The thumbnail of the canvas fits this square.
constexpr CGFloat kThumbnailSize = 256;

// The badge of the entries beyond those shown: its size (wider when its
// text needs it), its distance from the area's right and top edges, and the
// room beside its text.
constexpr CGFloat kOverflowLabelWidth = 73;
constexpr CGFloat kOverflowLabelHeight = 19;
constexpr CGFloat kOverflowLabelInset = 8;
constexpr CGFloat kOverflowLabelPadding = 8;

uint32_t MainDisplayID() {
  NSScreen *screen = NSScreen::mainScreen();
  return screen ? screen->displayNumber() : 0;
}

CGSize MainScreenSize() {
  NSScreen *screen = NSScreen::mainScreen();
  const NSRect frame = screen ? screen->frame() : NSZeroRect;
  return CGSizeMake(frame.size.width, frame.size.height);
}

// The file behind a URL as the file system knows it (device and inode);
// zero when there is none.
std::pair<uint64_t, uint64_t> IdentityOf(NSURL *url) {
  NSString *path = url ? url->path() : nullptr;
  struct stat info {};
  if (!path || CFFileGetStatus(path->fileSystemRepresentation(), info) != 0) return {0, 0};
  return {uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

// Pictures whose file's image has more pixels are not read (one of 12,000
// by 8,000 is); those read are kept at most this long on their longer side.
constexpr size_t kMostPicturePixels = size_t(100) * 1000 * 1000;
constexpr size_t kMostPictureSide = 8192;
// The bytes of the pictures kept for all desktops, at most (a desktop keeps
// the one it shows besides).
constexpr size_t kMostSharedPictureBytes = size_t(48) << 20;

// The device pixels the main screen's frame covers: a picture drawn over it
// is read no larger.
CGSize MainScreenPixels() {
  NSScreen *screen = NSScreen::mainScreen();
  const CGFloat scale = screen ? std::max<CGFloat>(1, screen->backingScaleFactor()) : 1;
  const CGSize size = MainScreenSize();
  return CGSizeMake(std::ceil(size.width * scale), std::ceil(size.height * scale));
}

CGFloat MainScreenScale() {
  NSScreen *screen = NSScreen::mainScreen();
  return screen ? std::max<CGFloat>(1, screen->backingScaleFactor()) : 1;
}

size_t BytesOf(CGImageRef image) { return image ? CGImageGetWidth(image) * CGImageGetHeight(image) * 4 : 0; }

using SharedPicture = TSharedDesktopPicture;

std::vector<SharedPicture> &SharedPictures() {
  static std::vector<SharedPicture> pictures;
  return pictures;
}

bool SameFile(const struct stat &a, const struct stat &b) { return FileStamp::FromStat(a) == FileStamp::FromStat(b); }

// The oldest go until the rest fit the bound; the newest stays whatever
// its size.
void TrimSharedPictures() {
  std::vector<SharedPicture> &pictures = SharedPictures();
  size_t bytes = 0;
  for (const SharedPicture &shared : pictures) bytes += BytesOf(shared.image) + BytesOf(shared.cell) + BytesOf(shared.stretched);
  while (pictures.size() > 1 && bytes > kMostSharedPictureBytes) {
    const SharedPicture &oldest = pictures.front();
    bytes -= BytesOf(oldest.image) + BytesOf(oldest.cell) + BytesOf(oldest.stretched);
    CGImageRelease(oldest.image);
    CGImageRelease(oldest.cell);
    CGImageRelease(oldest.stretched);
    pictures.erase(pictures.begin());
  }
}

// The picture of the file as it is now, read for the place, if one is kept;
// it becomes the most recently used.
SharedPicture *KeptPicture(const std::string &path, const struct stat &file, CGSize pixels) {
  std::vector<SharedPicture> &pictures = SharedPictures();
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].path != path || !SameFile(pictures[i].file, file) || !CGSizeEqualToSize(pictures[i].pixels, pixels))
      continue;
    std::rotate(pictures.begin() + std::ptrdiff_t(i), pictures.begin() + std::ptrdiff_t(i) + 1, pictures.end());
    return &pictures.back();
  }
  return nullptr;
}

// The readings under way, one per file state and place, with those waiting
// for each: the picture kept (nullptr for none), and why there is none.
struct PictureReading {
  std::string path;
  struct stat file {};
  CGSize pixels{0, 0};
  std::vector<std::function<void(const SharedPicture *, const char *)>> waiting;
};

std::vector<std::shared_ptr<PictureReading>> &PictureReadings() {
  static std::vector<std::shared_ptr<PictureReading>> readings;
  return readings;
}

void ReadSharedPicture(const std::string &path, const struct stat &file, CGSize pixels,
                       std::function<void(const SharedPicture *, const char *)> then) {
  for (const std::shared_ptr<PictureReading> &reading : PictureReadings())
    if (reading->path == path && SameFile(reading->file, file) && CGSizeEqualToSize(reading->pixels, pixels)) {
      reading->waiting.push_back(std::move(then));
      return;
    }
  auto reading = std::make_shared<PictureReading>();
  reading->path = path;
  reading->file = file;
  reading->pixels = pixels;
  reading->waiting.push_back(std::move(then));
  PictureReadings().push_back(reading);
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                         CFIndex(path.size()), false);
  // The stretched copy of a picture drawn stretched over the screen (one
  // at least half as wide as it) is made there too: scaling it here would
  // hold up the first draw.
  const size_t stretchFrom = size_t(std::ceil(MainScreenSize().width / 2));
  CGImageSourceCreatePictureOfFileInBackground(
      url, kMostPicturePixels, pixels, kMostPictureSide, std::max<size_t>(1, stretchFrom),
      [reading](const CGPictureOfFile &result) {
        std::vector<std::shared_ptr<PictureReading>> &readings = PictureReadings();
        readings.erase(std::remove(readings.begin(), readings.end(), reading), readings.end());
        // Waiting desktops may let older pictures go: the new one is told
        // by a copy of its entry.
        SharedPicture read;
        if (result.picture) {
          read = SharedPicture{reading->path, reading->file, reading->pixels, CGImageRetain(result.picture),
                               result.size, nullptr, CGImageRetain(result.stretched)};
          SharedPictures().push_back(read);
          TrimSharedPictures();
        }
        for (auto &then : reading->waiting) then(result.picture ? &read : nullptr, result.why);
      });
  if (url) CFRelease(url);
}

// The shared picture of the image, if it is one.
SharedPicture *SharedPictureOf(CGImageRef image) {
  for (SharedPicture &shared : SharedPictures())
    if (image && shared.image == image) return &shared;
  return nullptr;
}

// The image of a canvas of that size drawn reduced into a new bitmap of the
// size, over what is already there.
void DrawReduced(CGContextRef context, CGImageRef image, CGSize canvasSize, CGSize size) {
  CGContextSaveGState(context);
  CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
  CGContextScaleCTM(context, size.width / canvasSize.width, size.height / canvasSize.height);
  CGContextDrawImage(context, CGRectMake(0, 0, canvasSize.width, canvasSize.height), image);
  CGContextRestoreGState(context);
}

}  // namespace

// ---- The picture ------------------------------------------------------------------------------

// A source of the picture: its file, how the warnings name it, and for the
// system's picture its URL.
struct TDesktop::BackgroundSource {
  std::string path;
  const char *what = "";
  NSURL *url = nullptr;  // retained
  BackgroundSource(std::string p, const char *w, NSURL *u) : path(std::move(p)), what(w), url(u ? u->retain() : nullptr) {}
  BackgroundSource(BackgroundSource &&other) noexcept
      : path(std::move(other.path)), what(other.what), url(std::exchange(other.url, nullptr)) {}
  BackgroundSource &operator=(BackgroundSource &&) = delete;
  ~BackgroundSource() {
    if (url) url->release();
  }
};

size_t TDesktop::SharedPictureBytes() {
  size_t bytes = 0;
  for (const SharedPicture &shared : SharedPictures())
    bytes += BytesOf(shared.image) + BytesOf(shared.cell) + BytesOf(shared.stretched);
  return bytes;
}

bool TDesktop::IsObjectOf(NSNotification *notification) {
  NSObject *object = notification ? notification->object() : nullptr;
  auto *wrapper = object ? object->as<NSObjectWrapper>() : nullptr;
  return wrapper && NSObjectWrapperDesktop::wrappedDesktop(wrapper) == this;
}

void TDesktop::CheckPictureInBackground(const std::string &path, std::function<void(const char *why)> done) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                         CFIndex(path.size()), false);
  CGImageSourceCreatePictureOfFileInBackground(
      url, kMostPicturePixels, CGSizeMake(0, 0), size_t(kCellPictureSize), 0,
      [done = std::move(done)](const CGPictureOfFile &result) {
        done(result.picture ? nullptr : result.why && *result.why ? result.why : "not an image");
      });
  if (url) CFRelease(url);
}

size_t TDesktop::SharedPictureCount() { return SharedPictures().size(); }

void TDesktop::ReleaseBackgroundImages() {
  CGImageRelease(backgroundImage_);
  CGImageRelease(cellBackgroundImage_);
  CGImageRelease(backgroundTile_);
  CGImageRelease(thumbnailBackground_.image);
  backgroundImage_ = cellBackgroundImage_ = backgroundTile_ = nullptr;
  thumbnailBackground_ = ReducedBackground();
  backgroundTileSize_ = CGSizeMake(0, 0);
  backgroundSize_ = CGSizeMake(0, 0);
  backgroundLoaded_ = false;
  // A reading under way is for the pictures dropped.
  backgroundLoading_ = false;
  ++backgroundGeneration_;
}

void TDesktop::SetBackgroundImage(CFStringRef path) {
  SetBackgroundPath(path);
  ReleaseBackgroundImages();
}

void TDesktop::ReloadBackgroundImage() {
  ReleaseBackgroundImages();
  GetBackgroundImage();
}

CGImageRef TDesktop::GetBackgroundImage() {
  // A source that failed is not read again at every draw.
  if (backgroundImage_ || backgroundLoaded_ || backgroundLoading_) return backgroundImage_;
  auto sources = std::make_shared<std::vector<BackgroundSource>>();
  sources->reserve(3);
  if (sharedDesktopImage_) {
    if (systemPictureURL_) systemPictureURL_->release();
    systemPictureURL_ = nullptr;
    NSURL *url = NSWorkspace::sharedWorkspace()->desktopImageURLForScreen(NSScreen::mainScreen());
    systemPictureIdentity_ = IdentityOf(url);
    NSString *path = url ? url->path() : nullptr;
    if (path && SandboxUtilities::RequestDirectoryAccessOutsideContainer(path->stringByDeletingLastPathComponent(),
                                                                         "SystemDesktopPictureBookmark"))
      sources->emplace_back(path->fileSystemRepresentation(), "system desktop picture", url);
  }
  if (backgroundPath_) sources->emplace_back(CFStringToStdString(backgroundPath_), "desktop picture", nullptr);
  NSString *fallback = TDesktopApplication::defaultDesktopImage();
  if (fallback && NSFileManager::defaultManager()->fileExistsAtPath(fallback))
    sources->emplace_back(fallback->fileSystemRepresentation(), "default desktop picture", nullptr);
  backgroundLoading_ = true;
  LoadBackgroundFrom(sources, 0, false);
  return backgroundImage_;
}

void TDesktop::LoadBackgroundFrom(std::shared_ptr<std::vector<BackgroundSource>> sources, size_t index,
                                  bool arrived) {
  const CGSize pixels = MainScreenPixels();
  for (; index < sources->size(); ++index) {
    const BackgroundSource &source = (*sources)[index];
    struct stat file {};
    const int error = source.path.empty() ? ENOENT : CFFileGetStatus(source.path, file);
    if (error != 0) {
      diagnostics::WarningFormat("the %s %s cannot be read (%s); the desktop shows the next one.", source.what,
                                 source.path.c_str(), std::strerror(error));
      continue;
    }
    if (SharedPicture *kept = KeptPicture(source.path, file, pixels)) {
      TakeBackground(kept, &source, arrived);
      return;
    }
    // Read on a worker; the desktop may be gone, or its pictures made
    // again, when the picture arrives.
    TWeak<TDesktop> weak(this);
    const uint64_t generation = backgroundGeneration_;
    ReadSharedPicture(source.path, file, pixels,
                      [weak, generation, sources, index](const SharedPicture *picture, const char *why) {
                        TDesktop *desktop = weak.Get();
                        if (!desktop || desktop->backgroundGeneration_ != generation) return;
                        const BackgroundSource &source = (*sources)[index];
                        if (picture) {
                          desktop->TakeBackground(picture, &source, true);
                          return;
                        }
                        diagnostics::WarningFormat(
                            "the %s %s cannot be read as a picture (%s); the desktop shows the "
                            "next one.",
                            source.what, source.path.c_str(), why ? why : "unknown");
                        desktop->LoadBackgroundFrom(sources, index + 1, true);
                      });
    return;
  }
  TakeBackground(nullptr, nullptr, arrived);
}

void TDesktop::TakeBackground(const TSharedDesktopPicture *picture, const BackgroundSource *source, bool arrived) {
  CGImageRelease(cellBackgroundImage_);
  CGImageRelease(backgroundTile_);
  CGImageRelease(thumbnailBackground_.image);
  cellBackgroundImage_ = backgroundTile_ = nullptr;
  thumbnailBackground_ = ReducedBackground();
  backgroundImage_ = picture ? CGImageRetain(picture->image) : nullptr;
  backgroundSize_ = picture ? picture->size : CGSizeMake(0, 0);
  backgroundTile_ = picture ? CGImageRetain(picture->stretched) : nullptr;
  backgroundTileSize_ = backgroundTile_ ? CGUtilities::CGImageGetSize(backgroundTile_) : CGSizeMake(0, 0);
  if (picture && source && source->url) systemPictureURL_ = source->url->retain();
  backgroundLoading_ = false;
  backgroundLoaded_ = true;
  if (!arrived) return;
  // What was drawn without the picture is drawn again, once.
  if (screenView_) screenView_->setNeedsDisplay(true);
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
      NSString::stringWithUTF8String("TDesktop.BackgroundImageChanged"), GetCocoaObject(), nullptr);
}

CGImageRef TDesktop::GetCellBackgroundImage() {
  if (cellBackgroundImage_) return cellBackgroundImage_;
  CGImageRef image = GetBackgroundImage();
  if (!image) return nullptr;
  auto makeSmall = [image] {
    return CGUtilities::CGImageCreateCopyWithSize(
        image, CGUtilities::CGSizeScaleToFit(CGUtilities::CGImageGetSize(image),
                                             CGSizeMake(kCellPictureSize, kCellPictureSize)));
  };
  if (SharedPicture *shared = SharedPictureOf(image)) {
    if (!shared->cell) shared->cell = makeSmall();
    cellBackgroundImage_ = CGImageRetain(shared->cell);
    TrimSharedPictures();
  } else {
    cellBackgroundImage_ = makeSmall();
  }
  return cellBackgroundImage_;
}

void TDesktop::ReloadChangedSystemPicture() {
  if (!sharedDesktopImage_) return;
  NSURL *url = NSWorkspace::sharedWorkspace()->desktopImageURLForScreen(NSScreen::mainScreen());
  // The picture is told by its file, so that another picture saved under
  // the same name counts as a change.
  if (IdentityOf(url) == systemPictureIdentity_) return;
  ReloadBackgroundImage();
  // A picture being read is told when it arrives.
  if (backgroundLoading_) return;
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
      NSString::stringWithUTF8String("TDesktop.BackgroundImageChanged"), GetCocoaObject(), nullptr);
}

// ---- Drawing ----------------------------------------------------------------------------------

CFStringRef TDesktop::CopyOverflowText(int32_t count) {
  if (count <= 0) return nullptr;
  if (count == 1) return CFSTR("1 other...");
  return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d others..."), int(count));
}

CGRect TDesktop::OverflowBadgeRect(CGRect area, int32_t count) {
  CGFloat width = kOverflowLabelWidth;
  if (CFStringRef text = CopyOverflowText(count)) {
    NSDictionary *font = NSDictionary::dictionaryWithObjectForKey(TLabelSprite::LabelFont(), NSFontAttributeName);
    const CGSize size = NSStringDrawing::sizeWithAttributes(NSString::fromCF(text), font);
    width = std::max(width, std::ceil(size.width) + 2 * kOverflowLabelPadding);
    CFRelease(text);
  }
  return CGRectMake(CGRectGetMaxX(area) - kOverflowLabelInset - width,
                    CGRectGetMaxY(area) - kOverflowLabelInset - kOverflowLabelHeight, width, kOverflowLabelHeight);
}

void TDesktop::DrawOverflowBadgeInRect(CGContextRef context, CGRect rect, int32_t count) {
  if (CFStringRef text = CopyOverflowText(count)) {
    TLabelSprite::DrawLabel(context, rect, text, true);
    CFRelease(text);
  }
}

void TDesktop::DrawOverflowBadge(CGContextRef context, CGRect area) {
  DrawOverflowBadgeInRect(context, OverflowBadgeRect(area, overflowCount_), overflowCount_);
}

CGSize TDesktop::BackgroundTileSize(CGSize pictureSize, CGRect area) {
  const bool narrow = pictureSize.width < area.size.width;
  return narrow ? pictureSize : MainScreenSize();
}

bool TDesktop::DrawsOpaqueBackground() {
  CGImageRef image = GetBackgroundImage();
  if (!image) return true;  // white
  const CGSize tile = BackgroundTileSize(backgroundSize_, CGRectZero);
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
  return tile.width > 0 && tile.height > 0 &&
         (alpha == kCGImageAlphaNone || alpha == kCGImageAlphaNoneSkipLast || alpha == kCGImageAlphaNoneSkipFirst);
}

void TDesktop::DrawBackground(CGContextRef context, CGRect area) {
  DrawBackgroundPicture(context, area);
  DrawOverflowBadge(context, area);
}

void TDesktop::DrawBackgroundPicture(CGContextRef context, CGRect area) {
  if (!context) return;
  if (CGImageRef image = GetBackgroundImage()) {
    const CGSize tile = BackgroundTileSize(backgroundSize_, area);
    if (tile.width > 0 && tile.height > 0) {
      // A picture drawn at its own size is drawn as read (it was read no
      // larger than the screen needs). One stretched over the screen is
      // scaled once, to the screen's device pixels, not at every draw.
      CGImageRef drawn = image;
      const CGFloat scale = MainScreenScale();
      const CGSize pixels = CGSizeMake(std::ceil(tile.width * scale), std::ceil(tile.height * scale));
      if (!CGSizeEqualToSize(tile, backgroundSize_) && !CGSizeEqualToSize(pixels, CGUtilities::CGImageGetSize(image))) {
        if (!backgroundTile_ || !CGSizeEqualToSize(backgroundTileSize_, pixels)) {
          CGImageRelease(backgroundTile_);
          backgroundTile_ = CGUtilities::CGImageCreateCopyWithSize(image, pixels);
          backgroundTileSize_ = pixels;
        }
        if (backgroundTile_) drawn = backgroundTile_;
      }
      CGContextSaveGState(context);
      // The tiles cover the area only: a caller drawing a small part of its
      // view pays for that part.
      CGContextClipToRect(context, area);
      CGContextDrawTiledImage(context, CGRectMake(0, 0, tile.width, tile.height), drawn);
      CGContextRestoreGState(context);
      return;
    }
  }
  // No picture, or not yet: white.
  CGContextSaveGState(context);
  CGContextSetRGBFillColor(context, 1, 1, 1, 1);
  CGContextFillRect(context, area);
  CGContextRestoreGState(context);
}

// ---- Thumbnails -------------------------------------------------------------------------------

void TDesktop::UpdateImage() {
  const uint32_t display = MainDisplayID();
  if (!screen_ || display == 0) return;
  if (uiDelegate_ && !uiDelegate_->desktopShouldUpdateThumbnail(GetCocoaObject()).value_or(true)) return;
  updatingImage_ = true;
  if (uiDelegate_) uiDelegate_->desktopWillUpdateImage(GetCocoaObject());
  const CGRect dest = screen_->GetDestRect();
  if (CGImageRef image = screen_->CopyImage(dest, 1.0f)) {
    const CGRect view = screenView_ ? CGRect(screenView_->bounds()) : dest;
    const CGSize fitted = CGUtilities::CGSizeScaleToFit(view.size, CGSizeMake(kThumbnailSize, kThumbnailSize));
    const CGSize size = CGSizeMake(std::trunc(fitted.width), std::trunc(fitted.height));
    if (CGImageRef thumbnail = CopyThumbnailImage(image, dest.size, size)) {
      auto *picture = new NSImage(thumbnail, NSMakeSize(size.width, size.height));
      GetThumbnails()->setObjectForKey(picture, NSNumber::numberWithUnsignedInt(display));
      picture->release();
      CGImageRelease(thumbnail);
    }
    CGImageRelease(image);
    if (uiDelegate_) uiDelegate_->desktopDidUpdateImage(GetCocoaObject());
  }
  updatingImage_ = false;
}

CGImageRef TDesktop::GetThumbnailBackground(CGSize canvasSize, CGSize size) {
  ReducedBackground &kept = thumbnailBackground_;
  if (kept.image && CGSizeEqualToSize(kept.canvasSize, canvasSize) && CGSizeEqualToSize(kept.size, size) &&
      kept.overflowCount == overflowCount_)
    return kept.image;
  CGImageRelease(kept.image);
  kept = ReducedBackground{nullptr, canvasSize, size, overflowCount_};
  // Drawn at full size and reduced as a whole: the picture's tiles and the
  // badge as the canvas shows them.
  CGContextRef full = CGUtilities::CGBitmapContextCreate(canvasSize);
  if (!full) return nullptr;
  DrawBackground(full, CGRectMake(0, 0, canvasSize.width, canvasSize.height));
  CGImageRef background = CGBitmapContextCreateImage(full);
  CGContextRelease(full);
  CGContextRef reduced = background ? CGUtilities::CGBitmapContextCreate(size) : nullptr;
  if (reduced) {
    DrawReduced(reduced, background, canvasSize, size);
    kept.image = CGBitmapContextCreateImage(reduced);
    CGContextRelease(reduced);
  }
  CGImageRelease(background);
  return kept.image;
}

CGImageRef TDesktop::CopyThumbnailImage(CGImageRef canvas, CGSize canvasSize, CGSize size) {
  if (!(size.width >= 1 && size.height >= 1 && canvasSize.width > 0 && canvasSize.height > 0)) return nullptr;
  CGContextRef context = CGUtilities::CGBitmapContextCreate(size);
  if (!context) return nullptr;
  // The objects stand on the picture, as they do on screen. The background
  // changes seldom: it is reduced once for the sizes, the objects each time.
  if (CGImageRef background = GetThumbnailBackground(canvasSize, size))
    CGContextDrawImage(context, CGRectMake(0, 0, std::trunc(size.width), std::trunc(size.height)), background);
  DrawReduced(context, canvas, canvasSize, size);
  CGImageRef thumbnail = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return thumbnail;
}

CGImageRef TDesktop::GetThumbnail() {
  NSMutableDictionary *thumbnails = GetThumbnails();
  NSObject *picture = nullptr;
  if (thumbnails->count() == 1) {
    picture = thumbnails->allValues()->objectAtIndex(0);
  } else {
    picture = thumbnails->objectForKey(NSNumber::numberWithUnsignedInt(MainDisplayID()));
  }
  NSImage *image = picture ? picture->as<NSImage>() : nullptr;
  return image ? image->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr;
}

void TDesktop::HandleBrowserShown(TNotification *) {
  if (!thumbnailOutdated_) return;
  thumbnailOutdated_ = false;
  TTimer::InvokeOnce(thumbnailTimer_, 0, TMethod(&TDesktop::UpdateImageInBackground), this);
}

void TDesktop::StoreCachedThumbnail(CFStringRef documentPath) {
  CGImageRef thumbnail = GetThumbnail();
  if (!thumbnail || !documentPath) return;
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, documentPath, kCFURLPOSIXPathStyle, false);
  if (url && !QLThumbnailImageStore(url, thumbnail)) {
    diagnostics::WarningFormat("the thumbnail of %s could not be stored in the thumbnail cache.",
                               CFStringToStdString(documentPath).c_str());
  }
  if (url) CFRelease(url);
}
