// File items: names, a file deleted then restored, thumbnails made on a
// worker and cached (a changed file gets a new one, a stale result is
// dropped, tiny items make none), renaming as a table of typed names
// (extension kept, same name, closing renames, hostile and taken names),
// the contextual menu by kind, and moving a drop into a folder with one
// failing file.

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/UTType.h>
#include <QuickLook/QuickLook.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "AlertAnswerer.h"
#include "ControllerFixture.h"
#include "Items/FileItemTestAccess.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "Items/UFileItem.h"
#include "TestStrings.h"
#include "WaitUntil.h"

// The rename popover's field, which its own code alone uses otherwise.
class TRenameViewControllerTestAccess {
 public:
  static NSTextField *textField(TRenameViewController *controller) {
    controller->view();
    return controller->textField_;
  }
};

namespace fs = std::filesystem;

namespace {

std::string FileItemText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

void WriteImage(const std::string &path, QColor color) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(color);
  ASSERT_TRUE(image.save(QString::fromStdString(path), "png"));
}

void SetMTime(const std::string &path, time_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Serves the main thread's calls until the item holds a thumbnail of the
// generation it asked for last (the worker runs on its own).
bool WaitForPreview(TFileItem *item, CGImageRef before = nullptr) {
  return testsupport::WaitUntil(
      [&] {
        NSMainThreadServeCalls();
        return item->HasPreview() && item->GetThumbnail() != before;
      },
      10000);
}

class FileItems : public ::testing::Test {
 protected:
  void SetUp() override { folder = testsupport::MakeScratchFolder("file items"); }
  NSAutoreleasePool pool;
  std::string folder;
};

TEST_F(FileItems, NamesComeFromThePathWithItsTildeExpanded) {
  const struct {
    const char *name, *display;
  } cases[] = {{"report.final.txt", "report.final"}, {".bashrc", ".bashrc"}, {"-rf\nnote", "-rf\nnote"}};
  for (const auto &c : cases) {
    TFileItem *item = TFileItem::CreateWithPath(S(std::string("~/") + c.name));
    EXPECT_EQ(FileItemText(item->GetPath()), std::string(getenv("HOME")) + "/" + c.name);
    EXPECT_EQ(FileItemText(item->GetDisplayName()), c.display);
    EXPECT_EQ(item->GetTagString(), c.display);
    EXPECT_EQ(item->GetPersistentAccessPath(), item->GetPath());
    item->SetTemporarySource(true);
    EXPECT_EQ(item->GetPersistentAccessPath(), nullptr);
    item->Release();
  }
}

// The part of an 84-point magnified image of the item that it draws on, and
// the colour most of that is.
struct Drawn {
  int covered = 0;
  int light = 0;  // pale, as a sheet of paper is
};
Drawn DrawnImage(TFileItem *item) {
  item->SetFrame(CGRectMake(300, 6, 48, 48));
  item->SetBoundingFrame(CGRectMake(297, 0, 54, 60));
  Drawn drawn;
  CGImageRef image = item->CopyImageFromComposite(CGSizeMake(84, 84));
  if (!image) return drawn;
  CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
  const uint8_t *bytes = CFDataGetBytePtr(data);
  const size_t row = CGImageGetBytesPerRow(image);
  for (size_t y = 0; y < 84; ++y)
    for (size_t x = 0; x < 84; ++x) {
      const uint8_t *p = bytes + y * row + x * 4;
      if (p[3] < 200) continue;
      ++drawn.covered;
      if (p[0] > 220 && p[1] > 220 && p[2] > 220) ++drawn.light;
    }
  CFRelease(data);
  CGImageRelease(image);
  return drawn;
}

// Missing, the item shows the "not-found" picture (a pale sheet), not an
// empty frame, with previews off as on; it opens nothing. Back, its own icon.
TEST_F(FileItems, AFileDeletedThenRestoredIsSeenMissingThenBack) {
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  const std::string path = folder + "/notes.txt";
  testsupport::WriteFile(path, "notes");
  TFileItem *item = TFileItem::CreateWithPath(S(path));
  item->TestReference();
  EXPECT_TRUE(item->IsFound());
  EXPECT_NE(item->GetIcon(), nullptr);

  fs::rename(path, folder + "/away.txt");
  item->TestReference();
  EXPECT_FALSE(item->IsFound());
  EXPECT_EQ(item->GetIcon(), nullptr) << "the missing state";
  EXPECT_FALSE(item->HandleOpen()) << "opening a missing file only beeps";
  const Drawn missing = DrawnImage(item);
  EXPECT_GT(missing.covered, 84 * 84 / 4) << "a picture, not a frame";
  EXPECT_GT(missing.light, missing.covered / 2) << "the pale sheet of the not-found picture";
  EXPECT_EQ(item->GetTagString(), "notes") << "still named";

  fs::rename(folder + "/away.txt", path);
  item->TestReference();
  EXPECT_NE(item->GetIcon(), nullptr) << "its own icon again";
  EXPECT_GT(DrawnImage(item).covered, 84 * 84 / 4);
  item->Release();
  CFBundleSetMainBundlePath(nullptr);
}

// The first look after the item was made finds the file that was loaded a
// moment before: what was loaded stays. A file changed in between is loaded
// again, as is one whose path changed.
TEST_F(FileItems, TheFirstLookKeepsAnUnchangedIconAndLoadsAChangedOne) {
  struct Case {
    const char *what;
    std::function<void(const std::string &path)> between;
    bool reloaded;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](const std::string &) {}, false},
      {"written to", [](const std::string &path) { testsupport::WriteFile(path, "other notes"); }, true},
      {"touched", [](const std::string &path) { SetMTime(path, 1700000000); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + "/notes.txt";
    testsupport::WriteFile(path, "notes");
    SetMTime(path, 1600000000);
    TFileItem *item = TFileItem::CreateWithPath(S(path));
    IconRef loaded = item->GetIcon();
    ASSERT_NE(loaded, nullptr);
    AcquireIconRef(loaded);  // kept alive, so that a new icon cannot take its address
    c.between(path);
    item->TestReference();
    EXPECT_TRUE(item->IsFound());
    EXPECT_EQ(item->GetIcon() != loaded, c.reloaded);
    EXPECT_NE(item->GetIcon(), nullptr);
    ReleaseIconRef(loaded);
    item->Release();
  }
}

TEST_F(FileItems, ThumbnailsComeFromAWorkerAndFollowTheFile) {
  const std::string path = folder + "/picture.png";
  WriteImage(path, Qt::red);
  SetMTime(path, 1700000000);
  TFileItem *item = TFileItem::CreateWithPath(S(path));
  ASSERT_TRUE(WaitForPreview(item));
  CGImageRef first = item->GetThumbnail();
  EXPECT_EQ(CGImageGetWidth(first), 128u) << "twice the 64 points of an item outside a dock";
  EXPECT_EQ(CGImageGetHeight(first), 64u);
  EXPECT_EQ(access(quicklook::ThumbnailCachePath(path, 128).c_str(), F_OK), 0) << "written to the cache";
  const uint64_t asked = TFileItemTestAccess::GetPreviewGeneration(item);
  item->TestReference();  // takes the date
  EXPECT_EQ(TFileItemTestAccess::GetPreviewGeneration(item), asked)
      << "the first look at an unchanged file asks for no new preview";
  ASSERT_TRUE(WaitForPreview(item));

  // A changed date gives a new thumbnail on the next look.
  WriteImage(path, Qt::blue);
  SetMTime(path, 1700000100);
  CGImageRef before = item->GetThumbnail();
  item->TestReference();
  ASSERT_TRUE(WaitForPreview(item, before));
  const uint8_t *pixel = nullptr;
  CGImageRef now = item->GetThumbnail();
  CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(now));
  pixel = CFDataGetBytePtr(data);
  EXPECT_GT(int(pixel[2]), 200) << "blue now";
  EXPECT_LT(int(pixel[0]), 50);
  CFRelease(data);

  // A result of an earlier reload is dropped.
  CGImageRef stale = CGImageRetain(now);
  item->HandlePreviewLoaded(TFileItemTestAccess::GetPreviewGeneration(item) - 1, stale);
  EXPECT_EQ(item->GetThumbnail(), now);
  item->Release();
}

