// The file grid: cell sizes from the icon size, the icon and name frames in
// grid and list form, shortened names and the hover label, keys (space
// previews, Return opens), opening through the delegate and the notification
// of opened files, the context menu and dragging of existing and missing
// files; a file's facts and icon read on a worker while the name shows at
// once.

#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <Carbon/Folders.h>
#include <Foundation/CFNotificationCenter.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QImage>

#include <Foundation/NSThread.h>
#include <LaunchServices/IconServices.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "GlobalTasksAtEnd.h"
#include "NSContextualLabelView.h"
#include "CGUtilities.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "UFileGridView.h"
#include "../Utilities/PixelProbe.h"
#include "TestStrings.h"
#include "GridViewTestAccess.h"
#include "Testing/UFileGridViewTesting.h"
#include "TTaskUnit.h"

namespace {

std::string GridText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

// Records the files the grid asks to open and answers a status.
struct OpeningDelegate : TGridViewDelegate {
  std::vector<std::string> opened;
  int32_t status = 0;
  std::optional<int32_t> gridViewOpenFile(TGridView *, NSString *path) override {
    opened.push_back(GridText(path));
    return status;
  }
};

struct FileGrid {
  std::string folder = testsupport::MakeScratchFolder("filegrid");
  NSWindow *window;
  NSScrollView *scrollView;
  TFileGridView *grid;
  std::vector<TFileGridCell *> cells;

  explicit FileGrid(const std::vector<std::string> &names, CGSize visible = CGSizeMake(400, 300)) {
    window = new NSWindow(NSMakeRect(0, 0, visible.width, visible.height), NSWindowStyleMaskBorderless);
    scrollView = new NSScrollView(NSMakeRect(0, 0, visible.width, visible.height));
    grid = new TFileGridView(NSMakeRect(0, 0, visible.width, visible.height));
    scrollView->setDocumentView(grid);
    window->setContentView(scrollView);
    for (const std::string &name : names) {
      const std::string path = folder + "/" + name;
      if (name.rfind("missing", 0) != 0) testsupport::WriteFile(path, "contents");
      TFileGridCell *cell = TFileGridCell::Create(S(path));
      grid->addCell(cell);
      cell->Release();
      cells.push_back(cell);
    }
  }
  ~FileGrid() {
    grid->release();
    scrollView->release();
    window->release();
  }
  // The grid drawn; the bitmap's rows from the top are the grid's y.
  std::unique_ptr<Bitmap> Draw() {
    auto bitmap = std::make_unique<Bitmap>(int(grid->frame().size.width) + 1, int(grid->frame().size.height) + 1);
    CGContextTranslateCTM(bitmap->context(), 0, bitmap->height());
    CGContextScaleCTM(bitmap->context(), 1, -1);
    CGUtilities::NSGraphicsContextOpenCGContext(true, bitmap->context());
    grid->drawRect(grid->bounds());
    CGUtilities::NSGraphicsContextCloseCGContext(bitmap->context());
    return bitmap;
  }
  NSEvent *Key(UniChar character, unsigned short keyCode) const {
    NSString *text = NSString::stringWithCharactersLength(&character, 1);
    return NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, 0, 0, window->windowNumber(), nullptr, text,
                                     text, false, keyCode);
  }
};

TEST(TFileGridView, CellSizeAndFontFollowTheIconSize) {
  struct Case {
    CGFloat icon;
    CGSize cell;
    CGFloat font;
  } cases[] = {{64, {112, 84}, 12}, {32, {80, 52}, 11}, {63, {111, 83}, 11}};
  for (const Case &c : cases) {
    FileGrid f({});
    f.grid->setIconAndCellSize(CGSizeMake(c.icon, c.icon));
    EXPECT_TRUE(NSEqualSizes(f.grid->cellSize(), c.cell)) << c.icon;
    EXPECT_EQ(f.grid->fontSizeForIconSize(), c.font) << c.icon;
  }
  // Put in a scroll view, a grid starts at 64-point icons in grid form.
  FileGrid f({});
  EXPECT_TRUE(NSEqualSizes(f.grid->iconSize(), NSMakeSize(64, 64)));
  EXPECT_EQ(f.grid->getTextAlignment(), 0);
  EXPECT_EQ(f.grid->textFont()->pointSize(), 12);
}

