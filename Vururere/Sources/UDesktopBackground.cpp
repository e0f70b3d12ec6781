// The desktop's background picture and its thumbnails.

#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/FileStamp.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QLThumbnailImage.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
  if (!path || stat(path->fileSystemRepresentation(), &info) != 0) return {0, 0};
  return {uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

// A picture file is often the same for many desktops (the default one, the
// system's): it is read, and made small for the cards, once for all of them
// while the file stays the same.
struct SharedPicture {
  std::string path;
  struct stat file {};
  CGImageRef image = nullptr;  // retained
  CGImageRef cell = nullptr;   // retained; made on first request
};

std::vector<SharedPicture> &SharedPictures() {
  static std::vector<SharedPicture> pictures;
  return pictures;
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

CGImageRef TDesktop::LoadPicture(CFStringRef path, const char *source) {
  if (!path) return nullptr;
  CGImageRef image = CGUtilities::CGImageCreateWithPath(path);
  if (!image) {
    std::printf("Warning: the %s %s cannot be read as a picture; the desktop shows the next one.\n", source,
                CFStringToStdString(path).c_str());
    std::fflush(stdout);
  }
  return image;
}

void TDesktop::ReleaseBackgroundImages() {
  CGImageRelease(backgroundImage_);
  CGImageRelease(cellBackgroundImage_);
  CGImageRelease(backgroundTile_);
  CGImageRelease(thumbnailBackground_.image);
  backgroundImage_ = cellBackgroundImage_ = backgroundTile_ = nullptr;
  thumbnailBackground_ = ReducedBackground();
  backgroundTileSize_ = CGSizeMake(0, 0);
  backgroundLoaded_ = false;
}

void TDesktop::SetBackgroundImage(CFStringRef path) {
  SetBackgroundPath(path);
  ReleaseBackgroundImages();
}

void TDesktop::ReloadBackgroundImage() {
  ReleaseBackgroundImages();
  GetBackgroundImage();
}

CGImageRef TDesktop::LoadSharedPicture(CFStringRef path, const char *source) {
  const std::string name = CFStringToStdString(path);
  struct stat file {};
  if (name.empty() || stat(name.c_str(), &file) != 0) return LoadPicture(path, source);
  std::vector<SharedPicture> &pictures = SharedPictures();
  for (SharedPicture &shared : pictures)
    if (shared.path == name && FileStamp::FromStat(shared.file) == FileStamp::FromStat(file)) return CGImageRetain(shared.image);
  CGImageRef image = LoadPicture(path, source);
  if (!image) return nullptr;
  // A few pictures are in use at a time; the oldest goes first (the
  // desktops showing it keep their own references).
  if (pictures.size() >= 8) {
    CGImageRelease(pictures.front().image);
    CGImageRelease(pictures.front().cell);
    pictures.erase(pictures.begin());
  }
  pictures.push_back(SharedPicture{name, file, CGImageRetain(image), nullptr});
  return image;
}

CGImageRef TDesktop::GetBackgroundImage() {
  // A source that failed is not read again at every draw.
  if (backgroundImage_ || backgroundLoaded_) return backgroundImage_;
  backgroundLoaded_ = true;
  if (sharedDesktopImage_) {
    if (systemPictureURL_) systemPictureURL_->release();
    systemPictureURL_ = nullptr;
    NSURL *url = NSWorkspace::sharedWorkspace()->desktopImageURLForScreen(NSScreen::mainScreen());
    systemPictureIdentity_ = IdentityOf(url);
    NSString *path = url ? url->path() : nullptr;
    if (path && SandboxUtilities::RequestDirectoryAccessOutsideContainer(path->stringByDeletingLastPathComponent(),
                                                                         "SystemDesktopPictureBookmark"))
      backgroundImage_ = LoadSharedPicture(path->cf(), "system desktop picture");
    if (backgroundImage_) systemPictureURL_ = url->retain();
  }
  if (!backgroundImage_ && backgroundPath_) backgroundImage_ = LoadSharedPicture(backgroundPath_, "desktop picture");
  if (!backgroundImage_) {
    NSString *fallback = TDesktopApplication::defaultDesktopImage();
    if (fallback && NSFileManager::defaultManager()->fileExistsAtPath(fallback))
      backgroundImage_ = LoadSharedPicture(fallback->cf(), "default desktop picture");
  }
  return backgroundImage_;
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

CGSize TDesktop::BackgroundTileSize(CGImageRef image, CGRect area) {
  const bool narrow = CGFloat(CGImageGetWidth(image)) < area.size.width;
  return narrow ? CGUtilities::CGImageGetSize(image) : MainScreenSize();
}

bool TDesktop::DrawsOpaqueBackground() {
  CGImageRef image = GetBackgroundImage();
  if (!image) return true;  // white
  const CGSize tile = BackgroundTileSize(image, CGRectZero);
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
    const CGSize own = CGUtilities::CGImageGetSize(image);
    const CGSize tile = BackgroundTileSize(image, area);
    if (tile.width > 0 && tile.height > 0) {
      // A picture drawn at another size is scaled once for its tile, not at
      // every draw.
      CGImageRef drawn = image;
      if (!CGSizeEqualToSize(tile, own)) {
        if (!backgroundTile_ || !CGSizeEqualToSize(backgroundTileSize_, tile)) {
          CGImageRelease(backgroundTile_);
          backgroundTile_ = CGUtilities::CGImageCreateCopyWithSize(image, tile);
          backgroundTileSize_ = tile;
        }
        if (backgroundTile_) drawn = backgroundTile_;
      }
      CGContextSaveGState(context);
      // The tiles cover the area only: a caller drawing a small part of its
      // view pays for that part.
      CGContextClipToRect(context, area);
      CGContextDrawTiledImage(context, CGRectMake(0, 0, tile.width, tile.height), drawn);
      CGContextRestoreGState(context);
    }
  } else {
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    CGContextFillRect(context, area);
    CGContextRestoreGState(context);
  }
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
    std::printf("Warning: the thumbnail of %s could not be stored in the thumbnail cache.\n",
                CFStringToStdString(documentPath).c_str());
    std::fflush(stdout);
  }
  if (url) CFRelease(url);
}