// The share of an item's drawing in pure red, as the test pictures are.
double RedShare(TFileItem *item) {
  item->SetFrame(CGRectMake(300, 6, 48, 48));
  item->SetBoundingFrame(CGRectMake(297, 0, 54, 60));
  CGImageRef image = item->CopyImageFromComposite(CGSizeMake(48, 48));
  if (!image) return 0;
  CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
  const uint8_t *bytes = CFDataGetBytePtr(data);
  const size_t row = CGImageGetBytesPerRow(image);
  int red = 0;
  for (size_t y = 0; y < 48; ++y)
    for (size_t x = 0; x < 48; ++x) {
      const uint8_t *p = bytes + y * row + x * 4;
      if (p[3] > 200 && p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
    }
  CFRelease(data);
  CGImageRelease(image);
  return red / (48.0 * 48.0);
}

class FileItemPreviews : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    Launch()->SetBooleanValue("showDocumentPreviews", true);
    folder = testsupport::MakeScratchFolder("file item previews");
  }
  std::string folder;
};

// While a new thumbnail is on its way (the dock's items took another size)
// the item still draws the one it had: the dock's image made meanwhile keeps
// the picture, and a new thumbnail of the same pixels (a small picture,
// whole at either size) leaves it so. Drawn from the icon meanwhile, it
// stayed the icon until the pointer came over the item.
TEST_F(FileItemPreviews, APictureKeepsItsThumbnailWhileANewOneIsMade) {
  const std::string path = folder + "/small.png";
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "png"));
  TFileItem *item = TFileItem::CreateWithPath(S(path));
  ASSERT_TRUE(WaitForPreview(item));
  EXPECT_GT(RedShare(item), 0.5) << "the thumbnail shows";

  TFileItemTestAccess::HoldPreviews(true);
  item->HandleSizeChanged();
  EXPECT_FALSE(item->HasPreview()) << "a new one is asked for";
  EXPECT_GT(RedShare(item), 0.5) << "the one it had shows meanwhile, not the icon";
  TFileItemTestAccess::HoldPreviews(false);
  ASSERT_TRUE(WaitForPreview(item));
  EXPECT_GT(RedShare(item), 0.5);

  // The file goes: the not-found picture, not the old thumbnail.
  fs::remove(path);
  item->TestReference();
  EXPECT_LT(RedShare(item), 0.1);
  item->Release();
}