TEST(TFileGridView, IconAndNameFramesInGridAndListForm) {
  {
    FileGrid f({"a.txt"});
    f.grid->arrangeCells(3);
    f.Draw();
    TFileGridCell *cell = f.cells[0];
    EXPECT_TRUE(CGRectEqualToRect(cell->GetIconFrame(), CGRectMake(24, 0, 64, 64)));
    EXPECT_TRUE(CGRectEqualToRect(cell->GetLabelFrame(), CGRectMake(0, 68, 112, 20)));
    // Clicks land on the icon and the name, not on the empty corners.
    EXPECT_EQ(f.grid->findCellAtPoint(CGPointMake(30, 10)), cell);
    EXPECT_EQ(f.grid->findCellAtPoint(CGPointMake(5, 75)), cell);
    EXPECT_EQ(f.grid->findCellAtPoint(CGPointMake(5, 10)), nullptr);
  }
  {
    FileGrid f({"a.txt"});
    f.grid->setIconSize(CGSizeMake(16, 16));
    f.grid->setCellSize(CGSizeMake(200, 20));
    f.grid->setTextAlignment(1);
    f.grid->arrangeCells(1);
    f.Draw();
    TFileGridCell *cell = f.cells[0];
    EXPECT_TRUE(CGRectEqualToRect(cell->GetIconFrame(), CGRectMake(0, 2, 16, 16)));
    EXPECT_TRUE(CGRectEqualToRect(cell->GetLabelFrame(), CGRectMake(20, 2, 180, 16)));
  }
}

TEST(TFileGridView, ShortenedNamesShowAHoverLabelWithSeveralColumns) {
  const std::string longName = "a file name that is much too long to fit under its icon.txt";
  struct Case {
    std::string name;
    int columns;
    bool label;
  } cases[] = {{"short.txt", 3, false}, {longName, 3, true}, {longName, 1, false}};
  for (const Case &c : cases) {
    FileGrid f({c.name, "other.txt"});
    f.grid->arrangeCells(c.columns);
    f.Draw();
    TFileGridCell *cell = f.cells[0];
    EXPECT_EQ(cell->IsLabelTruncated(), c.name == longName) << c.name;
    cell->MouseEntered(nullptr);
    EXPECT_EQ(cell->GetLabelView() != nullptr, c.label) << c.name << " " << c.columns;
    if (c.label) {
      EXPECT_EQ(cell->GetLabelView()->superview(), f.grid);
    }
    cell->MouseExited(nullptr);
    EXPECT_EQ(cell->GetLabelView(), nullptr);
  }
  // While the window fades, no label.
  FileGrid f({longName, "other.txt"});
  f.grid->arrangeCells(3);
  f.Draw();
  f.window->setAlphaValue(0.5);
  f.cells[0]->MouseEntered(nullptr);
  EXPECT_EQ(f.cells[0]->GetLabelView(), nullptr);
}

// A name with line ends or other control characters keeps to the label's one
// line, the characters shown as marks; the file's name itself is untouched.
TEST(TFileGridView, ControlCharactersInNamesShowAsMarksOnTheLabelsLine) {
  const std::string mark = "\xEF\xBF\xBD";
  const struct {
    std::string name, label;
  } cases[] = {
      {"two\nlines", "two" + mark + "lines"},
      {"cr\rlf\n", "cr" + mark + "lf" + mark},
      {"tab\tbell\x07", "tab" + mark + "bell" + mark},
      {"plain", "plain"},
  };
  for (const auto &c : cases) {
    FileGrid f({c.name});
    f.grid->arrangeCells(3);
    std::unique_ptr<Bitmap> drawn = f.Draw();
    TFileGridCell *cell = f.cells[0];
    EXPECT_EQ(GridText(cell->GetLabelText()), c.label);
    EXPECT_EQ(GridText(cell->GetActualName()), c.name);
    EXPECT_FALSE(cell->IsLabelTruncated()) << c.name;
    // Drawn as the marked name is: one line, nothing of a second one.
    FileGrid marked({c.label});
    marked.grid->arrangeCells(3);
    std::unique_ptr<Bitmap> expected = marked.Draw();
    const CGRect label = cell->GetLabelFrame();
    int differing = 0;
    for (int row = int(CGRectGetMinY(label)); row < std::min(int(CGRectGetMaxY(label)), drawn->height()); ++row)
      for (int x = int(CGRectGetMinX(label)); x < int(CGRectGetMaxX(label)); ++x)
        differing += !(drawn->at(x, row) == expected->at(x, row));
    EXPECT_EQ(differing, 0) << c.name;
  }
  // Shortened, the hover label shows the whole name with its marks too.
  FileGrid f({"a long name that spans\nmore than one line under its icon", "other"});
  f.grid->arrangeCells(3);
  f.Draw();
  TFileGridCell *cell = f.cells[0];
  ASSERT_TRUE(cell->IsLabelTruncated());
  EXPECT_EQ(GridText(cell->GetLabelText()).find('\n'), std::string::npos);
  cell->MouseEntered(nullptr);
  auto *hover = dynamic_cast<NSContextualLabelView *>(cell->GetLabelView());
  ASSERT_NE(hover, nullptr);
  EXPECT_EQ(GridText(hover->labelString()), "a long name that spans" + mark + "more than one line under its icon");
  cell->MouseExited(nullptr);
}

