/*
 * Tests the File Manager and Folder Manager on real files: references, iteration, forks, copies,
 * aliases, the trash, standard folders and volumes. A typical test makes a scratch folder, turns
 * paths into references with RefOf, acts through the FS calls and checks the outcome with PathOf
 * or by looking at the disk directly. Changes made through the File Manager are kept apart from
 * those made behind its back, because a reference follows an item in the first case and answers
 * fnfErr once the item was replaced in the second. Steps that need extended attributes, a second
 * volume or the right to mount are left out where these are missing.
 */
#include <Carbon/Files.h>
#include <Carbon/Folders.h>
#include <Carbon/Private/AppleDouble.h>
#include <Carbon/Testing/AppleDoubleTesting.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Testing/FileTableTesting.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;
using testsupport::MakeScratchFolder;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failure the
// test therefore goes on with whatever the call left in the reference.
FSRef RefOf(const std::string &path) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr) << path;
  return ref;
}

// Gives an empty string for a reference that no longer resolves, which equals none of the expected
// paths.
std::string PathOf(const FSRef &ref) {
  std::string path;
  return FSRefCopyPathString(&ref, path) ? path : "";
}

// Both types are 16-bit units, so only the pointer's type changes. The pointer is good for as long
// as the string lives and is left unchanged.
const UniChar *Chars(const std::u16string &s) { return reinterpret_cast<const UniChar *>(s.data()); }

// Lists a folder through an iterator, `batch` names at a time, and hands back in `end` the code
// that stopped the loop, so that the caller can tell the normal end from an error.
std::vector<std::string> Walk(const std::string &folder, OSErr &end, ItemCount batch = 2) {
  FSRef ref = RefOf(folder);
  FSIterator it;
  std::vector<std::string> names;
  EXPECT_EQ(FSOpenIterator(&ref, kFSIterateFlat, &it), noErr);
  std::vector<HFSUniStr255> buffer(batch);
  do {
    ItemCount count = 0;
    end = FSGetCatalogInfoBulk(it, batch, &count, nullptr, kFSCatInfoNone, nullptr, nullptr, nullptr, buffer.data());
    // Runs for the last call too, because names can come together with the end code: five items in
    // batches of two arrive as 2, 2 and 1, the single one along with errFSNoMoreItems.
    for (ItemCount i = 0; i < count; ++i) names.push_back(HFSUniStr255ToUTF8(buffer[i]));
  } while (end == noErr);
  EXPECT_EQ(FSCloseIterator(it), noErr);
  return names;
}

}

TEST(FileReferences, MissingPathGivesZeroReference) {
  FSRef ref;
  // Filled with junk, so that the comparison below shows that the failed call zeroed the whole
  // reference.
  std::memset(&ref, 0xAB, sizeof ref);
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>("/no/such/item"), &ref, nullptr), fnfErr);
  const FSRef zero{};
  EXPECT_EQ(std::memcmp(&ref, &zero, sizeof ref), 0);
  EXPECT_NE(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), noErr);
  // Two zero references compare equal although neither of them names an item.
  EXPECT_EQ(FSCompareFSRefs(&ref, &zero), noErr);
}

TEST(FileReferences, FollowRenamesAndMovesMadeHere) {
  const std::string root = MakeScratchFolder("refs");
  fs::create_directories(root + "/a/inner");
  fs::create_directories(root + "/b");
  WriteFile(root + "/a/inner/file.txt", "x");
  // All three are made before the rename and never made again, so what they give later is the work
  // of the table behind them.
  FSRef folder = RefOf(root + "/a"), file = RefOf(root + "/a/inner/file.txt"), dest = RefOf(root + "/b");

  const std::u16string name = u"renamed";
  FSRef renamed;
  ASSERT_EQ(FSRenameUnicode(&folder, name.size(), Chars(name), 0, &renamed), noErr);
  EXPECT_EQ(PathOf(folder), root + "/renamed");
  EXPECT_EQ(PathOf(file), root + "/renamed/inner/file.txt") << "items below a renamed folder follow it";
  EXPECT_EQ(FSCompareFSRefs(&folder, &renamed), noErr);

  // The second change in a row: the file's reference, made below a, must now lead below b/renamed.
  ASSERT_EQ(FSMoveObject(&folder, &dest, nullptr), noErr);
  EXPECT_EQ(PathOf(file), root + "/b/renamed/inner/file.txt");
  EXPECT_EQ(FSCompareFSRefs(&file, &file), noErr);
  FSRef again = RefOf(root + "/b/renamed/inner/file.txt");
  EXPECT_EQ(FSCompareFSRefs(&file, &again), noErr) << "two references to one item compare equal";
}

