#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <FSEvents/FSEvents.h>
#include <FSEvents/Testing/FSEventsTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "DesktopDocumentEntries.h"
#include "DesktopModelSupport.h"
#include "FaultInjection.h"
#include "CompactDesktopDocument.h"
#include "GeneratedDesktopDocument.h"
#include "PrivateMounts.h"
#include "NSObjectWrapper.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "KilledWrites.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UContextualHelpTag.h"
#include "UScreen.h"
#include "DesktopTestAccess.h"

namespace fs = std::filesystem;

namespace {

using namespace desktoptest;

// Records the desktop's notifications in the order they come.
class Recorder : public TResponder {
  TOBJECT_CLASS(Recorder, TResponder)
 public:
  void Initialize() override {
    inherited::Initialize();
    ObserveNotification("TDesktop.AddedObject", TMethod(&Recorder::Added));
    ObserveNotification("TDesktop.WillRemoveObject", TMethod(&Recorder::WillRemove));
  }
  void Added(TNotification *n) { added.push_back(PathOf(n)); }
  void WillRemove(TNotification *n) { removed.push_back(PathOf(n)); }
  static std::string PathOf(TNotification *n) {
    auto *object = static_cast<TFileSystemObject *>(static_cast<TObject *>(n->GetObject()));
    return object && object->GetPath() ? CFStringToStdString(object->GetPath()) : std::string();
  }
  std::vector<std::string> added;
  std::vector<std::string> removed;
};
TOBJECT_IMPLEMENT(Recorder)

// A user-interface delegate that counts what it was told.
class CountingDelegate : public NSObject, public TDesktopUIDelegate {
 public:
  static CountingDelegate *make() { return new CountingDelegate(); }
  bool desktopWillOpen(NSObjectWrapper *wrapper) override {
    ++willOpen;
    EXPECT_NE(NSObjectWrapperDesktop::wrappedDesktop(wrapper), nullptr);
    return true;
  }
  bool desktopDirectoryChangedAvailability(NSObjectWrapper *) override {
    ++availabilityChanges;
    return true;
  }
  bool desktopDidRelocate(NSObjectWrapper *) override {
    ++relocations;
    return true;
  }
  std::optional<bool> desktopIsThumbnailLatentlyVisible(NSObjectWrapper *) override { return latentlyVisible; }
  int willOpen = 0;
  int availabilityChanges = 0;
  int relocations = 0;
  bool latentlyVisible = false;
};

void SetModificationTime(const std::string &path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The folder's entries in the order the file manager lists them.
std::vector<std::string> ListedNames(const std::string &folder) {
  NSArray *names = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(
      NSString::stringWithUTF8String(folder.c_str()), nullptr);
  std::vector<std::string> result;
  for (NSUInteger i = 0; names && i < names->count(); ++i)
    result.push_back(static_cast<NSString *>(names->objectAtIndex(i))->UTF8String());
  return result;
}

// A canvas of 20 columns by 40 rows of 160 by 125 cells.
class DesktopFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    TPreferenceHandler *prefs = TApplication::Prefs();
    prefs->SetIntegerValue("DefaultIconSize", 64);
    prefs->SetIntegerValue("DefaultGridSpacing", 64);
    prefs->SetIntegerValue("DefaultTextSize", 12);
    prefs->SetIntegerValue("DefaultLabelPosition", 1);
    prefs->SetBooleanValue("FadeObjectAnimations", true);
    prefs->SetFloatValue("ObjectAnimationDuration", 0.2f);
    CFClockSetVirtual(true);
    pool.emplace();
    folder = fs::canonical(testsupport::MakeScratchFolder("desktop")).string();
    host = new TestHost(CGSizeMake(3200, 5000));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    recorder = Recorder::Create();
  }
  void TearDown() override {
    TFileSystemObject::CancelPreviewOperations();
    if (desktop) desktop->Release();
    screen->Release();
    recorder->Release();
    // What was autoreleased (objects, the desktop's handles) goes before the host.
    pool.reset();
    TObjectUnit::DrainAutoreleaseTable();
    delete host;
    CFClockSetVirtual(false);
    StopPlainProgram(application);
  }

  // A desktop for the folder on the test canvas.
  TDesktop *MakeDesktop() {
    desktop = TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
    desktop->SetScreen(screen);
    return desktop;
  }
  // The desktop of the document shown on the test canvas; what it says
  // while it is read goes unheard.
  void ShowDocument(const std::string &document) {
    StdoutCapture quiet;
    desktop = TDesktop::CreateWithDocument(Path(document), Path(folder));
    ASSERT_NE(desktop, nullptr);
    desktop->SetScreen(screen);
    desktop->Load();
    ASSERT_TRUE(desktop->Open());
  }
  std::string File(const std::string &name, time_t modified = 0) {
    const std::string path = folder + "/" + name;
    testsupport::WriteFile(path, name);
    if (modified) SetModificationTime(path, modified);
    return path;
  }
  // The paths the canvas shows, in table order.
  std::vector<std::string> Shown() {
    std::vector<std::string> paths;
    TSpriteLayer *layer = screen->GetMainLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i)))
        paths.push_back(CFStringToStdString(object->GetPath()));
    return paths;
  }
  // A document of a desktop of the folder as it is now (arranged by the
  // caller before it is saved), on a canvas of its own.
  std::string SavedDocument(const std::function<void(TDesktop *)> &arrange = {}) {
    const std::string document = testsupport::MakeScratchFolder("documents") + "/saved.qvdesktop";
    TScreen *first = TScreen::Create(CGSizeMake(3200, 5000), 0);
    TDesktop *saved = TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
    saved->SetScreen(first);
    first->Release();
    saved->Load();
    if (arrange) arrange(saved);
    EXPECT_EQ(saved->SaveDocument(Path(document)), 0);
    saved->Release();
    return document;
  }
  std::set<std::string> ShownSet() {
    const auto shown = Shown();
    return {shown.begin(), shown.end()};
  }
  TFileSystemObject *ObjectFor(const std::string &path) {
    return dynamic_cast<TFileSystemObject *>(desktop->FindObject(Path(path)));
  }
  // Lets the folder stream hand over what it saw (the first change of a
  // quiet folder comes at once, later ones when the latency has passed).
  void DeliverFolderEvents(const std::function<bool()> &arrived) {
    FSEventStreamRef stream = desktop->GetFolderStream();
    ASSERT_NE(stream, nullptr);
    NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0 || arrived(); });
    FSEventStreamFlushSync(stream);
  }

  std::optional<NSAutoreleasePool> pool;
  TApplication *application = nullptr;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TDesktop *desktop = nullptr;
  Recorder *recorder = nullptr;
  std::string folder;
};

