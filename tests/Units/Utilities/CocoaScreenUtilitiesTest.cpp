// The Cocoa unit's screen, colour, defaults and small-value extensions.

#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <string>

#include "CocoaScreenUtilities.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace {


// Reads each element as an NSNumber through an unchecked cast and dereferences the array, so it
// must be non-null and hold nothing but numbers.
std::vector<float> Floats(NSArray *array) {
  std::vector<float> values;
  for (NSObject *o : *array) values.push_back(static_cast<NSNumber *>(o)->floatValue());
  return values;
}

TEST(ColorUtilitiesTest, ComponentsOfEachColourSpace) {
  using namespace ColorUtilities;
  // Quarters and halves are exact in binary, so the components can be compared for equality
  // without a tolerance.
  EXPECT_EQ(Floats(components(NSColor::colorWithDeviceRedGreenBlueAlpha(0.25, 0.5, 0.75, 1))),
            (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
  // A white-and-alpha colour is widened to the four-number form by repeating its white value: 0.5
  // with alpha 0.25 gives 0.5, 0.5, 0.5, 0.25.
  EXPECT_EQ(Floats(components(NSColor::colorWithCalibratedWhiteAlpha(0.5, 0.25))),
            (std::vector<float>{0.5f, 0.5f, 0.5f, 0.25f}));
  // A catalog colour has no components of this form.
  NSArray *none = components(NSColor::controlTextColor());
  // The result is four zeros and not null, so it can go straight back into colorWithComponents,
  // which makes a fully transparent RGB colour of it.
  EXPECT_EQ(Floats(none), (std::vector<float>{0, 0, 0, 0}));
  NSColor *transparent = colorWithComponents(none);
  ASSERT_NE(transparent, nullptr);
  EXPECT_EQ(transparent->alphaComponent(), 0);
  EXPECT_TRUE(isRGBColorSpace(transparent));
}

TEST(ColorUtilitiesTest, ColourFormsThatAreNotFourNumbersGiveNoColour) {
  using namespace ColorUtilities;
  NSNumber *one = NSNumber::numberWithFloat(1);
  EXPECT_EQ(colorWithComponents(nullptr), nullptr);
  EXPECT_EQ(colorWithComponents(NSDictionary::dictionaryWithObjectForKey(one, S("red"))), nullptr);
  EXPECT_EQ(colorWithComponents(NSArray::arrayWithObjects({one, one, one})), nullptr);
  // The count of four is right here, so only the string in third place can cause the refusal.
  EXPECT_EQ(colorWithComponents(NSArray::arrayWithObjects({one, one, S("x"), one})), nullptr);
  NSColor *c = colorWithComponents(NSArray::arrayWithObjects({one, NSNumber::numberWithFloat(0.5), one, one}));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->colorSpaceName()->isEqualToString(NSCalibratedRGBColorSpace));
  EXPECT_FLOAT_EQ(float(c->greenComponent()), 0.5f);
}

TEST(ColorUtilitiesTest, RecordsAdjustmentsAndTests) {
  using namespace ColorUtilities;
  NSColor *c = colorWithRedGreenBlueAlpha(0.2, 0.4, 0.6, 0.8);
  // The record is kept for the round trip below: a colour rebuilt from it has to compare equal to
  // the one it came from.
  const ATSURGBAlphaColor rgb = cgRGB(c);
  EXPECT_FLOAT_EQ(rgb.red, 0.2f);
  EXPECT_FLOAT_EQ(rgb.alpha, 0.8f);
  EXPECT_FLOAT_EQ(cgRGBWithOpacity(c, 0.1).alpha, 0.1f);
  EXPECT_TRUE(compareByRGBComponents(c, colorWithCGRGB(rgb)));
  // The adjustment is added to the colour channels only: blue goes from 0.6 to 0.7 while alpha
  // stays at 0.8.
  NSColor *brighter = colorWithAdjustedRGBValues(c, 0.1);
  EXPECT_NEAR(brighter->blueComponent(), 0.7, 1e-9);
  EXPECT_NEAR(brighter->alphaComponent(), 0.8, 1e-9);
  NSColor *grey = NSColor::colorWithCalibratedWhiteAlpha(0.3, 1);
  // Compares pointers: a grey from a white colour space is handed back as the same object, not as
  // an adjusted copy.
  EXPECT_EQ(colorWithAdjustedRGBValues(grey, 0.1), grey);
  EXPECT_TRUE(isWhite(NSColor::whiteColor()));
  EXPECT_FALSE(isWhite(grey));
  // The test is about the colour space, not the brightness, so a dark grey of 0.3 passes it
  // although isWhite refuses the same colour.
  EXPECT_TRUE(isWhiteColorSpace(grey));
  EXPECT_FALSE(isBlackColorSpace(grey));

  // Capturing starts only now because the whole text is compared, and any earlier output would end
  // up in it.
  StdoutCapture out;
  EXPECT_EQ(invertedColor(c), c);
  EXPECT_EQ(out.Text(), "warning: ColorUtilities.invertedColor is broken.\n");
}

TEST(NSUserDefaultsUtilitiesTest, FontsAndColoursInTheirStoredForms) {
  using namespace NSUserDefaultsUtilities;
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // A device colour goes in and a calibrated one comes out: the numbers survive storing, the
  // original colour space does not.
  setColor(defaults, NSColor::colorWithDeviceRedGreenBlueAlpha(0.25, 0.5, 1, 0.75), S("test.color"));
  NSColor *color = colorForKey(defaults, S("test.color"));
  ASSERT_NE(color, nullptr);
  EXPECT_TRUE(color->colorSpaceName()->isEqualToString(NSCalibratedRGBColorSpace));
  EXPECT_FLOAT_EQ(float(color->redComponent()), 0.25f);
  EXPECT_FLOAT_EQ(float(color->alphaComponent()), 0.75f);
  EXPECT_EQ(colorForKey(defaults, S("test.none")), nullptr);

  // A hand-edited colour of three numbers or a font that is not a dictionary reads as nothing.
  defaults->setObjectForKey(NSArray::arrayWithObjects({NSNumber::numberWithFloat(1), NSNumber::numberWithFloat(1),
                                                       NSNumber::numberWithFloat(1)}),
                            S("test.short"));
  EXPECT_EQ(colorForKey(defaults, S("test.short")), nullptr);
  defaults->setObjectForKey(S("Helvetica"), S("test.badfont"));
  EXPECT_EQ(fontForKey(defaults, S("test.badfont")), nullptr);

  NSFont *font = NSFont::systemFontOfSize(15);
  setFont(defaults, font, S("test.font"));
  NSFont *back = fontForKey(defaults, S("test.font"));
  ASSERT_NE(back, nullptr);
  EXPECT_DOUBLE_EQ(back->pointSize(), 15);
  EXPECT_EQ(fontForKey(defaults, S("test.nofont")), nullptr);

  // A missing key gives an empty array where the colour and font lookups give null, so callers can
  // use the result without a null check.
  EXPECT_EQ(mutableArrayForKey(defaults, S("test.noarray"))->count(), 0u);
  defaults->setObjectForKey(NSArray::arrayWithObjects({S("a")}), S("test.array"));
  NSMutableArray *array = mutableArrayForKey(defaults, S("test.array"));
  // The stored array was built as a plain NSArray, so adding to the result shows that the lookup
  // returns a mutable one.
  array->addObject(S("b"));
  EXPECT_EQ(array->count(), 2u);
}

TEST(NSDictionaryPascalHelpersTest, TypedLookupsByShortStringKey) {
  using namespace NSDictionaryPascalHelpers;
  // The list alternates value and key, value first: 12 is stored under "n" and the empty array
  // under "a".
  NSDictionary *d = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithInt(12), S("n"), S("text"), S("s"), NSNumber::numberWithBool(true), S("b"),
       NSArray::array(), S("a")});
  EXPECT_TRUE(isSet(d, "n"));
  EXPECT_FALSE(isSet(d, "missing"));
  EXPECT_EQ(NSDictionaryPascalHelpers_intForKey(d, "n"), 12);
  // A missing key reads as zero, the same as a stored zero; isSet is what tells the two apart.
  EXPECT_EQ(NSDictionaryPascalHelpers_intForKey(d, "missing"), 0);
  EXPECT_FLOAT_EQ(NSDictionaryPascalHelpers_floatForKey(d, "n"), 12);
  EXPECT_TRUE(NSDictionaryPascalHelpers_boolForKey(d, "b"));
  EXPECT_FALSE(NSDictionaryPascalHelpers_boolForKey(d, "missing"));
  // A number is turned into its decimal text, while a value with no text form, such as the array
  // under "a", gives an empty string.
  EXPECT_EQ(NSDictionaryPascalHelpers_stringForKey(d, "n").str(), "12");
  EXPECT_EQ(NSDictionaryPascalHelpers_stringForKey(d, "s").str(), "text");
  EXPECT_EQ(NSDictionaryPascalHelpers_stringForKey(d, "a").str(), "");
  EXPECT_NE(NSDictionaryPascalHelpers_arrayForKey(d, "a"), nullptr);
  // A value of another type gives null instead of a wrongly cast pointer.
  EXPECT_EQ(NSDictionaryPascalHelpers_arrayForKey(d, "s"), nullptr);
}

