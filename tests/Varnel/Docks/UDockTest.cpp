// Docks: placement records per display, the archive, the geometry with a
// fixture theme and fixed text metrics, the item array and the drawing.

#include <gtest/gtest.h>

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFUserNotification.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "CocoaImageUtilities.h"
#include "DockFixture.h"
#include "Docks/DockTestAccess.h"
#include "Docks/ThemeTestAccess.h"
#include "Items/FileItemTestAccess.h"
#include "Items/UFileItem.h"
#include "CocoaScreenUtilities.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"
#include "Docks/UDock.h"
#include "Docks/UDockEditButton.h"
#include "Items/UDockItem.h"
#include "VarnelTestSupport.h"

namespace {

// Draws the dock once, as the canvas does each time it shows it.
void DrawOnce(TDock *dock) {
  varneltest::CanvasBitmap bitmap(int(dock->GetFrame().size.width), int(dock->GetFrame().size.height));
  dock->Draw(bitmap.context());
}

using docktest::DockTest;
using docktest::ExpectRect;
using docktest::RoundTrip;

// ---- Placement records ---------------------------------------------------------------------

// A record as read from an archive; the display it was made on was 800 x 600
// points unless said otherwise (the screen the tests run on is).
TDockConfiguration *Configuration(uint32_t display, int32_t position, int32_t title,
                                  CGSize size = CGSizeMake(800, 600)) {
  TArchiver *archiver = TArchiver::Create();
  archiver->SetIntegerValue("displayID", static_cast<int32_t>(display));
  if (position != -1) archiver->SetIntegerValue("position", position);
  archiver->SetIntegerValue("titlePosition", title);
  archiver->SetRectValue("bounds", CGRectMake(0, 0, size.width, size.height));
  TDockConfiguration *configuration = TDockConfiguration::Allocate();
  configuration->DecodeData(archiver);
  configuration->Initialize();
  archiver->Release();
  return configuration;
}

TEST_F(DockTest, ConfigurationsRoundTripAndCopyAnUndefinedPositionAsZero) {
  TDockConfiguration *original = Configuration(7, 120, 15);
  TArchiver *archive = original->CopyArchive();
  TDockConfiguration *back = static_cast<TDockConfiguration *>(TObjectUnit::AllocateFromArchive(archive));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPosition(), 120);
  EXPECT_EQ(back->GetTitlePosition(), 15);
  EXPECT_EQ(back->GetDisplayID(), 7u);
  ExpectRect(back->GetBounds(), CGRectMake(0, 0, 800, 600), "bounds");
  TDockConfiguration *undefined = Configuration(8, -1, 0);
  EXPECT_FALSE(undefined->HasDefinedPosition());
  TDockConfiguration *copy = static_cast<TDockConfiguration *>(undefined->Copy());
  EXPECT_TRUE(copy->HasDefinedPosition());
  EXPECT_EQ(copy->GetPosition(), 0);
  for (TObject *object : std::initializer_list<TObject *>{original, back, undefined, copy}) object->Release();
  archive->Release();
}

TEST_F(DockTest, PositionsAreKeptPerDisplay) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  const uint32_t here = dock->GetDisplayID();
  ASSERT_NE(here, 0u);
  TObjectArray *configurations = TDockTestAccess::GetConfigurations(dock);
  TDockConfiguration *other = Configuration(here + 1, 250, 4);  // another display, placed
  TDockConfiguration *fresh = Configuration(here + 2, -1, 0);   // another display, never placed
  configurations->AppendValue(other);
  configurations->AppendValue(fresh);
  dock->SetPosition(333);
  dock->SetTitlePosition(21);
  EXPECT_EQ(dock->GetPosition(), 333);
  EXPECT_EQ(other->GetPosition(), 250);
  EXPECT_EQ(other->GetTitlePosition(), 4);
  EXPECT_EQ(fresh->GetPosition(), 333);
  // The title position asks whether the record's position is defined, and
  // the position was set just before: the record keeps its title position.
  EXPECT_EQ(fresh->GetTitlePosition(), 0);
  other->Release();
  fresh->Release();
}

TEST_F(DockTest, ADisplayNeverPlacedOnTakesAMovesRelativePlaceAlongItsOwnSize) {
  // A dock of three items, 113 points long, on the 800 x 600 canvas; the
  // record of another display of the width given was never placed on (a
  // dock made while the canvas was on a display other than the first). When
  // that display shows the dock again, it stands at the same relative place.
  const struct {
    const char *what;
    double width;
    int32_t position;
    int32_t recorded;
  } cases[] = {
      {"the middle of a wider display", 1600, 400, 800},
      {"the middle of a narrower display", 400, 400, 200},
      {"the left end of a wider display", 1600, 57, 58},
      {"the right end of a narrower display", 400, 743, 343},
      {"a display of the same width", 800, 250, 250},
  };
  for (const auto &c : cases) {
    TDock *dock = MakeDock(kDockOrientationBottom, 3);
    dock->Reposition();
    TDockConfiguration *fresh = Configuration(dock->GetDisplayID() + 1, -1, 0, CGSizeMake(c.width, 600));
    TDockTestAccess::GetConfigurations(dock)->AppendValue(fresh);
    fresh->Release();
    dock->SetPosition(c.position);
    EXPECT_EQ(dock->GetPosition(), c.position) << c.what;
    EXPECT_EQ(fresh->GetPosition(), c.recorded) << c.what;
  }
}

TEST_F(DockTest, ANewDisplayStartsFromTheFirstPlacedRecord) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  TObjectArray *configurations = TDockTestAccess::GetConfigurations(dock);
  ASSERT_EQ(configurations->Count(), 1);
  // The dock's record belongs to a display that is gone; the screen it is on
  // now gets a record of its own with the old one's position.
  TDockConfiguration *gone = Configuration(99999, 123, 9);
  configurations->RemoveAllValues();
  configurations->AppendValue(gone);
  gone->Release();
  EXPECT_EQ(dock->GetPosition(), 123);
  EXPECT_EQ(configurations->Count(), 2);
  EXPECT_EQ(dock->GetActiveConfiguration()->GetTitlePosition(), 9);
  dock->SetPosition(10);
  EXPECT_EQ(gone->GetPosition(), 123);
}

