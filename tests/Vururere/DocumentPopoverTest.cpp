// The desktop in its popover: the background behind the content per edge,
// the veto while another window of the program shows, the close sequence
// (save only when changed, the icon always, the positioning window closed,
// the four notifications in order, the desktop let go), a missing document
// written at the first close, an unreadable one kept aside, and the desktop
// view's item bar and grid sizes.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSScroller.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <LaunchServices/IconServices.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "AppController.h"
#include "DesktopModelSupport.h"
#include "DesktopViewController.h"
#include "DocumentPopoverController.h"
#include "DesktopDocumentObjects.h"
#include "FaultInjection.h"
#include "GeneratedDesktopDocument.h"
#include "Globals.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "IconProbe.h"
#include "SCCanvas.h"
#include "SCCanvasView.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"
#include "WaitUntil.h"
#include "UContextualEditor.h"
#include "UDesktop.h"
#include "UDesktopObject.h"
#include "UFileSystemObject.h"
#include "TestStrings.h"
#include "DesktopTestAccess.h"

namespace {

namespace fs = std::filesystem;


// The names of the files the desktop shows, sorted.
std::vector<std::string> ShownNames(TDesktop *desktop) {
  std::vector<std::string> names;
  TSpriteLayer *layer = desktop->GetLayer();
  for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i)
    if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i)))
      names.push_back(fs::path(NSString::fromCF(object->GetPath())->UTF8String()).filename());
  std::sort(names.begin(), names.end());
  return names;
}


TEST(PopoverBackground, TheFrameGrowsPerEdge) {
  struct Case {
    NSRectEdge edge;
    bool sized;
    CGFloat width, height;
  } cases[] = {
      {NSMinXEdge, true, 430, 315}, {NSMinYEdge, true, 415, 315}, {NSMaxXEdge, true, 415, 315},
      {NSMaxYEdge, true, 415, 325}, {NSRectEdge(7), false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.edge));
    const std::optional<NSSize> size = TDocumentPopoverController::BackgroundSize(NSMakeSize(400, 300), c.edge);
    ASSERT_EQ(size.has_value(), c.sized);
    if (!c.sized) continue;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
}

class DocumentPopoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    folder_ = testsupport::MakeScratchFolder("popover");
    testsupport::WriteFile(folder_ + "/a.txt", "a");
    document_ = testsupport::MakeScratchFolder("documents") + "/ITEM.qvdesktop";
    const NSRect screen = NSScreen::mainScreen()->visibleFrame();
    anchor_ = new NSWindow(NSMakeRect(screen.origin.x + 300, screen.origin.y + 10, 48, 48),
                           NSWindowStyleMaskBorderless);
    anchor_->setReleasedWhenClosed(false);
    anchor_->orderFront(nullptr);
    DocumentPopover::PopoverPositioningWindow = anchor_;  // the popover closes and releases it
    auto *center = NSDistributedNotificationCenter::defaultCenter();
    center->addObserverHandlerNameObject(
        this,
        [this](NSNotification *n) {
          // Other test programs share the bus: only this one's posts count.
          auto *received = dynamic_cast<NSDistributedNotification *>(n);
          if (!received || received->senderProcessIdentifier() != getpid()) return;
          const std::string name = n->name()->UTF8String();
          if (name.rfind("com.quorvane.desktops.", 0) == 0) posted_.push_back(name.substr(22));
        },
        nullptr, nullptr);
    // The bus takes a moment to route our own signals back to us: a probe
    // that came back shows it does. On a loaded machine the posts of earlier
    // tests in this program can still be on their way; they come before the
    // probe, which is waited for itself, and go with it.
    if (HasBus()) {
      center->postNotificationNameObjectUserInfoDeliverImmediately(S("com.quorvane.desktops.probe"), nullptr, nullptr,
                                                                   true);
      testsupport::RunLoopUntil([this] { return std::count(posted_.begin(), posted_.end(), "probe") > 0; }, 10000);
      posted_.clear();
    }
  }
  void TearDown() override {
    NSDistributedNotificationCenter::defaultCenter()->removeObserver(this);
    if (DocumentPopover::PopoverPositioningWindow == anchor_) {
      DocumentPopover::PopoverPositioningWindow = nullptr;
      anchor_->release();
    }
    CFClockSetVirtual(false);
  }

  TDocumentPopoverController *Show(NSRectEdge edge = NSMaxYEdge) {
    TDocumentPopoverController *controller = TDocumentPopoverController::create(S(folder_), S(document_));
    controller->setAnimates(false);
    NSView *anchorView = anchor_->contentView();
    controller->showRelativeToRect(anchorView->bounds(), anchorView, edge);
    controller->release();  // it keeps itself while shown
    return controller;
  }
  // The distributed notifications come back over the bus, in a later turn
  // of the loop.
  std::vector<std::string> Posted(size_t count) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (posted_.size() >= count) loop.quit();
    });
    check.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (posted_.size() < count) loop.exec();
    return posted_;
  }
  bool HasBus() const { return NSDistributedNotificationCenter::defaultCenter()->isConnected(); }

  std::string folder_;
  std::string document_;
  NSWindow *anchor_ = nullptr;
  std::vector<std::string> posted_;
};

TEST_F(DocumentPopoverTest, ShowsTheDesktopOverItsBackgroundAndStaysWhileAnotherWindowShows) {
  NSAutoreleasePool pool;
  TDocumentPopoverController *controller = Show(NSMinXEdge);
  ASSERT_TRUE(controller->isShown());
  NSView *content = controller->viewController()->view();
  const std::vector<NSView *> &layers = content->superview()->subviewList();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0], controller->backgroundView());
  EXPECT_EQ(layers[1], content);
  EXPECT_EQ(layers[2], controller->overflowBadgeView()) << "the badge above the objects";
  EXPECT_TRUE(controller->overflowBadgeView()->isHidden()) << "no entries beyond those shown";
  // The content as it shows: the room left of the item may reduce it.
  const NSSize size = content->frame().size;
  EXPECT_EQ(controller->backgroundView()->frame().size.width, size.width + 30);
  EXPECT_EQ(controller->backgroundView()->frame().size.height, size.height + 15);
  EXPECT_TRUE(controller->viewController()->isItemBarHidden());
  // The canvas fills the popover's content, so the objects lie where it shows.
  const NSRect canvas = static_cast<NSView *>(controller->viewController()->scrollView()->documentView())->frame();
  EXPECT_EQ(canvas.size.width, content->frame().size.width);
  EXPECT_EQ(canvas.size.height, content->frame().size.height);
  const CGRect bounds = controller->desktop()->GetBounds();
  EXPECT_EQ(bounds.size.width, canvas.size.width);
  EXPECT_TRUE(controller->desktop()->IsLoaded());
  EXPECT_TRUE(controller->desktop()->IsOpen());
  EXPECT_EQ(controller->desktop()->GetUIDelegate(), static_cast<TDesktopUIDelegate *>(controller));

  // An editor of the program is open: the popover stays.
  auto *editor = new NSWindow(NSMakeRect(10, 10, 100, 100), NSWindowStyleMaskTitled);
  editor->setReleasedWhenClosed(false);
  editor->orderFront(nullptr);
  controller->performClose(nullptr);
  EXPECT_TRUE(controller->isShown());
  editor->orderOut(nullptr);
  editor->release();
  controller->performClose(nullptr);
  EXPECT_FALSE(controller->isShown());
  if (HasBus()) {
    EXPECT_EQ(Posted(4), (std::vector<std::string>{"popoverWillShow", "popoverDidShow", "popoverWillClose",
                                                    "popoverDidClose"}));
  }
}