TEST(SmallValueUtilitiesTest, NumbersShadowsTimersAndObjects) {
  // This value is 2^64 - 16, above the signed 64-bit range. Handled as signed it would be -16, so
  // it shows that the full unsigned range survives.
  NSNumber *big = NSNumberUtilities::numberWithUInt64(0xFFFFFFFFFFFFFFF0ULL);
  EXPECT_EQ(NSNumberUtilities::uint64Value(big), 0xFFFFFFFFFFFFFFF0ULL);
  EXPECT_EQ(NSNumberUtilities::cfType(big), big->cf());
  EXPECT_DOUBLE_EQ(NSShadowUtilities::shadowWithBlurRadius(3)->shadowBlurRadius(), 3);

  NSTimer *none = nullptr;
  // The function takes the address of the pointer so that it can clear it, and it accepts a
  // pointer that is already null.
  NSTimerUtilities::invalidateAndRelease(&none);
  EXPECT_EQ(none, nullptr);
  // The retain gives the test a reference of its own, which invalidateAndRelease then gives up.
  // Without it the call would release a reference that the test doesn't hold.
  auto *timer = static_cast<NSTimer *>(NSTimer::timerWithTimeIntervalRepeatsBlock(5, false, [](NSTimer *) {})->retain());
  NSTimerUtilities::invalidateAndRelease(&timer);
  EXPECT_EQ(timer, nullptr);

  EXPECT_EQ(NSObjectUtilities::pascalClassName(NSColor::whiteColor()).str(), "NSColor");
  // The address points at no object, so only the pointer's value can be used for the text.
  EXPECT_EQ(NSObjectUtilities::pointerAddressString(reinterpret_cast<void *>(0x10)).str(), "<0x10>");
}