// The table forgets items that are gone once it has grown, and a reference
// to a forgotten item never resolves to the item that takes its place.
TEST(FileReferences, EntriesOfGoneItemsAreDroppedAndNeverReused) {
  const std::string root = MakeScratchFolder("many");
  WriteFile(root + "/keeper", "kept");
  FSRef keeper = RefOf(root + "/keeper");
  std::vector<FSRef> gone;
  for (int i = 0; i < 5000; ++i) {
    const std::string path = root + "/f" + std::to_string(i);
    WriteFile(path, "");
    gone.push_back(RefOf(path));
    unlink(path.c_str());
  }
  // These files may be given the inode numbers that the first lot freed, so a reference that went
  // by the inode alone could come back to life on one of them.
  for (int i = 0; i < 5000; ++i) {
    const std::string path = root + "/g" + std::to_string(i);
    WriteFile(path, "");
    RefOf(path);
    unlink(path.c_str());
  }
  // 5000 files of each kind and the keeper make 10001 references, so fewer than 9000 entries means
  // that some were dropped on the way.
  EXPECT_LT(carbon::FileTableEntryCount(), 9000u) << "gone items were dropped";
  for (const FSRef &ref : gone) {
    std::string path;
    ASSERT_FALSE(FSRefCopyPathString(&ref, path)) << path;
  }
  // The one item that still exists must outlast the dropping of the others.
  EXPECT_EQ(PathOf(keeper), root + "/keeper");

  // Moving a folder moves what is below it, not a sibling whose name begins alike.
  fs::create_directories(root + "/dir/sub");
  fs::create_directories(root + "/dir2");
  FSRef below = RefOf(root + "/dir/sub"), sibling = RefOf(root + "/dir2"), folder = RefOf(root + "/dir");
  const std::u16string name = u"moved";
  ASSERT_EQ(FSRenameUnicode(&folder, name.size(), Chars(name), 0, nullptr), noErr);
  EXPECT_EQ(PathOf(below), root + "/moved/sub");
  // Were the path compared as plain text without the slash after it, dir2 would have become
  // moved2.
  EXPECT_EQ(PathOf(sibling), root + "/dir2");
}

TEST(FileReferences, AnswerGoneWhenTheItemVanishesOrIsReplaced) {
  const std::string root = MakeScratchFolder("gone");
  WriteFile(root + "/doomed", "x");
  WriteFile(root + "/moved", "x");
  FSRef doomed = RefOf(root + "/doomed"), moved = RefOf(root + "/moved");
  ASSERT_EQ(FSDeleteObject(&doomed), noErr);
  EXPECT_EQ(FSGetCatalogInfo(&doomed, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr);

  // Renamed behind our back, and another file put at its old path.
  fs::rename(root + "/moved", root + "/elsewhere");
  WriteFile(root + "/moved", "impostor");
  // Something does exist at the old path, so looking at the path alone would not do: the reference
  // must notice that it is another item.
  EXPECT_EQ(FSGetCatalogInfo(&moved, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr);
  FSRef impostor = RefOf(root + "/moved");
  EXPECT_NE(FSCompareFSRefs(&moved, &impostor), noErr);
}

// A path made into a reference before is not resolved again while the same
// item stands there; whatever else stands there since (another file, a
// link, nothing) gets a reference of its own, or none.
TEST(FileReferences, APathResolvedBeforeNamesWhatStandsThereNow) {
  const std::string root = fs::canonical(MakeScratchFolder("known paths")).string();
  const std::string path = root + "/item";
  WriteFile(path, "first");
  const FSRef first = RefOf(path);
  FSRef again = RefOf(path);
  EXPECT_EQ(FSCompareFSRefs(&first, &again), noErr) << "the same item";
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0) << "the same entry";

  struct Case {
    const char *what;
    std::function<void()> change;
  } cases[] = {
      {"another file put there", [&] { WriteFile(path + ".new", "second"); fs::rename(path + ".new", path); }},
      {"a link put there", [&] { fs::remove(path); fs::create_symlink(root + "/elsewhere", path); }},
  };
  // Each round is compared with the reference of the round before, so the cases depend on their
  // order: the link takes the place of the second file, not of the first.
  FSRef previous = first;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    FSRef now;
    // Succeeds for the link as well, although its target was never made: the reference is to the
    // link itself, since following it would find nothing.
    ASSERT_EQ(FSPathMakeRefFromString(path, &now), noErr);
    EXPECT_NE(FSCompareFSRefs(&previous, &now), noErr);
    Boolean alias = false, folder = false;
    ASSERT_EQ(FSIsAliasFile(&now, &alias, &folder), noErr);
    EXPECT_EQ(bool(alias), fs::is_symlink(path));
    EXPECT_EQ(FSGetCatalogInfo(&previous, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr);
    previous = now;
  }
  fs::remove(path);
  FSRef none;
  EXPECT_EQ(FSPathMakeRefFromString(path, &none), fnfErr) << "nothing there";
}

TEST(FileReferences, CatalogInformation) {
  const std::string root = MakeScratchFolder("catalog");
  WriteFile(root + "/data.bin", std::string(1000, 'x'));
  fs::create_directories(root + "/folder");
  WriteFile(root + "/folder/one", "");
  FSRef file = RefOf(root + "/data.bin"), folder = RefOf(root + "/folder");
  FSCatalogInfo info;
  HFSUniStr255 name;
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoGettableInfo, &info, &name, nullptr, &parent), noErr);
  EXPECT_EQ(info.dataLogicalSize, 1000u);
  EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);
  EXPECT_EQ(HFSUniStr255ToUTF8(name), "data.bin");
  EXPECT_EQ(PathOf(parent), root);
  struct stat st;
  stat((root + "/data.bin").c_str(), &st);
  // One second of tolerance, because st_mtime has no fraction while the catalog date may have one.
  EXPECT_NEAR(UTCDateTimeToUnixTime(info.contentModDate), double(st.st_mtime), 1.0);

  ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoNodeFlags | kFSCatInfoValence, &info, nullptr, nullptr, nullptr),
            noErr);
  EXPECT_NE(info.nodeFlags & kFSNodeIsDirectoryMask, 0);
  // The valence is the number of items in the folder, here the one file.
  EXPECT_EQ(info.valence, 1u);

  // Finder information survives a round trip (where the file system keeps attributes).
  info = {};
  std::memcpy(info.finderInfo, "TEXTttxt", 8);
  info.finderInfo[9] = 0x04;  // label 2
  // The mask limits the write to the Finder information, so the zeroed dates and other members of
  // info are not applied.
  ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoFinderInfo, &info), noErr);
  FSCatalogInfo back;
  ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
  // Size 0 asks only whether the attribute is there. Where the file system does not keep it the
  // bytes are not compared, yet both calls above must still answer noErr.
  if (getxattr((root + "/data.bin").c_str(), kFinderInfoAttributeName, nullptr, 0) >= 0) {
    EXPECT_EQ(std::memcmp(back.finderInfo, info.finderInfo, 16), 0);
  }
}

