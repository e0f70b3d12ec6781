/*
 * Checks font creation, name and metric queries, resizing, and the registration of font files for
 * the process. Names pass through a helper that turns a CFString into a std::string, and file
 * paths through one that makes a file URL. The expected names are those of the DejaVu fonts, so
 * these must be installed, the regular one at the path that is copied. What the Create and Copy
 * calls return belongs to the test, which releases it at the end.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <CoreText/CoreText.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestFolder.h"

namespace {

std::string FontText(CFStringRef s) {
  // Room for 255 bytes of UTF-8 and the terminating null, which the names used here stay well
  // below.
  char buffer[256] = {};
  CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

CFURLRef FontFileURL(const std::string &path) {
  // The caller owns the URL and releases it. The length is in bytes, not characters, and false
  // marks the path as a file rather than a folder.
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                 CFIndex(path.size()), false);
}

TEST(CTFont, NamesSizesAndMetrics) {
  CTFontRef font = CTFontCreateWithName(CFSTR("DejaVu Sans-Bold"), 20, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(CTFontGetSize(font), 20);
  CFStringRef full = CTFontCopyFullName(font);
  EXPECT_EQ(FontText(full), "DejaVu Sans-Bold");
  CFStringRef family = CTFontCopyFamilyName(font);
  EXPECT_EQ(FontText(family), "DejaVu Sans");
  EXPECT_GT(CTFontGetAscent(font), 10);
  EXPECT_GT(CTFontGetDescent(font), 2);
  CTFontRef bigger = CTFontCreateCopyWithAttributes(font, 40, nullptr, nullptr);
  // From 20 to 40 points the ascent should double; half a unit is left for rounding.
  EXPECT_NEAR(CTFontGetAscent(bigger), 2 * CTFontGetAscent(font), 0.5);
  EXPECT_EQ(CFGetTypeID(font), CTFontGetTypeID());
  // An unknown family still gives a font that draws.
  CTFontRef fallback = CTFontCreateWithName(CFSTR("No Such Family"), 12, nullptr);
  ASSERT_NE(fallback, nullptr);
  CFStringRef fallbackFamily = CTFontCopyFamilyName(fallback);
  EXPECT_FALSE(FontText(fallbackFamily).empty());
  for (CFTypeRef object : {CFTypeRef(full), CFTypeRef(family), CFTypeRef(bigger), CFTypeRef(font),
                           CFTypeRef(fallback), CFTypeRef(fallbackFamily)})
    CFRelease(object);
}

TEST(CTFontManager, RegistersFontFilesAndRefusesOthers) {
  const std::string folder = testsupport::MakeScratchFolder("fonts");
  const std::string font = folder + "/Bundled.ttf";
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font);
  CFURLRef url = FontFileURL(font);
  CFErrorRef error = nullptr;
  EXPECT_TRUE(CTFontManagerRegisterFontsForURL(url, kCTFontManagerScopeProcess, &error));
  EXPECT_EQ(error, nullptr);
  CFRelease(url);

  const std::string text = folder + "/notes.txt";
  testsupport::WriteFile(text, "not a font");
  url = FontFileURL(text);
  // The error is still null from the successful call above, so the one checked next can only come
  // from this refusal.
  EXPECT_FALSE(CTFontManagerRegisterFontsForURL(url, kCTFontManagerScopeProcess, &error));
  ASSERT_NE(error, nullptr);
  CFRelease(error);
  CFRelease(url);
  EXPECT_FALSE(CTFontManagerRegisterFontsForURL(nullptr, kCTFontManagerScopeProcess, nullptr));
}

}