TEST_F(DocumentPopoverTest, TheFirstCloseWritesTheDocumentWithItsThumbnailAndLetsTheDesktopGo) {
  NSAutoreleasePool pool;
  ASSERT_FALSE(fs::exists(document_));
  TDocumentPopoverController *controller = Show();
  TDesktop *desktop = controller->desktop();
  desktop->Retain();
  controller->close();
  EXPECT_EQ(DocumentPopover::PopoverPositioningWindow, nullptr);
  EXPECT_FALSE(anchor_->isVisible());
  // The document is the desktop's archive, and its icon the thumbnail.
  ASSERT_TRUE(fs::exists(document_));
  EXPECT_NE(testsupport::ReadFile(document_).find("TDesktop"), std::string::npos);
  if (setxattr(document_.c_str(), "user.probe", "1", 1, 0) == 0) {
    EXPECT_EQ(testsupport::IconImageWidth(document_), 512);
  }
  // Nothing holds the desktop any more but this test.
  EXPECT_EQ(desktop->GetUIDelegate(), nullptr);
  EXPECT_FALSE(desktop->IsOpen());
  desktop->Release();
  if (HasBus()) {
    EXPECT_EQ(Posted(4), (std::vector<std::string>{"popoverWillShow", "popoverDidShow", "popoverWillClose",
                                                   "popoverDidClose"}));
  }
}

// The pixels of the two images that differ.
int DifferingPixels(CGImageRef a, CGImageRef b) {
  auto pixels = [](CGImageRef image) {
    const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    std::vector<uint8_t> bytes(w * h * 4);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(bytes.data(), w, h, 8, w * 4, space, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
    CGContextRelease(context);
    return bytes;
  };
  const std::vector<uint8_t> first = pixels(a), second = pixels(b);
  if (first.size() != second.size()) return -1;
  int differing = 0;
  for (size_t i = 0; i < first.size(); i += 4) differing += std::memcmp(&first[i], &second[i], 4) != 0;
  return differing;
}

// The thumbnail shows the desktop as arranged: the object selected last is
// not framed in it.
TEST_F(DocumentPopoverTest, TheThumbnailShowsNoSelection) {
  NSAutoreleasePool pool;
  TDocumentPopoverController *controller = Show();
  TDesktop *desktop = controller->desktop();
  CGImageRef plain = controller->copyThumbnail();
  auto *object = dynamic_cast<TDesktopObjectProtocol *>(desktop->GetLayer()->GetSpriteAtIndex(0));
  ASSERT_NE(object, nullptr);
  desktop->GetScreen()->AppendSelection(object);
  ASSERT_FALSE(desktop->GetScreen()->IsSelectionEmpty());
  CGImageRef thumbnail = controller->copyThumbnail();
  EXPECT_EQ(DifferingPixels(plain, thumbnail), 0);
  CGImageRelease(plain);
  CGImageRelease(thumbnail);
  controller->close();
}

// The icon shows the desktop on its own picture, as the popover does, not
// its objects on the dark ground around it.
TEST_F(DocumentPopoverTest, TheThumbnailShowsTheDesktopsPicture) {
  NSAutoreleasePool pool;
  const std::string picture = testsupport::MakeScratchFolder("pictures") + "/green.png";
  desktoptest::WritePNG(picture, 32, 32, 0, 1, 0);
  TDocumentPopoverController *controller = Show();
  controller->desktop()->SetBackgroundImage(desktoptest::Path(picture));
  ASSERT_TRUE(desktoptest::WaitForBackground(controller->desktop()));
  CGImageRef thumbnail = controller->copyThumbnail();
  ASSERT_NE(thumbnail, nullptr);
  // A spot of the canvas away from its one object: the picture's green.
  const size_t side = CGImageGetWidth(thumbnail);
  std::vector<uint8_t> pixels(side * side * 4);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef probe = CGBitmapContextCreate(pixels.data(), side, side, 8, side * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGContextDrawImage(probe, CGRectMake(0, 0, CGFloat(side), CGFloat(side)), thumbnail);
  CGContextRelease(probe);
  const uint8_t *middle = pixels.data() + (side / 2 * side + side / 4) * 4;
  EXPECT_LT(middle[0], 60);
  EXPECT_GT(middle[1], 200) << "green, not the dark ground";
  EXPECT_LT(middle[2], 60);
  CGImageRelease(thumbnail);
  controller->close();
}

TEST_F(DocumentPopoverTest, AnUnchangedDesktopIsNotWrittenButGetsItsIcon) {
  NSAutoreleasePool pool;
  Show()->close();
  ASSERT_TRUE(fs::exists(document_));
  // A mark the save would lose, in a document that still reads.
  std::string text = testsupport::ReadFile(document_);
  text.insert(text.find("<dict>"), "<!-- untouched -->");
  testsupport::WriteFile(document_, text);
  removexattr(document_.c_str(), kCustomIconAttributeName);

  anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
  anchor_->setReleasedWhenClosed(false);
  DocumentPopover::PopoverPositioningWindow = anchor_;
  TDocumentPopoverController *controller = Show();
  EXPECT_EQ(ShownNames(controller->desktop()), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(controller->desktop()->IsDirty());
  controller->close();
  EXPECT_NE(testsupport::ReadFile(document_).find("<!-- untouched -->"), std::string::npos);
  if (HasBus()) {
    EXPECT_EQ(Posted(8).size(), 8u);
  }
  if (setxattr(document_.c_str(), "user.probe", "1", 1, 0) == 0) {
    EXPECT_EQ(testsupport::IconImageWidth(document_), 512);
  }

  // The folder changed while no popover showed: a file came, one went. The
  // desktop follows it and the next close writes the change.
  fs::remove(folder_ + "/a.txt");
  testsupport::WriteFile(folder_ + "/b.txt", "b");
  anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
  anchor_->setReleasedWhenClosed(false);
  DocumentPopover::PopoverPositioningWindow = anchor_;
  controller = Show();
  EXPECT_EQ(ShownNames(controller->desktop()), std::vector<std::string>{"b.txt"});
  EXPECT_TRUE(controller->desktop()->IsDirty());
  controller->close();
  const std::string rewritten = testsupport::ReadFile(document_);
  EXPECT_EQ(rewritten.find("<!-- untouched -->"), std::string::npos);
  // The object of the file that went is kept apart, for when it comes back.
  CFDictionaryRef archive = TDesktop::CopyDocumentArchive(desktoptest::Path(document_), nullptr);
  ASSERT_NE(archive, nullptr);
  auto xmlOf = [&](const char *key) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFDictionaryGetValue(archive, name);
    CFRelease(name);
    CFDataRef data = value ? CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, nullptr) : nullptr;
    const std::string xml = data ? std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                                               size_t(CFDataGetLength(data)))
                                 : std::string();
    if (data) CFRelease(data);
    return xml;
  };
  EXPECT_NE(xmlOf("objects").find("b.txt"), std::string::npos);
  EXPECT_EQ(xmlOf("objects").find("a.txt"), std::string::npos);
  EXPECT_NE(xmlOf("leftObjects").find("a.txt"), std::string::npos);
  CFRelease(archive);
}

