// The small kinds of desktop objects: volumes (their flags and menu follow
// what the workspace says of the volume), applications (files dropped on
// them open in them, one launch per file), the kinds made for dropped text
// and addresses, the picture kind documents name, and the resizable object.

#include <gtest/gtest.h>

#include <AppKit/NSDragging.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSWorkspace.h>
#include <AppKit/Testing/NSWorkspaceTesting.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopModelSupport.h"
#include "NSPasteboardUtilities.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "UApplicationObject.h"
#include "UClippingObject.h"
#include "UDesktop.h"
#include "UDeviceObject.h"
#include "UImageObject.h"
#include "UResizableDesktopObject.h"
#include "UWebObject.h"
#include "DesktopTestAccess.h"
#include "ResizableDesktopObjectTestAccess.h"
#include "DeviceObjectTestAccess.h"

namespace objectkindstest {

namespace fs = std::filesystem;
using namespace desktoptest;

// Menu actions by name, as the contextual menu sends them.
class KindCommands : public NSObject {
 public:
  // Does nothing; it only gives the items built by ItemFor a member function to point at, since
  // the tests ask about an action's name.
  void command(NSObject *) {}
};

// The name in action is what ValidateMenuItem goes by. The item is autoreleased, so callers pass
// it on without releasing it.
NSMenuItem *ItemFor(const char *action) {
  auto *item = new NSMenuItem(NSSTR("item"), SEL(&KindCommands::command, action), NSString::string());
  return static_cast<NSMenuItem *>(item->autorelease());
}

// Compares whole titles and returns the first match, so "Open" does not find "Open With". A null
// menu or an unknown title gives nullptr. The item still belongs to the menu and must not be used
// once the menu is released.
NSMenuItem *MenuItemTitled(NSMenu *menu, const char *title) {
  for (NSInteger i = 0; menu && i < menu->numberOfItems(); ++i)
    if (menu->itemAtIndex(i)->title()->isEqualToString(S(title))) return menu->itemAtIndex(i);
  return nullptr;
}

// Each address becomes an item of its own, in the given order, and the text, if there is one,
// comes last. Addresses are stored under the file URL type whatever their scheme, which lets a
// test put a web address there. Every call takes a board with a unique name, so one drag's items
// don't mix with another's.
NSPasteboard *PasteboardOf(const std::vector<std::string> &fileURLs, const char *text = nullptr) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  for (const std::string &url : fileURLs) {
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    item->setStringForType(S(url), NSPasteboardTypeFileURL);
    items->addObject(item);
    // The array holds its own reference, so the one from allocInit is given back here.
    item->release();
  }
  if (text) {
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    item->setStringForType(S(text), NSPasteboardTypeString);
    items->addObject(item);
    item->release();
  }
  board->writeObjects(items);
  return board;
}

std::string URLOf(const std::string &path) { return NSURL::fileURLWithPath(S(path))->absoluteString()->UTF8String(); }

// The mask allows every operation, so a refusal seen in a test comes from the object under the
// drag and not from the drag itself.
NSDraggingInfo *DragOf(NSPasteboard *board) {
  return static_cast<NSDraggingInfo *>(
      (new NSDraggingInfo(nullptr, NSMakePoint(10, 10), board, NSDragOperationEvery, nullptr))->autorelease());
}

// A file that does not exist yet reads as no lines, which Launches relies on while it waits for
// the first launch.
std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// A real desktop on the test canvas, for a scratch folder.
class ObjectKinds : public ::testing::Test {
 protected:
  // The screen needs the host, and the desktop needs its folder on disk before it is given the
  // screen. Nothing is loaded here, so that a test can first add volumes or files and then call
  // Load.
  void SetUp() override {
    application = StartPlainProgram();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    TApplication::Prefs()->SetBooleanValue("FadeObjectAnimations", false);
    // Made canonical because the tests compare paths as strings with those the objects answer, and
    // a symlink on the way could spell the same folder differently.
    root = fs::canonical(testsupport::MakeScratchFolder("kinds")).string();
    folder = root + "/Desktop";
    fs::create_directories(folder);
    host = new TestHost(CGSizeMake(1600, 1200));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    desktop = TDesktop::Create(S(folder));
    desktop->SetScreen(screen);
  }
  // Volume facts are held outside the fixture, so each is withdrawn or it would reach the next
  // test. Previews are cancelled while the desktop and screen still exist, and the pool is drained
  // before the host is deleted, because objects from Make were created on a screen that uses that
  // host.
  void TearDown() override {
    for (const std::string &volume : volumes) NSWorkspaceNoteVolumeFactsForTesting(S(volume), nullptr);
    TFileSystemObject::CancelPreviewOperations();
    desktop->Release();
    screen->Release();
    pool.drain();
    delete host;
    StopPlainProgram(application);
  }