// Screens --------------------------------------------------------------------

TEST(NSScreenUtilitiesTest, OneScreenWithoutReservedSpace) {
  using namespace NSScreenUtilities;
  NSScreen *base = baseScreen();
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(NSEqualRects(boundingFrameForDevices(), base->frame()));
  // The remaining expectations build on this zero: with no menu bar, taking its height off leaves
  // the frame unchanged.
  EXPECT_DOUBLE_EQ(menuBarHeight(), 0);
  EXPECT_TRUE(NSEqualRects(frameExcludingMenuBar(base), base->frame()));
  EXPECT_TRUE(NSEqualRects(localFrame(base), base->frame()));
  EXPECT_EQ(screenForDisplay(displayID(base)), base);
  // Flipping the lowest bit always gives a different id, and with a single screen no other display
  // can match it.
  EXPECT_EQ(screenForDisplay(displayID(base) ^ 1), nullptr);
  EXPECT_TRUE(NSEqualRects(availablePositioningBounds(nullptr), NSScreen::mainScreen()->visibleFrame()));
  // The offscreen screen has no EDID, so no product name.
  EXPECT_EQ(NSIOKitUtilities::localizedScreenName(base), base->productName());
  EXPECT_EQ(NSIOKitUtilities::localizedScreenName(nullptr), nullptr);
}

