// The folder object's viewer: its settings come from the preferences and go
// back to them for the next viewer, it opens files as the program opens
// documents, and it stays open while the preview panel is in control.

#include <gtest/gtest.h>

#include <AppKit/NSPopover.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "GlobalTasksAtEnd.h"
#include "RunLoopSteps.h"
#include "DesktopModelSupport.h"
#include "FolderObjectViewer.h"
#include "FSUtilities.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "GridViewTestAccess.h"
#include "FolderViewerControllerTestAccess.h"

namespace {

using namespace desktoptest;


class FolderObjectViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    prefs = TApplication::Prefs();
    folder = testsupport::MakeScratchFolder("Viewed");
    // Oldest first: "c" was changed last.
    int age = 300;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
      testsupport::WriteFile(folder + "/" + name, name);
      struct utimbuf times{time(nullptr) - age, time(nullptr) - age};
      utime((folder + "/" + name).c_str(), &times);
      age -= 100;
    }
    window = new NSWindow(NSMakeRect(0, 0, 400, 300), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    anchor = new NSView(NSMakeRect(0, 0, 400, 300));
    window->setContentView(anchor);
    window->orderFront(nullptr);
  }
  void TearDown() override {
    for (TFolderObjectViewer *viewer : viewers) {
      viewer->close();
      Pass();
      viewer->release();
    }
    Pass();
    window->close();
    window->release();
    anchor->release();
    StopPlainProgram(application);
  }
  // A viewer of the folder shown as the desktop shows it.
  TFolderObjectViewer *Show() {
    NSDictionary *options = NSDictionary::dictionaryWithObjectsAndKeys({S(folder), S("path")});
    // Files open into the list of what was opened.
    TFolderObjectViewer *viewer =
        TFolderObjectViewer::showFolder(options, NSMakeRect(100, 100, 40, 40), anchor, NSMaxXEdge, [this](const FSRef &file) {
          CFStringRef path = FSUtilities::FSCopyPath(file);
          opened.push_back(path ? NSString::fromCF(path)->UTF8String() : "");
          if (path) CFRelease(path);
          return 0;
        });
    if (viewer) {
      viewer->retain();
      viewers.push_back(viewer);
    }
    return viewer;
  }
  // The names listed, once the worker's listing has come.
  std::vector<std::string> Listed(TFolderObjectViewer *viewer) {
    EXPECT_TRUE(testsupport::ServeMainThreadUntil([viewer] { return !viewer->isListing(); }));
    std::vector<std::string> names;
    TFileGridView *grid = viewer->gridView();
    for (CFIndex i = 0; i < grid->cellCount(); ++i)
      if (auto *cell = dynamic_cast<TFileGridCell *>(TGridViewTestAccess::CellAtPosition(grid, i)))
        names.push_back(cell->GetPath()->lastPathComponent()->UTF8String());
    return names;
  }

  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  TPreferenceHandler *prefs = nullptr;
  std::string folder;
  NSWindow *window = nullptr;
  NSView *anchor = nullptr;
  std::vector<TFolderObjectViewer *> viewers;
  std::vector<std::string> opened;
};

// The popover's look and its animation follow the preferences, read as the
// viewer is made; the grid's colours follow the look.
TEST_F(FolderObjectViewerTest, ThePopoverFollowsThePreferences) {
  prefs->SetIntegerValue("FolderViewerIconSize", 64);
  for (const auto &[appearance, animates] : {std::pair{1, false}, std::pair{0, true}}) {
    prefs->SetIntegerValue("popoverAppearance", appearance);
    prefs->SetBooleanValue("popoverAnimates", animates);
    TFolderObjectViewer *viewer = Show();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isShown());
    EXPECT_EQ(int(viewer->popover()->appearance()), appearance);
    EXPECT_EQ(viewer->popover()->animates(), animates);
    EXPECT_EQ(viewer->gridView()->delegate(), viewer);
    EXPECT_EQ(viewer->linearIconSize(), 64);
    EXPECT_EQ(Listed(viewer), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"})) << "by name";
  }
}

// The stored settings as they are: a size outside the control's range is
// handed to it unchanged with the range; the mode and the order apply.
TEST_F(FolderObjectViewerTest, StoredSettingsApply) {
  prefs->SetIntegerValue("FolderViewerIconSize", 200);
  prefs->SetIntegerValue("FolderViewerMode", 1);
  prefs->SetIntegerValue("FolderViewerSortingMethod", 3);
  TFolderObjectViewer *viewer = Show();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(TFolderViewerControllerTestAccess::GetIconSlider(viewer)->minValue(), TFolderObjectViewer::kMinimumIconSize);
  EXPECT_EQ(TFolderViewerControllerTestAccess::GetIconSlider(viewer)->maxValue(), TFolderObjectViewer::kMaximumIconSize);
  EXPECT_EQ(viewer->iconSize().width, 200);
  EXPECT_EQ(viewer->viewMode(), 1);
  EXPECT_EQ(Listed(viewer), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"})) << "newest change first";
  EXPECT_EQ(viewer->gridView()->getTextAlignment(), 1) << "listed with names beside the icons";
}

// What the user changes in one viewer, the next one starts with.
TEST_F(FolderObjectViewerTest, ChangesCarryOverToTheNextViewer) {
  prefs->SetIntegerValue("FolderViewerIconSize", 64);
  TFolderObjectViewer *first = Show();
  TFolderViewerControllerTestAccess::GetIconSlider(first)->setDoubleValue(96);
  first->iconSizeChanged(TFolderViewerControllerTestAccess::GetIconSlider(first));
  EXPECT_EQ(first->gridView()->iconSize().width, 96);
  TFolderViewerControllerTestAccess::GetViewModeButton(first)->setSelectedSegment(1);
  TFolderViewerControllerTestAccess::ViewModeChanged(first, TFolderViewerControllerTestAccess::GetViewModeButton(first));
  EXPECT_EQ(prefs->GetIntegerValue("FolderViewerIconSize"), 96);
  EXPECT_EQ(prefs->GetIntegerValue("FolderViewerMode"), 1);
  first->close();
  Pass();
  TFolderObjectViewer *second = Show();
  Listed(second);
  EXPECT_EQ(second->linearIconSize(), 96);
  EXPECT_EQ(second->gridView()->iconSize().width, 96);
  EXPECT_EQ(second->viewMode(), 1);
}

// A file opens as the program opens documents; the preview panel keeps the
// popover open while it is in control.
TEST_F(FolderObjectViewerTest, OpensFilesAndStaysForThePreviewPanel) {
  TFolderObjectViewer *viewer = Show();
  EXPECT_EQ(viewer->gridView()->openFile(S(folder + "/b.txt")), 0);
  EXPECT_EQ(opened, std::vector<std::string>{folder + "/b.txt"});
  EXPECT_EQ(viewer->popover()->behavior(), NSPopoverBehaviorTransient);
  viewer->gridViewBeginPreviewPanelControl(viewer->gridView(), nullptr);
  EXPECT_EQ(viewer->popover()->behavior(), NSPopoverBehaviorApplicationDefined);
  viewer->gridViewEndPreviewPanelControl(viewer->gridView(), nullptr);
  EXPECT_EQ(viewer->popover()->behavior(), NSPopoverBehaviorTransient);
}

}  // namespace
