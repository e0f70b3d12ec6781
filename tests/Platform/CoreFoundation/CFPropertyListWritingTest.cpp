// The XML writer's text is a format others read (the dock, older versions,
// diffs of saved files): for the same list it must stay the same, byte for
// byte, however the writer makes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CFTestSupport.h"
#include "RichPropertyList.h"
#include "TestFolder.h"

namespace plistwriting {

std::string FixturePath() {
  return (std::filesystem::path(testsupport::SourceFolderOf(__FILE__)) / "fixtures" / "rich-written.plist").string();
}

std::string Written(CFPropertyListRef list) {
  std::string problem;
  const std::string text = WriteXML(list, problem);
  if (!problem.empty()) ADD_FAILURE() << problem;
  return text;
}

// Where the written text first leaves the expected one, with a little of
// each around it; the whole text goes to a file beside the test's others.
std::string FirstDifference(const std::string &expected, const std::string &written) {
  size_t at = 0;
  while (at < expected.size() && at < written.size() && expected[at] == written[at]) ++at;
  const size_t from = at > 60 ? at - 60 : 0;
  const std::string kept = (std::filesystem::temp_directory_path() / "rich-written.actual.plist").string();
  std::ofstream(kept, std::ios::binary) << written;
  return "the texts part at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + " / " +
         std::to_string(written.size()) + "\nexpected: ..." + expected.substr(from, 120) + "\nwritten:  ..." +
         written.substr(from, 120) + "\n(all of it written to " + kept + ")";
}

}  // namespace plistwriting

TEST(CFPropertyListWriting, ARichListIsWrittenByteForByteAsTheFixture) {
  const std::string expected = testsupport::ReadFile(plistwriting::FixturePath());
  Owned<CFDictionaryRef> rich(testsupport::CreateRichPropertyList());
  const std::string written = plistwriting::Written(rich);
  EXPECT_GT(expected.size(), 50000u);
  EXPECT_TRUE(written == expected) << plistwriting::FirstDifference(expected, written);
}

// What a document holds is written back as it was read: the fixture read
// (with every option of mutability) and written again is the fixture.
TEST(CFPropertyListWriting, TheFixtureReadBackIsWrittenAgainUnchanged) {
  const std::string expected = testsupport::ReadFile(plistwriting::FixturePath());
  Owned<CFDataRef> bytes(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(expected.data()),
                                      static_cast<CFIndex>(expected.size())));
  for (CFOptionFlags options :
       {kCFPropertyListImmutable, kCFPropertyListMutableContainers, kCFPropertyListMutableContainersAndLeaves}) {
    SCOPED_TRACE(options);
    CFErrorRef error = nullptr;
    Owned<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, bytes, options, nullptr, &error));
    ASSERT_TRUE(read) << (error ? Describe(error) : std::string());
    const std::string written = plistwriting::Written(read);
    EXPECT_TRUE(written == expected) << plistwriting::FirstDifference(expected, written);
  }
}

// A large list is written as it is made, a piece at a time: the pieces
// together are the text made whole, wherever they part (inside a string of
// characters of several bytes, inside base64), and no piece holds the whole.
// A write that fails stops the text: nothing is handed on after it.
TEST(CFPropertyListWriting, TheTextWrittenInPiecesIsTheTextMadeWhole) {
  Owned<CFDictionaryRef> rich(testsupport::CreateRichPropertyList());
  Owned<CFMutableArrayRef> many(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (int i = 0; i < 60; ++i) CFArrayAppendValue(many, rich);
  for (CFPropertyListRef list : {static_cast<CFPropertyListRef>(rich.get()), static_cast<CFPropertyListRef>(many.get())}) {
    const std::string whole = plistwriting::Written(list);
    std::string pieces;
    size_t count = 0, largest = 0;
    CFErrorRef error = nullptr;
    EXPECT_EQ(CFPropertyListWriteXML(
                  list,
                  [&](const void *bytes, size_t length) {
                    pieces.append(static_cast<const char *>(bytes), length);
                    ++count;
                    largest = std::max(largest, length);
                    return 0;
                  },
                  &error),
              0);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(pieces == whole) << plistwriting::FirstDifference(whole, pieces);
    if (list == many.get()) {
      EXPECT_GT(whole.size(), 4u << 20);
      EXPECT_GT(count, 3u);
      EXPECT_LT(largest, whole.size() / 2);
    }
  }

  size_t handed = 0;
  EXPECT_EQ(CFPropertyListWriteXML(
                many,
                [&](const void *, size_t) {
                  ++handed;
                  return handed == 2 ? ENOSPC : 0;
                },
                nullptr),
            ENOSPC);
  EXPECT_EQ(handed, 2u);

  // A value that is no property list: the writing stops with an error.
  Owned<CFMutableArrayRef> broken(CFArrayCreateMutableCopy(nullptr, 0, many));
  Owned<CFUUIDRef> stranger(CFUUIDCreate(nullptr));
  CFArrayAppendValue(broken, stranger);
  CFErrorRef error = nullptr;
  EXPECT_EQ(CFPropertyListWriteXML(broken, [](const void *, size_t) { return 0; }, &error), -1);
  ASSERT_NE(error, nullptr);
  CFRelease(error);
}

namespace plistwriting {

// The list's binary form as CFPropertyListCreateData makes it.
std::string Binary(CFPropertyListRef list) {
  CFErrorRef error = nullptr;
  Owned<CFDataRef> data(CFPropertyListCreateData(nullptr, list, kCFPropertyListBinaryFormat_v1_0, 0, &error));
  if (error) {
    ADD_FAILURE() << Describe(error);
    CFRelease(error);
  }
  return data ? std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)))
              : std::string();
}

}  // namespace plistwriting

