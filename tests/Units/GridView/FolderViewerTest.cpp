// The folder viewer on temporary folders: listing and sorting, invisible
// files, the item count, the back history and the history menu, kind
// categories, grid and list arrangements, settings, and the keys and drags
// that close it.

#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "UFolderListing.h"
#include "UFolderViewer.h"
#include "TestStrings.h"
#include "GridViewTestAccess.h"
#include "FolderViewerControllerTestAccess.h"

namespace {

// A null string reads as "(nil)", since building a std::string from a null pointer is undefined; a
// failed comparison then prints something readable.
std::string U(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

// Sets the access and the modification time alike, in whole seconds, so that date orders don't
// depend on how fast the test wrote its files.
void SetModified(const std::string &path, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  utimes(path.c_str(), times);
}

// Only counts the requests to close. The controller stays alive and usable afterwards, so a test
// can check the count after each step.
struct Closes : TFolderViewerDelegate {
  int count = 0;
  void folderViewerClose(TFolderViewerController *) override { ++count; }
};

// The controller is released in the destructor's body, before the members are destroyed, so its
// delegate outlives it. Keep that order if members are added.
struct Viewer {
  TFolderViewerController *controller = new TFolderViewerController();
  Closes closes;
  Viewer() { controller->setDelegate(&closes); }
  ~Viewer() { controller->release(); }
  // Gives the titles in grid order, section headers in brackets and files by their actual names.
  // Each position must already hold a cell: a place still without one would be read through a null
  // pointer, which is why the first screen test at the end walks the grid itself.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    TFileGridView *grid = controller->gridView();
    for (CFIndex i = 0; i < grid->cellCount(); ++i) {
      TGridCell *cell = TGridViewTestAccess::CellAtPosition(grid, i);
      if (auto *header = dynamic_cast<TGridSectionCell *>(cell))
        names.push_back("[" + U(header->GetTitle()) + "]");
      else
        names.push_back(U(static_cast<TFileGridCell *>(cell)->GetActualName()));
    }
    return names;
  }
  std::string Count() const { return U(TFolderViewerControllerTestAccess::GetDirectoryContentsLabel(controller)->stringValue()); }
  // Waits for the listing the worker makes.
  void Listed() const {
    // Serves the main thread while it waits. A failed ASSERT returns from this function only, so
    // the calling test still runs on, and the function has to return void.
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return !controller->isListing(); }));
  }
  // The listing comes from a worker, so cells and count are read only after the wait; right after
  // the controller's own reload they could still be the earlier folder's.
  void Reload(const std::string &folder) const {
    controller->reload(S(folder));
    Listed();
  }
};

// A folder with files of the given sizes, modified a second apart in order.
std::string MakeFolder(const std::vector<std::pair<std::string, size_t>> &files) {
  const std::string folder = testsupport::MakeScratchFolder("viewer");
  // Fixed start of the dates. With the files b.txt, A.png and c.txt, they get 1700000000,
  // 1700000001 and 1700000002, so a later file in the list is a newer one.
  time_t when = 1700000000;
  for (const auto &[name, size] : files) {
    testsupport::WriteFile(folder + "/" + name, std::string(size, 'x'));
    // Has to follow the writing, which would set the modification time to now.
    SetModified(folder + "/" + name, when++);
  }
  return folder;
}

// The three methods give three different orders of the same files, so a sorting method that was
// ignored would fail at least two of the cases.
TEST(TFolderViewerController, ListsAndSortsTheFolder) {
  const std::string folder =
      MakeFolder({{"b.txt", 30}, {"A.png", 10}, {"c.txt", 20}, {".hidden", 5}});
  // Dates rise in the order the files were made, so newest first is c, A, b; the sizes 30, 10 and
  // 20 give b, c, A. By name, case is ignored and A.png comes before b.txt.
  struct Case {
    int method;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"A.png", "b.txt", "c.txt"}},
      {3, {"c.txt", "A.png", "b.txt"}},  // newest first
      {4, {"b.txt", "c.txt", "A.png"}},  // largest first
  };
  for (const Case &c : cases) {
    Viewer v;
    v.controller->setSortingMethod(c.method);
    v.Reload(folder);
    EXPECT_EQ(v.Names(), c.names) << c.method;
    // Four files are on disk, but the dotted one is neither listed nor counted. It is the newest
    // and the smallest, so it would show at the front of one order and at the end of another.
    EXPECT_EQ(v.Count(), "3 items");
  }
}