TEST_F(DesktopFolderTest, ANewDesktopTakesItsFolderAndThePreferences) {
  // A leading tilde is the home folder.
  const std::string home = fs::canonical(std::getenv("HOME")).string();
  fs::create_directories(home + "/Shown Folder");
  desktop = TDesktop::Create(NSSTR("~/Shown Folder"));
  EXPECT_EQ(CFStringToStdString(desktop->GetFolderPath()), home + "/Shown Folder");
  EXPECT_EQ(CFStringToStdString(desktop->GetTitle()), "Shown Folder");
  EXPECT_NE(TDesktopTestAccess::GetFolderBookmark(desktop), nullptr);
  EXPECT_TRUE(desktop->IsDirty());
  EXPECT_TRUE(desktop->IsFolderFound());
  EXPECT_FALSE(desktop->IsLoaded());
  EXPECT_FALSE(desktop->IsOpen());
  // The preferences give the defaults; the fixed values hold.
  EXPECT_TRUE(CGSizeEqualToSize(desktop->GetIconSize(), CGSizeMake(64, 64)));
  EXPECT_TRUE(CGSizeEqualToSize(desktop->GetBaseGridSize(), CGSizeMake(64, 64)));
  EXPECT_EQ(desktop->GetGridSpacing(), 64);
  EXPECT_EQ(desktop->GetTextSize(), 12);
  EXPECT_EQ(desktop->GetLabelPosition(), 1);
  EXPECT_EQ(TDesktopTestAccess::GetGridMargin(desktop), 4);
  EXPECT_EQ(desktop->GetMaximumObjects(), 100);
  EXPECT_EQ(desktop->GetPreferredSideForObjects(), 1);
  EXPECT_EQ(desktop->GetDesktopSize(), 1);
  EXPECT_TRUE(desktop->IsShowingItemInfo());
  EXPECT_TRUE(desktop->IsShowingIconPreviews());
  EXPECT_FALSE(desktop->IsShowingHiddenFiles());
  EXPECT_FALSE(desktop->IsShowingDevices());
  // As wide as the whole cells (160 points) nearest to 600: four columns,
  // and no empty strip at their left.
  EXPECT_TRUE(CGRectEqualToRect(desktop->GetFrame(), CGRectMake(0, 0, 640, 400)));
  ASSERT_NE(TDesktopTestAccess::GetBackgroundPath(desktop), nullptr);
  EXPECT_NE(CFStringToStdString(TDesktopTestAccess::GetBackgroundPath(desktop)).find("Solid Aqua Blue.png"), std::string::npos);
  EXPECT_NE(desktop->GetThumbnails(), nullptr);
  // The canvas and its view are made on first use, bound to the desktop.
  TScreenProtocol *made = desktop->GetScreen();
  EXPECT_NE(dynamic_cast<TScreen *>(made), nullptr);
  EXPECT_EQ(made->GetDesktop(), desktop);
  EXPECT_EQ(desktop->GetScreen(), made);
  EXPECT_NE(desktop->GetScreenView(), nullptr);
  EXPECT_EQ(made->GetView(), desktop->GetScreenView());
  // Found by its registered name, as documents name it.
  EXPECT_TRUE(TObjectUnit::ClassRegistered("TDesktop"));

  // A folder that is not there keeps its path and is reported missing.
  TDesktop *missing = TDesktop::Create(NSSTR("/nonexistent/desktop folder"));
  EXPECT_EQ(CFStringToStdString(missing->GetFolderPath()), "/nonexistent/desktop folder");
  EXPECT_EQ(CFStringToStdString(missing->GetTitle()), "desktop folder");
  EXPECT_FALSE(missing->IsFolderFound());
  missing->Release();
}

TEST_F(DesktopFolderTest, AtMostAHundredEntriesInListingOrderAndByDateOnlyOnOverflow) {
  // 150 files whose dates run against their names; the document is never an entry.
  for (int i = 0; i < 150; ++i) File("file" + std::to_string(1000 + i), 1'600'000'000 - i * 60);
  File("desktop.qvdesktop");
  MakeDesktop();
  desktop->Load();
  EXPECT_EQ(TDesktopTestAccess::GetEntryCount(desktop), 150);
  EXPECT_EQ(desktop->GetOverflowCount(), 50);

  // The first 100 accepted entries in the file manager's order are shown...
  std::vector<std::string> expected;
  for (const std::string &name : ListedNames(folder))
    if (name != "desktop.qvdesktop" && expected.size() < 100) expected.push_back(folder + "/" + name);
  EXPECT_EQ(ShownSet(), std::set<std::string>(expected.begin(), expected.end()));
  // ...and made oldest first, so they fill the cells in date order.
  std::sort(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) {
    return fs::last_write_time(a) < fs::last_write_time(b);
  });
  EXPECT_EQ(recorder->added, expected);
  // The oldest takes the top of the rightmost column, the next the cell below.
  const CGRect bounds = desktop->GetAvailableObjectBounds();
  const CGSize cell = desktop->GetGridSize();
  EXPECT_TRUE(CGPointEqualToPoint(ObjectFor(expected[0])->GetLocation(),
                                  CGPointMake(CGRectGetMaxX(bounds) - cell.width, CGRectGetMinY(bounds))));
  EXPECT_TRUE(CGPointEqualToPoint(ObjectFor(expected[1])->GetLocation(),
                                  CGPointMake(CGRectGetMaxX(bounds) - cell.width, CGRectGetMinY(bounds) + cell.height)));
}

// A desktop about to be shown in a popover makes the objects that find a
// free cell at once, and those piled on the full canvas's corner cell after
// its first frame (or when it saves or closes first): in the end the same
// objects in the same order and places as a desktop that made them all,
// those whose names are no UTF-8 among them.
TEST_F(DesktopFolderTest, ObjectsPiledOutOfSightAreMadeLaterInTheSameOrderAndPlaces) {
  for (int i = 0; i < 14; ++i)
    File((i == 12 ? "\xff\xfe file" : "file") + std::to_string(100 + i), 1'600'000'000 - i * 60);
  struct Layout {
    std::vector<std::string> paths;
    std::vector<CGPoint> places;
  };
  auto layoutOf = [](TScreen *canvas) {
    Layout layout;
    TSpriteLayer *layer = canvas->GetMainLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i))) {
        layout.paths.push_back(CFStringToStdString(object->GetPath()));
        layout.places.push_back(object->GetLocation());
      }
    return layout;
  };
  // A few cells only.
  auto makeDesktop = [&](bool defers, TScreen *&canvas) {
    canvas = TScreen::Create(CGSizeMake(480, 250), 0);
    TDesktop *made = TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
    made->SetScreen(canvas);
    made->SetDefersHiddenObjects(defers);
    made->Load();
    return made;
  };
  TScreen *allCanvas = nullptr;
  TDesktop *all = makeDesktop(false, allCanvas);
  const Layout expected = layoutOf(allCanvas);
  ASSERT_EQ(expected.paths.size(), 14u);
  EXPECT_FALSE(TDesktopTestAccess::HasHiddenObjectsPending(all));

  TScreen *laterCanvas = nullptr;
  TDesktop *later = makeDesktop(true, laterCanvas);
  // One object per cell, then the pile on the last cell taken.
  size_t cells = 0;
  while (cells < expected.places.size() &&
         std::none_of(expected.places.begin(), expected.places.begin() + long(cells),
                      [&](CGPoint p) { return CGPointEqualToPoint(p, expected.places[cells]); }))
    ++cells;
  ASSERT_GT(cells, 1u);
  ASSERT_LT(cells, expected.places.size()) << "the canvas fills up";
  const Layout first = layoutOf(laterCanvas);
  EXPECT_EQ(first.paths, std::vector<std::string>(expected.paths.begin(), expected.paths.begin() + long(cells)));
  EXPECT_TRUE(TDesktopTestAccess::HasHiddenObjectsPending(later));
  TDesktopTestAccess::MakeHiddenObjects(later);
  EXPECT_FALSE(TDesktopTestAccess::HasHiddenObjectsPending(later));
  const Layout made = layoutOf(laterCanvas);
  EXPECT_EQ(made.paths, expected.paths);
  ASSERT_EQ(made.places.size(), expected.places.size());
  for (size_t i = 0; i < made.places.size(); ++i)
    EXPECT_TRUE(CGPointEqualToPoint(made.places[i], expected.places[i])) << made.paths[i];

  // Saved before its first frame: the document holds every object.
  TScreen *savedCanvas = nullptr;
  TDesktop *saved = makeDesktop(true, savedCanvas);
  const std::string document = testsupport::MakeScratchFolder("documents") + "/early.qvdesktop";
  EXPECT_EQ(saved->SaveDocument(Path(document)), 0);
  EXPECT_EQ(layoutOf(savedCanvas).paths, expected.paths);

  // A new listing lists what waits again, once.
  TScreen *relistedCanvas = nullptr;
  TDesktop *relisted = makeDesktop(true, relistedCanvas);
  relisted->SetDefersHiddenObjects(false);
  TDesktopTestAccess::RebuildDirectory(relisted);
  TDesktopTestAccess::SyncDirectory(relisted);
  EXPECT_FALSE(TDesktopTestAccess::HasHiddenObjectsPending(relisted));
  EXPECT_EQ(layoutOf(relistedCanvas).paths, expected.paths);

  // Select All before the first frame takes every object, those still
  // waiting to be made too (a Delete right after it trashes them all).
  TScreen *selectedCanvas = nullptr;
  TDesktop *selected = makeDesktop(true, selectedCanvas);
  ASSERT_TRUE(TDesktopTestAccess::HasHiddenObjectsPending(selected));
  selectedCanvas->SelectAll();
  EXPECT_EQ(selectedCanvas->GetSelectionObjectCount(), int32_t(expected.paths.size()));

  for (TDesktop *desktop : {all, later, saved, relisted, selected}) desktop->Release();
  for (TScreen *canvas : {allCanvas, laterCanvas, savedCanvas, relistedCanvas, selectedCanvas}) canvas->Release();
}