TEST(TFileGridView, SpacePreviewsTheLastSelectedAndReturnOpensIt) {
  FileGrid f({"a.txt", "b.txt", "c.txt"});
  f.grid->arrangeCells(3);
  OpeningDelegate delegate;
  f.grid->setDelegate(&delegate);
  TGridViewTestAccess::SetSelectionMode(f.grid, 2);
  TGridViewTestAccess::AddSelection(f.grid, f.cells[2]);
  TGridViewTestAccess::AddSelection(f.grid, f.cells[0]);
  f.grid->keyDown(f.Key(' ', 49));
  ASSERT_EQ(f.grid->numberOfPreviewItems(), 1);
  EXPECT_EQ(f.grid->previewItemAtIndex(0), f.cells[0]);
  f.grid->keyDown(f.Key('\r', 36));
  // The selected cells are offered the key in order; the first takes it.
  EXPECT_EQ(delegate.opened, (std::vector<std::string>{f.folder + "/c.txt"}));
  f.grid->setDelegate(nullptr);
}

// Counts "TFileGridView.OpenedFile" notifications and keeps the last path.
struct OpenedFiles {
  int count = 0;
  std::string path;
  static void Callback(CFNotificationCenterRef, void *observer, CFStringRef, const void *, CFDictionaryRef info) {
    auto *self = static_cast<OpenedFiles *>(observer);
    ++self->count;
    auto path = info ? static_cast<CFStringRef>(CFDictionaryGetValue(info, CFSTR("path"))) : nullptr;
    if (path) self->path = GridText(NSString::fromCF(path));
  }
  OpenedFiles() {
    CFNotificationCenterAddObserver(CFNotificationCenterGetLocalCenter(), this, Callback,
                                    CFSTR("TFileGridView.OpenedFile"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
  }
  ~OpenedFiles() { CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetLocalCenter(), this); }
};

TEST(TFileGridView, OpeningThroughTheDelegateAnnouncesOnlySuccess) {
  FileGrid f({"a.txt"});
  f.grid->arrangeCells(3);
  OpeningDelegate delegate;
  f.grid->setDelegate(&delegate);
  OpenedFiles notes;
  EXPECT_EQ(f.grid->openFile(S(f.folder + "/a.txt")), 0);
  EXPECT_EQ(notes.count, 1);
  EXPECT_EQ(notes.path, f.folder + "/a.txt");
  delegate.status = -43;
  EXPECT_EQ(f.grid->openFile(S(f.folder + "/a.txt")), -43);
  EXPECT_EQ(notes.count, 1) << "a failure is returned silently";
  // A click opens an existing file; a missing one opens nothing.
  f.cells[0]->Clicked();
  EXPECT_EQ(delegate.opened.size(), 3u);
  f.grid->setDelegate(nullptr);
}

TEST(TFileGridView, MenusAndDraggingOfExistingAndMissingFiles) {
  FileGrid f({"a.txt", "missing.txt"});
  f.grid->arrangeCells(3);
  OpeningDelegate delegate;
  f.grid->setDelegate(&delegate);
  std::vector<std::string> titles;
  NSMenu *menu = f.cells[0]->GetContextualMenu();
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    titles.push_back(item->isSeparatorItem() ? "-" : GridText(item->title()));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Open With", "-", "Quick Look", "Show In File Manager", "-", "Copy"}));
  EXPECT_TRUE(f.cells[0]->AllowDragging());
  NSPasteboard *pasteboard = NSPasteboard::pasteboardWithUniqueName();
  pasteboard->clearContents();
  f.cells[0]->DragPasteboard(pasteboard);
  EXPECT_EQ(GridText(pasteboard->stringForType(S("public.file-url"))), "file://" + f.folder + "/a.txt");

  EXPECT_EQ(f.cells[1]->GetContextualMenu()->numberOfItems(), 0);
  EXPECT_FALSE(f.cells[1]->AllowDragging());
  f.cells[1]->Clicked();
  EXPECT_TRUE(delegate.opened.empty());
  f.grid->setDelegate(nullptr);
}

TEST(TFileGridView, CellsSortByNameAndTheWidestCellMeasuresNames) {
  FileGrid f({"b.txt", "a much longer name.txt", "C.txt"});
  TGridViewTestAccess::SortCells(f.grid);
  std::vector<std::string> names;
  for (CFIndex i = 0; i < f.grid->cellCount(); ++i)
    names.push_back(GridText(static_cast<TFileGridCell *>(TGridViewTestAccess::CellAtPosition(f.grid, i))->GetActualName()));
  EXPECT_EQ(names, (std::vector<std::string>{"C.txt", "a much longer name.txt", "b.txt"}));
  const CGFloat widest = f.grid->widestCell();
  EXPECT_EQ(widest, std::trunc(f.cells[1]->GetMaximumWidth(f.grid)));
  EXPECT_GT(widest, f.cells[0]->GetMaximumWidth(f.grid));
}

// A file system that hangs: every read of a file's facts waits until the
// test lets it go (at most a few seconds, so that a grid that reads on the
// main thread fails instead of hanging the run), then answers a folder whose
// extension is hidden.
struct HangingFileSystem {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool released = false;
  static inline std::atomic<int> asked{0}, askedOnMainThread{0};
  static inline IconRef folderIcon = nullptr;

