#include "TDesktopBrowserController.h"

#include <AppKit/NSFilePromiseReceiver.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <sstream>
#include <utility>
#include <vector>

#include "CGUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "DesktopList.h"
#include "FinderLabels.h"
#include "TQuickFindController.h"
#include "Globals.h"
#include "NSPasteboardUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TArrayUnit.h"
#include "TDragSelectionWindowController.h"
#include "TFolderMenu.h"
#include "Application.h"
#include "TPreferencesUnit.h"
#include "TUserNotificationUnit.h"
#include "UDesktop.h"
#include "SCCanvas.h"
#include "UScreen.h"
#include "Testing/TDesktopBrowserTesting.h"

namespace {

ATSURGBAlphaColor Rgba(float r, float g, float b, float a) {
  ATSURGBAlphaColor c;
  c.red = r, c.green = g, c.blue = b, c.alpha = a;
  return c;
}

bool FolderFound(TDesktop *desktop) { return desktop && desktop->IsFolderFound(); }

NSString *FolderPath(TDesktop *desktop) {
  return desktop && desktop->GetFolderPath() ? NSString::fromCF(desktop->GetFolderPath()) : nullptr;
}

// The ordered desktops of the stand-alone list; nil without one.
TObjectArray *Desktops() { return Globals::FindAvailableDesktops(); }

// The cards' background over a card's box (at `boxFrame`): within the
// rounded box, inset by 6, at alpha 0.85.
void drawCardBackground(CGContextRef c, NSRect boxFrame, CGImageRef background) {
  const CGFloat radius = TDesktopCellView::cornerRadius();
  CGContextSaveGState(c);
  CGContextBeginPath(c);
  CGUtilities::CGContextAddRoundedRect(c, boxFrame, radius, radius);
  CGContextClip(c);
  CGContextSetAlpha(c, 0.85);
  CGUtilities::CGContextDrawFlippedImage(c, NSInsetRect(boxFrame, 6, 6), background);
  CGContextRestoreGState(c);
}

// A card's box with its shadow, and the cards' background over it, drawn
// once for each size and look and kept: the cards of a browser share them,
// and the shadow's blur is the dearest part of a card. The picture is made
// in the card's flipped coordinates at the screen's scale and comes back
// with the margin its shadow needs.
class CardBoxes {
 public:
  static constexpr CGFloat kMargin = 16;  // the shadow's blur and offset

  // `background` (nullable) is the background at the size it shows.
  static CGImageRef Box(const CGRectBlendingOptions &options, CGSize size, CGFloat scale, CGImageRef background) {
    const Key key{int(std::lround(size.width * 4)), int(std::lround(size.height * 4)), int(std::lround(scale * 4)),
                  options.fillColor.red,        options.fillColor.green, options.fillColor.blue,
                  options.fillColor.alpha,      float(options.gradientAmount), float(options.cornerRadius),
                  background};
    auto &boxes = Table();
    for (const auto &entry : boxes)
      if (entry.first == key) return entry.second;
    // A handful of looks are in use at a time (selected or not, key or not).
    if (boxes.size() >= 8) {
      CGImageRelease(boxes.front().second);
      CGImageRelease(boxes.front().first.background);
      boxes.erase(boxes.begin());
    }
    const CGSize whole = CGSizeMake(std::ceil((size.width + 2 * kMargin) * scale),
                                    std::ceil((size.height + 2 * kMargin) * scale));
    CGContextRef c = CGUtilities::CGBitmapContextCreate(whole);
    if (!c) return nullptr;
    CGContextTranslateCTM(c, 0, whole.height);
    CGContextScaleCTM(c, scale, -scale);
    const CGRect box = CGRectMake(kMargin, kMargin, size.width, size.height);
    CGUtilities::CGRectDraw(c, box, options);
    if (background) drawCardBackground(c, box, background);
    CGImageRef image = CGBitmapContextCreateImage(c);
    CGContextRelease(c);
    if (!image) return nullptr;
    CGImageRetain(background);  // so that its address names it while the picture is kept
    boxes.emplace_back(key, image);
    return image;
  }

 private:
  struct Key {
    int width, height, scale;
    float red, green, blue, alpha, gradient, radius;
    CGImageRef background;
    bool operator==(const Key &) const = default;
  };
  static std::vector<std::pair<Key, CGImageRef>> &Table() {
    static std::vector<std::pair<Key, CGImageRef>> boxes;
    return boxes;
  }
};

// A card's box with its shadow and the background (the kept picture of its
// size and look). `background` is nullable, at the size it shows.
void drawCardBox(CGContextRef c, NSRect innerFrame, bool selected, bool active, CGFloat scale,
                 CGImageRef background) {
  CGRectBlendingOptions box = CGUtilities::CGRectBlendingDefaultOptions();
  box.shadowOffset = CGSizeMake(5, -5);
  box.shadowBlur = 8;
  box.shadowColor = Rgba(0, 0, 0, 0.65f);
  box.gradient = true;
  box.gradientAmount = selected ? 0.2f : 0.4f;
  box.cornerRadius = float(TDesktopCellView::cornerRadius());
  box.borderWidth = 1;
  box.insetBorder = true;
  box.fillColor = selected ? Rgba(0, 0.4f, 1, active ? 0.65f : 0.35f) : Rgba(1, 1, 1, 0.75f);
  box.borderColor = Rgba(0, 0, 0, 0.4f);
  const NSRect boxFrame = NSInsetRect(innerFrame, -2, -2);
  if (CGImageRef picture = CardBoxes::Box(box, boxFrame.size, scale, background)) {
    CGUtilities::CGContextDrawFlippedImage(c, NSInsetRect(boxFrame, -CardBoxes::kMargin, -CardBoxes::kMargin), picture);
    return;
  }
  CGUtilities::CGRectDraw(c, boxFrame, box);
  if (background) drawCardBackground(c, boxFrame, background);
}

// A card's gloss (a gradient clipped to the rounded box), the same for every
// card of a size: drawn once into a picture the size of the card and kept.
// The picture is drawn whole at the gloss's alpha, which composites as the
// gradient drawn at that alpha does.
CGImageRef CardGloss(NSRect bounds, NSRect innerFrame, CGFloat scale) {
  struct Kept {
    NSRect bounds, inner;
    CGFloat scale;
    CGImageRef picture;  // retained
  };
  static std::vector<Kept> kept;  // one per card size in use, a few at most
  for (const Kept &k : kept)
    if (NSEqualRects(k.bounds, bounds) && NSEqualRects(k.inner, innerFrame) && k.scale == scale) return k.picture;
  const CGSize pixels = CGSizeMake(std::ceil(bounds.size.width * scale), std::ceil(bounds.size.height * scale));
  CGContextRef c = CGUtilities::CGBitmapContextCreate(pixels);
  if (!c) return nullptr;
  CGContextTranslateCTM(c, 0, pixels.height);
  CGContextScaleCTM(c, scale, -scale);
  CGContextTranslateCTM(c, -bounds.origin.x, -bounds.origin.y);
  const NSRect g = NSInsetRect(innerFrame, 4, 4);
  const CGFloat radius = TDesktopCellView::cornerRadius(), modifier = TDesktopCellView::gradientModifier();
  CGContextBeginPath(c);
  CGUtilities::CGContextAddRoundedRect(c, g, radius, radius);
  CGContextClip(c);
  CGUtilities::CGContextDrawRGBGradient(c, Rgba(0.7f, 0.7f, 0.7f, 0.4f), Rgba(0.2f, 0.2f, 0.2f, 0.4f), g.origin,
                                        CGPointMake(g.origin.x + g.size.width / modifier,
                                                    g.origin.y + g.size.height / modifier));
  CGImageRef picture = CGBitmapContextCreateImage(c);
  CGContextRelease(c);
  if (!picture) return nullptr;
  if (kept.size() >= 4) {
    CGImageRelease(kept.front().picture);
    kept.erase(kept.begin());
  }
  kept.push_back({bounds, innerFrame, scale, picture});
  return picture;
}

// A paint makes the pictures of the cards it finds without one while its
// budget lasts; later cards show their box until a later paint (a moment
// on) makes theirs. A paint is everything drawn in one turn of the event
// loop: the first card that asks starts it, on the frames' budget clock,
// and the next turn starts afresh (however soon it comes).
class CardPaintBudget {
 public:
  static bool MayDraw() {
    const double now = TSpriteCanvas::BudgetClockNow();
    if (!inPaint_ || now < paintStart_) {
      paintStart_ = now;
      if (!inPaint_) NSPerformOnMainThread([] { inPaint_ = false; }, false);
      inPaint_ = true;
    }
    return now - paintStart_ < kBudget;
  }

