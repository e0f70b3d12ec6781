// Property lists read from streams, piece by piece: the same values as from
// the whole bytes, wherever the pieces happen to split a token.
#include <gtest/gtest.h>

#include <filesystem>

#include "CFTestSupport.h"
#include "TestFolder.h"

namespace {

using namespace std::string_literals;

// The size of the pieces in which the reader takes a stream.
constexpr size_t kStreamPiece = 256 * 1024;

const std::string kStreamHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

Owned<CFURLRef> StreamFileURL(const std::string &path) {
  return Owned<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
}

struct StreamRead {
  Owned<CFPropertyListRef> list;
  CFPropertyListFormat format = 0;
  std::string problem;
  CFIndex code = 0;
};

StreamRead ReadStream(CFReadStreamRef stream, CFIndex length = 0,
                      CFOptionFlags options = kCFPropertyListMutableContainersAndLeaves) {
  CFErrorRef error = nullptr;
  CFPropertyListFormat format = 0;
  StreamRead read{
      Owned<CFPropertyListRef>(CFPropertyListCreateWithStream(nullptr, stream, length, options, &format, &error)),
      format, {}, 0};
  EXPECT_NE(read.list.get() == nullptr, error == nullptr) << "a list comes without an error, a refusal with one";
  if (error) {
    read.problem = Describe(error);
    read.code = CFErrorGetCode(error);
    CFRelease(error);
  }
  return read;
}

StreamRead ReadFileStream(const std::string &path, CFOptionFlags options = kCFPropertyListMutableContainersAndLeaves) {
  Owned<CFReadStreamRef> stream(CFReadStreamCreateWithFile(nullptr, StreamFileURL(path)));
  EXPECT_TRUE(CFReadStreamOpen(stream));
  StreamRead read = ReadStream(stream, 0, options);
  CFReadStreamClose(stream);
  return read;
}

Owned<CFPropertyListRef> ReadBytes(const std::string &bytes, CFOptionFlags options) {
  Owned<CFDataRef> data(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
  return Owned<CFPropertyListRef>(CFPropertyListCreateWithData(nullptr, data, options, nullptr, nullptr));
}

std::u16string FirstString(CFPropertyListRef list) {
  return Units(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 0)));
}

