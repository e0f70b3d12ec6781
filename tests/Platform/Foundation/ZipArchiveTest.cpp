// Zip entry names are stored as the bytes they are on the disk, and flagged
// UTF-8 only when they are UTF-8.

#include <Foundation/ZipArchive.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "TestFolder.h"

namespace {

// Each entry of the archive's central directory: its name's bytes and
// whether its "UTF-8" flag (general purpose bit 11) is set.
std::map<std::string, bool> EntryNames(const std::string &archive) {
  const std::string bytes = testsupport::ReadFile(archive);
  auto u16 = [&](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
  std::map<std::string, bool> names;
  for (size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos && at + 46 <= bytes.size();) {
    const size_t length = u16(at + 28);
    names[bytes.substr(at + 46, length)] = (u16(at + 8) & 0x800) != 0;
    at += 46 + length;
  }
  return names;
}

TEST(ZipArchive, NamesAreFlaggedUTF8OnlyWhenTheyAre) {
  const std::string folder = testsupport::MakeScratchFolder("zip names");
  const std::string utf8 = "caf\xC3\xA9.txt", latin1 = "caf\xE9.txt", broken = "a\xC3(\xED\xA0\x80.txt";
  std::vector<ziparchive::Item> items;
  for (const std::string &name : {std::string("plain.txt"), utf8, latin1, broken}) {
    testsupport::WriteFile(folder + "/" + name, name);
    items.push_back({folder + "/" + name, name});
  }
  std::filesystem::create_directories(folder + "/d\xE9j\xE0");
  items.push_back({folder + "/d\xE9j\xE0", "d\xE9j\xE0"});
  const std::string archive = folder + "/names.zip";
  std::string error;
  ASSERT_EQ(ziparchive::Write(archive, items, {}, &error), ziparchive::Result::Written) << error;
  const std::map<std::string, bool> names = EntryNames(archive);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.at(utf8), true);
  EXPECT_EQ(names.at(latin1), false);
  EXPECT_EQ(names.at(broken), false);
  EXPECT_EQ(names.at("d\xE9j\xE0/"), false);
  EXPECT_EQ(names.count("plain.txt"), 1u);
}

}  // namespace