 private:
  static constexpr double kBudget = 0.004;  // seconds of a paint (the desktop draws in it too)
  static inline bool inPaint_ = false;
  static inline double paintStart_ = 0;
};

// Whether cards blit kept pictures of their titles (tests compare with the
// titles drawn directly).
bool gKeepsTitlePictures = true;

// An icon-mode card's title (the text with its dark copy a point below, both
// shadowed) drawn once into a picture and kept: the shadows' blurs are the
// dearest part of a card, and a title looks the same on every card that
// shows it at a place of the same size. The picture is keyed by everything
// it shows (the text, the place's size, the device scale and the place's
// fraction of a pixel), so that a renamed desktop or a card showing another
// desktop never finds a stale one. The picture, drawn in the card's device
// space, composites as the drawing it holds does.
class TitlePictures {
 public:
  // Draws `title` at `frame` through a kept picture; false when the context
  // cannot take one (a skew or rotation), so that the caller draws it.
  static bool Draw(CGContextRef c, CFStringRef title, NSRect frame, const std::function<void()> &draw) {
    const CGAffineTransform ctm = CGContextGetCTM(c);
    if (ctm.b != 0 || ctm.c != 0 || ctm.a <= 0 || ctm.d == 0) return false;
    const CGRect device = CGRectStandardize(CGContextConvertRectToDeviceSpace(c, frame));
    const CGFloat margin = std::ceil(kMargin * ctm.a);
    const CGPoint origin = CGPointMake(std::floor(device.origin.x) - margin, std::floor(device.origin.y) - margin);
    const CGSize pixels = CGSizeMake(std::ceil(CGRectGetMaxX(device) - origin.x + margin),
                                     std::ceil(CGRectGetMaxY(device) - origin.y + margin));
    Key key{title, frame.size, ctm.a, ctm.d,
            CGPointMake(device.origin.x - std::floor(device.origin.x), device.origin.y - std::floor(device.origin.y))};
    const Entry *entry = Find(key);
    if (!entry) {
      Entry made;
      if (!Make(ctm, origin, pixels, draw, made)) return false;
      made.key = key;
      made.key.text = CFStringCreateCopy(nullptr, title);
      entry = Keep(made);
    }
    // A title of blanks leaves nothing to show.
    if (!entry->picture) return true;
    CGContextSaveGState(c);
    CGContextConcatCTM(c, CGAffineTransformInvert(ctm));
    CGContextDrawImage(c, CGRectOffset(entry->place, origin.x, origin.y), entry->picture);
    CGContextRestoreGState(c);
    return true;
  }

 private:
  static constexpr CGFloat kMargin = 20;  // the shadows' blur and the dark copy's offset, in points
  static constexpr size_t kKept = 256;    // a browser's cards and more

  struct Key {
    CFStringRef text;  // owned once kept
    CGSize size;
    CGFloat scaleX, scaleY;
    CGPoint fraction;
    bool operator==(const Key &o) const {
      return CGSizeEqualToSize(size, o.size) && scaleX == o.scaleX && scaleY == o.scaleY &&
             CGPointEqualToPoint(fraction, o.fraction) && CFEqual(text, o.text);
    }
  };
  struct Entry {
    Key key;
    CGImageRef picture = nullptr;  // owned; nullptr when the title left no ink
    CGRect place{};                // in device pixels from the picture's corner
  };

  // Draws into one scratch bitmap, kept and cleared for each title (fresh
  // pages for every title cost more than their drawing), and keeps only the
  // part that holds ink.
  static bool Make(const CGAffineTransform &ctm, CGPoint origin, CGSize pixels, const std::function<void()> &draw,
                   Entry &made) {
    static CGContextRef scratch = nullptr;
    static CGSize scratchSize{};
    if (!scratch || pixels.width > scratchSize.width || pixels.height > scratchSize.height) {
      CGContextRelease(scratch);
      scratchSize = CGSizeMake(std::max(pixels.width, scratchSize.width), std::max(pixels.height, scratchSize.height));
      // In the drawing surface's own layout, so that reading its pixels
      // back keeps no second buffer in step with every drawing.
      CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
      scratch = ::CGBitmapContextCreate(nullptr, size_t(scratchSize.width), size_t(scratchSize.height), 8, 0, space,
                                        kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
      CGColorSpaceRelease(space);
      if (!scratch) {
        scratchSize = CGSizeZero;
        return false;
      }
    }
    CGContextSaveGState(scratch);
    // Device space, cleared; then the card's user space moved so that the
    // picture's corner is the device's origin.
    CGContextConcatCTM(scratch, CGAffineTransformInvert(CGContextGetCTM(scratch)));
    CGContextClearRect(scratch, CGRectMake(0, 0, scratchSize.width, scratchSize.height));
    CGContextTranslateCTM(scratch, -origin.x, -origin.y);
    CGContextConcatCTM(scratch, ctm);
    NSGraphicsContext *previous = NSGraphicsContext::currentContext();
    if (previous) previous->retain();
    NSGraphicsContext::setCurrentContext(
        NSGraphicsContext::graphicsContextWithCGContextFlipped(scratch, previous ? previous->isFlipped() : true));
    draw();
    NSGraphicsContext::setCurrentContext(previous);
    if (previous) previous->release();
    CGContextRestoreGState(scratch);
    CGContextFlush(scratch);
    // The ink's bounds, in rows from the top.
    const auto *data = static_cast<const uint8_t *>(CGBitmapContextGetData(scratch));
    const size_t stride = CGBitmapContextGetBytesPerRow(scratch);
    const int width = int(scratchSize.width), height = int(scratchSize.height);
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; data && y < height; ++y) {
      const auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * stride);
      int first = 0, last = width - 1;
      while (first < width && !row[first]) ++first;
      if (first == width) continue;
      while (!row[last]) --last;
      left = std::min(left, first), right = std::max(right, last);
      top = std::min(top, y), bottom = y;
    }
    if (!data) return false;
    if (right < 0) return true;  // nothing to show
    CGImageRef whole = CGBitmapContextCreateImage(scratch);
    if (!whole) return false;
    made.picture = CGImageCreateWithImageInRect(whole, CGRectMake(left, top, right - left + 1, bottom - top + 1));
    CGImageRelease(whole);
    if (!made.picture) return false;
    // Device space grows upward: the scratch's last row is its origin.
    made.place = CGRectMake(left, height - 1 - bottom, right - left + 1, bottom - top + 1);
    return true;
  }

  static std::list<Entry> &Kept() {
    static std::list<Entry> kept;  // the most recently used first
    return kept;
  }
  static const Entry *Find(const Key &key) {
    auto &kept = Kept();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->key == key) {
        kept.splice(kept.begin(), kept, it);
        return &kept.front();
      }
    return nullptr;
  }
  static const Entry *Keep(const Entry &made) {
    auto &kept = Kept();
    kept.push_front(made);
    if (kept.size() > kKept) {
      CFRelease(kept.back().key.text);
      CGImageRelease(kept.back().picture);
      kept.pop_back();
    }
    return &kept.front();
  }
};

