/*
 * Shows a web location file in the dock under its page's own icon and opens its address in a
 * browser. Reload may start one page load, which reports back through WebPreviewGotIcon,
 * WebPreviewGotTitle and WebPreviewFinished; webPreview_ is set while it runs. GetWebURL decides
 * for both loading and opening which addresses are let through. The icon that arrives is retained,
 * drawn over a blank document, and saved in the archive, so a restored item need not ask the page
 * again.
 */
#include "Items/UWebLocationItem.h"

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSOpen.h>
#include <Carbon/Files.h>
#include <Carbon/Folders.h>
#include <WebKit/WebLocationFile.h>

#include <cstdio>

#include "Application.h"
#include "CGUtilities.h"
#include "CarbonUtilities.h"
#include "FileCreationUtilities.h"
#include "NSStringUtilities.h"
#include "App/Globals.h"
#include "SCGlobals.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "DockSupport/UScreen.h"
#include "Docks/UDock.h"

TOBJECT_IMPLEMENT(TWebLocationItem)
TOBJECT_REGISTER(TWebLocationItem);

namespace {

bool Preference(const char *key) { return TScreen::Preferences()->GetBooleanValue(key); }

CGImageRef ImageOf(NSImage *image) { return image ? image->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr; }

IconRef GenericDocumentIcon() {
  // Fetched at the first call only; if that fails the icon stays nullptr, which is why the drawing
  // code tests it.
  static IconRef icon = [] {
    IconRef ref = nullptr;
    GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericDocumentIcon, &ref);
    return ref;
  }();
  return icon;
}

}  // namespace

IconRef TWebLocationItem::BookmarkIcon() {
  static IconRef icon = nullptr;
  // A failed load leaves nullptr, so the next call tries again.
  if (!icon) icon = CarbonUtilities::LoadIconFromResource(ShortString("/Images/BookmarkIcon.icns"));
  return icon;
}

bool TWebLocationItem::IsLinkEntry(NSString *path) { return WebLocationFile::IsLinkEntry(path); }

NSString *TWebLocationItem::ReadLocation(NSString *path) { return WebLocationFile::ReadAddress(path); }

NSString *TWebLocationItem::GetLocation() { return ReadLocation(GetPath()); }

bool TWebLocationItem::MoveToTrash() {
  // A web location made here keeps its address and title in its resource
  // fork too, for programs that read them there. Nothing here does, and in
  // the Trash the fork would stand as an entry of its own beside the file.
  // Only a file that holds its address loses the fork: there it is a copy.
  NSString *path = GetPath();
  FSRef ref;
  HFSUniStr255 fork;
  if (path && GetLocation() && FSGetResourceForkName(&fork) == noErr &&
      FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->fileSystemRepresentation()), &ref, nullptr) == noErr) {
    // This comes before the inherited move, while the path still names the file. A missing fork is
    // the normal case for files made elsewhere; other errors are only logged, and the file goes to
    // the Trash regardless.
    const OSErr err = FSDeleteFork(&ref, fork.length, fork.unicode);
    if (err != noErr && err != errFSForkNotFound)
      diagnostics::WarningFormat("the resource fork of %s stays (error %d)", path->UTF8String(), int(err));
  }
  return inherited::MoveToTrash();
}

NSURL *TWebLocationItem::GetWebURL() {
  NSString *location = GetLocation();
  NSURL *url = location ? NSURL::URLWithString(location) : nullptr;
  // The answer is nil when the file holds no address, when the text is no URL, and when WebView
  // refuses it, so callers need a single test.
  return WebView::canLoadURL(url) ? url : nullptr;
}

void TWebLocationItem::Deallocate() {
  // The load was given this item to report to, so it must stop before the item's state is torn
  // down.
  if (webPreview_) webPreview_->stopLoading();
  webPreview_ = nullptr;
  SetFavoriteImage(nullptr);
  inherited::Deallocate();
}

void TWebLocationItem::SetFavoriteImage(NSImage *image) {
  // Retaining before releasing keeps the image alive when the same one is set again.
  if (image) image->retain();
  if (favoriteImage_) favoriteImage_->release();
  favoriteImage_ = image;
}