  // A folder that the workspace takes for a volume with the facts.
  std::string Volume(const std::string &name, const NSWorkspaceVolumeFacts &facts) {
    const std::string path = root + "/" + name;
    fs::create_directories(path);
    // Facts are noted per path. A null pointer in their place, as TearDown passes, withdraws them.
    NSWorkspaceNoteVolumeFactsForTesting(S(path), &facts);
    volumes.push_back(path);
    return path;
  }
  template <class Kind>
  Kind *Make(const std::string &path) {
    // The class comes from Kind and not from the file at the path, which is what the static_cast
    // below relies on. The object is autoreleased, so the caller must not release it.
    TFileSystemObject *object = TFileSystemObject::CreateOfClass(Kind::StaticClass(), Path(path), screen);
    object->Autorelease();
    return static_cast<Kind *>(object);
  }
  // Keeps the order of the main layer, so both the indices and the path comparisons in the tests
  // depend on the order in which devices were added. The pointers are borrowed.
  std::vector<TDeviceObject *> Devices() {
    std::vector<TDeviceObject *> devices;
    TSpriteLayer *layer = screen->GetMainLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *device = dynamic_cast<TDeviceObject *>(layer->GetSpriteAtIndex(i))) devices.push_back(device);
    return devices;
  }
  std::vector<std::string> DevicePaths() {
    std::vector<std::string> paths;
    for (TDeviceObject *device : Devices()) paths.push_back(CFStringToStdString(device->GetPath()));
    return paths;
  }

  // A member, so it exists before SetUp runs and collects what the set-up and the test
  // autorelease.
  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TDesktop *desktop = nullptr;
  std::string root;
  std::string folder;
  // Filled by Volume; TearDown withdraws the facts of each path listed here.
  std::vector<std::string> volumes;
};

// ---- Volumes ----

TEST_F(ObjectKinds, AVolumesFlagsAndEjectItemFollowWhatTheWorkspaceSays) {
  struct Case {
    const char *what;
    // Written in the order removable, writable, unmountable: {true, false, true} is a stick that
    // can be ejected but not written to.
    NSWorkspaceVolumeFacts facts;
    bool ejectOffered;  // the item is there and shown
    bool ejectEnabled;
  };
  const Case cases[] = {
      {"a stick", {true, true, true}, true, true},
      {"a read-only stick", {true, false, true}, true, true},
      {"a fixed disk the user mounted", {false, true, true}, false, false},
      {"a volume nobody may unmount", {true, true, false}, false, false},
  };
  for (const Case &c : cases) {
    // c refers into the array, so the subtraction gives the row's index and the volumes are vol-0
    // to vol-3. No row sees another's facts.
    const std::string path = Volume(std::string("vol-") + std::to_string(&c - cases), c.facts);
    TDeviceObject *device = Make<TDeviceObject>(path);
    EXPECT_EQ(TDeviceObjectTestAccess::IsRemovable(device), c.facts.removable) << c.what;
    EXPECT_EQ(device->IsWriteable(), c.facts.writable) << c.what;
    EXPECT_EQ(device->IsUnmountable(), c.facts.unmountable) << c.what;
    // Drops onto a volume the user mounted are copies.
    EXPECT_TRUE(device->IsMountedFromVolumesDirectory()) << c.what;
    EXPECT_FALSE(device->AcceptsMoveOperations()) << c.what;

    NSMenu *menu = device->AllocateContextualMenu();
    ASSERT_NE(menu, nullptr);
    NSMenuItem *eject = MenuItemTitled(menu, "Eject");
    EXPECT_EQ(eject != nullptr, c.facts.unmountable) << c.what;
    // Being unmountable puts the item in the menu, and being removable as well shows and enables
    // it. The fixed disk, {false, true, true}, therefore has an Eject item that is hidden and
    // disabled. The last row has no item at all, so its two eject fields are not read.
    if (c.facts.unmountable) {
      EXPECT_EQ(menu->itemAtIndex(0), eject) << c.what << ": the first item";
      EXPECT_EQ(!eject->isHidden(), c.ejectOffered) << c.what;
      EXPECT_EQ(eject->isEnabled(), c.ejectEnabled) << c.what;
    }
    // Then a file object's items, with what a volume never does disabled.
    EXPECT_NE(MenuItemTitled(menu, "Open"), nullptr) << c.what;
    EXPECT_NE(MenuItemTitled(menu, "Open With"), nullptr) << c.what;
    for (const char *title : {"Move to Trash", "Compress", "Duplicate"}) {
      NSMenuItem *item = MenuItemTitled(menu, title);
      ASSERT_NE(item, nullptr) << c.what << ": " << title;
      EXPECT_FALSE(item->isEnabled()) << c.what << ": " << title;
    }
    ASSERT_NE(MenuItemTitled(menu, "Make Alias"), nullptr) << c.what;
    EXPECT_TRUE(MenuItemTitled(menu, "Make Alias")->isEnabled()) << c.what;
    // The caller owns an allocated menu. Its items go with it, so this comes after the last look
    // at them.
    menu->release();
    // Takes the device away before the next row makes its own.
    device->Remove();
  }
}