// The compact form a document takes when its text would be too long to read
// back: every list, with each kind of value, strings the text cannot carry
// (lone surrogates) and enough objects that references take two and three
// bytes, reads back as the list it was made of, whatever the mutability
// asked for. It is the same bytes each time and in pieces, and far shorter
// than the text for an archive, whose keys repeat in every object.
TEST(CFPropertyListWriting, TheBinaryFormReadsBackAsTheListItWasMadeOf) {
  Owned<CFDictionaryRef> rich(testsupport::CreateRichPropertyList());
  Owned<CFArrayRef> archive(testsupport::CreateArchiveLikeList(40000));
  Owned<CFMutableArrayRef> both(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(both, rich);
  CFArrayAppendValue(both, archive);
  Owned<CFArrayRef> empty(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  const std::pair<const char *, CFPropertyListRef> lists[] = {
      {"rich", rich.get()}, {"archive", archive.get()}, {"both", both.get()}, {"empty", empty.get()},
      {"a string alone", CFSTR("alone")}};
  for (const auto &[name, list] : lists) {
    SCOPED_TRACE(name);
    const std::string bytes = plistwriting::Binary(list);
    ASSERT_EQ(bytes.compare(0, 8, "bplist00"), 0);
    EXPECT_TRUE(plistwriting::Binary(list) == bytes) << "the same list makes the same file";
    std::string pieces;
    size_t count = 0;
    EXPECT_EQ(CFPropertyListWriteBinary(
                  list, bytes.size(),
                  [&](const void *piece, size_t length) {
                    pieces.append(static_cast<const char *>(piece), length);
                    ++count;
                    return 0;
                  },
                  nullptr),
              0);
    EXPECT_TRUE(pieces == bytes);
    Owned<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
    for (CFOptionFlags options :
         {kCFPropertyListImmutable, kCFPropertyListMutableContainers, kCFPropertyListMutableContainersAndLeaves}) {
      SCOPED_TRACE(options);
      CFErrorRef error = nullptr;
      CFPropertyListFormat format = 0;
      Owned<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, data, options, &format, &error));
      ASSERT_TRUE(read) << (error ? Describe(error) : std::string());
      EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
      EXPECT_TRUE(CFEqual(read, list));
    }
  }
  std::string problem;
  const std::string text = WriteXML(archive, problem);
  EXPECT_LT(plistwriting::Binary(archive).size() * 3, text.size());
}

// The compact form is refused whole, before a byte is handed on, when it
// would pass the longest file allowed (known before it is made: even a list
// whose shared containers would expand past any size is refused at once);
// a value that is no property list is refused the same way, with an error.
TEST(CFPropertyListWriting, TheBinaryFormIsRefusedBeforeAByteWhenItWouldNotFit) {
  Owned<CFArrayRef> archive(testsupport::CreateArchiveLikeList(2000));
  const size_t length = plistwriting::Binary(archive).size();
  size_t handed = 0;
  const auto count = [&handed](const void *, size_t bytes) {
    handed += bytes;
    return 0;
  };
  EXPECT_EQ(CFPropertyListWriteBinary(archive, length - 1, count, nullptr), EFBIG);
  EXPECT_EQ(handed, 0u);
  EXPECT_EQ(CFPropertyListWriteBinary(archive, length, count, nullptr), 0);
  EXPECT_EQ(handed, length);

  // Each level holds the one below twice: 2^80 values, in a few hundred bytes.
  CFMutableArrayRef doubling = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(doubling, CFSTR("leaf"));
  for (int level = 0; level < 80; ++level) {
    CFMutableArrayRef above = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(above, doubling);
    CFArrayAppendValue(above, doubling);
    CFRelease(doubling);
    doubling = above;
  }
  handed = 0;
  EXPECT_EQ(CFPropertyListWriteBinary(doubling, size_t(64) << 20, count, nullptr), EFBIG);
  EXPECT_EQ(handed, 0u);
  CFRelease(doubling);

  Owned<CFMutableDictionaryRef> numbered(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const SInt32 one = 1;
  Owned<CFNumberRef> key(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  CFDictionarySetValue(numbered, key, CFSTR("value"));
  Owned<CFMutableArrayRef> stranger(CFArrayCreateMutableCopy(nullptr, 0, archive));
  Owned<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
  CFArrayAppendValue(stranger, uuid);
  Owned<CFMutableArrayRef> loop(CFArrayCreateMutable(nullptr, 0, nullptr));
  CFArrayAppendValue(loop, loop.get());
  for (CFPropertyListRef broken :
       {static_cast<CFPropertyListRef>(numbered.get()), static_cast<CFPropertyListRef>(stranger.get()),
        static_cast<CFPropertyListRef>(loop.get())}) {
    handed = 0;
    CFErrorRef error = nullptr;
    EXPECT_EQ(CFPropertyListWriteBinary(broken, size_t(64) << 20, count, &error), -1);
    EXPECT_EQ(handed, 0u);
    ASSERT_NE(error, nullptr);
    CFRelease(error);
    EXPECT_EQ(CFPropertyListCreateData(nullptr, broken, kCFPropertyListBinaryFormat_v1_0, 0, nullptr), nullptr);
  }
}
