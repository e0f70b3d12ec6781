// Localized strings with numbered placeholders and resource paths, against a
// small bundle made in the test's temporary folder.
#include <gtest/gtest.h>

#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <filesystem>

#include "CFUtilities.h"
#include "StringTestSupport.h"
#include "TestFolder.h"

using namespace stringtest;

namespace {

// Builds an app bundle on disk for each test and makes it the main bundle. That setting is shared
// by the whole process, so TearDown has to clear it or later tests would look up their strings
// here.
class CFUtilitiesBundle : public testing::Test {
 protected:
  void SetUp() override {
    bundle_ = testsupport::MakeScratchFolder("bundle") + "/Fixture.app";
    const std::string resources = bundle_ + "/Contents/Resources";
    std::filesystem::create_directories(resources + "/en.lproj");
    std::filesystem::create_directories(bundle_ + "/Contents/MacOS");
    testsupport::WriteFile(bundle_ + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>test.fixture</string>"
                           "</dict></plist>\n");
    testsupport::WriteFile(resources + "/en.lproj/Localizable.strings",
                           "/* Texts of the fixture. */\n"
                           "\"Greeting\" = \"Γειά σου ^1, welcome to ^2\";\n"
                           "\"Twelve\" = \"^1 ^2 ^10 ^11 ^12\";\n"
                           "\"Plain\" = \"Πλαίσιο\";\n");
    // Set last, once the property list and the strings are in place, so that lookups find a
    // finished bundle.
    CFBundleSetMainBundlePath(bundle_.c_str());
  }
  void TearDown() override { CFBundleSetMainBundlePath(nullptr); }

  // For results the caller owns: copies the text out before releasing the string. Borrowed strings
  // must not go through here, as they would be released twice. The null check is needed because
  // CFRelease does not accept null.
  static std::string Take(CFStringRef str) {
    const std::string text = Utf8(str);
    if (str) CFRelease(str);
    return text;
  }

  std::string bundle_;
};

TEST_F(CFUtilitiesBundle, LocalizedStringsFillPlaceholders) {
  CFStringRef ana = ::CFSTR("Ana"), varnel = ::CFSTR("Varnel");
  EXPECT_EQ(Take(CFUtilities::CFCopyLocalizedString(ShortString("Plain"))), "Πλαίσιο");
  EXPECT_EQ(Take(CFUtilities::CFCopyLocalizedString(ShortString("Greeting"), {ana, varnel})),
            "Γειά σου Ana, welcome to Varnel");
  // A key the bundle does not translate comes back itself, placeholders filled.
  EXPECT_EQ(Take(CFUtilities::CFCopyLocalizedString(ShortString("Missing ^1 here"), {ana})), "Missing Ana here");
  EXPECT_EQ(Take(CFUtilities::CFCopyLocalizedString(ShortString("Missing"))), "Missing");
  // Without arguments, or with a NULL one, the placeholder stays.
  EXPECT_EQ(Take(CFUtilities::CFCopyLocalizedString(ShortString("Greeting"), {})), "Γειά σου ^1, welcome to ^2");
  // A NULL argument still uses up its place, so varnel fills ^2 and does not move down to ^1.
  EXPECT_EQ(Take(CFUtilities::CFCopyLocalizedString(ShortString("Greeting"), {nullptr, varnel})),
            "Γειά σου ^1, welcome to Varnel");
}

TEST_F(CFUtilitiesBundle, TwelveArgumentsReplaceInOrder) {
  // "^1" is replaced first, so "^10" to "^12" have already become argument
  // one's text followed by a digit when their own turns come.
  std::initializer_list<CFStringRef> arguments = {::CFSTR("A"), ::CFSTR("B"), ::CFSTR("C"), ::CFSTR("D"),
                                                  ::CFSTR("E"), ::CFSTR("F"), ::CFSTR("G"), ::CFSTR("H"),
                                                  ::CFSTR("I"), ::CFSTR("J"), ::CFSTR("K"), ::CFSTR("L")};
  // Filling ^1 gives "A ^2 A0 A1 A2", then ^2 gives the expected text. The arguments C to L find
  // no placeholder left.
  EXPECT_EQ(Take(CFUtilities::CFCopyLocalizedString(ShortString("Twelve"), arguments)), "A B A0 A1 A2");
}

TEST_F(CFUtilitiesBundle, ResourcePaths) {
  // canonical resolves symbolic links on the way to the temporary folder and needs the bundle to
  // exist. SetUp writes no Images/Tab.png, so the path is formed without the file being there.
  const std::string expected = std::filesystem::canonical(bundle_).string() + "/Contents/Resources/Images/Tab.png";
  NSAutoreleasePool pool;
  // Counted after the pool opens and just before the call, so the difference of one below belongs
  // to that call alone.
  const NSUInteger pending = NSAutoreleasePool::pendingObjectCount();
  CFStringRef borrowed = CFUtilities::CFBundleGetResourcePath(ShortString("Images/Tab.png"));
  EXPECT_EQ(Utf8(borrowed), expected);
  EXPECT_EQ(NSAutoreleasePool::pendingObjectCount(), pending + 1);  // borrowed: the pool releases it
  EXPECT_EQ(Take(CFUtilities::CFBundleCopyResourcePath(ShortString("Images/Tab.png"))), expected);
  EXPECT_EQ(Take(CFUtilities::CFBundleCopyResourcePath(ShortString("Εικόνες"))),
            std::filesystem::canonical(bundle_).string() + "/Contents/Resources/Εικόνες");
}

// Runs outside the fixture, so it sets, releases and clears by hand. With no bundle at the path,
// the text lookup falls back to the key with its placeholder filled, while both path lookups
// answer null.
TEST(CFUtilitiesNoBundle, LookupsWithoutAMainBundle) {
  CFBundleSetMainBundlePath((testsupport::TemporaryRoot() + "/no such bundle").c_str());
  CFStringRef text = CFUtilities::CFCopyLocalizedString(ShortString("Key ^1"), {::CFSTR("x")});
  EXPECT_EQ(Utf8(text), "Key x");
  CFRelease(text);
  EXPECT_EQ(CFUtilities::CFBundleGetResourcePath(ShortString("a.png")), nullptr);
  EXPECT_EQ(CFUtilities::CFBundleCopyResourcePath(ShortString("a.png")), nullptr);
  CFBundleSetMainBundlePath(nullptr);
}

}  // namespace