// A file that comes while the popover shows, with every cell in sight
// taken, is made after the next frame, not only when the popover's
// background is drawn again (which a new file does not ask for).
TEST_F(DesktopFolderTest, AFileThatComesWhileTheDesktopShowsIsMadeEvenOutOfSight) {
  for (int i = 0; i < 14; ++i) File("file" + std::to_string(100 + i), 1'600'000'000 - i * 60);
  TScreen *canvas = TScreen::Create(CGSizeMake(480, 250), 0);
  TDesktop *shown = TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
  shown->SetScreen(canvas);
  shown->SetDefersHiddenObjects(true);
  shown->Load();
  testsupport::AdvanceInFrames(3.0);  // the first frame's wait, and its end
  ASSERT_FALSE(TDesktopTestAccess::HasHiddenObjectsPending(shown));
  auto count = [&] {
    size_t objects = 0;
    TSpriteLayer *layer = canvas->GetMainLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      objects += dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i)) != nullptr;
    return objects;
  };
  ASSERT_EQ(count(), 14u);
  File("newcomer.txt");
  shown->Update();
  testsupport::AdvanceInFrames(3.0);
  EXPECT_FALSE(TDesktopTestAccess::HasHiddenObjectsPending(shown));
  EXPECT_EQ(count(), 15u);
  shown->Release();
  canvas->Release();
}

// Files the user placed, then 200 newcomers whose names come first: the
// placed objects stay at their places, whether the desktop shows them on
// its canvas or holds them in its document, and the newcomers fill the rest
// of the hundred in the folder's order.
TEST_F(DesktopFolderTest, PastAHundredEntriesTheObjectsTheDesktopHoldsStayAndNewcomersFillTheRest) {
  const std::map<std::string, CGPoint> placed = {{File("s2.txt"), CGPointMake(40, 40)},
                                                 {File("zz.txt"), CGPointMake(40, 400)},
                                                 {File("red.png"), CGPointMake(40, 1400)},
                                                 {File("s4.txt"), CGPointMake(800, 1400)}};
  auto place = [&](TDesktop *d) {
    for (const auto &[path, at] : placed) {
      ASSERT_NE(d->FindObject(Path(path)), nullptr) << path;
      d->FindObject(Path(path))->MoveTo(at, false);
    }
  };
  auto addNewcomers = [&] {
    for (int i = 1; i <= 200; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "n%03d.txt", i);
      File(name);
    }
  };
  auto expectKept = [&](const char *how) {
    SCOPED_TRACE(how);
    EXPECT_EQ(TDesktopTestAccess::GetEntryCount(desktop), 204);
    EXPECT_EQ(desktop->GetOverflowCount(), 104);
    std::set<std::string> expected;
    for (const auto &[path, at] : placed) {
      expected.insert(path);
      TFileSystemObject *object = ObjectFor(path);
      ASSERT_NE(object, nullptr) << path << " is not shown";
      EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), at)) << path;
    }
    for (const std::string &name : ListedNames(folder))
      if (expected.size() < 100 && name[0] == 'n') expected.insert(folder + "/" + name);
    EXPECT_EQ(ShownSet(), expected);
  };

  // On the canvas of a desktop that shows.
  MakeDesktop();
  desktop->Load();
  ASSERT_TRUE(desktop->Open());
  place(desktop);
  addNewcomers();
  TDesktopTestAccess::DirectoryChanged(desktop);
  expectKept("shown");

  // Held in the document of a desktop read again.
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().filename().string()[0] == 'n') fs::remove(entry.path());
  desktop->Release();
  desktop = nullptr;
  const std::string document = SavedDocument(place);
  addNewcomers();
  ShowDocument(document);
  expectKept("read from its document");
}

TEST_F(DesktopFolderTest, WithoutOverflowTheListingKeepsTheFileManagersOrder) {
  for (int i = 0; i < 20; ++i) File("entry" + std::to_string(i), 1'600'000'000 + (i % 2 ? i : -i) * 3600);
  MakeDesktop();
  desktop->Load();
  std::vector<std::string> expected;
  for (const std::string &name : ListedNames(folder)) expected.push_back(folder + "/" + name);
  EXPECT_EQ(recorder->added, expected);
  EXPECT_EQ(desktop->GetOverflowCount(), 0);
}

// A name that is no UTF-8 shows with its odd bytes replaced in the title,
// and what is done to its object reaches the file under its real name.
TEST_F(DesktopFolderTest, ANameThatIsNoUTF8ShowsAndIsWorkedOnUnderItsRealName) {
  const std::string odd = File("\xff\xfe odd.txt");
  const std::string plain = File("plain.txt");
  MakeDesktop();
  desktop->Load();
  ASSERT_EQ(ShownSet(), (std::set<std::string>{odd, plain}));
  TFileSystemObject *object = nullptr;
  TSpriteLayer *layer = screen->GetMainLayer();
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
    if (auto *shown = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i)))
      if (CFStringToStdString(shown->GetPath()) == odd) object = shown;
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(CFStringToStdString(object->GetTitle()), "\uFFFD\uFFFD odd.txt");
  EXPECT_TRUE(object->Exists());
  object->Rename(CFSTR("even.txt"));
  EXPECT_FALSE(fs::exists(odd));
  EXPECT_EQ(testsupport::ReadFile(folder + "/even.txt"), "\xff\xfe odd.txt");
}

TEST_F(DesktopFolderTest, HiddenEntriesAreNeitherListedNorCountedUntilShown) {
  File("visible");
  File(".dotted");
  File("listed hidden");
  // The folder's list names one entry; the list is a dot file itself.
  testsupport::WriteFile(folder + "/.hidden", "listed hidden\n");
  fs::create_directories(folder + "/.dot folder");
  MakeDesktop();
  desktop->Load();
  EXPECT_EQ(Shown(), std::vector<std::string>{folder + "/visible"});
  EXPECT_EQ(TDesktopTestAccess::GetEntryCount(desktop), 1);

  desktop->SetShowHiddenFiles(true);
  desktop->Update();
  EXPECT_EQ(ShownSet(), (std::set<std::string>{folder + "/visible", folder + "/.dotted", folder + "/listed hidden",
                                              folder + "/.hidden", folder + "/.dot folder"}));
  EXPECT_EQ(TDesktopTestAccess::GetEntryCount(desktop), 5);

  // Switching them off again takes their objects away at the next synchronisation.
  desktop->SetShowHiddenFiles(false);
  recorder->removed.clear();
  desktop->Update();
  EXPECT_EQ(Shown(), std::vector<std::string>{folder + "/visible"});
  EXPECT_EQ(recorder->removed.size(), 4u);

  // The folder's list is read anew at each listing.
  testsupport::WriteFile(folder + "/.hidden", "visible\n");
  desktop->Update();
  EXPECT_EQ(Shown(), std::vector<std::string>{folder + "/listed hidden"});
  EXPECT_EQ(recorder->removed.back(), folder + "/visible");
}

