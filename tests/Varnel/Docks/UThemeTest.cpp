// Theme bundles: the table of built-in and installed themes with inheritance
// and its faults, typed readings of outside input, and the theme's drawing
// probed on small bitmaps.

#include <gtest/gtest.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Docks/ThemeTestAccess.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "VarnelTestSupport.h"

using varneltest::CanvasBitmap;
using varneltest::SquareBadge;

namespace {

std::string UTF8(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "<none>";
  char buffer[1024] = {};
  CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

// Writes "<folder>/<bundle>/properties.plist" with the dictionary's body;
// nullptr writes no properties file at all.
void WriteTheme(const std::string &folder, const std::string &bundle, const char *body) {
  // The bundle's folder is made even when the body is null. That is how a test gets a bundle with
  // no properties file, or one where it puts its own entry at that path.
  std::filesystem::create_directories(folder + "/" + bundle);
  if (!body) return;
  testsupport::WriteFile(folder + "/" + bundle + "/properties.plist",
                         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") +
                             body + "</dict></plist>\n");
}

// Gives a fragment of a plist body, so it can be joined with further keys. It returns a
// std::string so that a string literal can be added to it directly.
std::string Inherit(const char *parent) { return std::string("<key>inherit</key><string>") + parent + "</string>"; }

// Keeps the table's own order, and the tests compare it as it stands. The expected lists are
// sorted by name across both folders: Base of the built-in folder comes before Child and Middle of
// the data folder.
std::vector<std::string> ThemeNames() {
  std::vector<std::string> names;
  TObjectArray *themes = TTheme::Standard();
  for (CFIndex i = 0; i < themes->Count(); ++i)
    names.push_back(static_cast<TTheme *>(themes->GetObjectValue(i))->GetName().str());
  return names;
}

// Each test gets two scratch folders and a scripted presenter, which records the alerts in place
// of a user's answer. The pool is declared first and so is destroyed last, after the presenter and
// the strings.
class ThemeTest : public ::testing::Test {
 protected:
  // The table-driven tests also call this by hand for each case. They count on empty folders, as
  // the names expected in one case leave out the bundles written by the case before.
  void SetUp() override {
    builtIn = testsupport::MakeScratchFolder("builtin");
    data = testsupport::MakeScratchFolder("data");
  }
  // The theme table is reached through static functions and would outlive the fixture, so each
  // test unloads it. Tests that call this at the end of a loop have it run again by the framework,
  // so a second call in a row must do no harm.
  void TearDown() override { UTheme::UnloadStandardThemes(); }
  // The order of the folders matters: a theme of the data folder, named second, takes the place of
  // a built-in theme of the same name.
  void Load() { UTheme::LoadThemeTable({builtIn, data}); }
  // Joins each alert's header and message as "header: message", in the order the alerts were
  // shown, so that one comparison checks text, number and order.
  std::vector<std::string> Alerts() const {
    std::vector<std::string> texts;
    for (CFDictionaryRef shown : presenter.shown)
      texts.push_back(UTF8(CFDictionaryGetValue(shown, kCFUserNotificationAlertHeaderKey)) + ": " +
                      UTF8(CFDictionaryGetValue(shown, kCFUserNotificationAlertMessageKey)));
    return texts;
  }

  NSAutoreleasePool pool;
  CFUserNotificationScriptedPresenter presenter;
  std::string builtIn, data;
};

// Each row writes its bundles, loads the table and probes one integer key. A key that nobody sets
// reads as 0. In the row with cycles, One and Two name each other and both drop out. Three only
// points at One, so its alert speaks of a parent that isn't installed rather than of a cycle.
TEST_F(ThemeTest, LoadingTable) {
  // In a row's bundles the body "-" means no properties file, while an empty body writes a valid
  // file with an empty dictionary. The members builtIn and data hold a row's bundles and are not
  // the fixture's folders of the same names.
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> builtIn, data;  // bundle, plist body ("-": none)
    std::vector<std::string> names;
    const char *probeTheme, *probeKey;
    int probeValue;
    std::vector<std::string> alerts;
  } cases[] = {
      {"the data folder replaces a built-in theme of the same name",
       {{"Default.vltheme", "<key>fixedSize</key><integer>32</integer>"}},
       {{"Default.vltheme", "<key>fixedSize</key><integer>48</integer>"}},
       {"Default"}, "Default", "fixedSize", 48, {}},
      {"a child listed before its parent inherits; its own values win",
       {{"Alpha.vltheme", Inherit("Zeta") + "<key>itemMargin</key><integer>3</integer>"},
        {"Zeta.vltheme", "<key>itemMargin</key><integer>9</integer><key>contentMargin</key><integer>7</integer>"}},
       {}, {"Alpha", "Zeta"}, "Alpha", "contentMargin", 7, {}},
      {"a grandchild across both folders",
       {{"Base.vltheme", "<key>badgePadding</key><integer>11</integer>"}},
       {{"Child.vltheme", Inherit("Middle")}, {"Middle.vltheme", Inherit("Base")}},
       {"Base", "Child", "Middle"}, "Child", "badgePadding", 11, {}},
      {"an extension in capitals is no theme",
       {{"Shout.VLTHEME", "<key>fixedSize</key><integer>1</integer>"}, {"Quiet.vltheme", ""}},
       {}, {"Quiet"}, "Quiet", "fixedSize", 0, {}},
      {"a bundle without properties.plist loads empty",
       {{"Bare.vltheme", "-"}}, {}, {"Bare"}, "Bare", "itemMargin", 0, {}},
      {"a faulty theme of the data folder leaves the built-in one of its name in place",
       {{"Default.vltheme", "<key>fixedSize</key><integer>32</integer>"}, {"Dark.vltheme", Inherit("Default")}},
       {{"Default.vltheme", Inherit("NoSuchTheme") + "<key>fixedSize</key><integer>48</integer>"}},
       {"Dark", "Default"}, "Dark", "fixedSize", 32,
       {"Theme Error: The theme Default is trying to inherit from a theme (NoSuchTheme) which hasn't been installed."}},
      {"a missing parent leaves the theme out after the alert",
       {{"Orphan.vltheme", Inherit("Nowhere")}, {"Default.vltheme", ""}},
       {}, {"Default"}, "Default", "fixedSize", 0,
       {"Theme Error: The theme Orphan is trying to inherit from a theme (Nowhere) which hasn't been installed."}},
      {"a cycle leaves its themes out, and those that inherit from them",
       {{"One.vltheme", Inherit("Two")}, {"Two.vltheme", Inherit("One")}, {"Three.vltheme", Inherit("One")},
        {"Self.vltheme", Inherit("Self")}, {"Default.vltheme", ""}},
       {}, {"Default"}, "Default", "fixedSize", 0,
       {"Theme Error: The theme One is trying to inherit from a theme (Two) which inherits from it in turn.",
        "Theme Error: The theme Self is trying to inherit from a theme (Self) which inherits from it in turn.",
        "Theme Error: The theme Three is trying to inherit from a theme (One) which hasn't been installed.",
        "Theme Error: The theme Two is trying to inherit from a theme (One) which inherits from it in turn."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once before the body. Running it again gives this case
    // its own folders, so that bundles of earlier cases can't be loaded with it.
    SetUp();
    // The presenter belongs to the fixture and lives through all the cases, so alerts of the
    // previous case would otherwise be counted here.
    presenter.shown.clear();
    // The plain builtIn is the fixture's folder path, c.builtIn the row's list of bundles.
    for (const auto &[bundle, body] : c.builtIn) WriteTheme(builtIn, bundle, body == "-" ? nullptr : body.c_str());
    for (const auto &[bundle, body] : c.data) WriteTheme(data, bundle, body == "-" ? nullptr : body.c_str());
    // The capture has to stand before Load, because the messages checked below are printed while
    // the table is being loaded.
    StdoutCapture capture;
    Load();
    const std::string output = capture.Text();
    EXPECT_EQ(ThemeNames(), c.names);
    TTheme *theme = TTheme::FindTheme(c.probeTheme);
    // A failed ASSERT leaves the whole test, so the cases after it don't run. The framework's own
    // TearDown still unloads the table.
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->GetIntegerProperty(c.probeKey), c.probeValue);
    EXPECT_EQ(Alerts(), c.alerts);
    // The prefix "Theme Error: " is 13 characters long, so substr(13) leaves the message alone,
    // such as "The theme Orphan is trying to inherit ...". The header is not looked for in the
    // output.
    for (const std::string &alert : c.alerts)
      EXPECT_NE(output.find(alert.substr(13)), std::string::npos) << output;  // also on standard output
    TearDown();
  }
}

// Colours are written as {{red, green}, {blue, alpha}}. Blue replaces the parent's red with {{0,
// 0}, {1, 1}}, an opaque blue, and takes itemMargin 5 from Default because it doesn't set that key
// itself.
TEST_F(ThemeTest, OwnValuesWinAndParentsAreSharedNotChanged) {
  WriteTheme(builtIn, "Default.vltheme",
             "<key>textColor</key><string>{{1, 0}, {0, 1}}</string><key>itemMargin</key><integer>5</integer>");
  // The joined string is a temporary, which lives until the end of this statement, so the pointer
  // from c_str() holds for the length of the call.
  WriteTheme(data, "Blue.vltheme", (Inherit("Default") + "<key>textColor</key><string>{{0, 0}, {1, 1}}</string>").c_str());
  Load();
  TTheme *blue = TTheme::FindTheme("Blue");
  TTheme *standard = TTheme::FindTheme("Default");
  ASSERT_TRUE(blue && standard);
  EXPECT_EQ(blue->GetIntegerProperty("itemMargin"), 5);
  EXPECT_EQ(blue->GetTextColor()->blueComponent(), 1);
  // Merging must not write into the parent. Default keeps its red and gains no "inherit" key from
  // the child.
  EXPECT_EQ(standard->GetTextColor()->redComponent(), 1);
  EXPECT_FALSE(standard->IsPropertySet("inherit"));
}

// The same rules on parents hold for a single theme added after the table was loaded: a good one
// joins the table, while one with a missing parent or a cycle returns null and leaves no entry.
TEST_F(ThemeTest, InstallingAThemeChecksItsParent) {
  WriteTheme(builtIn, "Default.vltheme", "<key>itemMargin</key><integer>5</integer>");
  Load();
  // This folder is not one of the two that Load reads, so its themes can enter the table only
  // through LoadTheme.
  const std::string folder = testsupport::MakeScratchFolder("install");
  WriteTheme(folder, "Good.vltheme", Inherit("Default").c_str());
  WriteTheme(folder, "Bad.vltheme", Inherit("Gone").c_str());
  WriteTheme(folder, "Loop.vltheme", Inherit("Loop").c_str());
  // The last argument, 0, is the encoding kCFStringEncodingMacRoman, which reads a path of plain
  // ASCII characters unchanged.
  TTheme *good = TTheme::LoadTheme(CFStringCreateWithCString(nullptr, (folder + "/Good.vltheme").c_str(), 0));
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->GetIntegerProperty("itemMargin"), 5);
  // The returned pointer is the table's own entry, not a second copy of the theme.
  EXPECT_EQ(TTheme::FindTheme("Good"), good);
  for (const char *name : {"Bad", "Loop"}) {
    CFStringRef path = CFStringCreateWithCString(nullptr, (folder + "/" + name + ".vltheme").c_str(), 0);
    TTheme *loaded = nullptr;
    {
      // The inner block ends the capture before the checks below, whose failure messages go to
      // standard output as well.
      StdoutCapture quiet;
      loaded = TTheme::LoadTheme(path);
    }
    EXPECT_EQ(loaded, nullptr) << name;
    CFRelease(path);
    EXPECT_EQ(TTheme::FindTheme(name), nullptr) << name;
  }
  // One alert for each refused theme: Bad for its missing parent, Loop for naming itself.
  EXPECT_EQ(presenter.shown.size(), 2u);
  EXPECT_EQ(ThemeNames(), (std::vector<std::string>{"Default", "Good"}));
}

// Bad input falls into two groups. A value of the wrong type reads as if it were absent, with no
// conversion, while a number out of range is pulled to the nearest limit.
TEST_F(ThemeTest, BadInputReadsAsEmptyOrLimited) {
  WriteTheme(builtIn, "Junk.vltheme", nullptr);
  // Written directly because WriteTheme would wrap the text in a complete plist. This one breaks
  // off in the middle of a key, so it can't be parsed at all.
  testsupport::WriteFile(builtIn + "/Junk.vltheme/properties.plist", "<plist><dict><key>fixed");
  WriteTheme(builtIn, "Typed.vltheme",
             "<key>borderRadius</key><string>12</string>"          // a string for a number
             "<key>colorAllowed</key><integer>1</integer>"         // a number for a Boolean
             "<key>textColor</key><integer>3</integer>"            // a number for a colour
             "<key>orientations</key><string>left</string>"        // a string for an array
             "<key>inherit</key><integer>4</integer>"              // no name
             "<key>gradients</key><array><string>x</string></array>"
             "<key>font</key><string>systemFont</string><key>fontSize</key><real>1e9</real>"
             "<key>itemMargin</key><integer>-100000</integer>"
             "<key>badgeSize</key><string>{99999, nan}</string>"
             "<key>backgroundColor</key><string>{{2, -1}, {0.5}}</string>");
  {
    StdoutCapture quiet;
    Load();
  }
  TTheme *junk = TTheme::FindTheme("Junk");
  // A file that can't be parsed doesn't cost the theme its place in the table. It loads with no
  // properties, and the checks below show what is read then: 0, no orientation, white text.
  ASSERT_NE(junk, nullptr);
  EXPECT_EQ(junk->GetIntegerProperty("fixedSize"), 0);
  EXPECT_FALSE(junk->IsOrientationSupported(kDockOrientationBottom));
  EXPECT_EQ(junk->GetTextColor()->whiteComponent(), 1);

  TTheme *typed = TTheme::FindTheme("Typed");
  ASSERT_NE(typed, nullptr);
  // The string "12" is not turned into the number 12, just as the integer 1 below doesn't count as
  // true.
  EXPECT_EQ(TThemeTestAccess::GetRealProperty(typed, "borderRadius"), 0);
  EXPECT_FALSE(typed->IsColorAllowed());
  // An alpha of 0 marks the clear colour, which is what a missing or mistyped colour reads as.
  EXPECT_EQ(TThemeTestAccess::GetRGBColorProperty(typed, "textColor").alpha, 0);
  EXPECT_FALSE(typed->IsOrientationSupported(kDockOrientationLeft));
  // Whole numbers, sizes and the font size are held within 512: -100000 becomes -512, a width of
  // 99999 becomes 512, a font size of 1e9 becomes 512. A height of nan has no nearest limit and
  // reads as 0.
  EXPECT_EQ(typed->GetIntegerProperty("itemMargin"), -512);
  EXPECT_EQ(typed->GetSizeProperty("badgeSize").width, 512);
  EXPECT_EQ(typed->GetSizeProperty("badgeSize").height, 0);
  EXPECT_EQ(typed->GetTitleFont()->pointSize(), 512);
  // Colour parts are held between 0 and 1. From {{2, -1}, {0.5}} red 2 becomes 1, green -1 becomes
  // 0, blue stays 0.5 and the absent alpha reads as 0.
  const ATSURGBAlphaColor background = TThemeTestAccess::GetRGBColorProperty(typed, "backgroundColor");
  EXPECT_EQ(background.red, 1);
  EXPECT_EQ(background.green, 0);
  EXPECT_EQ(background.blue, 0.5f);
  EXPECT_EQ(background.alpha, 0);
  // Drawing with such a theme ends and draws nothing outside its bitmap.
  Bitmap bitmap(20, 20);
  // Here the bad values meet the drawing code: a gradients entry that is a string and not a
  // dictionary, and a title font of 512 points for a rect of 20 by 20.
  typed->DrawBackground(bitmap.context(), kDockOrientationBottom, 64, true, false, {}, 1, CGRectMake(2, 2, 16, 16));
  typed->DrawTitle(bitmap.context(), CFSTR("Title"), kDockOrientationLeft, nullptr, {}, 1, CGRectMake(0, 0, 20, 20));
}

// A theme bundle is outside input: its properties file may be a FIFO (which
// would block the dock at every start), a link to an endless device, or far
// too large. Only a regular file of at most 1 MiB is read; anything else
// reads as no properties, with a warning, and the dock starts.
TEST_F(ThemeTest, PropertiesThatAreNoRegularFileOfTheirSizeAreNotRead) {
  struct Case {
    const char *name;
    // Creates the entry at the path of the properties file. A failed ASSERT inside one of these
    // lambdas leaves only the lambda, and the test goes on.
    std::function<void(const std::string &file)> make;
    bool read;
  } cases[] = {
      {"a FIFO", [](const std::string &file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, false},
      {"a link to /dev/zero", [](const std::string &file) { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); },
       false},
      {"a folder", [](const std::string &file) { std::filesystem::create_directory(file); }, false},
      {"one byte over 1 MiB",
       [](const std::string &file) {
         // Spaces after the root element are valid XML, so only the size can keep this file from
         // being read. The padding brings it to 1048577 bytes, one more than 1 << 20.
         const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>fixedSize</key>"
                                  "<integer>40</integer></dict></plist>";
         testsupport::WriteFile(file, head + std::string((1 << 20) + 1 - head.size(), ' '));
       },
       false},
      {"exactly 1 MiB",
       [](const std::string &file) {
         const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>fixedSize</key>"
                                  "<integer>40</integer></dict></plist>";
         // The same content padded to 1048576 bytes. Together with the row above it pins the limit
         // as inclusive.
         testsupport::WriteFile(file, head + std::string((1 << 20) - head.size(), ' '));
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteTheme(builtIn, "Default.vltheme", "");
    // Only the folder is made, as mkfifo, symlink and create_directory need the path of the
    // properties file to be free.
    WriteTheme(data, "Hostile.vltheme", nullptr);
    c.make(data + "/Hostile.vltheme/properties.plist");
    StdoutCapture capture;
    // Opening a FIFO for reading blocks until a writer comes, and /dev/zero has no end, so it is
    // already part of the check that this call returns.
    Load();
    const std::string output = capture.Text();
    // The theme that wasn't read stays in the table with no properties, and Default loads beside
    // it.
    EXPECT_EQ(ThemeNames(), (std::vector<std::string>{"Default", "Hostile"}));
    TTheme *theme = TTheme::FindTheme("Hostile");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->GetIntegerProperty("fixedSize"), c.read ? 40 : 0);
    // Compares "the warning was printed" with "the file was not read", so the row with exactly 1
    // MiB also checks that no warning appears.
    EXPECT_EQ(output.find("Warning: the theme properties " + data + "/Hostile.vltheme/properties.plist could not be "
                          "read") != std::string::npos,
              !c.read)
        << output;
    TearDown();
  }
}

// The array lists names. The integer 2 in it is passed over without spoiling the names beside it.
TEST_F(ThemeTest, OrientationsAndNames) {
  WriteTheme(builtIn, "Sides.vltheme",
             "<key>orientations</key><array><string>left</string><string>bottom</string><integer>2</integer></array>");
  Load();
  TTheme *sides = TTheme::FindTheme("Sides");
  EXPECT_TRUE(sides->IsOrientationSupported(kDockOrientationLeft));
  EXPECT_TRUE(sides->IsOrientationSupported(kDockOrientationBottom));
  EXPECT_FALSE(sides->IsOrientationSupported(kDockOrientationTop));
  // Numbers outside the four sides are accepted as arguments: 7 is not supported and 9 is named
  // "none". The name "none" leads back to -1, not to the number it came from.
  EXPECT_FALSE(sides->IsOrientationSupported(7));
  EXPECT_EQ(UTheme::GetOrientationName(3).str(), "bottom");
  EXPECT_EQ(UTheme::GetOrientationName(9).str(), "none");
  EXPECT_EQ(UTheme::GetNamedOrientation("right"), 1);
  EXPECT_EQ(UTheme::GetNamedOrientation("none"), -1);
  EXPECT_TRUE(UTheme::IsOrientationVertical(1));
  EXPECT_FALSE(UTheme::IsOrientationVertical(2));
}

TEST_F(ThemeTest, AMissingThemeFallsBackToDefault) {
  WriteTheme(builtIn, "Default.vltheme", "");
  Load();
  // Starts as true so that the first call has to clear it. With false the check below would pass
  // even if the call never wrote to it.
  bool fellBack = true;
  EXPECT_EQ(UTheme::FindThemeOrDefault("Default", fellBack), TTheme::FindTheme("Default"));
  EXPECT_FALSE(fellBack);
  EXPECT_TRUE(presenter.shown.empty());
  // Asking for a missing theme hands back Default, sets the flag and shows a single alert at note
  // level. The lookup before it showed none.
  EXPECT_EQ(UTheme::FindThemeOrDefault("Gone", fellBack), TTheme::FindTheme("Default"));
  EXPECT_TRUE(fellBack);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shownFlags[0], kCFUserNotificationNoteAlertLevel);
}

TEST_F(ThemeTest, NeitherTheThemeNorDefaultEndsWithAFailureStatus) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // EXPECT_EXIT, so the Load below also takes place in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both folders are empty, so the table holds neither Gone nor Default, and the lookup ends the
  // process with status 1.
  Load();
  EXPECT_EXIT(
      {
        bool fellBack = false;
        UTheme::FindThemeOrDefault("Gone", fellBack);
      },
      ::testing::ExitedWithCode(1), "");
}

