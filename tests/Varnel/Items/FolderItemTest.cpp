// Folder items: the dock makes them for folders; a click or a long press
// browses by the preference and the style (popover, menu, desktop) or opens
// the folder like a document; a second click does not open a second browser;
// drops move files in but never over a file of the same name, refuse stacks
// and move nothing for text; the style menu trashes and renames the desktop
// document; the archive keeps every setting; a missing or unreadable folder
// warns and the item keeps working once the folder is back.

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/UTType.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "DockTestSupport.h"
#include "FaultInjection.h"
#include "IconProbe.h"
#include "App/Globals.h"
#include "Items/FolderItemTestAccess.h"
#include "NSPasteboardUtilities.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "StdoutCapture.h"
#include "TFolderMenu.h"
#include "TObjectUnit.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "Docks/UDock.h"
#include "RunLoopSteps.h"
#include "Docks/DropTransferTestAccess.h"
#include "Items/UFolderItem.h"
#include "DockSupport/UScreen.h"
#include "App/DesktopProgramLauncher.h"
#include "TestStrings.h"
#include "FolderViewerControllerTestAccess.h"

namespace fs = std::filesystem;

namespace {

std::string U(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

// A canvas host with a real view in a window (popovers stand beside it) that
// records the menus it is asked to pop up instead of running them.
class MenuRecordingHost : public docktest::WindowHost {
 public:
  void PopUpHostContextMenu(NSMenu *menu, std::function<void()> closed) override {
    auto *folderMenu = dynamic_cast<TFolderMenu *>(menu);
    menus.push_back(folderMenu ? "folder menu of " + U(folderMenu->folder()) : "other menu");
    closed();
  }
  std::vector<std::string> menus;
};

// A dock that counts the mouse-tracking tests its items ask for by name.
class FolderDock : public docktest::EdgeDock {
  TOBJECT_CLASS(FolderDock, docktest::EdgeDock)
 public:
  bool autoHiding = false;
  int trackingTests = 0;
  void Initialize() override {
    inherited::Initialize();
    RegisterMethod("TestMouseTracking", TMethod(&FolderDock::CountTracking));
  }
  bool IsAutoHiding() override { return autoHiding; }
  void CountTracking() { ++trackingTests; }
};
TOBJECT_IMPLEMENT(FolderDock)

// Stands for the stack item kind, which is known by its class name, where the
// program has none of its own (registered only then, by the test that needs it).
class TStackItem : public TDockItem {
  TOBJECT_CLASS(TStackItem, TDockItem)
};
TOBJECT_IMPLEMENT(TStackItem)

class FolderItems : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    saved = {prefs()->GetIntegerValue("openingFilesAction"), prefs()->GetBooleanValue("disableDockAnimations"),
             prefs()->GetBooleanValue("usePreviewIconForDesktop"), prefs()->GetFloatValue("magnification")};
    prefs()->SetIntegerValue("openingFilesAction", 1);
    prefs()->SetBooleanValue("disableDockAnimations", true);
    prefs()->SetBooleanValue("usePreviewIconForDesktop", true);
    prefs()->SetFloatValue("magnification", 0);
    desktopsAvailable = Globals::DesktopsAvailable;
    Globals::DesktopsAvailable = true;
    canvas = TSpriteCanvas::Create(&host, 0);
    canvas->MakeKey();
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
    dock = TSprite::CreateIn<FolderDock>(layer);
    dock->SetFrame(CGRectMake(100, 500, 400, 64));
    folder = testsupport::MakeScratchFolder("Projects");
    for (const char *name : {"Notes.txt", "Plan.md", "Budget.csv"}) testsupport::WriteFile(folder + "/" + name, "x\n");
  }
  void TearDown() override {
    TearDownItem();
    dock->Release();
    layer->Release();
    canvas->Release();
    pass();
    Globals::DesktopsAvailable = desktopsAvailable;
    prefs()->SetIntegerValue("openingFilesAction", saved.openingFilesAction);
    prefs()->SetBooleanValue("disableDockAnimations", saved.disableDockAnimations);
    prefs()->SetBooleanValue("usePreviewIconForDesktop", saved.usePreviewIconForDesktop);
    prefs()->SetFloatValue("magnification", saved.magnification);
    CFClockSetVirtual(false);
  }
  // Closes the item's browser and takes the item away.
  void TearDownItem() {
    if (!item) return;
    if (TFolderItemBrowser *browser = item->GetBrowser()) browser->close();
    pass();
    dock->RemoveView(item);
    item->Release();
    item = nullptr;
  }
  static TPreferenceHandler *prefs() { return TScreen::Preferences(); }
  static void pass() {
    for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  }
  static void advance(CFTimeInterval seconds) {
    for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += 0.05) {
      CFClockAdvance(0.05);
      pass();
    }
  }
  // The dock's item for the path, in the dock's first slot.
  TFolderItem *AddFolderItem(const std::string &path) {
    auto *made = dynamic_cast<TFolderItem *>(TDock::ItemWithPath(S(path)->cf(), false));
    if (!made) return nullptr;
    made->Retain();
    dock->AppendView(made);
    made->SetFrame(CGRectMake(8, 8, 48, 48));
    made->SetBoundingFrame(CGRectMake(7, 0, 50, 64));
    item = made;
    return made;
  }
  CGPoint Inside() { return item->ConvertPointToLocal(CGPointMake(30, 30)); }
  // Waits for what runs on workers: the browser's listing, moves of drops.
  void Settled() {
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] {
      TFolderItemBrowser *browser = item ? item->GetBrowser() : nullptr;
      return (!browser || !browser->isListing()) && TDropTransferTestAccess::Running() == 0;
    }));
  }
  bool BrowserShown() { return item->GetBrowser() && item->GetBrowser()->isShown(); }

  NSAutoreleasePool pool;
  bool desktopsAvailable = true;
  struct {
    int32_t openingFilesAction;
    bool disableDockAnimations, usePreviewIconForDesktop;
    float magnification;
  } saved{};
  MenuRecordingHost host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
  FolderDock *dock = nullptr;
  TFolderItem *item = nullptr;
  std::string folder;
};