TEST_F(DockTest, ANewDisplayStartsAtTheRelativePlaceOfTheFirstPlacedRecord) {
  // A dock of three items, 113 points long; the record of a display that is
  // gone was made on one of the width given. The screen is 800 points wide.
  const struct {
    const char *what;
    double width;
    int32_t position;
    int32_t started;
  } cases[] = {
      {"a display of the same width", 800, 123, 123},
      {"the middle of a wider display", 1600, 800, 400},
      {"the middle of a narrower display", 400, 200, 400},
      {"the left end of a wider display", 1600, 56, 56},
      {"the right end of a narrower display", 400, 343, 742},
  };
  for (const auto &c : cases) {
    TDock *dock = MakeDock(kDockOrientationBottom, 3);
    TObjectArray *configurations = TDockTestAccess::GetConfigurations(dock);
    TDockConfiguration *gone = Configuration(99999, c.position, 0, CGSizeMake(c.width, 600));
    configurations->RemoveAllValues();
    configurations->AppendValue(gone);
    gone->Release();
    EXPECT_EQ(dock->GetPosition(), c.started) << c.what;
    EXPECT_EQ(gone->GetPosition(), c.position) << c.what;
    // Alone at its edge: the next case's dock makes way for none.
    dock->Remove();
  }
}

// The dock's only record, made when its display was `grown` points larger
// than the screen the tests run on (whose top part the 800 x 600 canvas
// leaves out, as it would a menu bar), with the position given; answers it
// (the dock owns it).
TDockConfiguration *RecordOn(TDock *dock, CGSize grown, int32_t position) {
  const NSRect screen = NSScreen::mainScreen()->frame();
  TObjectArray *configurations = TDockTestAccess::GetConfigurations(dock);
  TDockConfiguration *record = Configuration(
      dock->GetDisplayID(), position, 0,
      CGSizeMake(screen.size.width + grown.width, screen.size.height + grown.height));
  configurations->RemoveAllValues();
  configurations->AppendValue(record);
  record->Release();
  return record;
}

TEST_F(DockTest, ADisplayResizedSinceTheDockWasPlacedShowsItAtTheSameRelativePlace) {
  // Docks of three items, 113 points long, on the 800 x 600 canvas; the
  // record was made when the display was larger by `grown`.
  const struct {
    const char *what;
    int orientation;
    CGSize grown;
    int32_t recorded;
    int32_t shown;
  } cases[] = {
      {"in the middle of a wider display", kDockOrientationBottom, {400, 0}, 600, 400},
      {"at the left end of a wider display", kDockOrientationBottom, {400, 0}, 56, 56},
      {"at the right end of a wider display", kDockOrientationBottom, {400, 0}, 1143, 743},
      {"a third along a narrower display", kDockOrientationTop, {-400, 0}, 152, 285},
      {"on a display it did not fit", kDockOrientationBottom, {-700, 0}, 50, 400},
      {"in the middle of a taller display", kDockOrientationRight, {0, 300}, 450, 300},
      {"on a display of the same size", kDockOrientationBottom, {0, 0}, 250, 250},
  };
  for (const auto &c : cases) {
    TDock *dock = MakeDock(c.orientation, 3);
    TDockConfiguration *record = RecordOn(dock, c.grown, c.recorded);
    dock->Reposition();
    EXPECT_EQ(dock->GetPosition(), c.shown) << c.what;
    const CGRect frame = dock->GetFrame();
    const bool vertical = dock->IsVertical();
    EXPECT_NEAR(vertical ? CGRectGetMidY(frame) : CGRectGetMidX(frame), c.shown, 1) << c.what;
    EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, 800, 600), frame)) << c.what;
    // Drawn there, the dock leaves the place chosen on the other size alone.
    DrawOnce(dock);
    EXPECT_EQ(record->GetPosition(), c.recorded) << c.what;
    dock->Remove();
  }
}

TEST_F(DockTest, AMoveOnAResizedDisplayIsKeptInTheTermsOfTheRecordsSize) {
  TDock *dock = MakeDock(kDockOrientationBottom, 3);
  TDockConfiguration *record = RecordOn(dock, CGSizeMake(400, 0), 600);
  dock->Reposition();
  ASSERT_EQ(dock->GetPosition(), 400);
  // Dragged a quarter into the room the dock leaves free (687 points now):
  // a quarter into the room it had then (1087 points).
  dock->SetPosition(227);
  EXPECT_EQ(record->GetPosition(), 326);
  EXPECT_EQ(dock->GetPosition(), 227);
  // A dock longer than the display fills it: no place along it to keep.
  for (int i = 0; i < 30; ++i) AddItem(dock);
  dock->Reposition();
  EXPECT_EQ(dock->GetFrame().size.width, 800);
  dock->SetPosition(100);
  DrawOnce(dock);
  EXPECT_EQ(record->GetPosition(), 326);
}

// Two docks placed 140 points apart on a display 400 points wider: at the
// same relative places on this one they would stand over each other. One
// makes way for the other here, while both records keep the places chosen,
// where the docks are back when the display has that size again.
TEST_F(DockTest, DocksMakingWayOnAResizedDisplayKeepThePlacesChosen) {
  TDock *left = MakeDock(kDockOrientationBottom, 3, "Left");
  TDock *right = MakeDock(kDockOrientationBottom, 3, "Right");
  TDockConfiguration *leftRecord = RecordOn(left, CGSizeMake(400, 0), 530);
  TDockConfiguration *rightRecord = RecordOn(right, CGSizeMake(400, 0), 670);
  {
    TDock::PlacementBatch batch(layer);
    for (TDock *dock : {left, right}) dock->Reposition();
  }
  const CGRect a = left->GetFrame(), b = right->GetFrame();
  EXPECT_LE(CGRectGetMaxX(a), CGRectGetMinX(b)) << CGRectGetMinX(a) << ".." << CGRectGetMaxX(a) << " over "
                                                << CGRectGetMinX(b) << ".." << CGRectGetMaxX(b);
  for (TDock *dock : {left, right}) DrawOnce(dock);
  EXPECT_EQ(leftRecord->GetPosition(), 530);
  EXPECT_EQ(rightRecord->GetPosition(), 670);
}

TEST_F(DockTest, ADockStandingWhereItsRecordPutsItKeepsTheRecordWhenDrawn) {
  // An empty dock is 75 points long: its frame, in whole points, is half a
  // point short of its centre.
  const struct {
    const char *what;
    int32_t position;
    int32_t kept;
  } cases[] = {
      {"free standing", 400, 400},
      // The constraint pushes it inside the display: that place is kept.
      {"pushed in at the left end", 20, 37},
      {"pushed in at the right end", 790, 762},
  };
  for (const auto &c : cases) {
    TDock *dock = MakeDock(kDockOrientationBottom, 0);
    dock->SetPosition(c.position);
    for (int i = 0; i < 5; ++i) {
      dock->Reposition();
      DrawOnce(dock);
    }
    EXPECT_EQ(dock->GetPosition(), c.kept) << c.what;
  }
}

// ---- Archive ------------------------------------------------------------------------------------

