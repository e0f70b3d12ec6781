/*
 * Builds a small application bundle on disk and checks that the CFBundle calls find its property
 * list values, folders, resources and localized strings. MakeBundle writes the tree; a test then
 * reaches it by URL, by setting the main bundle's path or through an environment variable. The
 * main bundle is shared state, so the fixture clears its path after each test. The grammar test
 * needs no folder and hands bytes straight to the strings-file parser. Copied and URLPathOf use up
 * the reference they receive, so the result of a Copy call can be passed to them directly.
 */
#include <gtest/gtest.h>

#include <CoreFoundation/Testing/CFBundleTesting.h>

#include <filesystem>

#include "CFTestSupport.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;

// Puts the mark FF FE first and then each unit with its low byte leading: Σ, U+03A3, becomes A3
// 03.
std::string UTF16LEWithBOM(const std::u16string &text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// A bundle folder laid out as the programs ship.
std::string MakeBundle() {
  std::string root = testsupport::MakeScratchFolder("bundle") + "/Test.app";
  fs::create_directories(root + "/Contents/MacOS");
  fs::create_directories(root + "/Contents/Resources/en.lproj");
  fs::create_directories(root + "/Contents/Resources/Images");
  fs::create_directories(root + "/Contents/SharedSupport");
  // MainBundleFromTheTestSeam counts these three keys and compares their values, so a key added
  // here changes its expected count.
  testsupport::WriteFile(root + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>invalid.varnel.test</string>"
                         "<key>CFBundleExecutable</key><string>Test</string>"
                         "<key>CFBundleShortVersionString</key><string>1.2</string></dict></plist>");
  // The doubled backslashes reach the file as single ones, so it is the parser that has to turn \n
  // and \U263A into a line break and ☺.
  testsupport::WriteFile(root + "/Contents/Resources/en.lproj/Localizable.strings",
                         UTF16LEWithBOM(u"/* A comment */\n"
                                        u"\"Hello\" = \"Hallo Σ\";\n"
                                        u"// line comment\n"
                                        u"\"Quote\" = \"say \\\"hi\\\"\\n\\U263A\";\n"
                                        u"bare_key = bare.value;\n"
                                        u"\"Self\";\n"));
  testsupport::WriteFile(root + "/Contents/Resources/en.lproj/Menus.strings", "\"File\" = \"Datei\";\n");
  // The same entry as in Menus but without the semicolon, which makes the whole table unreadable.
  testsupport::WriteFile(root + "/Contents/Resources/en.lproj/Broken.strings", "\"File\" = \"Datei\"\n");
  testsupport::WriteFile(root + "/Contents/Resources/Images/arrow.png", "png");
  testsupport::WriteFile(root + "/Contents/Resources/en.lproj/Prefs.ui", "ui");
  return root;
}

// Takes over one reference, so it must not be given the result of a Get call, which the caller
// doesn't own. The text is taken out before the release because the string may not outlive it.
std::string Copied(CFStringRef s) {
  std::string text = s ? Utf8(s) : "(null)";
  if (s) CFRelease(s);
  return text;
}

// Two references end here: Copied releases the path string, and the URL is released once the path
// has been read from it.
std::string URLPathOf(CFURLRef url) {
  if (!url) return "(null)";
  std::string path = Copied(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  CFRelease(url);
  return path;
}

// Clearing the path in TearDown also covers a test that an ASSERT ends early, so the next one
// doesn't inherit its bundle.
class CFBundleTest : public ::testing::Test {
protected:
  void TearDown() override { CFBundleSetMainBundlePath(nullptr); }
};

TEST_F(CFBundleTest, MainBundleFromTheTestSeam) {
  std::string root = MakeBundle();
  CFBundleSetMainBundlePath(root.c_str());
  CFBundleRef bundle = CFBundleGetMainBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(Utf8(CFBundleGetIdentifier(bundle)), "invalid.varnel.test");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleShortVersionString")))),
            "1.2");
  EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)), 3);
  EXPECT_EQ(URLPathOf(CFBundleCopyBundleURL(bundle)), root);
  EXPECT_EQ(URLPathOf(CFBundleCopyResourcesDirectoryURL(bundle)), root + "/Contents/Resources");
  EXPECT_EQ(URLPathOf(CFBundleCopySharedSupportURL(bundle)), root + "/Contents/SharedSupport");
  EXPECT_EQ(URLPathOf(CFBundleCopyExecutableURL(bundle)), root + "/Contents/MacOS/Test");
}

TEST_F(CFBundleTest, ResourceLookups) {
  std::string root = MakeBundle();
  Owned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(root), kCFURLPOSIXPathStyle, true));
  Owned<CFBundleRef> bundle(CFBundleCreate(nullptr, url));
  ASSERT_TRUE(bundle);
  const std::string resources = root + "/Contents/Resources/";
  EXPECT_EQ(URLPathOf(CFBundleCopyResourceURL(bundle, CFSTR("arrow"), CFSTR("png"), CFSTR("Images"))),
            resources + "Images/arrow.png");
  EXPECT_EQ(URLPathOf(CFBundleCopyResourceURL(bundle, CFSTR("arrow.png"), nullptr, CFSTR("Images"))),
            resources + "Images/arrow.png");
  // No subfolder is named, yet the file lies in en.lproj: the lookup has to search the
  // localization's folder as well.
  EXPECT_EQ(URLPathOf(CFBundleCopyResourceURL(bundle, CFSTR("Prefs"), CFSTR("ui"), nullptr)),
            resources + "en.lproj/Prefs.ui");
  EXPECT_EQ(URLPathOf(CFBundleCopyResourceURL(bundle, CFSTR("missing"), CFSTR("png"), nullptr)), "(null)");
  Owned<CFURLRef> nowhere(CFURLCreateWithFileSystemPath(nullptr, Str(root + "/nope"), kCFURLPOSIXPathStyle, true));
  EXPECT_EQ(CFBundleCreate(nullptr, nowhere), nullptr);
}