TEST_F(FolderItems, TheDockMakesFolderItemsForFoldersAndFileItemsForFiles) {
  const std::string file = folder + "/Notes.txt";
  TDockItemProtocol *forFolder = TDock::ItemWithPath(S(folder)->cf(), false);
  TDockItemProtocol *forFile = TDock::ItemWithPath(S(file)->cf(), true);
  ASSERT_NE(forFolder, nullptr);
  ASSERT_NE(forFile, nullptr);
  EXPECT_EQ(forFolder->ClassName().str(), "TFolderItem");
  EXPECT_EQ(forFile->ClassName().str(), "TFileItem");
  auto *folderItem = dynamic_cast<TFolderItem *>(forFolder);
  ASSERT_NE(folderItem, nullptr);
  EXPECT_EQ(U(folderItem->GetPath()), folder);
  EXPECT_EQ(folderItem->GetIconSize(), 64) << "the browser's icon size starts at 64";
  EXPECT_EQ(folderItem->GetMode(), TFolderItem::kModeFolder);
  EXPECT_TRUE(dynamic_cast<TFileItem *>(forFile)->IsTemporarySource());
}

// What a click and a long press do, by the preference and the style.
TEST_F(FolderItems, AClickOrALongPressBrowsesByThePreferenceAndTheStyle) {
  const std::string menu = "folder menu of " + folder;
  const struct {
    int openingFilesAction;
    int32_t mode;
    bool browseAsMenu;
    bool longPress;
    const char *expected;  // "popover", "menu" or "nothing"
  } cases[] = {
      {1, TFolderItem::kModeFolder, false, false, "popover"},
      {1, TFolderItem::kModeMenu, false, false, "menu"},
      {1, TFolderItem::kModeMenu, false, true, "popover"},  // a long press follows the flag, not the style
      {0, TFolderItem::kModeFolder, false, true, "popover"},
      {2, TFolderItem::kModeFolder, false, true, "menu"},
      {0, TFolderItem::kModeFolder, true, true, "menu"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "openingFilesAction " << c.openingFilesAction << ", mode " << c.mode
                                    << (c.longPress ? ", long press" : ", click"));
    prefs()->SetIntegerValue("openingFilesAction", c.openingFilesAction);
    ASSERT_NE(AddFolderItem(folder), nullptr);
    item->SetMode(c.mode);
    TFolderItemTestAccess::SetBrowseAsMenu(item, c.browseAsMenu);
    host.menus.clear();
    if (c.longPress) {
      int32_t status = kSpriteEventNotHandled;
      item->HandleMouseDown(Inside(), 1, status);
      EXPECT_TRUE(TFolderItemTestAccess::IsBrowsePending(item));
      advance(0.45);
      EXPECT_FALSE(BrowserShown()) << "not before half a second";
      EXPECT_TRUE(host.menus.empty());
      advance(0.1);
    } else {
      EXPECT_TRUE(item->Open());
    }
    const std::string expected = c.expected;
    // The menu pops up once its folder is listed.
    if (expected == "menu") {
      EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return !host.menus.empty(); }));
    }
    EXPECT_EQ(BrowserShown(), expected == "popover");
    EXPECT_EQ(host.menus, expected == "menu" ? std::vector<std::string>{menu} : std::vector<std::string>{})
        << "a long press shows no contextual menu";
    EXPECT_FALSE(TFolderItemTestAccess::IsBrowsePending(item));
    TearDownItem();
  }
}