namespace {

// The label the File Manager reads for the item now (-1: not found).
int LabelNow(const FSRef &ref) {
  FSCatalogInfo info;
  if (FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr) return -1;
  // The label is in bits 1 to 3 of byte 9. For label 5 the byte is 10, and (10 & 0x0E) >> 1 gives
  // 5 again; the mask drops the neighbouring bits, so the result is 0 to 7.
  return (info.finderInfo[9] & 0x0E) >> 1;
}

// Another program's change of the label: the attribute written directly.
void LabelFromOutside(const std::string &path, int label) {
  // The attribute is written whole, so whatever else it held becomes zero.
  UInt8 info[32] = {};
  info[9] = UInt8(label << 1);
  // A failure here leaves only this helper; the test that called it goes on.
  ASSERT_EQ(lsetxattr(path.c_str(), kFinderInfoAttributeName, info, sizeof info, 0), 0) << std::strerror(errno);
}

}  // namespace

// Within FSItemLooks a thread reads each item once: another program's change
// shows after it, the thread's own changes through the File Manager at once,
// and other threads read the item as it is.
TEST(FileReferences, LooksOfABatchReadEachItemOnce) {
  const std::string root = MakeScratchFolder("looks");
  const std::string path = root + "/item.txt", gone = root + "/gone.txt";
  WriteFile(path, "");
  WriteFile(gone, "");
  // Tries out whether attributes can be stored at all. The empty one stays on the file and must
  // read as label 0 in the first query.
  if (lsetxattr(path.c_str(), kFinderInfoAttributeName, "", 0, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  const FSRef ref = RefOf(path), goneRef = RefOf(gone);
  {
    // The batch lasts until the closing brace of this block, which is why the last query stands
    // outside it.
    FSItemLooks looks;
    EXPECT_EQ(LabelNow(ref), 0);
    LabelFromOutside(path, 3);
    EXPECT_EQ(LabelNow(ref), 0) << "read again within the batch";
    // LabelNow answers -1 or 0 to 7, so -2 would mean that the thread never wrote its result.
    int elsewhere = -2;
    std::thread([&] { elsewhere = LabelNow(ref); }).join();
    EXPECT_EQ(elsewhere, 3) << "another thread's query";

    FSCatalogInfo info{};
    info.finderInfo[9] = 5 << 1;
    // The change must also reach what this thread remembers of the item, or the next query would
    // still say 0.
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
    EXPECT_EQ(LabelNow(ref), 5) << "the thread's own change";
    // Asked while the item exists, so that there is a remembered answer for the deletion to undo.
    EXPECT_EQ(LabelNow(goneRef), 0);
    ASSERT_EQ(FSDeleteObject(&goneRef), noErr);
    EXPECT_EQ(LabelNow(goneRef), -1) << "the thread's own removal";
    LabelFromOutside(path, 6);
  }
  // A 5 here would mean that what the thread remembered outlived the batch.
  EXPECT_EQ(LabelNow(ref), 6) << "after the batch";
}

TEST(FolderIteration, NameOrderBatchesAndEndCode) {
  const std::string root = MakeScratchFolder("iterate");
  // Written out of order, with the sidecar of a among them. The dot sorts before the letters, so
  // .hidden comes first.
  for (const char *name : {"c", "a", "b", "._a", ".hidden", "d"}) WriteFile(root + "/" + name, "");
  OSErr end;
  const auto names = Walk(root, end);
  EXPECT_EQ(end, errFSNoMoreItems);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b", "c", "d"})) << "sidecars are not items";

  const std::string empty = MakeScratchFolder("empty");
  EXPECT_TRUE(Walk(empty, end).empty());
  EXPECT_EQ(end, errFSNoMoreItems);

  FSRef file = RefOf(root + "/a");
  FSIterator it;
  EXPECT_EQ(FSOpenIterator(&file, kFSIterateFlat, &it), errFSNotAFolder);
}

TEST(FolderIteration, ReportsAChangedContainer) {
  const std::string root = MakeScratchFolder("changing");
  WriteFile(root + "/a", "");
  WriteFile(root + "/b", "");
  FSRef folder = RefOf(root);
  FSIterator it;
  ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &it), noErr);
  ItemCount count;
  // Starts as true, so the false after the first batch must have been written by the call.
  Boolean changed = true;
  FSRef refs[1];
  EXPECT_EQ(FSGetCatalogInfoBulk(it, 1, &count, &changed, kFSCatInfoNone, nullptr, refs, nullptr, nullptr), noErr);
  EXPECT_FALSE(changed);
  // A new entry changes the folder's modification time.
  struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
  WriteFile(root + "/c", "");
  // Puts the folder's modification time five seconds ahead, since the new file alone might fall
  // into the same clock tick as the opening. It has to follow the write, which sets the time to
  // now.
  utimensat(AT_FDCWD, root.c_str(), later, 0);
  // One of the two items there at the opening is still due. It comes together with the end code,
  // so the count is 1, and the late c does not prolong the iteration.
  EXPECT_EQ(FSGetCatalogInfoBulk(it, 1, &count, &changed, kFSCatInfoNone, nullptr, refs, nullptr, nullptr),
            errFSNoMoreItems);
  EXPECT_TRUE(changed);
  EXPECT_EQ(count, 1u);
  FSCloseIterator(it);
}