TEST_F(DocumentPopoverTest, AStoredDesktopIsChangedOnlyWhenItsFolderIs) {
  // Each way the folder may differ from the document, one at a time.
  struct Case {
    const char *what;
    std::function<void(const std::string &)> change;
    bool dirty;
  } cases[] = {
      {"nothing", [](const std::string &) {}, false},
      {"a file went", [](const std::string &folder) { fs::remove(folder + "/a.txt"); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NSAutoreleasePool pool;
    fs::remove(document_);
    testsupport::WriteFile(folder_ + "/a.txt", "a");
    TDesktop *saved = TDesktop::Create(S(folder_));
    saved->Load();
    ASSERT_EQ(ShownNames(saved), std::vector<std::string>{"a.txt"});
    ASSERT_EQ(saved->SaveDocument(S(document_)->cf()), 0);
    saved->Release();

    c.change(folder_);
    TDesktop *desktop = TDesktop::CreateWithDocument(S(document_)->cf(), S(folder_)->cf());
    ASSERT_NE(desktop, nullptr);
    EXPECT_FALSE(desktop->IsDirty()) << "as read";
    desktop->Load();
    desktop->Open();
    EXPECT_EQ(desktop->IsDirty(), c.dirty);
    desktop->Close();
    desktop->Release();
  }
}

// A file whose name is no UTF-8 keeps its place like any other: the
// document keeps its name's bytes, and the desktop read back finds the same
// file at the place it had, with nothing changed.
TEST_F(DocumentPopoverTest, AFileWhoseNameIsNoUTF8KeepsItsPlaceInTheDocument) {
  NSAutoreleasePool pool;
  const std::string name = "caf\xE9 \xFF.txt";
  testsupport::WriteFile(folder_ + "/" + name, "latin");
  const CGPoint place = CGPointMake(210, 90);
  auto objectFor = [](TDesktop *desktop, const std::string &wanted) {
    TSpriteLayer *layer = desktop->GetLayer();
    for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i));
          object && NSString::fromCF(object->GetPath())->fileSystemRepresentation() == wanted)
        return object;
    return static_cast<TFileSystemObject *>(nullptr);
  };
  TDesktop *saved = TDesktop::Create(S(folder_));
  saved->Load();
  ASSERT_EQ(ShownNames(saved).size(), 2u);
  TFileSystemObject *latin = objectFor(saved, folder_ + "/" + name);
  ASSERT_NE(latin, nullptr) << "the object names the file's own bytes";
  latin->SetLocation(place);
  ASSERT_EQ(saved->SaveDocument(S(document_)->cf()), 0);
  saved->Release();
  const std::string written = testsupport::ReadFile(document_);
  const size_t bytes = written.find("<key>pathBytes</key>");
  EXPECT_NE(bytes, std::string::npos) << written;
  EXPECT_EQ(written.find("<key>pathBytes</key>", bytes + 1), std::string::npos) << "only for the name that needs it";

  TDesktop *read = TDesktop::CreateWithDocument(S(document_)->cf(), S(folder_)->cf());
  ASSERT_NE(read, nullptr);
  read->Load();
  read->Open();
  EXPECT_EQ(ShownNames(read).size(), 2u);
  latin = objectFor(read, folder_ + "/" + name);
  ASSERT_NE(latin, nullptr);
  EXPECT_TRUE(CGPointEqualToPoint(latin->GetLocation(), place));
  EXPECT_FALSE(read->IsDirty()) << "the file was found where the document put it";
  read->Close();
  read->Release();
}