TEST_F(DesktopFolderTest, SynchronisationRemovesGoneEntriesButNotThoseUnderAFileOperation) {
  const std::string moving = File("moving");
  const std::string gone = File("gone");
  const std::string stays = File("stays");
  MakeDesktop();
  desktop->Load();
  ASSERT_EQ(ShownSet(), (std::set<std::string>{moving, gone, stays}));
  ObjectFor(moving)->SetPerformingOperation(true);
  // An object that shows the folder's own document goes at the next synchronisation.
  const std::string document = File("desktop.qvdesktop");
  TFileSystemObject *stray = TFileSystemObject::Create(Path(document), screen);
  stray->Release();

  fs::remove(moving);
  fs::remove(gone);
  recorder->added.clear();
  desktop->Update();
  EXPECT_EQ(ShownSet(), (std::set<std::string>{moving, stays}));
  EXPECT_EQ(recorder->removed, std::vector<std::string>{gone}) << "announced before it goes";
  EXPECT_TRUE(recorder->added.empty());
}

// A file that leaves the folder (to the trash, say) and comes back (put
// back) shows where its object stood, while the desktop shows or not; where
// another object took that place meanwhile, in the free cell nearest to it.
TEST_F(DesktopFolderTest, AFileThatComesBackStandsWhereItStood) {
  const std::string back = File("back.txt");
  const std::string taken = File("taken.txt");
  const std::string other = File("other.txt");
  MakeDesktop();
  desktop->Load();
  ASSERT_TRUE(desktop->Open());
  ObjectFor(back)->SetLocation(CGPointMake(40, 700));
  ObjectFor(taken)->SetLocation(CGPointMake(40, 1000));
  const std::string trash = testsupport::MakeScratchFolder("trash");
  auto away = [&](const std::string &path) { return trash + "/" + fs::path(path).filename().string(); };
  for (const std::string &path : {back, taken}) fs::rename(path, away(path));
  desktop->Update();
  ASSERT_EQ(ShownSet(), (std::set<std::string>{other}));
  // Another object takes the second place meanwhile.
  ObjectFor(other)->SetLocation(CGPointMake(40, 1000));
  for (const std::string &path : {back, taken}) fs::rename(away(path), path);
  desktop->Update();
  ASSERT_EQ(ShownSet(), (std::set<std::string>{back, taken, other}));
  EXPECT_TRUE(CGPointEqualToPoint(ObjectFor(back)->GetLocation(), CGPointMake(40, 700)));
  EXPECT_FALSE(ObjectFor(taken)->OverlapsOthers()) << "over the object that took its place";
  EXPECT_LT(std::hypot(ObjectFor(taken)->GetLocation().x - 40, ObjectFor(taken)->GetLocation().y - 1000), 400)
      << "far from its place";

  // Gone and back while the desktop is closed: its place all the same.
  desktop->Close();
  fs::rename(back, away(back));
  desktop->Update();
  fs::rename(away(back), back);
  desktop->Update();
  EXPECT_TRUE(CGPointEqualToPoint(ObjectFor(back)->GetLocation(), CGPointMake(40, 700)));
}

// A folder that cannot be read at the moment is no empty folder: the objects
// stay, the desktop is not marked changed (so closing saves nothing over the
// arrangement), one warning says so, and the next change lists it again.
TEST_F(DesktopFolderTest, AListingThatFailsKeepsTheObjectsAndTheNextChangeListsAgain) {
  struct Fault {
    const char *name;
    std::function<void(const std::function<void()> &)> during;
  } faults[] = {
      {"no descriptor left",
       [](const std::function<void()> &body) {
         testsupport::DescriptorsExhausted exhausted;
         body();
       }},
      {"permission refused",
       [&](const std::function<void()> &body) {
         testsupport::ClosedToOthers closed(folder);
         testsupport::AsUnprivilegedUser user;
         ASSERT_TRUE(user.Applies());
         body();
       }},
  };
  const std::string a = File("a");
  const std::string b = File("b");
  MakeDesktop();
  desktop->Load();
  ASSERT_EQ(ShownSet(), (std::set<std::string>{a, b}));
  for (Fault &fault : faults) {
    SCOPED_TRACE(fault.name);
    desktop->SetDirty(false);
    const std::string made = File(std::string("made while ") + fault.name);
    StdoutCapture out;
    fault.during([&] {
      desktop->Update();
      TDesktopTestAccess::DirectoryChanged(desktop);  // as a folder event would
      desktop->Update();
    });
    const std::string text = out.Text();
    EXPECT_EQ(ShownSet(), (std::set<std::string>{a, b})) << "nothing removed, nothing made";
    EXPECT_FALSE(desktop->IsDirty());
    EXPECT_TRUE(TDesktopTestAccess::IsListingFailed(desktop));
    EXPECT_EQ(text.rfind("Warning: the folder " + folder + " cannot be listed (", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one warning for the failing spell: " << text;

    // The next change reads the folder again.
    TDesktopTestAccess::DirectoryChanged(desktop);
    EXPECT_FALSE(TDesktopTestAccess::IsListingFailed(desktop));
    EXPECT_EQ(ShownSet(), (std::set<std::string>{a, b, made}));
    EXPECT_TRUE(desktop->IsDirty());
    fs::remove(made);
    desktop->Update();
  }
}

// The first listing of a desktop read from its document fails: opening it
// places the decoded objects and removes none of them.
TEST_F(DesktopFolderTest, AFailedFirstListingKeepsTheDecodedObjects) {
  const std::string kept = File("kept");
  const std::string document = SavedDocument();
  desktop = TDesktop::CreateWithDocument(Path(document), Path(folder));
  ASSERT_NE(desktop, nullptr);
  desktop->SetScreen(screen);
  StdoutCapture out;
  {
    testsupport::DescriptorsExhausted exhausted;
    desktop->Load();
  }
  EXPECT_TRUE(desktop->Open());
  EXPECT_EQ(ShownSet(), std::set<std::string>{kept});
  EXPECT_FALSE(desktop->IsDirty());
  EXPECT_NE(out.Text().find("cannot be listed"), std::string::npos) << out.Text();
}

TEST_F(DesktopFolderTest, LoadListsOnceAndOpenPlacesTheDecodedObjects) {
  const std::string kept = File("kept");
  // A document saved with an object for the file, moved off its cell.
  const std::string document = SavedDocument([&](TDesktop *saved) {
    ASSERT_NE(saved->FindObject(Path(kept)), nullptr);
    saved->FindObject(Path(kept))->MoveTo(CGPointMake(40, 40), false);
  });
  File("other");
  desktop = TDesktop::CreateWithDocument(Path(document), Path(folder));
  ASSERT_NE(desktop, nullptr);
  desktop->SetScreen(screen);
  ASSERT_NE(TDesktopTestAccess::GetPendingObjects(desktop), nullptr);

  desktop->Load();
  EXPECT_TRUE(desktop->IsLoaded());
  EXPECT_TRUE(Shown().empty()) << "nothing is synchronised while decoded objects wait";
  File("made after loading");
  desktop->Load();
  EXPECT_EQ(TDesktopTestAccess::GetEntryCount(desktop), 2) << "a second Load does not list again";

  recorder->added.clear();
  EXPECT_TRUE(desktop->Open());
  EXPECT_EQ(TDesktopTestAccess::GetPendingObjects(desktop), nullptr);
  EXPECT_EQ(ShownSet(), (std::set<std::string>{kept, folder + "/other"}));
  EXPECT_TRUE(CGPointEqualToPoint(ObjectFor(kept)->GetLocation(), CGPointMake(40, 40)))
      << "the decoded object keeps its place and is not made twice";
  EXPECT_EQ(recorder->added, std::vector<std::string>{folder + "/other"});
}

// A document may name more files than the folder holds (written by hand, by
// another program, or long ago): the objects of files the listing does not
// hold are never made, so none is placed only to be taken away again; in a
// document that a desktop holds they are gone, the desktop counts as
// changed, and its next save holds what is shown.
TEST_F(DesktopFolderTest, ADocumentsObjectsOfFilesTheFolderDoesNotListAreNeverMade) {
  const std::string document = testsupport::MakeScratchFolder("documents") + "/many.qvdesktop";
  ASSERT_TRUE(testsupport::WriteGeneratedDesktopDocument(folder, document, 500, 3));
  desktop = TDesktop::CreateWithDocument(Path(document), Path(folder));
  ASSERT_NE(desktop, nullptr);
  desktop->SetScreen(screen);
  desktop->Load();
  recorder->removed.clear();
  EXPECT_TRUE(desktop->Open());
  EXPECT_EQ(ShownSet(), (std::set<std::string>{folder + "/file-0.txt", folder + "/file-1.txt",
                                                folder + "/file-2.txt"}));
  EXPECT_TRUE(recorder->removed.empty()) << recorder->removed.size() << " objects made and taken away again";
  EXPECT_TRUE(desktop->IsDirty());
  EXPECT_EQ(desktop->SaveDocument(Path(document)), 0);
  const std::string saved = testsupport::ReadFile(document);
  EXPECT_NE(saved.find("/file-2.txt</string>"), std::string::npos);
  EXPECT_EQ(saved.find("/file-3.txt</string>"), std::string::npos);
}

// A document of far more objects than any desktop holds: only the listed
// files' objects are made (none anew), and one warning says how many entries
// are set aside. Every save, after a change while it shows and
// again of the desktop read from that save and never shown, writes them all
// back as written, with no entry twice.
TEST_F(DesktopFolderTest, ADocumentOfMoreObjectsThanADesktopHoldsKeepsTheOthersAsWritten) {
  const std::string document = testsupport::MakeScratchFolder("documents") + "/many.qvdesktop";
  ASSERT_TRUE(testsupport::WriteGeneratedDesktopDocument(folder, document, 5000, 3));
  std::string text;
  {
    StdoutCapture out;
    desktop = TDesktop::CreateWithDocument(Path(document), Path(folder));
    if (desktop) {
      desktop->SetScreen(screen);
      desktop->Load();
      recorder->removed.clear();
      recorder->added.clear();
      desktop->Open();
    }
    text = out.Text();
  }
  ASSERT_NE(desktop, nullptr);
  EXPECT_TRUE(desktop->IsOpen());
  EXPECT_EQ(ShownSet(), (std::set<std::string>{folder + "/file-0.txt", folder + "/file-1.txt",
                                                folder + "/file-2.txt"}));
  EXPECT_TRUE(recorder->removed.empty());
  EXPECT_TRUE(recorder->added.empty()) << "the objects are the document's, not made anew";
  const std::string warning = "Warning: the desktop document " + document + " holds 5000 objects";
  EXPECT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "said once: " << text;
  EXPECT_NE(text.find("; 4997 of them"), std::string::npos) << text;

  // Files the folder gets while it shows are saved beside them: one the
  // document had set aside is saved once, as the object now shown.
  File("new.txt");
  File("file-10.txt");
  TDesktopTestAccess::DirectoryChanged(desktop);
  EXPECT_EQ(ShownSet().size(), 5u);
  ASSERT_EQ(desktop->SaveDocument(Path(document)), 0);
  EXPECT_FALSE(desktop->IsDirty());

  // Written on a worker: reading the document waits for it.
  TDesktop *reread = TDesktop::CreateWithDocument(Path(document), Path(folder));
  ASSERT_NE(reread, nullptr);
  const std::string copy = testsupport::MakeScratchFolder("documents") + "/copy.qvdesktop";
  EXPECT_EQ(reread->SaveDocument(Path(copy)), 0);
  reread->Release();
  for (const std::string &saved : {document, copy}) {
    SCOPED_TRACE(saved);
    std::vector<std::string> paths = testsupport::DocumentObjectPaths(saved);
    ASSERT_EQ(paths.size(), 5001u);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "an entry saved twice";
    EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), folder + "/new.txt"));
    EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), folder + "/file-4999.txt"));
  }
}

