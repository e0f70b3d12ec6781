#include <gtest/gtest.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "UScreenFrameConfiguration.h"

namespace {

constexpr ScreenFrameDisplay kLaptopDisplay{7, {1440, 900}};
constexpr ScreenFrameDisplay kMonitorDisplay{9, {2560, 1440}};

TScreenFrameConfiguration *Made(uint32_t id, CGPoint position, CGSize size = {800, 600}) {
  TScreenFrameConfiguration *configuration = TScreenFrameConfiguration::Create(ScreenFrameDisplay{id, size});
  if (position.x != kUndefinedPosition.x || position.y != kUndefinedPosition.y) configuration->SetPosition(position);
  return configuration;
}

TEST(ScreenFrameConfigurationTest, ANewConfigurationHasNoPositionAndArchivesTheUndefinedOne) {
  TScreenFrameConfiguration *configuration = TScreenFrameConfiguration::Create(kLaptopDisplay);
  EXPECT_FALSE(configuration->HasDefinedPosition());
  EXPECT_TRUE(CGPointEqualToPoint(configuration->GetPosition(), CGPointZero));
  EXPECT_EQ(configuration->GetDisplayID(), 7u);
  EXPECT_TRUE(CGRectEqualToRect(configuration->GetBounds(), CGRectMake(0, 0, 1440, 900)));
  EXPECT_TRUE(configuration->ContainsPoint(CGPointMake(1439, 899)));
  EXPECT_FALSE(configuration->ContainsPoint(CGPointMake(1440, 10)));
  TArchiver *archive = configuration->CopyArchive();
  EXPECT_EQ(archive->GetPointValue("position").x, -1);
  EXPECT_EQ(archive->GetPointValue("position").y, -1);
  EXPECT_EQ(archive->GetIntegerValue("displayID"), 7);
  archive->Release();
  configuration->Release();
}

// The active configuration of a list for a display, as a table: the list as
// (display, position) pairs, the display asked for, and what comes back.
TEST(ScreenFrameConfigurationTest, TheActiveConfigurationOfAList) {
  const CGPoint undefined = kUndefinedPosition;
  struct Case {
    const char *name;
    std::vector<std::pair<uint32_t, CGPoint>> list;
    ScreenFrameDisplay display;
    size_t count;       // the list's length afterwards
    size_t index;       // which element answers
    CGPoint position;   // what it answers
    bool defined;
  } cases[] = {
      {"a display the list holds comes back unchanged", {{9, {1, 2}}, {7, {30, 40}}}, kLaptopDisplay, 2, 1, {30, 40}, true},
      {"a new display copies the first configuration naming a display",
       {{0, {5, 5}}, {9, {60, 70}}}, kLaptopDisplay, 3, 2, {60, 70}, true},
      {"without any named display the first is the template", {{0, {5, 6}}, {0, {8, 8}}}, kLaptopDisplay, 3, 2, {5, 6}, true},
      {"a copied undefined position becomes (0, 0)", {{9, undefined}}, kLaptopDisplay, 2, 1, {0, 0}, true},
      {"an empty list gets a configuration of the display", {}, kLaptopDisplay, 1, 0, {0, 0}, false},
  };
  for (const Case &c : cases) {
    NSAutoreleasePool pool;
    TObjectArray *list = TObjectArray::Create();
    for (const auto &[id, position] : c.list) {
      TScreenFrameConfiguration *configuration = Made(id, position);
      list->AppendValue(configuration);
      configuration->Release();
    }
    TScreenFrameConfiguration *active = TScreenFrameConfiguration::ActiveConfiguration(c.display, list);
    ASSERT_NE(active, nullptr) << c.name;
    EXPECT_EQ(size_t(list->Count()), c.count) << c.name;
    EXPECT_EQ(list->GetObjectValue(CFIndex(c.index)), active) << c.name;
    EXPECT_EQ(active->GetDisplayID(), c.display.displayID) << c.name;
    // Bound to the display: a held configuration keeps the size it was bound with.
    const CGSize size = c.index < c.list.size() ? CGSizeMake(800, 600) : c.display.size;
    EXPECT_TRUE(CGRectEqualToRect(active->GetBounds(), CGRectMake(0, 0, size.width, size.height))) << c.name;
    EXPECT_TRUE(CGPointEqualToPoint(active->GetPosition(), c.position)) << c.name;
    EXPECT_EQ(active->HasDefinedPosition(), c.defined) << c.name;
    // The list holds what it answered: asking again neither grows it nor changes the answer.
    EXPECT_EQ(TScreenFrameConfiguration::ActiveConfiguration(c.display, list), active) << c.name;
    EXPECT_EQ(size_t(list->Count()), c.count) << c.name;
    list->Release();
  }
}

TEST(ScreenFrameConfigurationTest, AnArchiveKeepsEverythingAndOneWithoutADisplayBelongsToNone) {
  TScreenFrameConfiguration *configuration = Made(9, CGPointMake(12.5, 300), kMonitorDisplay.size);
  TArchiver *archive = configuration->CopyArchive();
  TObject *decoded = TObjectUnit::AllocateFromArchive(archive);
  auto *copy = dynamic_cast<TScreenFrameConfiguration *>(decoded);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDisplayID(), 9u);
  EXPECT_TRUE(CGPointEqualToPoint(copy->GetPosition(), CGPointMake(12.5, 300)));
  EXPECT_TRUE(CGRectEqualToRect(copy->GetBounds(), CGRectMake(0, 0, 2560, 1440)));
  copy->Release();