TEST_F(DockTest, ArchiveRoundTrips) {
  TDock *dock = MakeDock(kDockOrientationLeft, 2, "Tools");
  dock->SetColor(ATSURGBAlphaColor{0.25f, 0.5f, 0.75f, 1});
  TArchiver *archive = nullptr;
  TDock *back = RoundTrip(dock, layer, &archive);
  ASSERT_NE(back, nullptr);
  docks.push_back(back);
  EXPECT_EQ(CFStringCompare(back->GetUUID(), dock->GetUUID(), 0), kCFCompareEqualTo);
  EXPECT_EQ(CFStringCompare(back->GetTitle(), CFSTR("Tools"), 0), kCFCompareEqualTo);
  EXPECT_EQ(back->GetOrientation(), kDockOrientationLeft);
  EXPECT_EQ(back->GetItemSize(), 32);
  EXPECT_EQ(back->GetColor().blue, 0.75f);
  EXPECT_EQ(TDockTestAccess::GetConfigurations(back)->Count(), 1);
  EXPECT_EQ(back->GetPosition(), dock->GetPosition());
  EXPECT_EQ(back->GetItems()->Count(), 2);
  ASSERT_NE(back->GetViews(), nullptr);
  EXPECT_EQ(back->GetViews()->Count(), 2);
  // No badge: neither badge key is written.
  EXPECT_FALSE(archive->ContainsKey("badgeImage"));
  EXPECT_FALSE(archive->ContainsKey("badgeImageIsTemplate"));
  EXPECT_FALSE(archive->ContainsKey("groupReferences"));
  archive->Release();

  // Without "uuid" a fresh one; "groupReferences" that were never restored
  // are written back as read.
  archive = dock->CopyArchive();
  archive->Remove("uuid");
  CFStringRef reference = CFSTR("1A2B");
  CFArrayRef references = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&reference), 1, &kCFTypeArrayCallBacks);
  archive->SetValue("groupReferences", references);
  CFRelease(references);
  TDock *fresh = static_cast<TDock *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
  archive->Release();
  ASSERT_NE(fresh, nullptr);
  docks.push_back(fresh);
  EXPECT_NE(CFStringCompare(fresh->GetUUID(), dock->GetUUID(), 0), kCFCompareEqualTo);
  EXPECT_EQ(CFStringGetLength(fresh->GetUUID()), 36);
  archive = fresh->CopyArchive();
  CFTypeRef written = archive->GetValue("groupReferences");
  ASSERT_TRUE(written && CFGetTypeID(written) == CFArrayGetTypeID());
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(written)), 1);
  archive->Release();
}

// The first start's dock, as the shipped workspaces hold it: at the bottom,
// placed on no display yet, so it stands in the middle of the edge.
TEST_F(DockTest, TheShippedDockStandsInTheMiddleOfTheBottomEdge) {
  for (const char *name : {"workspaces@1x", "workspaces@2x"}) {
    const std::string path = std::string(VARNEL_BUNDLE_PATH) + "/Contents/Resources/" + name + ".vlworkspaces";
    CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    TArchiver *file = TArchiver::CreateWithPath(text);
    CFRelease(text);
    ASSERT_EQ(file->Load(), noErr) << name;
    auto child = [](CFTypeRef dictionary, const char *key) -> CFTypeRef {
      if (!dictionary || CFGetTypeID(dictionary) != CFDictionaryGetTypeID()) return nullptr;
      CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
      CFTypeRef value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), k);
      CFRelease(k);
      return value;
    };
    auto first = [](CFTypeRef array) -> CFTypeRef {
      return array && CFGetTypeID(array) == CFArrayGetTypeID() && CFArrayGetCount(static_cast<CFArrayRef>(array)) > 0
                 ? CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), 0)
                 : nullptr;
    };
    CFTypeRef workspace = first(child(file->GetValue("workspaces"), "system.objects"));
    CFTypeRef docksArray = child(child(workspace, "docks"), "system.objects");
    ASSERT_TRUE(docksArray && CFGetTypeID(docksArray) == CFArrayGetTypeID()) << name;
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(docksArray)), 1) << name;
    TArchiver *archive = TArchiver::CreateWithDictionary(static_cast<CFDictionaryRef>(first(docksArray)));
    TDock *dock = static_cast<TDock *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
    archive->Release();
    file->Release();
    ASSERT_NE(dock, nullptr) << name;
    docks.push_back(dock);
    dock->SetLayer(layer);
    dock->Reposition();
    EXPECT_EQ(dock->GetOrientation(), kDockOrientationBottom);
    EXPECT_EQ(dock->GetItemSize(), 48);
    EXPECT_TRUE(dock->IsExpanded());
    EXPECT_NEAR(CGRectGetMidX(dock->GetFrame()), 400, 0.5) << name;
    EXPECT_EQ(CGRectGetMaxY(dock->GetFrame()), 600) << name;
    EXPECT_EQ(dock->GetPosition(), 400) << "now placed";
    EXPECT_EQ(dock->GetThemeName().str(), "Default");
  }
}

TEST_F(DockTest, CollapsedLoadsCollapsedOnlyWithoutAutoHiding) {
  for (bool autoHiding : {false, true}) {
    TDock *dock = MakeDock(kDockOrientationBottom, 0);
    dock->SetAutoHiding(autoHiding);
    dock->SetCollapsed(true, false);
    TDock *back = RoundTrip(dock, layer);
    ASSERT_NE(back, nullptr);
    docks.push_back(back);
    EXPECT_EQ(back->IsCollapsed(), !autoHiding) << autoHiding;
  }
}

TEST_F(DockTest, BadgesRoundTripWithTheirTemplateFlag) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  dock->SetBadgeImage(varneltest::SquareBadge(true, 6, 0));
  TDock *back = RoundTrip(dock, layer);
  ASSERT_NE(back, nullptr);
  docks.push_back(back);
  ASSERT_NE(back->GetBadgeImage(), nullptr);
  EXPECT_TRUE(back->GetBadgeImage()->isTemplate());
  EXPECT_EQ(back->GetBadgeImage()->size().width, 6);
  EXPECT_EQ(ImagePixel(NSImageUtilities::CGImage(back->GetBadgeImage()), 3, 3), kBlack);
}

// ---- Geometry -------------------------------------------------------------------------------------