TEST_F(FolderItems, TheBrowserShowsTheFolderOnceAndKeepsItsSettingsInTheItem) {
  ASSERT_NE(AddFolderItem(folder), nullptr);
  item->SetIconSize(40);
  item->SetSortingMethod(4);
  // What showing autoreleases goes with this pool, as with a turn of the
  // event loop: closing then frees the browser.
  std::optional<NSAutoreleasePool> showing;
  showing.emplace();
  ASSERT_TRUE(item->Open());
  TFolderItemBrowser *browser = item->GetBrowser();
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(browser->isShown());
  Settled();
  EXPECT_TRUE(browser->popover()->isShown()) << "shown once listed";
  EXPECT_EQ(U(browser->currentDirectory()), folder);
  EXPECT_EQ(U(TFolderViewerControllerTestAccess::GetDirectoryContentsLabel(browser)->stringValue()), "3 items");
  EXPECT_EQ(browser->linearIconSize(), 40);
  EXPECT_EQ(browser->sortingMethod(), 4);

  // A second click while it shows opens no second browser.
  ASSERT_TRUE(item->Open());
  EXPECT_EQ(item->GetBrowser(), browser);

  // The user's choices go back to the item; closing saves them.
  browser->setIconSizeValue(96, 16, 128);
  browser->setSortingMethod(1);
  browser->settingsChanged();
  EXPECT_EQ(item->GetIconSize(), 96);
  EXPECT_EQ(item->GetSortingMethod(), 1);
  int modified = 0;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      this, [&](NSNotification *) { ++modified; }, S("Globals.dockModified"), nullptr);
  browser->close();
  pass();
  showing.reset();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  EXPECT_EQ(item->GetBrowser(), nullptr);
  EXPECT_GE(modified, 1);
  ASSERT_TRUE(item->Open()) << "and it opens again";
  EXPECT_TRUE(BrowserShown());
}

// Each browser opened and closed goes with everything it made: no window of
// it stays behind, shown or not.
TEST_F(FolderItems, AClosedBrowserLeavesNoWindowBehind) {
  ASSERT_NE(AddFolderItem(folder), nullptr);
  auto windows = [] { return QApplication::topLevelWidgets().size(); };
  // A first opening may make what lives as long as the program.
  for (int round = 0; round < 4; ++round) {
    const auto before = windows();
    {
      NSAutoreleasePool showing;
      ASSERT_TRUE(item->Open());
      TFolderItemBrowser *browser = item->GetBrowser();
      ASSERT_NE(browser, nullptr);
      ASSERT_TRUE(browser->isShown());
      browser->close();
      pass();
    }
    pass();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(item->GetBrowser(), nullptr);
    if (round > 0) {
      EXPECT_EQ(windows(), before) << "round " << round << ": top-level windows left behind";
    }

  }
}

