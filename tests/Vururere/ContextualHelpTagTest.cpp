// The help tag's words for what a drag holds and where it goes, and the tag
// itself: shown only with the preference on, moved by every call, gone after
// Hide.

#include <gtest/gtest.h>

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DesktopModelSupport.h"
#include "NSStringUtilities.h"
#include "SCTag.h"
#include "TestFolder.h"
#include "UContextualHelpTag.h"

namespace {

using namespace desktoptest;
namespace fs = std::filesystem;

// Builds a pasteboard item that holds only a file URL, the absolute string of the path's URL. The
// item is autoreleased, so a caller needs a pool in place and must not use the item after that
// pool drains.
NSPasteboardItem *FileItem(const std::string &path) {
  NSPasteboardItem *item = NSPasteboardItem::allocInit();
  item->setStringForType(NSURL::fileURLWithPath(NSString::stringWithUTF8String(path.c_str()))->absoluteString(),
                         NSPasteboardTypeFileURL);
  return static_cast<NSPasteboardItem *>(item->autorelease());
}

// The counterpart without a file: the item offers plain text alone, which the descriptions below
// call a "text clipping".
NSPasteboardItem *TextItem(const char *text) {
  NSPasteboardItem *item = NSPasteboardItem::allocInit();
  item->setStringForType(NSSTR(text), NSPasteboardTypeString);
  return static_cast<NSPasteboardItem *>(item->autorelease());
}

TEST(ContextualHelpTag, DescriptionsOfWhatIsDragged) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("dragged");
  testsupport::WriteFile(folder + "/notes.txt", "n");
  testsupport::WriteFile(folder + "/a very long name of a document that goes on.txt", "n");
  // Made before the table's URLs are built from it: the path itself carries no trailing slash to
  // mark it as a folder.
  fs::create_directories(folder + "/Pictures");
  // The raw item pointers stay valid because the test's pool outlives the table. In the mixed case
  // two files and a text give "2 documents": the text is not counted once files are present.
  struct Case {
    std::vector<NSPasteboardItem *> items;
    // In this table 1 has to read as "Copy" and 4 as "Move".
    NSUInteger operation;
    const char *content, *sentence;
  } cases[] = {
      {{FileItem(folder + "/notes.txt")}, 1, "file", "Copy \"notes.txt\" to desktop"},
      {{FileItem(folder + "/Pictures")}, 4, "folder", "Move \"Pictures\" to desktop"},
      {{FileItem(folder + "/notes.txt"), FileItem(folder + "/Pictures"), TextItem("x")}, 1, "2 documents",
       "Copy 2 documents to desktop"},
      {{TextItem("hello")}, 1, "text clipping", "Copy text clipping to desktop"},
      {{TextItem("a"), TextItem("b")}, 4, "2 text clipping", "Move 2 text clipping to desktop"},
      {{FileItem(folder + "/a very long name of a document that goes on.txt")}, 1, "file",
       "Copy \"a very long name of a document t... to desktop"},
  };
  for (const Case &c : cases) {
    // A board of its own for each case, so that no case sees another's items or touches the
    // general clipboard.
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    // A pasteboard has to be cleared before objects are written to it.
    board->clearContents();
    NSMutableArray *items = NSMutableArray::array();
    for (NSPasteboardItem *item : c.items) items->addObject(item);
    board->writeObjects(items);
    EXPECT_EQ(NSContextualHelpTagPasteboard::contextualHelpContentDescription(board).str(), c.content) << c.sentence;
    const std::string sentence =
        NSContextualHelpTagPasteboard::contextualHelpDescriptonForDragOperation(board, c.operation, NSSTR("desktop"))
            ->UTF8String();
    // Only the first 34 characters are compared. The long name's sentence is checked up to
    // "docume", short of where the name is cut, while the other expected sentences have fewer than
    // 34 characters and are compared whole.
    EXPECT_EQ(sentence.substr(0, 34), std::string(c.sentence).substr(0, 34)) << c.sentence;
    // Checks the ending apart, since the comparison above stops before it for the long name.
    EXPECT_NE(sentence.find(" to desktop"), std::string::npos) << sentence;
  }
}

// Without the preference on (and with no preferences at all) nothing shows,
// and hiding is harmless.
TEST(ContextualHelpTag, NothingShowsWithoutThePreference) {
  NSAutoreleasePool pool;
  TestHost host(CGSizeMake(400, 300));
  TestScreen *screen = TSpriteCanvas::CreateWith<TestScreen>(&host, 0);
  TContextualHelpTag::Show(CFSTR("Copy file to desktop"), screen->GetGUILayer());
  EXPECT_EQ(TContextualHelpTag::Tag(), nullptr);
  TContextualHelpTag::Hide();
  EXPECT_EQ(TContextualHelpTag::Tag(), nullptr);
  // Released while the host it was created with still exists.
  screen->Release();
}

// A refusal shows whole: a sentence wider than the tag goes on in further
// lines of the tag's width instead of being cut, and a short one stays on
// one line.
TEST(ContextualHelpTag, ARefusalShowsWholeInLinesOfTheTagsWidth) {
  NSAutoreleasePool pool;
  TestHost host(CGSizeMake(800, 600));
  TestScreen *screen = TSpriteCanvas::CreateWith<TestScreen>(&host, 0);
  const char *texts[] = {
      "Cannot copy \"a very long name of a document t... to desktop: only moves are made here",
      "Cannot copy \"notes.txt\" to desktop: only moves are made here",
      "Not a web address: \"javascript:alert(1)\"",
      "Not pasted: the clipboard's program quit",
      "Not pasted: 120 items, at most 100 at once",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    // Unlike Show in the test above, a refusal has to put up a tag although nothing here turns the
    // preference on.
    TContextualHelpTag::ShowRefusal(NSSTR(text)->cf(), screen->GetGUILayer());
    TTextTag *tag = TContextualHelpTag::Tag();
    ASSERT_NE(tag, nullptr);
    // The width the text would take unbroken, measured with the tag's own attributes so that it
    // can be compared with the tag's widths.
    const CGFloat oneLine = NSStringDrawing::sizeWithAttributes(NSSTR(text), tag->GetTextAttributes()).width;
    const CGFloat lineHeight = NSStringUtilities::sizeWithFont(NSSTR(text), tag->GetFont()).height;
    const CGRect frame = tag->GetFrame();
    const CGFloat width = frame.size.width - 22;
    const int lines = int((frame.size.height - 6) / lineHeight);
    // The extra point leaves room for rounding.
    EXPECT_LE(width, tag->GetMaximumWidth() + 1);
    // The lines laid end to end must be at least as long as the unbroken text: 420 of text needs
    // two lines when the width is 300.
    EXPECT_GE(width * lines, oneLine) << "the text does not fit the tag";
    EXPECT_EQ(lines, oneLine <= tag->GetMaximumWidth() ? 1 : 2);
    // Taken down before the next text, so that each pass starts without a tag.
    TContextualHelpTag::Hide();
  }
  screen->Release();
}

}  // namespace