  static TFileGridCell::Facts Read(NSString *, CGSize) {
    ++asked;
    if (NSThread::isMainThread()) ++askedOnMainThread;
    std::unique_lock<std::mutex> held(lock);
    changed.wait_for(held, std::chrono::seconds(3), [] { return released; });
    TFileGridCell::Facts facts;
    facts.found = true;
    facts.icon = folderIcon;
    AcquireIconRef(facts.icon);
    facts.extensionHidden = true;
    facts.folderOrPackage = true;
    return facts;
  }
  HangingFileSystem() {
    released = false;
    asked = askedOnMainThread = 0;
    if (!folderIcon) GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericFolderIcon, &folderIcon);
    previous = TFileGridCellTestAccess::SetFactsReader(Read);
  }
  ~HangingFileSystem() {
    Release();
    TFileGridCellTestAccess::SetFactsReader(previous);
  }
  void Release() {
    std::lock_guard<std::mutex> held(lock);
    released = true;
    changed.notify_all();
  }
  TFileGridCellTestAccess::FactsReader previous = nullptr;
};

TEST(TFileGridView, TheFirstDrawShowsNamesAtOnceAndTheIconsFollowFromAWorker) {
  FileGrid f({"a.txt", "b.txt"});
  HangingFileSystem files;
  f.grid->arrangeCells(3);
  f.Draw();
  EXPECT_EQ(files.askedOnMainThread, 0) << "the first draw read the files itself";
  for (TFileGridCell *cell : f.cells) {
    EXPECT_FALSE(cell->HasFacts());
    EXPECT_EQ(cell->GetIconRef(), nullptr) << "a generic icon meanwhile";
    EXPECT_EQ(GridText(cell->GetLabelText()), GridText(cell->GetActualName())) << "the name shows at once";
  }
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return files.asked > 0; })) << "the facts are asked for";

  files.Release();
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return f.cells[0]->HasFacts() && f.cells[1]->HasFacts(); }));
  EXPECT_EQ(files.askedOnMainThread, 0);
  EXPECT_EQ(files.asked, 2) << "once per cell";
  for (TFileGridCell *cell : f.cells) {
    EXPECT_EQ(cell->GetIconRef(), HangingFileSystem::folderIcon);
    EXPECT_FALSE(cell->ShouldGeneratePreview()) << "a folder gets no thumbnail";
  }
  // The name is shortened again without its hidden extension.
  f.Draw();
  EXPECT_EQ(GridText(f.cells[0]->GetLabelText()), "a");
  EXPECT_EQ(GridText(f.cells[0]->GetDisplayName()), "a");
}