TEST_F(FolderItems, ADraggedOrReleasedPressCancelsTheLongPress) {
  prefs()->SetIntegerValue("openingFilesAction", 0);
  ASSERT_NE(AddFolderItem(folder), nullptr);
  int32_t status = kSpriteEventNotHandled;
  item->HandleMouseDown(Inside(), 1, status);
  ASSERT_TRUE(TFolderItemTestAccess::IsBrowsePending(item));
  status = kSpriteEventNotHandled;
  item->HandleMouseDragged(Inside(), Inside(), status);
  EXPECT_FALSE(TFolderItemTestAccess::IsBrowsePending(item));
  advance(1);
  EXPECT_FALSE(BrowserShown());
  EXPECT_TRUE(host.menus.empty());
}

// With another preference, a click opens the folder with the application
// for folders, here a test opener that writes what it was asked to open.
TEST_F(FolderItems, WithoutBrowsingAClickOpensTheFolderLikeADocument) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  const std::string config = std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list";
  const std::string log = folder + "/../opened.txt", opener = folder + "/../opener.sh";
  fs::create_directories(apps);
  testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + log + ".part' && mv '" + log + ".part' '" +
                                     log + "'\n");
  chmod(opener.c_str(), 0755);
  testsupport::WriteFile(apps + "/vtest-folders.desktop", "[Desktop Entry]\nType=Application\nName=Folders\nExec=" +
                                                              opener + " %f\nMimeType=inode/directory;\n");
  testsupport::WriteFile(config, "[Default Applications]\ninode/directory=vtest-folders.desktop\n");
  // Wait for the application database to see the entry.
  NSURL *probe = NSURL::fileURLWithPath(S(folder));
  testsupport::WaitUntil([probe] {
    CFURLRef application = nullptr;
    const bool found = LSGetApplicationForURL(probe->cf(), 6, nullptr, &application) == noErr && application;
    if (application) CFRelease(application);
    return found;
  });
  prefs()->SetIntegerValue("openingFilesAction", 0);
  ASSERT_NE(AddFolderItem(folder), nullptr);
  EXPECT_TRUE(item->Open());
  EXPECT_FALSE(BrowserShown());
  EXPECT_TRUE(host.menus.empty());
  const bool opened = testsupport::WaitUntil([&] { return fs::exists(log); });
  fs::remove(apps + "/vtest-folders.desktop");
  fs::remove(config);
  ASSERT_TRUE(opened) << "the opener did not run";
  EXPECT_EQ(testsupport::ReadFile(log), folder + "\n");
}

// The red of the middle pixel of the item's icon drawn on 64 points.
int CentreOf(TFolderItem *item) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, 64, 64, 8, 64 * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  item->HandleDrawIcon(context, CGRectMake(0, 0, 64, 64));
  const int red = static_cast<const uint8_t *>(CGBitmapContextGetData(context))[(32 * 64 + 32) * 4];
  CGContextRelease(context);
  return red;
}

