// Screens from Qt's, in the original coordinate space, with display numbers
// that stay the same across runs.

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <cstdlib>
#include <string>

namespace {

// Index 0 is taken as the primary screen, so the array must not be empty; the first test asserts
// the count before it calls this.
NSScreen *Primary() { return static_cast<NSScreen *>(NSScreen::screens()->objectAtIndex(0)); }

TEST(Screens, ThePrimaryScreenSitsAtTheOriginWithYUp) {
  NSArray *screens = NSScreen::screens();
  ASSERT_GE(screens->count(), 1u);
  NSScreen *primary = Primary();
  EXPECT_TRUE(primary->isPrimary());
  const QSize size = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_TRUE(NSEqualRects(primary->frame(), NSMakeRect(0, 0, size.width(), size.height())));
  EXPECT_TRUE(NSContainsRect(primary->frame(), primary->visibleFrame()));
  EXPECT_DOUBLE_EQ(primary->backingScaleFactor(), 1);
  EXPECT_EQ(NSScreen::mainScreen(), primary);
  // Nothing reserves space at the top of the offscreen screen.
  EXPECT_DOUBLE_EQ(NSScreen::menuBarHeight(), 0);
  // The same Qt screen gives the same object.
  EXPECT_EQ(Primary(), primary);
}

TEST(Screens, DeviceDescriptionCarriesTheDisplayNumber) {
  NSScreen *primary = Primary();
  auto *number = static_cast<NSNumber *>(
      primary->deviceDescription()->objectForKey(NSString::stringWithUTF8String("NSScreenNumber")));
  // ASSERT rather than EXPECT, since the next line reads through the pointer and a missing key
  // would crash the run.
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->unsignedIntValue(), primary->displayNumber());
  EXPECT_NE(primary->displayNumber(), 0u);
  EXPECT_EQ(NSScreen::screenWithDisplayNumber(primary->displayNumber()), primary);
  EXPECT_EQ(NSScreen::screenWithDisplayNumber(primary->displayNumber() + 1), nullptr);
  EXPECT_NE(primary->localizedName(), nullptr);
}

// Changes one string at a time against the same base: equal strings must give an equal number, and
// another first or last string a different one.
TEST(Screens, DisplayNumbersDependOnlyOnTheMonitor) {
  const uint32_t a = NSScreen::displayNumberFor("HDMI-1", "Maker", "Model 24", "A1");
  EXPECT_EQ(a, NSScreen::displayNumberFor("HDMI-1", "Maker", "Model 24", "A1"));
  EXPECT_NE(a, NSScreen::displayNumberFor("HDMI-2", "Maker", "Model 24", "A1"));
  EXPECT_NE(a, NSScreen::displayNumberFor("HDMI-1", "Maker", "Model 24", "A2"));
  // Even four empty strings must not give 0, the value DisplayNumberOfAChildRun returns when it
  // finds no number.
  EXPECT_NE(NSScreen::displayNumberFor("", "", "", ""), 0u);
}

// Run by the next test in a child process: prints the primary screen's number.
TEST(Screens, PrintDisplayNumberForChildRun) {
  if (!std::getenv("VARNEL_PRINT_DISPLAY_NUMBER")) GTEST_SKIP() << "only in the child runs";
  printf("display-number=%u\n", Primary()->displayNumber());
}

// Starts this test program again and reads the number it prints; returns 0 if the child's output
// has no such line.
uint32_t DisplayNumberOfAChildRun() {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The variable is added to a copy of this process's environment; without it the child would skip
  // the printing test.
  env.insert("VARNEL_PRINT_DISPLAY_NUMBER", "1");
  child.setProcessEnvironment(env);
  // /proc/self/exe names the running test program itself. The filter keeps the child to the
  // printing test; otherwise it would reach the next test and start children of its own.
  child.start("/proc/self/exe", {"--gtest_filter=Screens.PrintDisplayNumberForChildRun"});
  EXPECT_TRUE(child.waitForFinished(30000));
  const std::string out = child.readAllStandardOutput().toStdString();
  const size_t at = out.find("display-number=");
  if (at == std::string::npos) return 0;
  // 15 is the length of "display-number=", and stoul stops at the line's end: "display-number=42"
  // gives 42.
  return uint32_t(std::stoul(out.substr(at + 15)));
}

TEST(Screens, DisplayNumbersAreTheSameInTwoRuns) {
  const uint32_t first = DisplayNumberOfAChildRun();
  const uint32_t second = DisplayNumberOfAChildRun();
  // Two failed runs would both give 0 and compare equal, so 0 is ruled out first.
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, Primary()->displayNumber());
}

}  // namespace