// ---- Loading ----

bool TWebLocationItem::HandleShouldGeneratePreview() { return Preference("useFinderIconForInternetLocation"); }

void TWebLocationItem::Reload() {
  // An icon restored by DecodeData is enough to skip the load. When a load does start, the code
  // below still sets an icon, which shows until the page's own arrives.
  if (Preference("loadFavoriteIconsForWebLocations") && !favoriteImage_ && !webPreview_ && !iconRequested_ &&
      IsFound()) {
    // The page is asked once per run, whatever came of it.
    iconRequested_ = true;
    if (NSURL *url = GetWebURL()) {
      webPreview_ = UWebPreview::LoadWebPreview(url, this);
    } else {
      NSString *location = GetLocation();
      diagnostics::WarningFormat("%s holds no http or https address%s%s; it keeps its bookmark icon",
                                 GetPath()->UTF8String(), location ? ": " : "", location ? location->UTF8String() : "");
    }
  }
  if (HandleShouldGeneratePreview()) {
    inherited::Reload();
  } else {
    SetFileImage(nullptr);
    SetIcon(BookmarkIcon());
    // Showing the file's icon again later loads it anew.
    ForgetLoadedIcon();
  }
}

void TWebLocationItem::WebPreviewGotIcon(NSImage *image, bool &abort) {
  SetFavoriteImage(image);
  abort = true;
  UpdateDockImage();
  // The archive keeps the icon.
  if (GetDock()) Globals::DockModified();
}

// A link that a drop named after its address, for want of a title, takes the
// page's title; a name the drag or the user gave stays.
void TWebLocationItem::WebPreviewGotTitle(NSString *title, bool &) {
  NSString *path = GetPath();
  NSString *location = GetLocation();
  // Only a temporary source still named after its address goes on; a file the user keeps elsewhere
  // is not renamed.
  if (!IsTemporarySource() || !path || !location || !IsNamedAfterAddress(path, location)) return;
  NSString *renamed = FileCreationUtilities::RenameURLAfterTitle(path, title);
  // Without a new name the item keeps its old path, which still names the file.
  if (!renamed) return;
  SetPath(renamed);
  UpdateDockImage();
  if (GetDock()) Globals::DockModified();
}

bool TWebLocationItem::IsNamedAfterAddress(NSString *path, NSString *location) {
  // The file's name is the address's name, numbered to make it unique.
  std::string name = NSStringPathUtilities::lastPathComponentWithoutExtension(path)->UTF8String();
  // Cuts a last word made of digits alone: "example.com 2" becomes "example.com", while
  // "example.com 2b" and a name ending in a space stay whole.
  const size_t space = name.find_last_of(' ');
  if (space != std::string::npos && space + 1 < name.size() &&
      name.find_first_not_of("0123456789", space + 1) == std::string::npos)
    name.erase(space);
  return name == FileCreationUtilities::NameForWebAddress(location)->UTF8String();
}

void TWebLocationItem::WebPreviewFinished() {
  // The finished load must not be stopped later. iconRequested_ stays set, so clearing this does
  // not let Reload start another.
  webPreview_ = nullptr;
  // The stack holds a composed picture of its items; Update forgets it, so that it is composed
  // again with what the load brought.
  if (TDockItem *stack = GetLatentStack()) stack->InvokeMethod(ShortString("Update"));
}

void TWebLocationItem::HandleWillRemoveFromDock() {
  inherited::HandleWillRemoveFromDock();
  // A load still running would go on to change the icon or the file name of an item that is
  // leaving the dock.
  if (webPreview_) webPreview_->stopLoading();
}

// ---- Opening ----

bool TWebLocationItem::HandleOpen() {
  NSURL *url = GetWebURL();
  if (!url) {
    // Other addresses (scripts, files, data) are never opened from here.
    NSString *location = GetLocation();
    diagnostics::WarningFormat("%s holds no http or https address%s%s; nothing opened",
                               GetPath() ? GetPath()->UTF8String() : "", location ? ": " : "",
                               location ? location->UTF8String() : "");
    Globals::Beep();
    return false;
  }
  CFURLRef cf = CFURLCreateWithString(nullptr, url->absoluteString()->cf(), nullptr);
  // If no CFURL could be made, -1 takes the same path as a failed opening: a warning, and false as
  // the answer.
  const OSStatus status = cf ? Globals::OpenWebAddress(cf) : -1;
  if (cf) CFRelease(cf);
  if (status != noErr)
    diagnostics::WarningFormat("no browser opened %s (%d)", url->absoluteString()->UTF8String(), int(status));
  return status == noErr;
}