TEST(TFolderViewerController, ItemCounts) {
  struct Case {
    std::vector<std::pair<std::string, size_t>> files;
    std::string label;
  } cases[] = {{{{"one.txt", 1}}, "1 item"}, {{}, "No items"}, {{{".only-hidden", 1}}, "No items"}};
  for (const Case &c : cases) {
    Viewer v;
    v.Reload(MakeFolder(c.files));
    EXPECT_EQ(v.Count(), c.label);
  }
  // A folder that can't be opened ends its listing like an empty one: the wait returns, the label
  // is the same and the grid holds no cells.
  Viewer v;
  v.Reload("/nonexistent/folder");
  EXPECT_EQ(v.Count(), "No items");
  EXPECT_EQ(v.controller->gridView()->cellCount(), 0);
}

TEST(TFolderViewerController, DateComparatorsPutTheFirstOfEqualDatesFirst) {
  // Made a second apart, so b is set back by a second below to make the two dates equal.
  const std::string folder = MakeFolder({{"a", 1}, {"b", 1}});
  SetModified(folder + "/b", 1700000000);
  // Both calls answer ascending, whichever path comes first. The comparator never calls equal
  // dates the same, so callers can't use it to test for equality.
  EXPECT_EQ(SortPathByDateModified(S(folder + "/a"), S(folder + "/b"), nullptr), NSOrderedAscending);
  EXPECT_EQ(SortPathByDateModified(S(folder + "/b"), S(folder + "/a"), nullptr), NSOrderedAscending);
  // Only the last path component counts, without its extension and without regard to case: both
  // names compare as "report" although folder and extension differ.
  EXPECT_EQ(SortPathByName(S("/x/Report.txt"), S("/y/report.pdf"), nullptr), NSOrderedSame);
  // Such a comparator sorts without harm and keeps the listing order.
  NSArray *paths = NSArray::arrayWithObjects({S(folder + "/b"), S(folder + "/a")});
  NSArray *sorted = SortedPaths(paths, SortPathByDateModified);
  EXPECT_EQ(U(sorted->objectAtIndex(0)->as<NSString>()), folder + "/b");
}

TEST(TFolderViewerController, EnteringAFolderAndGoingBack) {
  const std::string parent = MakeFolder({{"file.txt", 1}});
  mkdir((parent + "/inner").c_str(), 0755);
  testsupport::WriteFile(parent + "/inner/deep.txt", "x");
  Viewer v;
  v.Reload(parent);
  // One visited folder means nothing to go back to; the button shows from the second history entry
  // on.
  EXPECT_TRUE(TFolderViewerControllerTestAccess::GetBackButton(v.controller)->isHidden());
  TFileGridView *grid = v.controller->gridView();
  // In name order "file.txt" takes position 0 and "inner" position 1. The cast relies on the
  // viewer's file cells being of its own cell class.
  auto *folderCell = static_cast<TFolderViewerCell *>(TGridViewTestAccess::CellAtPosition(grid, 1));
  ASSERT_EQ(U(folderCell->GetActualName()), "inner");
  // The click makes the viewer list another folder, and the grid may let go of its cells on the
  // way. The extra reference keeps this cell alive until Clicked has returned.
  folderCell->Retain();
  folderCell->Clicked();
  folderCell->Release();
  v.Listed();
  EXPECT_EQ(U(v.controller->currentDirectory()), parent + "/inner");
  EXPECT_EQ(v.Names(), (std::vector<std::string>{"deep.txt"}));
  EXPECT_FALSE(TFolderViewerControllerTestAccess::GetBackButton(v.controller)->isHidden());
  // Going into a folder stays within the viewer; it must not ask the delegate to close.
  EXPECT_EQ(v.closes.count, 0);
  v.controller->goBack(nullptr);
  v.Listed();
  EXPECT_EQ(U(v.controller->currentDirectory()), parent);
  EXPECT_TRUE(TFolderViewerControllerTestAccess::GetBackButton(v.controller)->isHidden());
  // Going back drops the entry of the folder that was left and adds none, so only the parent
  // remains.
  EXPECT_EQ(v.controller->history()->count(), 1u);
}

