/*
 * Checks CompositeStackImageFromItems by handing it a drawing callback that fills each item's
 * rectangle with a known colour and logs the call. The log gives order, bounds and transform,
 * while the finished image shows what survived the overlaps. Style 1 is checked as nested frames,
 * 2 as a three by three grid on a plate, 0 as a pile turned by random numbers, and 3 as a style
 * that draws nothing. The pile uses the shared random generator, so the seed has to be set before
 * composing.
 */
#include <gtest/gtest.h>

#include <Carbon/RunTimeRandom.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CGUtilities.h"
#include "Classes/ClassesTestSupport.h"
#include "StackImageGenerator.h"
#include "TArrayUnit.h"
#include "Utilities/PixelProbe.h"

using namespace StackImageGenerator;

namespace {

// Items and colours pair up by position. The first nine entries have to differ, because the grid
// and the pile draw up to nine items and tell them apart by colour.
constexpr Pixel kColours[] = {kRed, kGreen, kBlue, {255, 255, 0, 255}, {0, 255, 255, 255},
                              {255, 0, 255, 255}, {128, 128, 128, 255}, {255, 128, 0, 255},
                              kWhite, kBlack};

// Items are indexes into kColours; the callback fills its bounds with the
// item's colour and records what it was given.
struct Call {
  CGRect bounds;
  long item;
  CGAffineTransform ctm;
};

struct Recorder {
  std::vector<Call> calls;
};

// The userContext carries the Recorder, and item is a small number dressed as a pointer, which
// must never be dereferenced.
void DrawItem(CGContextRef context, CGRect bounds, void *item, void *userContext) {
  auto *recorder = static_cast<Recorder *>(userContext);
  // Undoes the 1-based numbering of MakeItems, so pointer value 1 is item 0 and gets kRed.
  const long index = reinterpret_cast<long>(item) - 1;
  recorder->calls.push_back({bounds, index, CGContextGetCTM(context)});
  const Pixel c = kColours[index % 10];
  // Confines the fill colour to this call, so it cannot leak into whatever is drawn next on the
  // same context.
  CGContextSaveGState(context);
  CGContextSetRGBFillColor(context, c.r / 255.0, c.g / 255.0, c.b / 255.0, 1);
  CGContextFillRect(context, bounds);
  CGContextRestoreGState(context);
}

// An array of n items (1-based pointers, so none is nil).
TReferenceArray *MakeItems(int n) {
  TReferenceArray *items = TReferenceArray::Create();
  for (long i = 1; i <= n; ++i) items->AppendValue(reinterpret_cast<void *>(i));
  return items;
}

// Owns the image, so it must not be copied: two destructors would release the same image. The
// recorder sits beside it because its address goes to the callback as the user context.
struct Result {
  CGImageRef image = nullptr;
  Recorder recorder;
  ~Result() { CGImageRelease(image); }
};

void Compose(Result &result, int32_t style, CGSize size, int n, bool flip = false) {
  TOwned<TReferenceArray> items(MakeItems(n));
  result.image = CompositeStackImageFromItems(style, size, items.get(), flip, DrawItem, &result.recorder);
}

// Redraws the image into a bitmap of known layout, four bytes a pixel, so that two images can be
// compared whole whatever their own storage is.
std::vector<uint8_t> Bytes(CGImageRef image) {
  const int w = int(CGImageGetWidth(image)), h = int(CGImageGetHeight(image));
  Bitmap bitmap(w, h);
  CGContextDrawImage(bitmap.context(), CGRectMake(0, 0, w, h), image);
  return std::vector<uint8_t>(bitmap.bytes(), bitmap.bytes() + size_t(w) * h * 4);
}

// Compares exactly, without tolerance, so expected rectangles need arithmetic that gives the same
// floating-point values.
bool RectEquals(CGRect a, CGRect b) { return CGRectEqualToRect(a, b); }

TEST(CompositeStackImage, NothingToDrawGivesNilWithoutCalls) {
  for (int32_t style : {0, 1, 2, 3}) {
    Result empty;
    Compose(empty, style, CGSizeMake(32, 32), 0);
    EXPECT_EQ(empty.image, nullptr) << style;
    EXPECT_TRUE(empty.recorder.calls.empty());

    Recorder recorder;
    EXPECT_EQ(CompositeStackImageFromItems(style, CGSizeMake(32, 32), nullptr, false, DrawItem, &recorder),
              nullptr);
    Result noBitmap;
    Compose(noBitmap, style, CGSizeMake(0.9, 32), 3);  // no whole pixel across
    EXPECT_EQ(noBitmap.image, nullptr) << style;
    EXPECT_TRUE(noBitmap.recorder.calls.empty());
  }
}

TEST(CompositeStackImage, UnknownStyleGivesATransparentImageOfTheTruncatedSize) {
  Result result;
  Compose(result, 3, CGSizeMake(40.7, 20.2), 5);
  ASSERT_NE(result.image, nullptr);
  EXPECT_EQ(CGImageGetWidth(result.image), 40u);
  EXPECT_EQ(CGImageGetHeight(result.image), 20u);
  EXPECT_TRUE(result.recorder.calls.empty());
  for (uint8_t byte : Bytes(result.image)) ASSERT_EQ(byte, 0);

  TOwned<TReferenceArray> items(MakeItems(3));
  CGImageRef noCallback = CompositeStackImageFromItems(2, CGSizeMake(30, 30), items.get(), false, nullptr, nullptr);
  ASSERT_NE(noCallback, nullptr);  // the plate alone
  EXPECT_NEAR(ImagePixel(noCallback, 15, 15).a, 128, 1);
  CGImageRelease(noCallback);
}

TEST(CompositeStackImage, NestedFramesStepInBySixFromTheBackWithTheFirstInFront) {
  // Nine items show only four frames. The insets follow the drawing order: with three items, item
  // 2 comes first at 6 and item 0 last at 18.
  struct {
    int items;
    bool flip;
    std::vector<long> order;
    std::vector<CGFloat> insets;
  } cases[] = {
      {1, false, {0}, {6}},
      {3, false, {2, 1, 0}, {6, 12, 18}},
      {9, false, {3, 2, 1, 0}, {6, 12, 18, 24}},
      {3, true, {2, 1, 0}, {6, 12, 18}},  // centred frames read the same flipped
  };
  const CGRect bounds = CGRectMake(0, 0, 64, 60);
  for (const auto &c : cases) {
    Result result;
    Compose(result, 1, bounds.size, c.items, c.flip);
    ASSERT_EQ(result.recorder.calls.size(), c.order.size()) << c.items;
    for (size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(result.recorder.calls[i].item, c.order[i]);
      EXPECT_TRUE(RectEquals(result.recorder.calls[i].bounds, CGRectInset(bounds, c.insets[i], c.insets[i])))
          << c.items << " call " << i;
    }
    // The first element is drawn last, in front; each one behind it shows a
    // rim six points wide around the next.
    const int shown = std::min(c.items, 4);
    // The deepest inset, 24, still leaves 16 by 12 points, so the front item covers the centre in
    // each case. The rim probes below sit one point inside each left edge: with three shown, item
    // 0 is inset 18 and probed at x = 19, item 2 at x = 7.
    EXPECT_EQ(ImagePixel(result.image, 32, 30), kColours[0]);
    // (Each one's shadow falls a little onto the rim of the one behind it.)
    for (int i = 0; i < shown; ++i)
      EXPECT_TRUE(Near(ImagePixel(result.image, 6 * (shown - i) + 1, 30), kColours[i], 40))
          << c.items << " rim of " << i << ": " << ImagePixel(result.image, 6 * (shown - i) + 1, 30);
    EXPECT_EQ(ImagePixel(result.image, 5, 30), kClear);
  }
}

TEST(CompositeStackImage, GridFillsRowsFromTheTopLeftOnADarkPlate) {
  // Ten items give nine calls: the grid has nine cells and the tenth item is dropped.
  struct {
    int items;
    int calls;
  } cases[] = {{1, 1}, {3, 3}, {5, 5}, {9, 9}, {10, 9}};
  // A 96 x 96 grid: cells at x = 0, 32, 64 and y (from the bottom) = 64, 32, 0.
  const CGPoint origins[] = {{0, 64}, {32, 64}, {64, 64}, {0, 32}, {32, 32},
                             {64, 32}, {0, 0},   {32, 0},  {64, 0}};
  for (const auto &c : cases) {
    Result result;
    Compose(result, 2, CGSizeMake(96, 96), c.items);
    ASSERT_EQ(int(result.recorder.calls.size()), c.calls) << c.items;
    for (int i = 0; i < c.calls; ++i) {
      EXPECT_EQ(result.recorder.calls[i].item, i);
      EXPECT_TRUE(RectEquals(result.recorder.calls[i].bounds,
                             CGRectMake(origins[i].x, origins[i].y, 32, 32)))
          << c.items << " cell " << i;
    }
    // ImagePixel counts rows from the top while the origins count from the bottom, hence the flip:
    // cell 0 has y = 64, so its middle is at row 96 - 64 - 16 = 16.
    for (int cell = 0; cell < 9; ++cell) {
      // Probe each cell's middle, row from the top.
      const Pixel p = ImagePixel(result.image, int(origins[cell].x) + 16, 96 - int(origins[cell].y) - 16);
      if (cell < c.calls)
        EXPECT_EQ(p, kColours[cell]) << c.items << " cell " << cell;
      else
        EXPECT_TRUE(Near(p, Pixel{0, 0, 0, 128}, 1)) << c.items << " cell " << cell << p;  // the plate
    }
  }
  // The plate's corners are rounded.
  Result one;
  Compose(one, 2, CGSizeMake(96, 96), 1);
  EXPECT_EQ(ImagePixel(one.image, 95, 95), kClear);
  EXPECT_TRUE(Near(ImagePixel(one.image, 95, 48), Pixel{0, 0, 0, 128}, 1));
}

TEST(CompositeStackImage, GridKeepsThreeColumnsWhenThirdsDoNotAddUp) {
  // A third of 7.7 summed three times comes out above 7.7: the third cell
  // still belongs to the first row.
  for (CGFloat width : {7.7, 96.0, 100.0, 127.5}) {
    Result result;
    Compose(result, 2, CGSizeMake(width, width), 6);
    ASSERT_EQ(result.recorder.calls.size(), 6u);
    // The expectation takes column and row from i % 3 and i / 3, so no running sum can push a cell
    // into the wrong row.
    const CGFloat third = width / 3;
    for (int i = 0; i < 6; ++i) {
      const CGRect expected = CGUtilities::CGRectTruncate(
          CGRectMake((i % 3) * third, width - (i / 3 + 1) * third, third, third));
      EXPECT_TRUE(RectEquals(result.recorder.calls[i].bounds, expected))
          << width << " cell " << i << " " << CGUtilities::CGRectString(result.recorder.calls[i].bounds).str();
    }
  }
}

// The change of transform from one card to the next: a turn by a whole number
// of degrees and a scale by a whole percentage about the centre.
struct Step {
  long degrees;
  long percent;
  bool aboutCentre;
};

// Recovers what was applied between two cards. Since after = step x before, step is after times
// the inverse of before. With scale s and turn t, a is s cos t and b is s sin t: 90 percent at 30
// degrees gives a = 0.779, b = 0.45 and a determinant of 0.81, whose root is 0.9.
Step StepBetween(CGAffineTransform before, CGAffineTransform after, CGPoint centre) {
  const CGAffineTransform step = CGAffineTransformConcat(after, CGAffineTransformInvert(before));
  const double scale = std::sqrt(step.a * step.d - step.b * step.c);
  const double degrees = std::atan2(step.b, step.a) * 180 / M_PI;
  const CGPoint moved = CGPointApplyAffineTransform(centre, step);
  Step s{std::lround(degrees), std::lround(scale * 100), false};
  // A turn and scale about the centre leaves that point where it was; another pivot would move it.
  s.aboutCentre = std::fabs(moved.x - centre.x) < 1e-6 && std::fabs(moved.y - centre.y) < 1e-6;
  // Rounding alone would hide a fractional turn, so the unrounded values must lie within a
  // millionth of the whole numbers.
  EXPECT_NEAR(degrees, double(s.degrees), 1e-6);
  EXPECT_NEAR(scale * 100, double(s.percent), 1e-6);
  return s;
}

TEST(CompositeStackImage, PileTurnsAndShrinksEachCardFromTheSeededGenerator) {
  for (int n : {1, 3, 9, 12}) {
    // Has to come before Compose, which uses up two random numbers for each card. The second
    // seeding replays the same sequence for the expectations.
    RunTimeSetRandomSeed(1234);
    Result result;
    Compose(result, 0, CGSizeMake(60, 50), n);
    const int drawn = std::min(n, 9);
    ASSERT_EQ(int(result.recorder.calls.size()), drawn);

    // The same seed gives the generator's values in the order scale, turn.
    RunTimeSetRandomSeed(1234);
    CGAffineTransform previous = CGAffineTransformIdentity;
    for (int i = 0; i < drawn; ++i) {
      const Call &call = result.recorder.calls[i];
      EXPECT_EQ(call.item, i);
      EXPECT_TRUE(RectEquals(call.bounds, CGRectMake(0, 0, 60, 50)));
      // Scale is drawn before turn, so swapping these two lines would read the wrong numbers. A
      // draw of 37 gives 90 + 37 % 11 = 94 percent, and a turn draw of 60 gives 15 degrees.
      const long percent = 90 + RunTimeRandom(100) % 11;
      const long degrees = -45 + RunTimeRandom(90) % 91;
      const Step step = StepBetween(previous, call.ctm, CGPointMake(30, 25));
      EXPECT_EQ(step.percent, percent) << "card " << i;
      EXPECT_EQ(step.degrees, degrees) << "card " << i;
      EXPECT_TRUE(step.aboutCentre) << "card " << i;
      EXPECT_GE(step.percent, 90);
      EXPECT_LE(step.percent, 100);
      EXPECT_GE(step.degrees, -45);
      EXPECT_LE(step.degrees, 44);
      previous = call.ctm;
    }
    // The last card lies on top.
    EXPECT_EQ(ImagePixel(result.image, 30, 25), kColours[drawn - 1]) << n;
  }
}

TEST(CompositeStackImage, AFixedSeedGivesTheSamePixelsEveryStyle) {
  for (int32_t style : {0, 1, 2}) {
    for (int n : {1, 3, 9}) {
      RunTimeSetRandomSeed(77);
      Result first;
      Compose(first, style, CGSizeMake(48, 48), n);
      // Seeded again because composing a pile has moved the generator on.
      RunTimeSetRandomSeed(77);
      Result second;
      Compose(second, style, CGSizeMake(48, 48), n);
      EXPECT_EQ(Bytes(first.image), Bytes(second.image)) << style << " " << n;
    }
  }
  // Another seed turns the pile differently.
  RunTimeSetRandomSeed(77);
  Result a;
  Compose(a, 0, CGSizeMake(48, 48), 3);
  RunTimeSetRandomSeed(78);
  Result b;
  Compose(b, 0, CGSizeMake(48, 48), 3);
  EXPECT_NE(Bytes(a.image), Bytes(b.image));
}

}
