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
#include "ApplicationTestAccess.h"
#include "FSUtilities.h"
#include "Globals.h"
#include "ProgramDomain.h"
#include "NSPasteboardUtilities.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"

namespace {

// Adds nothing to TApplication: these tests need an application to exist, not one with behaviour
// of its own.
class TPlainApplication : public TApplication {};

// Gives each test an application of its own inside the program domain, with the count of hot key
// ids back at zero.
class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    // The domain is entered before the application is made and left after it is released, so the
    // application's whole life falls inside it.
    UseProgramDomain();
    application_ = TApplication::create<TPlainApplication>();
    application_->applicationDidFinishLaunching(nullptr);
    // Ids are counted for the whole process: tests that ran before in it
    // (a desktop or a panel with a hot key) have moved the count on.
    Globals::GlobalHotKeyCount = 0;
  }
  // The shared application is reset while this fixture's reference still holds the object. With
  // the release first, the reset could be left working on a freed application.
  void TearDown() override {
    TApplicationTestAccess::ResetSharedApplication();
    application_->release();
    LeaveProgramDomain();
    // Ids that a test took here would otherwise shift the numbers seen by tests that run later in
    // the same process.
    Globals::GlobalHotKeyCount = 0;
  }
  // Builds a pasteboard with one item that carries a file URL and nothing else. The unique name
  // keeps it apart from the general and the drag pasteboard, so two boards made in one test do not
  // disturb each other.
  NSPasteboard *BoardWithFile(const std::string &path) {
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    board->clearContents();
    NSPasteboardItem *item = NSPasteboardItem::item();
    NSPasteboardItemCommonTypes::setFileURLType(
        item, NSURL::fileURLWithPath(NSString::stringWithUTF8String(path.c_str())));
    board->writeObjects(NSArray::arrayWithObject(item));
    return board;
  }

  // A member and not a local of SetUp: it is there before SetUp runs and goes after TearDown, so
  // autoreleased strings, boards and items last through the test body.
  NSAutoreleasePool pool_;
  TPlainApplication *application_ = nullptr;
};

TEST_F(GlobalsTest, ByteCountsForPeople) {
  // The unit is chosen before the number is rounded to three digits: 999999 is 999.999 kB and
  // shows as "1,000 kB", not "1 MB". Past the largest unit the number simply grows, as 1e27 shows,
  // and a negative count stays in bytes however large it is.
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
  // Three points along one axis are enough, and exactly three counts. The axes are judged apart:
  // from (10, 10) to (12.9, 12.9) is about 4.1 points in a straight line, but 2.9 on each axis, so
  // no drag starts.
  EXPECT_TRUE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(13, 10)));
  EXPECT_TRUE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(10, 7)));
  EXPECT_FALSE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(12.9, 12.9)));
  EXPECT_FALSE(Globals::DragOriginCanStartDrag(NSMakePoint(10, 10), NSMakePoint(10, 10)));
}

TEST_F(GlobalsTest, HotKeysTakeNewIdsAndKeyCodeZeroUnregisters) {
  // With id 0 and no combination the answer is 0, yet the count still moves to 1. That is why the
  // first real key below gets id 2.
  EXPECT_EQ(Globals::UpdateGlobalHotKey(0, nullptr), 0);
  EXPECT_EQ(Globals::GlobalHotKeyCount, 1);
  // The list runs value first, then its key.
  NSDictionary *combination = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithInteger(40), NSSTR("keyCode"), NSNumber::numberWithInteger(1 << 20),
       NSSTR("modifierFlags")});
  EXPECT_EQ(Globals::UpdateGlobalHotKey(0, combination), 2);
  // A key that already has an id keeps it when it is set again. Key code 0 then gives 0 back, and
  // the count stays at 2: an id once handed out is not returned to the count.
  EXPECT_EQ(Globals::UpdateGlobalHotKey(2, combination), 2);
  EXPECT_EQ(Globals::UpdateGlobalHotKey(2, 0, 0), 0);
  EXPECT_EQ(Globals::GlobalHotKeyCount, 2);
}

TEST_F(GlobalsTest, BrowserModesFollowTheirPreferences) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  // Mode 2 is neither list nor icon, so neither answer may be written as the opposite of the
  // other.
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
  // A trailing slash makes no difference, and the home folder counts as well. What lies below such
  // a folder does not: "/usr/" is one, "/usr/share" is not.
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
  // A reference can be asked for a path where nothing exists. The drop routine has to cope with it
  // and answers with no operation.
  const FSRef missing = FSUtilities::FSGetPathRef(folder + "/missing");
  NSPasteboard *files = BoardWithFile(folder + "/a.txt");
  EXPECT_EQ(Globals::DragOperationForPasteboardAndDestination(files, missing), 0u);
  // The numbers are AppKit's drag operations: 0 is none, 1 is copy, 4 is generic. A file dropped
  // within its own volume is generic, while text, which has no file to move, is a copy.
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
  // Without write permission on the folder its files cannot be moved out, although the file itself
  // is unchanged. A failed EXPECT does not end the test, so the mode is put back below in that
  // case too.
  chmod(folder.c_str(), 0555);
  EXPECT_FALSE(Globals::IsDirectoryWriteable(NSString::stringWithUTF8String(folder.c_str())));
  EXPECT_FALSE(Globals::PasteboardContainsMoveableFiles(BoardWithFile(folder + "/a.txt")));
  chmod(folder.c_str(), 0755);
  EXPECT_FALSE(Globals::IsDirectoryWriteable(NSSTR("/nonexistent/folder")));
}

