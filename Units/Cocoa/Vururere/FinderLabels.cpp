/*
 * Draws the label swatches and turns a label number into its colour, for files and for menu items.
 * The menu builder stores the number as an NSNumber in each item, and the item version of
 * finderLabelColor() turns it back into a colour. The swatches live in one global array, filled by
 * the first FinderLabelImages() call, while the colour lookups ask the workspace each time. Label
 * 0 gives no colour in these lookups.
 */
#include "FinderLabels.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include "CGUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"

using namespace CGUtilities;

namespace {

NSMutableArray *gFinderLabelImages = nullptr;  // retained for the program's lifetime

constexpr CGFloat kSwatchWidth = 24;
constexpr CGFloat kSwatchHeight = 17;
constexpr CGFloat kSwatchRadius = 8;

// A vertical gradient of the colour over the rectangle, clipped to its
// rounded outline; from `bottom` (added to the colour at minimum y) to `top`.
void FillRoundedGradient(CGContextRef context, CGRect rect, NSColor *color, CGFloat bottom, CGFloat top) {
  // The clip set here stays on the context, so a caller that draws on afterwards must save and
  // restore the state around the call. The two numbers shift the RGB values: 0.3 lightens, -0.05
  // darkens a little.
  CGContextAddRoundedRect(context, rect, kSwatchRadius, kSwatchRadius);
  CGContextClip(context);
  CGContextDrawRGBGradient(context, false,
                           ColorUtilities::cgRGB(ColorUtilities::colorWithAdjustedRGBValues(color, bottom)),
                           ColorUtilities::cgRGB(ColorUtilities::colorWithAdjustedRGBValues(color, top)), rect);
}

}  // namespace

void LoadFinderLabelImages() {
  NSAutoreleasePool pool;
  auto *images = NSMutableArray::array();
  NSWorkspace *workspace = NSWorkspace::sharedWorkspace();
  NSArray *colors = workspace->fileLabelColors();
  // The names set the number of swatches; index 0 and an index past the colours pass a null colour
  // and get the outline. With eight names and eight colours, 0 is outlined and 1 to 7 are filled.
  const NSUInteger count = workspace->fileLabels()->count();
  for (NSUInteger i = 0; i < count; ++i) {
    NSColor *color = i > 0 && i < colors->count() ? static_cast<NSColor *>(colors->objectAtIndex(i)) : nullptr;
    // A swatch that could not be made stands as a blank image: the menu's
    // items keep their places.
    NSImage *image = NSFinderLabelImage::finderLabelImageWithColor(color);
    images->addObject(image ? static_cast<NSObject *>(image)
                            : static_cast<NSObject *>((new NSImage(NSMakeSize(kSwatchWidth, kSwatchHeight)))->autorelease()));
  }
  // The array is autoreleased in the local pool, which empties on return, so it must be retained
  // before then. After the swap the global no longer keeps alive an array that a caller got
  // earlier from FinderLabelImages().
  images->retain();
  if (gFinderLabelImages) gFinderLabelImages->release();
  gFinderLabelImages = images;
}

NSMutableArray *FinderLabelImages() {
  if (!gFinderLabelImages) LoadFinderLabelImages();
  return gFinderLabelImages;
}

NSColor *NSFinderLabelPathUtilities::finderLabelColor(const NSString *path) {
  if (!path) return nullptr;
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->UTF8String()), &ref, nullptr) != noErr) return nullptr;
  const int32_t label = FSUtilities::FSGetLabel(ref);
  NSArray *colors = NSWorkspace::sharedWorkspace()->fileLabelColors();
  // The sign is tested first, since a negative label would turn into a huge unsigned index. With
  // eight colours, labels 1 to 7 pass.
  if (label <= 0 || NSUInteger(label) >= colors->count()) return nullptr;
  return static_cast<NSColor *>(colors->objectAtIndex(NSUInteger(label)));
}