TEST_F(ObjectKinds, AVolumeStaysPutAndIsNeverTrashedCopiedInPlaceOrStacked) {
  const std::string path = Volume("Stick", {true, true, true});
  TDeviceObject *device = Make<TDeviceObject>(path);
  EXPECT_FALSE(device->IsDeletable());
  EXPECT_FALSE(device->IsMovable());
  EXPECT_FALSE(device->IsGroupable());
  EXPECT_FALSE(device->IsSortable());
  EXPECT_TRUE(device->IsPersistent());
  // The flag is asked for directly on purpose: it has to stay false even when a caller sets it.
  device->SetStacked(true);
  EXPECT_FALSE(device->IsStacked());
  // Asks the object without building a menu, so the answer rests on the action's name. These are
  // the actions behind items the menu shows disabled.
  for (const char *action : {"moveToTrash:", "compress:", "duplicate:"})
    EXPECT_FALSE(device->ValidateMenuItem(ItemFor(action))) << action;
  // What is made from a volume lands in the desktop's folder.
  EXPECT_EQ(CFStringToStdString(device->GetDestinationPath()), folder);
  // The quotation marks are part of the answer, not only of the literal.
  EXPECT_EQ(CFStringToStdString(device->GetContextualHelpTagTargetString()), "\"Stick\"");

  // The system's own volume takes moves, and offers no eject.
  TDeviceObject *system = Make<TDeviceObject>("/");
  // No facts were noted for the root. The two answers go together: not mounted from the volumes
  // directory, so moves are accepted, the reverse of the volumes made by the fixture.
  EXPECT_FALSE(system->IsMountedFromVolumesDirectory());
  EXPECT_TRUE(system->AcceptsMoveOperations());

  // A volume that is gone answers no to everything.
  NSWorkspaceNoteVolumeFactsForTesting(S(path), nullptr);
  // The facts and the folder both go while the device object lives on, so its answers below must
  // come from asking again and not from values kept since it was made. This call removes only an
  // empty folder, which the volume still is.
  fs::remove(path);
  EXPECT_FALSE(TDeviceObjectTestAccess::IsRemovable(device));
  EXPECT_FALSE(device->IsWriteable());
  EXPECT_FALSE(device->IsUnmountable());
}