// ---- Drawing ----

void TWebLocationItem::HandleDrawIcon(CGContextRef context, CGRect rect) {
  CGImageRef favorite = ImageOf(favoriteImage_);
  // Without a page icon the inherited drawing shows the icon that Reload set.
  if (!favorite) {
    inherited::HandleDrawIcon(context, rect);
    return;
  }
  IconRef document = GenericDocumentIcon();
  // The page icon fills the middle half of each side: a 64 by 64 rect at 0,0 gives 32 by 32 at
  // 16,16.
  const CGRect center = CGRectMake(rect.origin.x + rect.size.width / 4, rect.origin.y + rect.size.height / 4,
                                   rect.size.width / 2, rect.size.height / 2);
  CGContextSaveGState(context);
  SetHoverHiliteIfNeeded(context);
  if (document) CGUtilities::CGContextDrawIcon(context, rect, document, true, 0);
  // Page icons are often tiny; without smoothing their pixels stay sharp when enlarged.
  CGContextSetInterpolationQuality(context, kCGInterpolationNone);
  SCGlobals::CanvasDrawImage(context, center, favorite);
  CGContextRestoreGState(context);
  if (IsDropTarget() || IsMousePressed()) {
    CGContextSaveGState(context);
    // Drawing the document over itself darkens it: a white pixel, 1.0 with no highlight, differs
    // from itself by 0, and half alpha mixes that to 0.5. The page icon then follows in normal
    // mode, still at half alpha.
    CGContextSetBlendMode(context, kCGBlendModeDifference);
    CGContextSetAlpha(context, 0.5);
    if (document) CGUtilities::CGContextDrawIcon(context, rect, document, true, 0);
    CGContextSetBlendMode(context, kCGBlendModeNormal);
    CGContextSetInterpolationQuality(context, kCGInterpolationNone);
    SCGlobals::CanvasDrawImage(context, center, favorite);
    CGContextRestoreGState(context);
  }
}

CGImageRef TWebLocationItem::GetDragImage() {
  if (!favoriteImage_) return inherited::GetDragImage();
  const CGSize size = Globals::CGSizeForBackingScaleFactor(GetSize());
  // Fractions are cut off, and each side is at least 1, since a bitmap context cannot have a side
  // of 0.
  const size_t width = size_t(std::max(1.0, size.width)), height = size_t(std::max(1.0, size.height));
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  if (!context) return nullptr;
  const CGRect bounds = CGRectMake(0, 0, CGFloat(width), CGFloat(height));
  // A bitmap context has its origin at the bottom left, so it is flipped before the dock's drawing
  // code is used in it.
  CGUtilities::CGContextFlipVertically(context, bounds);
  HandleDrawIcon(context, bounds);
  // The image does not depend on the context, which can therefore be released before the image is
  // returned.
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return image;
}

// ---- Archive ----

void TWebLocationItem::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (CGImageRef image = ImageOf(favoriteImage_)) {
    archiver->SetImageValue("favoriteImage", image);
  } else {
    // An archiver that already holds an icon from an earlier save would otherwise bring it back at
    // the next decode.
    archiver->Remove("favoriteImage");
  }
}

void TWebLocationItem::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  if (CGImageRef image = archiver->CopyImageValue("favoriteImage")) {
    // The pixel counts serve as the size in points, so one image pixel is one point.
    auto *favorite = new NSImage(image, NSMakeSize(CGImageGetWidth(image), CGImageGetHeight(image)));
    SetFavoriteImage(favorite);
    // SetFavoriteImage took its own reference, so the one from new is given up here; the copied
    // CGImage is released likewise.
    favorite->release();
    CGImageRelease(image);
  }
}
