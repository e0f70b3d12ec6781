// XML property lists are read by a quick reader of the plain form, which gives
// up (and lets expat read the document) on anything else. These tests hold
// the two readings side by side: a document read from memory or from a file
// (quick first) gives exactly what expat alone gives, which is what a stream
// that cannot go back (a pipe) gets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "CFTestSupport.h"
#include "TestFolder.h"

namespace {

using namespace std::string_literals;

// The test of split pieces places its text around this offset, so it has to match the size in
// which the reader takes a file; with another value the tokens would no longer straddle a piece's
// end.
constexpr size_t kPiece = 256 * 1024;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kDocumentType =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// The body goes in unescaped, so a test can pass broken markup, several values or nothing at all.
std::string Xml(const std::string &body) {
  return kDeclaration + kDocumentType + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// The outcome of one reading: a list, or null with the description of the error, kept as text so
// that two refusals can be compared.
struct Reading {
  Owned<CFPropertyListRef> list;
  std::string problem;
};

Reading FromBytes(const std::string &bytes, CFOptionFlags options) {
  Owned<CFDataRef> data(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
  CFErrorRef error = nullptr;
  // The list is made first, which sets error, and the problem starts out empty; the line below
  // fills it in only when there is an error.
  Reading reading{Owned<CFPropertyListRef>(CFPropertyListCreateWithData(nullptr, data, options, nullptr, &error)), {}};
  if (error) reading.problem = Describe(error), CFRelease(error);
  return reading;
}

// The stream must already be open. A length of 0 means reading to its end.
Reading FromStream(CFReadStreamRef stream, CFOptionFlags options) {
  CFErrorRef error = nullptr;
  Reading reading{Owned<CFPropertyListRef>(CFPropertyListCreateWithStream(nullptr, stream, 0, options, nullptr, &error)),
                  {}};
  if (error) reading.problem = Describe(error), CFRelease(error);
  return reading;
}

// A stream that does not open is reported as a failure, but the reading still goes on. The path
// need not name a regular file: FromPipe passes one that leads to a pipe.
Reading FromPath(const std::string &path, CFOptionFlags options) {
  Owned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
  Owned<CFReadStreamRef> stream(CFReadStreamCreateWithFile(nullptr, url));
  EXPECT_TRUE(CFReadStreamOpen(stream));
  Reading reading = FromStream(stream, options);
  CFReadStreamClose(stream);
  return reading;
}

// Through a pipe, which cannot go back to the start: expat alone reads it.
Reading FromPipe(const std::string &bytes, CFOptionFlags options) {
  // The first end is for reading, the second for writing.
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  // A pipe holds only a limited amount, and some documents here are larger than 256 KiB. Writing
  // the whole text before reading would block for good, so the writing runs beside the reading.
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size();) {
      // One write may take only part of the bytes, so the loop goes on from where it stopped.
      const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Closing the writing end is what gives the reader its end of file; left open, the reader
    // would keep waiting for more.
    close(ends[1]);
  });
  Reading reading = FromPath("/proc/self/fd/" + std::to_string(ends[0]), options);
  // The reading end stays open until the writer is done, because writing to a pipe that has no
  // reader raises SIGPIPE.
  writer.join();
  close(ends[0]);
  return reading;
}

// The readings agree: equal values, or both refused with the same problem.
void ExpectSameAsExpat(const std::string &bytes, const Reading &reading, CFOptionFlags options) {
  // Reads the same bytes again with the same options, so a difference can come only from the way
  // they were read.
  const Reading expat = FromPipe(bytes, options);
  // Both must be lists or both refused before the comparisons below make sense. A fatal failure
  // here leaves only this helper, so the caller's loop goes on with its next document.
  ASSERT_EQ(reading.list.get() == nullptr, expat.list.get() == nullptr)
      << "quick: " << (reading.list ? "read" : reading.problem) << "; expat: " << (expat.list ? "read" : expat.problem);
  if (reading.list) {
    EXPECT_TRUE(CFEqual(reading.list, expat.list));
    EXPECT_EQ(CFGetTypeID(reading.list), CFGetTypeID(expat.list));
  } else {
    EXPECT_EQ(reading.problem, expat.problem);
  }
}

// Every form the quick reader takes, and every neighbour of those it must
// leave to expat (each would be read differently, or refused, by expat).
TEST(CFPropertyListXMLReadingTest, DocumentsReadAsExpatReadsThem) {
  // Uses the five predefined entities and a character reference of each kind: decimal 65 is A and
  // hexadecimal 42 is B, so the text ends in AB.
  const std::string plainBody = "<dict><key>a</key><string>x &lt;&gt;&amp;&quot;&apos; &#65;&#x42;</string></dict>";
  // Nothing here says which documents are valid: what expat makes of each one is the expected
  // result. Some bytes are malformed on purpose: ED A0 80 encodes a surrogate, C0 AF is an
  // overlong form, and F4 90 80 80 lies just past the last code point. A literal is split after a
  // hex escape where the next letter would otherwise be taken as another digit, and the s suffix
  // keeps a zero byte in the string.
  const std::vector<std::string> documents = {
      // Prologs.
      Xml(plainBody),
      "<plist version=\"1.0\">" + plainBody + "</plist>",
      "<plist>" + plainBody + "</plist>",
      plainBody,
      "<?xml version='1.0'?><plist>" + plainBody + "</plist>",
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<plist>" + plainBody + "</plist>",
      "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><plist>" + plainBody + "</plist>",
      "<?xml encoding=\"UTF-8\"?><plist>" + plainBody + "</plist>",
      "<?xml version=\"1.1\"?><plist>" + plainBody + "</plist>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf\xE9</string></plist>",
      "<?xml version=\"1.0\"encoding=\"UTF-8\"?><plist/>",
      "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><plist><true/></plist>",
      "<!-- first --><?xml version=\"1.0\"?><plist><true/></plist>",
      "<!-- a comment --><plist><true/></plist>",
      "<?other thing?><plist><true/></plist>",
      "<!DOCTYPE plist><plist><true/></plist>",
      "<!DOCTYPE plist SYSTEM \"plist.dtd\"><plist><true/></plist>",
      "<!DOCTYPE plist PUBLIC \"-//x\" 'y'  ><plist><true/></plist>",
      "<!DOCTYPE plist PUBLIC \"bad\\id\" \"y\"><plist><true/></plist>",
      "<!DOCTYPE plist PUBLIC \"-//x\"><plist><true/></plist>",
      "<!DOCTYPE plist [<!ENTITY e \"boom\">]><plist><string>&e;</string></plist>",
      "<!DOCTYPE plist><!DOCTYPE plist><plist><true/></plist>",
      "<plist><true/></plist><!DOCTYPE plist>",
      "\xEF\xBB\xBF" + Xml("<true/>"),
      "\n\n  " + Xml("<true/>"),
      // Elements and attributes.
      Xml("<array><dict/><array/><string/><true /><false/><data/><string></string></array>"),
      Xml("<string a=\"1\">x</string>"),
      Xml("<string a=\"1\" a=\"2\">x</string>"),
      Xml("<string a=\"1\" b=\"2\">x</string>"),
      Xml("<string a=1>x</string>"),
      Xml("<string a=\"<\">x</string>"),
      Xml("<string a=\"&amp;\">x</string>"),
      Xml("<string\ta = 'q' >x</string >"),
      Xml("<string>x</string\n>"),
      Xml("<string>x</strin>"),
      Xml("<String>x</String>"),
      Xml("<string>x</string"),
      Xml("<array><string>x</array></string>"),
      Xml("<color>red</color>"),
      Xml("<dict><key>k</key><dict><key>k</key><array><integer>1</integer><real>0.5</real>"
          "<date>2101-03-04T05:06:07Z</date><data>AAEC/w==</data></array></dict></dict>"),
      Xml("<dict><key>a</key><true/><key>a</key><false/></dict>"),
      Xml("<dict><key>a</key></dict>"),
      Xml("<array>text<true/></array>"),
      Xml("<array> \t\n <true/> </array>"),
      Xml("<array>&#32;<true/></array>"),
      Xml("<array>&#65;<true/></array>"),
      Xml("<integer>abc</integer>"),
      Xml("<integer>12</integer><integer>13</integer>"),
      "<plist></plist>",
      "<plist><true/>",
      "<plist><true/></plist>  \n",
      "<plist><true/></plist>x",
      "<plist><true/></plist><!-- after -->",
      "<plist><true/></plist><?after?>",
      "<plist><true/></plist><plist/>",
      "<plist><array><true/>",
      "<plist><array><true/></array></pl",
      // Text, references and characters.
      Xml("<string>Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xF0\x9F\x98\x80 \xC2\x85 \xEF\xBF\xBD</string>"),
      Xml("<string>line\r\nbreak</string>"),
      Xml("<string>lone\rreturn</string>"),
      Xml("<string>a&#13;b&#xD;c</string>"),
      Xml("<string>&#0;&#x1;&#x1F;&#xFFFE;&#xFFFF;&#9;</string>"),
      Xml("<string>&#xD800;</string>"),
      Xml("<string>&#x110000;</string>"),
      Xml("<string>&#1114111;&#x10FFFF;</string>"),
      Xml("<string>&#x;</string>"),
      Xml("<string>&#12a;</string>"),
      Xml("<string>&#000000065;</string>"),
      Xml("<string>&nbsp;</string>"),
      Xml("<string>a & b</string>"),
      Xml("<string>a ]] > b ]></string>"),
      Xml("<string>a ]]> b</string>"),
      Xml("<string>x<![CDATA[<&>]]>y</string>"),
      Xml("<string>x<!-- c -->y</string>"),
      Xml("<string>x<?pi?>y</string>"),
      Xml("<string>\x01</string>"),
      Xml("<string>a\x00" "b</string>"s),
      Xml("<string>\xC3</string>"),
      Xml("<string>\xC0\xAF</string>"),
      Xml("<string>\xED\xA0\x80</string>"),
      Xml("<string>\xEF\xBF\xBE</string>"),
      Xml("<string>\xF4\x90\x80\x80</string>"),
      Xml("<string>\xFF</string>"),
      Xml("<key>k</key>"),
      Xml(""),
  };
  for (const std::string &document : documents) {
    SCOPED_TRACE(document);
    // The two ends of the mutability options are enough to cover both kinds of containers and
    // strings.
    for (CFOptionFlags options : {kCFPropertyListImmutable, kCFPropertyListMutableContainersAndLeaves})
      ExpectSameAsExpat(document, FromBytes(document, options), options);
  }
}

// Every single-byte change of a plain document is read as expat reads it.
TEST(CFPropertyListXMLReadingTest, EverySingleByteMutationReadsAsExpatReadsIt) {
  const std::string original = Xml(
      "<dict><key>name</key><string>Dock &amp; Co \xC3\xBC</string><key>n</key><integer>-7</integer>"
      "<key>list</key><array><true/><real>0.5</real><data>AAEC</data></array></dict>");
  // The unchanged document must read, or the mutations would compare little more than one refusal
  // with another.
  ASSERT_TRUE(FromBytes(original, kCFPropertyListImmutable).list);
  std::string mutated = original;
  // Bytes that make tokens, and a few others.
  const std::string values = "<>/&;#x\"'=?!-[] \t\r\n\x00\x01\x80\xC3\xBF\xFF" "aAzZ09"s;
  for (size_t at = 0; at < original.size(); ++at) {
    for (char value : values) {
      // Writing the same byte again would be no mutation.
      if (value == original[at]) continue;
      mutated[at] = value;
      // Goes through unsigned char so that byte 80 is shown as 128 and not as a negative number.
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(static_cast<unsigned char>(value)));
      ExpectSameAsExpat(mutated, FromBytes(mutated, kCFPropertyListImmutable), kCFPropertyListImmutable);
    }
    // Put back before moving on, so that a mutated document differs from the original in exactly
    // one byte.
    mutated[at] = original[at];
  }
}