TEST(TFolderViewerController, TheHistoryMenuGoesBackToAnEntry) {
  std::string path = testsupport::MakeScratchFolder("history");
  std::vector<std::string> folders;
  // The path grows with each name, so the folders are nested: one, one/two, one/two/three and so
  // on.
  for (const char *name : {"one", "two", "three", "four"}) {
    path += std::string("/") + name;
    mkdir(path.c_str(), 0755);
    folders.push_back(path);
  }
  Viewer v;
  for (const std::string &folder : folders) v.Reload(folder);
  TFolderViewerControllerTestAccess::GetDocumentView(v.controller)->setController(v.controller);
  NSMenu *menu = TFolderViewerControllerTestAccess::GetDocumentView(v.controller)->contextualMenu();
  // Newest first, then the view and sort submenus.
  ASSERT_GE(menu->numberOfItems(), 7);
  // The four visited folders take the items 0 to 3, newest first, and the submenus follow at 5 and
  // 6.
  EXPECT_EQ(U(menu->itemAtIndex(0)->title()), "four");
  EXPECT_EQ(U(menu->itemAtIndex(5)->title()), "View");
  EXPECT_EQ(U(menu->itemAtIndex(6)->title()), "Sort By");
  NSMenu *sortBy = menu->itemAtIndex(6)->submenu();
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < sortBy->numberOfItems(); ++i) titles.push_back(U(sortBy->itemAtIndex(i)->title()));
  // An item's place is not its sorting method in general: Size stands at 5, while method 4 is the
  // one that sorts by size.
  EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Kind", "Date Created", "Date Modified", "Date Added", "Size"}));

  // The third newest: exactly that entry is left as the current folder.
  v.controller->gotoHistory(menu->itemAtIndex(2));
  // The menu reads four, three, two, one, so item 2 is "two", which is folders[1]. The newer
  // entries three and four are dropped, which leaves one and two.
  EXPECT_EQ(U(v.controller->currentDirectory()), folders[1]);
  EXPECT_EQ(v.controller->history()->count(), 2u);

  // Sorting again from the menu lists again without a new history entry.
  v.controller->sortByChanged(sortBy->itemAtIndex(3));
  // Item 3 is Date Modified, whose method is 3 as well. The history stays at two entries, as the
  // same folder is only listed again.
  EXPECT_EQ(v.controller->sortingMethod(), 3);
  EXPECT_EQ(v.controller->history()->count(), 2u);
}

// The kind's own wording for text files is left open here; only the plural ending of each header
// and the Folders header are checked.
TEST(TFolderViewerController, KindOrderGroupsByPluralKinds) {
  const std::string folder = MakeFolder({{"a.txt", 1}, {"b.txt", 1}});
  mkdir((folder + "/Sub").c_str(), 0755);
  Viewer v;
  v.controller->setSortingMethod(1);
  v.Reload(folder);
  const std::vector<std::string> names = v.Names();
  // The two text files share one header and the folder has another: 2 + 3 = 5 cells.
  ASSERT_EQ(names.size(), 5u) << "two headers and three files";
  bool folders = false;
  for (const std::string &name : names) {
    if (name.front() != '[') continue;
    // The character before the closing bracket: "[Folders]" has 9 characters, and the one at 7 is
    // the final s of the title.
    EXPECT_EQ(name[name.size() - 2], 's') << name;
    folders = folders || name == "[Folders]";
  }
  EXPECT_TRUE(folders);
}

TEST(TFolderViewerController, GridAndListArrangements) {
  // Long enough that its measured width goes past the limit for a list column, so the cut at 600
  // can be seen.
  const std::string longName = std::string(200, 'n') + ".txt";
  const std::string folder = MakeFolder({{"a.txt", 1}, {longName, 1}});
  Viewer v;
  v.Reload(folder);
  TFileGridView *grid = v.controller->gridView();
  // Two files would fit in two columns; the lower bound still gives three.
  EXPECT_EQ(grid->tableColumns(), 3) << "at least three columns";
  EXPECT_EQ(grid->cellMargin(), 12);
  EXPECT_TRUE(NSEqualSizes(grid->cellSize(), NSMakeSize(64 + 48, 64 + 20)));
  EXPECT_GE(v.controller->contentSize().width, 300);
  EXPECT_GE(v.controller->contentSize().height, 150);

  v.controller->setViewMode(1);
  // The arguments are the value, the minimum and the maximum. The range is given along with the
  // value because 16 lies below the slider's usual minimum of 32.
  v.controller->setIconSizeValue(16, 16, 64);
  // Mode and icon size alone don't lay out the grid here; the cell sizes and the column count are
  // checked after this call.
  v.controller->arrangeForViewMode(1);
  EXPECT_EQ(grid->tableColumns(), 1);
  EXPECT_EQ(grid->cellSize().width, 600) << "the widest name is cut at 600 points";
  EXPECT_EQ(grid->cellSize().height, 20);
  EXPECT_EQ(grid->getTextAlignment(), 1);

  // An empty folder still asks for the smallest size.
  Viewer empty;
  empty.Reload(MakeFolder({}));
  EXPECT_TRUE(NSEqualSizes(empty.controller->contentSize(), NSMakeSize(300, 150)));
}