// When a card that showed its box is drawn whole.
constexpr NSTimeInterval kCardRedrawDelay = 1.0 / 60;

}  // namespace

// ===== TDesktopCellView =====

TDesktopCellView::TDesktopCellView(int32_t mode) : NSView(NSZeroRect), mode_(mode) {
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverSelectorNameObject(this, &TDesktopCellView::windowDidBecomeKey, NSWindowDidBecomeKeyNotification,
                                        nullptr);
  center->addObserverSelectorNameObject(this, &TDesktopCellView::windowDidResignKey, NSWindowDidResignKeyNotification,
                                        nullptr);
}

TDesktopCellView::~TDesktopCellView() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  stopHover();
  NSDragging::unregisterDraggedTypes(this);
  look_.clear();
}

CGImageRef TDesktopCellView::sizedBackground(CGImageRef source, CGSize size, CGFloat scale) {
  struct Sized {
    CGImageRef source;  // retained, so that its address names it
    CGSize pixels;
    CGImageRef picture;  // retained
  };
  static std::vector<Sized> kept;  // a few: one per background and card size in use
  const CGSize pixels = CGSizeMake(std::round(size.width * scale), std::round(size.height * scale));
  if (!source || pixels.width < 1 || pixels.height < 1) return source;
  for (const Sized &sized : kept)
    if (sized.source == source && CGSizeEqualToSize(sized.pixels, pixels)) return sized.picture;
  CGImageRef picture = CGUtilities::CGImageCreateCopyWithSize(source, pixels);
  if (!picture) return source;
  if (kept.size() >= 4) {
    CGImageRelease(kept.front().source);
    CGImageRelease(kept.front().picture);
    kept.erase(kept.begin());
  }
  kept.push_back({CGImageRetain(source), pixels, picture});
  return picture;
}

void TDesktopCellView::viewDidMoveToWindow() {
  NSView::viewDidMoveToWindow();
  NSDragging::registerForDraggedTypes(
      this, this,
      NSArray::arrayWithObjects({NSSTR("public.utf8-plain-text"), NSSTR("NSFilenamesPboardType"), NSSTR("public.tiff"),
                                 NSSTR("public.html"), NSSTR("public.url"), NSSTR("com.adobe.pdf"),
                                 NSString::fromCF(kUTTypeVCard), NSString::fromCF(kUTTypeFileURL)}));
}

bool TDesktopCellView::isSelected() const { return desktop_ && desktop_->IsOpen(); }

bool TDesktopCellView::isActive() const { return window() && window()->isKeyWindow(); }

void TDesktopCellView::windowDidBecomeKey(NSNotification *) {
  if (!TDragSelectionWindowController::isTracking()) refresh();
}

void TDesktopCellView::windowDidResignKey(NSNotification *) {
  if (!TDragSelectionWindowController::isTracking()) refresh();
}

NSRect TDesktopCellView::contentFrame() const {
  const NSRect b = bounds();
  if (mode_ == 1) return NSInsetRect(b, contentOffset_.x, contentOffset_.y - 3);
  return NSInsetRect(b, 4, 4);
}

CGSize TDesktopCellView::scaleToFit(CGSize a, CGSize b) {
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return CGSizeMake(0, 0);
  const CGFloat scale = a.width >= a.height ? a.height / b.height : a.width / b.width;
  return CGSizeMake(std::trunc(a.width / scale), std::trunc(a.height / scale));
}

NSSize TDesktopCellView::cellSizeForWidth(CGFloat width) {
  NSScreen *main = NSScreen::mainScreen();
  const NSRect s = main ? main->frame() : NSMakeRect(0, 0, 4, 3);
  return NSMakeSize(width, std::round(s.size.height / s.size.width * width));
}

void TDesktopCellView::drawRect(NSRect) {
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  if (mode_ == 0) drawListMode(c);
  else if (mode_ == 1) drawIconMode(c);
}

void TDesktopCellView::drawIconMode(CGContextRef c) {
  const NSRect content = contentFrame();
  NSRect thumb = NSOffsetRect(NSInsetRect(content, 13, 13), -4, -5);
  thumb = NSInsetRect(thumb, -2, 0);
  innerFrame_ = NSOffsetRect(thumb, 1, 0);
  thumbnailFrame_ = NSInsetRect(thumb, 3, 3);
  if (!desktop_) return;
  updateScreenRatio();
  const CardLook now = currentLook();
  // A drop's highlight is drawn over the card as it is, while it lasts.
  standingIn_ = false;
  if (trackingDrag_ || now.pixels.width < 1 || now.pixels.height < 1) {
    look_.clear();
    drawIconCard(c, now);
    return;
  }
  if (!CardPaintBudget::MayDraw()) {
    // Over this paint's budget: a plain box of the card's colour stands in
    // for it until a later paint (a rectangle: the quickest fill).
    look_.clear();
    standingIn_ = true;
    CGContextSaveGState(c);
    if (now.selected) CGContextSetRGBFillColor(c, 0, 0.4, 1, now.active ? 0.65 : 0.35);
    else CGContextSetRGBFillColor(c, 1, 1, 1, 0.75);
    CGContextFillRect(c, NSInsetRect(innerFrame_, -2, -2));
    CGContextRestoreGState(c);
    redrawSoon();
    return;
  }
  drawIconCard(c, now);
  look_.clear();
  look_ = now;
  look_.drawn = true;
  CGImageRetain(look_.thumbnail);
  CGImageRetain(look_.background);
  if (look_.title) CFRetain(look_.title);
}

TDesktopCellView::CardLook TDesktopCellView::currentLook() const {
  CardLook now;
  if (!desktop_) return now;
  now.desktop = desktop_;
  const CGFloat scale = window() ? window()->backingScaleFactor() : 1;
  const NSRect b = bounds();
  now.thumbnail = desktop_->GetThumbnail();
  now.background = desktop_->GetCellBackgroundImage();
  now.title = desktop_->GetTitle();
  now.pixels = CGSizeMake(std::ceil(b.size.width * scale), std::ceil(b.size.height * scale));
  now.selected = isSelected();
  now.active = now.selected && isActive();  // only a selected card shows it
  now.found = FolderFound(desktop_);
  return now;
}

void TDesktopCellView::updateScreenRatio() {
  TScreenProtocol *screen = desktop_ ? desktop_->GetScreen() : nullptr;
  if (!screen) return;
  const CGRect view = screen->GetViewRect();
  if (!CGRectIsEmpty(view) && thumbnailFrame_.size.width > 0 && thumbnailFrame_.size.height > 0)
    desktop_->SetScreenRatio(
        CGSizeMake(view.size.width / thumbnailFrame_.size.width, view.size.height / thumbnailFrame_.size.height));
}

void TDesktopCellView::refresh() {
  // The card's backing store keeps what it drew: an icon-mode card that
  // would draw the same again is left as it is (a reload of the browser,
  // which every switch of desktops asks for, redraws only what changed).
  // (A card given another desktop draws again: its look need not be asked.)
  if (mode_ == 1 && look_.drawn && look_.desktop == desktop_ && look_.matches(currentLook())) {
    // What a drawing would have measured: drops scale by it.
    updateScreenRatio();
    return;
  }
  setNeedsDisplay(true);
}

bool TDesktopCellView::CardLook::matches(const CardLook &other) const {
  const bool sameTitle = title == other.title || (title && other.title && CFEqual(title, other.title));
  return desktop == other.desktop && thumbnail == other.thumbnail && background == other.background && sameTitle &&
         CGSizeEqualToSize(pixels, other.pixels) && selected == other.selected && active == other.active &&
         found == other.found;
}

void TDesktopCellView::CardLook::clear() {
  CGImageRelease(thumbnail);
  CGImageRelease(background);
  if (title) CFRelease(title);
  *this = CardLook();
}