// ---- Drawing ------------------------------------------------------------------------

class ThemeDrawingTest : public ThemeTest {
 protected:
  // Loads a table whose only theme is Probe, with the given plist body. A test that calls this
  // again writes over the same bundle, and calls TearDown in between to drop the table loaded
  // before.
  TTheme *Theme(const std::string &body) {
    WriteTheme(builtIn, "Probe.vltheme", body.c_str());
    Load();
    return TTheme::FindTheme("Probe");
  }
};

// Opaque red in the {{red, green}, {blue, alpha}} form, meant to be followed by further keys.
const char *kRedBody = "<key>backgroundColor</key><string>{{1, 0}, {0, 1}}</string>";

TEST_F(ThemeDrawingTest, BackgroundOpacityIsCappedByTheTheme) {
  TTheme *theme = Theme(std::string(kRedBody) + "<key>opacity</key><real>0.8</real>");
  // The theme's 0.8 is the upper limit: 0.5 passes and gives 0.5 * 255 = 128 rounded, while 0.9
  // and 1 are cut to 0.8 * 255 = 204. A given opacity of 0 stands for none chosen and also takes
  // the theme's 0.8.
  const struct {
    double given;
    int alpha;
  } cases[] = {{0.5, 128}, {0.9, 204}, {0, 204}, {1, 204}};
  for (const auto &c : cases) {
    CanvasBitmap bitmap(20, 20);
    theme->DrawBackground(bitmap.context(), kDockOrientationBottom, 32, false, false, {}, c.given,
                          CGRectMake(2, 2, 16, 16));
    // Pixels hold colour multiplied by alpha, so a pure red has its red equal to its alpha. Near
    // leaves room for rounding.
    EXPECT_TRUE(Near(bitmap.at(10, 10), Pixel{c.alpha, 0, 0, c.alpha})) << c.given << " " << bitmap.at(10, 10);
    EXPECT_EQ(bitmap.at(0, 10), kClear);
  }
}