TEST(TFolderViewerController, SettingsRoundTrip) {
  Viewer v;
  v.Reload(MakeFolder({}));
  // The range of a viewer that has not been given one of its own.
  EXPECT_EQ(TFolderViewerControllerTestAccess::GetIconSlider(v.controller)->minValue(), 32);
  EXPECT_EQ(TFolderViewerControllerTestAccess::GetIconSlider(v.controller)->maxValue(), 92);
  v.controller->setSortingMethod(4);
  v.controller->setViewMode(1);
  v.controller->setIconSizeValue(40, 32, 92);
  NSMutableDictionary *settings = v.controller->settings();
  // A second viewer that never listed a folder, so what it reports after restoring can only come
  // from the dictionary.
  Viewer w;
  w.controller->restoreSettings(settings);
  EXPECT_EQ(w.controller->sortingMethod(), 4);
  EXPECT_EQ(w.controller->viewMode(), 1);
  EXPECT_EQ(w.controller->linearIconSize(), 40);
  // Missing keys read as 0: name order, grid, the slider at its minimum.
  w.controller->restoreSettings(NSDictionary::dictionary());
  // The viewer held 4, 1 and 40 just before, so an absent key resets its value instead of leaving
  // the old one. The icon size 0 lies outside the slider's range of 32 to 92 and ends at 32.
  EXPECT_EQ(w.controller->sortingMethod(), 0);
  EXPECT_EQ(w.controller->viewMode(), 0);
  EXPECT_EQ(w.controller->linearIconSize(), 32);
}

TEST(TFolderViewerController, KeysAndDragsThatClose) {
  const std::string parent = MakeFolder({{"a.txt", 1}, {"b.txt", 1}});
  mkdir((parent + "/inner").c_str(), 0755);
  testsupport::WriteFile(parent + "/inner/c.txt", "x");
  // Carries both the character and the key code, as a real key press would, so a handler that
  // looks at either one finds a matching value. The window number is 0, since the viewer is not
  // put into a window here.
  auto key = [](UniChar character, unsigned short code) {
    NSString *text = NSString::stringWithCharactersLength(&character, 1);
    return NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, 0, 0, 0, nullptr, text, text, false, code);
  };
  {
    // Space with a selection closes the viewer.
    Viewer v;
    v.Reload(parent);
    TGridViewTestAccess::SetSelectionMode(v.controller->gridView(), 1);
    v.controller->gridView()->selectCellAtIndex(0);
    v.controller->gridView()->keyDown(key(' ', 49));
    EXPECT_EQ(v.closes.count, 1);
  }
  {
    // Left on the first cell: back when there is history, else close.
    Viewer v;
    v.Reload(parent);
    // The second reload makes a history of two entries, so the first Left has a folder to go back
    // to.
    v.Reload(parent + "/inner");
    TGridViewTestAccess::SetSelectionMode(v.controller->gridView(), 1);
    v.controller->gridView()->selectCellAtIndex(0);
    v.controller->gridView()->keyDown(key(NSLeftArrowFunctionKey, 123));
    v.Listed();
    EXPECT_EQ(U(v.controller->currentDirectory()), parent);
    EXPECT_EQ(v.closes.count, 0);
    EXPECT_EQ(v.controller->gridView()->selectionCellIndex(), 0) << "the selection is kept across the listing";
    // Works only because cell 0 is still selected after going back. The history is down to one
    // entry now, so the same key closes the viewer.
    v.controller->gridView()->keyDown(key(NSLeftArrowFunctionKey, 123));
    EXPECT_EQ(v.closes.count, 1);
  }
  {
    // The viewer's grid presses cells at a click, and the arrows still walk
    // it: Right reaches the first cell, Down the row below; Return goes into
    // a folder, whose first cell is then selected, and opens a file, closing
    // the viewer.
    struct Opened : TGridViewDelegate {
      // Declared before the viewer, so this delegate is destroyed after it and the grid never
      // points to one that is gone.
      std::vector<std::string> paths;
      std::optional<int32_t> gridViewOpenFile(TGridView *, NSString *path) override {
        paths.push_back(U(path));
        return 0;
      }
    } opened;
    Viewer v;
    v.Reload(parent);
    TFileGridView *grid = v.controller->gridView();
    // The other blocks set mode 1 first; this one checks that the viewer's own mode, 0, lets the
    // keys select too.
    ASSERT_EQ(grid->getSelectionMode(), 0);
    grid->setDelegate(&opened);
    // With nothing selected, the first Right selects cell 0 instead of moving on from it; two more
    // reach 2. In name order that is "inner", after a.txt and b.txt.
    grid->keyDown(key(NSRightArrowFunctionKey, 124));
    EXPECT_EQ(grid->selectionCellIndex(), 0);
    grid->keyDown(key(NSRightArrowFunctionKey, 124));
    grid->keyDown(key(NSRightArrowFunctionKey, 124));
    ASSERT_EQ(grid->selectionCellIndex(), 2);
    grid->keyDown(key('\r', 36));
    v.Listed();
    EXPECT_EQ(U(v.controller->currentDirectory()), parent + "/inner");
    EXPECT_EQ(v.Names(), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(grid->selectionCellIndex(), 0);
    grid->keyDown(key('\r', 36));
    // Only the file was passed to the delegate: Return on the folder was handled by the viewer.
    // The single close below belongs to the file as well.
    EXPECT_EQ(opened.paths, std::vector<std::string>{parent + "/inner/c.txt"});
    EXPECT_EQ(v.closes.count, 1);
  }
  {
    // Starting a drag of a cell closes the viewer.
    Viewer v;
    v.Reload(parent);
    // Calls the cell's hook directly, without a drag session; that alone has to close the viewer.
    static_cast<TFolderViewerCell *>(TGridViewTestAccess::CellAtPosition(v.controller->gridView(), 0))->WillDrag();
    EXPECT_EQ(v.closes.count, 1);
  }
}

}  // namespace

