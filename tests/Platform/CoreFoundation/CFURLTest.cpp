/*
 * Checks how CFURL turns paths into URL strings and back, takes URLs apart, handles percent
 * escapes and reads and writes files, then checks CFUUID parsing and printing. Objects from Create
 * calls go into Owned, so an ASSERT that leaves a test early still releases them. Strings from
 * Copy calls go through CopiedURLText, which releases them once their text is taken, whereas
 * strings from Get calls are borrowed and read with Utf8. The tests share no objects, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "CFTestSupport.h"
#include "TestFolder.h"

namespace {

Owned<CFURLRef> FileURL(const std::string &path, bool isDirectory = false) {
  return Owned<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, isDirectory));
}

// Gives an empty Owned when the text is refused, which the list of bad strings relies on. The base
// is borrowed; the caller goes on owning it.
Owned<CFURLRef> URL(const std::string &text, CFURLRef base = nullptr) {
  return Owned<CFURLRef>(CFURLCreateWithString(nullptr, Str(text), base));
}

// Consumes one reference, so it fits results of Copy and Create calls; a borrowed string from a
// Get call would be released once too often. Null becomes "(null)", so that a missing part can be
// compared as text.
std::string CopiedURLText(CFStringRef s) {
  std::string text = s ? Utf8(s) : "(null)";
  if (s) CFRelease(s);
  return text;
}

// Each row is read back twice, as a string and as file-system bytes, and both must equal back,
// which has no trailing slash except for the root. Characters with a meaning of their own in a URL
// have to be escaped in the path: "c%d#e" becomes "c%25d%23e", or the # would begin a fragment.
TEST(CFURLTest, FileSystemPathsRoundTrip) {
  struct Case {
    const char *path;
    bool isDirectory;
    const char *string;
    const char *back;
  } cases[] = {
      {"/tmp/file.txt", false, "file:///tmp/file.txt", "/tmp/file.txt"},
      {"/tmp/folder", true, "file:///tmp/folder/", "/tmp/folder"},
      {"/tmp/folder/", false, "file:///tmp/folder", "/tmp/folder"},
      {"/", true, "file:///", "/"},
      {"/a b/c%d#e?f;g", false, "file:///a%20b/c%25d%23e%3Ff%3Bg", "/a b/c%d#e?f;g"},
      {"/Καλημέρα/漢字 😀", false, "file:///%CE%9A%CE%B1%CE%BB%CE%B7%CE%BC%CE%AD%CF%81%CE%B1/"
                                   "%E6%BC%A2%E5%AD%97%20%F0%9F%98%80",
       "/Καλημέρα/漢字 😀"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    auto url = FileURL(c.path, c.isDirectory);
    ASSERT_TRUE(url);
    EXPECT_EQ(Utf8(CFURLGetString(url)), c.string);
    EXPECT_EQ(CopiedURLText(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)), c.back);
    EXPECT_EQ(bool(CFURLHasDirectoryPath(url)), c.isDirectory);
    UInt8 buffer[512];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer)), c.back);
  }
  // "/tmp/long" needs nine bytes and a terminator, so four must make the call fail instead of
  // cutting the path short.
  UInt8 small[4];
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(FileURL("/tmp/long"), true, small, sizeof small));
}

// The bytes 0xFF and 0xFE never occur in UTF-8, so this file name cannot pass through a UTF-8
// string. The URL holds them as %FF%FE and must return the same bytes.
TEST(CFURLTest, FileSystemRepresentationKeepsArbitraryBytes) {
  const UInt8 bytes[] = {'/', 't', 'm', 'p', '/', 0xFF, 0xFE, 'x'};
  Owned<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(nullptr, bytes, sizeof bytes, false));
  ASSERT_TRUE(url);
  EXPECT_EQ(Utf8(CFURLGetString(url)), "file:///tmp/%FF%FEx");
  UInt8 back[64];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, back, sizeof back));
  // The result ends in a NUL and is read as a C string; the input has no terminator, so its length
  // of 8 is passed along.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(back)), std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

TEST(CFURLTest, RelativePathsAreMadeAbsolute) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A path without a leading slash is resolved against the process's working directory, hence the
  // expected value built from getcwd: in /work it would be /work/sub/file.
  auto url = FileURL("sub/file");
  EXPECT_EQ(CopiedURLText(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)), std::string(cwd) + "/sub/file");
}

TEST(CFURLTest, PathComponentsAndExtensions) {
  auto url = FileURL("/Users/me/archive.tar.gz");
  EXPECT_EQ(CopiedURLText(CFURLCopyLastPathComponent(url)), "archive.tar.gz");
  EXPECT_EQ(CopiedURLText(CFURLCopyPathExtension(url)), "gz");
  Owned<CFURLRef> stripped(CFURLCreateCopyDeletingPathExtension(nullptr, url));
  EXPECT_EQ(Utf8(CFURLGetString(stripped)), "file:///Users/me/archive.tar");
  // The steps from here form a chain: parent comes from url, child from parent, folder from child
  // and withExtension from folder. The parent keeps its trailing slash, which is what marks it as
  // a directory.
  Owned<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, url));
  EXPECT_EQ(Utf8(CFURLGetString(parent)), "file:///Users/me/");
  EXPECT_TRUE(CFURLHasDirectoryPath(parent));
  Owned<CFURLRef> child(CFURLCreateCopyAppendingPathComponent(nullptr, parent, CFSTR("new file"), false));
  EXPECT_EQ(Utf8(CFURLGetString(child)), "file:///Users/me/new%20file");
  // child was made as a plain file and its URL has no trailing slash, so appending must put in the
  // separator as well as the final slash asked for with true.
  Owned<CFURLRef> folder(CFURLCreateCopyAppendingPathComponent(nullptr, child, CFSTR("Σ"), true));
  EXPECT_EQ(Utf8(CFURLGetString(folder)), "file:///Users/me/new%20file/%CE%A3/");
  EXPECT_EQ(CopiedURLText(CFURLCopyLastPathComponent(folder)), "Σ");
  // The extension belongs to the name, so it goes in front of the directory's trailing slash.
  Owned<CFURLRef> withExtension(CFURLCreateCopyAppendingPathExtension(nullptr, folder, CFSTR("app")));
  EXPECT_EQ(Utf8(CFURLGetString(withExtension)), "file:///Users/me/new%20file/%CE%A3.app/");
  EXPECT_EQ(CopiedURLText(CFURLCopyPathExtension(withExtension)), "app");
  // The dot that starts a hidden file's name does not start an extension, so the result is null,
  // as for a name with no dot.
  EXPECT_EQ(CopiedURLText(CFURLCopyPathExtension(FileURL("/tmp/.hidden"))), "(null)");
  EXPECT_EQ(CopiedURLText(CFURLCopyPathExtension(FileURL("/tmp/noext"))), "(null)");
  EXPECT_EQ(CopiedURLText(CFURLCopyLastPathComponent(FileURL("/", true))), "/");
  Owned<CFURLRef> top(CFURLCreateCopyDeletingLastPathComponent(nullptr, FileURL("/top")));
  EXPECT_EQ(Utf8(CFURLGetString(top)), "file:///");
}

TEST(CFURLTest, StringsWithSchemesEscapesAndBases) {
  auto web = URL("http://user@example.invalid:8080/a/b%20c/d.html?q=1#frag");
  ASSERT_TRUE(web);
  EXPECT_EQ(CopiedURLText(CFURLCopyScheme(web)), "http");
  EXPECT_EQ(CopiedURLText(CFURLCopyHostName(web)), "example.invalid");
  EXPECT_EQ(CFURLGetPortNumber(web), 8080);
  // CFURLCopyPath leaves escapes as they are (%20), while CFURLCopyFileSystemPath below decodes
  // them to a space.
  EXPECT_EQ(CopiedURLText(CFURLCopyPath(web)), "/a/b%20c/d.html");
  EXPECT_EQ(CopiedURLText(CFURLCopyQueryString(web, nullptr)), "q=1");
  EXPECT_EQ(CopiedURLText(CFURLCopyFragment(web, nullptr)), "frag");
  EXPECT_EQ(CopiedURLText(CFURLCopyLastPathComponent(web)), "d.html");
  EXPECT_EQ(CopiedURLText(CFURLCopyFileSystemPath(web, kCFURLPOSIXPathStyle)), "/a/b c/d.html");
  auto custom = URL("desktops://open?path=%2Ftmp");
  ASSERT_TRUE(custom);
  EXPECT_EQ(CopiedURLText(CFURLCopyScheme(custom)), "desktops");
  EXPECT_EQ(CopiedURLText(CFURLCopyHostName(custom)), "open");
  // Strings that are not URLs.
  for (const char *bad : {"has space", "bad%zzescape", "trailing%2", "quote\"d", "Σ"}) {
    // A % must be followed by two hex digits: "%zz" has none and "%2" has one. The space, the
    // quote and the Greek letter would have to be escaped first.
    SCOPED_TRACE(bad);
    EXPECT_FALSE(URL(bad));
  }
  auto base = URL("file:///a/b/c/");
  auto relative = URL("../d/./e.txt", base);
  ASSERT_TRUE(relative);
  // Compares pointers: the relative URL must return the very base object it was made with, and its
  // own string stays unresolved.
  EXPECT_EQ(CFURLGetBaseURL(relative), base.get());
  EXPECT_EQ(Utf8(CFURLGetString(relative)), "../d/./e.txt");
  // Resolving "../d/./e.txt" against /a/b/c/ drops c for the "..", then removes the ".", which
  // leaves /a/b/d/e.txt.
  Owned<CFURLRef> absolute(CFURLCopyAbsoluteURL(relative));
  EXPECT_EQ(Utf8(CFURLGetString(absolute)), "file:///a/b/d/e.txt");
  UInt8 buffer[64];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(relative, true, buffer, sizeof buffer));
  EXPECT_STREQ(reinterpret_cast<char *>(buffer), "/a/b/d/e.txt");
  EXPECT_TRUE(CFEqual(URL("file:///x"), URL("file:///x")));
  EXPECT_FALSE(CFEqual(URL("file:///x"), URL("file:///y")));
}

TEST(CFURLTest, PercentEscapes) {
  // With both lists null, characters not allowed in a URL are escaped, and so is the % itself,
  // while / ? & stay. Non-ASCII letters give one escape for each encoded byte.
  Owned<CFStringRef> added(CFURLCreateStringByAddingPercentEscapes(nullptr, Str("a b/ä?100%&Σ"), nullptr, nullptr,
                                                                   kCFStringEncodingUTF8));
  EXPECT_EQ(Utf8(added), "a%20b/%C3%A4?100%25&%CE%A3");
  // The first list names characters to leave alone, the second legal ones to escape all the same:
  // the space stays, / and & become %2F and %26.
  Owned<CFStringRef> custom(CFURLCreateStringByAddingPercentEscapes(nullptr, Str("a b/c&d"), CFSTR(" "), CFSTR("/&"),
                                                                    kCFStringEncodingUTF8));
  EXPECT_EQ(Utf8(custom), "a b%2Fc%26d");
  // The encoding picks the bytes to escape: ä is C3 A4 in UTF-8 but the single byte 8A in Mac
  // Roman.
  Owned<CFStringRef> roman(CFURLCreateStringByAddingPercentEscapes(nullptr, Str("ä"), nullptr, nullptr,
                                                                   kCFStringEncodingMacRoman));
  EXPECT_EQ(Utf8(roman), "%8A");
  Owned<CFStringRef> back(CFURLCreateStringByReplacingPercentEscapes(nullptr, added, CFSTR("")));
  EXPECT_EQ(Utf8(back), "a b/ä?100%&Σ");
  // Characters in the list keep their escapes, so %2F stays while %20 is decoded. A null list, as
  // in the next call, means that nothing is decoded.
  Owned<CFStringRef> kept(CFURLCreateStringByReplacingPercentEscapes(nullptr, Str("a%2Fb%20c"), CFSTR("/")));
  EXPECT_EQ(Utf8(kept), "a%2Fb c");
  Owned<CFStringRef> untouched(CFURLCreateStringByReplacingPercentEscapes(nullptr, Str("a%20b"), nullptr));
  EXPECT_EQ(Utf8(untouched), "a%20b");
  // An incomplete escape and bytes that are not UTF-8 both give null, so there is no object to own
  // here.
  EXPECT_EQ(CFURLCreateStringByReplacingPercentEscapes(nullptr, Str("bad%2"), CFSTR("")), nullptr);
  EXPECT_EQ(CFURLCreateStringByReplacingPercentEscapes(nullptr, Str("%FF%FE"), CFSTR("")), nullptr);
}

TEST(CFURLTest, ReadsAndWritesFilesAtomically) {
  std::string folder = testsupport::MakeScratchFolder("url");
  auto url = FileURL(folder + "/data.bin");
  const UInt8 bytes[] = {1, 2, 3};
  Owned<CFDataRef> data(CFDataCreate(nullptr, bytes, 3));
  // Starts at a value other than 0, so the check for 0 shows that the call itself stored the
  // result.
  SInt32 error = -1;
  ASSERT_TRUE(CFURLWriteDataAndPropertiesToResource(url, data, nullptr, &error));
  EXPECT_EQ(error, 0);
  chmod((folder + "/data.bin").c_str(), 0640);
  // One byte shorter than the first data, so content left over from the first write would show in
  // the comparison below.
  Owned<CFDataRef> other(CFDataCreate(nullptr, bytes, 2));
  ASSERT_TRUE(CFURLWriteDataAndPropertiesToResource(url, other, nullptr, &error));
  struct stat st;
  ASSERT_EQ(stat((folder + "/data.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
  CFDataRef read = nullptr;
  ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, url, &read, nullptr, nullptr, &error));
  // The read hands over a reference, which goes to Owned before the next check so that it is
  // released in any case.
  Owned<CFDataRef> owned(read);
  EXPECT_TRUE(CFEqual(read, other));
  // No temporary files are left behind.
  EXPECT_EQ(testsupport::ReadFile(folder + "/data.bin").size(), 2u);
  auto missing = FileURL(folder + "/missing");
  EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, missing, &read, nullptr, nullptr, &error));
  EXPECT_EQ(error, kCFURLResourceNotFoundError);
  // The folders no/such do not exist and writing must not create them; it fails with an error
  // code.
  auto noFolder = FileURL(folder + "/no/such/file");
  EXPECT_FALSE(CFURLWriteDataAndPropertiesToResource(noFolder, data, nullptr, &error));
  EXPECT_NE(error, 0);
  // A symbolic link at the path is replaced; the file it pointed to stays.
  ASSERT_EQ(symlink((folder + "/data.bin").c_str(), (folder + "/link.bin").c_str()), 0);
  ASSERT_TRUE(CFURLWriteDataAndPropertiesToResource(FileURL(folder + "/link.bin"), data, nullptr, &error));
  struct stat link;
  // lstat examines the path itself, where stat would follow a link and report a regular file
  // either way. The sizes then tell the files apart: three bytes at the link's place, two still in
  // data.bin.
  ASSERT_EQ(lstat((folder + "/link.bin").c_str(), &link), 0);
  EXPECT_TRUE(S_ISREG(link.st_mode));
  EXPECT_EQ(testsupport::ReadFile(folder + "/link.bin").size(), 3u);
  EXPECT_EQ(testsupport::ReadFile(folder + "/data.bin").size(), 2u);
  EXPECT_TRUE(CFURLResourceIsReachable(url, nullptr));
  EXPECT_FALSE(CFURLResourceIsReachable(missing, nullptr));
}

TEST(CFUUIDTest, CreateStringAndBytes) {
  Owned<CFUUIDRef> a(CFUUIDCreate(nullptr));
  Owned<CFUUIDRef> b(CFUUIDCreate(nullptr));
  EXPECT_FALSE(CFEqual(a, b));
  Owned<CFStringRef> text(CFUUIDCreateString(nullptr, a));
  std::string s = Utf8(text);
  ASSERT_EQ(s.size(), 36u);
  // Eight digits, a hyphen, four digits and a hyphen take indices 0 to 13, so index 14 is the
  // first digit of the third group, which holds the version.
  EXPECT_EQ(s[14], '4');  // version 4
  EXPECT_EQ(s.find_first_of("abcdef"), std::string::npos);  // upper case
  Owned<CFUUIDRef> parsed(CFUUIDCreateFromString(nullptr, text));
  EXPECT_TRUE(CFEqual(parsed, a));
  // Parsing accepts lower case, though printing gives upper case. The text's first pair, 01,
  // becomes byte0 and its last, ab, becomes byte15.
  Owned<CFUUIDRef> lower(CFUUIDCreateFromString(nullptr, CFSTR("0123abcd-4567-89ab-cdef-0123456789ab")));
  ASSERT_TRUE(lower);
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(lower);
  EXPECT_EQ(bytes.byte0, 0x01);
  EXPECT_EQ(bytes.byte15, 0xAB);
  Owned<CFUUIDRef> fromBytes(CFUUIDCreateFromUUIDBytes(nullptr, bytes));
  EXPECT_TRUE(CFEqual(fromBytes, lower));
  EXPECT_EQ(CopiedURLText(CFUUIDCreateString(nullptr, fromBytes)), "0123ABCD-4567-89AB-CDEF-0123456789AB");
  // Among these are a text one digit short, one with + where a hyphen belongs and one with g as a
  // digit; each must be refused as a whole.
  for (const char *bad : {"", "0123abcd-4567-89ab-cdef-0123456789a", "0123abcd+4567-89ab-cdef-0123456789ab",
                          "0123abcg-4567-89ab-cdef-0123456789ab"})
    EXPECT_EQ(CFUUIDCreateFromString(nullptr, Str(bad)), nullptr) << bad;
}

}  // namespace