TEST_F(DockTest, CalculateSize) {
  const std::string longTitle(20, 'X');   // 140 points of text
  const std::string hugeTitle(100, 'W');  // 700 points: more than the display's height
  const struct {
    const char *what;
    int orientation, items;
    std::string title;
    CGSize size;
    bool overflowing;
    double scaled;
  } cases[] = {
      // Horizontal: length = items x (32 + 2) or 64, + 2 x 4 + 3; thickness
      // 32 + 8 + 3 + 20 (the tab) + 1.
      {"empty bottom dock", kDockOrientationBottom, 0, "Dock", {75, 64}, false, 32},
      {"three items", kDockOrientationBottom, 3, "Dock", {113, 64}, false, 32},
      {"a title longer than the items", kDockOrientationTop, 1, longTitle, {150, 64}, false, 32},
      // As thick as its smaller items, like a vertical dock (8 + 24.3 + 3 + 20 + 1).
      {"horizontal overflow thins the dock", kDockOrientationBottom, 30, "Dock", {800, 56}, true,
       (800 - 11) / 30.0 - 2},
      {"empty left dock", kDockOrientationLeft, 0, "Dock", {64, 75}, false, 32},
      {"vertical overflow thins the dock", kDockOrientationLeft, 20, "Dock", {59, 600}, true, (600 - 11) / 20.0 - 2},
      {"the 12-point floor", kDockOrientationRight, 45, "Dock", {44, 600}, true, 12},
      {"an empty dock whose title outgrows the display scales nothing", kDockOrientationLeft, 0, hugeTitle,
       {64, 600}, false, 32},
  };
  for (const auto &c : cases) {
    TDock *dock = MakeDock(c.orientation, c.items, c.title.c_str());
    EXPECT_TRUE(CGSizeEqualToSize(dock->GetSize(), c.size))
        << c.what << ": " << dock->GetSize().width << " x " << dock->GetSize().height;
    EXPECT_EQ(TDockTestAccess::IsOverflowing(dock), c.overflowing) << c.what;
    EXPECT_NEAR(dock->GetScaledItemSize(), c.scaled, 1e-9) << c.what;
    // Alone at its edge: the next case's dock shares it with none.
    dock->Remove();
  }
}

TEST_F(DockTest, FindScreenPosition) {
  // Empty docks centred on an 800 x 600 view: 75 x 64 horizontal, 64 x 75
  // vertical, a tab 20 points thick.
  const struct {
    int orientation;
    CGPoint expanded, collapsed;
  } cases[] = {
      {kDockOrientationBottom, {362.5, 536}, {362.5, 580}},
      {kDockOrientationTop, {362.5, 0}, {362.5, -44}},
      {kDockOrientationLeft, {0, 262.5}, {-44, 262.5}},
      {kDockOrientationRight, {736, 262.5}, {780, 262.5}},
  };
  for (const auto &c : cases) {
    TDock *dock = MakeDock(c.orientation, 0);
    const CGPoint expanded = dock->FindScreenPosition(false), collapsed = dock->FindScreenPosition(true);
    EXPECT_TRUE(CGPointEqualToPoint(expanded, c.expanded))
        << c.orientation << ": " << expanded.x << ", " << expanded.y;
    EXPECT_TRUE(CGPointEqualToPoint(collapsed, c.collapsed))
        << c.orientation << ": " << collapsed.x << ", " << collapsed.y;
  }
}

TEST_F(DockTest, ShrinkingKeepsTheAnchoredEnd) {
  // A left dock of three items is 113 points long; losing one makes it 79.
  const struct {
    const char *what;
    int position;
    int anchored;
    int after;
  } cases[] = {
      {"touching the top", 56, 1, 39},
      {"touching the bottom", 544, 7, 561},
      {"touching neither end", 300, 0, 300},
  };
  for (const auto &c : cases) {
    TDock *dock = MakeDock(kDockOrientationLeft, 3);
    dock->SetPosition(c.position);
    dock->Reposition();
    EXPECT_EQ(dock->GetAnchoredEdge(), c.anchored) << c.what;
    dock->RemoveItem(static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(0)));
    dock->Reposition();
    EXPECT_EQ(dock->GetPosition(), c.after) << c.what;
    if (c.anchored == 1) {
      EXPECT_EQ(dock->GetFrame().origin.y, 0) << c.what;
    }
    if (c.anchored == 7) {
      EXPECT_EQ(CGRectGetMaxY(dock->GetFrame()), 600) << c.what;
    }
  }
  // A dock that spans the whole height keeps its position.
  TDock *full = MakeDock(kDockOrientationRight, 30);
  EXPECT_EQ(full->GetAnchoredEdge(), 3);
  const int position = full->GetPosition();
  full->RemoveItem(static_cast<TDockItemProtocol *>(full->GetItems()->GetObjectValue(0)));
  full->Reposition();
  EXPECT_EQ(full->GetPosition(), position);
}

TEST_F(DockTest, TheFrameChain) {
  TDock *dock = MakeDock(kDockOrientationBottom, 3);
  ExpectRect(dock->GetFrame(), CGRectMake(343, 536, 113, 64), "frame");
  ExpectRect(dock->GetTitleFrame(), CGRectMake(37, 44, 38, 20), "title, centred at the screen edge");
  ExpectRect(dock->GetBackgroundFrame(), CGRectMake(0, 20, 113, 44), "background");
  ExpectRect(dock->GetInteriorFrame(), CGRectMake(3, 23, 107, 41), "interior");
  ExpectRect(dock->GetContentFrame(), CGRectMake(7, 27, 99, 32), "content");
  TDockItemProtocol *middle = static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(1));
  ExpectRect(middle->GetFrame(), CGRectMake(41, 27, 32, 32), "second item");
  ExpectRect(TDockTestAccess::GetItemBoundingFrame(dock, middle), CGRectMake(40, 25, 34, 39), "its bounding frame");
  ExpectRect(dock->GetTargetFrame(), CGRectMake(343, 556, 113, 44), "target");
  ExpectRect(dock->GetPositioningFrame(), CGRectMake(343, 556, 113, 44), "positioning");
  ExpectRect(TDockTestAccess::GetEditButtonFrame(dock, CGSizeMake(16, 16)), CGRectMake(107, 40, 6, 6),
             "edit button, past the items");
  TDockConfiguration *configuration = dock->GetActiveConfiguration();
  EXPECT_TRUE(configuration->ContainsDock(dock));

  // Collapsed, only the tab's strip stays on the display; auto-hiding without
  // "prefersTab" leaves only the off-screen margin of the tab.
  dock->SetCollapsed(true, false);
  ExpectRect(dock->GetFrame(), CGRectMake(343, 580, 113, 64), "collapsed frame");
  ExpectRect(dock->GetTitleFrame(), CGRectMake(37, 0, 38, 20), "collapsed title");
  ExpectRect(dock->GetDisplayFrame(), CGRectMake(380, 580, 38, 20), "collapsed display frame");
  dock->SetAutoHiding(true);
  dock->SetPrefersTab(false);
  EXPECT_EQ(dock->GetTitleFrame().origin.y, 17);
}

TEST_F(DockTest, TabPositionFollowsFreeDocksOnly) {
  TDock *free = MakeDock(kDockOrientationBottom, 3);
  free->SetTitlePosition(5);
  free->Reposition();
  EXPECT_EQ(free->GetTitlePosition(), 37);
  TDock *anchored = MakeDock(kDockOrientationLeft, 3);
  anchored->SetPosition(0);
  anchored->Reposition();
  anchored->SetTitlePosition(5);
  anchored->Reposition();
  EXPECT_EQ(anchored->GetTitlePosition(), 5);
}