// Stacks sort their items by name and draw each inside the stack's image:
// a file item goes by its display name and draws exactly as its icon does.
// The threads of this process.
int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Many items share a few workers; a request of an item that went, or one a
// later reload superseded, is dropped before a worker begins it.
TEST_F(FileItems, ManyItemsShareAFewWorkersAndGoneOrSupersededRequestsAreNotMade) {
  constexpr int kItems = 400;
  std::vector<TFileItem *> items;
  // The threads an item's loading starts anyway, once, are running.
  const std::string first = folder + "/first.png";
  WriteImage(first, Qt::green);
  TFileItem::CreateWithPath(S(first))->Release();
  ASSERT_TRUE(TFileItemTestAccess::WaitForPreviews(60));
  const int threads = ThreadCount();
  TFileItemTestAccess::HoldPreviews(true);
  const uint64_t started = TFileItemTestAccess::PreviewsStarted();
  for (int i = 0; i < kItems; ++i) {
    const std::string path = folder + "/picture " + std::to_string(i) + ".png";
    WriteImage(path, Qt::green);
    items.push_back(TFileItem::CreateWithPath(S(path)));
  }
  EXPECT_LE(ThreadCount(), threads + 6) << "the requests wait for the few workers, not a thread each";
  // Every other item goes; the first live one reloads twice more.
  for (int i = 0; i < kItems; i += 2) items[i]->Release();
  for (int again = 0; again < 2; ++again) items[1]->ReloadPreview();
  const uint64_t asked = TFileItemTestAccess::GetPreviewGeneration(items[1]);
  EXPECT_EQ(TFileItemTestAccess::PreviewsStarted(), started) << "held";
  TFileItemTestAccess::HoldPreviews(false);
  ASSERT_TRUE(TFileItemTestAccess::WaitForPreviews(120));
  EXPECT_EQ(TFileItemTestAccess::PreviewsStarted() - started, uint64_t(kItems / 2))
      << "one thumbnail for each item that stayed, none for those that went";
  EXPECT_LE(ThreadCount(), threads + 6);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return items[1]->HasPreview(); }));
  EXPECT_EQ(TFileItemTestAccess::GetPreviewGeneration(items[1]), asked);
  for (int i = 1; i < kItems; i += 2) items[i]->Release();
}