// A desktop holding objects set aside writes its document on its own soon
// after each change while it shows, so that little is left to write when the
// program ends: once the changes rest for the delay, not before, and once per
// change. A write that failed is kept for the next save (the desktop's close)
// and is not tried again by the timer.
TEST_F(DesktopFolderTest, ADesktopHoldingObjectsSetAsideSavesSoonAfterEachChange) {
  const std::string document = testsupport::MakeScratchFolder("documents") + "/many.qvdesktop";
  ASSERT_TRUE(testsupport::WriteGeneratedDesktopDocument(folder, document, 5000, 3));
  ASSERT_NO_FATAL_FAILURE(ShowDocument(document));
  ASSERT_FALSE(desktop->IsDirty());
  const auto inode = [&] {
    struct stat status{};
    stat(document.c_str(), &status);
    return status.st_ino;
  };
  const auto written = inode();
  Advance(2 * TDesktop::kSetAsideSaveDelay);
  EXPECT_EQ(inode(), written) << "nothing changed: nothing is written";

  File("new.txt");
  TDesktopTestAccess::DirectoryChanged(desktop);
  ASSERT_TRUE(desktop->IsDirty());
  Advance(TDesktop::kSetAsideSaveDelay / 2);
  File("later.txt");
  TDesktopTestAccess::DirectoryChanged(desktop);
  Advance(TDesktop::kSetAsideSaveDelay * 0.8);
  EXPECT_EQ(inode(), written) << "a change restarts the delay";
  Advance(TDesktop::kSetAsideSaveDelay * 0.4);
  TDesktop::WaitForDocumentWrites();
  EXPECT_FALSE(desktop->IsDirty());
  ASSERT_NE(inode(), written);
  std::vector<std::string> paths = testsupport::DocumentObjectPaths(document);
  EXPECT_EQ(paths.size(), 5002u);
  EXPECT_NE(std::find(paths.begin(), paths.end(), folder + "/later.txt"), paths.end());
  const auto rewritten = inode();
  Advance(2 * TDesktop::kSetAsideSaveDelay);
  EXPECT_EQ(inode(), rewritten) << "one write per change";

  // The next change's write fails: the desktop stays changed and the timer
  // leaves the kept changes to the close.
  File("third.txt");
  TDesktopTestAccess::DirectoryChanged(desktop);
  std::string text;
  {
    StdoutCapture out;
    testsupport::FileSizeLimit full(64 << 10);
    ASSERT_TRUE(full.Set());
    Advance(TDesktop::kSetAsideSaveDelay * 1.2);
    TDesktop::WaitForDocumentWrites();
    EXPECT_TRUE(TDesktop::HasUnsavedChanges(Path(document)));
    File("fourth.txt");
    TDesktopTestAccess::DirectoryChanged(desktop);
    Advance(3 * TDesktop::kSetAsideSaveDelay);
    TDesktop::WaitForDocumentWrites();
    text = out.Text();
  }
  EXPECT_TRUE(desktop->IsDirty());
  EXPECT_EQ(inode(), rewritten) << "the document keeps its earlier state";
  size_t warnings = 0;
  for (size_t at = text.find("could not be saved"); at != std::string::npos; at = text.find("could not be saved", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << text;
  ASSERT_EQ(desktop->SaveDocument(Path(document)), 0);
  TDesktop::WaitForDocumentWrites();
  EXPECT_FALSE(TDesktop::HasUnsavedChanges(Path(document)));
  paths = testsupport::DocumentObjectPaths(document);
  EXPECT_EQ(paths.size(), 5004u);
  EXPECT_NE(std::find(paths.begin(), paths.end(), folder + "/fourth.txt"), paths.end());
}

namespace {

CFTypeRef Owned(CFTypeRef value, std::vector<CFTypeRef> &owned) {
  owned.push_back(value);
  return value;
}

// A document written by this program's writer: three entries of files the
// folder holds, then 20 of a class this program does not know and 1,200 of
// files it does not hold, all with names of characters that markup escapes
// or that take several bytes, and nested values of every kind.
std::string WriteDocumentOfOddEntries(const std::string &folder, const std::string &document) {
  std::vector<CFTypeRef> owned;
  const auto string = [&](const std::string &text) { return Owned(CFStringCreateWithStdString(text), owned); };
  const auto dictionary = [&](std::initializer_list<std::pair<const char *, CFTypeRef>> entries) {
    CFMutableDictionaryRef made =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto &[key, value] : entries) CFDictionarySetValue(made, string(key), value);
    return static_cast<CFMutableDictionaryRef>(const_cast<void *>(Owned(made, owned)));
  };
  const int64_t large = INT64_MIN + 1;
  const double real = 1.0 / 3.0;
  const UInt8 bytes[] = {0, 1, 0xfe, 0xff, '<', '&'};
  CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  Owned(list, owned);
  for (CFTypeRef value : {Owned(CFNumberCreate(nullptr, kCFNumberSInt64Type, &large), owned),
                          Owned(CFNumberCreate(nullptr, kCFNumberFloat64Type, &real), owned),
                          Owned(CFDataCreate(nullptr, bytes, sizeof bytes), owned),
                          Owned(CFDateCreate(nullptr, 730902896.0), owned), static_cast<CFTypeRef>(kCFBooleanFalse),
                          static_cast<CFTypeRef>(dictionary({}))})
    CFArrayAppendValue(list, value);
  const CFTypeRef nested = dictionary({{"list", list}, {"inner", dictionary({{"key & <more>", string("Grüße\t🚀")}})}});
  CFMutableArrayRef entries = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  Owned(entries, owned);
  for (int i = 0; i < 3; ++i)
    CFArrayAppendValue(entries, dictionary({{"path", string(folder + "/file-" + std::to_string(i) + ".txt")},
                                            {"system.class", string("TFileSystemObject")}}));
  for (int i = 0; i < 20; ++i)
    CFArrayAppendValue(entries, dictionary({{"system.class", string("TObjectOfALaterVersion")},
                                            {"name", string("later <" + std::to_string(i) + "> & \r\x01 é")},
                                            {"values", nested}}));
  for (int i = 0; i < 1200; ++i)
    CFArrayAppendValue(entries, dictionary({{"path", string(folder + "/gone " + std::to_string(i) +
                                                            " <&> \"quoted\" 'é' 日本語 🚀\r\n\t\x01.txt")},
                                            {"system.class", string("TFileSystemObject")},
                                            {"extra", i % 100 == 0 ? nested : static_cast<CFTypeRef>(kCFBooleanTrue)}}));
  const CFTypeRef root = dictionary(
      {{"system.class", string("TDesktop")},
       {"folder", string(folder)},
       {"objects", dictionary({{"system.class", string("TObjectArray")}, {"system.objects", entries}})}});
  CFDataRef data = CFPropertyListCreateData(nullptr, root, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  const std::string text(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
  CFRelease(data);
  for (CFTypeRef value : owned) CFRelease(value);
  testsupport::WriteFile(document, text);
  return text;
}

}  // namespace

// A desktop's document whose entries are set aside and kept as written,
// read, shown, changed and saved: the kept entries are written back byte
// for byte as they were read, after the objects shown. Its save on a full
// file system leaves the previous document as it was and keeps the changes
// for the next save.
TEST_F(DesktopFolderTest, EntriesSetAsideAndKeptAreWrittenBackByteForByte) {
  ASSERT_OWN_MOUNTS();
  const std::string documents = testsupport::MakeScratchFolder("documents");
  ASSERT_EQ(mount("varnel-documents", documents.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  const std::string document = documents + "/odd.qvdesktop";
  for (int i = 0; i < 3; ++i) File("file-" + std::to_string(i) + ".txt");
  const std::string read = WriteDocumentOfOddEntries(folder, document);
  ASSERT_NO_FATAL_FAILURE(ShowDocument(document));
  EXPECT_EQ(ShownSet().size(), 3u);
  File("new.txt");
  TDesktopTestAccess::DirectoryChanged(desktop);

  // The kept entries' text: from the first entry of the unknown class to
  // the end of the entries.
  const size_t from = read.rfind("\t\t\t<dict>\n", read.find("TObjectOfALaterVersion"));
  const size_t to = read.find("\t\t</array>\n", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string kept = read.substr(from, to - from);

  // The file system holds the document but not its next text beside it.
  const std::string filler = documents + "/filler";
  testsupport::WriteFile(filler, std::string((4 << 20) - read.size() * 3 / 2, 'f'));
  std::string text;
  {
    StdoutCapture out;
    EXPECT_EQ(desktop->SaveDocument(Path(document)), 0) << "written on a worker";
    TDesktop::WaitForDocumentWrites();
    text = out.Text();
  }
  EXPECT_NE(text.find("could not be saved to " + document), std::string::npos) << text;
  EXPECT_TRUE(desktop->IsDirty());
  EXPECT_TRUE(testsupport::ReadFile(document) == read) << "the previous document stays as it was";
  EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 2) << "nothing beside it";

  fs::remove(filler);
  ASSERT_EQ(desktop->SaveDocument(Path(document)), 0);
  TDesktop::WaitForDocumentWrites();
  EXPECT_FALSE(desktop->IsDirty());
  const std::string saved = testsupport::ReadFile(document);
  EXPECT_NE(saved, read);
  const size_t at = saved.find(kept);
  EXPECT_NE(at, std::string::npos) << "the entries kept are not written back as they were read";
  EXPECT_EQ(saved.compare(at + kept.size(), 12, "\t\t</array>\n\t"), 0) << "they end the entries";
  EXPECT_NE(saved.find(folder + "/new.txt"), std::string::npos);
  umount2(documents.c_str(), MNT_DETACH);
}

size_t Occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The number of entries of the document's objects.
CFIndex DocumentEntries(const std::string &document) {
  const std::string bytes = testsupport::ReadFile(document);
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
  CFPropertyListRef root = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
  CFRelease(data);
  if (!root) return -1;
  auto objects = static_cast<CFDictionaryRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(root), CFSTR("objects")));
  const CFIndex count =
      objects ? CFArrayGetCount(static_cast<CFArrayRef>(CFDictionaryGetValue(objects, CFSTR("system.objects")))) : -1;
  CFRelease(root);
  return count;
}

// A desktop of 150,000 objects set aside, read from a compact document:
// written back as text, its document would be far longer than a document
// can be read back, so it is written in the compact form, which is read:
// an object moved keeps its new place at the next start, and every entry
// set aside is kept.
TEST_F(DesktopFolderTest, ALargeDesktopIsSavedCompactAndKeepsItsChanges) {
  const std::string moved = File("moved.txt");
  File("stays.txt");
  const std::string saved = SavedDocument();
  const std::string documents = testsupport::MakeScratchFolder("documents");
  const std::string document = documents + "/large.qvdesktop";
  // 150,000 copies of one object of a file the folder does not hold.
  CFMutableDictionaryRef gone = nullptr;
  const std::string written = testsupport::WriteCompactDesktopDocument(saved, document, 150000, [&](CFDictionaryRef first, int) {
    if (!gone) {
      gone = CFDictionaryCreateMutableCopy(nullptr, 0, first);
      CFDictionarySetValue(gone, CFSTR("path"), Path(folder + "/gone.txt"));
    }
    return static_cast<CFDictionaryRef>(CFRetain(gone));
  });
  CFRelease(gone);
  ASSERT_LT(written.size(), size_t(40) << 20) << "a document of the size the program reads";
  ASSERT_NO_FATAL_FAILURE(ShowDocument(document));
  ASSERT_NE(ObjectFor(moved), nullptr);
  const CGPoint place = CGPointMake(480, 750);
  ASSERT_FALSE(CGPointEqualToPoint(ObjectFor(moved)->GetLocation(), place));
  ObjectFor(moved)->SetLocation(place);
  desktop->SetDirty(true);
  std::string text;
  {
    StdoutCapture out;
    EXPECT_EQ(desktop->SaveDocument(Path(document)), 0) << "written on a worker";
    TDesktop::WaitForDocumentWrites();
    text = out.Text();
  }
  EXPECT_EQ(text.find("not saved"), std::string::npos) << text;
  EXPECT_FALSE(desktop->IsDirty());
  EXPECT_FALSE(TDesktop::HasUnsavedChanges(Path(document)));
  EXPECT_EQ(testsupport::ReadFile(document).rfind("bplist00", 0), 0u) << "the compact form";
  EXPECT_EQ(DocumentEntries(document), 150002) << "every entry set aside is kept";
  EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 1) << "nothing beside it";

  // The next start.
  desktop->Close();
  desktop->Release();
  desktop = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowDocument(document));
  ASSERT_NE(ObjectFor(moved), nullptr);
  EXPECT_TRUE(CGPointEqualToPoint(ObjectFor(moved)->GetLocation(), place));
}

// A desktop whose document would be longer than can be read back even in
// its compact form (its entries set aside carry data that nothing makes
// shorter) is not saved: the document on disk, with every object it held,
// stays as it was and opens at the next start. The user is told once, in
// the desktop: when it shows, or when it next shows if the save came while
// it did not; one warning line says why.
TEST_F(DesktopFolderTest, ADesktopThatCannotBeSavedInAnyFormIsToldOnceInTheDesktop) {
  File("shown.txt");
  const std::string saved = SavedDocument();
  const std::string documents = testsupport::MakeScratchFolder("documents");
  const std::string document = documents + "/full.qvdesktop";
  // Data that no form makes shorter, up to 2 KiB short of what is read: the
  // document is read, and a few more objects make it too long to save.
  constexpr size_t kLength = (size_t(64) << 20) - 2048;
  size_t last = 1 << 20;
  const auto write = [&] {
    // More entries than a desktop shows: those of files it does not hold
    // are set aside, and its saves are written on a worker.
    return testsupport::WriteCompactDesktopDocument(saved, document, 1100, [&](CFDictionaryRef first, int i) {
      CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, first);
      CFDictionarySetValue(copy, CFSTR("path"), Path(folder + "/gone-" + std::to_string(i) + ".txt"));
      if (i >= 64) return static_cast<CFDictionaryRef>(copy);
      std::string blob(i == 63 ? last : (size_t(1) << 20) - 4096, '\0');
      uint32_t state = uint32_t(i) * 2654435761u + 1;
      for (char &c : blob) c = char((state = state * 1664525u + 1013904223u) >> 24);
      CFDataRef bytes = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(blob.data()), CFIndex(blob.size()));
      CFDictionarySetValue(copy, CFSTR("extra"), bytes);
      CFRelease(bytes);
      return static_cast<CFDictionaryRef>(copy);
    });
  };
  last -= write().size() - kLength;
  const std::string written = write();
  ASSERT_EQ(written.size(), kLength) << "a document the program reads";
  ASSERT_NO_FATAL_FAILURE(ShowDocument(document));
  TContextualHelpTag::Hide();
  const auto told = [] {
    TTextTag *tag = TContextualHelpTag::Tag();
    return tag && tag->GetText() ? CFStringToStdString(tag->GetText()) : std::string();
  };

  std::string text;
  {
    StdoutCapture out;
    // Saved while the desktop does not show: told when it shows again.
    desktop->Close();
    for (int i = 0; i < 40; ++i) File("new-" + std::to_string(i) + ".txt");
    TDesktopTestAccess::DirectoryChanged(desktop);
    EXPECT_EQ(desktop->SaveDocument(Path(document)), 0) << "written on a worker";
    TDesktop::WaitForDocumentWrites();
    EXPECT_EQ(told(), "");
    ASSERT_TRUE(desktop->Open());
    EXPECT_NE(told().find("Not saved: this desktop's arrangement"), std::string::npos) << told();
    TContextualHelpTag::Hide();
    // Once.
    File("later.txt");
    TDesktopTestAccess::DirectoryChanged(desktop);
    EXPECT_EQ(desktop->SaveDocument(Path(document)), 0);
    TDesktop::WaitForDocumentWrites();
    EXPECT_EQ(told(), "");
    text = out.Text();
  }
  EXPECT_EQ(Occurrences(text, "the desktop is not saved to " + document), 1u) << text;
  EXPECT_FALSE(TDesktop::HasUnsavedChanges(Path(document))) << "nothing kept that could never be written";
  EXPECT_TRUE(testsupport::ReadFile(document) == written) << "the document stays as it was";
  EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 1) << "nothing beside it";

  TDesktop *next = nullptr;
  {
    StdoutCapture quiet;
    next = TDesktop::CreateWithDocument(Path(document), Path(folder));
  }
  ASSERT_NE(next, nullptr) << "the document opens at the next start";
  next->Release();
}