TEST_F(DockTest, StackingOrder) {
  TDock *dock = MakeDock(kDockOrientationBottom, 1);
  dock->SetCollapsed(true, false);
  EXPECT_EQ(dock->GetVerticalAxis(), 0);
  dock->SetCollapsed(false, false);
  dock->SetAutoHiding(true);
  dock->UpdateAxis();
  EXPECT_EQ(dock->GetVerticalAxis(), TDockTestAccess::kFrontAxis);
  dock->SetAutoHiding(false);
  dock->SetCollapsed(true, false);
  dock->SetTrackingDrag(true);
  dock->UpdateAxis();
  EXPECT_EQ(dock->GetVerticalAxis(), TDockTestAccess::kFrontAxis);
}

TEST_F(DockTest, ItemLimitEndsForEverySize) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  EXPECT_EQ(dock->GetItemLimit(), 24);  // (800 - 11) / 34, rounded up
  // An item size of 0 with no margin would never advance: a step of at least one point.
  dock->UpdateTheme(TTheme::FindTheme("Tight"));
  dock->SetItemSize(0);
  EXPECT_EQ(dock->GetItemLimit(), 789);
}

TEST_F(DockTest, TrackingFrameLiesInTheGaps) {
  TDock *dock = MakeDock(kDockOrientationBottom, 3);
  const CGRect before = dock->GetTrackingFrame();
  TDockTestAccess::SetInsertionIndex(dock, 0);
  dock->UpdateTrackingFrame();
  ExpectRect(dock->GetTrackingFrame(), CGRectMake(5, 25, 2, 36), "before the first item");
  TDockTestAccess::SetInsertionIndex(dock, 3);
  dock->UpdateTrackingFrame();
  ExpectRect(dock->GetTrackingFrame(), CGRectMake(107, 25, 2, 36), "after the last item");
  TDockTestAccess::SetInsertionIndex(dock, 7);
  dock->UpdateTrackingFrame();
  ExpectRect(dock->GetTrackingFrame(), CGRectMake(107, 25, 2, 36), "unchanged for an index beyond");
  (void)before;
  TDock *vertical = MakeDock(kDockOrientationLeft, 2);
  TDockTestAccess::SetInsertionIndex(vertical, 1);
  vertical->UpdateTrackingFrame();
  const CGRect second = static_cast<TDockItemProtocol *>(vertical->GetItems()->GetObjectValue(1))->GetFrame();
  ExpectRect(vertical->GetTrackingFrame(), CGRectMake(second.origin.x - 2, second.origin.y - 2, 36, 2), "vertical gap");
}

// ---- Items ------------------------------------------------------------------------------------------

// An item that counts the notices of its removal.
class LeavingItem : public varneltest::TestDockItem {
  TOBJECT_CLASS(LeavingItem, varneltest::TestDockItem)
 public:
  void HandleWillRemoveFromDock() override { ++notices; }
  int notices = 0;
};
TOBJECT_IMPLEMENT(LeavingItem)

TEST_F(DockTest, RemovingAnItemTellsItBeforeItLeaves) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  auto *item = TSpriteView::CreateFor<LeavingItem>(dock);
  dock->AppendItem(item);
  item->Release();
  AddItem(dock);
  item->Retain();
  dock->RemoveItem(item);
  EXPECT_EQ(dock->FindItemIndex(item), -1);
  EXPECT_EQ(item->notices, 1) << "told before it leaves";
  item->Release();
  dock->RemoveAllItems();
  EXPECT_EQ(dock->GetItems()->Count(), 0);
}

TEST_F(DockTest, RequestAddItemsStopsAtFortyFive) {
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  TDock *dock = MakeDock(kDockOrientationBottom, 44);
  EXPECT_TRUE(dock->RequestAddItems(1));
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_FALSE(dock->RequestAddItems(2));
  ASSERT_EQ(presenter.shown.size(), 1u);
  // The bundle's own words, with the counts in their places.
  CFStringRef message =
      static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertMessageKey));
  ASSERT_NE(message, nullptr);
  char text[256] = {};
  CFStringGetCString(message, text, sizeof text, kCFStringEncodingUTF8);
  EXPECT_NE(std::string(text).find("at most 45 items, so the 2 new ones"), std::string::npos) << text;
}

TEST_F(DockTest, DataFolderIsMadeWithItsIntermediates) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  NSString *folder = dock->GetDataFolder();
  ASSERT_NE(folder, nullptr);
  const std::string path = folder->UTF8String();
  EXPECT_NE(path.find("/Dock Containers/"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  char uuid[64] = {};
  CFStringGetCString(dock->GetUUID(), uuid, sizeof uuid, kCFStringEncodingUTF8);
  EXPECT_EQ(path.find(uuid), std::string::npos) << "a fresh UUID, not the dock's";
  EXPECT_TRUE(dock->VerifyDataFolder(false));
  std::filesystem::remove_all(path);
  NSString *again = dock->GetDataFolder();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(std::string(again->UTF8String()), path);
}

TEST_F(DockTest, ThemeFallsBackToDefault) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  EXPECT_EQ(dock->GetTheme(), TTheme::FindTheme("Default"));
  EXPECT_EQ(dock->GetThemeName().str(), "Default");
  dock->UpdateTheme(TTheme::FindTheme("Night"));
  EXPECT_EQ(dock->GetThemeName().str(), "Night");
  // Installing a theme of the same name replaces it; the dock follows.
  TTheme *night = TTheme::LoadTheme(TThemeTestAccess::GetBundlePath(TTheme::FindTheme("Night")));
  ASSERT_NE(night, nullptr);
  TObjectUnit::DrainAutoreleaseTable();  // the turn ends; the old theme goes
  EXPECT_EQ(dock->GetTheme(), night);
  TArchiver *archive = dock->CopyArchive();
  archive->SetStringValue("themeName", "Missing");
  TDock *back = static_cast<TDock *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
  archive->Release();
  ASSERT_NE(back, nullptr);
  docks.push_back(back);
  EXPECT_EQ(back->GetTheme(), TTheme::FindTheme("Default"));
  EXPECT_EQ(back->GetThemeName().str(), "Default");
  EXPECT_EQ(presenter.shown.size(), 1u);
}

TEST_F(DockTest, GetTagEdgeIsAProgrammingError) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  EXPECT_ANY_THROW(dock->GetTagEdge());
}

// ---- Drawing -----------------------------------------------------------------------------------------

using varneltest::CanvasBitmap;

TEST_F(DockTest, TheTabIsDrawnAtTheTabOpacity) {
  // A collapsed bottom dock shows its tab in the bottom 20 points.
  const struct {
    double opacity;
    int alpha;
  } cases[] = {{0, 0}, {0.5, 128}, {1, 255}};
  for (const auto &c : cases) {
    TDock *dock = MakeDock(kDockOrientationBottom, 2);
    dock->SetCollapsed(true, false);
    dock->SetTabOpacity(c.opacity);
    // Drawn in local coordinates, where the tab is the title frame.
    CanvasBitmap bitmap(113, 64);
    dock->Draw(bitmap.context());
    const CGRect tab = dock->GetTitleFrame();
    const Pixel inside = bitmap.at(int(CGRectGetMinX(tab)) + 2, int(CGRectGetMidY(tab)));
    EXPECT_NEAR(inside.a, c.alpha, 2) << c.opacity;
  }
}

