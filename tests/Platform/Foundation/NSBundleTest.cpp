/*
 * Builds a small application bundle on disk, makes it the main bundle and checks the identifier,
 * paths and localized strings that are read back from it.
 */
#include <Foundation/NSBundle.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/Testing/CFBundleTesting.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so a caller names only the file: writing arrow.png also makes
// Resources/Images.
void WriteBundleFile(const std::string &path, const std::string &contents) {
  fs::create_directories(fs::path(path).parent_path());
  testsupport::WriteFile(path, contents);
}

// Turns null into "(nil)", so a missing value shows up as a readable mismatch and is not
// dereferenced.
std::string BundleText(const NSString *s) { return s ? s->UTF8String() : "(nil)"; }

}

TEST(NSBundle, ResourcesAndLocalizedStringsOfAFixtureBundle) {
  const std::string root = testsupport::MakeScratchFolder("nsbundle") + "/Fixture.app";
  WriteBundleFile(root + "/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<string>com.example.fixture</string><key>CFBundleExecutable</key><string>Fixture</string></dict></plist>");
  WriteBundleFile(root + "/Contents/Resources/Images/arrow.png", "");
  WriteBundleFile(root + "/Contents/Resources/en.lproj/Localizable.strings",
        "/* greeting */\n\"Hello\" = \"Bonjour\";\n\"Quote\" = \"say \\\"hi\\\"\";\n");
  WriteBundleFile(root + "/Contents/SharedSupport/Helper.app/Contents/Info.plist", "");
  // Set before mainBundle() is asked, and after the files exist, so that the answers describe the
  // fixture and not the test program.
  CFBundleSetMainBundlePath(root.c_str());
  NSBundle *bundle = NSBundle::mainBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(BundleText(bundle->bundleIdentifier()), "com.example.fixture");
  EXPECT_EQ(BundleText(bundle->bundlePath()), root);
  EXPECT_EQ(BundleText(bundle->resourcePath()), root + "/Contents/Resources");
  EXPECT_EQ(BundleText(bundle->sharedSupportPath()), root + "/Contents/SharedSupport");
  EXPECT_EQ(BundleText(bundle->pathForResourceOfTypeInDirectory(NSSTR("arrow"), NSSTR("png"), NSSTR("Images"))),
            root + "/Contents/Resources/Images/arrow.png");
  // Without the directory argument, the search does not go down into Images.
  EXPECT_EQ(bundle->pathForResourceOfType(NSSTR("arrow"), NSSTR("png")), nullptr);
  EXPECT_EQ(BundleText(bundle->localizedStringForKeyValueTable(NSSTR("Hello"), nullptr, nullptr)), "Bonjour");
  EXPECT_EQ(BundleText(bundle->localizedStringForKeyValueTable(NSSTR("Quote"), nullptr, nullptr)), "say \"hi\"");
  // A key without an entry answers the given value, or the key itself when that is null.
  EXPECT_EQ(BundleText(bundle->localizedStringForKeyValueTable(NSSTR("Missing"), nullptr, nullptr)), "Missing");
  EXPECT_EQ(BundleText(bundle->localizedStringForKeyValueTable(NSSTR("Missing"), NSSTR("Fallback"), nullptr)), "Fallback");
  CFBundleSetMainBundlePath(nullptr);
}