TEST_F(FileItems, InAStackTheItemGoesByItsNameAndDrawsAsItsIcon) {
  const std::string path = folder + "/holiday.photo.png";
  WriteImage(path, Qt::green);
  TFileItem *item = TFileItem::CreateWithPath(S(path));
  ASSERT_TRUE(WaitForPreview(item));
  IStackableDockItem *stackable = item;
  EXPECT_EQ(FileItemText(stackable->GetStackName()), "holiday.photo");

  auto draw = [](const std::function<void(CGContextRef)> &paint) {
    std::vector<uint8_t> pixels(32 * 32 * 4);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(pixels.data(), 32, 32, 8, 32 * 4, space,
                                                 kCGImageAlphaPremultipliedLast);
    paint(context);
    CGContextRelease(context);
    CGColorSpaceRelease(space);
    return pixels;
  };
  const CGRect rect = CGRectMake(4, 4, 24, 24);
  const std::vector<uint8_t> stacked = draw([&](CGContextRef c) { stackable->DrawStackImage(c, rect); });
  const std::vector<uint8_t> direct = draw([&](CGContextRef c) { item->HandleDrawIcon(c, rect); });
  // The same picture; scaling may round a channel differently by one.
  int largest = 0;
  for (size_t i = 0; i < direct.size(); ++i) largest = std::max(largest, std::abs(int(direct[i]) - int(stacked[i])));
  EXPECT_LE(largest, 2);
  const size_t middle = (16 * 32 + 16) * 4;
  EXPECT_GT(int(stacked[middle + 1]), 100) << "the green thumbnail is drawn";
  EXPECT_EQ(int(stacked[0 + 3]), 0) << "nothing outside the rectangle";
  item->Release();
}

TEST_F(FileItems, RenamingKeepsTheExtensionAndRefusesHostileOrTakenNames) {
  testsupport::WriteFile(folder + "/taken.txt", "keep me");
  const struct {
    const char *typed;
    const char *result;  // the file's name afterwards
    int alerts;
  } cases[] = {
      {"renamed", "renamed.txt", 0},  {"a", "a.txt", 0},        {"../escape", "a.txt", 1},
      {"sub/dir", "a.txt", 1},        {"", "a.txt", 1},         {"..", "a.txt", 1},
      {"taken", "a.txt", 1},          {"-n\nline", "-n\nline.txt", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    for (const auto &entry : fs::directory_iterator(folder))
      if (entry.path().filename() != "taken.txt") fs::remove(entry.path());
    testsupport::WriteFile(folder + "/a.txt", "a");
    TFileItem *item = TFileItem::CreateWithPath(S(folder + "/a.txt"));
    TRenameViewController *controller = new TRenameViewController(item);
    EXPECT_EQ(FileItemText(TRenameViewControllerTestAccess::textField(controller)->stringValue()), "a");
    TRenameViewControllerTestAccess::textField(controller)->setStringValue(S(c.typed));
    testsupport::AlertAnswerer answerer;
    controller->rename(TRenameViewControllerTestAccess::textField(controller));
    EXPECT_EQ(answerer.shown, c.alerts);
    EXPECT_TRUE(fs::exists(folder + "/" + c.result));
    EXPECT_EQ(FileItemText(item->GetPath()), folder + "/" + c.result);
    if (c.alerts) {
      EXPECT_EQ(FileItemText(TRenameViewControllerTestAccess::textField(controller)->stringValue()), "a")
          << "the old name is back";
    }
    EXPECT_EQ(testsupport::ReadFile(folder + "/taken.txt"), "keep me") << "never replaced";
    controller->release();
    item->Release();
  }
  EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "escape.txt"));
}