TEST_F(DockTest, TheBodyDrawsItsBackgroundBehindTheItems) {
  TDock *dock = MakeDock(kDockOrientationBottom, 3);
  CanvasBitmap bitmap(113, 64);
  dock->Draw(bitmap.context());
  const CGRect background = dock->GetBackgroundFrame();
  EXPECT_EQ(bitmap.at(int(CGRectGetMidX(background)), int(CGRectGetMidY(background))), kRed);
  EXPECT_EQ(bitmap.at(int(CGRectGetMidX(background)), int(CGRectGetMinY(background)) - 5).a, 0);
}

TEST_F(DockTest, TemplateBadgesAreInvertedOnceOnDarkThemes) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  NSImage *badge = varneltest::SquareBadge(true);
  dock->SetBadgeImage(badge);
  EXPECT_EQ(TDockTestAccess::GetTabBadgeImage(dock), badge);  // light theme: as is
  dock->UpdateTheme(TTheme::FindTheme("Night"));
  NSImage *inverted = TDockTestAccess::GetTabBadgeImage(dock);
  ASSERT_NE(inverted, badge);
  EXPECT_EQ(TDockTestAccess::GetTabBadgeImage(dock), inverted);  // made once
  EXPECT_EQ(ImagePixel(NSImageUtilities::CGImage(inverted), 6, 6), kWhite);
  EXPECT_EQ(ImagePixel(NSImageUtilities::CGImage(inverted), 0, 0), kClear);
  NSImage *replacement = varneltest::SquareBadge(true);
  dock->SetBadgeImage(replacement);
  NSImage *rebuilt = TDockTestAccess::GetTabBadgeImage(dock);
  EXPECT_NE(rebuilt, replacement);
  EXPECT_EQ(ImagePixel(NSImageUtilities::CGImage(rebuilt), 6, 6), kWhite);
}

}  // namespace

// ---- Edit button -----------------------------------------------------------------------------------

class EditingDock : public TDock {
  TOBJECT_CLASS(EditingDock, TDock)
 public:
  void Edit(CGRect frame) override { edited.push_back(frame); }
  std::vector<CGRect> edited;
};
TOBJECT_IMPLEMENT(EditingDock)

int EditButtons(TDock *dock) {
  int count = 0;
  for (CFIndex i = 0; dock->GetViews() && i < dock->GetViews()->Count(); ++i)
    count += dynamic_cast<TDockEditButton *>(static_cast<TObject *>(dock->GetViews()->GetValue(i))) != nullptr;
  return count;
}

TEST_F(DockTest, TheEditButtonSitsAtTheFarEndOfTheContentAndOpensTheSettings) {
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  ASSERT_NE(TDockEditButton::MoreDetailImage(), nullptr);
  struct Case {
    int orientation;
    int items;
    CGRect frame;
  } cases[] = {
      // Without items: centred across the dock at the content's far end
      // (horizontal), 8 points inside the content's end (vertical).
      {kDockOrientationBottom, 0, CGRectMake(60, 35, 16, 16)},
      {kDockOrientationLeft, 0, CGRectMake(13, 60, 16, 16)},
      // There it would cover the last icon: it takes the room between that
      // icon and the end of the body instead, smaller to fit.
      {kDockOrientationBottom, 3, CGRectMake(107, 40, 6, 6)},
      {kDockOrientationLeft, 3, CGRectMake(18, 107, 6, 6)},
  };
  for (const Case &c : cases) {
    const std::string what = "edit button of edge " + std::to_string(c.orientation) + " with " +
                             std::to_string(c.items) + " items";
    TDock *dock = MakeDock(c.orientation, c.items);
    dock->Reposition();
    ASSERT_EQ(EditButtons(dock), 1) << "made once, by the first layout";
    TDockEditButton *button = TDockTestAccess::GetEditButton(dock);
    ExpectRect(button->GetFrame(), c.frame, what);
    EXPECT_FALSE(button->IsHidden()) << "shown by default";
    if (c.items > 0) {
      EXPECT_TRUE(CGRectContainsRect(dock->GetBackgroundFrame(), button->GetFrame())) << what;
    }
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i)
      EXPECT_FALSE(CGRectIntersectsRect(
          button->GetFrame(), static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(i))->GetFrame()))
          << what << ": covers item " << i;
  }

  // A click asks the dock to edit itself at the button grown by 10 points.
  EditingDock *dock = TSprite::CreateIn<EditingDock>(layer);
  docks.push_back(dock);
  dock->SetOrientation(kDockOrientationBottom);
  dock->SetItemSize(32);
  AddItem(dock);
  dock->Center();
  dock->Reposition();
  TDockEditButton *button = TDockTestAccess::GetEditButton(dock);
  ASSERT_NE(button, nullptr);
  StdoutCapture lines;
  button->HandleMouseEntered(CGPointMake(4, 4));
  int32_t result = -1;
  button->HandleMouseClicked(CGPointMake(4, 4), result);
  button->HandleMouseExited(CGPointMake(40, 40));
  EXPECT_EQ(lines.Text(), "enter\nexit\n");
  EXPECT_EQ(result, kSpriteEventHandled);
  ASSERT_EQ(dock->edited.size(), 1u);
  ExpectRect(dock->edited[0], CGRectInset(button->GetCanvasFrame(), -10, -10), "edit frame");
}

// ---- File items by path -------------------------------------------------------------------------------

