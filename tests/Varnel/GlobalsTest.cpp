/*
 * Checks the program's small shared helpers: the popover edge for each dock orientation, the
 * fading of images, and the settings read from user defaults. The image check draws a solid
 * square, fades it and measures the result through one sampled pixel. Tests that touch the
 * defaults run on the controller fixture; each stores a value under its key first and then asks
 * the helper, which has to read the current value.
 */
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSArray.h>

#include "ControllerFixture.h"

namespace {

TEST(Globals, PopoverEdgesFaceAwayFromTheDock) {
  // left, right, top, bottom docks open popovers to max-x, min-x, max-y, min-y.
  const int edges[] = {2, 0, 3, 1};
  for (int orientation = 0; orientation < 4; ++orientation)
    EXPECT_EQ(Globals::CGRectEdgeForOrientation(orientation), edges[orientation]) << orientation;
}

// The alpha of the middle pixel of an image drawn into a small bitmap.
int MiddleAlpha(const NSImage *image) {
  // Four rows of four RGBA pixels, 16 bytes a row. Zeroed, so a pixel that nothing was drawn on
  // reads as alpha 0.
  uint8_t pixels[4 * 4 * 4] = {};
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context =
      CGBitmapContextCreate(pixels, 4, 4, 8, 16, space, kCGImageAlphaPremultipliedLast);
  CGImageRef bitmap = image->CGImageForProposedRect(nullptr, nullptr, nullptr);
  CGContextDrawImage(context, CGRectMake(0, 0, 4, 4), bitmap);
  CGContextRelease(context);
  CGColorSpaceRelease(space);
  // Row 1, column 1, fourth byte: (1 * 4 + 1) * 4 + 3 = 23.
  return pixels[(1 * 4 + 1) * 4 + 3];
}

TEST(Globals, ImagesWithOpacityKeepTheirSizeAndScaleTheirAlpha) {
  NSAutoreleasePool pool;
  NSImage *opaque = new NSImage(NSMakeSize(4, 4));
  opaque->lockFocus();
  CGContextRef focus = NSGraphicsContext::currentContext()->CGContext();
  CGContextSetRGBFillColor(focus, 1, 0, 0, 1);
  CGContextFillRect(focus, CGRectMake(0, 0, 4, 4));
  opaque->unlockFocus();
  // Guards the baseline: the fading below is measured against a fully opaque source.
  ASSERT_EQ(MiddleAlpha(opaque), 255);
  // Half of 255 is 127.5, so the tolerance of 1 lets the helper round either way.
  for (const auto &[opacity, alpha] : {std::pair{0.5, 128}, {0.0, 0}, {1.0, 255}}) {
    NSImage *faded = NSTransparentImageHelper::imageWithOpacity(opaque, opacity);
    EXPECT_EQ(faded->size().width, 4);
    EXPECT_NEAR(MiddleAlpha(faded), alpha, 1) << opacity;
  }
  opaque->release();
}

class GlobalsDefaultsTest : public ControllerTest {};

TEST_F(GlobalsDefaultsTest, HiddenApplicationsAlwaysHoldTheWebPlugInService) {
  const char *plugIn =
      "/System/Library/Frameworks/WebKit.framework/Versions/A/XPCServices/com.apple.WebKit.Plugin.64.xpc";
  NSArray *none = NSApplicationUtilities::hideApplications();
  ASSERT_EQ(none->count(), 1u);
  EXPECT_STREQ(static_cast<NSString *>(none->objectAtIndex(0))->UTF8String(), plugIn);

  NSUserDefaults::standardUserDefaults()->setObjectForKey(NSArray::arrayWithObject(NSSTR("/usr/share/applications/x.desktop")),
                                                          NSSTR("hideApplications"));
  NSArray *some = NSApplicationUtilities::hideApplications();
  // The stored entry keeps its place at index 0, and the plug-in makes the second.
  ASSERT_EQ(some->count(), 2u);
  EXPECT_STREQ(static_cast<NSString *>(some->objectAtIndex(0))->UTF8String(), "/usr/share/applications/x.desktop");
  // The stored preference itself is not changed.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("hideApplications"))->count(), 1u);
}

TEST_F(GlobalsDefaultsTest, InterfaceStyleIsDarkOnlyForTheTextDark) {
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // "dark" shows that case is ignored, "Darker" that a prefix is not enough, and the array that a
  // value of another type counts as not dark.
  const std::pair<NSObject *, bool> cases[] = {
      {NSSTR("Dark"), true}, {NSSTR("dark"), true}, {NSSTR("Light"), false}, {NSSTR("Darker"), false},
      {NSArray::arrayWithObject(NSSTR("Dark")), false},
  };
  for (const auto &[value, dark] : cases) {
    defaults->setObjectForKey(value, NSSTR("AppleInterfaceStyle"));
    EXPECT_EQ(NSApplicationUtilities::isInterfaceStyleDark(), dark) << value->description()->UTF8String();
  }
}

TEST_F(GlobalsDefaultsTest, TheBundleDeclaresNoAppleScriptEntitlement) {
  EXPECT_FALSE(NSApplicationUtilities::isAppleScriptEntitlementEnabled());
}

}  // namespace
