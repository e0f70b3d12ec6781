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