// A dock's colour tints the body at the theme's opacity; a clear colour (no
// colour chosen) tints nothing, while black does.
TEST_F(ThemeDrawingTest, NoColourTintsNothingAndBlackDarkens) {
  TTheme *theme = Theme(std::string(kRedBody) + "<key>opacity</key><real>1</real><key>colorStyle</key><integer>1</integer>"
                                                "<key>colorOpacity</key><real>0.5</real>");
  // With a colorOpacity of 0.5, black halves the red from 255 to 128, and blue adds 128 of its
  // own. Alpha stays 255 because the body below is opaque. The first two rows differ only in
  // alpha, so it is alpha that tells "no colour" from black.
  const struct {
    ATSURGBAlphaColor color;
    Pixel expected;
  } cases[] = {{{0, 0, 0, 0}, Pixel{255, 0, 0, 255}}, {{0, 0, 0, 1}, Pixel{128, 0, 0, 255}},
               {{0, 0, 1, 1}, Pixel{128, 0, 128, 255}}};
  for (const auto &c : cases) {
    CanvasBitmap bitmap(20, 20);
    theme->DrawBackground(bitmap.context(), kDockOrientationBottom, 32, false, false, c.color, 1,
                          CGRectMake(2, 2, 16, 16));
    EXPECT_TRUE(Near(bitmap.at(10, 10), c.expected)) << c.color.alpha << " " << bitmap.at(10, 10);
  }
}