NSImage *NSFinderLabelImage::finderLabelImageWithColor(NSColor *color) {
  CGCompositingContext compositing;
  if (!CGContextBeginCompositing(CGSizeMake(kSwatchWidth, kSwatchHeight), 0, compositing)) return nullptr;
  CGContextRef context = compositing.context;
  const CGRect bounds = CGRectMake(0, 0, kSwatchWidth, kSwatchHeight);
  if (color) {
    FillRoundedGradient(context, bounds, color, -0.05, 0.3);
  } else {
    // The line, 2 wide, lies half on each side of its path; the inset of 1 puts its outer edge at
    // 0 and 24 across, so none of it is cut off.
    CGContextAddRoundedRect(context, CGRectInset(bounds, 1, 1), kSwatchRadius, kSwatchRadius);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.5);
    CGContextSetLineWidth(context, 2);
    CGContextStrokePath(context);
  }
  CGImageRef image = CGContextEndCompositing(compositing);
  if (!image) return nullptr;
  NSImage *result = NSImageUtilities::imageWithCGImage(image);
  // The reference from CGContextEndCompositing() is given back here, once the image object has
  // been made from it.
  CGImageRelease(image);
  return result;
}

NSMenu *NSFinderLabelMenu::finderLabelMenuWithTargetAction(NSObject *target, const SEL &action) {
  auto *menu = static_cast<NSMenu *>((new NSMenu(NSString::string()))->autorelease());
  // Names are read afresh; the swatches are those made at the first use.
  NSArray *names = NSWorkspace::sharedWorkspace()->fileLabels();
  NSMutableArray *images = FinderLabelImages();
  for (NSUInteger i = 0; i < names->count(); ++i) {
    NSMenuItem *item = NSMenuItemUtilities::itemWithTitleActionTarget(
        static_cast<NSString *>(names->objectAtIndex(i)), action, target);
    item->setRepresentedObject(NSNumber::numberWithInteger(NSInteger(i)));
    // Labels added since the swatches were made have no image yet; their items show the name
    // alone.
    if (i < images->count()) item->setImage(static_cast<NSImage *>(images->objectAtIndex(i)));
    menu->addItem(item);
  }
  return menu;
}

NSMenuItem *NSFinderLabelMenuItem::finderLabelMenuItemWithColorTitleActionTarget(NSColor *color,
                                                                                 const NSString *title,
                                                                                 const SEL &action, NSObject *target) {
  NSMenuItem *item = NSMenuItemUtilities::itemWithTitleActionTarget(title, action, target);
  item->setRepresentedObject(color);
  item->setImage(NSFinderLabelImage::finderLabelImageWithColor(color));
  return item;
}

NSColor *NSFinderLabelMenuItem::finderLabelColor(const NSMenuItem *item) {
  NSObject *represented = item ? item->representedObject() : nullptr;
  // Items made with a colour as represented object carry no number and give null here.
  if (!represented || !represented->isKindOfClass<NSNumber>()) return nullptr;
  const NSInteger n = static_cast<NSNumber *>(represented)->integerValue();
  NSArray *colors = NSWorkspace::sharedWorkspace()->fileLabelColors();
  if (n <= 0 || NSUInteger(n) >= colors->count()) return nullptr;
  return static_cast<NSColor *>(colors->objectAtIndex(NSUInteger(n)));
}

NSFinderLabelMenuItemView::NSFinderLabelMenuItemView(NSSize size, NSColor *color)
    : NSView(NSMakeRect(20, 0, size.width, size.height)), color_(color) {
  if (color_) color_->retain();
}

NSFinderLabelMenuItemView::~NSFinderLabelMenuItemView() {
  if (color_) color_->release();
}

void NSFinderLabelMenuItemView::drawRect(NSRect) {
  if (!color_) return;
  CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
  // FillRoundedGradient() leaves its clip behind; restoring the state keeps it from cutting later
  // drawing in this context.
  CGContextSaveGState(context);
  // Lighter at the bottom of the view, as the view's y runs up.
  FillRoundedGradient(context, bounds(), color_, 0.3, -0.05);
  CGContextRestoreGState(context);
}