// A document read from a file comes in pieces: tokens, characters and
// references split by a piece's end at every position read as expat reads
// them.
TEST(CFPropertyListXMLReadingTest, PiecesSplitAnywhereReadAsExpatReadsThem) {
  const std::string folder = testsupport::MakeScratchFolder("xml-pieces");
  const std::string path = folder + "/document.plist";
  const std::string prefix = kDeclaration + "<plist version=\"1.0\"><array><string>";
  // Packs what a piece's end could split: closing brackets, characters of two, three and four
  // bytes, an entity, character references and tags. The last string is left open after two
  // brackets for the ending to complete.
  const std::string tail = "]]\xC3\xBC\xF0\x9F\x98\x80&amp;&#x1F;&#13;</string><dict><key>k\xE2\x80\x93</key><true/></dict>"
                           "<string>]]";
  // The first ending turns the brackets into ]]>, which XML forbids in text; the second makes ]]x,
  // which is plain text.
  for (const std::string &ending : {"></string></array></plist>"s, "x</string></array></plist>"s}) {
    for (size_t shift = 0; shift < 64; ++shift) {
      // The tail begins at kPiece - 48 + shift. At shift 0 the piece ends 48 bytes into the tail,
      // just after the dash in the key; at shift 1 it ends one byte earlier, inside that dash; at
      // shift 48 it ends right before the tail, and later shifts put it in the filler. Changing
      // the prefix moves nothing, since its length is subtracted.
      const std::string filler(kPiece - prefix.size() - 48 + shift, 'a');
      const std::string document = prefix + filler + tail + ending;
      SCOPED_TRACE(testing::Message() << "shift " << shift << ", " << ending);
      testsupport::WriteFile(path, document);
      const Reading fromFile = FromPath(path, kCFPropertyListMutableContainersAndLeaves);
      ExpectSameAsExpat(document, fromFile, kCFPropertyListMutableContainersAndLeaves);
      EXPECT_EQ(fromFile.list.get() != nullptr, ending.starts_with("x")) << "\"]]>\" in text is refused";
    }
  }
}