// In the desktop style a click asks the desktop program (here a script in a
// bundle of the dock's name, which records its environment and ends) to show
// the folder; its end reads as the desktop's popover closing, and the item
// then shows the desktop document's picture.
TEST_F(FolderItems, InTheDesktopStyleAClickLaunchesTheDesktopProgramUntilItsPopoverCloses) {
  const std::string bundle = testsupport::MakeScratchFolder("folder-launcher") + "/Varnel.app";
  const std::string macos = bundle + "/Contents/SharedSupport/Vururere.app/Contents/MacOS";
  fs::create_directories(macos);
  testsupport::WriteFile(macos + "/Vururere", "#!/bin/sh\n"
                                              "printf '%s\\n%s\\n' \"$path\" \"$document\" > \"$path/../request.txt\"\n"
                                              "exit 0\n");
  chmod((macos + "/Vururere").c_str(), 0755);
  CFBundleSetMainBundlePath(bundle.c_str());
  ASSERT_NE(AddFolderItem(folder), nullptr);
  {
    StdoutCapture quiet;
    item->SetMode(TFolderItem::kModeDesktop);
  }
  NSString *document = Vururere::GetDesktopFile(item->GetUUID());
  ASSERT_NE(document, nullptr);
  // The desktop program gives its document the desktop's picture as icon.
  testsupport::WriteFile(U(document), "desktop");
  const bool pictured = NSWorkspace::sharedWorkspace()->setIconForFileOptions(testsupport::SquareImage(64, false, 200),
                                                                             document, 0);
  {
    StdoutCapture out;
    EXPECT_TRUE(item->Open());
    EXPECT_EQ(out.Text(), "Vururere Launched.\n");
  }
  EXPECT_TRUE(TFolderItemTestAccess::IsDesktopShown(item));
  EXPECT_FALSE(BrowserShown()) << "the desktop, not the browser";
  StdoutCapture out;
  dock->CompositeImage();
  NSMainThreadWaitUntil([] { return Vururere::DesktopTask == nullptr; });
  EXPECT_TRUE(dock->NeedsComposite()) << "the dock's image, with the item at its small size, is made again at once";
  pass();
  EXPECT_FALSE(TFolderItemTestAccess::IsDesktopShown(item));
  out.Text();
  EXPECT_EQ(testsupport::ReadFile(folder + "/../request.txt"), folder + "\n" + U(document) + "\n");
  if (pictured) {
    EXPECT_EQ(CentreOf(item), 200) << "the item shows the desktop's picture";
    {
      StdoutCapture quiet;
      item->SetMode(TFolderItem::kModeFolder);
    }
    item->Reload();
    EXPECT_NE(CentreOf(item), 200) << "and its folder icon again in another style";
  }

  // Without desktops the same item browses its folder.
  Globals::DesktopsAvailable = false;
  EXPECT_TRUE(item->Open());
  EXPECT_TRUE(BrowserShown());
  EXPECT_FALSE(TFolderItemTestAccess::IsDesktopShown(item));
  CFBundleSetMainBundlePath(nullptr);
}

// ---- Drops ----

NSPasteboard *BoardOfFiles(const std::vector<std::string> &paths) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  NSMutableArray *items = NSMutableArray::array();
  for (const std::string &path : paths) {
    NSPasteboardItem *entry = NSPasteboardItem::item();
    entry->setStringForType(NSURL::fileURLWithPath(S(path))->absoluteString(), NSString::fromCF(kUTTypeFileURL));
    items->addObject(entry);
  }
  board->clearContents();
  board->writeObjects(items);
  return board;
}

TEST_F(FolderItems, DropsMoveFilesInButNeverOverAFileOfTheSameName) {
  ASSERT_NE(AddFolderItem(folder), nullptr);
  const std::string elsewhere = testsupport::MakeScratchFolder("Downloads");
  testsupport::WriteFile(elsewhere + "/Report.pdf", "new report");
  testsupport::WriteFile(elsewhere + "/Notes.txt", "other notes");
  fs::create_directories(elsewhere + "/Photos");

  // A new file and a new folder: accepted and moved.
  NSPasteboard *fresh = BoardOfFiles({elsewhere + "/Report.pdf", elsewhere + "/Photos"});
  EXPECT_TRUE(item->HandleAcceptDrag(fresh));
  EXPECT_TRUE(item->HandleReceiveDrag(fresh));
  Settled();
  EXPECT_EQ(testsupport::ReadFile(folder + "/Report.pdf"), "new report");
  EXPECT_TRUE(fs::is_directory(folder + "/Photos"));
  EXPECT_FALSE(fs::exists(elsewhere + "/Report.pdf")) << "moved, not copied";

  // One of two names is taken: the whole drop is refused.
  testsupport::WriteFile(elsewhere + "/Fresh.txt", "fresh");
  NSPasteboard *clash = BoardOfFiles({elsewhere + "/Fresh.txt", elsewhere + "/Notes.txt"});
  EXPECT_FALSE(item->HandleAcceptDrag(clash));
  // Even taken only by a dangling link.
  fs::create_symlink(folder + "/gone", folder + "/Link.txt");
  testsupport::WriteFile(elsewhere + "/Link.txt", "link");
  EXPECT_FALSE(item->HandleAcceptDrag(BoardOfFiles({elsewhere + "/Link.txt"})));
  // Should the name be taken between accepting and dropping, the file in
  // the folder is kept and the dropped one stays where it was.
  EXPECT_FALSE(item->HandleReceiveDrag(BoardOfFiles({elsewhere + "/Notes.txt"})));
  EXPECT_EQ(testsupport::ReadFile(folder + "/Notes.txt"), "x\n");
  EXPECT_EQ(testsupport::ReadFile(elsewhere + "/Notes.txt"), "other notes");

  // The same through the single-file route.
  EXPECT_TRUE(item->HandleFileDrag(S(elsewhere + "/Fresh.txt")));
  Settled();
  EXPECT_EQ(testsupport::ReadFile(folder + "/Fresh.txt"), "fresh");
  EXPECT_FALSE(item->HandleFileDrag(S(elsewhere + "/Notes.txt")));
  EXPECT_EQ(testsupport::ReadFile(folder + "/Notes.txt"), "x\n");
}