// ---- The listing of given paths (a stack's) -----------------------------------------------------------

namespace {

// Paths of two folders, interleaved and back again, some gone, some
// invisible: what is left, in what order, and which sources went missing.
TEST(FolderListingPaths, MissingAndInvisiblePathsAreToldApartAcrossFolders) {
  // Eleven paths go in: six are listed, three are reported missing and two are left out as
  // invisible without being reported.
  const std::string a = testsupport::MakeScratchFolder("listed-a");
  const std::string b = testsupport::MakeScratchFolder("listed-b");
  for (const char *name : {"Beta.txt", "alpha", ".dotted", "Listed hidden", "x"})
    testsupport::WriteFile(a + "/" + name, "x");
  // A .hidden file names, one per line, the entries of its folder that are not to be shown,
  // although their names have no leading dot.
  testsupport::WriteFile(a + "/.hidden", "Listed hidden\n");
  testsupport::WriteFile(b + "/gamma.pdf", "x");
  ASSERT_EQ(symlink((a + "/alpha").c_str(), (b + "/to alpha").c_str()), 0);
  ASSERT_EQ(symlink((a + "/nothing").c_str(), (b + "/dangling").c_str()), 0);
  FolderListing::Request request;
  request.paths = std::make_shared<std::vector<std::string>>(std::vector<std::string>{
      a + "/Beta.txt",       // 0
      b + "/gamma.pdf",      // 1
      a + "/gone",           // 2: missing
      a + "/alpha",          // 3
      b + "/dangling",       // 4: a link to nothing is missing
      b + "/to alpha",       // 5: a link to a file is found
      a + "/.dotted",        // 6: invisible
      a + "/Listed hidden",  // 7: invisible (listed in .hidden)
      a + "/x",              // 8
      a + "/no folder/y",    // 9: missing, its folder never opens
      a,                     // 10: a folder itself
  });
  request.sortMethod = 0;
  // Asks for the indices of the paths that are gone, which the result carries in missing.
  request.reportMissing = true;
  const FolderListing::Result result = FolderListing::List(request);
  ASSERT_TRUE(result.listed);
  std::vector<std::string> leaves;
  std::vector<uint32_t> sources;
  // An entry's source is its index in the given paths. It lets a caller match the sorted entries
  // to its own items, even where two folders hold the same name.
  for (const FolderListing::Entry &entry : result.entries) {
    leaves.push_back(entry.path.substr(entry.path.rfind('/') + 1));
    sources.push_back(entry.source);
  }
  // The scratch folder's name is known only at run time, so its place among the others can't be
  // written down and the expected order is sorted here by the listing's own key.
  const std::string aLeaf = a.substr(a.rfind('/') + 1);
  std::vector<std::pair<std::string, uint32_t>> expected = {
      {"alpha", 3}, {"Beta.txt", 0}, {"gamma.pdf", 1}, {aLeaf, 10}, {"to alpha", 5}, {"x", 8}};
  std::stable_sort(expected.begin(), expected.end(), [](const auto &l, const auto &r) {
    return FolderListing::NameSortKey(l.first) < FolderListing::NameSortKey(r.first);
  });
  std::vector<std::string> expectedLeaves;
  std::vector<uint32_t> expectedSources;
  for (const auto &[leaf, source] : expected) {
    expectedLeaves.push_back(leaf);
    expectedSources.push_back(source);
  }
  EXPECT_EQ(leaves, expectedLeaves);
  EXPECT_EQ(sources, expectedSources);
  // In rising order of index, not in name order. The invisible ones, 6 and 7, are in neither list.
  EXPECT_EQ(result.missing, (std::vector<uint32_t>{2, 4, 9}));
  EXPECT_EQ(result.total, expected.size());
}

// Only the last extension goes, so archive.tar.gz keeps its .tar. A leading dot or a trailing one
// starts no extension, and an empty name gives an empty key.
TEST(FolderListingPaths, NameSortKeysFoldCaseAndDropTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Report.PDF", "report"}, {"archive.tar.gz", "archive.tar"}, {".profile", ".profile"},
      {"ends with dot.", "ends with dot."}, {"no extension", "no extension"}, {"", ""},
      {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9"},  // beyond ASCII, through the string folding
      {"MiXeD 12", "mixed 12"}};
  for (const auto &[name, key] : cases) EXPECT_EQ(FolderListing::NameSortKey(name), key) << name;
}

// ---- The first screen, handed over ahead of the rest ----

std::vector<std::string> EntryPaths(const std::vector<FolderListing::Entry> &entries) {
  std::vector<std::string> paths;
  for (const FolderListing::Entry &entry : entries) paths.push_back(entry.path);
  return paths;
}

// A listing and the first screens it handed over on the way.
struct Handed {
  // A list, though one is expected at most, so that a first screen handed over twice would be
  // noticed.
  std::vector<FolderListing::Result> firstScreens;
  FolderListing::Result whole;
};
Handed ListHanding(const FolderListing::Request &request) {
  Handed handed;
  handed.whole = FolderListing::List(request, nullptr, [&](FolderListing::Result &first) {
    // The whole is assigned only when List returns, so this holds as long as the callback runs
    // inside the call.
    EXPECT_TRUE(handed.whole.entries.empty()) << "before the whole";
    // Takes the entries away from the listing, which therefore can't go on using what it handed
    // over.
    handed.firstScreens.push_back(std::move(first));
  });
  return handed;
}

// Names whose byte order, name order, sizes and dates all differ, with
// equal keys among them (same name, another extension; equal sizes).
struct Files {
  std::string folder;
  std::vector<std::string> names;  // in byte order
  // Size and modification time by name, from which the expected orders are worked out without
  // asking the file system.
  std::map<std::string, std::pair<size_t, time_t>> facts;
};
Files MakeFirstScreenFolder() {
  Files files;
  files.folder = testsupport::MakeScratchFolder("first-screen");
  for (int i = 0; i < 40; ++i) {
    // 17 and 23 share no factor, so the number takes each value from 0 to 22 once before it
    // repeats. For i = 1 the name is "item 17.txt", with 2 bytes and a date 2 seconds past the
    // start; for i = 24 it is "Item 17.pdf copy", with 3 bytes and 3 seconds.
    const std::string stem = (i % 3 == 0 ? "Item " : "item ") + std::to_string((i * 17) % 23);
    const std::string name = stem + (i % 2 ? ".txt" : ".pdf") + (i >= 23 ? " copy" : "");
    // Five sizes and nine dates for forty files, so ties are certain and the order among equals is
    // tested too.
    const size_t size = size_t((i * 7) % 5);
    const time_t when = 1700000000 + (i * 11) % 9;
    // Keeps names and facts in step should two names ever coincide. With the present numbers none
    // do, as the copy ending sets the second round apart, so the folder holds 40 visible files.
    if (files.facts.count(name)) continue;
    testsupport::WriteFile(files.folder + "/" + name, std::string(size, 'x'));
    SetModified(files.folder + "/" + name, when);
    files.facts[name] = {size, when};
    files.names.push_back(name);
  }
  // Left out of names and facts, so it must turn up in no listing and no total.
  testsupport::WriteFile(files.folder + "/.invisible", "x");
  std::sort(files.names.begin(), files.names.end());
  return files;
}

// What a full sort gives: the names in byte order, then stably by the key.
std::vector<std::string> FullySorted(const Files &files, int method) {
  // The start is the byte order, and the stable sorts keep it among equals. A method not handled
  // below, such as -1, leaves it as it is.
  std::vector<std::string> names = files.names;
  if (method == 0)
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
      return FolderListing::NameSortKey(a) < FolderListing::NameSortKey(b);
    });
  else if (method == 3)
    std::stable_sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) {
      return files.facts.at(a).second > files.facts.at(b).second;
    });
  else if (method == 4)
    std::stable_sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) {
      return files.facts.at(a).first > files.facts.at(b).first;
    });
  std::vector<std::string> paths;
  for (const std::string &name : names) paths.push_back(files.folder + "/" + name);
  return paths;
}