TEST_F(ThemeDrawingTest, TheBackgroundReachesBeyondTheScreenEdge) {
  // A radius of 6: the rounded corners on the screen edge's side move out of
  // the rect, so the rect's own corner on that side is filled while the
  // opposite corners stay round.
  TTheme *theme = Theme(std::string(kRedBody) + "<key>opacity</key><real>1</real><key>borderRadius</key><real>6</real>");
  // The rect covers pixels 10 to 29 both ways, so its corner pixels lie at 10 and 29. In these
  // bitmaps y grows downwards.
  const CGRect rect = CGRectMake(10, 10, 20, 20);
  const struct {
    int orientation;
    int filledX, filledY;  // a corner pixel on the screen edge's side
    int roundX, roundY;    // a corner pixel away from it
  } cases[] = {
      {kDockOrientationLeft, 10, 10, 29, 29},
      {kDockOrientationRight, 29, 29, 10, 10},
      {kDockOrientationTop, 29, 10, 10, 29},
      {kDockOrientationBottom, 10, 29, 29, 10},
  };
  for (const auto &c : cases) {
    CanvasBitmap bitmap(40, 40);
    theme->DrawBackground(bitmap.context(), c.orientation, 32, false, false, {}, 1, rect);
    EXPECT_EQ(bitmap.at(c.filledX, c.filledY), kRed) << c.orientation;
    // With a radius of 6 the corner pixel lies wholly outside the arc: even its nearest point is
    // about 7.1 from the arc's centre. Smoothing can't touch it, and alpha must be exactly 0.
    EXPECT_EQ(bitmap.at(c.roundX, c.roundY).a, 0) << c.orientation;
    EXPECT_EQ(bitmap.at(20, 20), kRed) << c.orientation;
  }
}