// A popover fades in: facts that come while its window is still partly
// clear cannot be drawn then, and are drawn once the window is opaque.
TEST(TFileGridView, IconsThatComeWhileTheWindowFadesInAreDrawnOnceItShows) {
  FileGrid f({"a.txt"});
  HangingFileSystem files;
  f.grid->arrangeCells(3);
  f.window->setAlphaValue(0.5);
  f.Draw();
  f.grid->setNeedsDisplay(false);
  files.Release();
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return f.cells[0]->HasFacts(); }));
  EXPECT_FALSE(f.grid->needsDisplay()) << "nothing is drawn into a window that fades";
  f.window->setAlphaValue(1);
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return f.grid->needsDisplay(); })) << "the icon is never drawn";
  EXPECT_TRUE(f.cells[0]->GetNeedsDisplay());
  f.Draw();
  EXPECT_FALSE(f.cells[0]->GetNeedsDisplay());
}

// The real facts: a document found, its icon and a thumbnail to make; a
// missing file its own icon and none; a pipe nobody writes to holds nothing.
TEST(TFileGridView, CellsLearnWhetherTheirFilesAreThereAndWhatToShow) {
  FileGrid f({"a.txt", "missing.txt", "folder"});
  ASSERT_EQ(mkfifo((f.folder + "/pipe").c_str(), 0600), 0);
  TFileGridCell *pipe = TFileGridCell::Create(S(f.folder + "/pipe"));
  f.grid->addCell(pipe);
  pipe->Release();
  f.cells.push_back(pipe);
  std::remove((f.folder + "/folder").c_str());
  ASSERT_EQ(mkdir((f.folder + "/folder").c_str(), 0700), 0);
  f.grid->arrangeCells(4);
  f.Draw();
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] {
    for (TFileGridCell *cell : f.cells)
      if (!cell->HasFacts()) return false;
    return true;
  }));
  struct Case {
    size_t cell;
    bool preview;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
  for (const Case &c : cases) {
    TFileGridCell *cell = f.cells[c.cell];
    EXPECT_NE(cell->GetIconRef(), nullptr) << GridText(cell->GetPath());
    EXPECT_EQ(cell->ShouldGeneratePreview(), c.preview) << GridText(cell->GetPath());
  }
  EXPECT_NE(f.cells[0]->GetIconRef(), f.cells[1]->GetIconRef()) << "a missing file shows as missing";
}

// Holds one of the cells' workers at an item of its own until let go.
class TWorkerHold : public TObject {
  TOBJECT_CLASS(TWorkerHold, TObject)
 public:
  std::atomic<bool> holding{false}, released{false};
  void Hold(TTaskInvocationMethod *item) {
    holding = true;
    NSMainThreadConditionChanged();
    NSMainThreadWaitUntil([&] { return released.load() || item->GetTask()->IsCanceling(); });
  }
  void Let() {
    released = true;
    NSMainThreadConditionChanged();
  }
};
TOBJECT_IMPLEMENT(TWorkerHold)

// The named worker held at an item of its own; let go whatever happens, or
// the worker holds the test program's end.
struct HeldWorker {
  TWorkerHold *hold = TWorkerHold::Create();
  TTask *worker;
  explicit HeldWorker(const char *name) : worker(TTask::StartedGlobalTask(name)) {
    worker->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TWorkerHold::Hold, hold));
    worker->ProcessQueue();
  }
  ~HeldWorker() {
    hold->Let();
    hold->Release();
  }
  bool Holding() const {
    return testsupport::ServeMainThreadUntil([&] { return hold->holding.load(); });
  }
  void Let() const { hold->Let(); }
};