// The close saves through the desktop's one save. A write that fails (here
// past a file-size limit, which binds the superuser too) warns once, leaves
// the old document whole, and keeps the changes that only the closed desktop
// held (an object moved by hand): the document's next desktop shows them,
// and every later close tries again until one writes them.
TEST_F(DocumentPopoverTest, ChangesWhoseSaveFailedAtCloseAreKeptUntilALaterCloseWritesThem) {
  NSAutoreleasePool pool;
  Show()->close();
  const std::string before = testsupport::ReadFile(document_);
  ASSERT_NE(before.find("a.txt"), std::string::npos);
  const CGPoint moved = CGPointMake(123, 45);
  auto reopen = [&] {
    anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
    anchor_->setReleasedWhenClosed(false);
    DocumentPopover::PopoverPositioningWindow = anchor_;
    return Show();
  };
  auto shownObject = [](TDocumentPopoverController *controller) {
    TSpriteLayer *layer = controller->desktop()->GetLayer();
    for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i))) return object;
    return static_cast<TFileSystemObject *>(nullptr);
  };

  TDocumentPopoverController *controller = reopen();
  ASSERT_NE(shownObject(controller), nullptr);
  shownObject(controller)->SetLocation(moved);
  controller->desktop()->SetDirty(true);  // as a drag marks it
  controller->desktop()->CopyArchive()->Release();
  EXPECT_TRUE(controller->desktop()->IsDirty()) << "archived, not written";
  StdoutCapture out;
  {
    testsupport::FileSizeLimit limit(before.size() / 4);
    ASSERT_TRUE(limit.Set());
    controller->close();
    EXPECT_EQ(testsupport::ReadFile(document_), before) << "the old document stays whole";
    EXPECT_TRUE(TDesktop::HasUnsavedChanges(S(document_)->cf()));

    // Shown again, the desktop is the one that could not be saved, still
    // changed; its close fails again, without a second warning.
    controller = reopen();
    EXPECT_TRUE(controller->desktop()->IsDirty());
    ASSERT_NE(shownObject(controller), nullptr);
    EXPECT_TRUE(CGPointEqualToPoint(shownObject(controller)->GetLocation(), moved));
    controller->close();
  }
  const std::string text = out.Text();
  const std::string warning = "Warning: the desktop could not be saved to " + document_;
  ASSERT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << text;
  EXPECT_EQ(testsupport::ReadFile(document_), before);
  EXPECT_TRUE(TDesktop::HasUnsavedChanges(S(document_)->cf()));

  // The close of another document's desktop writes the kept changes too.
  const std::string other = document_;
  document_ = fs::path(other).replace_filename("OTHER.qvdesktop");
  reopen()->close();
  EXPECT_TRUE(fs::exists(document_));
  EXPECT_FALSE(TDesktop::HasUnsavedChanges(S(other)->cf()));
  EXPECT_NE(testsupport::ReadFile(other), before);
  TDesktop *written = TDesktop::CreateWithDocument(S(other)->cf(), S(folder_)->cf());
  ASSERT_NE(written, nullptr);
  EXPECT_FALSE(written->IsDirty()) << "read from the file";
  written->Release();
  document_ = other;
  controller = reopen();
  EXPECT_FALSE(controller->desktop()->IsDirty());
  ASSERT_NE(shownObject(controller), nullptr);
  EXPECT_TRUE(CGPointEqualToPoint(shownObject(controller)->GetLocation(), moved));
  controller->close();
}

// While the program ends, a save that fails is the last one: the kept
// changes are given up with a warning that says they are lost.
TEST_F(DocumentPopoverTest, ChangesThatCannotBeSavedAsTheProgramEndsAreGivenUpWithAWarning) {
  NSAutoreleasePool pool;
  Show()->close();
  const std::string before = testsupport::ReadFile(document_);
  testsupport::WriteFile(folder_ + "/b.txt", "b");
  anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
  anchor_->setReleasedWhenClosed(false);
  DocumentPopover::PopoverPositioningWindow = anchor_;
  TDocumentPopoverController *controller = Show();
  ASSERT_TRUE(controller->desktop()->IsDirty());
  testsupport::FileSizeLimit limit(before.size() / 4);
  ASSERT_TRUE(limit.Set());
  StdoutCapture out;
  controller->close();
  ASSERT_TRUE(TDesktop::HasUnsavedChanges(S(document_)->cf()));
  ApplicationTerminating = true;
  EXPECT_EQ(TDesktop::SaveUnsavedDocuments(), 0u);
  ApplicationTerminating = false;
  const std::string text = out.Text();
  const size_t warning = text.find("Warning: the desktop could not be saved to " + document_ + " (error ");
  ASSERT_NE(warning, std::string::npos) << text;
  EXPECT_NE(text.find(") before the program ended; its changes are lost.\n", warning), std::string::npos) << text;
  EXPECT_FALSE(TDesktop::HasUnsavedChanges(S(document_)->cf()));
  EXPECT_EQ(testsupport::ReadFile(document_), before);
}

// A document may hold any frame: it reads within what a display could show,
// and the popover takes no more than the display's room: it lies on the
// screen, its content reduced, and the stored frame stays.
TEST_F(DocumentPopoverTest, AHugeStoredFrameShowsWithinTheDisplay) {
  NSAutoreleasePool pool;
  TDesktop *saved = TDesktop::Create(S(folder_));
  ASSERT_EQ(saved->SaveDocument(S(document_)->cf()), 0);
  saved->Release();
  TArchiver *archive = TArchiver::CreateWithPath(S(document_)->cf());
  ASSERT_EQ(archive->Load(), 0);
  const double huge = 1e9;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberDoubleType, &huge);
  archive->SetValue("frame.size.width", number);
  archive->SetValue("frame.size.height", number);
  CFRelease(number);
  ASSERT_EQ(archive->Save(S(document_)->cf(), true), 0);
  archive->Release();

  TDocumentPopoverController *controller = Show();
  ASSERT_TRUE(controller->isShown());
  EXPECT_EQ(controller->desktop()->GetFrame().size.width, TDesktop::kMaximumFrameExtent);
  EXPECT_EQ(controller->desktop()->GetFrame().size.height, TDesktop::kMaximumFrameExtent);
  const NSRect room = NSScreen::mainScreen()->visibleFrame();
  const NSRect window = controller->popover()->popoverWindow()->frame();
  EXPECT_TRUE(NSContainsRect(room, window)) << window.origin.x << "," << window.origin.y << " " << window.size.width
                                            << "x" << window.size.height;
  const NSRect shown = controller->viewController()->view()->frame();
  EXPECT_GT(shown.size.width, 0);
  EXPECT_LE(shown.size.width, room.size.width);
  EXPECT_LE(shown.size.height, room.size.height);
  // The background fills the popover as shown, with room for the arrow.
  EXPECT_LE(controller->backgroundView()->frame().size.width, window.size.width + 30);
  controller->performClose(nullptr);
}

// The objects of a folder shown for the first time are placed on the canvas
// the popover shows, not on the smaller one it had while its item bar still
// stood: more files than fit fill the canvas down to its last row.
TEST_F(DocumentPopoverTest, NewObjectsArePlacedOnTheWholeCanvasOfThePopover) {
  NSAutoreleasePool pool;
  for (int i = 1; i < 40; ++i) testsupport::WriteFile(folder_ + "/file " + std::to_string(i) + ".txt", "x");
  TDesktop *saved = TDesktop::Create(S(folder_));
  saved->SetFrame(CGRectMake(0, 0, 612, 424));
  ASSERT_EQ(saved->SaveDocument(S(document_)->cf()), 0);
  saved->Release();

  TDocumentPopoverController *controller = Show();
  ASSERT_TRUE(controller->isShown());
  const CGFloat shown = TDesktopTestAccess::GetVisibleBounds(controller->desktop()).size.height;
  ASSERT_EQ(shown, 424);
  CGFloat top = shown, bottom = 0;
  TSpriteLayer *layer = controller->desktop()->GetLayer();
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
    if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i))) {
      const CGRect frame = object->GetFrame();
      top = std::min(top, CGRectGetMinY(frame));
      bottom = std::max(bottom, CGRectGetMaxY(frame));
    }
  const CGFloat row = controller->desktop()->GetGridSize().height;
  EXPECT_GT(bottom - top, shown - row) << "the objects leave a row of the canvas empty";
  controller->performClose(nullptr);
}