TEST_F(ThemeDrawingTest, ANegativeRadiusDrawsSquareCorners) {
  // A radius of -4 acts like 0. All four corners are filled, and the pixel just outside at (9, 9)
  // shows that the shape didn't grow either.
  TTheme *theme = Theme(std::string(kRedBody) + "<key>opacity</key><real>1</real><key>borderRadius</key><real>-4</real>");
  CanvasBitmap bitmap(40, 40);
  theme->DrawBackground(bitmap.context(), kDockOrientationBottom, 32, false, false, {}, 1, CGRectMake(10, 10, 20, 20));
  for (auto [x, y] : {std::pair{10, 10}, {29, 10}, {10, 29}, {29, 29}}) EXPECT_EQ(bitmap.at(x, y), kRed) << x << "," << y;
  EXPECT_EQ(bitmap.at(9, 9).a, 0);
}

TEST_F(ThemeDrawingTest, GradientsRunFromTheScreenEdgeWithTheEndColourAtTheStart) {
  // End colour blue at the start point (0.5, 0), start colour green at the
  // end point (0.5, 1): for each edge, blue lies at the screen edge.
  TTheme *theme = Theme(
      "<key>opacity</key><real>1</real><key>gradients</key><array><dict>"
      "<key>startColor</key><string>{{0, 1}, {0, 1}}</string><key>endColor</key><string>{{0, 0}, {1, 1}}</string>"
      "<key>startPoint</key><string>{0.5, 0}</string><key>endPoint</key><string>{0.5, 1}</string></dict></array>");
  // The samples lie one pixel inside the rect, which covers 10 to 29. The theme gives one pair of
  // points, and the drawing has to turn it for each edge.
  const struct {
    int orientation;
    int edgeX, edgeY, innerX, innerY;
  } cases[] = {
      {kDockOrientationTop, 20, 11, 20, 28},
      {kDockOrientationBottom, 20, 28, 20, 11},
      {kDockOrientationLeft, 11, 20, 28, 20},
      {kDockOrientationRight, 28, 20, 11, 20},
  };
  for (const auto &c : cases) {
    CanvasBitmap bitmap(40, 40);
    theme->DrawBackground(bitmap.context(), c.orientation, 32, false, false, {}, 1, CGRectMake(10, 10, 20, 20));
    const Pixel edge = bitmap.at(c.edgeX, c.edgeY), inner = bitmap.at(c.innerX, c.innerY);
    // Only the order of the two parts is compared, since the exact mix at a pixel depends on how
    // the gradient is sampled.
    EXPECT_GT(edge.b, edge.g) << c.orientation << " " << edge;
    EXPECT_GT(inner.g, inner.b) << c.orientation << " " << inner;
  }
}