void TDesktopCellView::prepareForReuse() {
  stopHover();
  trackingDrag_ = false;
  if (desktop_) lastDesktop_ = desktop_;
  desktop_ = nullptr;
}

void TDesktopCellView::redrawSoon() {
  if (redrawPending_) return;
  redrawPending_ = true;
  retain();  // until the timer has fired
  NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kCardRedrawDelay, false, [this](NSTimer *) {
    redrawPending_ = false;
    setNeedsDisplay(true);
    release();
  });
}

void TDesktopCellView::drawIconCard(CGContextRef c, const CardLook &look) {
  const bool found = look.found;
  CGContextSaveGState(c);
  // Nothing is drawn outside the card: the layers below (the faded card's
  // and the box's shadow) then take the card's size, not the whole table's.
  CGContextClipToRect(c, bounds());
  // A card whose folder is gone is drawn faded as a whole.
  if (!found) {
    CGContextSetAlpha(c, 0.5);
    CGContextBeginTransparencyLayer(c, nullptr);
  }
  const CGFloat scale = window() ? window()->backingScaleFactor() : 1;
  const NSRect place = NSInsetRect(NSInsetRect(innerFrame_, -2, -2), 6, 6);
  CGImageRef background = look.background ? sizedBackground(look.background, place.size, scale) : nullptr;
  drawCardBox(c, innerFrame_, look.selected, look.selected && look.active, scale, background);
  // The thumbnail, scaled as it is drawn: the card keeps what it drew.
  if (CGImageRef image = desktop_->GetThumbnail()) {
    const CGSize size = scaleToFit(CGSizeMake(CGImageGetWidth(image), CGImageGetHeight(image)), thumbnailFrame_.size);
    CGUtilities::CGContextDrawFlippedImage(
        c, CGRectMake(thumbnailFrame_.origin.x, thumbnailFrame_.origin.y, size.width, size.height), image);
  }
  // The gloss.
  if (CGImageRef gloss = CardGloss(bounds(), innerFrame_, scale)) {
    CGContextSaveGState(c);
    CGContextSetAlpha(c, 0.5);
    CGUtilities::CGContextDrawFlippedImage(c, bounds(), gloss);
    CGContextRestoreGState(c);
  }
  NSRect title = innerFrame_;
  title.origin.y = innerFrame_.origin.y + innerFrame_.size.height - (titleHeight() + 4);
  title.size.height = titleHeight();
  drawTitle(c, title, 2, false);
  if (found && trackingDrag_) drawTrackingHilite(c);
  if (!found) CGContextEndTransparencyLayer(c);
  CGContextRestoreGState(c);
}

void TDesktopCellView::drawListMode(CGContextRef c) {
  if (!desktop_) return;
  const bool found = FolderFound(desktop_);
  CGContextSaveGState(c);
  CGContextSetAlpha(c, found ? 1 : 0.5);
  const NSRect content = contentFrame();
  const CGRect icon = CGUtilities::CGRectCenterY(CGRectMake(content.origin.x, content.origin.y, 16, 16), content);
  NSImage *image = found ? NSStringFileObjectUtilities::fileImage(FolderPath(desktop_), 16) : nullptr;
  if (!found) image = NSImage::imageNamed(NSSTR("NSStopProgressTemplate"));
  if (image) {
    if (CGImageRef cg = image->CGImageForProposedRect(nullptr, nullptr, nullptr))
      CGUtilities::CGContextDrawFlippedImage(c, icon, cg);
  }
  NSRect title = NSInsetRect(content, 4, 0);
  title.origin.x = CGRectGetMaxX(icon) + 8;
  title.size.width -= icon.size.width + 8;
  title.size.height = titleHeight();
  title = CGUtilities::CGRectCenterY(title, content);
  drawTitle(c, title, 0, true);
  if (found && trackingDrag_) drawTrackingHilite(c);
  CGContextRestoreGState(c);
}

void TDesktopCellView::drawTitle(CGContextRef c, NSRect frame, int alignment, bool drawLabel) {
  if (!desktop_ || !desktop_->GetTitle()) return;
  NSMutableParagraphStyle *style = NSMutableParagraphStyle::create();
  style->setAlignment(alignment == 2 ? NSTextAlignmentCenter : NSTextAlignmentLeft);
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(NSFont::systemFontOfSize(titleFontSize()), NSFontAttributeName);
  attributes->setObjectForKey(style, NSParagraphStyleAttributeName);
  style->release();
  NSString *text =
      NSStringUtilities::stringByTruncating(NSString::fromCF(desktop_->GetTitle()), attributes, frame.size.width, 1);
  NSColor *label = drawLabel ? NSFinderLabelPathUtilities::finderLabelColor(FolderPath(desktop_)) : nullptr;
  if (label && drawLabel) {
    const CGSize size = NSStringUtilities::sizeWithFont(text, NSFont::systemFontOfSize(titleFontSize()));
    const CGRect l = CGRectMake(frame.origin.x - 5, frame.origin.y, size.width + 10, frame.size.height);
    const ATSURGBAlphaColor base = Rgba(float(label->redComponent()), float(label->greenComponent()),
                                        float(label->blueComponent()), float(label->alphaComponent()));
    CGContextSaveGState(c);
    CGContextBeginPath(c);
    CGUtilities::CGContextAddRoundedRect(c, l, 8, 8);
    CGContextClip(c);
    CGUtilities::CGContextFillRectWithGradient(c, false, CGUtilities::CGRGBColorAdjustValues(base, 0.3),
                                               CGUtilities::CGRGBColorAdjustValues(base, -0.05), l);
    CGContextRestoreGState(c);
  }
  attributes->setObjectForKey(NSShadowUtilities::shadowWithBlurRadius(6), NSShadowAttributeName);
  if (label && drawLabel) {
    attributes->setObjectForKey(NSColor::blackColor(), NSForegroundColorAttributeName);
    NSStringDrawing::drawInRectWithAttributes(text, frame, attributes);
    return;
  }
  auto draw = [&] {
    attributes->setObjectForKey(NSColor::colorWithCalibratedWhiteAlpha(0, 0.7), NSForegroundColorAttributeName);
    NSStringDrawing::drawInRectWithAttributes(text, NSOffsetRect(frame, 0, 1), attributes);
    attributes->setObjectForKey(NSColor::whiteColor(), NSForegroundColorAttributeName);
    NSStringDrawing::drawInRectWithAttributes(text, frame, attributes);
  };
  if (!gKeepsTitlePictures || !TitlePictures::Draw(c, text->cf(), frame, draw)) draw();
}

void TDesktopCellViewSetKeepsTitlePictures(bool flag) { gKeepsTitlePictures = flag; }

void TDesktopCellView::drawTrackingHilite(CGContextRef c) {
  if (mode_ == 1) {
    CGContextSetRGBFillColor(c, 1, 1, 1, 0.5);
    CGUtilities::CGContextFillRoundedRect(c, NSInsetRect(innerFrame_, -0.5, -0.5), cornerRadius(), cornerRadius());
    return;
  }
  CGContextSetLineWidth(c, 2);
  CGContextSetRGBStrokeColor(c, 1, 1, 1, 0.75);
  CGUtilities::CGContextStrokeRoundedRect(c, NSInsetRect(contentFrame(), -2, -2), 4, 4);
  CGContextSetRGBFillColor(c, 1, 1, 1, 0.25);
  CGUtilities::CGContextFillRoundedRect(c, NSInsetRect(contentFrame(), -1.5, -1.5), 4, 4);
}