// A document that cannot be read now may hold the user's arrangement: it
// stays where it is, untouched, nothing is shown (so nothing is saved over
// it), and a warning says why. A FIFO in its place does not hang the program.
TEST_F(DocumentPopoverTest, ADocumentThatCannotBeReadNowStaysAsItIsAndNothingShows) {
  NSAutoreleasePool pool;
  Show()->close();
  const std::string saved = testsupport::ReadFile(document_);
  struct Fault {
    const char *name;
    std::function<void(const std::function<void()> &)> during;
    const char *reason;
  } faults[] = {
      {"no descriptor left",
       [](const std::function<void()> &body) {
         testsupport::DescriptorsExhausted exhausted;
         body();
       },
       "(Too many open files)"},
      {"permission refused",
       [this](const std::function<void()> &body) {
         testsupport::ClosedToOthers closed(document_);
         testsupport::AsUnprivilegedUser user;
         ASSERT_TRUE(user.Applies());
         body();
       },
       "(Permission denied)"},
  };
  for (const Fault &fault : faults) {
    SCOPED_TRACE(fault.name);
    StdoutCapture out;
    TDocumentPopoverController *controller = nullptr;
    fault.during([&] { controller = TDocumentPopoverController::create(S(folder_), S(document_)); });
    EXPECT_EQ(controller, nullptr);
    const std::string text = out.Text();
    EXPECT_NE(text.find("Warning: the desktop document " + document_ + " cannot be read " + fault.reason +
                        "; it is left as it is and the desktop is not shown"),
              std::string::npos)
        << text;
    EXPECT_EQ(testsupport::ReadFile(document_), saved);
    EXPECT_FALSE(fs::exists(document_ + ".damaged"));
  }

  // A FIFO where the document should be: refused at once, left in place.
  fs::remove(document_);
  ASSERT_EQ(mkfifo(document_.c_str(), 0600), 0);
  StdoutCapture out;
  EXPECT_EQ(TDocumentPopoverController::create(S(folder_), S(document_)), nullptr);
  EXPECT_NE(out.Text().find("cannot be read (it is not a regular file)"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(document_));
  EXPECT_FALSE(fs::exists(document_ + ".damaged"));
  // A request for it leaves no window behind (once the document was tried).
  ApplicationController::OpenDesktop(S(folder_), S(document_), NSMakeRect(300, 10, 48, 48), 1, false);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([] { return !ApplicationController::IsReadingDocument(); }));
  EXPECT_EQ(DocumentPopover::PopoverPositioningWindow, nullptr);
  EXPECT_EQ(DocumentPopover::CurrentController(), nullptr);
  fs::remove(document_);
}

// A large document is read, parsed and its objects sorted out on a worker:
// the main thread gets the listed files' entries by their paths. A reading
// nobody waits for any more (the program ends, another request came) stops
// at its next step and hands over nothing; a request whose reading was
// stopped, or that a later request replaced, shows nothing.
TEST_F(DocumentPopoverTest, ALargeDocumentIsSortedOutOnAWorkerAndAReadingNoLongerWantedShowsNothing) {
  NSAutoreleasePool pool;
  const std::string large = testsupport::MakeScratchFolder("documents") + "/large.qvdesktop";
  ASSERT_TRUE(testsupport::WriteGeneratedDesktopDocument(folder_, large, 20000, 2));
  ASSERT_GT(fs::file_size(large), 256u << 10) << "read on a worker";

  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "read");
    auto stop = std::make_shared<std::atomic<bool>>(stopped);
    std::optional<TDesktop::DocumentRead> read;
    // The receiver owns the archive.
    TDesktop::ReadDocumentInBackground(S(large)->cf(), stop, [&](const TDesktop::DocumentRead &done) { read = done; });
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return read.has_value(); }));
    if (stopped) {
      EXPECT_EQ(read->errorNumber, ECANCELED);
      EXPECT_EQ(read->archive, nullptr);
      EXPECT_EQ(read->objects, nullptr);
      continue;
    }
    ASSERT_NE(read->archive, nullptr);
    ASSERT_NE(read->objects, nullptr);
    EXPECT_EQ(read->objects->Count(), 20000);
    EXPECT_TRUE(read->objects->IsLarge());
    EXPECT_EQ(read->objects->IndexOfPath(folder_ + "/file-1.txt"), 1);
    EXPECT_EQ(read->objects->IndexOfPath(folder_ + "/file-19999.txt"), 19999);
    EXPECT_EQ(read->objects->IndexOfPath(folder_ + "/file-20000.txt"), -1);
    CFRelease(read->archive);
  }

  // Stopped as the program ends: nothing shows.
  ApplicationController::OpenDesktop(S(folder_), S(large), NSMakeRect(300, 10, 48, 48), 1, false);
  EXPECT_TRUE(ApplicationController::IsReadingDocument());
  ApplicationController::StopReadingDocument();
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([] { return !ApplicationController::IsReadingDocument(); }));
  EXPECT_EQ(DocumentPopover::CurrentController(), nullptr);

  // Replaced by a later request: only the later one shows.
  const std::string other = testsupport::MakeScratchFolder("other");
  ApplicationController::OpenDesktop(S(folder_), S(large), NSMakeRect(300, 10, 48, 48), 1, false);
  ApplicationController::OpenDesktop(S(other), S(other + "/new.qvdesktop"), NSMakeRect(300, 10, 48, 48), 1, false);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([] { return !ApplicationController::IsReadingDocument(); }));
  TDocumentPopoverController *shown = DocumentPopover::CurrentController();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(CFStringToStdString(shown->desktop()->GetFolderPath()), other);
  shown->close();
}