TEST_F(DockTest, APathMakesTheFileItemOfItsKind) {
  const std::string home = getenv("HOME");
  const std::string folder = testsupport::MakeScratchFolder("kinds");
  std::filesystem::create_directories(folder + "/Pictures");
  std::filesystem::create_directories(folder + "/Link.webloc");
  testsupport::WriteFile(folder + "/notes.txt", "notes");
  testsupport::WriteFile(folder + "/Site.webloc", "{}");
  testsupport::WriteFile(folder + "/Site.WEBLOC", "{}");
  testsupport::WriteFile(folder + "/editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true\n");
  std::filesystem::permissions(folder + "/editor.desktop", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  testsupport::WriteFile(home + "/in-home.txt", "x");
  struct Case {
    std::string path;
    const char *kind;
  } cases[] = {
      {"/", "TDiskItem"},
      {folder + "/editor.desktop", "TApplicationItem"},
      {folder + "/Pictures", "TFolderItem"},
      {folder + "/Link.webloc", "TFolderItem"},  // a folder before its name
      {folder + "/Site.webloc", "TWebLocationItem"},
      {folder + "/Site.WEBLOC", "TFileItem"},  // the extension is case-sensitive
      {folder + "/notes.txt", "TFileItem"},
      {folder + "/missing.webloc", "TWebLocationItem"},
      {"~/in-home.txt", "TFileItem"},
  };
  for (const Case &c : cases) {
    CFStringRef path = CFStringCreateWithCString(nullptr, c.path.c_str(), kCFStringEncodingUTF8);
    EXPECT_STREQ(TDockTestAccess::FileItemClassForPath(path), c.kind) << c.path;
    CFRelease(path);
  }

  // The item is made by the file item unit for the expanded path, autoreleased.
  // The file item unit installs its maker at start-up.
  TDockItemProtocol *fileItem = TDock::ItemWithPath(CFSTR("~/in-home.txt"), false);
  ASSERT_NE(fileItem, nullptr);
  EXPECT_TRUE(fileItem->IsMember(ShortString("TFileItem")));
  static std::string made;
  const TDock::FileItemMaker installed = TDock::SetFileItemMaker([](const char *kind, NSString *path, bool temporary) -> TDockItemProtocol * {
    made = std::string(kind) + " " + path->UTF8String() + (temporary ? " temporary" : "");
    return TObject::CreateInstance<varneltest::TestDockItem>();
  });
  {
    NSAutoreleasePool inner;
    TDockItemProtocol *item = TDock::ItemWithPath(CFSTR("~/in-home.txt"), true);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetRetainCount(), 1);
  }
  // The file item unit's maker again, for the tests that follow in this process.
  TDock::SetFileItemMaker(installed);
  EXPECT_EQ(made, "TFileItem " + home + "/in-home.txt temporary");
}

// A file item's dock is composited again only when its thumbnail changes: a
// file without previews (none before, none now) leaves the dock's image alone.
TEST_F(DockTest, OnlyAChangedThumbnailCompositesTheDockAgain) {
  const std::string folder = testsupport::MakeScratchFolder("thumbnails");
  testsupport::WriteFile(folder + "/notes.txt", "notes");
  TDock *dock = MakeDock(kDockOrientationBottom, 1);
  TFileItem *item = TFileItem::CreateWithPath(NSString::stringWithUTF8String((folder + "/notes.txt").c_str()));
  dock->AppendItem(item);
  dock->CompositeImage();
  ASSERT_FALSE(dock->NeedsComposite());

  item->HandlePreviewLoaded(TFileItemTestAccess::GetPreviewGeneration(item), nullptr);
  EXPECT_FALSE(dock->NeedsComposite()) << "no thumbnail before or after";

  Bitmap pixels(8, 8);
  CGContextFillRect(pixels.context(), CGRectMake(0, 0, 8, 8));
  CGImageRef image = CGBitmapContextCreateImage(pixels.context());
  item->HandlePreviewLoaded(TFileItemTestAccess::GetPreviewGeneration(item), image);
  EXPECT_TRUE(dock->NeedsComposite()) << "a thumbnail came";
  dock->CompositeImage();
  item->HandlePreviewLoaded(TFileItemTestAccess::GetPreviewGeneration(item), nullptr);
  EXPECT_TRUE(dock->NeedsComposite()) << "the thumbnail went";
  item->Release();
}

// ---- Groups ------------------------------------------------------------------------------------------

// A workspace that finds its docks by uuid.
class GroupWorkspace : public TWorkspaceProtocol {
  TOBJECT_CLASS(GroupWorkspace, TWorkspaceProtocol)
 public:
  void Edit() override {}
  void Close() override {}
  void AppendDock(TDockProtocol *dock) override { docks.push_back(static_cast<TDock *>(dock)); }
  void RemoveDock(TDockProtocol *dock) override { std::erase(docks, dock); }
  TArray *GetDocks() override { return nullptr; }
  TDockProtocol *FindDock(NSString *uuid) override {
    for (TDock *dock : docks)
      if (CFStringCompare(dock->GetUUID(), uuid->cf(), 0) == kCFCompareEqualTo) return dock;
    return nullptr;
  }
  std::vector<TDock *> docks;
};
TOBJECT_IMPLEMENT(GroupWorkspace)

class DockGroupTest : public DockTest {
 protected:
  // A collapsed bottom dock centred at x.
  TDock *Tab(const char *title, int x) {
    TDock *dock = MakeDock(kDockOrientationBottom, 1, title);
    dock->SetPosition(x);
    dock->SetCollapsed(true, false);
    return dock;
  }
  static CGRect TabInCanvas(TDock *dock) { return dock->ConvertRectToCanvas(dock->GetTitleFrame()); }
  static std::string Titles(TDock *root) {
    std::string out;
    for (CFIndex i = 0; i < root->GetGroups()->Count(); ++i) {
      char text[64] = {};
      CFStringGetCString(static_cast<TDock *>(root->GetGroups()->GetObjectValue(i))->GetTitle(), text, sizeof text,
                         kCFStringEncodingUTF8);
      out += std::string(out.empty() ? "" : " ") + text;
    }
    return out;
  }
  // Each tab starts where the one before ends, plus the overlap (-2).
  static void ExpectTabsInARow(TDock *root) {
    for (CFIndex i = 1; i < root->GetGroups()->Count(); ++i) {
      auto *before = static_cast<TDock *>(root->GetGroups()->GetObjectValue(i - 1));
      auto *member = static_cast<TDock *>(root->GetGroups()->GetObjectValue(i));
      EXPECT_EQ(CGRectGetMinX(TabInCanvas(member)), CGRectGetMaxX(TabInCanvas(before)) - 2) << i;
      EXPECT_LE(std::fabs(CGRectGetMidX(TabInCanvas(member)) - CGRectGetMidX(member->GetFrame())), 1)
          << "each dock is centred on its tab, to the point";
    }
  }
};