void TDesktopCellView::drawSelectionInContext(CGContextRef c, int32_t mode, NSRect r) {
  if (mode != 0) return;
  CGContextSaveGState(c);
  CGContextSetAlpha(c, 0.65);
  CGUtilities::CGContextFillRectWithGradient(c, false, Rgba(0.2f, 0.6f, 1, 1), Rgba(0, 0.2f, 0.8f, 1), r);
  CGContextSetRGBFillColor(c, 0, 0, 0, 0.5);
  CGContextFillRect(c, CGRectMake(r.origin.x, r.origin.y, r.size.width, 1));
  CGContextFillRect(c, CGRectMake(r.origin.x, NSMaxY(r) - 1, r.size.width, 1));
  CGContextSetRGBFillColor(c, 0, 0, 0, 0.25);
  CGContextFillRect(c, CGRectMake(r.origin.x, NSMidY(r), r.size.width, r.size.height / 2));
  CGContextRestoreGState(c);
}

void TDesktopCellView::mouseDown(NSEvent *event) {
  if (event->clickCount() == 2) {
    if (desktop_) desktop_->OpenInFinder();
    return;
  }
  if (NSEventUtilities::isControlKeyDown(event)) {
    popupContextualMenu(event);
    return;
  }
  NSView::mouseDown(event);
}

void TDesktopCellView::rightMouseDown(NSEvent *event) { popupContextualMenu(event); }

NSMenu *TDesktopCellView::contextualMenu() {
  auto *menu = new NSMenu(NSString::string());
  menu->autorelease();
  auto add = [&](const char *title, const SEL &action) {
    NSMenuItem *item = menu->addItemWithTitle(NSString::stringWithUTF8String(title), action, NSString::string());
    item->setTarget(this);
  };
  add("Edit...", SEL(&TDesktopCellView::editDesktop, "editDesktop:"));
  add("Relocate...", SEL(&TDesktopCellView::relocate, "relocate:"));
  add("Open In Finder", SEL(&TDesktopCellView::openInFinder, "openInFinder:"));
  menu->addItem(NSMenuItem::separatorItem());
  add("Find...", SEL(&TDesktopCellView::find, "find:"));
  if (NSString *folder = FolderPath(desktop_))
    menu->addItem(TFolderMenu::menuItemWithFolder(folder, NSSTR("Contents")));
  menu->addItem(NSMenuItem::separatorItem());
  add("Delete", SEL(&TDesktopCellView::deleteDesktop, "deleteDesktop:"));
  return menu;
}

void TDesktopCellView::popupContextualMenu(NSEvent *event) { NSMenu::popUpContextMenu(contextualMenu(), event, this); }

void TDesktopCellView::editDesktop(NSObject *) {
  if (desktop_) desktop_->Edit(frame(), this, 1);
}

void TDesktopCellView::relocate(NSObject *) {
  if (desktop_) desktop_->Relocate();
}

void TDesktopCellView::openInFinder(NSObject *) {
  if (desktop_) desktop_->OpenInFinder();
}

void TDesktopCellView::find(NSObject *) {
  if (NSString *folder = FolderPath(desktop_)) TQuickFindController::open(folder)->setSpotlightSearch(false);
}

void TDesktopCellView::deleteDesktop(NSObject *) {
  if (desktop_) desktop_->Delete();
}

void TDesktopCellView::openDesktop() {
  if (desktop_) desktop_->Open();
}

NSDragOperation TDesktopCellView::dragOperationForPasteboard(NSPasteboard *board) {
  if (!desktop_ || !board) return NSDragOperationNone;
  const NSDragOperation op = Globals::DragOperationForPasteboardAndDestination(board, desktop_->GetFolder());
  NSString *folder = FolderPath(desktop_);
  if (!folder || !NSFileManager::defaultManager()->isWritableFileAtPath(folder)) {
    NSCursor::operationNotAllowedCursor()->set();
    return NSDragOperationNone;
  }
  if (NSPasteboardUtilities::containsTypeOfClassString(board, Globals::kDesktopObjectPasteboardType, "TDeviceObject") ||
      NSPasteboardUtilities::containsTypeOfClassString(board, Globals::kDesktopObjectPasteboardType, "TGroupObject") ||
      NSPasteboardUtilities::containsTypeOfClassString(board, "TGroupObject.GroupObject", "TSmartGroupObject"))
    return NSDragOperationNone;
  if (Globals::PasteboardContainsMoveableFiles(board)) return op;
  return NSDragOperationCopy;
}

NSDragOperation TDesktopCellView::draggingEntered(NSDraggingInfo *info) {
  const NSDragOperation op = dragOperationForPasteboard(info->draggingPasteboard());
  if (op != NSDragOperationNone) {
    trackingDrag_ = true;
    setNeedsDisplay(true);
  }
  return op;
}

NSDragOperation TDesktopCellView::draggingUpdated(NSDraggingInfo *info) {
  const NSDragOperation op = dragOperationForPasteboard(info->draggingPasteboard());
  if (trackingDrag_) {
    const double delay = TApplication::Prefs()->GetFloatValue("DesktopCellHoverDelay");
    const NSPoint at = info->draggingLocation();
    if (!dragTrackingTimer_) {
      dragTrackingTimer_ = NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
          delay, this, &TDesktopCellView::draggingHovered, nullptr, false);
    } else if (!NSEqualPoints(at, previousDragTrackingLocation_)) {
      // The pointer must rest for the whole delay.
      dragTrackingTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(delay));
    }
    previousDragTrackingLocation_ = at;
  }
  return op;
}

void TDesktopCellView::draggingHovered(NSTimer *) {
  dragTrackingTimer_ = nullptr;
  openDesktop();
}

void TDesktopCellView::stopHover() {
  if (dragTrackingTimer_) dragTrackingTimer_->invalidate();
  dragTrackingTimer_ = nullptr;
}

void TDesktopCellView::draggingExited(NSDraggingInfo *) {
  if (NSCursor::currentCursor() == NSCursor::operationNotAllowedCursor()) NSCursor::arrowCursor()->set();
  if (!trackingDrag_) return;
  trackingDrag_ = false;
  stopHover();
  setNeedsDisplay(true);
}

bool TDesktopCellView::performDragOperation(NSDraggingInfo *info) {
  const NSPoint at = convertPointFromView(info->draggingLocation(), nullptr);
  const bool done = addFilesFromPasteboard(info->draggingPasteboard(), at);
  trackingDrag_ = false;
  stopHover();
  return done;
}

bool TDesktopCellView::addFilesFromPasteboard(NSPasteboard *board, NSPoint p) {
  if (!desktop_) return false;
  const bool copy = dragOperationForPasteboard(board) == NSDragOperationCopy;
  const NSRect content = contentFrame();
  p.x -= content.origin.x + thumbnailFrame_.origin.x + 0.5;
  p.y -= content.origin.y + thumbnailFrame_.origin.y + 1;
  CGPoint target = CGPointMake(0, 0);
  if (mode_ == 1) {
    const CGSize ratio = desktop_->GetScreenRatio();
    target = CGPointMake(p.x * ratio.width, p.y * ratio.height);
  }
  bool result = false;
  TTypeArray *paths = TTypeArray::Create();
  for (NSObject *object : *board->pasteboardItems()) {
    auto *item = static_cast<NSPasteboardItem *>(object);
    if (NSString *path = NSPasteboardItemCommonTypes::filePathType(item)) {
      paths->AppendValue(path->cf());
      continue;
    }
    bool promised = false;
    if (TDesktopObjectProtocol *made = desktop_->NewObjectWithPasteboardItem(item, promised)) {
      if (target.x != 0 || target.y != 0) made->SetLocation(target);
      made->Fade(true);
      result = true;
    } else if (promised && desktop_->GetFolderPath()) {
      // The source writes its files into the folder, where the desktop picks
      // them up; one that does not come says so in the log.
      if (NSFilePromiseReceiver *receiver = NSFilePromiseReceiver::receiverForItem(item)) {
        receiver->receivePromisedFilesAtDestination(
            NSURL::fileURLWithPath(NSString::fromCF(desktop_->GetFolderPath())), [](NSURL *, NSError *) {});
        result = true;
      }
    }
  }
  if (paths->Count() > 0) result = desktop_->AddFiles(paths, copy, target);
  paths->Release();
  setNeedsDisplay(true);
  return result;
}