TEST_F(ThemeDrawingTest, TheShadowFallsAwayFromTheScreenEdgeAndOnlyWhenAsked) {
  TTheme *theme = Theme(std::string(kRedBody) +
                        "<key>opacity</key><real>1</real><key>shadowColor</key><string>{{0, 0}, {0, 1}}</string>"
                        "<key>shadowBlur</key><integer>0</integer><key>shadowOffset</key><integer>4</integer>");
  // With no blur and an offset of 4, the shadow is the body moved by 4 pixels. The top dock covers
  // rows 0 to 19 and its shadow shows in 20 to 23, the bottom dock covers 20 to 39 and its shadow
  // shows in 16 to 19. Rows 22 and 17 therefore hold shadow and no body.
  for (bool shadow : {false, true}) {
    CanvasBitmap top(40, 40), bottom(40, 40);
    theme->DrawBackground(top.context(), kDockOrientationTop, 32, shadow, false, {}, 1, CGRectMake(10, 0, 20, 20));
    theme->DrawBackground(bottom.context(), kDockOrientationBottom, 32, shadow, false, {}, 1, CGRectMake(10, 20, 20, 20));
    EXPECT_EQ(top.at(20, 22).a, shadow ? 255 : 0);      // below a top dock
    EXPECT_EQ(bottom.at(20, 17).a, shadow ? 255 : 0);   // above a bottom dock
  }
}