// A save killed while it wrote (where the file system makes no unnamed
// files) leaves its temporary beside the document, as large as the
// document; opening the document again removes it, and nothing else: the
// user's copies of the document, another program's save of it under way,
// one of ours that a save under way holds.
TEST_F(DesktopFolderTest, OpeningADocumentRemovesWhatKilledSavesLeftBesideIt) {
  const std::string documents = testsupport::MakeScratchFolder("documents");
  const std::string document = documents + "/left.qvdesktop";
  ASSERT_TRUE(testsupport::WriteGeneratedDesktopDocument(folder, document, 5, 3));
  const std::set<std::string> killed = testsupport::KillAWrite(document, false);
  ASSERT_EQ(killed.size(), 1u);
  const std::string held = documents + "/.left.qvdesktop.varnel-saving-Zx8cVb12";
  for (const char *name : {".left.qvdesktop.backup", ".left.qvdesktop.Ab3xYz", ".left.qvdesktop.before",
                           ".other.qvdesktop.Ab3xYz"})
    testsupport::WriteFile(documents + "/" + name, std::string(1 << 20, 'x'));
  testsupport::WriteFile(held, "being written");
  ASSERT_TRUE(testsupport::MarkAsBeingMade(held, ".left.qvdesktop.varnel-saving-Zx8cVb12"));
  const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  std::set<std::string> expected = testsupport::EntriesOf(documents);
  expected.erase(*killed.begin());
  ASSERT_NO_FATAL_FAILURE(ShowDocument(document));
  close(holder);
  EXPECT_EQ(testsupport::EntriesOf(documents), expected);
}