TEST_F(ObjectKinds, MountedVolumesComeAndGoAsDeviceObjects) {
  const std::string stick = Volume("Stick", {true, true, true});
  // Set before Load, so that loading finds the root and the stick already there. The card is made
  // later, so Load cannot have seen it.
  desktop->SetShowDevices(true);
  desktop->Load();
  EXPECT_NE(TDesktopTestAccess::GetVolumesStream(desktop), nullptr);
  EXPECT_EQ(DevicePaths(), (std::vector<std::string>{"/", stick}));

  // A mount the workspace tells of adds its volume once.
  const std::string card = Volume("Card", {true, true, true});
  TTypeDictionary *info = TTypeDictionary::Create();
  info->SetValue(CFSTR("NSDevicePath"), Path(card));
  TResponder::PostNotification(CFSTR("kNotificationDidMountVolume"), nullptr, info);
  // The same path a second time must match the device already there, or the list would read "/",
  // stick, card, card.
  TResponder::PostNotification(CFSTR("kNotificationDidMountVolume"), nullptr, info);
  info->Release();
  EXPECT_EQ(DevicePaths(), (std::vector<std::string>{"/", stick, card}));

  // Ejected from its menu, the volume goes when its unmount is told.
  TDeviceObject *ejected = Devices()[1];
  NSMenu *menu = ejected->AllocateContextualMenu();
  NSMenuItem *eject = MenuItemTitled(menu, "Eject");
  ASSERT_NE(eject, nullptr);
  // Sends the action with the item as its sender, as choosing it in the menu would. The menu owns
  // the item, so it is released only afterwards.
  eject->action().sendTo(eject->target(), eject);
  menu->release();
  // The notice carries no path, so the desktop has to find out for itself which volume went.
  TResponder::PostNotification(CFSTR("kNotificationDidUnmountVolume"), nullptr, nullptr);
  EXPECT_EQ(DevicePaths(), (std::vector<std::string>{"/", card}));

  // A volume listed twice ends with one object.
  TFileSystemObject::CreateOfClass(TDeviceObject::StaticClass(), Path(card), screen)->Release();
  // The Release above gives back only the creator's reference and does not take the second card
  // off the layer; this pass is what leaves one object per volume.
  desktop->SyncDevices();
  EXPECT_EQ(DevicePaths(), (std::vector<std::string>{"/", card}));

  desktop->SetShowDevices(false);
  desktop->SyncDevices();
  EXPECT_TRUE(DevicePaths().empty());
  // The stream lasts as long as devices are shown: it was there after Load and is gone once the
  // setting is off and a sync has applied it.
  EXPECT_EQ(TDesktopTestAccess::GetVolumesStream(desktop), nullptr);
}

// ---- Applications ----

// An application of the desktop's folder: a launcher its owner made
// executable, running a script that writes each argument it gets as a line.
class ApplicationDrops : public ObjectKinds {
 protected:
  // The base comes first because it sets root and folder. The script, launcher and documents must
  // be on disk before Load, which makes the desktop's objects from the folder. The closing
  // assertion keeps a test from running with a null recorder.
  void SetUp() override {
    ObjectKinds::SetUp();
    log = root + "/launches.log";
    const std::string script = root + "/record.sh";
    // Appending lets separate launches add up in one log, and quoting "$@" keeps an argument with
    // spaces on one line.
    testsupport::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + log + "'; done\n");
    // Gives the script the execute bit, without which the launcher's Exec line could not start it.
    fs::permissions(script, fs::perms::owner_all);
    launcher = folder + "/Recorder.desktop";
    // In a desktop entry %f stands for a single file, so three dropped files need three launches,
    // and each adds one line to the log.
    testsupport::WriteFile(launcher, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " %f\n");
    fs::permissions(launcher, fs::perms::owner_all);
    for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
      documents.push_back(root + "/" + name);
      testsupport::WriteFile(documents.back(), name);
    }
    desktop->Load();
    recorder = dynamic_cast<TApplicationObject *>(desktop->FindObject(Path(launcher)));
    ASSERT_NE(recorder, nullptr) << "the launcher is shown as an application";
  }
  // The lines the script wrote, once there are that many.
  std::vector<std::string> Launches(size_t count) {
    // The script runs in other processes, so the log is polled every 10 ms for at most 10 seconds,
    // on a clock that changes to the system time don't move. At the deadline whatever was written
    // is returned, so a launch that never came shows as a short list in the caller's comparison
    // and not as a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Lines(log).size() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Lines(log);
  }

  std::string log;
  std::string launcher;
  std::vector<std::string> documents;
  // Borrowed from the desktop and not released here.
  TApplicationObject *recorder = nullptr;
};

TEST_F(ApplicationDrops, DroppedFilesOpenInTheApplicationOneLaunchEach) {
  NSPasteboard *board = PasteboardOf({URLOf(documents[0]), URLOf(documents[1]), URLOf(documents[2])});
  EXPECT_TRUE(recorder->HandleAcceptDropTarget(DragOf(board)));
  EXPECT_EQ(recorder->HandleDraggingEntered(DragOf(board)), SpriteDragOperation(4));
  // Drawn as a target while the drag rests on it.
  EXPECT_TRUE(recorder->IsSelected());
  EXPECT_EQ(recorder->GetIconTransform(), 0x4000);
  EXPECT_EQ(recorder->HandleDraggingUpdated(DragOf(board)), SpriteDragOperation(4));
  EXPECT_TRUE(recorder->HandlePerformDragOperation(DragOf(board)));
  // Performing the drop undoes the highlight that entering set, with no separate exit call.
  EXPECT_FALSE(recorder->IsSelected());
  EXPECT_EQ(recorder->GetIconTransform(), 0);
  std::vector<std::string> launched = Launches(3);
  // The launches are separate processes and may write in any order, so both lists are sorted
  // before they are compared.
  std::sort(launched.begin(), launched.end());
  std::vector<std::string> expected = documents;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(launched, expected);

  // A link to the application on the desktop launches the application.
  fs::create_symlink(launcher, folder + "/Recorder link");
  // The link was made after Load, so the desktop must look at its folder again before FindObject
  // can find it.
  desktop->Update();
  auto *link = dynamic_cast<TApplicationObject *>(desktop->FindObject(Path(folder + "/Recorder link")));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->HandlePerformDragOperation(DragOf(PasteboardOf({URLOf(documents[0])}))));
  // The first drop left three lines in the log, so the fourth is the link's.
  EXPECT_EQ(Launches(4).size(), 4u);
}