TEST(FolderListingFirstScreen, TheFirstEntriesComeFirstAndTheWholeIsInFullSortOrder) {
  const Files files = MakeFirstScreenFolder();
  const size_t total = files.names.size();
  ASSERT_GT(total, 20u);
  // A first screen is handed over only if it is more than 0 and less than the total. With as many
  // places as entries or more, the whole would say nothing new, and 0 asks for none.
  struct Case {
    int method;
    size_t firstScreen;
    bool handed;
  } cases[] = {
      {0, 1, true},          {0, 7, true},          {0, total - 1, true}, {0, total, false},
      {0, total + 5, false}, {0, 0, false},         {3, 7, true},         {4, 7, true},
      {4, total - 1, true},  {-1, 7, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + ", first screen " + std::to_string(c.firstScreen));
    FolderListing::Request request;
    request.folder = files.folder;
    request.sortMethod = c.method;
    request.measured = 4;
    request.firstScreen = c.firstScreen;
    const Handed handed = ListHanding(request);
    const std::vector<std::string> expected = FullySorted(files, c.method);
    // The whole repeats the entries of the first screen; it is the complete list, not the
    // remainder.
    EXPECT_EQ(EntryPaths(handed.whole.entries), expected);
    EXPECT_EQ(handed.whole.total, total);
    EXPECT_FALSE(handed.whole.firstScreen);
    ASSERT_EQ(handed.firstScreens.size(), c.handed ? 1u : 0u);
    if (!c.handed) continue;
    const FolderListing::Result &first = handed.firstScreens[0];
    EXPECT_TRUE(first.firstScreen);
    EXPECT_TRUE(first.listed);
    EXPECT_EQ(first.total, total) << "the places of all that follow";
    // The first screen must be the exact start of the final order, ties included. A partial sort
    // has to break ties by byte order as well, or entries would move when the whole arrives.
    EXPECT_EQ(EntryPaths(first.entries), std::vector<std::string>(expected.begin(), expected.begin() + c.firstScreen));
    // The longest names are picked from all entries before the first screen goes, so widths
    // measured from them need not change later.
    EXPECT_EQ(EntryPaths(first.longest), EntryPaths(handed.whole.longest));
    ASSERT_EQ(handed.whole.longest.size(), 4u);
    // The longest names have 16 characters, as in "item 22.pdf copy", plus the folder and a slash.
    EXPECT_EQ(handed.whole.longest[0].path.size(), files.folder.size() + 1 + std::string("item 22.pdf copy").size());
  }
}