TEST(Forks, DataForkWritesReplaceTheFileOnlyWhenClosed) {
  const std::string root = MakeScratchFolder("forks");
  WriteFile(root + "/f", std::string(1000, 'o'));
  // Not a usual default mode, so that finding it after the close shows that it was carried over to
  // the replacement.
  chmod((root + "/f").c_str(), 0640);
  FSRef ref = RefOf(root + "/f");
  FSIORefNum fork;
  // A name of length 0 means the data fork.
  ASSERT_EQ(FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork), noErr);
  ByteCount written;
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 10, "0123456789", &written), noErr);
  // The write covers only the first 10 bytes; without this the other 990 old ones would still
  // follow them.
  ASSERT_EQ(FSSetForkSize(fork, fsFromStart, 10), noErr);
  EXPECT_EQ(ReadFile(root + "/f").size(), 1000u) << "the old file stays until the fork is closed";
  ASSERT_EQ(FSCloseFork(fork), noErr);
  EXPECT_EQ(ReadFile(root + "/f"), "0123456789");
  struct stat st;
  stat((root + "/f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Closing put a different file at the path. Had another program done that, the reference would
  // answer fnfErr, so the close has to tell the table about it.
  EXPECT_EQ(PathOf(ref), root + "/f") << "the reference follows the replacement";

  char buffer[20];
  ByteCount got;
  ASSERT_EQ(FSOpenFork(&ref, 0, nullptr, fsRdPerm, &fork), noErr);
  // From offset 4 only 6 of the 10 bytes are left. A request for 20 delivers those and says
  // eofErr, so the count matters even when the call does not answer noErr.
  EXPECT_EQ(FSReadFork(fork, fsFromStart, 4, 20, buffer, &got), eofErr);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(FSWriteFork(fork, fsFromStart, 0, 1, "x", &written), wrPermErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
  // The first close gave the number up, so the second finds no open fork.
  EXPECT_EQ(FSCloseFork(fork), rfNumErr);
}

TEST(Forks, ResourceForkLivesInAnAppleDoubleSidecar) {
  const std::string root = MakeScratchFolder("rsrc");
  WriteFile(root + "/doc", "data");
  FSRef ref = RefOf(root + "/doc");
  HFSUniStr255 forkName;
  FSGetResourceForkName(&forkName);
  FSIORefNum fork;
  ASSERT_EQ(FSOpenFork(&ref, forkName.length, forkName.unicode, fsRdWrPerm, &fork), noErr);
  // Not a size any fork can have, so the 0 below was really reported: opening a missing resource
  // fork for writing gives an empty one.
  SInt64 size = -1;
  FSGetForkSize(fork, &size);
  EXPECT_EQ(size, 0);
  ByteCount written;
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 5, "rsrc!", &written), noErr);
  ASSERT_EQ(FSCloseFork(fork), noErr);

  EXPECT_EQ(ReadFile(root + "/doc"), "data");
  std::string bytes;
  ASSERT_TRUE(carbon::ReadResourceFork(root + "/doc", bytes));
  EXPECT_EQ(bytes, "rsrc!");
  const std::string sidecar = ReadFile(root + "/._doc");
  ASSERT_GE(sidecar.size(), 4u);
  // The AppleDouble magic number. The length 4 has to be given because the first byte is zero,
  // which would otherwise end the string at once.
  EXPECT_EQ(sidecar.substr(0, 4), std::string("\x00\x05\x16\x07", 4));
  FSCatalogInfo info;
  FSGetCatalogInfo(&ref, kFSCatInfoRsrcSizes | kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr);
  EXPECT_EQ(info.rsrcLogicalSize, 5u);
  EXPECT_EQ(info.dataLogicalSize, 4u);

  // The sidecar travels with a rename and goes with a delete.
  const std::u16string name = u"doc2";
  ASSERT_EQ(FSRenameUnicode(&ref, name.size(), Chars(name), 0, nullptr), noErr);
  EXPECT_FALSE(fs::exists(root + "/._doc"));
  EXPECT_TRUE(fs::exists(root + "/._doc2"));
  ASSERT_EQ(FSDeleteObject(&ref), noErr);
  EXPECT_FALSE(fs::exists(root + "/._doc2"));
}