TEST_F(FolderItems, TextIsAcceptedButMovesNothingAndStacksAreRefused) {
  ASSERT_NE(AddFolderItem(folder), nullptr);
  NSPasteboard *text = NSPasteboard::pasteboardWithUniqueName();
  text->clearContents();
  NSPasteboardItem *entry = NSPasteboardItem::item();
  entry->setStringForType(S("some words"), NSString::fromCF(kUTTypeUTF8PlainText));
  text->writeObjects(NSArray::arrayWithObject(entry));
  const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  EXPECT_TRUE(item->HandleAcceptDrag(text));
  EXPECT_FALSE(item->HandleReceiveDrag(text));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);

  // A dragged stack item is refused; another dragged item with a file is not.
  // The kind registered under the name: the program's own or this stand-in.
  if (!TObjectUnit::ClassRegistered(ShortString("TStackItem"))) TObjectUnit::RegisterClass(TStackItem::StaticClass());
  TObject *stack = TObjectUnit::FindClass(ShortString("TStackItem"))->Allocate();
  const ShortString flavor(UDockItem::DragFlavorDockItem()->UTF8String());
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  NSPasteboardItem *dragged = NSPasteboardItem::item();
  TObject *object = stack;
  NSPasteboardItemCommonTypes::setPointerAddress(dragged, &object, flavor);
  board->writeObjects(NSArray::arrayWithObject(dragged));
  EXPECT_FALSE(item->HandleAcceptDrag(board));
  stack->Release();

  // Nothing is accepted for a folder that is gone.
  const std::string other = testsupport::MakeScratchFolder("Elsewhere");
  testsupport::WriteFile(other + "/New.txt", "n");
  fs::rename(folder, folder + "-moved");
  EXPECT_FALSE(item->HandleAcceptDrag(BoardOfFiles({other + "/New.txt"})));
  EXPECT_FALSE(item->HandleReceiveDrag(BoardOfFiles({other + "/New.txt"})));
  EXPECT_TRUE(fs::exists(other + "/New.txt"));
}

// ---- The contextual menu ----

std::vector<std::string> Lines(NSMenu *menu) {
  std::vector<std::string> lines;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem *entry = menu->itemAtIndex(i);
    if (entry->isSeparatorItem()) {
      lines.push_back("-");
      continue;
    }
    std::string line = U(entry->title());
    if (entry->indentationLevel()) line = "  " + line;
    if (entry->state() == NSOnState) line += " *";
    lines.push_back(line);
  }
  return lines;
}