// Each damaged document in turn is kept under a name of its own: a later one
// never replaces one kept earlier.
TEST_F(DocumentPopoverTest, DamagedDocumentsAreEachKeptAsideAndANewDesktopShown) {
  NSAutoreleasePool pool;
  struct Case {
    std::string damage;
    std::string keptAs;
  } cases[] = {
      {"not a property list", document_ + ".damaged"},
      {"<plist><array/></plist>", document_ + ".damaged-2"},
      {"<plist><dict><key>system.class</key><string>TDesktopObject</string></dict></plist>",
       document_ + ".damaged-3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.damage);
    testsupport::WriteFile(document_, c.damage);
    StdoutCapture out;
    TDocumentPopoverController *controller = TDocumentPopoverController::create(S(folder_), S(document_));
    EXPECT_NE(out.Text().find("Warning: the desktop document " + document_ + " does not read as a desktop; kept as " +
                              c.keptAs),
              std::string::npos);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->desktop()->IsDirty());
    EXPECT_FALSE(fs::exists(document_));
    controller->desktop()->SetUIDelegate(nullptr);
    controller->release();
  }
  for (const Case &c : cases) EXPECT_EQ(testsupport::ReadFile(c.keptAs), c.damage) << c.keptAs;
}

class BarlessViewController : public TDesktopViewController {
 public:
  explicit BarlessViewController(TDesktop *desktop) : TDesktopViewController(desktop, false) {}
};

TEST(DesktopViewController, TheItemBarGivesItsHeightToTheScrollView) {
  NSAutoreleasePool pool;
  TDesktop *desktop = TDesktop::Create();
  TDesktopViewController *controller = TDesktopViewController::create(desktop);
  const CGFloat height = controller->scrollView()->frame().size.height;
  EXPECT_FALSE(controller->isItemBarHidden());
  controller->setItemBarHidden(false);
  EXPECT_EQ(controller->scrollView()->frame().size.height, height) << "no change, no growth";
  controller->setItemBarHidden(true);
  EXPECT_EQ(controller->scrollView()->frame().size.height, height + TDesktopViewController::kItemBarHeight);
  controller->setItemBarHidden(true);
  EXPECT_EQ(controller->scrollView()->frame().size.height, height + TDesktopViewController::kItemBarHeight);
  controller->setItemBarHidden(false);
  EXPECT_EQ(controller->scrollView()->frame().size.height, height);

  desktop->SetGridSize(CGSizeMake(90, 80));
  const CGSize grid = desktop->GetGridSize();
  const NSSize size = controller->sizeForGrid(NSMakeSize(3, 2));
  EXPECT_EQ(size.width, 3 * grid.width);
  EXPECT_EQ(size.height, 2 * grid.height);
  controller->release();

  auto *barless = new BarlessViewController(desktop);
  barless->view();
  EXPECT_EQ(barless->fileBarController(), nullptr);
  EXPECT_FALSE(barless->isItemBarHidden());
  barless->release();
  desktop->Release();
}

}  // namespace


// A folder shown for the first time, with more files than cells in sight:
// the objects made before the first frame fill the part shown, the rest
// follow in rows below it, one object to a cell, and the canvas grows to
// hold them all, reachable by scrolling.
TEST_F(DocumentPopoverTest, ANewFolderOfManyFilesFillsTheCanvasAndGrowsItDownward) {
  NSAutoreleasePool pool;
  for (int i = 1; i < 40; ++i) testsupport::WriteFile(folder_ + "/file " + std::to_string(i) + ".txt", "x");
  ASSERT_FALSE(fs::exists(document_));
  TDocumentPopoverController *controller = Show();
  ASSERT_TRUE(controller->isShown());
  TDesktop *desktop = controller->desktop();
  NSView *canvas = desktop->GetScreenView();
  NSScrollView *scroll = canvas->enclosingScrollView();
  ASSERT_NE(scroll, nullptr);
  const NSSize shown = scroll->contentSize();
  ASSERT_EQ(shown.height, controller->popover()->contentSize().height) << "the canvas shows under the whole popover";
  const CGSize grid = desktop->GetGridSize();
  const CGRect available = desktop->GetAvailableObjectBounds();
  const int columns = int(available.size.width / grid.width);
  // Rows at least partly in sight.
  const int rowsInSight = int(std::ceil(shown.height / grid.height));

  struct Place {
    std::string name;
    CGRect frame;
  };
  auto places = [&] {
    std::vector<Place> found;
    TSpriteLayer *layer = desktop->GetLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i)))
        found.push_back({NSString::fromCF(object->GetPath())->UTF8String(), object->GetFrame()});
    return found;
  };
  // Before the first frame: every cell in sight taken, nothing out of sight.
  std::vector<Place> first = places();
  EXPECT_EQ(int(first.size()), columns * rowsInSight);
  for (const Place &place : first) EXPECT_LT(CGRectGetMinY(place.frame), shown.height) << place.name;
  EXPECT_TRUE(TDesktopTestAccess::HasHiddenObjectsPending(desktop));

  TDesktopTestAccess::MakeHiddenObjects(desktop);
  std::vector<Place> all = places();
  ASSERT_EQ(all.size(), 40u);
  CGFloat bottom = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    bottom = std::max(bottom, CGRectGetMaxY(all[i].frame));
    EXPECT_TRUE(CGRectContainsRect(canvas->bounds(), all[i].frame)) << all[i].name << " lies outside the canvas";
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(CGRectIntersectsRect(all[i].frame, all[j].frame)) << all[i].name << " over " << all[j].name;
  }
  const int rows = (40 + columns - 1) / columns;
  EXPECT_EQ(canvas->frame().size.height, rows * grid.height) << "the canvas reaches the last row, no further";
  EXPECT_EQ(canvas->frame().size.width, shown.width);
  EXPECT_EQ(desktop->GetBounds().size.height, canvas->frame().size.height);
  // Scrolled to the end, the lowest object shows.
  scroll->contentView()->scrollToPoint(NSMakePoint(0, canvas->frame().size.height));
  EXPECT_GE(CGRectGetMaxY(scroll->documentVisibleRect()), bottom);
  EXPECT_FALSE(scroll->verticalScroller()->isHidden());

  // A file that goes leaves its row when it was the last one there: the
  // canvas shrinks with the objects.
  std::sort(all.begin(), all.end(), [](const Place &a, const Place &b) { return a.frame.origin.y > b.frame.origin.y; });
  const size_t lastRow = size_t(40 - (rows - 1) * columns);
  for (size_t i = 0; i < lastRow; ++i) ASSERT_EQ(::unlink(all[i].name.c_str()), 0);
  TDesktopTestAccess::RebuildDirectory(desktop);
  TDesktopTestAccess::SyncDirectory(desktop);
  EXPECT_EQ(canvas->frame().size.height, (rows - 1) * grid.height);
  controller->performClose(nullptr);

  // Shown again from the document it saved: every object where it was.
  TDocumentPopoverController *again = Show();
  ASSERT_TRUE(again->isShown());
  EXPECT_EQ(again->desktop()->GetScreenView()->frame().size.height, (rows - 1) * grid.height);
  std::vector<Place> before(all.begin() + long(lastRow), all.end());
  TSpriteLayer *layer = again->desktop()->GetLayer();
  size_t kept = 0;
  for (const Place &place : before)
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i));
          object && place.name == NSString::fromCF(object->GetPath())->UTF8String()) {
        EXPECT_TRUE(CGPointEqualToPoint(object->GetFrame().origin, place.frame.origin)) << place.name;
        ++kept;
      }
  EXPECT_EQ(kept, before.size());
  again->performClose(nullptr);
}