// Deleting the resource fork takes the sidecar away, or only the fork from
// a sidecar that holds Finder information too; a link at the sidecar's
// name is no fork and stays, as does what it leads to.
TEST(Forks, DeletingTheResourceForkKeepsTheFinderInformationAndLeavesLinksAlone) {
  const std::string root = MakeScratchFolder("rsrc-delete");
  HFSUniStr255 resource;
  FSGetResourceForkName(&resource);
  // 32 bytes, filled up with zeros behind the type and creator.
  const std::string finderInfo = std::string("TEXTttxt", 8) + std::string(24, '\0');
  WriteFile(root + "/plain", "data");
  WriteFile(root + "/informed", "data");
  WriteFile(root + "/linked", "data");
  // A valid sidecar at the end of the link: a deletion that followed the link would find a fork to
  // remove, and the bytes compared at the end would differ.
  WriteFile(root + "/elsewhere", carbon::BuildAppleDouble("not its fork", ""));
  ASSERT_EQ(carbon::WriteResourceFork(root + "/plain", "fork"), noErr);
  WriteFile(root + "/._informed", carbon::BuildAppleDouble("fork", finderInfo));
  ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/._linked").c_str()), 0);
  const std::string elsewhere = ReadFile(root + "/elsewhere");

  FSRef plain = RefOf(root + "/plain"), informed = RefOf(root + "/informed"), linked = RefOf(root + "/linked");
  EXPECT_EQ(FSDeleteFork(&plain, resource.length, resource.unicode), noErr);
  EXPECT_FALSE(fs::exists(root + "/._plain"));
  EXPECT_EQ(FSDeleteFork(&plain, resource.length, resource.unicode), errFSForkNotFound) << "no fork left";
  EXPECT_EQ(FSDeleteFork(&plain, 0, nullptr), errFSBadForkName) << "the data fork stays";
  EXPECT_EQ(ReadFile(root + "/plain"), "data");

  EXPECT_EQ(FSDeleteFork(&informed, resource.length, resource.unicode), noErr);
  // Starts as "-", so an empty fork afterwards was put there by the parser and is not just an
  // untouched variable.
  std::string fork = "-", info;
  ASSERT_TRUE(carbon::ParseAppleDouble(ReadFile(root + "/._informed"), &fork, &info));
  EXPECT_EQ(fork, "");
  EXPECT_EQ(info, finderInfo);

  EXPECT_EQ(FSDeleteFork(&linked, resource.length, resource.unicode), errFSForkNotFound);
  EXPECT_TRUE(fs::is_symlink(root + "/._linked"));
  EXPECT_EQ(ReadFile(root + "/elsewhere"), elsewhere);
}

// A sidecar that turns into a link to a file elsewhere while it is being
// read is never read through: what is read is the item's own fork or
// nothing, however often the two swap.
TEST(Forks, ASidecarSwappedForALinkIsNeverReadThrough) {
  const std::string root = MakeScratchFolder("sidecar-swap");
  WriteFile(root + "/doc", "data");
  WriteFile(root + "/own", carbon::BuildAppleDouble("own fork", ""));
  WriteFile(root + "/outside", carbon::BuildAppleDouble("outside fork", ""));
  const std::string sidecar = root + "/._doc", staged = root + "/staged";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) {
      // The two kinds must alternate: rename does nothing when both names are already hard links
      // to one file, and the staged name would then stay behind and block the next round.
      if (i % 2)
        link((root + "/own").c_str(), staged.c_str());
      else
        symlink((root + "/outside").c_str(), staged.c_str());
      // The rename replaces the sidecar in one step, so after the first round the reader always
      // finds one of the two there and never a gap.
      rename(staged.c_str(), sidecar.c_str());
    }
  });
  int own = 0, through = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string bytes;
    // No answer is a valid outcome, as when the link happens to be in place.
    if (!carbon::ReadResourceFork(root + "/doc", bytes)) continue;
    own += bytes == "own fork";
    through += bytes == "outside fork";
  }
  // Must come before the join, or the loop would never end. Nothing between the thread's start and
  // the join may return early, since destroying a thread that was not joined ends the program.
  stop = true;
  swapper.join();
  EXPECT_EQ(through, 0) << "read through a link " << through << " times (the own fork " << own << " times)";
  // Without a single real read, the zero above would prove nothing.
  EXPECT_GT(own, 0);
}