TEST_F(FileItems, ClosingThePopoverRenamesWithWhatWasTyped) {
  testsupport::WriteFile(folder + "/draft.md", "d");
  TFileItem *item = TFileItem::CreateWithPath(S(folder + "/draft.md"));
  TRenameViewController *controller = new TRenameViewController(item);
  TRenameViewControllerTestAccess::textField(controller)->setStringValue(S("final"));
  controller->release();  // the popover closed without the field's action
  EXPECT_TRUE(fs::exists(folder + "/final.md"));
  EXPECT_EQ(FileItemText(item->GetPath()), folder + "/final.md");
  item->Release();
}

std::vector<std::string> FileMenuTitles(NSMenu *menu) {
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    titles.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : FileItemText(menu->itemAtIndex(i)->title()));
  return titles;
}

TEST_F(FileItems, TheContextualMenuFollowsTheKindOfFile) {
  testsupport::WriteFile(folder + "/doc.txt", "t");
  fs::create_directories(folder + "/Tool.app/Contents");
  fs::create_directories(folder + "/Folder");
  const struct {
    std::string path;
    std::vector<std::string> titles;  // before the base items
  } cases[] = {
      {folder + "/doc.txt", {"Open With", "Open at Login", "-", "Show in File Manager", "Show Preview", "Rename", "-"}},
      {folder + "/Folder", {"Open at Login", "-", "Show in File Manager", "Show Preview", "Rename", "-"}},
      {folder + "/Tool.app", {"Open at Login", "-", "Show in File Manager", "Show Preview", "-"}},
      {folder + "/missing.txt", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    TFileItem *item = TFileItem::CreateWithPath(S(c.path));
    NSMenu *menu = item->AllocateContextualMenu();
    std::vector<std::string> titles = FileMenuTitles(menu);
    ASSERT_GE(titles.size(), c.titles.size());
    titles.resize(c.titles.size());
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(menu->indexOfItem(menu->itemWithTitle(S("Share"))), -1) << "no sharing services";
    menu->release();
    item->Release();
  }
}

// The magnified image of an item is its composite at the magnified size: the
// icon must land in that image, wherever the item's slot in its dock is.
// A file whose default application cannot start (a terminal program where
// no terminal can be found) says so in an alert when clicked, instead of
// doing nothing.
TEST_F(FileItems, AFileWhoseApplicationCannotStartSaysSo) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  const std::string mimeapps = std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list";
  fs::create_directories(apps);
  testsupport::WriteFile(apps + "/varnel-test-broken.desktop",
                         "[Desktop Entry]\nType=Application\nName=Broken Viewer\nMimeType=text/plain;\n"
                         "Terminal=true\nExec=/bin/true %f\n");
  testsupport::WriteFile(mimeapps, "[Default Applications]\ntext/plain=varnel-test-broken.desktop\n");
  const std::string note = folder + "/Welcome.txt";
  testsupport::WriteFile(note, "hello");
  // The application cache notices the new entry through its own monitor.
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(note.data()),
                                                          CFIndex(note.size()), false);
  std::string handler;
  testsupport::WaitUntil([&] {
    CFURLRef app = nullptr;
    handler.clear();
    if (LSGetApplicationForURL(url, kLSRolesAll, nullptr, &app) == noErr) {
      UInt8 buffer[4096];
      if (CFURLGetFileSystemRepresentation(app, true, buffer, sizeof buffer))
        handler = reinterpret_cast<const char *>(buffer);
      CFRelease(app);
    }
    return handler.find("varnel-test-broken") != std::string::npos;
  });
  CFRelease(url);
  ASSERT_NE(handler.find("varnel-test-broken"), std::string::npos) << "the broken viewer opens text";

  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);  // the alert's texts
  CFUserNotificationScriptedPresenter presenter;
  presenter.responses = {kCFUserNotificationDefaultResponse};
  TFileItem *item = TFileItem::CreateWithPath(S(note));
  // No terminal program anywhere on the search path.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", folder.c_str(), 1);
  EXPECT_FALSE(item->Open());
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(presenter.shown.size(), 1u) << "no feedback";
  auto header = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertHeaderKey));
  ASSERT_NE(header, nullptr);
  EXPECT_NE(CFStringToStdString(header).find("could not be opened"), std::string::npos) << CFStringToStdString(header);
  EXPECT_NE(CFStringToStdString(header).find("Welcome"), std::string::npos) << CFStringToStdString(header);
  item->Release();
  CFBundleSetMainBundlePath(nullptr);
  fs::remove(apps + "/varnel-test-broken.desktop");
  fs::remove(mimeapps);
}