TEST_F(FolderItems, TheContextualMenuOffersSortOrderAndStyleByWhatTheItemIs) {
  ASSERT_NE(AddFolderItem(folder), nullptr);
  const std::vector<std::string> sort = {"SORT BY", "  Name", "  Kind *", "  Date Created", "  Date Modified",
                                         "  Date Added", "  Size"};
  const struct {
    int32_t mode;
    bool desktops;
    bool missing;
    std::vector<std::string> head;  // before the file item's entries
  } cases[] = {
      {TFolderItem::kModeFolder, true, false, {"STYLE", "  Folder *", "  Menu", "  Desktop"}},
      {TFolderItem::kModeMenu, false, false, {"STYLE", "  Folder", "  Menu *"}},
      {TFolderItem::kModeDesktop, true, false, {"STYLE", "  Folder", "  Menu", "  Desktop *"}},
      {TFolderItem::kModeFolder, true, true, {}},
  };
  item->SetSortingMethod(1);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.missing ? ", missing" : ""));
    Globals::DesktopsAvailable = c.desktops;
    {
      StdoutCapture quiet;  // a new desktop's name
      item->SetMode(c.mode);
    }
    if (c.missing) fs::rename(folder, folder + "-away");
    NSMenu *menu = item->AllocateContextualMenu();
    std::vector<std::string> expected = c.head;
    if (c.mode != TFolderItem::kModeDesktop && !c.missing) expected.insert(expected.begin(), sort.begin(), sort.end());
    if (!c.missing) {
      for (const char *entry : {"Show in File Manager", "Show Preview", "Rename"}) expected.push_back(entry);
    }
    std::vector<std::string> lines = Lines(menu);
    // The items of every dock item follow.
    lines.erase(std::remove(lines.begin(), lines.end(), "-"), lines.end());
    ASSERT_GE(lines.size(), expected.size());
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(menu->itemWithTitle(S("Open at Login")), nullptr);
    menu->release();
    if (c.missing) fs::rename(folder + "-away", folder);
  }
}

TEST_F(FolderItems, LeavingTheDesktopStyleTrashesItsDocumentAndComingBackNamesANewOne) {
  ASSERT_NE(AddFolderItem(folder), nullptr);
  auto choose = [&](const char *title) {
    NSMenu *menu = item->AllocateContextualMenu();
    NSMenuItem *entry = menu->itemWithTitle(S(title));
    EXPECT_NE(entry, nullptr) << title;
    if (entry) entry->performAction();
    menu->release();
  };
  std::string uuid;
  {
    StdoutCapture out;
    choose("Desktop");
    uuid = item->GetUUID().str();
    EXPECT_EQ(out.Text(), "desktop uuid assigned: " + uuid + "\n");
  }
  EXPECT_EQ(item->GetMode(), TFolderItem::kModeDesktop);
  ASSERT_EQ(uuid.size(), 36u);
  NSString *document = Vururere::GetDesktopFile(item->GetUUID());
  ASSERT_NE(document, nullptr);
  testsupport::WriteFile(U(document), "desktop");

  choose("Menu");
  EXPECT_EQ(item->GetMode(), TFolderItem::kModeMenu);
  EXPECT_TRUE(item->GetUUID().empty());
  EXPECT_FALSE(fs::exists(U(document))) << "trashed";
  EXPECT_TRUE(fs::exists(std::string(getenv("XDG_DATA_HOME")) + "/Trash/files/" + uuid + ".qvdesktop"));

  {
    StdoutCapture out;
    choose("Desktop");
  }
  EXPECT_FALSE(item->GetUUID().empty());
  EXPECT_NE(item->GetUUID().str(), uuid);

  // Taking the item out of its dock trashes its document too.
  NSString *second = Vururere::GetDesktopFile(item->GetUUID());
  testsupport::WriteFile(U(second), "desktop");
  {
    StdoutCapture out;
    item->HandleWillRemoveFromDock();
  }
  EXPECT_FALSE(fs::exists(U(second)));
}

// ---- Archive ----