TEST(CreateAndDelete, NamesAndConflicts) {
  const std::string root = MakeScratchFolder("create");
  FSRef parent = RefOf(root), file, folder;
  const std::u16string fileName = u"r\u00e9sum\u00e9 a/b.txt", folderName = u"sub";
  ASSERT_EQ(FSCreateFileUnicode(&parent, fileName.size(), Chars(fileName), 0, nullptr, &file, nullptr), noErr);
  EXPECT_EQ(PathOf(file), root + "/r\xc3\xa9sum\xc3\xa9 a:b.txt") << "a slash in a name is a colon on disk";
  HFSUniStr255 name;
  FSGetCatalogInfo(&file, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
  // The colon on disk is turned back into a slash, so the caller sees the name exactly as it was
  // given.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(name.unicode), name.length), fileName);
  EXPECT_EQ(FSCreateFileUnicode(&parent, fileName.size(), Chars(fileName), 0, nullptr, nullptr, nullptr), dupFNErr);

  ASSERT_EQ(FSCreateDirectoryUnicode(&parent, folderName.size(), Chars(folderName), 0, nullptr, &folder, nullptr,
                                     nullptr),
            noErr);
  FSRef child;
  EXPECT_EQ(FSMakeFSRefUnicode(&parent, folderName.size(), Chars(folderName), 0, &child), noErr);
  EXPECT_EQ(FSCompareFSRefs(&child, &folder), noErr);
  const std::u16string missing = u"missing";
  EXPECT_EQ(FSMakeFSRefUnicode(&parent, missing.size(), Chars(missing), 0, &child), fnfErr);

  WriteFile(root + "/sub/inside", "");
  EXPECT_EQ(FSDeleteObject(&folder), fBsyErr) << "a folder that holds items is not deleted";
  EXPECT_TRUE(fs::exists(root + "/sub/inside"));

  const std::u16string taken = u"sub";
  // Refused even though the item in the way is a folder and the renamed one a file.
  EXPECT_EQ(FSRenameUnicode(&file, taken.size(), Chars(taken), 0, nullptr), dupFNErr);
}

TEST(Copy, KeepsContentsModeDatesAttributesAndForks) {
  const std::string root = MakeScratchFolder("copy");
  fs::create_directories(root + "/src/deep");
  fs::create_directories(root + "/dest");
  WriteFile(root + "/src/deep/file", "payload");
  chmod((root + "/src/deep/file").c_str(), 0751);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // Done after the contents are written, since a later write would set the modification time to
  // now. The old date makes a copy that was merely stamped with the present time stand out.
  utimensat(AT_FDCWD, (root + "/src/deep/file").c_str(), old, 0);
  FSRef fileRef = RefOf(root + "/src/deep/file");
  FSCatalogInfo info{};
  std::memcpy(info.finderInfo, "TEXTabcd", 8);
  FSSetCatalogInfo(&fileRef, kFSCatInfoFinderInfo, &info);
  ASSERT_EQ(carbon::WriteResourceFork(root + "/src/deep/file", "fork"), noErr);

  FSRef src = RefOf(root + "/src"), dest = RefOf(root + "/dest"), copy;
  // An empty name keeps the source's own, so the copy is dest/src.
  ASSERT_EQ(FSCopyObjectSyncNamed(&src, &dest, "", &copy, kFSFileOperationDefaultOptions), noErr);
  EXPECT_EQ(PathOf(copy), root + "/dest/src");
  const std::string copied = root + "/dest/src/deep/file";
  EXPECT_EQ(ReadFile(copied), "payload");
  struct stat st;
  ASSERT_EQ(stat(copied.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtime, 1000000000);
  std::string fork;
  EXPECT_TRUE(carbon::ReadResourceFork(copied, fork));
  EXPECT_EQ(fork, "fork");
  FSRef copiedRef = RefOf(copied);
  FSCatalogInfo back{};
  FSGetCatalogInfo(&copiedRef, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr);
  // Asks the source, not the copy: if the attribute could not be stored there, there is nothing to
  // compare; if it could, its absence from the copy is a failure.
  if (getxattr((root + "/src/deep/file").c_str(), kFinderInfoAttributeName, nullptr, 0) >= 0) {
    EXPECT_EQ(std::memcmp(back.finderInfo, "TEXTabcd", 8), 0);
  }

  // The same copy without the overwrite option finds its name taken.
  EXPECT_EQ(FSCopyObjectSyncNamed(&src, &dest, "", nullptr, kFSFileOperationDefaultOptions), dupFNErr);
  // A copy placed inside its source would keep meeting its own output. The check has to come
  // before anything is created, as the next line shows.
  EXPECT_EQ(FSCopyObjectSyncNamed(&src, &src, "inside", nullptr, 0), paramErr) << "never into itself";
  EXPECT_FALSE(fs::exists(root + "/src/inside"));
}

// Replacing an item: the new one is complete before the old one goes, and a
// move that fails leaves the old item where it was.
TEST(Copy, OverwritingPutsTheNewItemInPlaceBeforeTheOldGoes) {
  const std::string root = MakeScratchFolder("overwrite");
  fs::create_directories(root + "/dest/item/sub");
  WriteFile(root + "/dest/item/sub/old", "old");
  // Only the old item has a resource fork, so any fork found after the copy would be a leftover of
  // the old one.
  ASSERT_EQ(carbon::WriteResourceFork(root + "/dest/item", "old fork"), noErr);
  fs::create_directories(root + "/src/item");
  WriteFile(root + "/src/item/new", "new");
  FSRef src = RefOf(root + "/src/item"), dest = RefOf(root + "/dest");
  ASSERT_EQ(FSCopyObjectSyncNamed(&src, &dest, "", nullptr, kFSFileOperationOverwrite), noErr);
  EXPECT_EQ(ReadFile(root + "/dest/item/new"), "new");
  // The old folder is replaced and not merged with the new one.
  EXPECT_FALSE(fs::exists(root + "/dest/item/sub"));
  std::string fork;
  EXPECT_FALSE(carbon::ReadResourceFork(root + "/dest/item", fork)) << "the old item's fork went with it";
  std::vector<std::string> left;
  // directory_iterator also lists names that begin with a dot, so a forgotten sidecar or hidden
  // temporary would show up here.
  for (const auto &entry : fs::directory_iterator(root + "/dest")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"item"}) << "no temporary is left behind";

  // A move that may not cross volumes, over an item on the other volume.
  const std::string other = "/dev/shm";
  struct stat a, b;
  // Equal device numbers mean one file system, on which no move would cross volumes. What was
  // checked above has already run by then.
  if (stat(other.c_str(), &b) != 0 || stat(root.c_str(), &a) != 0 || a.st_dev == b.st_dev || access(other.c_str(), W_OK))
    GTEST_SKIP() << "no second volume";
  char pattern[] = "/dev/shm/varnel-overwrite-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string far = pattern;
  WriteFile(far + "/file", "keep me");
  WriteFile(root + "/file", "mover");
  FSRef mover = RefOf(root + "/file"), farFolder = RefOf(far);
  // Two options pull against each other here: overwriting is allowed, crossing is not. The refusal
  // must come before the file in the way is touched, so both files keep their contents.
  EXPECT_EQ(FSMoveObjectSyncNamed(&mover, &farFolder, "", nullptr,
                                  kFSFileOperationOverwrite | kFSFileOperationDoNotMoveAcrossVolumes),
            diffVolErr);
  EXPECT_EQ(ReadFile(far + "/file"), "keep me");
  EXPECT_EQ(ReadFile(root + "/file"), "mover");
  ASSERT_EQ(FSMoveObjectSyncNamed(&mover, &farFolder, "", nullptr, kFSFileOperationOverwrite), noErr);
  EXPECT_EQ(ReadFile(far + "/file"), "mover");
  EXPECT_FALSE(fs::exists(root + "/file"));
  EXPECT_EQ(PathOf(mover), far + "/file") << "the reference follows the item to the other volume";
  // This folder lies outside the scratch folder and has to be removed by the test itself.
  fs::remove_all(far);
}

TEST(Aliases, SymbolicLinksAreAliasFiles) {
  const std::string root = MakeScratchFolder("alias");
  fs::create_directories(root + "/target");
  fs::create_symlink(root + "/target", root + "/link1");
  fs::create_symlink("link1", root + "/link2");
  fs::create_symlink(root + "/nowhere", root + "/broken");
  FSRef ref = RefOf(root + "/link2");
  Boolean isAlias = false, isFolder = false, wasAliased = false;
  ASSERT_EQ(FSIsAliasFile(&ref, &isAlias, &isFolder), noErr);
  EXPECT_TRUE(isAlias);
  // Follows the whole chain, from link2 over the relative link1 to the folder, and changes the
  // reference in place.
  ASSERT_EQ(FSResolveAliasFile(&ref, true, &isFolder, &wasAliased), noErr);
  EXPECT_TRUE(wasAliased);
  EXPECT_TRUE(isFolder);
  EXPECT_EQ(PathOf(ref), root + "/target");
  FSRef broken = RefOf(root + "/broken"), before = broken;
  EXPECT_EQ(FSResolveAliasFile(&broken, true, &isFolder, &wasAliased), fnfErr);
  // Unlike FSPathMakeRef, which zeroes its result when it fails, a failed resolution leaves the
  // reference as it was.
  EXPECT_EQ(std::memcmp(&broken, &before, sizeof broken), 0);
}

TEST(Trash, TrashedItemsGetUniqueNamesAndRestoreRecords) {
  FSRef trash;
  ASSERT_EQ(FSFindFolder(kOnSystemDisk, kTrashFolderType, kCreateFolder, &trash), noErr);
  const std::string trashFiles = PathOf(trash);
  EXPECT_EQ(trashFiles, std::string(getenv("XDG_DATA_HOME")) + "/Trash/files");
  // An empty trash, however often the test runs.
  for (const char *part : {"/files", "/info"})
    for (const auto &entry : fs::directory_iterator(fs::path(trashFiles).parent_path().string() + part))
      fs::remove_all(entry.path());

  const std::string root = MakeScratchFolder("totrash");
  WriteFile(root + "/note 100%.txt", "one");
  FSRef first = RefOf(root + "/note 100%.txt");
  // The first item goes in by an ordinary move into the trash folder, the second through the trash
  // call, and both have the same name.
  ASSERT_EQ(FSMoveObject(&first, &trash, nullptr), noErr);
  WriteFile(root + "/note 100%.txt", "two");
  FSRef second = RefOf(root + "/note 100%.txt");
  ASSERT_EQ(FSMoveObjectToTrashSync(&second, nullptr, 0), noErr);

  EXPECT_EQ(ReadFile(trashFiles + "/note 100%.txt"), "one");
  // The name is taken, so a number goes between the stem and the extension.
  EXPECT_EQ(ReadFile(trashFiles + "/note 100% 2.txt"), "two");
  EXPECT_EQ(PathOf(second), trashFiles + "/note 100% 2.txt");
  const std::string info = ReadFile(fs::path(trashFiles).parent_path().string() + "/info/note 100% 2.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  // The record keeps the original place in percent-encoded form: the space becomes %20 and the
  // percent sign %25. The scratch path is searched for as it is, so it must hold no character that
  // would be encoded.
  EXPECT_NE(info.find("Path=" + root + "/note%20100%25.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
}

// A file's resource-fork sidecar is trashed as an item of its own, with the
// record that restores it beside the file.
TEST(Trash, ASidecarGoesWithItsOwnRecord) {
  FSRef trash;
  ASSERT_EQ(FSFindFolder(kOnSystemDisk, kTrashFolderType, kCreateFolder, &trash), noErr);
  const std::string files = PathOf(trash), info = fs::path(files).parent_path().string() + "/info";
  const std::string root = MakeScratchFolder("forktrash");
  WriteFile(root + "/forked.txt", "data");
  ASSERT_EQ(carbon::WriteResourceFork(root + "/forked.txt", "fork"), noErr);
  ASSERT_TRUE(fs::exists(root + "/._forked.txt"));
  FSRef item = RefOf(root + "/forked.txt");
  ASSERT_EQ(FSMoveObjectToTrashSync(&item, nullptr, 0), noErr);
  EXPECT_FALSE(fs::exists(root + "/._forked.txt"));
  // Read from the reference, because the name in the trash may have been changed to avoid one
  // already there; this test does not empty the trash first.
  const std::string trashed = fs::path(PathOf(item)).filename().string();
  EXPECT_EQ(ReadFile(files + "/" + trashed), "data");
  EXPECT_NE(ReadFile(info + "/" + trashed + ".trashinfo").find("Path=" + root + "/forked.txt\n"), std::string::npos);
  // Every item in the trash has its record; the sidecar's names its own place.
  bool sidecarSeen = false;
  // Goes through all that lies in the trash, items of other tests included. The sidecar is
  // recognised by the original path in its record, as its name there is not known beforehand.
  for (const auto &entry : fs::directory_iterator(files)) {
    const std::string name = entry.path().filename().string();
    const std::string record = ReadFile(info + "/" + name + ".trashinfo");
    EXPECT_FALSE(record.empty()) << name << " has no record";
    if (record.find("Path=" + root + "/._forked.txt\n") != std::string::npos) sidecarSeen = true;
  }
  EXPECT_TRUE(sidecarSeen);
}

TEST(FolderManager, StandardFoldersFollowXdg) {
  FSRef ref;
  ASSERT_EQ(FSFindFolder(kUserDomain, kDesktopFolderType, kDontCreateFolder, &ref), noErr);
  EXPECT_EQ(PathOf(ref), fs::canonical(getenv("XDG_DESKTOP_DIR")).string());
  std::string path;
  ASSERT_TRUE(FSFindFolderPath(kUserDomain, kPreferencesFolderType, false, path));
  EXPECT_EQ(path, getenv("XDG_CONFIG_HOME"));
  ASSERT_TRUE(FSFindFolderPath(kUserDomain, kApplicationSupportFolderType, false, path));
  EXPECT_EQ(path, getenv("XDG_DATA_HOME"));
  // A folder type that is not known is an error even with leave to create.
  EXPECT_EQ(FSFindFolder(kUserDomain, FOUR_CHAR_CODE("zzzz"), kCreateFolder, &ref), fnfErr);
  // Needs a home without a Documents folder, and must stand before the next call, which creates
  // it.
  EXPECT_EQ(FSFindFolder(kUserDomain, kDocumentsFolderType, kDontCreateFolder, &ref), fnfErr)
      << "not created unless asked";
  ASSERT_EQ(FSFindFolder(kUserDomain, kDocumentsFolderType, kCreateFolder, &ref), noErr);
  EXPECT_EQ(PathOf(ref), fs::canonical(std::string(getenv("HOME")) + "/Documents").string());
}

TEST(Volumes, RootOfAnItemsVolume) {
  FSRef ref = RefOf(MakeScratchFolder("volume"));
  FSCatalogInfo info;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_LT(info.volume, 0);
  FSRef root;
  FSVolumeInfo volumeInfo;
  ASSERT_EQ(FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoSizes, &volumeInfo, nullptr, &root), noErr);
  EXPECT_GT(volumeInfo.totalBytes, 0u);
  std::string mountPoint;
  ASSERT_TRUE(FSVolumeCopyMountPoint(info.volume, mountPoint));
  // The volume's root is obtained in two ways, as a reference and as a path, and both must name
  // the same folder.
  EXPECT_EQ(PathOf(root), mountPoint);
  std::string url;
  ASSERT_TRUE(FSVolumeCopyURLString(info.volume, url));
  EXPECT_EQ(url.rfind("file://", 0), 0u);
}

// A path's volume follows the mount table as it changes, also after the
// process went into a mount namespace of its own: a folder mounted over is
// on the new volume at once, and on its old one again once unmounted.
TEST(Volumes, APathsVolumeFollowsMountsAndUnmounts) {
  const std::string point = fs::canonical(MakeScratchFolder("mounted over")).string();
  // Makes a new reference at each call, so that the volume is worked out from the mounts of the
  // moment. Its "(none)" equals no path, so a failed query shows up in the comparisons.
  auto mountPointOf = [](const std::string &path) {
    FSRef ref = RefOf(path);
    FSCatalogInfo info;
    std::string mountPoint;
    if (FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr ||
        !FSVolumeCopyMountPoint(info.volume, mountPoint))
      return std::string("(none)");
    return mountPoint;
  };
  const std::string before = mountPointOf(point);
  // Were the folder a mount point already, mounting over it would show no difference.
  ASSERT_NE(before, point);
  // The private propagation set on the whole tree keeps the mounts below from spreading to the
  // rest of the system, which a new namespace alone does not ensure. Both calls need privileges,
  // so an ordinary run skips here.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "this run may not mount: " << std::strerror(errno);
  ASSERT_EQ(mount("varnel-test", point.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(mountPointOf(point), point);
  WriteFile(point + "/inside", "x");
  EXPECT_EQ(mountPointOf(point + "/inside"), point);
  const std::string inner = point + "/inner";
  fs::create_directories(inner);
  ASSERT_EQ(mount("varnel-test", inner.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  // Both mount points are now above this path, and the deeper one must win.
  EXPECT_EQ(mountPointOf(inner), inner);
  // The inner mount goes first, because the outer one is busy while something is mounted in it.
  ASSERT_EQ(umount2(inner.c_str(), 0), 0) << std::strerror(errno);
  ASSERT_EQ(umount2(point.c_str(), 0), 0) << std::strerror(errno);
  EXPECT_EQ(mountPointOf(point), before);
}

TEST(Forks, ARewriteKeepsTheFilesAttributes) {
  const std::string root = MakeScratchFolder("keepattrs");
  WriteFile(root + "/f", "old");
  // Long enough that a small fixed buffer in the copying of attributes would show.
  const std::string large(3000, 'i');
  if (setxattr((root + "/f").c_str(), "user.varnel.icon", large.data(), large.size(), 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  FSRef ref = RefOf(root + "/f");
  FSIORefNum fork;
  ASSERT_EQ(FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork), noErr);
  ByteCount written;
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, 3, "new", &written), noErr);
  // The close puts a new file in place of the old one, so the attribute survives only if it is
  // carried over.
  ASSERT_EQ(FSCloseFork(fork), noErr);
  EXPECT_EQ(ReadFile(root + "/f"), "new");
  std::string back(large.size(), '\0');
  // The call returns the length of the value, so this also shows that nothing was cut off.
  EXPECT_EQ(getxattr((root + "/f").c_str(), "user.varnel.icon", back.data(), back.size()), ssize_t(large.size()));
  EXPECT_EQ(back, large);
}
