// The label colours of files: their swatches, the label menu, the colour an
// item of the menu or a file's label stands for.

#include <gtest/gtest.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/Files.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <string>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "CocoaImageUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "FinderLabels.h"
#include "TestFolder.h"

namespace {

// The swatch drawn into a bitmap of its own size.
void Render(NSImage *image, Bitmap &bitmap) {
  // The image is stretched over the whole bitmap, so the bitmap has to be 24 by 17 like the
  // swatch. Any other size would scale it and shift the pixels the tests probe.
  CGContextDrawImage(bitmap.context(), CGRectMake(0, 0, bitmap.width(), bitmap.height()),
                     NSImageUtilities::CGImage(image));
}

// The alpha is left out, so a clear pixel counts as black. Check the alpha first where darkness is
// what matters.
int LabelBrightness(const Pixel &p) { return (p.r + p.g + p.b) / 3; }

// Gives the file a label number; false where the file system keeps no
// extended attributes.
bool SetFinderLabel(const std::string &path, int label) {
  FSRef ref;
  FSCatalogInfo info;
  // A path that can't be resolved also gives false, and the second call runs only once the
  // reference is filled in.
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  // The label sits in the bits of kColor, one place above the lowest bit: label 6 is stored as 12.
  // The mask clears the old label and keeps the byte's other flags, and the rest of the info goes
  // back as it was read. The label must be 0 to 7 to stay within those bits.
  info.finderInfo[9] = UInt8((info.finderInfo[9] & ~kColor) | (label << 1));
  return FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info) == noErr;
}

// The receiver of the menu's action.
class LabelTarget : public NSObject {
 public:
  // Does nothing: the test needs only a selector to compare, and no item is ever clicked.
  void fileLabelChanged(NSObject *) {}
};

TEST(FinderLabels, TheMenuHasAnItemALabelTheFirstForNone) {
  NSAutoreleasePool pool;
  auto *target = new LabelTarget;
  const SEL action(&LabelTarget::fileLabelChanged, "fileLabelChanged:");
  NSMenu *menu = NSFinderLabelMenu::finderLabelMenuWithTargetAction(target, action);
  NSArray *names = NSWorkspace::sharedWorkspace()->fileLabels();
  NSArray *colors = NSWorkspace::sharedWorkspace()->fileLabelColors();
  // Both counts are asserted, not just expected, because the loop below indexes the names, colours
  // and items from 0 to 7.
  ASSERT_EQ(names->count(), 8u);
  ASSERT_EQ(menu->numberOfItems(), 8);
  for (NSInteger i = 0; i < 8; ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    EXPECT_TRUE(item->title()->isEqualToString(static_cast<NSString *>(names->objectAtIndex(NSUInteger(i))))) << i;
    EXPECT_EQ(item->target(), target);
    EXPECT_EQ(item->action(), action);
    NSObject *represented = item->representedObject();
    ASSERT_TRUE(represented && represented->isKindOfClass<NSNumber>()) << i;
    // The item carries its label number, and the colour is looked up from that number.
    EXPECT_EQ(static_cast<NSNumber *>(represented)->integerValue(), i);
    ASSERT_NE(item->image(), nullptr) << i;
    // Compared as pointers: the menu has to use the shared swatches, not equal copies.
    EXPECT_EQ(item->image(), FinderLabelImages()->objectAtIndex(NSUInteger(i)));
    // The item's colour: none for the first, the label's for the others.
    NSColor *color = NSFinderLabelMenuItem::finderLabelColor(item);
    if (i == 0) {
      EXPECT_EQ(color, nullptr);
    } else {
      ASSERT_NE(color, nullptr) << i;
      EXPECT_TRUE(ColorUtilities::compareByRGBComponents(
          color, static_cast<NSColor *>(colors->objectAtIndex(NSUInteger(i)))))
          << i;
    }
  }

  // A number that is no label stands for no colour.
  for (NSInteger n : {-1, 8, 100}) {
    NSMenuItem *item = NSMenuItemUtilities::itemWithTitleActionTarget(NSSTR("x"), action, nullptr);
    item->setRepresentedObject(NSNumber::numberWithInteger(n));
    EXPECT_EQ(NSFinderLabelMenuItem::finderLabelColor(item), nullptr) << n;
  }
  target->release();
}

TEST(FinderLabels, SwatchesAreRoundedGradientsOrAnOutlineForNone) {
  NSAutoreleasePool pool;
  NSColor *red = NSColor::colorWithCalibratedRedGreenBlueAlpha(0.6, 0.1, 0.1, 1);
  NSImage *coloured = NSFinderLabelImage::finderLabelImageWithColor(red);
  ASSERT_NE(coloured, nullptr);
  EXPECT_EQ(coloured->size().width, 24);
  EXPECT_EQ(coloured->size().height, 17);
  Bitmap swatch(24, 17);
  Render(coloured, swatch);
  EXPECT_EQ(swatch.at(0, 0), kClear) << "the corners are rounded off";
  EXPECT_EQ(swatch.at(23, 16), kClear);
  // Row 0 is the top. Rows 1 and 15 are each one pixel in from the edge, and column 12 is far from
  // the rounded corners.
  const Pixel top = swatch.at(12, 1), bottom = swatch.at(12, 15);
  EXPECT_EQ(top.a, 255);
  EXPECT_GT(top.r, bottom.r) << "lighter at the top: " << top << " " << bottom;
  EXPECT_GT(LabelBrightness(top), LabelBrightness(bottom));

  NSImage *none = NSFinderLabelImage::finderLabelImageWithColor(nullptr);
  ASSERT_NE(none, nullptr);
  Bitmap outline(24, 17);
  Render(none, outline);
  EXPECT_EQ(outline.at(12, 8), kClear) << "an outline only";
  const Pixel edge = outline.at(12, 1);
  // This goes with the next check: a pixel with nothing drawn would pass as dark too.
  EXPECT_GT(edge.a, 60);
  EXPECT_LT(LabelBrightness(edge), 40);
}

TEST(FinderLabels, TheColourOfAFilesLabel) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("labels");
  testsupport::WriteFile(folder + "/plain", "x");
  testsupport::WriteFile(folder + "/labelled", "x");
  auto colorOf = [&](const std::string &name) {
    return NSFinderLabelPathUtilities::finderLabelColor(NSString::stringWithUTF8String((folder + "/" + name).c_str()));
  };
  EXPECT_EQ(colorOf("plain"), nullptr);
  EXPECT_EQ(colorOf("not there"), nullptr);
  EXPECT_EQ(NSFinderLabelPathUtilities::finderLabelColor(nullptr), nullptr);
  // The skip comes after the checks for no colour, which need no extended attributes and so run
  // everywhere.
  if (!SetFinderLabel(folder + "/labelled", 6)) GTEST_SKIP() << "no extended attributes here";
  NSColor *color = colorOf("labelled");
  ASSERT_NE(color, nullptr);
  EXPECT_TRUE(ColorUtilities::compareByRGBComponents(
      color, static_cast<NSColor *>(NSWorkspace::sharedWorkspace()->fileLabelColors()->objectAtIndex(6))));
}

}  // namespace