// Documents, from files and from memory, read through a stream give what
// their bytes give. Forbidden references (handed to the XML parser in a
// disguise), comments and CDATA sections are put across every position of the
// first piece's end, so that each is split by it once.
TEST(CFStreamTest, StreamsReadWhatTheBytesRead) {
  const std::string folder = testsupport::MakeScratchFolder("streams");
  const std::string fixtures = testsupport::SourceFolderOf(__FILE__) + "/fixtures/";
  std::vector<std::pair<std::string, std::string>> documents;  // name, bytes
  for (const char *name : {"sample.plist", "sample-binary.plist", "small.plist"})
    documents.emplace_back(name, testsupport::ReadFile(fixtures + name));
  const std::string tail = "&#x1;<![CDATA[&#2;]]><!-- &#3; -->&#x1F;&#13;&amp;";
  const std::string prefix = kStreamHeader + "<array><string>";
  // The reader looks at a token only when it lies whole before the last 16
  // bytes of a piece: the shifts cover both that limit and the piece's end.
  for (size_t shift = 0; shift < 48; ++shift) {
    const std::string filler(kStreamPiece - prefix.size() - 40 + shift, 'a');
    documents.emplace_back("split at " + std::to_string(shift),
                           prefix + filler + tail + "</string><string>" + filler + tail + "</string></array></plist>\n");
  }

  for (const auto &[name, bytes] : documents) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    for (CFOptionFlags options : {kCFPropertyListImmutable, kCFPropertyListMutableContainersAndLeaves}) {
      Owned<CFPropertyListRef> expected = ReadBytes(bytes, options);
      ASSERT_TRUE(expected);
      const std::string path = folder + "/document.plist";
      testsupport::WriteFile(path, bytes);
      StreamRead fromFile = ReadFileStream(path, options);
      ASSERT_TRUE(fromFile.list) << fromFile.problem;
      EXPECT_TRUE(CFEqual(fromFile.list, expected));
      EXPECT_EQ(fromFile.format,
                bytes.starts_with("bplist") ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0);

      Owned<CFReadStreamRef> memory(CFReadStreamCreateWithBytesNoCopy(
          nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
      ASSERT_TRUE(CFReadStreamOpen(memory));
      StreamRead fromMemory = ReadStream(memory, 0, options);
      ASSERT_TRUE(fromMemory.list) << fromMemory.problem;
      EXPECT_TRUE(CFEqual(fromMemory.list, expected));
      EXPECT_EQ(CFReadStreamGetStatus(memory), kCFStreamStatusAtEnd);
    }
    if (name.starts_with("split")) {
      Owned<CFPropertyListRef> list = ReadBytes(bytes, kCFPropertyListImmutable);
      const std::u16string text = FirstString(list);
      EXPECT_TRUE(text.ends_with(u"\x01&#2;\x1F\r&"s)) << "references outside CDATA and comments are characters";
    }
  }
}

// A stream is read only up to the length asked for: what follows a document
// (another one, or garbage) is left alone.
TEST(CFStreamTest, ReadsOnlyTheLengthAskedFor) {
  const std::string document = kStreamHeader + "<array><string>one</string></array></plist>\n";
  const std::string bytes = document + "garbage that is no XML <<<";
  Owned<CFReadStreamRef> stream(CFReadStreamCreateWithBytesNoCopy(
      nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
  ASSERT_TRUE(CFReadStreamOpen(stream));
  StreamRead read = ReadStream(stream, static_cast<CFIndex>(document.size()));
  ASSERT_TRUE(read.list) << read.problem;
  EXPECT_EQ(FirstString(read.list), u"one");
  UInt8 rest[64];
  EXPECT_EQ(CFReadStreamRead(stream, rest, sizeof rest), static_cast<CFIndex>(bytes.size() - document.size()));
}

// Streams that cannot give a document are refused with an error that says
// why; a hostile document is refused while it is read, as from bytes.
TEST(CFStreamTest, RefusesWhatCannotBeRead) {
  const std::string folder = testsupport::MakeScratchFolder("streams");

  Owned<CFReadStreamRef> missing(CFReadStreamCreateWithFile(nullptr, StreamFileURL(folder + "/none.plist")));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(CFReadStreamOpen(missing));
  EXPECT_EQ(CFReadStreamGetStatus(missing), kCFStreamStatusError);
  Owned<CFErrorRef> why(CFReadStreamCopyError(missing));
  ASSERT_TRUE(why);
  EXPECT_EQ(CFErrorGetCode(why), ENOENT);
  StreamRead unopened = ReadStream(missing);
  EXPECT_FALSE(unopened.list);
  EXPECT_EQ(unopened.code, kCFPropertyListReadStreamError);

  // A folder opens but cannot be read.
  Owned<CFReadStreamRef> directory(CFReadStreamCreateWithFile(nullptr, StreamFileURL(folder)));
  ASSERT_TRUE(CFReadStreamOpen(directory));
  StreamRead unreadable = ReadStream(directory);
  EXPECT_FALSE(unreadable.list);
  EXPECT_EQ(unreadable.code, kCFPropertyListReadStreamError);

  const std::string deep = kStreamHeader + [] {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<array>";
    return text;
  }();
  const struct {
    const char *name;
    std::string bytes;
    const char *problem;
  } cases[] = {
      {"empty", "", "empty"},
      {"not XML", "hello", "not a property list"},
      {"cut off", kStreamHeader + "<array><string>one</str", "line 4"},
      {"a malformed value after the first piece",
       kStreamHeader + "<array><string>" + std::string(kStreamPiece * 2, 'x') + "</string><integer>abc</integer></array></plist>",
       "malformed integer"},
      {"nested too deep", deep, "nested deeper"},
      {"binary cut off", "bplist00\xD1\x01\x02", "binary"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/bad.plist";
    testsupport::WriteFile(path, c.bytes);
    StreamRead read = ReadFileStream(path);
    EXPECT_FALSE(read.list);
    EXPECT_EQ(read.code, kCFPropertyListReadCorruptError);
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
  }
}

}  // namespace