TEST_F(FolderItems, TheArchiveKeepsEverySettingAndOldArchivesStillLoad) {
  ASSERT_NE(AddFolderItem(folder), nullptr);
  item->SetIconSize(88);
  item->SetViewMode(1);
  item->SetSortingMethod(5);
  TFolderItemTestAccess::SetBrowseAsMenu(item, true);
  {
    StdoutCapture quiet;
    item->SetMode(TFolderItem::kModeDesktop);
  }
  CFDataRef data = item->GetArchivedData();
  ASSERT_NE(data, nullptr);
  auto *copy = dynamic_cast<TFolderItem *>(TObjectUnit::AllocateFromXMLData(data, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(U(copy->GetPath()), folder);
  EXPECT_EQ(copy->GetIconSize(), 88);
  EXPECT_EQ(copy->GetViewMode(), 1);
  EXPECT_EQ(copy->GetSortingMethod(), 5);
  EXPECT_TRUE(TFolderItemTestAccess::GetBrowseAsMenu(copy));
  EXPECT_EQ(copy->GetMode(), TFolderItem::kModeDesktop);
  EXPECT_EQ(copy->GetUUID().str(), item->GetUUID().str());
  copy->Release();

  // An archive from before folder items: a file item of a folder, which
  // loads as it was written.
  const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>system.class</key><string>TFileItem</string><key>path</key><string>" + folder +
                          "</string><key>temporarySource</key><false/></dict></plist>\n";
  CFDataRef oldData = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(old.data()), CFIndex(old.size()));
  TObject *loaded = TObjectUnit::AllocateFromXMLData(oldData, nullptr);
  CFRelease(oldData);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ClassName().str(), "TFileItem");
  EXPECT_EQ(U(dynamic_cast<TFileItem *>(loaded)->GetPath()), folder);
  loaded->Release();

  // A folder item written without the browser's keys starts at 64 points.
  const std::string bare = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>system.class</key><string>TFolderItem</string><key>path</key><string>" + folder +
                           "</string></dict></plist>\n";
  CFDataRef bareData = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bare.data()), CFIndex(bare.size()));
  auto *plain = dynamic_cast<TFolderItem *>(TObjectUnit::AllocateFromXMLData(bareData, nullptr));
  CFRelease(bareData);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetIconSize(), 64);
  EXPECT_EQ(plain->GetMode(), TFolderItem::kModeFolder);
  EXPECT_TRUE(plain->GetUUID().empty());
  plain->Release();
}

// ---- A folder that is gone ----

TEST_F(FolderItems, AMissingFolderWarnsAndTheItemWorksAgainOnceItIsBack) {
  const std::string path = folder + "/Later";
  fs::create_directories(path);
  ASSERT_NE(AddFolderItem(path), nullptr);
  fs::remove(path);
  for (int32_t mode : {TFolderItem::kModeFolder, TFolderItem::kModeMenu}) {
    SCOPED_TRACE(mode);
    item->SetMode(mode);
    StdoutCapture out;
    EXPECT_TRUE(item->Open());
    EXPECT_EQ(out.Text(), "Warning: the folder " + path + " cannot be shown: it is missing or not a folder\n");
    EXPECT_FALSE(BrowserShown());
    EXPECT_TRUE(host.menus.empty());
  }
  fs::create_directories(path);
  testsupport::WriteFile(path + "/Back.txt", "b");
  item->SetMode(TFolderItem::kModeFolder);
  ASSERT_TRUE(item->Open());
  ASSERT_TRUE(BrowserShown());
  Settled();
  EXPECT_EQ(U(TFolderViewerControllerTestAccess::GetDirectoryContentsLabel(item->GetBrowser())->stringValue()), "1 item");
}

TEST_F(FolderItems, AnUnreadableFolderWarnsInsteadOfShowingNoItems) {
  const std::string path = folder + "/Locked";
  fs::create_directories(path);
  ASSERT_NE(AddFolderItem(path), nullptr);
  chmod(path.c_str(), 0);
  std::string text;
  {
    // As a user who may not read it (the superuser reads every folder).
    testsupport::UnprivilegedAccess asUser;
    StdoutCapture out;
    EXPECT_TRUE(item->Open());
    text = out.Text();
  }
  chmod(path.c_str(), 0755);
  EXPECT_EQ(text, "Warning: the folder " + path + " cannot be read\n");
  EXPECT_FALSE(BrowserShown());
}

}  // namespace
