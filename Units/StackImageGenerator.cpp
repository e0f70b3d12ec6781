#include "StackImageGenerator.h"

#include <algorithm>

#include "CGUtilities.h"
#include "CarbonUtilities.h"
#include "TArrayUnit.h"

using namespace CGUtilities;

namespace StackImageGenerator {

namespace {

constexpr CFIndex kMaximumItems = 9;
constexpr CFIndex kMaximumNestedItems = 4;
constexpr CGFloat kNestedStep = 6;
constexpr CGFloat kNestedShadowBlur = 3;
constexpr CGFloat kNestedShadowAlpha = 0.75;
constexpr int kGridColumns = 3;

void DrawPile(CGContextRef context, CGRect bounds, TArray *items, CFIndex count,
              DrawStackedImageCallback callback, void *userContext) {
  const CGPoint centre = CGRectCenter(bounds);
  // No state is saved between cards: each one is turned and shrunk relative to
  // the one below it.
  for (CFIndex i = 0; i < count; ++i) {
    const CGFloat scale = CarbonUtilities::GetRandomNumber(90, 100) * 0.01;
    const CGFloat angle = DegreesToRadians(CarbonUtilities::GetRandomNumber(-45, 45));
    CGContextTranslateCTM(context, centre.x, centre.y);
    CGContextRotateCTM(context, angle);
    CGContextScaleCTM(context, scale, scale);
    CGContextTranslateCTM(context, -centre.x, -centre.y);
    callback(context, bounds, items->GetValue(i), userContext);
  }
}

// From the back to the front, each frame 6 points inside the one behind it,
// the first item in front: every item behind shows a rim around the next,
// and each item casts a slight shadow on the one behind, so that items of
// one colour (two pages) still read as two. (Drawn largest last, the first
// item would hide all the others, and a stack of two pages would look like
// one.)
void DrawNested(CGContextRef context, CGRect bounds, TArray *items, CFIndex count, bool flip,
                DrawStackedImageCallback callback, void *userContext) {
  count = std::min(count, kMaximumNestedItems);
  CGRect frame = ::CGRectInset(bounds, kNestedStep, kNestedStep);
  for (CFIndex i = count - 1; i >= 0; --i) {
    if (flip) frame = CGRectFlipVertically(frame, bounds);
    ::CGContextSaveGState(context);
    if (i < count - 1) {
      CGColorRef shadow = ::CGColorCreateGenericGray(0, kNestedShadowAlpha);
      ::CGContextSetShadowWithColor(context, ::CGSizeMake(0, 0), kNestedShadowBlur, shadow);
      ::CGColorRelease(shadow);
    }
    callback(context, frame, items->GetValue(i), userContext);
    ::CGContextRestoreGState(context);
    frame = ::CGRectInset(frame, kNestedStep, kNestedStep);
  }
}

void DrawGrid(CGContextRef context, CGRect bounds, TArray *items, CFIndex count,
              DrawStackedImageCallback callback, void *userContext) {
  const CGSize cell = ::CGSizeMake(bounds.size.width / 3, bounds.size.height / 3);
  CGRect frame = ::CGRectMake(0, bounds.size.height - cell.height, cell.width, cell.height);
  ::CGContextSetRGBFillColor(context, 0, 0, 0, 0.5);
  CGContextFillRoundedRect(context, bounds, 8, 8);
  for (CFIndex i = 0; i < count; ++i) {
    callback(context, CGRectTruncate(frame), items->GetValue(i), userContext);
    frame.origin.x += cell.width;
    // A new row after every third cell: comparing the summed x with the width
    // would wrap one cell early for sizes whose thirds do not add up exactly.
    if ((i + 1) % kGridColumns == 0) {
      frame.origin.x = 0;
      frame.origin.y -= cell.height;
    }
  }
}

}

CGImageRef CompositeStackImageFromItems(int32_t style, CGSize size, TArray *items, bool flip,
                                        DrawStackedImageCallback callback, void *userContext) {
  if (!items || items->Count() == 0) return nullptr;
  CGCompositingContext compositing;
  if (!CGContextBeginCompositing(size, 0, compositing)) return nullptr;
  CGContextRef context = compositing.context;
  const CGRect bounds = ::CGRectMake(0, 0, size.width, size.height);
  const CFIndex count = callback ? std::min(kMaximumItems, items->Count()) : 0;
  switch (style) {
    case kStackImagePile:
      DrawPile(context, bounds, items, count, callback, userContext);
      break;
    case kStackImageNested:
      DrawNested(context, bounds, items, count, flip, callback, userContext);
      break;
    case kStackImageGrid:
      DrawGrid(context, bounds, items, count, callback, userContext);
      break;
    default:
      break;
  }
  return CGContextEndCompositing(compositing);
}

}