TEST_F(ThemeDrawingTest, TheTitleShadowIsDrawnOnlyAtFullOpacity) {
  // An invisible title colour: whatever shows is the red shadow copy.
  TTheme *theme = Theme(
      "<key>textColor</key><string>{{0, 0}, {0, 0}}</string><key>textShadowColor</key><string>{{1, 0}, {0, 1}}</string>"
      "<key>textShadowOffset</key><string>{0, 1}</string><key>fontSize</key><real>14</real>");
  for (double opacity : {1.0, 0.99}) {
    CanvasBitmap bitmap(80, 24);
    theme->DrawTitle(bitmap.context(), CFSTR("WWW"), kDockOrientationBottom, nullptr, {}, opacity,
                     CGRectMake(0, 0, 80, 24));
    // Counts strongly red pixels. The bound of 20 is low on purpose, so that the test asks for
    // visible letters without depending on the exact shapes of the font.
    int red = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 80; ++x) red += bitmap.at(x, y).r > 128;
    if (opacity == 1)
      EXPECT_GT(red, 20);
    else
      EXPECT_EQ(bitmap.paintedCount(), 0);
  }
}

TEST_F(ThemeDrawingTest, TitlesStandAlongTheirEdge) {
  // A left dock's title runs up the tab: its ink is taller than wide.
  TTheme *theme = Theme("<key>textColor</key><string>{{0, 0}, {0, 1}}</string><key>fontSize</key><real>12</real>");
  for (int orientation : {kDockOrientationLeft, kDockOrientationRight, kDockOrientationTop, kDockOrientationBottom}) {
    const bool vertical = UTheme::IsOrientationVertical(orientation);
    CanvasBitmap bitmap(100, 100);
    theme->DrawTitle(bitmap.context(), CFSTR("MMMMMM"), orientation, nullptr, {}, 1,
                     vertical ? CGRectMake(10, 0, 20, 100) : CGRectMake(0, 10, 100, 20));
    // The box of the painted pixels starts inside out, so the first one sets all four sides. If
    // nothing was painted maxX stays at -1, and the ASSERT below stops the test before an empty
    // box is measured.
    int minX = 100, maxX = -1, minY = 100, maxY = -1;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if (bitmap.at(x, y).a > 0) {
          minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    ASSERT_GE(maxX, 0) << orientation;
    EXPECT_EQ(maxY - minY > maxX - minX, vertical) << orientation;
    // The rect is 20 pixels across its short side, from 10 to 29, and the ink must stay within it.
    // The long side is not checked.
    if (vertical) EXPECT_TRUE(minX >= 10 && maxX < 30) << orientation;
    else EXPECT_TRUE(minY >= 10 && maxY < 30) << orientation;
  }
}

TEST_F(ThemeDrawingTest, TemplateBadgesAreInvertedOnDarkThemesOnly) {
  const std::string badge = "<key>badgeSize</key><string>{12, 12}</string><key>titleImageOpacity</key><real>1</real>";
  // The badge is black, so white inside means it was inverted. That takes both a dark theme and a
  // template image; a full-colour badge on a dark theme stays as it is.
  const struct {
    bool dark, isTemplate;
    Pixel inside;
  } cases[] = {{true, true, kWhite}, {true, false, kBlack}, {false, true, kBlack}};
  for (const auto &c : cases) {
    TTheme *theme = Theme(badge + (c.dark ? "<key>darkStyle</key><true/>" : ""));
    NSImage *image = theme->BadgeImageForDrawing(SquareBadge(c.isTemplate));
    CanvasBitmap bitmap(40, 12);
    theme->DrawBadge(bitmap.context(), image, kDockOrientationBottom, {}, 1, CGRectMake(0, 0, 40, 12),
                     CGRectMake(0, 0, 40, 12));
    EXPECT_EQ(bitmap.at(6, 6), c.inside) << c.dark << c.isTemplate;
    // A clear pixel of the badge must stay clear. An inversion that touched alpha as well would
    // paint the margin.
    EXPECT_EQ(bitmap.at(1, 6), kClear) << "alpha kept";
    TearDown();
  }
}

TEST_F(ThemeDrawingTest, ItemBlendModesAndUnknownModes) {
  // Mode 0 lays red over the blue. Mode 1 multiplies: red (1, 0, 0) times blue (0, 0, 1) is 0 in
  // each part, which is black. Numbers that name no mode, 99 and -3, act like 0.
  const struct {
    int mode;
    Pixel expected;
  } cases[] = {{0, kRed}, {1, kBlack}, {99, kRed}, {-3, kRed}};
  for (const auto &c : cases) {
    TTheme *theme = Theme("<key>blendMode</key><integer>" + std::to_string(c.mode) + "</integer>");
    CanvasBitmap bitmap(4, 4);
    // The blue ground is laid down before the theme sets its blend mode, so the mode acts only on
    // the red fill that follows.
    CGContextSetRGBFillColor(bitmap.context(), 0, 0, 1, 1);
    CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 4, 4));
    theme->ApplyDockItemProperties(bitmap.context());
    CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
    CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 4, 4));
    EXPECT_EQ(bitmap.at(2, 2), c.expected) << c.mode;
    TearDown();
  }
}

