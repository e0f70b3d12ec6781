/*
 * Lists a folder's entries as rows of white text on a dark panel. Create only stores the path;
 * Reload reads the folder and sets the height, and ShowAtTarget then places the panel and fades it
 * in, doing nothing while there are no entries. Drawing works from the stored list, so changes in
 * the folder appear only after another Reload.
 */
#include "UStackOverviewSprite.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>

#include "CGUtilities.h"
#include "NSFileManagerUtilities.h"
#include "NSStringUtilities.h"
#include "SCAnimators.h"

TOBJECT_IMPLEMENT(TStackOverviewSprite);

TStackOverviewSprite *TStackOverviewSprite::Create(CFStringRef path, TSpriteLayerProtocol *layer) {
  TStackOverviewSprite *sprite = CreateIn<TStackOverviewSprite>(layer);
  if (path) sprite->path_ = CFStringRef(CFRetain(path));
  return sprite;
}

void TStackOverviewSprite::Deallocate() {
  if (path_) CFRelease(path_);
  path_ = nullptr;
  if (entries_) entries_->release();
  entries_ = nullptr;
  inherited::Deallocate();
}

void TStackOverviewSprite::Reload() {
  NSArray *entries = path_ ? NSFileManagerUtilities::directoryContents(NSFileManager::defaultManager(),
                                                                       NSString::fromCF(path_))
                           : nullptr;
  // The new list is retained before the old one is released, so it stays valid even if both are
  // the same array.
  if (entries) entries->retain();
  if (entries_) entries_->release();
  entries_ = entries;
  const NSUInteger count = entries_ ? entries_->count() : 0;
  // The height follows the count: 12 entries give 240, and a missing path or unreadable folder
  // gives 0.
  SetSize(CGSizeMake(kWidth, kRowHeight * CGFloat(count)));
  SetNeedsComposite();
}

void TStackOverviewSprite::ShowAtTarget(TSprite *object) {
  if (!object || !entries_ || entries_->count() == 0) return;
  const CGPoint target = object->GetLocation();
  // Subtracting the panel's width puts it to the left: an object at x 500 gets a panel from 372 to
  // 500.
  SetLocation(target.x - GetWidth(), target.y);
  SetVisible(true);
  TSpriteFadeAnimator::Animate(this, 1.0, 0.25, 0);
}

void TStackOverviewSprite::HandleDraw(CGContextRef context) {
  const CGRect bounds = GetBounds();
  CGContextSaveGState(context);
  CGContextSetRGBFillColor(context, 0, 0, 0, 0.5);
  CGContextFillRect(context, bounds);
  CGContextRestoreGState(context);
  const NSUInteger count = entries_ ? entries_->count() : 0;
  if (count == 0) return;
  // Only the rows the drawn area crosses: a large folder makes a tall panel.
  const CGRect area = CGRectIntersection(CGContextGetClipBoundingBox(context), bounds);
  if (CGRectIsNull(area) || CGRectIsEmpty(area)) return;
  // Rounding outwards includes rows that are partly visible: an area from y 50 to 90 gives first 2
  // and last 5, so rows 2, 3 and 4 are drawn. The count caps the end.
  const NSUInteger first = NSUInteger(std::max<CGFloat>(0, std::floor(CGRectGetMinY(area) / kRowHeight)));
  const NSUInteger last = std::min<NSUInteger>(count, NSUInteger(std::ceil(CGRectGetMaxY(area) / kRowHeight)));
  NSFont *font = NSFont::boldSystemFontOfSize(10);
  const CGFloat width = kWidth - 2 * kInset;
  for (NSUInteger i = first; i < last; ++i) {
    auto *entry = static_cast<NSString *>(entries_->objectAtIndex(i));
    NSString *name = NSStringUtilities::stringByTruncatingWithFont(NSStringPathUtilities::displayName(entry), font,
                                                                    width, 0);
    if (!name) continue;
    // The position comes from the index, so a skipped name leaves its row blank. Row 3 has its
    // text at y 62, 16 high.
    const CGRect row = CGRectMake(kInset, kRowHeight * CGFloat(i) + kInset, width, kRowHeight - 2 * kInset);
    CGUtilities::CGContextDrawText(context, row, name->cf(), font, NSColor::whiteColor(), 0);
  }
}