TEST_F(DockGroupTest, ATabJoinsBeforeOrAfterTheTabItWasDroppedOn) {
  struct Case {
    const char *target;
    int64_t edge;
    const char *order;
    const char *anchor;
  } cases[] = {
      {"A", 1, "A D B", "A"},
      {"B", -1, "A D B", "A"},
      {"B", 1, "A B D", "A"},
      {"A", -1, "D A B", "D"},
  };
  for (const Case &c : cases) {
    TDock *a = Tab("A", 200), *b = Tab("B", 400), *d = Tab("D", 600);
    a->Group(b, 1, nullptr);
    ASSERT_EQ(Titles(a), "A B");
    (std::string(c.target) == "A" ? a : b)->Group(d, c.edge, nullptr);
    EXPECT_EQ(Titles(a), c.order) << c.target << c.edge;
    EXPECT_EQ(TDockTestAccess::GetGroupParent(d), a);
    EXPECT_EQ(b->GetGroups()->Count(), 0);
    for (TDock *dock : {a, b, d}) {
      char anchor[8] = {};
      CFStringGetCString(dock->GetGroupAnchor()->GetTitle(), anchor, sizeof anchor, kCFStringEncodingUTF8);
      EXPECT_STREQ(anchor, c.anchor);
      EXPECT_TRUE(dock->IsGroup());
    }
    ExpectTabsInARow(a);
    // Repositioning any member keeps the row.
    b->Reposition();
    ExpectTabsInARow(a);
    // Ungrouping a member dissolves the whole group; the leading dock stays,
    // and the others, which stood on their tabs beside it, go where they
    // cover no dock.
    TDock *lead = a->GetGroupAnchor();
    const CGRect where = lead->GetFrame();
    b->Ungroup();
    for (TDock *dock : {a, b, d}) {
      EXPECT_FALSE(dock->IsGroup());
      EXPECT_EQ(dock->GetGroupAnchor(), dock);
    }
    ExpectRect(lead->GetFrame(), where, "the leading dock");
    for (TDock *one : {a, b, d}) {
      for (TDock *other : {a, b, d}) {
        if (one == other) continue;
        EXPECT_FALSE(CGRectGetMinX(one->GetFrame()) < CGRectGetMaxX(other->GetFrame()) &&
                     CGRectGetMinX(other->GetFrame()) < CGRectGetMaxX(one->GetFrame()))
            << "two former members overlap";
      }
    }
  }
}

TEST_F(DockGroupTest, TheTabUnderThePointerIsTheTargetAtTheSameEdgeOnly) {
  TDock *a = Tab("Alpha", 200), *d = Tab("Delta", 600);
  TDock *top = MakeDock(kDockOrientationTop, 1, "Top");
  top->SetPosition(400);
  top->SetCollapsed(true, false);
  TDock *open = MakeDock(kDockOrientationBottom, 1, "Open");
  open->SetPosition(400);
  open->Reposition();
  canvas->MakeKey();
  auto pointAt = [&](TDock *dock, double fraction) {
    const CGRect tab = TabInCanvas(dock);
    canvas->CursorState().location = CGPointMake(tab.origin.x + tab.size.width * fraction, CGRectGetMidY(tab));
  };
  int64_t edge = 5;
  pointAt(a, 0.75);
  EXPECT_EQ(d->FindDockForGrouping(edge), a);
  EXPECT_EQ(edge, 1);
  pointAt(a, 0.5);
  EXPECT_EQ(d->FindDockForGrouping(edge), a);
  EXPECT_EQ(edge, 1) << "the middle goes after";
  pointAt(a, 0.25);
  EXPECT_EQ(d->FindDockForGrouping(edge), a);
  EXPECT_EQ(edge, -1);
  // Beside every tab, over a tab at another edge, over an expanded dock: none.
  for (TDock *other : {top, open}) {
    pointAt(other, 0.5);
    EXPECT_EQ(d->FindDockForGrouping(edge), nullptr);
    EXPECT_EQ(edge, 0);
  }
  canvas->CursorState().location = CGPointMake(5, 5);
  EXPECT_EQ(d->FindDockForGrouping(edge), nullptr);
}

TEST_F(DockGroupTest, GroupsAreArchivedByUuidAndRestoredWithoutMissingMembers) {
  TDock *a = Tab("A", 200), *b = Tab("B", 400), *d = Tab("D", 600);
  a->Group(b, 1, nullptr);
  a->Group(d, 1, nullptr);
  // Each dock comes back from its archive, as a workspace loads them.
  GroupWorkspace *workspace = TObject::CreateInstance<GroupWorkspace>();
  TWorkspaceProtocol::SetSharedWorkspace(workspace);
  std::vector<TDock *> loaded;
  for (TDock *dock : {a, b, d}) {
    TDock *back = RoundTrip(dock, layer);
    ASSERT_NE(back, nullptr);
    docks.push_back(back);
    loaded.push_back(back);
  }
  TDock *root = loaded[0];
  ASSERT_NE(TDockTestAccess::GetGroupReferences(root), nullptr);
  EXPECT_EQ(CFArrayGetCount(TDockTestAccess::GetGroupReferences(root)), 3);
  EXPECT_EQ(TDockTestAccess::GetGroupReferences(loaded[1]), nullptr) << "members write no references";
  // The member B was deleted from the workspace before it loaded.
  workspace->AppendDock(loaded[0]);
  workspace->AppendDock(loaded[2]);
  for (TDock *dock : loaded) dock->RestoreGroups();
  EXPECT_EQ(Titles(root), "A D");
  EXPECT_EQ(TDockTestAccess::GetGroupParent(loaded[2]), root);
  EXPECT_EQ(TDockTestAccess::GetGroupReferences(root), nullptr) << "used once";
  ExpectTabsInARow(root);
  TWorkspaceProtocol::SetSharedWorkspace(nullptr);
  workspace->Release();
  root->Ungroup();
  a->Ungroup();
}

// ---- Hooks the dock calls on its items ------------------------------------------------------

namespace {
class HookItem : public TDockItem {
  TOBJECT_CLASS(HookItem, TDockItem)
 public:
  static inline int loaded = 0;
  int added = 0;
  int sized = 0;
  double measured = 0;  // the size the item had when told of the change
  void HandleAddedToDock() override { ++added; }
  void HandleSizeChanged() override {
    ++sized;
    measured = GetSize().width;
  }
  void HandleLoaded() override { ++loaded; }
};
TOBJECT_IMPLEMENT(HookItem)
}  // namespace
TOBJECT_REGISTER(HookItem);

TEST_F(DockTest, ItemsHearWhenTheyArriveWhenTheItemSizeChangesAndWhenTheyAreLoaded) {
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  auto *arriving = TSpriteView::CreateFor<HookItem>(dock);
  auto *moved = TSpriteView::CreateFor<HookItem>(dock);
  moved->SetDragMoving(true);
  dock->AppendItem(arriving);
  dock->InsertItem(moved, 0);
  EXPECT_EQ(arriving->added, 1);
  EXPECT_EQ(moved->added, 0) << "an item a drag moves was added once already";
  dock->SetItemSize(32);
  EXPECT_EQ(arriving->sized, 0) << "the same size changes nothing";
  dock->SetItemSize(64);
  EXPECT_EQ(arriving->sized, 1);
  EXPECT_EQ(moved->sized, 1);
  // Told, an item already has the new size (a thumbnail it asks for is made
  // for it, not for the size it had).
  EXPECT_EQ(arriving->measured, 64);
  moved->SetDragMoving(false);
  HookItem::loaded = 0;
  TArchiver *archive = nullptr;
  TDock *back = RoundTrip(dock, layer, &archive);
  ASSERT_NE(back, nullptr);
  docks.push_back(back);
  archive->Release();
  EXPECT_EQ(back->GetItems()->Count(), 2);
  EXPECT_EQ(HookItem::loaded, 2);
  arriving->Release();
  moved->Release();
}
