#include <gtest/gtest.h>

#include <Carbon/Files.h>
#include <Carbon/Resources.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "TestFolder.h"

using testsupport::MakeScratchFolder;
using testsupport::WriteFile;

namespace {

constexpr ResType kText = FOUR_CHAR_CODE("TEXT");
constexpr ResType kStr = FOUR_CHAR_CODE("STR ");
constexpr ResType kData = FOUR_CHAR_CODE("DATA");

FSRef ResourceFileRef(const std::string &path) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr) << path;
  return ref;
}

void WriteResourceFork(const FSRef &ref, const std::string &bytes) {
  HFSUniStr255 forkName;
  FSGetResourceForkName(&forkName);
  FSIORefNum fork;
  ASSERT_EQ(FSOpenFork(&ref, forkName.length, forkName.unicode, fsRdWrPerm, &fork), noErr);
  ByteCount written;
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, bytes.size(), bytes.data(), &written), noErr);
  ASSERT_EQ(FSSetForkSize(fork, fsFromStart, SInt64(bytes.size())), noErr);
  ASSERT_EQ(FSCloseFork(fork), noErr);
}

std::string ReadResourceFork(const FSRef &ref) {
  HFSUniStr255 forkName;
  FSGetResourceForkName(&forkName);
  FSIORefNum fork;
  if (FSOpenFork(&ref, forkName.length, forkName.unicode, fsRdPerm, &fork) != noErr) return "";
  SInt64 size = 0;
  FSGetForkSize(fork, &size);
  std::string bytes(size_t(size), '\0');
  ByteCount read = 0;
  FSReadFork(fork, fsFromStart, 0, bytes.size(), bytes.data(), &read);
  FSCloseFork(fork);
  return bytes;
}

std::string Contents(Handle h) { return h ? std::string(*h, size_t(GetHandleSize(h))) : "<nil>"; }

// Big-endian writers for a file laid out by hand.
void B32(std::string &s, UInt32 v) {
  for (int i = 3; i >= 0; --i) s += char(v >> (8 * i));
}
void B16(std::string &s, UInt16 v) {
  s += char(v >> 8);
  s += char(v);
}

// A resource file as another program might lay it out: the data right after
// the header, a gap before the map, names in reverse order.
//   kText 128 "Hello" = "abc", kText 129 (no name) = "xy", kStr -5 "Zed" = "q"
std::string HandMadeResourceFile() {
  std::string data;
  B32(data, 3);
  data += "abc";  // at 0
  B32(data, 2);
  data += "xy";  // at 7
  B32(data, 1);
  data += "q";  // at 13
  const UInt32 dataOffset = 16, mapOffset = 16 + UInt32(data.size()) + 10;

  std::string map;
  map.append(16, '\0');  // header copy (not read)
  B32(map, 0);           // next map
  B16(map, 0);           // file reference
  B16(map, 0);           // attributes
  B16(map, 28);          // type list
  B16(map, 0);           // name list, patched below
  // Type list: two types.
  B16(map, 1);
  B32(map, kText);
  B16(map, 1);
  B16(map, 2 + 16);  // references of kText right after the type entries
  B32(map, kStr);
  B16(map, 0);
  B16(map, 2 + 16 + 24);
  // References: id, name offset, attributes and data offset, handle.
  B16(map, 128), B16(map, 4), B32(map, 0), B32(map, 0);
  B16(map, 129), B16(map, 0xFFFF), B32(map, 7), B32(map, 0);
  B16(map, UInt16(-5)), B16(map, 0), B32(map, 13), B32(map, 0);
  const UInt16 nameList = UInt16(map.size());
  map[26] = char(nameList >> 8);
  map[27] = char(nameList);
  map += "\x03Zed\x05Hello";

  std::string file;
  B32(file, dataOffset), B32(file, mapOffset), B32(file, UInt32(data.size())), B32(file, UInt32(map.size()));
  file += data;
  file.append(10, '\0');
  file += map;
  return file;
}