TEST_F(FileItems, TheMagnifiedImageShowsTheIcon) {
  const std::string path = folder + "/notes.txt";
  testsupport::WriteFile(path, "notes");
  TFileItem *item = TFileItem::CreateWithPath(S(path));
  item->TestReference();
  ASSERT_NE(item->GetIcon(), nullptr);
  item->SetFrame(CGRectMake(300, 6, 48, 48));
  item->SetBoundingFrame(CGRectMake(297, 0, 54, 60));
  CGImageRef image = item->CopyImageFromComposite(CGSizeMake(84, 84));
  ASSERT_NE(image, nullptr);
  CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
  const uint8_t *bytes = CFDataGetBytePtr(data);
  const size_t row = CGImageGetBytesPerRow(image);
  int covered = 0, centre = 0;
  for (size_t y = 0; y < 84; ++y)
    for (size_t x = 0; x < 84; ++x) {
      const bool opaque = bytes[y * row + x * 4 + 3] > 0;
      covered += opaque;
      if (opaque && x >= 32 && x < 52 && y >= 32 && y < 52) ++centre;
    }
  EXPECT_GT(covered, 84 * 84 / 4) << "the icon fills a good part of the magnified image";
  EXPECT_GT(centre, 0) << "centred in it";
  CFRelease(data);
  CGImageRelease(image);
  item->Release();
}

TEST_F(FileItems, ADropMovesWhatItCanIntoTheFolder) {
  const std::string target = testsupport::MakeScratchFolder("drop target");
  testsupport::WriteFile(folder + "/one.txt", "1");
  testsupport::WriteFile(folder + "/two.txt", "2");
  testsupport::WriteFile(target + "/two.txt", "already there");
  testsupport::WriteFile(folder + "/three.txt", "3");
  NSPasteboard *pasteboard = NSPasteboard::pasteboardWithUniqueName();
  NSMutableArray *items = NSMutableArray::array();
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
    NSPasteboardItem *item = NSPasteboardItem::item();
    item->setStringForType(NSURL::fileURLWithPath(S(folder + "/" + name))->absoluteString(),
                           NSString::fromCF(kUTTypeFileURL));
    items->addObject(item);
  }
  pasteboard->clearContents();
  pasteboard->writeObjects(items);
  int32_t arrived = -1;
  EXPECT_TRUE(CopyDragToFolder(nullptr, pasteboard, S(target), [&](int32_t moved) { arrived = moved; }));
  EXPECT_EQ(arrived, -1) << "the files move without holding the dock";
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return arrived >= 0; }));
  EXPECT_EQ(arrived, 2);
  EXPECT_EQ(testsupport::ReadFile(target + "/one.txt"), "1");
  EXPECT_EQ(testsupport::ReadFile(target + "/three.txt"), "3");
  EXPECT_EQ(testsupport::ReadFile(target + "/two.txt"), "already there") << "the failing one is left";
  EXPECT_TRUE(fs::exists(folder + "/two.txt"));
  EXPECT_FALSE(fs::exists(folder + "/one.txt")) << "moved, not copied";
}

}  // namespace