// Run in a child with two offscreen screens: the primary, and one above it.
TEST(NSScreenUtilitiesTest, PrintTwoScreenGeometryForChildRun) {
  // An ordinary run skips this test. The next test starts the same program again with the variable
  // set and reads what is printed here.
  if (!std::getenv("VARNEL_PRINT_SCREENS")) GTEST_SKIP() << "only in the child run";
  using namespace NSScreenUtilities;
  for (NSObject *o : *NSScreen::screens()) {
    auto *s = static_cast<NSScreen *>(o);
    const NSRect f = s->frame(), l = localFrame(s), m = frameExcludingMenuBar(s);
    // The parent searches for these lines as exact text, so any change to the format has to be
    // made there too. With %g whole numbers print without decimals.
    printf("screen base=%d frame=%g,%g,%g,%g local=%g,%g,%g,%g nomenu=%g,%g,%g,%g\n", s == baseScreen(),
           f.origin.x, f.origin.y, f.size.width, f.size.height, l.origin.x, l.origin.y, l.size.width, l.size.height,
           m.origin.x, m.origin.y, m.size.width, m.size.height);
  }
  const NSRect b = boundingFrameForDevices();
  printf("bounds=%g,%g,%g,%g\n", b.origin.x, b.origin.y, b.size.width, b.size.height);
}

TEST(NSScreenUtilitiesTest, AScreenAboveTheBaseScreenHasANegativeLocalY) {
  const std::string config = testsupport::MakeScratchFolder("screens") + "/screens.json";
  // In this configuration y grows downwards, so -600 puts the second screen directly above the
  // 600-high primary.
  testsupport::WriteFile(config, R"({"screens": [
      {"name": "A-Primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96},
      {"name": "B-Above", "x": 100, "y": -600, "width": 1024, "height": 600, "logicalDpi": 96}]})");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Added to a copy of the current environment, so the child keeps every other setting and only
  // gets past the skip.
  env.insert("VARNEL_PRINT_SCREENS", "1");
  child.setProcessEnvironment(env);
  // The link is resolved in the forked child, which is still this program, so the test binary
  // starts itself. The filter admits the printing test alone; without it the child would run this
  // test too and start further children.
  child.start("/proc/self/exe", {"--gtest_filter=NSScreenUtilitiesTest.PrintTwoScreenGeometryForChildRun",
                                 "-platform", QString::fromStdString("offscreen:configfile=" + config)});
  ASSERT_TRUE(child.waitForFinished(30000));
  const std::string out = child.readAllStandardOutput().toStdString();
  EXPECT_NE(out.find("screen base=1 frame=0,0,800,600 local=0,0,800,600 nomenu=0,0,800,600"), std::string::npos)
      << out;
  // Frames have y growing upwards from the primary's bottom edge, so the upper screen starts at
  // 600. The local frame counts down from the primary's top: 600 - (600 + 600) = -600. The x of
  // 100 is the same in both.
  EXPECT_NE(out.find("screen base=0 frame=100,600,1024,600 local=100,-600,1024,600 nomenu=100,600,1024,600"),
            std::string::npos)
      << out;
  // The union of both screens: the right edge is 100 + 1024 = 1124, beyond the primary's 800, and
  // the heights stack to 600 + 600 = 1200.
  EXPECT_NE(out.find("bounds=0,0,1124,1200"), std::string::npos) << out;
}

}  // namespace