// The grid scrolled through a screenful at a time, each screen's cells
// asking for their thumbnails while the worker is busy: only the requests
// of the cells that still show are made; a cell gone by asks again once it
// shows again.
TEST(TFileGridView, ThumbnailsOfCellsScrolledByBeforeTheWorkerCameToThemAreNotMade) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) names.push_back("picture " + std::to_string(1000 + i) + ".png");
  FileGrid f(names);
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (const std::string &name : names) ASSERT_TRUE(picture.save(QString::fromStdString(f.folder + "/" + name), "PNG"));
  f.grid->arrangeCells(3);
  NSClipView *clip = f.scrollView->contentView();
  const CGFloat screen = f.grid->documentVisibleRect().size.height;
  ASSERT_GT(f.grid->frame().size.height, 8 * screen);

  HeldWorker held("TFileGridView.GeneratePreview");
  ASSERT_TRUE(held.Holding());
  const uint64_t begun = TFileGridCellTestAccess::PreviewsBegun();
  const auto shown = [&] {
    std::vector<TFileGridCell *> cells;
    for (TFileGridCell *cell : f.cells)
      if (cell->IsVisible()) cells.push_back(cell);
    return cells;
  };
  int asked = 0;
  for (CGFloat y = 0;; y += screen) {
    clip->scrollToPoint(NSMakePoint(0, y));
    for (TFileGridCell *cell : shown()) cell->UpdateFinderProperties();
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] {
      for (TFileGridCell *cell : shown())
        if (!cell->HasFacts()) return false;
      return true;
    }));
    for (TFileGridCell *cell : shown()) {
      cell->BecameVisibleAfteDelay();
      asked += cell->IsPreviewRequested();
    }
    if (y + screen >= f.grid->frame().size.height) break;
  }
  const std::vector<TFileGridCell *> last = shown();
  ASSERT_FALSE(last.empty());
  ASSERT_GT(asked, 100);

  held.Let();
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] {
    for (TFileGridCell *cell : f.cells)
      if (cell->IsPreviewRequested()) return false;
    return true;
  }));
  for (TFileGridCell *cell : last) EXPECT_TRUE(cell->HasThumbnail()) << GridText(cell->GetActualName());
  EXPECT_EQ(TFileGridCellTestAccess::PreviewsBegun() - begun, last.size()) << "of " << asked << " asked for";

  TFileGridCell *first = f.cells[0];
  EXPECT_FALSE(first->HasThumbnail());
  EXPECT_TRUE(first->GetNeedsInitialRedraw()) << "asked again once it shows again";
  clip->scrollToPoint(NSMakePoint(0, 0));
  first->BecameVisibleAfteDelay();
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return first->HasThumbnail(); }));
}

// The real facts, counted.
struct CountingFileSystem {
  static inline std::atomic<int> read{0};
  static TFileGridCell::Facts Read(NSString *path, CGSize iconSize) {
    ++read;
    return TFileGridCell::ReadFacts(path, iconSize);
  }
  CountingFileSystem() {
    read = 0;
    previous = TFileGridCellTestAccess::SetFactsReader(Read);
  }
  ~CountingFileSystem() { TFileGridCellTestAccess::SetFactsReader(previous); }
  TFileGridCellTestAccess::FactsReader previous = nullptr;
};

// The grid scrolled through a screenful at a time while the facts worker is
// busy: the files of the cells that went by before the worker came to them
// are not read, so the screen that shows gets its icons without waiting for
// every one before it; a cell gone by asks again once it shows again.
TEST(TFileGridView, FactsOfCellsScrolledByBeforeTheWorkerCameToThemAreNotRead) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) names.push_back("file " + std::to_string(1000 + i) + ".txt");
  FileGrid f(names);
  f.grid->arrangeCells(3);
  NSClipView *clip = f.scrollView->contentView();
  const CGFloat screen = f.grid->documentVisibleRect().size.height;
  ASSERT_GT(f.grid->frame().size.height, 8 * screen);
  CountingFileSystem files;

  HeldWorker held("TFileGridView.ReadFacts");
  ASSERT_TRUE(held.Holding());
  const auto shown = [&] {
    std::vector<TFileGridCell *> cells;
    for (TFileGridCell *cell : f.cells)
      if (cell->IsVisible()) cells.push_back(cell);
    return cells;
  };
  std::set<TFileGridCell *> asked;
  for (CGFloat y = 0;; y += screen) {
    clip->scrollToPoint(NSMakePoint(0, y));
    f.Draw();
    for (TFileGridCell *cell : shown()) asked.insert(cell);
    if (y + screen >= f.grid->frame().size.height) break;
  }
  const std::vector<TFileGridCell *> last = shown();
  ASSERT_FALSE(last.empty());
  ASSERT_GT(asked.size(), 100u);
  for (TFileGridCell *cell : f.cells) EXPECT_FALSE(cell->HasFacts());

  held.Let();
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] {
    for (TFileGridCell *cell : last)
      if (!cell->HasFacts()) return false;
    return true;
  }));
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return held.worker->QueueCount() == 0; }));
  NSMainThreadServeCalls();
  EXPECT_EQ(files.read.load(), int(last.size())) << "of " << asked.size() << " asked for";

  TFileGridCell *first = f.cells[0];
  EXPECT_FALSE(first->HasFacts());
  clip->scrollToPoint(NSMakePoint(0, 0));
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return first->HasFacts(); }))
      << "asked again once it shows again";
}

}  // namespace