TEST_F(ThemeDrawingTest, IndicatorsFollowTheDarkStyle) {
  for (bool dark : {false, true}) {
    TTheme *theme = Theme(dark ? "<key>darkStyle</key><true/>" : "");
    CanvasBitmap bitmap(20, 20);
    theme->DrawSeparator(bitmap.context(), CGRectMake(0, 0, 20, 20), kDockOrientationBottom);
    // The middle of a rect 20 wide falls between columns 9 and 10, so the line may land on either
    // one. The painted one is taken.
    const Pixel line = bitmap.at(10, 10).a ? bitmap.at(10, 10) : bitmap.at(9, 10);
    // On a dark theme red equals alpha at 102, which is white at 0.4 since 0.4 * 255 = 102. On a
    // light theme it is black at about half, alpha 128 with no red.
    EXPECT_EQ(line.a, dark ? 102 : 128) << dark;
    EXPECT_EQ(line.r, dark ? 102 : 0) << dark;
    EXPECT_EQ(bitmap.at(4, 10).a, 0);
    CanvasBitmap dot(20, 20);
    theme->DrawProcessIndicator(dot.context(), CGPointMake(10, 10));
    EXPECT_GT(dot.at(10, 10).a, 128) << dark;
    // The dot is light on a dark theme and dark on a light one. Its exact shade is left open.
    EXPECT_EQ(dot.at(10, 10).r > 128, dark);
    TearDown();
  }
}

}  // namespace

namespace {

TEST_F(ThemeTest, TheShippedThemesLoadAndTheDarkOneInheritsFromDefault) {
  // Reads the themes from the source folder instead of the scratch folders, so a broken plist or a
  // renamed bundle there fails this test.
  UTheme::LoadThemeTable({testsupport::SourceDir() + "/Resources/Themes"});
  EXPECT_EQ(ThemeNames(), (std::vector<std::string>{"Dark", "Default"}));
  TTheme *standard = TTheme::FindTheme("Default");
  TTheme *dark = TTheme::FindTheme("Dark");
  ASSERT_TRUE(standard && dark);
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_FALSE(standard->IsDarkStyle());
  EXPECT_TRUE(dark->IsDarkStyle());
  for (TTheme *theme : {standard, dark})
    for (int orientation = 0; orientation < 4; ++orientation)
      EXPECT_TRUE(theme->IsOrientationSupported(orientation)) << theme->GetName().str() << orientation;
  EXPECT_EQ(dark->GetIntegerProperty("contentMargin"), standard->GetIntegerProperty("contentMargin"));
  // Without this the comparison above would also pass if the key were absent from both themes, as
  // both would read 0.
  EXPECT_GT(standard->GetIntegerProperty("contentMargin"), 0);
  // Only the side of the middle is checked, light text on the dark theme and dark text on the
  // standard one, so the shades can change without breaking the test.
  EXPECT_GT(dark->GetTextColor()->redComponent(), 0.5);
  EXPECT_LT(standard->GetTextColor()->redComponent(), 0.5);
}

}  // namespace
