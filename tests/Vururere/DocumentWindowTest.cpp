// The document window: what it opens (a folder, a folder's document, a
// document), what it refuses with an alert instead of ending the program,
// the frame it keeps, and saving on close that keeps the window open when
// the write fails.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <filesystem>
#include <optional>
#include <string>

#include "DesktopModelSupport.h"
#include "TDocumentWindowController.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"

namespace documentwindowtest {

namespace fs = std::filesystem;

NSString *Str(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// Only the newest alert is read. No alert and an alert without a message both give an empty
// string, so a comparison with the expected text fails cleanly instead of reading through null.
std::string AlertMessage(const CFUserNotificationScriptedPresenter &presenter) {
  if (presenter.shown.empty()) return "";
  auto message = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown.back(), kCFUserNotificationAlertMessageKey));
  return message ? NSString::fromCF(message)->UTF8String() : "";
}

class DocumentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = desktoptest::StartPlainProgram();
    // Held in an optional so that the pool can begin after the application has started and end at
    // a chosen point in TearDown, before the application stops.
    pool.emplace();
    // The last component matters: the window title is later expected to be "Desk".
    folder = testsupport::MakeScratchFolder("document") + "/Desk";
    fs::create_directories(folder);
  }
  void TearDown() override {
    // The order counts: previews are cancelled first, then the pool and the autorelease table let
    // go of their objects, and the application goes last, so those releases still happen while it
    // exists.
    TFileSystemObject::CancelPreviewOperations();
    pool.reset();
    TObjectUnit::DrainAutoreleaseTable();
    desktoptest::StopPlainProgram(application);
  }
  TApplication *application = nullptr;
  std::optional<NSAutoreleasePool> pool;
  std::string folder;
};

TEST_F(DocumentWindowTest, APathThatIsNoDesktopIsRefusedWithAnAlert) {
  const std::string file = folder + "/plain.txt";
  testsupport::WriteFile(file, "text");
  const std::string broken = folder + "/broken.qvdesktop";
  testsupport::WriteFile(broken, "<<< not an archive >>>");
  // The first two paths fail as the wrong kind of thing and share one wording. The third has the
  // right extension, so it gets as far as being read and fails there with a different message.
  struct Case {
    std::string path, message;
  } cases[] = {
      {file, "Desktop must be a folder or .qvdesktop file (" + file + ")"},
      {folder + "/missing", "Desktop must be a folder or .qvdesktop file (" + folder + "/missing)"},
      {broken, "Desktop archive from " + broken + " is invalid."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // A new presenter for each case starts with an empty list, so the count of exactly one alert
    // belongs to this path alone.
    CFUserNotificationScriptedPresenter presenter;
    EXPECT_EQ(TDocumentWindowController::openWithPath(Str(c.path)), nullptr);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(AlertMessage(presenter), c.message);
  }
}

TEST_F(DocumentWindowTest, AFolderWithoutDocumentOpensAFreshDesktopAndClosingUnchangedWritesNothing) {
  TDocumentWindowController *controller = TDocumentWindowController::openWithPath(Str(folder));
  ASSERT_NE(controller, nullptr);
  NSWindow *w = controller->window();
  // A fresh desktop brings its own frame.
  EXPECT_TRUE(NSEqualRects(w->frame(), controller->desktop()->GetFrame()));
  // Opening a folder already settles the document's path inside it, although no such file exists
  // yet. The title comes from the folder, not from the document's name.
  EXPECT_STREQ(controller->documentPath()->UTF8String(), (folder + "/desktop.qvdesktop").c_str());
  EXPECT_STREQ(w->title()->UTF8String(), "Desk");
  controller->showWindow(nullptr);
  // Clears whatever opening and showing may have marked as changed, so that the close below really
  // meets an unchanged desktop.
  controller->desktop()->SetDirty(false);
  w->performClose(nullptr);
  EXPECT_FALSE(fs::exists(folder + "/desktop.qvdesktop"));
}

TEST_F(DocumentWindowTest, TheFrameIsTheOneAfterAMoveAndAChangedDesktopIsSavedOnClose) {
  TDocumentWindowController *controller = TDocumentWindowController::openWithPath(Str(folder));
  ASSERT_NE(controller, nullptr);
  controller->showWindow(nullptr);
  NSWindow *w = controller->window();
  // Taken before the move because the size of a fresh desktop is its own choice; moving the origin
  // must leave it alone.
  const NSSize size = w->frame().size;
  w->setFrameOrigin(NSMakePoint(33, 44));
  EXPECT_TRUE(NSEqualRects(controller->desktop()->GetFrame(), NSMakeRect(33, 44, size.width, size.height)));
  w->setFrame(NSMakeRect(33, 44, 500, 300), true);
  EXPECT_TRUE(NSEqualRects(controller->desktop()->GetFrame(), NSMakeRect(33, 44, 500, 300)));

  // A write that fails keeps the window open: the document's name is taken
  // by a folder.
  const std::string document = folder + "/desktop.qvdesktop";
  // The inner folder keeps the outer one from being empty, so the name can neither be written as a
  // file nor be freed by a simple remove.
  fs::create_directories(document + "/blocker");
  controller->desktop()->SetDirty(true);
  w->performClose(nullptr);
  EXPECT_TRUE(w->isVisible());
  // The desktop is not marked as changed again before the second close. The file can only appear
  // if the failed save left the change pending.
  fs::remove_all(document);
  w->performClose(nullptr);
  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(fs::is_regular_file(document));

  // The document opens again with its frame.
  TDocumentWindowController *again = TDocumentWindowController::openWithPath(Str(document));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(NSEqualRects(again->window()->frame(), NSMakeRect(33, 44, 500, 300)));
  again->release();
  // A document without a frame opens 400 by 400, centred.
  again = TDocumentWindowController::openWithPath(Str(folder));
  ASSERT_NE(again, nullptr);
  // An all-zero rectangle is how a desktop without a frame is expressed here. It is saved
  // explicitly over the same document, so the next opening reads it back.
  again->desktop()->SetFrame(CGRectZero);
  ASSERT_EQ(again->desktop()->SaveDocument(Str(document)->cf()), 0);
  again->release();
  TDocumentWindowController *bare = TDocumentWindowController::openWithPath(Str(document));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->window()->frame().size.width, 400);
  EXPECT_EQ(bare->window()->frame().size.height, 400);
  // Only the horizontal centre is compared. The tolerance of one point leaves room for rounding:
  // on a screen 1025 wide the exact left edge would be 312.5, and placing it at 312 shifts the
  // middle by half a point.
  const NSRect screen = NSScreen::mainScreen()->visibleFrame();
  EXPECT_NEAR(NSMidX(bare->window()->frame()), NSMidX(screen), 1);
  bare->release();
}

}  // namespace documentwindowtest