  archive->Remove("displayID");
  // A hand-trimmed configuration without its position has none: the object
  // goes to the next free cell, not to the corner.
  archive->Remove("position.x");
  archive->Remove("position.y");
  decoded = TObjectUnit::AllocateFromArchive(archive);
  copy = dynamic_cast<TScreenFrameConfiguration *>(decoded);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDisplayID(), 0u);
  for (const ScreenFrameDisplay &display : {kLaptopDisplay, kMonitorDisplay})
    EXPECT_FALSE(copy->IsDefinedForDisplay(display.displayID));
  EXPECT_FALSE(copy->HasDefinedPosition());
  copy->Release();
  // A position that is not a number, or infinite, is none either: the object
  // would be drawn nowhere.
  const struct {
    double x, y;
  } unplaceable[] = {{std::nan(""), 10}, {10, std::nan("")}, {HUGE_VAL, 10}, {10, -HUGE_VAL}};
  for (const auto &position : unplaceable) {
    archive->SetPointValue("position", CGPointMake(position.x, position.y));
    decoded = TObjectUnit::AllocateFromArchive(archive);
    copy = dynamic_cast<TScreenFrameConfiguration *>(decoded);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->HasDefinedPosition()) << position.x << ", " << position.y;
    copy->Release();
  }
  archive->Release();
  configuration->Release();
}

// Displays come and go (projectors, docking stations): an object keeps the
// configurations of the displays used most recently, and its time of use
// travels with the document.
TEST(ScreenFrameConfigurationTest, TheListKeepsTheDisplaysUsedMostRecently) {
  NSAutoreleasePool pool;
  CFClockSetVirtual(true);
  const CFIndex limit = TScreenFrameConfiguration::kMaximumConfigurations;
  TObjectArray *list = TObjectArray::Create();
  // One configuration read from an older document, without a time of use.
  TScreenFrameConfiguration *old = Made(100, CGPointMake(1, 1));
  list->AppendValue(old);
  old->Release();
  for (uint32_t id = 1; id < uint32_t(limit); ++id) {
    CFClockAdvance(60);
    TScreenFrameConfiguration::ActiveConfiguration(ScreenFrameDisplay{id, {800, 600}}, list);
  }
  ASSERT_EQ(list->Count(), limit);
  CFClockAdvance(60);
  TScreenFrameConfiguration::ActiveConfiguration(ScreenFrameDisplay{1, {800, 600}}, list);  // used again

  auto ids = [&] {
    std::vector<uint32_t> held;
    for (CFIndex i = 0; i < list->Count(); ++i)
      held.push_back(static_cast<TScreenFrameConfiguration *>(list->GetObjectValue(i))->GetDisplayID());
    return held;
  };
  struct Step {
    uint32_t display;
    uint32_t forgotten;
  } steps[] = {{50, 100}, {51, 2}, {52, 3}};
  for (const Step &step : steps) {
    SCOPED_TRACE(step.display);
    CFClockAdvance(60);
    TScreenFrameConfiguration *active =
        TScreenFrameConfiguration::ActiveConfiguration(ScreenFrameDisplay{step.display, {800, 600}}, list);
    const std::vector<uint32_t> held = ids();
    EXPECT_EQ(list->Count(), limit);
    EXPECT_EQ(std::count(held.begin(), held.end(), step.forgotten), 0);
    EXPECT_EQ(std::count(held.begin(), held.end(), 1u), 1) << "used again lately";
    EXPECT_EQ(list->GetObjectValue(list->Count() - 1), active);
  }

  // A list read from a document that holds more keeps as many once used.
  for (uint32_t id = 200; id < 205; ++id) {
    TScreenFrameConfiguration *extra = Made(id, CGPointMake(2, 2));
    list->AppendValue(extra);
    extra->Release();
  }
  CFClockAdvance(60);
  TScreenFrameConfiguration *again =
      TScreenFrameConfiguration::ActiveConfiguration(ScreenFrameDisplay{1, {800, 600}}, list);
  EXPECT_EQ(list->Count(), limit);
  EXPECT_EQ(again->GetDisplayID(), 1u);
  const std::vector<uint32_t> held = ids();
  EXPECT_EQ(std::count(held.begin(), held.end(), 200u), 0) << "never used: forgotten first";

  // The time of use is archived with the configuration.
  TScreenFrameConfiguration *recent = again;
  TArchiver *archive = recent->CopyArchive();
  auto *copy = dynamic_cast<TScreenFrameConfiguration *>(TObjectUnit::AllocateFromArchive(archive));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetLastUsed(), recent->GetLastUsed());
  EXPECT_GT(copy->GetLastUsed(), 0);
  copy->Release();
  archive->Release();
  list->Release();
  CFClockSetVirtual(false);
}

TEST(ScreenFrameConfigurationTest, ShowWritesOneLine) {
  TScreenFrameConfiguration *configuration = Made(7, CGPointMake(10, 20), CGSizeMake(1440, 900));
  StdoutCapture capture;
  configuration->Show();
  EXPECT_EQ(capture.Text(), "7: 10, 20 (1440x900)\n");
  configuration->Release();
}

}  // namespace