// Paths given with some gone: the first screen's own are checked before it
// goes, the others after it; the whole tells which are gone and counts them
// out. An empty path is neither listed nor missing.
TEST(FolderListingFirstScreen, GivenPathsGoneAfterTheFirstScreenAreToldWithTheWhole) {
  const std::string folder = testsupport::MakeScratchFolder("first-screen-paths");
  std::vector<std::string> paths;
  for (int i = 0; i < 30; ++i) {
    char name[16];
    // Two digits, so that name order is also number order: f02 comes before f10.
    std::snprintf(name, sizeof name, "f%02d", i);
    paths.push_back(folder + "/" + name);
    testsupport::WriteFile(paths.back(), "x");
  }
  paths.push_back("");  // 30
  struct Case {
    std::string name;
    std::vector<uint32_t> gone;
    bool handed;
  } cases[] = {
      {"none gone", {}, true},
      {"gone after the first screen", {20, 27}, true},
      {"gone among the first screen", {2, 27}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> given = paths;
    // The path is changed, not the file, so it points to nothing. The longer name still sorts
    // right after its number's place, so f02 gone would have been among the first five.
    for (uint32_t gone : c.gone) given[gone] += " gone";
    std::reverse(given.begin(), given.end());  // not in name order
    std::vector<uint32_t> goneSources;
    // Reversing moves index i to 30 - i: the gone 20 and 27 become the sources 10 and 3, sorted
    // below to 3 and 10. The empty path lands at 0 and must not be reported.
    for (uint32_t gone : c.gone) goneSources.push_back(uint32_t(given.size() - 1 - gone));
    std::sort(goneSources.begin(), goneSources.end());
    FolderListing::Request request;
    request.paths = std::make_shared<std::vector<std::string>>(given);
    request.sortMethod = 0;
    request.reportMissing = true;
    request.firstScreen = 5;
    const Handed handed = ListHanding(request);
    std::vector<std::string> expected;
    // Stops at 30 to leave out the empty path.
    for (size_t i = 0; i < 30; ++i)
      if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end()) expected.push_back(paths[i]);
    EXPECT_EQ(EntryPaths(handed.whole.entries), expected);
    EXPECT_EQ(handed.whole.missing, goneSources);
    EXPECT_EQ(handed.whole.total, expected.size());
    // A path found gone among the first five means no first screen at all, only the whole.
    ASSERT_EQ(handed.firstScreens.size(), c.handed ? 1u : 0u);
    if (!c.handed) continue;
    EXPECT_EQ(EntryPaths(handed.firstScreens[0].entries), std::vector<std::string>(expected.begin(), expected.begin() + 5));
    // 31 paths less the empty one. With two gone, the whole then says 28, so whoever shows the
    // first screen must cope with a smaller total later.
    EXPECT_EQ(handed.firstScreens[0].total, 30u) << "gone ones are not known yet";
  }
}