// Read and saved again without being shown, a document keeps every entry,
// listed or not; asked for, its objects are all made.
TEST_F(DesktopFolderTest, ADocumentNotShownKeepsAndMakesAllItsObjects) {
  const std::string document = testsupport::MakeScratchFolder("documents") + "/many.qvdesktop";
  ASSERT_TRUE(testsupport::WriteGeneratedDesktopDocument(folder, document, 50, 3));
  TDesktop *read = TDesktop::CreateWithDocument(Path(document), Path(folder));
  ASSERT_NE(read, nullptr);
  const std::string copy = testsupport::MakeScratchFolder("documents") + "/copy.qvdesktop";
  EXPECT_EQ(read->SaveDocument(Path(copy)), 0);
  EXPECT_NE(testsupport::ReadFile(copy).find("/file-49.txt</string>"), std::string::npos);
  ASSERT_NE(TDesktopTestAccess::GetPendingObjects(read), nullptr);
  EXPECT_EQ(TDesktopTestAccess::GetPendingObjects(read)->Count(), 50);
  read->Release();
}

TEST_F(DesktopFolderTest, OpenMakesTheDesktopSharedAndPostsItself) {
  File("one");
  MakeDesktop();
  CountingDelegate *delegate = CountingDelegate::make();
  desktop->SetUIDelegate(delegate);
  delegate->release();  // the desktop keeps it

  std::vector<TObject *> loaded;
  std::vector<std::string> paths;
  NSObject *observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
      NSSTR("TDesktop.DesktopLoaded"), nullptr, [&](NSNotification *n) {
        loaded.push_back(NSObjectWrapperNotification::pascalObjectForKey(n, "desktop"));
        auto *path = static_cast<NSString *>(n->userInfo()->objectForKey(NSSTR("path")));
        paths.push_back(path ? path->UTF8String() : "");
      });
  desktop->Load();
  EXPECT_TRUE(desktop->Open());
  EXPECT_FALSE(desktop->Open()) << "already open";
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
  EXPECT_EQ(loaded, std::vector<TObject *>{desktop});
  EXPECT_EQ(paths, std::vector<std::string>{folder});
  EXPECT_EQ(delegate->willOpen, 1);
  EXPECT_EQ(TDesktop::SharedDesktop(), desktop);
  EXPECT_EQ(CFStringToStdString(TDesktop::SharedDesktopFolder()), folder);
  EXPECT_TRUE(desktop->IsOpen());
  EXPECT_EQ(NSObjectWrapperDesktop::wrappedDesktop(desktop->GetCocoaObject()), desktop);

  desktop->Close();
  EXPECT_EQ(TDesktop::SharedDesktop(), nullptr);
  EXPECT_FALSE(desktop->IsOpen());
  EXPECT_EQ(Shown().size(), 1u) << "closing keeps the canvas";

  // Released while shown, it stops being the shared desktop.
  EXPECT_TRUE(desktop->Open());
  desktop->Release();
  desktop = nullptr;
  pool->drain();
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(TDesktop::SharedDesktop(), nullptr);
}