TEST_F(CFBundleTest, LocalizedStrings) {
  std::string root = MakeBundle();
  CFBundleSetMainBundlePath(root.c_str());
  CFBundleRef bundle = CFBundleGetMainBundle();
  // `value` is the fallback for a key that isn't found, and a null `table` selects Localizable.
  // With neither an entry nor a fallback, the key itself comes back, as for "File" in NoSuchTable.
  struct Case {
    const char *key;
    CFStringRef value;
    CFStringRef table;
    const char *expected;
  } cases[] = {
      {"Hello", nullptr, nullptr, "Hallo Σ"},
      {"Quote", nullptr, nullptr, "say \"hi\"\n☺"},
      {"bare_key", nullptr, nullptr, "bare.value"},
      {"Self", nullptr, nullptr, "Self"},
      {"Missing", CFSTR("Default"), nullptr, "Default"},
      {"Missing", CFSTR(""), nullptr, "Missing"},
      {"Missing", nullptr, nullptr, "Missing"},
      {"File", nullptr, CFSTR("Menus"), "Datei"},
      {"File", nullptr, CFSTR("NoSuchTable"), "File"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Copied(CFBundleCopyLocalizedString(bundle, Str(c.key), c.value, c.table)), c.expected);
  }
  // The warning about the broken table goes to standard output, so the capture has to start before
  // the lookup. The lookup itself still answers the key, as it does for a table that doesn't
  // exist.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Copied(CFBundleCopyLocalizedString(bundle, CFSTR("File"), nullptr, CFSTR("Broken"))), "File");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning: "), std::string::npos);
  EXPECT_EQ(Copied(CFCopyLocalizedString(CFSTR("Hello"), "greeting")), "Hallo Σ");
}

TEST_F(CFBundleTest, MainBundleFromTheEnvironment) {
  std::string root = MakeBundle();
  // The variable is in place before the path is cleared, so it is found whether the bundle is
  // looked up by that call or by the next one.
  setenv("VARNEL_MAIN_BUNDLE", root.c_str(), 1);
  CFBundleSetMainBundlePath(nullptr);
  EXPECT_EQ(Utf8(CFBundleGetIdentifier(CFBundleGetMainBundle())), "invalid.varnel.test");
  // The fixture resets only the path; the variable would otherwise stay set for later tests.
  unsetenv("VARNEL_MAIN_BUNDLE");
}

TEST_F(CFBundleTest, BundleLessMainBundleFailsCleanly) {
  // A value inherited from the surrounding environment would supply a bundle and defeat this test.
  unsetenv("VARNEL_MAIN_BUNDLE");
  CFBundleSetMainBundlePath(nullptr);
  CFBundleRef bundle = CFBundleGetMainBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(CFBundleGetIdentifier(bundle), nullptr);
  EXPECT_EQ(CFBundleCopyBundleURL(bundle), nullptr);
  EXPECT_EQ(CFBundleCopyResourcesDirectoryURL(bundle), nullptr);
  EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("x"), CFSTR("png"), nullptr), nullptr);
  EXPECT_EQ(Copied(CFBundleCopyLocalizedString(bundle, CFSTR("key"), nullptr, nullptr)), "key");
}

TEST(CFStringsFileTest, Grammar) {
  // `count` is compared only when a table was made, so the 0 in the failing rows is never checked.
  struct Case {
    const char *name;
    std::string text;
    bool ok;
    size_t count;
  } cases[] = {
      {"empty", "", true, 0},
      {"comments only", "/* a */ // b\n", true, 0},
      {"braced dictionary", "{ a = b; \"c d\" = \"e\"; }", true, 2},
      {"missing semicolon", "\"a\" = \"b\"", false, 0},
      {"unterminated string", "\"a\" = \"b;", false, 0},
      {"unterminated comment", "\"a\" = \"b\"; /* x", false, 0},
      {"missing value", "\"a\" = ;", false, 0},
      {"utf8 with bom", "\xEF\xBB\xBF\"κ\" = \"v\";", true, 1},
      {"octal escape", "\"a\" = \"\\101\\212\";", true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Owned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(c.text.data()),
                                       static_cast<CFIndex>(c.text.size())));
    Owned<CFDictionaryRef> table(CFBundleCreateStringsTableFromData(data));
    EXPECT_EQ(bool(table), c.ok);
    if (table) {
      EXPECT_EQ(CFDictionaryGetCount(table), static_cast<CFIndex>(c.count));
    }
  }
  std::string octal = "\"a\" = \"\\101\\212\";";
  Owned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(octal.data()), octal.size()));
  Owned<CFDictionaryRef> table(CFBundleCreateStringsTableFromData(data));
  // The loop above checks only the number of entries; this checks the decoded text. Octal 101 is
  // 65, an A, and octal 212 is 138, which is ä in Mac Roman.
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(table, CFSTR("a")))), "Aä");
}

}  // namespace