// ===== TDesktopTableRowView =====

TDesktopTableRowView *TDesktopTableRowView::viewWithMode(int32_t mode) {
  auto *view = new TDesktopTableRowView(mode);
  view->autorelease();
  return view;
}

void TDesktopTableRowView::setSelected(bool flag) {
  if (selected_ == flag) return;
  selected_ = flag;
  setNeedsDisplay(true);
}

void TDesktopTableRowView::drawRect(NSRect) {
  if (!selected_) return;
  TDesktopCellView::drawSelectionInContext(NSGraphicsContext::currentContext()->CGContext(), mode_, bounds());
}

// ===== TDesktopTableView =====

TDesktopTableView::TDesktopTableView(TDesktopBrowserController *controller)
    : NSView(NSZeroRect), controller_(controller) {}

TDesktopTableView::~TDesktopTableView() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  NSDragging::unregisterDraggedTypes(this);
}

NSInteger TDesktopTableView::rowHeightForMode(int32_t mode) const {
  if (mode == 0) return 22;
  const CGFloat width = bounds().size.width;
  if (width <= 32) return 32;
  NSScreen *main = NSScreen::mainScreen();
  const NSRect s = main ? main->frame() : NSMakeRect(0, 0, 4, 3);
  return NSInteger(std::lround(s.size.height / s.size.width * width));
}

void TDesktopTableView::setRowHeight(CGFloat height) {
  if (rowHeight_ == height) return;
  rowHeight_ = height;
  layoutRows();
}

void TDesktopTableView::updateRowHeight() {
  const CGFloat width = frame().size.width;
  if (width == previousWidth_) return;
  previousWidth_ = width;
  setRowHeight(CGFloat(rowHeightForMode(TDesktopApplication::desktopBrowserMode())));
}

void TDesktopTableView::viewDidMoveToWindow() {
  NSView::viewDidMoveToWindow();
  tileRows();
  if (observing_) return;
  observing_ = true;
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverSelectorNameObject(this, &TDesktopTableView::viewFrameChanged, NSViewFrameDidChangeNotification,
                                        nullptr);
  center->addObserverSelectorNameObject(this, &TDesktopTableView::clipViewBoundsChanged,
                                        NSViewBoundsDidChangeNotification, nullptr);
  if (NSView *clip = superview()) clip->setPostsBoundsChangedNotifications(true);
}

void TDesktopTableView::clipViewBoundsChanged(NSNotification *notification) {
  if (notification->object() && notification->object() == superview()) tileRows();
}

void TDesktopTableView::viewFrameChanged(NSNotification *notification) {
  NSScrollView *scroll = enclosingScrollView();
  if (!scroll || !notification->object()) return;
  // The clip view is resized after the scroll view: more rows in view, or fewer.
  if (notification->object() == superview()) tileRows();
  if (notification->object() != scroll) return;
  // The column is as wide as the scroll view (its clip view follows only
  // after this notification).
  const CGFloat width = scroll->frame().size.width;
  if (frame().size.width != width) setFrame(NSMakeRect(frame().origin.x, frame().origin.y, width, frame().size.height));
  updateRowHeight();
}

void TDesktopTableView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  layoutRows();
}

NSRect TDesktopTableView::rectOfRow(NSInteger row) const {
  return NSMakeRect(0, CGFloat(row) * rowHeight_, bounds().size.width, rowHeight_);
}

NSInteger TDesktopTableView::rowAtPoint(NSPoint point) const {
  if (point.y < 0 || rowHeight_ <= 0) return -1;
  const auto row = NSInteger(point.y / rowHeight_);
  return row < numberOfRows() ? row : -1;
}

NSInteger TDesktopTableView::dropRowAtPoint(NSPoint point) const {
  if (rowHeight_ <= 0) return 0;
  const auto row = NSInteger(std::lround(std::max<CGFloat>(0, point.y) / rowHeight_));
  return std::min(row, numberOfRows());
}

TDesktopCellView *TDesktopTableView::cellAtRow(NSInteger row) const {
  const auto found = shown_.find(row);
  return found == shown_.end() ? nullptr : found->second.cell;
}

TDesktopTableRowView *TDesktopTableView::rowViewAtRow(NSInteger row) const {
  const auto found = shown_.find(row);
  return found == shown_.end() ? nullptr : found->second.rowView;
}

std::pair<NSInteger, NSInteger> TDesktopTableView::rowsWithViews() const {
  if (shown_.empty()) return {-1, -1};
  return {shown_.begin()->first, shown_.rbegin()->first};
}

TDesktopCellView *TDesktopTableView::makeViewWithIdentifier(const char *identifier) {
  for (auto it = aside_.rbegin(); identifier && it != aside_.rend(); ++it) {
    if (!(*it)->identifier() || std::strcmp((*it)->identifier(), identifier) != 0) continue;
    TDesktopCellView *card = *it;
    aside_.erase(std::next(it).base());
    return card;
  }
  return nullptr;
}

void TDesktopTableView::layoutRows() {
  // The table is as tall as its rows, at least its clip view.
  const CGFloat width = bounds().size.width;
  NSScrollView *scroll = enclosingScrollView();
  const CGFloat least = scroll ? scroll->contentSize().height : 0;
  const CGFloat height = std::max(least, rowHeight_ * CGFloat(count_));
  if (frame().size.height != height) {
    NSView::setFrame(NSMakeRect(frame().origin.x, frame().origin.y, width, height));
    // A shorter table is scrolled no further than its end (the clip view
    // then tells of its new position, which lays the rows out).
    if (auto *clip = dynamic_cast<NSClipView *>(superview())) {
      const NSPoint kept = clip->constrainScrollPoint(clip->bounds().origin);
      if (!NSEqualPoints(kept, clip->bounds().origin)) clip->scrollToPoint(kept);
    }
  }
  tileRows();
  setNeedsDisplay(true);
}

void TDesktopTableView::tileRows() {
  // The rows in view, and a few beyond.
  NSInteger first = 0, last = -1;
  const NSRect visible = visibleRect();
  if (rowHeight_ > 0 && count_ > 0 && !NSIsEmptyRect(visible)) {
    first = std::max<NSInteger>(0, NSInteger(std::floor(NSMinY(visible) / rowHeight_)) - kRowsBeyondView);
    last = std::min<NSInteger>(count_ - 1, NSInteger(std::ceil(NSMaxY(visible) / rowHeight_)) - 1 + kRowsBeyondView);
  }
  // Rows that left (or are of another mode) put their cards aside first,
  // for the rows that come in.
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->first >= first && it->first <= last && it->second.rowView->mode() == mode_) {
      ++it;
      continue;
    }
    putAside(it->second);
    it = shown_.erase(it);
  }
  for (NSInteger row = first; row <= last; ++row)
    if (!shown_.count(row)) shown_.emplace(row, makeRow(row));
  // Cards still aside hide (those taken again at once never did).
  for (TDesktopCellView *card : aside_)
    if (NSView *rowView = card->superview()) rowView->setHidden(true);
  const CGFloat width = bounds().size.width;
  for (const auto &[row, views] : shown_) {
    views.rowView->setFrame(rectOfRow(row));
    views.cell->setFrame(NSMakeRect(0, 0, width, rowHeight_));
    views.rowView->setSelected(row == selectedRow_);
  }
  // Cards beyond a few put aside go, with their row views.
  while (aside_.size() > kMostCardsAside) {
    TDesktopCellView *card = aside_.front();
    aside_.erase(aside_.begin());
    if (NSView *rowView = card->superview()) rowView->removeFromSuperview();
  }
}