TEST_F(DesktopFolderTest, OpeningAMissingFolderSaysSoAndChangesNothing) {
  folder += "/not here";
  MakeDesktop();
  desktop->Load();
  EXPECT_TRUE(TDesktopTestAccess::IsFolderMissing(desktop));
  EXPECT_EQ(desktop->GetFolderStream(), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(desktop->Open());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Desktop folder " + folder + " is not found.\n");
  EXPECT_EQ(TDesktop::SharedDesktop(), nullptr);
}

TEST_F(DesktopFolderTest, TheFolderStreamBringsNewFilesFadingInUnlessManyArrive) {
  MakeDesktop();
  desktop->Load();
  ASSERT_TRUE(desktop->Open());
  desktop->SetDirty(false);

  const std::string first = File("first");
  DeliverFolderEvents([&] { return ObjectFor(first) != nullptr; });
  ASSERT_NE(ObjectFor(first), nullptr);
  EXPECT_TRUE(desktop->IsDirty());
  EXPECT_TRUE(ObjectFor(first)->IsNewFlag());

  // Few new entries fade in on an open desktop; more than 25 at once appear as they are.
  struct Case {
    int count;
    bool fades;
  } cases[] = {{25, true}, {26, false}};
  for (const Case &c : cases) {
    std::vector<std::string> made;
    for (int i = 0; i < c.count; ++i) made.push_back(File("batch" + std::to_string(c.count) + "-" + std::to_string(i)));
    DeliverFolderEvents([&] { return ObjectFor(made.back()) != nullptr; });
    for (const std::string &path : made) {
      TFileSystemObject *object = ObjectFor(path);
      ASSERT_NE(object, nullptr) << path;
      EXPECT_EQ(object->GetOpacity() < 1, c.fades) << c.count << " " << path;
    }
    Advance(1.0);  // the fades end, the latency passes
  }

  // A removed file goes with the next change of the folder.
  fs::remove(first);
  DeliverFolderEvents([&] { return ObjectFor(first) == nullptr; });
  EXPECT_EQ(ObjectFor(first), nullptr);
  EXPECT_EQ(recorder->removed, std::vector<std::string>{first});
}

TEST_F(DesktopFolderTest, ADeletedFolderIsReportedOnceAndNothingIsRemoved) {
  File("a");
  File("b");
  MakeDesktop();
  CountingDelegate *delegate = CountingDelegate::make();
  desktop->SetUIDelegate(delegate);
  delegate->release();
  desktop->Load();
  ASSERT_TRUE(desktop->Open());

  // Once a change has come through, the stream watches the folder's place too.
  const std::string c = File("c");
  DeliverFolderEvents([&] { return ObjectFor(c) != nullptr; });
  ASSERT_EQ(Shown().size(), 3u);

  // Moved away whole, as into the trash.
  fs::rename(folder, folder + " gone");
  DeliverFolderEvents([&] { return delegate->availabilityChanges > 0; });
  TDesktopTestAccess::DirectoryChanged(desktop);  // a further event
  desktop->Update();
  EXPECT_EQ(delegate->availabilityChanges, 1);
  EXPECT_TRUE(TDesktopTestAccess::IsFolderMissing(desktop));
  EXPECT_EQ(Shown().size(), 3u);
  EXPECT_TRUE(recorder->removed.empty());
  desktop->Close();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(desktop->Open());
  testing::internal::GetCapturedStdout();

  // Relocating to a folder that exists lists it and opens again.
  const std::string elsewhere = fs::canonical(testsupport::MakeScratchFolder("relocated")).string();
  testsupport::WriteFile(elsewhere + "/moved", "");
  NSOpenPanelSetResponderForTesting([&](NSOpenPanel *panel) {
    panel->setChosenURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(NSString::stringWithUTF8String(elsewhere.c_str()))));
    return NSModalResponseOK;
  });
  desktop->Relocate();
  NSOpenPanelSetResponderForTesting(nullptr);
  EXPECT_FALSE(TDesktopTestAccess::IsFolderMissing(desktop));
  EXPECT_EQ(delegate->relocations, 1);
  EXPECT_TRUE(desktop->IsOpen());
  EXPECT_NE(desktop->GetFolderStream(), nullptr);
  EXPECT_EQ(ShownSet(), std::set<std::string>{elsewhere + "/moved"});
}

TEST_F(DesktopFolderTest, ChangesWhileHiddenWaitForTheApplicationToBecomeActive) {
  MakeDesktop();
  desktop->Load();
  ASSERT_TRUE(desktop->Open());
  NSApp->hide(nullptr);
  const std::string made = File("made while hidden");
  TDesktopTestAccess::DirectoryChanged(desktop);
  EXPECT_TRUE(TDesktopTestAccess::IsFolderChangePending(desktop));
  EXPECT_EQ(ObjectFor(made), nullptr);
  NSApp->unhide(nullptr);
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  EXPECT_FALSE(TDesktopTestAccess::IsFolderChangePending(desktop));
  EXPECT_NE(ObjectFor(made), nullptr);
  // Once only.
  recorder->added.clear();
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  EXPECT_TRUE(recorder->added.empty());
}

TEST_F(DesktopFolderTest, AClosedDesktopMarksItsThumbnailOrRefreshesItAfterQuiet) {
  MakeDesktop();
  CountingDelegate *delegate = CountingDelegate::make();
  desktop->SetUIDelegate(delegate);
  delegate->release();
  desktop->Load();
  File("while closed");
  TDesktopTestAccess::DirectoryChanged(desktop);
  EXPECT_TRUE(TDesktopTestAccess::IsThumbnailOutdated(desktop)) << "nobody shows the thumbnail";
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_EQ(ObjectFor(folder + "/while closed")->GetOpacity(), 1) << "no fade while closed";
}

TEST_F(DesktopFolderTest, UpdateLaterRestartsItsTimer) {
  MakeDesktop();
  desktop->Load();
  const std::string made = File("later");
  desktop->Update(1.0);
  Advance(0.6);
  desktop->Update(1.0);
  Advance(0.6);
  EXPECT_EQ(ObjectFor(made), nullptr);
  Advance(0.6);
  EXPECT_NE(ObjectFor(made), nullptr);
}

}  // namespace