// The drag pasteboard's files are looked at once per drag: every destination
// still gets its own answer, the answers are those of any other pasteboard
// with the same files, and the next drag (the pasteboard loaded anew) sees
// what changed since.
TEST_F(GlobalsTest, DragPasteboardAnswersLikeAnyOtherAndEachDragLooksAgain) {
  const std::string folder = testsupport::MakeScratchFolder("drag-files");
  testsupport::WriteFile(folder + "/a.txt", "a");
  testsupport::WriteFile(folder + "/b.txt", "b");
  mkdir((folder + "/here").c_str(), 0755);
  // A destination on another volume: the tmpfs of shared memory.
  char shm[] = "/dev/shm/drag-files-XXXXXX";
  // mkdtemp writes the real name over the X's in shm, so the array holds the folder's path
  // afterwards. If it fails, the case for the second volume gets an empty destination and is
  // skipped.
  const bool otherVolume = mkdtemp(shm) != nullptr;
  NSPasteboard *drag = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  // Clearing comes first because a pasteboard must be cleared before new items are written to it.
  // On the drag pasteboard this is also what makes the load count as a new drag.
  auto load = [&](NSPasteboard *board, std::initializer_list<const char *> names) {
    board->clearContents();
    NSMutableArray *items = NSMutableArray::array();
    for (const char *name : names) {
      NSPasteboardItem *item = NSPasteboardItem::item();
      NSPasteboardItemCommonTypes::setFileURLType(
          item, NSURL::fileURLWithPath(NSString::stringWithUTF8String((folder + "/" + name).c_str())));
      items->addObject(item);
    }
    board->writeObjects(items);
    return board;
  };
  struct Case {
    const char *what;
    std::string destination;
    NSUInteger operation;
  } cases[] = {
      {"a folder on the files' volume", folder + "/here", 4},
      {"a folder on another volume", otherVolume ? std::string(shm) : std::string(), 1},
      {"a folder that is gone", folder + "/gone", 0},
      {"the files' own folder", folder, 4},
  };
  load(drag, {"a.txt", "b.txt"});
  // The board to compare with: the same two files under a unique name.
  NSPasteboard *other = load(NSPasteboard::pasteboardWithUniqueName(), {"a.txt", "b.txt"});
  // Twice over, in turn, within the one drag.
  for (int round = 0; round < 2; ++round)
    for (const Case &c : cases) {
      if (c.destination.empty()) continue;  // no second volume here
      const FSRef destination = FSUtilities::FSGetPathRef(c.destination);
      EXPECT_EQ(Globals::DragOperationForPasteboardAndDestination(drag, destination), c.operation) << c.what;
      EXPECT_EQ(Globals::DragOperationForPasteboardAndDestination(other, destination), c.operation) << c.what;
      // The two boards are compared with each other and not with a fixed answer, so a remembered
      // result for one destination that leaked into the next would show up as a difference.
      EXPECT_EQ(Globals::PasteboardContainsFilesFromOtherVolumes(drag, destination),
                Globals::PasteboardContainsFilesFromOtherVolumes(other, destination))
          << c.what;
    }
  EXPECT_TRUE(Globals::PasteboardContainsMoveableFiles(drag));
  // The next drag carries the same files from a folder that became read-only.
  chmod(folder.c_str(), 0555);
  load(drag, {"a.txt", "b.txt"});
  EXPECT_FALSE(Globals::PasteboardContainsMoveableFiles(drag));
  chmod(folder.c_str(), 0755);
  // And one carrying no file at all is a copy wherever it goes.
  drag->clearContents();
  drag->setStringForType(NSSTR("words"), NSPasteboardTypeString);
  EXPECT_FALSE(Globals::PasteboardContainsFilesFromOtherVolumes(drag, FSUtilities::FSGetPathRef(folder)));
  // With no file on the board there is none that could not be moved, so the answer is true even
  // though nothing is there to move.
  EXPECT_TRUE(Globals::PasteboardContainsMoveableFiles(drag));
  EXPECT_EQ(Globals::DragOperationForPasteboardAndDestination(drag, FSUtilities::FSGetPathRef(folder)), 1u);
  // rmdir removes empty folders only. That is enough, as the test asks about drops into this
  // folder and puts nothing there.
  if (otherVolume) rmdir(shm);
}

TEST_F(GlobalsTest, GridSizes) {
  // The point carries two counts, not a place. The grid has to hold the whole count, and the
  // larger side goes to y: 10 takes 3 by 4, which is 12 cells, since 3 by 3 would hold 9. Nothing
  // to show gives 0 by 0.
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