TDesktopTableView::Row TDesktopTableView::makeRow(NSInteger row) {
  // A card that last showed the row's desktop is taken first: it may not
  // need to draw again.
  const TDesktop *desktop = controller_->desktopForRow(row);
  const auto same = std::find_if(aside_.begin(), aside_.end(),
                                 [&](TDesktopCellView *card) { return card->lastDesktop() == desktop; });
  if (same != aside_.end()) std::rotate(same, same + 1, aside_.end());
  TDesktopCellView *card = controller_->viewForRow(row);
  auto *rowView = dynamic_cast<TDesktopTableRowView *>(card->superview());
  if (!rowView || rowView->superview() != this || rowView->mode() != mode_) {
    // A new card, or one whose row view drew the other mode.
    card->retain();
    card->removeFromSuperview();
    if (rowView) rowView->removeFromSuperview();
    rowView = TDesktopTableRowView::viewWithMode(mode_);
    // Rows move as the table scrolls: no one follows their frames.
    rowView->setPostsFrameChangedNotifications(false);
    card->setPostsFrameChangedNotifications(false);
    rowView->setFrame(rectOfRow(row));
    rowView->addSubview(card);
    card->release();
    addSubview(rowView);
  }
  rowView->setHidden(false);
  card->refresh();
  return {rowView, card};
}

void TDesktopTableView::putAside(const Row &row) {
  row.cell->prepareForReuse();
  row.rowView->setSelected(false);
  aside_.push_back(row.cell);  // hidden once the rows are laid out, unless taken again
}

void TDesktopTableView::reloadData() {
  count_ = controller_->numberOfRowsInTableView();
  mode_ = TDesktopApplication::desktopBrowserMode();
  if (selectedRow_ >= count_) selectedRow_ = -1;
  // The rows in view keep their views, each given its row's desktop again:
  // a reload (every switch of desktops asks for one) neither builds views
  // anew nor makes a card draw again unless its look changed. Rows gone, or
  // of another mode, put their cards aside as the rows are laid out.
  for (const auto &[row, views] : shown_) {
    if (row >= count_ || views.rowView->mode() != mode_) continue;
    controller_->setUpCard(views.cell, row);
    views.cell->refresh();
  }
  layoutRows();
}

void TDesktopTableView::reloadDataForRow(NSInteger row) {
  if (TDesktopCellView *cell = cellAtRow(row)) {
    controller_->setUpCard(cell, row);
    cell->refresh();
  }
}

void TDesktopTableView::selectRow(NSInteger row) {
  selectedRow_ = row >= 0 && row < numberOfRows() ? row : -1;
  for (const auto &[shownRow, views] : shown_) views.rowView->setSelected(shownRow == selectedRow_);
}

void TDesktopTableView::scrollRowToVisible(NSInteger row) {
  NSScrollView *scroll = enclosingScrollView();
  if (!scroll || row < 0 || row >= numberOfRows()) return;
  const NSRect r = rectOfRow(row);
  const NSRect visible = visibleRect();
  if (NSMinY(r) >= NSMinY(visible) && NSMaxY(r) <= NSMaxY(visible)) return;
  const CGFloat y = NSMinY(r) < NSMinY(visible) ? NSMinY(r) : NSMaxY(r) - visible.size.height;
  scroll->contentView()->scrollToPoint(NSMakePoint(0, std::max<CGFloat>(0, y)));
  scroll->reflectScrolledClipView(scroll->contentView());
}

void TDesktopTableView::mouseDown(NSEvent *event) {
  const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
  pressedRow_ = rowAtPoint(p);
  pressedAt_ = p;
}

void TDesktopTableView::mouseDragged(NSEvent *event) {
  if (pressedRow_ < 0) return;
  const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
  if (!Globals::DragOriginCanStartDrag(pressedAt_, p)) return;
  // A reorder: the row travels on the drag pasteboard.
  const NSInteger row = pressedRow_;
  pressedRow_ = -1;
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSSTR("Apple CFPasteboard drag"));
  controller_->writeRowsToPasteboard({row}, board);
  TDesktopTableRowView *rowView = rowViewAtRow(row);
  CGImageRef image = rowView ? rowView->copyImageOfRect(rowView->bounds()) : nullptr;
  const NSRect r = rectOfRow(row);
  NSDragging::dragImage(this, image, NSMakePoint(NSMinX(r), NSMaxY(r)), board, this, true);
  if (image) CGImageRelease(image);
}

void TDesktopTableView::mouseUp(NSEvent *event) {
  const NSInteger row = pressedRow_;
  pressedRow_ = -1;
  const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
  if (row < 0 || rowAtPoint(p) != row) return;
  clickRow(row);
}

void TDesktopTableView::clickRow(NSInteger row) {
  clickedRow_ = row;
  selectRow(row);
  controller_->clickedDesktopRow(this);
  clickedRow_ = -1;
}

NSDragOperation TDesktopTableView::draggingSourceOperationMaskForLocal(bool local) {
  return local ? NSDragOperationEvery : NSDragOperationNone;
}

NSDragOperation TDesktopTableView::draggingEntered(NSDraggingInfo *info) { return draggingUpdated(info); }

NSDragOperation TDesktopTableView::draggingUpdated(NSDraggingInfo *info) {
  const NSPoint p = convertPointFromView(info->draggingLocation(), nullptr);
  return controller_->validateDrop(info->draggingPasteboard(), info, dropRowAtPoint(p), kDropAbove);
}

bool TDesktopTableView::performDragOperation(NSDraggingInfo *info) {
  const NSPoint p = convertPointFromView(info->draggingLocation(), nullptr);
  NSPasteboard *board = info->draggingPasteboard();
  const NSInteger row = dropRowAtPoint(p);
  if (controller_->validateDrop(board, info, row, kDropAbove) == NSDragOperationNone) return false;
  return controller_->acceptDrop(board, info, row, kDropAbove);
}

// ===== TDesktopBrowserController =====

TDesktopBrowserController::TDesktopBrowserController() = default;

TDesktopBrowserController::~TDesktopBrowserController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
}

int32_t TDesktopBrowserController::browserMode() const { return TDesktopApplication::desktopBrowserMode(); }

TObjectArray *TDesktopBrowserController::availableDesktops() const { return Desktops(); }

TDesktop *TDesktopBrowserController::desktopForRow(NSInteger row) const {
  TObjectArray *list = Desktops();
  if (!list || row < 0 || row >= list->Count()) return nullptr;
  return dynamic_cast<TDesktop *>(list->GetObjectValue(row));
}

NSInteger TDesktopBrowserController::rowForDesktop(const TDesktop *desktop) const {
  TObjectArray *list = Desktops();
  for (CFIndex i = 0; list && desktop && i < list->Count(); ++i) {
    if (list->GetObjectValue(i) == desktop) return i;
  }
  return -1;
}

NSInteger TDesktopBrowserController::numberOfRowsInTableView() const {
  TObjectArray *list = Desktops();
  return list ? list->Count() : 0;
}

void TDesktopBrowserController::loadView() {
  tableScrollView_ = new NSScrollView(NSZeroRect);
  tableScrollView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  tableScrollView_->setHasVerticalScroller(true);
  desktopTableView_ = new TDesktopTableView(this);
  desktopTableView_->setAutoresizingMask(NSViewWidthSizable);
  NSDragging::registerForDraggedTypes(desktopTableView_, desktopTableView_,
                                      NSArray::arrayWithObjects({NSString::fromCF(kUTTypeFileURL),
                                                                 NSString::stringWithUTF8String(kRowPasteboardType)}));
  tableScrollView_->setDocumentView(desktopTableView_);
  desktopTableView_->release();
  NSView *container = new NSView(NSZeroRect);
  container->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  container->addSubview(tableScrollView_);
  tableScrollView_->release();
  setView(container);
  container->release();
  updateContentInset();
  container->setPostsFrameChangedNotifications(true);
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &TDesktopBrowserController::viewFrameChanged, NSViewFrameDidChangeNotification, nullptr);
}