TEST_F(ApplicationDrops, TextBusyOrMissingApplicationsRefuseTheDrag) {
  EXPECT_EQ(recorder->HandleDraggingEntered(DragOf(PasteboardOf({}, "some words"))), kSpriteDragOperationNone);
  // A refused drag must not leave the object drawn as a target.
  EXPECT_FALSE(recorder->IsSelected());
  NSPasteboard *files = PasteboardOf({URLOf(documents[0])});
  recorder->SetPerformingOperation(true);
  EXPECT_EQ(recorder->HandleDraggingEntered(DragOf(files)), kSpriteDragOperationNone);
  // Cleared again, so that each later refusal has only its own cause.
  recorder->SetPerformingOperation(false);
  // The object itself never takes a drag of itself.
  recorder->SetDragging(true);
  EXPECT_FALSE(recorder->HandleAcceptDropTarget(DragOf(files)));
  recorder->SetDragging(false);
  fs::remove(launcher);
  // The object is still there though its file is gone, so the launcher must be looked up when the
  // drag arrives and not only when the object was made.
  EXPECT_EQ(recorder->HandleDraggingEntered(DragOf(files)), kSpriteDragOperationNone);
}

TEST_F(ApplicationDrops, TheAnswerIsThatOfTheLastFileAndOtherItemsAreSkipped) {
  const std::string missing = root + "/missing.txt";
  // The first document is launched and then the missing file fails, so the answer is false
  // although one launch took place.
  EXPECT_FALSE(recorder->HandlePerformDragOperation(DragOf(PasteboardOf({URLOf(documents[0]), URLOf(missing)}))));
  // Here the failure comes first and the success of documents[1] replaces it. The web address and
  // the text that follow are not files and leave the answer at true.
  EXPECT_TRUE(recorder->HandlePerformDragOperation(
      DragOf(PasteboardOf({URLOf(missing), URLOf(documents[1]), "https://example.com/page"}, "words"))));
  // With no file among the items nothing turns the answer to true.
  EXPECT_FALSE(recorder->HandlePerformDragOperation(DragOf(PasteboardOf({"https://example.com/page"}))));
  std::vector<std::string> launched = Launches(2);
  std::sort(launched.begin(), launched.end());
  EXPECT_EQ(launched, (std::vector<std::string>{documents[0], documents[1]}));
}

// ---- Clippings, web locations and pictures ----