// A document the quick reader gives up on after its first piece is read
// again from the start of the stream: from the place the stream was at, and
// only up to the length asked for.
TEST(CFPropertyListXMLReadingTest, GivingUpLateReadsTheStreamAgainFromWhereItStarted) {
  // The long string fills two pieces, so the comment that the quick reader does not take turns up
  // well after the first one has been used.
  const std::string document =
      Xml("<array><string>" + std::string(kPiece * 2, 'b') + "</string><!-- late --><true/></array>");
  const std::string garbage = "garbage before";
  // The text on both sides shows a mistake at either end: going back to the very start of the
  // stream would meet the first garbage, and reading past the given length would meet the second.
  const std::string bytes = garbage + document + "garbage after";
  // The stream reads from bytes in place, so that string must outlive it, and the null allocator
  // keeps the stream from freeing memory it does not own.
  Owned<CFReadStreamRef> stream(CFReadStreamCreateWithBytesNoCopy(
      nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
  ASSERT_TRUE(CFReadStreamOpen(stream));
  std::vector<UInt8> skipped(garbage.size());
  // Moves the stream to the first byte of the document; a shorter read would start the list in the
  // wrong place, so the check is fatal.
  ASSERT_EQ(CFReadStreamRead(stream, skipped.data(), static_cast<CFIndex>(skipped.size())), CFIndex(garbage.size()));
  CFErrorRef error = nullptr;
  Owned<CFPropertyListRef> list(CFPropertyListCreateWithStream(
      nullptr, stream, static_cast<CFIndex>(document.size()), kCFPropertyListImmutable, nullptr, &error));
  ASSERT_TRUE(list) << (error ? Describe(error) : "");
  // The long string and the true value: the comment between them adds no item.
  ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(list.get())), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list.get()), 1), kCFBooleanTrue);
  std::vector<UInt8> rest(64);
  // The stream should now stand right behind the document. The buffer is larger than what is left,
  // so anything extra would show up in the comparison.
  const CFIndex left = CFReadStreamRead(stream, rest.data(), static_cast<CFIndex>(rest.size()));
  // A failed read answers -1; raising it to 0 gives an empty string to compare instead of a huge
  // length.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(rest.data()), static_cast<size_t>(std::max<CFIndex>(left, 0))),
            "garbage after");
}

}  // namespace