void TDesktopBrowserController::updateContentInset() {
  NSView *container = view();
  const NSRect b = container->bounds();
  if (browserMode() == 1) {
    NSRect f = tableScrollView_->frame();
    if (TDesktopApplication::browserOrientation() == 2) {
      f.origin.x = 16;
      f.size.width = b.size.width - 16;
    } else {
      f.origin.x = 0;
      f.size.width = b.size.width;
    }
    f.origin.y = 0;
    f.size.height = b.size.height - 8;
    tableScrollView_->setFrame(f);
  } else {
    tableScrollView_->setFrame(b);
  }
  tableScrollView_->setHasVerticalScroller(TDesktopApplication::browserOrientation() == 2);
  desktopTableView_->setFrame(NSMakeRect(0, 0, tableScrollView_->frame().size.width,
                                         desktopTableView_->frame().size.height));
  desktopTableView_->updateRowHeight();
}

void TDesktopBrowserController::reloadDesktopRow(NSInteger row) { desktopTableView()->reloadDataForRow(row); }

void TDesktopBrowserController::updateDesktopCell(TDesktop *desktop) { reloadDesktopRow(rowForDesktop(desktop)); }

void TDesktopBrowserController::updateDesktopImage(TDesktop *desktop) {
  if (browserMode() == 1) updateDesktopCell(desktop);
}

void TDesktopBrowserController::selectDesktop(TDesktop *desktop) {
  const NSInteger row = rowForDesktop(desktop);
  desktopTableView()->selectRow(row);
  desktopTableView_->scrollRowToVisible(row);
  // The open desktop's card shows itself selected.
  const auto [first, last] = desktopTableView_->rowsWithViews();
  for (NSInteger i = first; i >= 0 && i <= last; ++i) desktopTableView_->cellAtRow(i)->refresh();
}

void TDesktopBrowserController::reloadDesktops() {
  TDesktopTableView *table = desktopTableView();
  const NSInteger selected = table->selectedRow();
  const int32_t mode = browserMode();
  if (mode != previousMode_)
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSString::stringWithUTF8String(kModeChanged),
                                                                      nullptr);
  table->reloadData();
  if (selected >= 0) {
    table->selectRow(selected);
    table->scrollRowToVisible(selected);
  }
  if (mode != previousMode_) table->setRowHeight(CGFloat(table->rowHeightForMode(mode)));
  table->updateRowHeight();
  previousMode_ = mode;
}

void TDesktopBrowserController::clickedDesktopRow(NSObject *) {
  const NSInteger row = desktopTableView()->clickedRow();
  if (row == -1) return;
  TDesktop *desktop = desktopForRow(row);
  if (!desktop) return;
  if (desktop->IsFolderFound()) {
    if (!desktop->IsOpen()) desktop->Open();
    return;
  }
  CFStringRef title = desktop->GetTitle() ? desktop->GetTitle() : CFSTR("");
  CFArrayRef arguments = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&title), 1, &kCFTypeArrayCallBacks);
  TUserNotification *question =
      TUserNotification::CreateWithQuestion("Locate Missing Folder", "LocateMissingDesktop", arguments);
  CFRelease(arguments);
  if (question && question->GetQuestionResponse()) desktop->Relocate();
}

bool TDesktopBrowserController::writeRowsToPasteboard(const std::vector<NSInteger> &rows, NSPasteboard *board) {
  std::ostringstream text;
  for (size_t i = 0; i < rows.size(); ++i) text << (i ? "," : "") << rows[i];
  board->declareTypesOwner(NSArray::arrayWithObjects({NSString::stringWithUTF8String(kRowPasteboardType)}), this);
  const std::string bytes = text.str();
  board->setDataForType(NSData::dataWithBytesLength(bytes.data(), bytes.size()),
                        NSString::stringWithUTF8String(kRowPasteboardType));
  return true;
}

std::vector<NSInteger> TDesktopBrowserController::draggedRows(NSPasteboard *board, NSDraggingInfo *info) const {
  std::vector<NSInteger> rows;
  // Rows mean something only in the table that wrote them.
  if (!board || !info || info->draggingSource() != desktopTableView_) return rows;
  NSData *data = board->dataForType(NSString::stringWithUTF8String(kRowPasteboardType));
  if (!data) return rows;
  const std::string text(static_cast<const char *>(data->bytes()), data->length());
  std::istringstream in(text);
  std::string part;
  const NSInteger count = numberOfRowsInTableView();
  while (std::getline(in, part, ',')) {
    char *end = nullptr;
    const long row = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end || row < 0 || row >= count) return {};
    rows.push_back(row);
  }
  return rows;
}

NSDragOperation TDesktopBrowserController::validateDrop(NSPasteboard *board, NSDraggingInfo *info, NSInteger,
                                                        TDesktopDropOperation operation) {
  if (operation == kDropOn || !board) return NSDragOperationNone;
  if (!draggedRows(board, info).empty()) return NSDragOperationEvery;
  if (NSPasteboardUtilities::containsType(board, NSString::stringWithUTF8String(kRowPasteboardType)))
    return NSDragOperationNone;
  for (NSObject *object : *board->pasteboardItems()) {
    NSString *path = NSPasteboardItemCommonTypes::filePathType(static_cast<NSPasteboardItem *>(object));
    if (!path) continue;
    if (NSStringPathUtilities::isMountedRemovableMedia(path) || !NSStringFileObjectUtilities::isFolder(path) ||
        TDesktopApplication::isPathRootSystemDirectory(path))
      return NSDragOperationNone;
  }
  return NSDragOperationCopy;
}

bool TDesktopBrowserController::acceptDrop(NSPasteboard *board, NSDraggingInfo *info, NSInteger row,
                                           TDesktopDropOperation) {
  bool accepted = false;
  TDesktopList *list = TDesktopList::sharedList();
  for (NSObject *object : *board->pasteboardItems()) {
    NSString *path = NSPasteboardItemCommonTypes::filePathType(static_cast<NSPasteboardItem *>(object));
    if (!path || !NSStringFileObjectUtilities::isFolder(path) || !list) continue;
    list->addDesktopFromPath(path);
    accepted = true;
  }
  const std::vector<NSInteger> rows = draggedRows(board, info);
  TObjectArray *desktops = Desktops();
  if (!rows.empty() && desktops) {
    // The first dragged row moves; the rows below shift up by one once it left.
    const NSInteger from = rows.front();
    const NSInteger to = std::min<NSInteger>(row > from ? row - 1 : row, desktops->Count() - 1);
    if (to != from) {
      desktops->Reorder(from, to);
      if (list) list->desktopsChanged();
    }
    reloadDesktops();
    selectDesktop(TDesktop::SharedDesktop());
    accepted = true;
  }
  return accepted;
}

TDesktopCellView *TDesktopBrowserController::viewForRow(NSInteger row) {
  TDesktopCellView *cell = desktopTableView()->makeViewWithIdentifier(TDesktopCellView::kIdentifier);
  if (!cell) {
    cell = new TDesktopCellView(browserMode());
    cell->setIdentifier(TDesktopCellView::kIdentifier);
    cell->autorelease();
  }
  setUpCard(cell, row);
  return cell;
}

void TDesktopBrowserController::setUpCard(TDesktopCellView *cell, NSInteger row) {
  cell->setDesktop(desktopForRow(row));
  cell->setMode(desktopTableView()->rowMode());
  cell->setContentOffset(NSMakePoint(0, 0));
}

void TDesktopBrowserController::viewFrameChanged(NSNotification *notification) {
  NSView *v = view();
  if (notification && notification->object() == v) updateContentInset();
  const bool now = v->window() && !NSIsEmptyRect(v->visibleRect()) && !v->isHiddenOrHasHiddenAncestor();
  if (now == visible_) return;
  visible_ = now;
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(
      NSString::stringWithUTF8String(now ? kShown : kHidden), nullptr);
}