TEST_F(ObjectKinds, DroppedTextAndAddressesMakeTheirOwnKindsAndDocumentsKeepThem) {
  desktop->Load();
  TFileSystemObject *clipping = desktop->NewClipping(NSSTR("a few words"), nullptr, nullptr, NSSTR("Words"));
  TFileSystemObject *web = desktop->NewURL(NSSTR("https://example.com/"), NSSTR("Example"));
  const std::string picture = folder + "/picture.png";
  WritePNG(picture, 8, 8, 1, 0, 0);
  TFileSystemObject *data = desktop->NewFile(NSData::dataWithBytesLength("x", 1), NSSTR("data"), NSSTR("bin"));
  ASSERT_NE(clipping, nullptr);
  ASSERT_NE(web, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(clipping->ClassName().str(), "TClippingObject");
  EXPECT_EQ(web->ClassName().str(), "TWebObject");
  EXPECT_EQ(data->ClassName().str(), "TFileSystemObject");
  // File names are read back from the objects, since the desktop decides what a new file is
  // finally called.
  auto nameOf = [](TFileSystemObject *object) { return fs::path(CFStringToStdString(object->GetPath())).filename().string(); };
  const std::string clippingName = nameOf(clipping), webName = nameOf(web), dataName = nameOf(data);
  // The class is named here, whereas the desktop chose it for the three objects above. The result
  // is not kept: being on the screen is enough for the document to include it.
  Make<TImageObject>(picture);

  const std::string document = root + "/kinds.qvdesktop";
  ASSERT_EQ(desktop->SaveDocument(Path(document)), 0);
  TDesktop *read = TDesktop::CreateWithDocument(Path(document), nullptr);
  ASSERT_NE(read, nullptr);
  std::map<std::string, std::string> kinds;
  // This desktop was never given a screen, so what it read is still waiting among its pending
  // objects.
  TObjectArray *pending = TDesktopTestAccess::GetPendingObjects(read);
  for (CFIndex i = 0; pending && i < pending->Count(); ++i) {
    auto *object = dynamic_cast<TFileSystemObject *>(pending->GetObjectValue(i));
    // Copied into strings because the desktop that holds these objects is released before the
    // checks. A kind that was not read gives an empty string below, which fails its comparison.
    if (object) kinds[fs::path(CFStringToStdString(object->GetPath())).filename()] = object->ClassName().str();
  }
  read->Release();
  EXPECT_EQ(kinds[clippingName], "TClippingObject");
  EXPECT_EQ(kinds[webName], "TWebObject");
  EXPECT_EQ(kinds[dataName], "TFileSystemObject");
  EXPECT_EQ(kinds["picture.png"], "TImageObject");
}

// ---- Resizable objects ----

class ResizableObjects : public ObjectCanvasTest {
 protected:
  // The bundle path is set before the canvas is built, so that it is in place when the grip image
  // is asked for.
  void SetUp() override {
    application = StartPlainProgram();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    ObjectCanvasTest::SetUp();
  }
  void TearDown() override {
    // The canvas is taken down while the program it was built under still runs.
    ObjectCanvasTest::TearDown();
    StopPlainProgram(application);
  }
  TApplication *application = nullptr;
};

TEST_F(ResizableObjects, DraggingTheGripResizesAndDraggingElsewhereDoesNot) {
  ASSERT_NE(TResizableDesktopObjectTestAccess::GetResizeImage(), nullptr) << "the bundle's grip image";
  auto *object = Make<TResizableDesktopObject>("Notes");
  object->SetFrame(CGRectMake(100, 100, 200, 150));
  const CGRect grip = TResizableDesktopObjectTestAccess::GetResizeFrame(object);
  // The frame starts at (100, 100) and measures 200 by 150, so the grip ends exactly at its far
  // corner, (300, 250).
  EXPECT_EQ(CGRectGetMaxX(grip), 300);
  EXPECT_EQ(CGRectGetMaxY(grip), 250);

  const CGPoint start = CGPointMake(CGRectGetMidX(grip), CGRectGetMidY(grip));
  screen->ProcessLoop();  // the canvas takes in the new frame
  host->mouseDown(At(start));
  host->mouseDragged(At(CGPointMake(start.x + 20, start.y + 10)));
  EXPECT_TRUE(TResizableDesktopObjectTestAccess::IsResizing(object));
  // Each move is measured from where the button went down, not from the move before. This one is
  // 30 and 25 from the start, giving 200 + 30 = 230 and 150 + 25 = 175; adding both moves up would
  // give 250 and 185.
  host->mouseDragged(At(CGPointMake(start.x + 30, start.y + 25)));
  host->mouseUp(At(CGPointMake(start.x + 30, start.y + 25)));
  EXPECT_FALSE(TResizableDesktopObjectTestAccess::IsResizing(object));
  EXPECT_EQ(object->GetFrame().size.width, 230);
  EXPECT_EQ(object->GetFrame().size.height, 175);
  // The left edge stays at 100: the drag changes the size and does not carry the object along.
  EXPECT_EQ(object->GetFrame().origin.x, 100);

  // A drag that starts inside the object, away from the grip, leaves its size.
  host->mouseDown(At(CGPointMake(150, 130)));
  host->mouseDragged(At(CGPointMake(160, 140)));
  EXPECT_FALSE(TResizableDesktopObjectTestAccess::IsResizing(object));
  host->mouseUp(At(CGPointMake(160, 140)));
  EXPECT_EQ(object->GetFrame().size.width, 230);
  EXPECT_EQ(object->GetFrame().size.height, 175);
}

}  // namespace objectkindstest