// The desktop closed last is kept while the program runs: asked for again,
// it is the same desktop with the same objects, and what changed in its
// folder while it was closed (a file renamed, one removed, one added, a
// label set by another program) shows at once, though the folder's watch
// had not handed those changes on yet (its latency runs on the virtual
// clock, which stands). The next close writes what it showed.
TEST_F(DocumentPopoverTest, AKeptDesktopShowsWhatChangedInItsFolderWhileItWasClosed) {
  NSAutoreleasePool pool;
  testsupport::WriteFile(folder_ + "/b.txt", "b");
  testsupport::WriteFile(folder_ + "/c.txt", "c");
  auto objectNamed = [](TDesktop *desktop, const std::string &name) {
    TSpriteLayer *layer = desktop->GetLayer();
    for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i));
          object && fs::path(NSString::fromCF(object->GetPath())->UTF8String()).filename() == name)
        return object;
    return static_cast<TFileSystemObject *>(nullptr);
  };
  TDocumentPopoverController *controller = Show();
  TDesktop *desktop = controller->desktop();
  ASSERT_EQ(ShownNames(desktop), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  TFileSystemObject *unchanged = objectNamed(desktop, "c.txt");
  EXPECT_EQ(unchanged->GetFinderLabel(), 0);
  controller->close();
  EXPECT_TRUE(TDocumentPopoverController::hasKeptDesktop(S(folder_), S(document_)));

  fs::rename(folder_ + "/a.txt", folder_ + "/renamed.txt");
  fs::remove(folder_ + "/b.txt");
  testsupport::WriteFile(folder_ + "/new.txt", "n");
  // The label in the Finder information another program wrote: red (6).
  uint8_t finderInfo[32] = {};
  finderInfo[9] = 6 << 1;
  const bool labels = setxattr((folder_ + "/c.txt").c_str(), kFinderInfoAttributeName, finderInfo, 32, 0) == 0;

  anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
  anchor_->setReleasedWhenClosed(false);
  DocumentPopover::PopoverPositioningWindow = anchor_;
  TDocumentPopoverController *again = Show();
  ASSERT_TRUE(again->isShown());
  EXPECT_EQ(again->desktop(), desktop) << "the desktop kept from the close";
  EXPECT_TRUE(desktop->IsOpen());
  EXPECT_EQ(objectNamed(desktop, "c.txt"), unchanged) << "its objects kept with it";
  EXPECT_EQ(ShownNames(desktop), (std::vector<std::string>{"c.txt", "new.txt", "renamed.txt"}));
  if (labels) {
    EXPECT_EQ(unchanged->GetFinderLabel(), 6);
  }
  EXPECT_TRUE(desktop->IsDirty());
  again->close();
  const std::string written = testsupport::ReadFile(document_);
  EXPECT_NE(written.find("new.txt"), std::string::npos);
  EXPECT_NE(written.find("renamed.txt"), std::string::npos);
  TDocumentPopoverController::forgetKeptDesktop();
}

// Thumbnails are made for the pictures in sight; those of the pictures
// below wait until a scroll brings them into sight, or until the desktop
// closes (the program idle then), and each is made once.
TEST_F(DocumentPopoverTest, ThumbnailsOutOfSightWaitUntilTheyComeIntoSightOrTheDesktopCloses) {
  NSAutoreleasePool pool;
  fs::remove(folder_ + "/a.txt");
  for (int i = 0; i < 40; ++i) desktoptest::WritePNG(folder_ + "/picture " + std::to_string(100 + i) + ".png", 24, 24, 1, 0, 0);
  TDocumentPopoverController *controller = Show();
  ASSERT_TRUE(controller->isShown());
  TDesktop *desktop = controller->desktop();
  TDesktopTestAccess::MakeHiddenObjects(desktop);
  NSMainThreadServeCalls();  // the turn's thumbnails go out
  desktoptest::WaitForPreviews();
  NSScrollView *scroll = desktop->GetScreenView()->enclosingScrollView();
  auto objects = [&] {
    std::vector<TFileSystemObject *> found;
    TSpriteLayer *layer = desktop->GetLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i))) found.push_back(object);
    return found;
  };
  auto inSight = [&](TFileSystemObject *object) {
    return CGRectIntersectsRect(object->GetFrame(), scroll->documentVisibleRect());
  };
  ASSERT_EQ(objects().size(), 40u);
  int shown = 0, waiting = 0;
  for (TFileSystemObject *object : objects()) {
    const std::string name = NSString::fromCF(object->GetPath())->UTF8String();
    if (inSight(object)) {
      ++shown;
      EXPECT_NE(object->GetThumbnail(), nullptr) << name;
    } else {
      ++waiting;
      EXPECT_EQ(object->GetThumbnail(), nullptr) << name;
      EXPECT_TRUE(object->IsPreviewDeferred()) << name;
    }
  }
  ASSERT_GT(shown, 0);
  ASSERT_GT(waiting, 0) << "the folder reaches below what the popover shows";

  // Scrolled to the end: the pictures now in sight get theirs.
  scroll->contentView()->scrollToPoint(NSMakePoint(0, desktop->GetScreenView()->frame().size.height));
  scroll->reflectScrolledClipView(scroll->contentView());
  desktoptest::WaitForPreviews();
  for (TFileSystemObject *object : objects()) {
    if (inSight(object)) {
      EXPECT_NE(object->GetThumbnail(), nullptr) << NSString::fromCF(object->GetPath())->UTF8String();
    }
  }
  // Closed, every one is made.
  controller->close();
  desktoptest::WaitForPreviews();
  for (TFileSystemObject *object : objects()) {
    EXPECT_FALSE(object->IsPreviewDeferred());
    EXPECT_NE(object->GetThumbnail(), nullptr) << NSString::fromCF(object->GetPath())->UTF8String();
  }
  TDocumentPopoverController::forgetKeptDesktop();
}