TEST(ResourceManager, ReadsAFileLaidOutByHand) {
  const std::string root = MakeScratchFolder("rsrc-hand");
  WriteFile(root + "/clip", "");
  const FSRef ref = ResourceFileRef(root + "/clip");
  WriteResourceFork(ref, HandMadeResourceFile());

  ResFileRefNum file = 0;
  ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdPerm, &file), noErr);
  EXPECT_EQ(CurResFile(), file);
  EXPECT_EQ(Count1Resources(kText), 2);
  EXPECT_EQ(Count1Resources(kStr), 1);
  EXPECT_EQ(Contents(Get1Resource(kText, 129)), "xy");
  EXPECT_EQ(Contents(Get1NamedResource(kText, reinterpret_cast<const unsigned char *>("\x05Hello"))), "abc");
  Handle zed = Get1Resource(kStr, -5);
  EXPECT_EQ(Contents(zed), "q");
  unsigned char name[256];
  ResID id = 0;
  ResType type = 0;
  GetResInfo(zed, &id, &type, name);
  EXPECT_EQ(id, -5);
  EXPECT_EQ(type, kStr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "Zed");
  EXPECT_EQ(Get1Resource(kText, 130), nullptr);
  EXPECT_EQ(ResError(), resNotFound);

  // Read-only: no changes.
  Handle fresh = NewHandle(1);
  AddResource(fresh, kText, 200, nullptr);
  EXPECT_EQ(ResError(), addResFailed);
  DisposeHandle(fresh);
  CloseResFile(file);
  EXPECT_EQ(CurResFile(), 0);
}

TEST(ResourceManager, DamagedMapsAndMissingForksAreRefused) {
  const std::string root = MakeScratchFolder("rsrc-bad");
  WriteFile(root + "/plain", "data");
  const FSRef plain = ResourceFileRef(root + "/plain");
  ResFileRefNum file = 0;
  EXPECT_EQ(FSOpenResourceFile(&plain, 0, nullptr, fsRdWrPerm, &file), eofErr);

  std::string damaged = HandMadeResourceFile();
  damaged.resize(damaged.size() - 12);  // the map runs past the end
  WriteResourceFork(plain, damaged);
  EXPECT_EQ(FSOpenResourceFile(&plain, 0, nullptr, fsRdWrPerm, &file), mapReadErr);

  std::string wild = HandMadeResourceFile();
  const size_t firstReference = 16 + 18 + 10 + 28 + 2 + 16;
  wild[firstReference + 5] = char(0x7F);  // its data offset far outside the data
  WriteResourceFork(plain, wild);
  EXPECT_EQ(FSOpenResourceFile(&plain, 0, nullptr, fsRdWrPerm, &file), mapReadErr);
  EXPECT_EQ(CurResFile(), 0);
}