// On the main thread: the first screen is heard before the whole.
TEST(FolderListingFirstScreen, AListingStartedHandsItsFirstScreenToTheMainThreadBeforeTheWhole) {
  const Files files = MakeFirstScreenFolder();
  FolderListing::Request request;
  request.folder = files.folder;
  request.sortMethod = 0;
  request.firstScreen = 3;
  // Written by both callbacks without a lock, which works because they run on the main thread
  // while it is served below.
  std::vector<std::string> heard;
  auto listing = FolderListing::Start(
      request, [&](FolderListing::Result &whole) { heard.push_back("whole " + std::to_string(whole.entries.size())); },
      [&](FolderListing::Result &first) { heard.push_back("first " + std::to_string(first.entries.size())); });
  // Waits for both calls and then compares, so a wrong order shows as such and not as a timeout.
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"first 3", "whole " + std::to_string(files.names.size())}));
}

// The viewer shows a first screen with places for all, and takes the rest
// without moving: its cells, selection and scroll stay.
TEST(FolderListingFirstScreen, TheViewerTakesTheRestWithoutMoving) {
  const Files files = MakeFirstScreenFolder();
  Viewer v;
  v.controller->setViewMode(1);  // a list: a row per entry
  v.controller->setMaximumContentSize(CGSizeMake(300, 200));  // so that it scrolls
  // A full listing first, so that the viewer is already at this folder before results are handed
  // to it directly.
  v.Reload(files.folder);
  FolderListing::Request request;
  request.folder = files.folder;
  request.sortMethod = 0;
  request.measured = 32;
  request.firstScreen = 6;
  Handed handed = ListHanding(request);
  ASSERT_EQ(handed.firstScreens.size(), 1u);
  const std::vector<std::string> expected = FullySorted(files, 0);
  TFileGridView *grid = v.controller->gridView();

  TFolderViewerControllerTestAccess::ShowListing(v.controller, std::move(handed.firstScreens[0]));
  // The grid takes its size from the total, 40, although only six entries have come; the scroll
  // range is right from the start.
  EXPECT_EQ(grid->cellCount(), CFIndex(expected.size()));
  EXPECT_EQ(v.Count(), std::to_string(expected.size()) + " items");
  EXPECT_EQ(TGridViewTestAccess::CellAtPosition(grid, 10), nullptr) << "no entry yet";
  // The entry at index 4, within the six that have come, so its cell can be made. It is kept to be
  // compared after the rest arrives.
  auto *fourth = static_cast<TFileGridCell *>(TGridViewTestAccess::CellAtPosition(grid, 4));
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(U(fourth->GetPath()), expected[4]);
  grid->selectCellAtIndex(4);
  NSClipView *clip = grid->enclosingClipView();
  ASSERT_NE(clip, nullptr);
  clip->scrollToPoint(NSMakePoint(0, 30));
  const CGPoint scrolled = clip->bounds().origin;
  // Makes sure the scroll took effect; had it stayed at 0, the later comparison would prove
  // nothing.
  ASSERT_GT(scrolled.y, 0);

  TFolderViewerControllerTestAccess::ShowListing(v.controller, std::move(handed.whole));
  EXPECT_EQ(grid->cellCount(), CFIndex(expected.size()));
  // The same object, not just an equal one: a new cell would have lost its icon and its state.
  EXPECT_EQ(TGridViewTestAccess::CellAtPosition(grid, 4), fourth) << "the cell made stays";
  EXPECT_EQ(grid->selectionCellIndex(), 4);
  EXPECT_EQ(clip->bounds().origin.y, scrolled.y);
  std::vector<std::string> shown;
  for (CFIndex i = 0; i < grid->cellCount(); ++i) {
    auto *cell = static_cast<TFileGridCell *>(TGridViewTestAccess::CellAtPosition(grid, i));
    // A place still without a cell shows up in the comparison instead of ending the test with a
    // null pointer.
    shown.push_back(cell ? U(cell->GetPath()) : "(none)");
  }
  EXPECT_EQ(shown, expected);
}

}  // namespace