// A kept desktop is shown again only for the same folder and document, and
// only while the document is as its close left it: a document written by
// anything else meanwhile is read again, and a request for another desktop
// lets the kept one go.
TEST_F(DocumentPopoverTest, AKeptDesktopGivesWayToADocumentChangedMeanwhileOrToAnotherDesktop) {
  NSAutoreleasePool pool;
  auto reanchor = [this] {
    anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
    anchor_->setReleasedWhenClosed(false);
    DocumentPopover::PopoverPositioningWindow = anchor_;
  };
  TDocumentPopoverController *controller = Show();
  TDesktop *first = controller->desktop();
  first->Retain();
  controller->close();
  ASSERT_TRUE(TDocumentPopoverController::hasKeptDesktop(S(folder_), S(document_)));
  EXPECT_FALSE(TDocumentPopoverController::hasKeptDesktop(S(folder_), S(document_ + ".other.qvdesktop")));
  EXPECT_FALSE(TDocumentPopoverController::hasKeptDesktop(S(folder_ + "/elsewhere"), S(document_)));

  // Written again by another hand (here with its own bytes, so the one
  // difference is that it is another file now).
  const std::string text = testsupport::ReadFile(document_);
  fs::remove(document_);
  testsupport::WriteFile(document_, text);
  EXPECT_FALSE(TDocumentPopoverController::hasKeptDesktop(S(folder_), S(document_)));
  reanchor();
  controller = Show();
  TDesktop *second = controller->desktop();
  EXPECT_NE(second, first) << "read from the document again";
  EXPECT_EQ(ShownNames(second), std::vector<std::string>{"a.txt"});
  first->Release();
  controller->close();

  // Another desktop asked for: the one kept goes.
  ASSERT_TRUE(TDocumentPopoverController::hasKeptDesktop(S(folder_), S(document_)));
  const std::string otherFolder = testsupport::MakeScratchFolder("other");
  TDocumentPopoverController *other =
      TDocumentPopoverController::create(S(otherFolder), S(document_ + ".other.qvdesktop"));
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(TDocumentPopoverController::hasKeptDesktop(S(folder_), S(document_)));
  other->release();
}

// More entries than the desktop shows: the badge counting the others stands
// at the top right of the popover, and the thin scroller running down the
// right edge starts below it, not over it.
// Renaming an object whose title lies below what the popover shows (a new
// folder made at the bottom) scrolls its title into view: the field is
// whole, not cut at the popover's edge.
TEST_F(DocumentPopoverTest, RenamingATitleOutOfSightBringsItIntoView) {
  NSAutoreleasePool pool;
  for (int i = 0; i < 60; ++i) testsupport::WriteFile(folder_ + "/file " + std::to_string(i) + ".txt", "x");
  TDocumentPopoverController *controller = Show();
  ASSERT_TRUE(controller->isShown());
  TDesktop *desktop = controller->desktop();
  TDesktopTestAccess::MakeHiddenObjects(desktop);
  auto *canvas = dynamic_cast<TSpriteCanvas *>(desktop->GetScreen());
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(canvas->IsScrollable());
  // The object whose title lies lowest.
  TDesktopObject *lowest = nullptr;
  TSpriteLayer *layer = desktop->GetLayer();
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
    if (auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i));
        object && (!lowest || CGRectGetMaxY(object->GetFrame()) > CGRectGetMaxY(lowest->GetFrame())))
      lowest = object;
  ASSERT_NE(lowest, nullptr);
  const CGRect title = lowest->ConvertRectToCanvas(lowest->GetTitleFrame());
  ASSERT_FALSE(CGRectContainsRect(canvas->GetVisibleRect(), title)) << "below what shows";
  lowest->EditTitle();
  EXPECT_TRUE(CGRectContainsRect(canvas->GetVisibleRect(), lowest->ConvertRectToCanvas(lowest->GetTitleFrame())));
  NSContextualEditorController::closeEditor();
  controller->performClose(nullptr);
}

TEST_F(DocumentPopoverTest, TheBadgeOfEntriesNotShownStaysClearOfTheScroller) {
  NSAutoreleasePool pool;
  for (int i = 0; i < 110; ++i) testsupport::WriteFile(folder_ + "/file " + std::to_string(i) + ".txt", "x");
  TDocumentPopoverController *controller = Show();
  ASSERT_TRUE(controller->isShown());
  TDesktop *desktop = controller->desktop();
  TDesktopTestAccess::MakeHiddenObjects(desktop);
  EXPECT_GT(desktop->GetOverflowCount(), 0);
  NSScrollView *scroll = controller->viewController()->scrollView();
  NSScroller *scroller = scroll->verticalScroller();
  ASSERT_NE(scroller, nullptr);
  EXPECT_FALSE(scroller->isHidden()) << "rows lie below the part shown";
  TPopoverBackgroundView *background = controller->backgroundView();
  const NSRect column = background->convertRectFromView(scroller->bounds(), scroller);
  const NSRect badge = TDesktop::OverflowBadgeRect(background->bounds());
  EXPECT_LT(NSMinX(badge), NSMaxX(column)) << "the scroller's column passes under the badge";
  EXPECT_LT(NSMaxY(column), NSMinY(badge)) << "so the scroller starts below it";
  EXPECT_GT(NSMaxY(column), NSMinY(badge) - 10) << "and right below it";
  const NSRect scrollFrame = background->convertRectFromView(scroll->bounds(), scroll);
  EXPECT_EQ(NSMinY(column), NSMinY(scrollFrame)) << "down to the bottom";
  // The badge stands above the objects, where the background would put it,
  // as wide as its text, and inside the content the popover shows.
  TOverflowBadgeView *shown = controller->overflowBadgeView();
  EXPECT_FALSE(shown->isHidden());
  const NSRect placed = background->convertRectFromView(shown->bounds(), shown);
  const NSRect expected = TDesktop::OverflowBadgeRect(background->bounds(), desktop->GetOverflowCount());
  EXPECT_EQ(NSMinX(placed), NSMinX(expected));
  EXPECT_EQ(NSMaxY(placed), NSMaxY(expected));
  EXPECT_EQ(placed.size.width, expected.size.width);
  EXPECT_EQ(shown->hitTest(NSMakePoint(NSMidX(shown->frame()), NSMidY(shown->frame()))), nullptr)
      << "a click on it reaches the canvas";

  // A new size for the desktop keeps it so.
  const CGRect frame = desktop->GetFrame();
  desktop->SetFrame(CGRectMake(frame.origin.x, frame.origin.y, frame.size.width + 40, frame.size.height + 30));
  controller->desktopInfoSizeChanged(nullptr);
  const NSRect moved = background->convertRectFromView(scroller->bounds(), scroller);
  EXPECT_LT(NSMaxY(moved), NSMinY(TDesktop::OverflowBadgeRect(background->bounds())));
  controller->performClose(nullptr);
}
