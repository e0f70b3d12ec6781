// A file item in the preview panel: its data source answers the one item
// whatever the index, with the file's URL and display name; Show Preview
// makes the item key and the application gives the panel the item's data
// source, which goes when the panel closes or the item is freed.

#include <AppKit/NSApplication.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QuickLook.h>
#include <gtest/gtest.h>

#include <string>

#include "App/TAppController.h"
#include "TestFolder.h"
#include "Items/UFileItem.h"
#include "TestStrings.h"

namespace {

std::string PreviewText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

TEST(FilePreview, TheDataSourceAnswersTheOneItemWhateverTheIndex) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("file preview");
  const std::string path = folder + "/Annual Report.final.txt";
  testsupport::WriteFile(path, "report");
  TFileItem *item = TFileItem::CreateWithPath(S(path));
  TFilePreviewDataSource *source = item->GetPreviewDataSource();
  EXPECT_EQ(item->GetPreviewDataSource(), source) << "made once";
  QLPreviewPanel *panel = QLPreviewPanel::sharedPreviewPanel();
  EXPECT_EQ(source->numberOfPreviewItemsInPreviewPanel(panel), 1);
  for (NSInteger index : {0, 1, 5, -1}) {
    QLPreviewItem *preview = source->previewPanelPreviewItemAtIndex(panel, index);
    ASSERT_NE(preview, nullptr) << index;
    EXPECT_EQ(PreviewText(preview->previewItemURL()->path()), path) << index;
    EXPECT_EQ(PreviewText(preview->previewItemTitle()), "Annual Report.final") << "the display name, " << index;
  }
  item->Release();
}

TEST(FilePreview, ShowPreviewHandsTheKeyItemToThePanel) {
  NSAutoreleasePool pool;
  TAppController *app = TApplication::create<TAppController>();
  NSApplication *application = NSApplication::sharedApplication();
  NSApplicationDelegate *previous = application->delegate();
  application->setDelegate(app);
  const std::string folder = testsupport::MakeScratchFolder("file preview");
  const std::string path = folder + "/notes.txt";
  testsupport::WriteFile(path, "notes");
  TFileItem *item = TFileItem::CreateWithPath(S(path));
  QLPreviewPanel *panel = QLPreviewPanel::sharedPreviewPanel();

  item->Preview();
  EXPECT_EQ(TDockItem::KeyDockItem(), item);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->dataSource(), item->GetPreviewDataSource());
  EXPECT_EQ(PreviewText(panel->currentTitle()), "notes");

  panel->orderOut(nullptr);
  EXPECT_EQ(panel->dataSource(), nullptr) << "the application lets the panel go";

  // A freed item takes its data source out of the panel.
  item->Preview();
  ASSERT_NE(panel->dataSource(), nullptr);
  item->Release();
  EXPECT_EQ(panel->dataSource(), nullptr);
  panel->orderOut(nullptr);
  application->setDelegate(previous);
  app->release();
}

}  // namespace
