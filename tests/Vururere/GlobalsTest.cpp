// The desktop program's shared routines.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFPreferences.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <string>
#include <sys/stat.h>

#include "Application.h"
#include "FSUtilities.h"
#include "Globals.h"
#include "ProgramDomain.h"
#include "NSPasteboardUtilities.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"

namespace {

class TPlainApplication : public TApplication {};

class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    UseProgramDomain();
    application_ = TApplication::create<TPlainApplication>();
    application_->applicationDidFinishLaunching(nullptr);
  }
  void TearDown() override {
    TApplication::ResetSharedApplicationForTesting();
    application_->release();
    LeaveProgramDomain();
    Globals::GlobalHotKeyCount = 0;
  }
  NSPasteboard *BoardWithFile(const std::string &path) {
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    board->clearContents();
    NSPasteboardItem *item = NSPasteboardItem::item();
    NSPasteboardItemCommonTypes::setFileURLType(
        item, NSURL::fileURLWithPath(NSString::stringWithUTF8String(path.c_str())));
    board->writeObjects(NSArray::arrayWithObject(item));
    return board;
  }

  NSAutoreleasePool pool_;
  TPlainApplication *application_ = nullptr;
};

TEST_F(GlobalsTest, ByteCountsForPeople) {
  struct Case {
    float bytes;
    const char *text;
  } cases[] = {{0, "0 B"},          {999, "999 B"},       {1000, "1 kB"},       {1500, "1.5 kB"},
               {1500000, "1.5 MB"}, {1234567, "1.23 MB"}, {999999, "1,000 kB"}, {2.5e9f, "2.5 GB"},
               {1e27f, "1,000 YB"}, {-1500, "-1,500 B"}};
  for (const Case &c : cases) {
    EXPECT_STREQ(Globals::ConvertBytesToHumanReadable(c.bytes)->UTF8String(), c.text) << c.bytes;
  }
}

TEST_F(GlobalsTest, DragsStartAfterThreePoints) {
  EXPECT_TRUE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(13, 10)));
  EXPECT_TRUE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(10, 7)));
  EXPECT_FALSE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(12.9, 12.9)));
  EXPECT_FALSE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(10, 10)));
}

TEST_F(GlobalsTest, HotKeysTakeNewIdsAndKeyCodeZeroUnregisters) {
  EXPECT_EQ(Globals::UpdateGlobalHotKey(0, nullptr), 0);
  EXPECT_EQ(Globals::GlobalHotKeyCount, 1);
  NSDictionary *combination = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithInteger(40), NSSTR("keyCode"), NSNumber::numberWithInteger(1 << 20),
       NSSTR("modifierFlags")});
  EXPECT_EQ(Globals::UpdateGlobalHotKey(0, combination), 2);
  EXPECT_EQ(Globals::UpdateGlobalHotKey(2, combination), 2);
  EXPECT_EQ(Globals::UpdateGlobalHotKey(2, 0, 0), 0);
  EXPECT_EQ(Globals::GlobalHotKeyCount, 2);
}

TEST_F(GlobalsTest, BrowserModesFollowTheirPreferences) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  struct Case {
    int32_t mode;
    bool list, icon;
  } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}};
  for (const Case &c : cases) {
    prefs->SetIntegerValue("BrowserMode", c.mode);
    EXPECT_EQ(TDesktopApplication::isBrowserListMode(), c.list) << c.mode;
    EXPECT_EQ(TDesktopApplication::isBrowserIconMode(), c.icon) << c.mode;
  }
  prefs->SetIntegerValue("DesktopBrowserOrientation", 1);
  EXPECT_TRUE(TDesktopApplication::isBrowserOnLeftSide());
  EXPECT_FALSE(TDesktopApplication::isBrowserOnRightSide());
  EXPECT_TRUE(TDesktopApplication::isUserAgent());
}

TEST_F(GlobalsTest, RootFolders) {
  EXPECT_TRUE(TDesktopApplication::isPathRootSystemDirectory(NSSTR("/")));
  EXPECT_TRUE(TDesktopApplication::isPathRootSystemDirectory(NSSTR("/usr/")));
  EXPECT_TRUE(TDesktopApplication::isPathRootSystemDirectory(NSSTR("~")->stringByExpandingTildeInPath()));
  EXPECT_FALSE(TDesktopApplication::isPathRootSystemDirectory(NSSTR("/usr/share")));
  EXPECT_TRUE(TDesktopApplication::fileSystemExcludePaths()->containsObject(NSSTR("/proc")));
}

TEST_F(GlobalsTest, DragOperationsForDropsIntoFolders) {
  const std::string folder = testsupport::MakeScratchFolder("drop");
  testsupport::WriteFile(folder + "/a.txt", "a");
  const FSRef destination = FSUtilities::FSGetPathRef(folder);
  const FSRef missing = FSUtilities::FSGetPathRef(folder + "/missing");
  NSPasteboard *files = BoardWithFile(folder + "/a.txt");
  EXPECT_EQ(Globals::DragOperationForPasteboardAndDestination(files, missing), 0u);
  EXPECT_EQ(Globals::DragOperationForPasteboardAndDestination(files, destination), 4u);
  NSPasteboard *text = NSPasteboard::pasteboardWithUniqueName();
  text->clearContents();
  text->setStringForType(NSSTR("words"), NSPasteboardTypeString);
  EXPECT_EQ(Globals::DragOperationForPasteboardAndDestination(text, destination), 1u);
  EXPECT_FALSE(Globals::PasteboardContainsFilesFromOtherVolumes(files, destination));
}

TEST_F(GlobalsTest, MoveableFilesLieInFoldersTheUserMayWrite) {
  const std::string folder = testsupport::MakeScratchFolder("moveable");
  testsupport::WriteFile(folder + "/a.txt", "a");
  EXPECT_TRUE(Globals::IsDirectoryWriteable(NSString::stringWithUTF8String(folder.c_str())));
  EXPECT_TRUE(Globals::PasteboardContainsMoveableFiles(BoardWithFile(folder + "/a.txt")));
  chmod(folder.c_str(), 0555);
  EXPECT_FALSE(Globals::IsDirectoryWriteable(NSString::stringWithUTF8String(folder.c_str())));
  EXPECT_FALSE(Globals::PasteboardContainsMoveableFiles(BoardWithFile(folder + "/a.txt")));
  chmod(folder.c_str(), 0755);
  EXPECT_FALSE(Globals::IsDirectoryWriteable(NSSTR("/nonexistent/folder")));
}

TEST_F(GlobalsTest, GridSizes) {
  struct Case {
    int32_t count;
    CGPoint size;
  } cases[] = {{0, {0, 0}}, {1, {1, 1}}, {2, {1, 2}}, {4, {2, 2}}, {10, {3, 4}}};
  for (const Case &c : cases) {
    const CGPoint size = Globals::CalculateGridSize(c.count);
    EXPECT_EQ(size.x, c.size.x) << c.count;
    EXPECT_EQ(size.y, c.size.y) << c.count;
  }
}

}  // namespace