TEST(ResourceManager, WritesReopensAndCountsOpens) {
  const std::string root = MakeScratchFolder("rsrc-write");
  const FSRef folder = ResourceFileRef(root);
  const std::u16string name = u"note";
  FSRef ref{};
  ASSERT_EQ(FSCreateResourceFile(&folder, name.size(), reinterpret_cast<const UniChar *>(name.data()),
                                 kFSCatInfoNone, nullptr, 0, nullptr, &ref, nullptr),
            noErr);
  // A second create finds the map in place.
  EXPECT_EQ(FSCreateResourceFile(&folder, name.size(), reinterpret_cast<const UniChar *>(name.data()),
                                 kFSCatInfoNone, nullptr, 0, nullptr, nullptr, nullptr),
            dupFNErr);

  ResFileRefNum file = 0;
  ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdWrPerm, &file), noErr);
  EXPECT_EQ(Unique1ID(kData), 128);
  Handle one = NewHandle(3);
  std::memcpy(*one, "one", 3);
  AddResource(one, kData, 128, reinterpret_cast<const unsigned char *>("\x03One"));
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(Unique1ID(kData), 129);
  Handle two = NewHandle(0);
  AddResource(two, kData, 129, nullptr);
  SetHandleSize(two, 5);
  std::memcpy(*two, "two!!", 5);
  ChangedResource(two);
  ReleaseResource(two);
  EXPECT_EQ(Get1Resource(kData, 128), one);  // the same handle until released

  // A second open answers the same file and does not close it for the first.
  ResFileRefNum again = 0;
  ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdWrPerm, &again), noErr);
  EXPECT_EQ(again, file);
  CloseResFile(again);
  EXPECT_TRUE(FSResourceFileAlreadyOpen(&ref, nullptr, nullptr));
  EXPECT_EQ(ReadResourceFork(ref).size(), 256u + 28u + 2u);  // nothing written yet: the empty map
  CloseResFile(file);
  EXPECT_FALSE(FSResourceFileAlreadyOpen(&ref, nullptr, nullptr));

  ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdWrPerm, &file), noErr);
  EXPECT_EQ(Contents(Get1Resource(kData, 128)), "one");
  EXPECT_EQ(Contents(Get1Resource(kData, 129)), "two!!");
  EXPECT_EQ(Contents(Get1IndResource(kData, 2)), "two!!");
  EXPECT_EQ(Contents(Get1NamedResource(kData, reinterpret_cast<const unsigned char *>("\x03One"))), "one");
  Handle removed = Get1Resource(kData, 128);
  RemoveResource(removed);
  EXPECT_EQ(ResError(), noErr);
  DisposeHandle(removed);
  UpdateResFile(file);
  CloseResFile(file);

  ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdPerm, &file), noErr);
  EXPECT_EQ(Count1Resources(kData), 1);
  EXPECT_EQ(Get1Resource(kData, 128), nullptr);
  CloseResFile(file);
}

// A fork is written only when it can be read back whole: the largest that
// fits comes back byte for byte; one byte more is refused, through the fork
// calls and through the Resource Manager, and leaves the folder as it was.
TEST(ResourceManager, AForkOverTheLimitIsRefusedAndTheLargestThatFitsReadsBack) {
  const std::string root = MakeScratchFolder("rsrc-limit");
  WriteFile(root + "/largest", "data");
  WriteFile(root + "/over", "data");
  std::string largest(kResourceForkSizeLimit, 'f');
  largest.front() = 'a';
  largest.back() = 'z';
  WriteResourceFork(ResourceFileRef(root + "/largest"), largest);
  EXPECT_TRUE(ReadResourceFork(ResourceFileRef(root + "/largest")) == largest) << "not read back whole";

  HFSUniStr255 forkName;
  FSGetResourceForkName(&forkName);
  const FSRef over = ResourceFileRef(root + "/over");
  FSIORefNum fork;
  ASSERT_EQ(FSOpenFork(&over, forkName.length, forkName.unicode, fsRdWrPerm, &fork), noErr);
  ByteCount written = 0;
  const std::string tooLarge(kResourceForkSizeLimit + 1, 'f');
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, tooLarge.size(), tooLarge.data(), &written), noErr);
  EXPECT_EQ(FSCloseFork(fork), errFSQuotaExceeded);

  // The same through a resource that makes the map larger than a fork holds.
  const FSRef folder = ResourceFileRef(root);
  const std::u16string name = u"over";
  ResFileRefNum file = 0;
  ASSERT_EQ(FSCreateResourceFile(&folder, name.size(), reinterpret_cast<const UniChar *>(name.data()),
                                 kFSCatInfoNone, nullptr, 0, nullptr, nullptr, nullptr),
            noErr);
  const std::string empty = ReadResourceFork(over);
  ASSERT_EQ(FSOpenResourceFile(&over, 0, nullptr, fsRdWrPerm, &file), noErr);
  Handle data = NewHandle(Size(kResourceForkSizeLimit - 256));
  std::memset(*data, 'x', size_t(GetHandleSize(data)));
  AddResource(data, kData, 128, nullptr);
  ASSERT_EQ(ResError(), noErr);
  CloseResFile(file);
  EXPECT_EQ(ResError(), errFSQuotaExceeded);
  EXPECT_EQ(ReadResourceFork(over), empty) << "the fork on disk changed";

  // Nothing else in the folder: no partial sidecar, no temporary file.
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(root)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"largest", "._largest", "over", "._over"}));
}

}  // namespace
