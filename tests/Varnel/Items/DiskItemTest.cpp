// Disk and device items: a disk item follows its volume's unmounting and
// mounting again (the missing state, then its icon), both copy dropped files
// onto the volume and show a failed copy in an alert, a device item's menu
// holds exactly "Eject" and "Show in File Manager", and a disk item comes back from
// the archive as one.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "AlertAnswerer.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"
#include "Items/UDiskItem.h"
#include "TestStrings.h"

namespace fs = std::filesystem;

namespace {


// Posts on the default center, which calls its observers before the post returns, so a test can
// check an item's icon on the very next line without serving an event loop. The volume's path
// travels in the user info under NSWorkspaceVolumePathKey.
void PostVolume(const char *name, const std::string &path) {
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
      S(name), nullptr, NSDictionary::dictionaryWithObjectForKey(S(path), NSWorkspaceVolumePathKey));
}

// The path goes in before Initialize, so the item is set up for a volume it already knows. The
// caller owns the result and ends it with Release.
template <class T>
T *DiskItemFor(const std::string &path) {
  T *item = T::Allocate();
  item->SetPath(S(path));
  item->Initialize();
  return item;
}

// The pool is a member so that it spans SetUp and the whole test body and drains only when the
// fixture goes.
class DiskItems : public ::testing::Test {
 protected:
  void SetUp() override { folder = testsupport::MakeScratchFolder("disk items"); }
  NSAutoreleasePool pool;
  std::string folder;
};

TEST_F(DiskItems, ADiskItemFollowsItsVolumeGoingAndComingBack) {
  const std::string volume = folder + "/Backup";
  fs::create_directories(volume);
  TDiskItem *item = DiskItemFor<TDiskItem>(volume);
  ASSERT_NE(item->GetIcon(), nullptr);

  // Another volume's notice changes nothing.
  fs::rename(volume, folder + "/away");
  // The folder has already left its path here, so an item that took this notice for its own and
  // looked again would lose its icon and fail the check.
  PostVolume("kNotificationWillUnmount", folder + "/Other");
  EXPECT_NE(item->GetIcon(), nullptr);
  PostVolume("kNotificationWillUnmount", volume);
  EXPECT_EQ(item->GetIcon(), nullptr) << "the missing state";

  // Back in place before the notice goes out, so that the item can find its icon at the path
  // again.
  fs::rename(folder + "/away", volume);
  PostVolume("kNotificationDidMount", volume);
  EXPECT_NE(item->GetIcon(), nullptr) << "its icon again";
  item->Release();
}

TEST_F(DiskItems, DroppedFilesAreCopiedOntoTheVolume) {
  const std::string volume = folder + "/Stick";
  fs::create_directories(volume);
  testsupport::WriteFile(folder + "/report.txt", "report");
  // The two taken.txt files differ in content, so reading the volume's one afterwards tells
  // whether a drop replaced it.
  testsupport::WriteFile(volume + "/taken.txt", "already there");
  testsupport::WriteFile(folder + "/taken.txt", "new");
  TDiskItem *disk = DiskItemFor<TDiskItem>(volume);
  TDeviceItem *device = DiskItemFor<TDeviceItem>(volume);
  EXPECT_EQ(disk->GetDragOperation(), 1u) << "copy";
  EXPECT_EQ(device->GetDragOperation(), 1u);
  // A device item offers no path to keep, although it was made with one.
  EXPECT_EQ(device->GetPersistentAccessPath(), nullptr);

  EXPECT_TRUE(disk->HandleFileDrag(S(folder + "/report.txt")));
  EXPECT_EQ(testsupport::ReadFile(volume + "/report.txt"), "report");
  EXPECT_TRUE(fs::exists(folder + "/report.txt")) << "copied, not moved";
  // Without this the device's copy would meet the disk item's report.txt and fail on the taken
  // name, as taken.txt does below.
  fs::remove(volume + "/report.txt");
  EXPECT_TRUE(device->HandleFileDrag(S(folder + "/report.txt")));
  EXPECT_EQ(testsupport::ReadFile(volume + "/report.txt"), "report");

  // Made only now, so that it covers just the one drop meant to fail and its count must be exactly
  // 1.
  testsupport::AlertAnswerer alerts;
  EXPECT_FALSE(device->HandleFileDrag(S(folder + "/taken.txt")));
  EXPECT_EQ(alerts.shown, 1) << "the failure is shown";
  EXPECT_EQ(testsupport::ReadFile(volume + "/taken.txt"), "already there") << "nothing replaced";
  disk->Release();
  device->Release();
}

TEST_F(DiskItems, ADeviceItemsMenuEjectsOrShowsTheVolume) {
  const std::string volume = folder + "/Card";
  fs::create_directories(volume);
  TDeviceItem *device = DiskItemFor<TDeviceItem>(volume);
  // The menu belongs to the caller, hence the release below.
  NSMenu *menu = device->AllocateContextualMenu();
  ASSERT_EQ(menu->numberOfItems(), 2);
  EXPECT_STREQ(menu->itemAtIndex(0)->title()->UTF8String(), "Eject");
  EXPECT_STREQ(menu->itemAtIndex(1)->title()->UTF8String(), "Show in File Manager");
  // A folder is no volume: nothing is unmounted, the item stays.
  static_cast<TContextualDeviceMenu *>(menu)->eject(nullptr);
  EXPECT_TRUE(fs::exists(volume));
  // The folder exists and can be written to, yet it is neither a mount nor under the volumes
  // directory, so these answers must come apart.
  EXPECT_FALSE(device->IsUnmountable());
  EXPECT_TRUE(device->IsWriteable());
  EXPECT_FALSE(device->IsMountedFromVolumesDirectory());
  menu->release();
  device->Release();

  // Nothing was ever created at this path: the queries must answer false for it.
  TDeviceItem *missing = DiskItemFor<TDeviceItem>(folder + "/Gone");
  EXPECT_FALSE(missing->IsUnmountable());
  EXPECT_FALSE(missing->IsWriteable());
  missing->Release();
}

TEST_F(DiskItems, ADiskItemComesBackFromTheArchive) {
  const std::string volume = folder + "/Archive Disk";
  fs::create_directories(volume);
  TDiskItem *item = DiskItemFor<TDiskItem>(volume);
  TArchiver *archive = item->CopyArchive();
  // The cast gives null for an object of another class, so the assertion also checks the kind
  // before the path is read.
  auto *back = dynamic_cast<TDiskItem *>(TObjectUnit::AllocateFromArchive(archive));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->GetPath()->UTF8String(), volume.c_str());
  EXPECT_FALSE(TObjectUnit::ClassRegistered(ShortString("TDeviceItem"))) << "device docks make their items anew";
  back->Release();
  archive->Release();
  item->Release();
}

}  // namespace
