/*
 * Checks how dropped or pasted content becomes a file: which kind it is taken for, what name it
 * gets, and what ends up in the data and resource forks. FileCreationTest gives a test its own
 * scratch folder and gathers the messages of presented errors, so a test can check both the file
 * and what the user was told. Item builds pasteboard content, Describe flattens the attributes
 * derived from it, and Resource reads a fork back. The naming rules are checked alone first, then
 * through the CreateNew functions, and at the end the path from pasteboard item to finished file
 * is run as one.
 */
#include "FileCreationUtilities.h"

#include <AppKit/NSPasteboard.h>
#include <Foundation/NSError.h>
#include <Carbon/MacMemory.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <map>
#include <optional>

#include "CarbonUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "TArrayUnit.h"
#include "StdoutCapture.h"
#include "TBinaryResourceUnit.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "Testing/FileCreationUtilitiesTesting.h"

using namespace FileCreationUtilities;

namespace {

// The cast to NSString is unchecked, so just strings may be passed; Describe sorts out data and
// numbers before it calls this.
std::string CreationText(const NSObject *text) {
  return text ? std::string(static_cast<const NSString *>(text)->UTF8String()) : std::string("(nil)");
}

// Fixture with an empty folder per test, known both as a path and as an FSRef. Names already in
// use are set up with Touch, and whatever the code under test reports to the user lands in errors,
// in order.
class FileCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("drops");
    ref = NSStringFileObjectUtilities::fsRef(S(folder));
    SetErrorPresenter([this](NSError *error) { errors.push_back(CreationText(error->localizedDescription())); });
  }
  // The presenter captures this and would otherwise outlive the fixture, so it has to be taken
  // away before the object goes.
  void TearDown() override { SetErrorPresenter(nullptr); }

  // Yields a bare name, not a path, and creates nothing. A null extension stays null, meaning that
  // the name brings its own or has none.
  std::string Unique(const std::string &name, const char *extension, bool copy = false, TTypeArray *taken = nullptr) {
    return CreationText(UniqueFileNameForDirectory(ref, S(name), extension ? S(extension) : nullptr, copy, taken));
  }
  void Touch(const std::string &name) { testsupport::WriteFile(folder + "/" + name, ""); }
  // Only the folder's own items: nothing was written outside it.
  static std::string Folder(const std::string &path) { return path.substr(0, path.find_last_of('/')); }

  std::string folder;
  FSRef ref;
  std::vector<std::string> errors;
};

// The resource of the type with id 256, when the file has one.
std::optional<std::string> Resource(const std::string &path, const char *type) {
  OSErr error = 0;
  // The object is released whether or not the open worked, while Close runs just for an open file
  // and before the release. A missing resource gives nullopt, which keeps it apart from an empty
  // one.
  TBinaryResource *resources = TBinaryResource::Create(NSStringFileObjectUtilities::fsRef(S(path)), error);
  std::optional<std::string> bytes;
  if (error == 0) {
    if (Ptr copy = resources->CopyIndexed(CarbonUtilities::FCC(type), 256)) {
      // The length comes from the block, so zero bytes inside UTF-16 text survive; a plain C
      // string would end at the first of them.
      bytes = std::string(copy, GetPtrSize(copy));
      DisposePtr(copy);
    }
    resources->Close();
  }
  resources->Release();
  return bytes;
}

// Measures the data fork alone. -1 stands for a file that can't be examined, so a missing file
// doesn't pass for an empty one.
off_t FileSize(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST_F(FileCreationTest, UniqueNamesTable) {
  Touch("notes 1.txt");
  Touch("Photo 8.jpg");
  // A number already in the name is counted up: "Photo 7.jpg" tries 8, which is taken, and settles
  // on 9. An extra extension goes behind the name's own, with the number before both, as in "index
  // 1.html.webloc". "Untitled 1" comes out twice because asking for a name doesn't reserve it.
  const struct {
    std::string name;
    const char *extension;
    std::string expected;
  } cases[] = {
      {"Untitled", nullptr, "Untitled 1"},
      {"notes.txt", nullptr, "notes 2.txt"},
      {"Home", "webloc", "Home 1.webloc"},
      {"index.html", "webloc", "index 1.html.webloc"},
      {"Photo 7.jpg", nullptr, "Photo 9.jpg"},
      {"Trailing   ", "txt", "Trailing 1.txt"},
      // Names that are no single component stay in the folder.
      {"../../etc/passwd", nullptr, "etcpasswd 1"},
      {"A/B testing", "txt", "AB testing 1.txt"},
      {"..", nullptr, "Untitled 1"},
  };
  StdoutCapture out;
  for (const auto &c : cases) EXPECT_EQ(Unique(c.name, c.extension), c.expected) << c.name;
  EXPECT_EQ(out.Text(), "") << "the program's standard output is the dock's log";
}

TEST_F(FileCreationTest, CopyModeNamesAndTakenPaths) {
  // In copy mode the first candidate carries no number; counting starts at 1 once "Report copy" is
  // in use.
  EXPECT_EQ(Unique("Report", nullptr, true), "Report copy");
  TTypeArray *taken = TTypeArray::Create();
  // The list holds full paths, and this one doesn't exist on disk. A name is refused if it is
  // listed or present in the folder: the list rules out "Report copy", the touched file then rules
  // out "Report copy 1".
  taken->AppendStringValue(ShortString(folder + "/Report copy"));
  EXPECT_EQ(Unique("Report", nullptr, true, taken), "Report copy 1");
  Touch("Report copy 1");
  EXPECT_EQ(Unique("Report", nullptr, true, taken), "Report copy 2");
  // A name that already ends in "copy" and a number is counted on from 4 to 5 and doesn't gain a
  // second "copy".
  EXPECT_EQ(Unique("Report copy 4.txt", nullptr, true), "Report copy 5.txt");
  taken->Release();

  // A long name leaves room for its number and extensions.
  const std::string name = Unique(std::string(250, 'x') + ".txt", "webloc");
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 13), " 1.txt.webloc");
  // So does a name whose extension alone would take the room.
  for (const char *extension : {(const char *)nullptr, "webloc"}) {
    // Already 254 bytes long, so even " 1" is too much. Here the long tail is cut like ordinary
    // name text; the rfind from position 0 is a prefix test that would fail for "a 1.eee".
    const std::string longExtension = Unique("a." + std::string(252, 'e'), extension);
    EXPECT_LE(longExtension.size(), 255u) << longExtension.size();
    EXPECT_EQ(longExtension.rfind("a.eee", 0), 0u);
  }
}

TEST(FileCreationNames, PreviewNamesTable) {
  // The text is cut to 24 characters before it is trimmed: the two leading spaces of the "Meeting
  // notes" row count towards the limit, which leaves 22 characters. Line breaks turn into spaces,
  // slashes and leading dots drop out, and when nothing is left the name is "Untitled".
  const struct {
    const char *text;
    std::string expected;
  } cases[] = {
      {nullptr, "Untitled"},
      {"", "Untitled"},
      {"     .hidden", "hidden"},
      {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvwx"},
      {"  Meeting notes\nsecond line", "Meeting notes second l"},
      {"../../outside", "outside"},
      {"A/B testing", "AB testing"},
      {"..", "Untitled"},
      {"   \n\t  ", "Untitled"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CreationText(GetPreviewNameFromText(c.text ? S(c.text) : nullptr)), c.expected) << (c.text ? c.text : "(nil)");
  }
}

// The bytes are stored with their explicit length under the given type, so binary content such as
// the PNG signature goes in unchanged.
NSPasteboardItem *Item(std::initializer_list<std::pair<const char *, std::string>> entries) {
  NSPasteboardItem *item = NSPasteboardItem::item();
  for (const auto &[type, bytes] : entries)
    item->setDataForType(NSData::dataWithBytesLength(bytes.data(), bytes.size()), S(type));
  return item;
}

// Walks a fixed list of keys, so the text doesn't depend on the dictionary's own order, and a key
// without a value leaves no trace. Data appears as its length, such as "8B", which is enough to
// tell that the bytes were carried over.
std::string Describe(NSDictionary *attributes) {
  std::string out;
  for (const char *key : {"type", "promisedContent", "richText", "plainText", "extension", "fileName", "data", "url"}) {
    NSObject *value = attributes->objectForKey(S(key));
    if (!value) continue;
    out += std::string(out.empty() ? "" : " ") + key + "=";
    if (value->isKindOfClass<NSData>())
      out += std::to_string(static_cast<NSData *>(value)->length()) + "B";
    else if (value->isKindOfClass<NSNumber>())
      out += CreationText(static_cast<NSNumber *>(value)->stringValue());
    else
      out += CreationText(value);
  }
  return out;
}

TEST(FileCreationAttributes, EveryKindOfDroppedContent) {
  const std::string png = "\x89PNG....";
  // Image data wins over an address that comes with it: the address then lends just the file name,
  // and no url key is set. "photo.jpg" keeps its own extension, whereas "photo" and "page.php"
  // have no image extension and get png from the data's type. Promised content is marked by
  // promisedContent=1 and no data, and an unknown type yields no attributes at all.
  const struct {
    NSPasteboardItem *item;
    std::string expected;
  } cases[] = {
      {Item({{"public.rtf", "{\\rtf1 Hi}"}, {"public.utf8-plain-text", "Hi"}}), "type=1 richText=10B plainText=Hi"},
      {Item({{"public.url", "https://example.org/page.html"}, {"public.url-name", "Example Page"}}),
       "type=3 fileName=Example Page url=https://example.org/page.html"},
      {Item({{"public.url", "https://example.org/docs/page.html"}}), "type=3 fileName=page url=https://example.org/docs/page.html"},
      {Item({{"public.url", "https://example.org/x"}, {"public.url-name", "../../etc/A/B: report"}}),
       "type=3 fileName=etcAB report url=https://example.org/x"},
      {Item({{"public.png", png}, {"public.url", "https://example.org/photo.jpg"}}), "type=2 fileName=photo.jpg data=8B"},
      {Item({{"public.png", png}, {"public.url", "https://example.org/images/photo"}}),
       "type=2 extension=png fileName=photo data=8B"},
      {Item({{"public.png", png}, {"public.url", "https://example.org/page.php"}}),
       "type=2 extension=png fileName=page.php data=8B"},
      {Item({{"public.png", png}}), "type=2 extension=png fileName=Untitled data=8B"},
      {Item({{"com.apple.pasteboard.promised-file-content-type", "com.apple.mail.email"}}), "type=4 promisedContent=1"},
      {Item({{"com.apple.pasteboard.promised-file-content-type", "com.apple.ical.ics"}}), "type=5 promisedContent=1"},
      {Item({{"public.vcard", "BEGIN:VCARD"}}), "type=6 promisedContent=1"},
      {Item({{"com.apple.pasteboard.promised-file-content-type", "public.jpeg"}}), "type=2 promisedContent=1"},
      {Item({{"com.apple.pasteboard.promised-file-content-type", "public.zip-archive"}}), "type=7 promisedContent=1"},
      {Item({{"public.utf8-plain-text", "Just words"}}), "type=1 plainText=Just words"},
      {Item({{"com.example.unknown", "?"}}), ""},
  };
  for (const auto &c : cases) EXPECT_EQ(Describe(FileCreationAttributesForPasteboardItem(c.item)), c.expected);
}

TEST_F(FileCreationTest, ClippingsHoldTheirTextInResources) {
  NSString *path = CreateNewClipping(ref, S("Café au lait"), nullptr, nullptr, nullptr);
  ASSERT_NE(path, nullptr);
  const std::string file = CreationText(path);
  EXPECT_EQ(file, folder + "/Café au lait 1.textClipping");
  // The data fork stays empty because the text lives in the resources, so a plain read of the file
  // shows nothing.
  EXPECT_EQ(FileSize(file), 0);
  EXPECT_TRUE(NSStringFileObjectUtilities::isExtensionHidden(path));
  EXPECT_EQ(Resource(file, "utf8").value_or("-"), "Café au lait");
  EXPECT_EQ(Resource(file, "TEXT").value_or("-"), "Caf\x8E au lait");  // Mac Roman
  const std::string utxt = Resource(file, "utxt").value_or("");
  // Twelve characters at two bytes each. The size is asserted first because the next check reads
  // two bytes at offset 6, the fourth character, and compares them in the machine's own byte
  // order.
  ASSERT_EQ(utxt.size(), 24u);
  EXPECT_EQ(*reinterpret_cast<const UniChar *>(utxt.data() + 6), 0x00E9);
  EXPECT_FALSE(Resource(file, "RTF ").has_value());

  // Text beyond Mac Roman: no single-byte copy.
  const std::string wide = CreationText(CreateNewClipping(ref, S("Ω≈ç √∫ 漢字"), nullptr, nullptr, S("wide")));
  EXPECT_EQ(wide, folder + "/wide 1.textClipping");
  EXPECT_FALSE(Resource(wide, "TEXT").has_value());
  EXPECT_EQ(Resource(wide, "utf8").value_or("-"), "Ω≈ç √∫ 漢字");

  // RTF alone: only 'RTF ', named from the document's text.
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Quarterly \\'e9tude\\par more}";
  const std::string rich = CreationText(CreateNewClipping(ref, nullptr, NSData::dataWithBytesLength(rtf.data(), rtf.size()), nullptr, nullptr));
  EXPECT_EQ(rich, folder + "/Quarterly étude more 1.textClipping");
  EXPECT_EQ(Resource(rich, "RTF ").value_or("-"), rtf);
  EXPECT_FALSE(Resource(rich, "utf8").has_value());
  EXPECT_FALSE(Resource(rich, "utxt").has_value());
}

// A clipping is written whole or not at all: text whose resource fork would
// be larger than a sidecar is read back is refused before anything is
// written, the user told why; the largest that fits reads back whole.
TEST_F(FileCreationTest, AClippingLargerThanItsForkHoldsIsRefusedBeforeAnythingIsWritten) {
  // ASCII keeps four bytes a character (UTF-8, Mac Roman and two of UTF-16),
  // CJK five (three of UTF-8, none of Mac Roman, two of UTF-16).
  auto repeated = [](const std::string &unit, size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  // Integer division rounds down, so these are the largest character counts that fit, and one more
  // character exceeds the limit.
  const size_t ascii = kClippingSizeLimit / 4, wide = kClippingSizeLimit / 5;
  struct Case {
    const char *name;
    std::string text;
    bool fits;
  } cases[] = {
      {"ascii at the limit", std::string(ascii, 'a'), true},
      {"ascii past the limit", std::string(ascii + 1, 'a'), false},
      {"wide at the limit", repeated("\xE6\xBC\xA2", wide), true},
      {"wide past the limit", repeated("\xE6\xBC\xA2", wide + 1), false},
      {"fifty megabytes", std::string(50 << 20, 'x'), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NSString *text = S(c.text);
    // The check on its own and the creation below must agree, so a caller can ask ClippingFits
    // beforehand.
    EXPECT_EQ(ClippingFits(text, nullptr), c.fits);
    // Emptied per case, so that a refused text can be held to exactly one message and an accepted
    // one to none.
    errors.clear();
    NSString *path = CreateNewClipping(ref, text, nullptr, nullptr, S(c.name));
    const std::string file = folder + "/" + c.name + " 1.textClipping";
    if (c.fits) {
      ASSERT_NE(path, nullptr);
      // length() counts UTF-16 units of two bytes each, so an equal size shows that nothing was
      // cut off.
      EXPECT_EQ(Resource(file, "utxt").value_or("").size(), 2 * text->length()) << "not read back whole";
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(path, nullptr);
      EXPECT_FALSE(std::filesystem::exists(file));
      // The resource fork is kept in a side file named "._" plus the file name; a refusal must not
      // leave that behind either.
      EXPECT_FALSE(std::filesystem::exists(folder + "/._" + c.name + " 1.textClipping"));
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors.back().find("larger than a clipping holds"), std::string::npos) << errors.back();
    }
  }
}

TEST_F(FileCreationTest, WebLocationsKeepTheCallersName) {
  Touch("News 1.webloc");
  // The touched file occupies number 1, so this one becomes "News 2". The address is stored in the
  // property list and again under 'url ' and 'TEXT', while 'urln' holds the title as the caller
  // gave it, without the number.
  NSString *path = CreateNewURL(ref, S("https://example.org/news"), S("News"));
  ASSERT_NE(path, nullptr);
  const std::string file = CreationText(path);
  EXPECT_EQ(file, folder + "/News 2.webloc");
  NSDictionary *plist = NSDictionary::dictionaryWithContentsOfFile(path);
  ASSERT_NE(plist, nullptr);
  EXPECT_EQ(CreationText(plist->objectForKey(S("URL"))), "https://example.org/news");
  EXPECT_EQ(Resource(file, "url ").value_or("-"), "https://example.org/news");
  EXPECT_EQ(Resource(file, "TEXT").value_or("-"), "https://example.org/news");
  EXPECT_EQ(Resource(file, "urln").value_or("-"), "News");
  EXPECT_TRUE(NSStringFileObjectUtilities::isExtensionHidden(path));

  // A hostile title names a file inside the folder; 'urln' keeps the title.
  const std::string hostile = CreationText(CreateNewURL(ref, S("https://example.org/x"), S("../../../tmp/evil")));
  EXPECT_EQ(Folder(hostile), folder);
  EXPECT_EQ(hostile, folder + "/tmpevil 1.webloc");
  EXPECT_EQ(Resource(hostile, "urln").value_or("-"), "../../../tmp/evil");

  // Without its resource fork: the property list alone, no side file.
  const std::string plain = CreationText(CreateNewURL(ref, S("https://example.org/plain"), S("Plain"), false));
  EXPECT_EQ(plain, folder + "/Plain 1.webloc");
  EXPECT_FALSE(std::filesystem::exists(folder + "/._Plain 1.webloc"));
  NSDictionary *alone = NSDictionary::dictionaryWithContentsOfFile(S(plain));
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(CreationText(alone->objectForKey(S("URL"))), "https://example.org/plain");
  EXPECT_TRUE(NSStringFileObjectUtilities::isExtensionHidden(S(plain)));
}

TEST_F(FileCreationTest, TextRichTextDataFilesAndFolders) {
  // The first 24 characters end in "mil", and the colon is then dropped from the name. The
  // contents keep the text in full.
  const std::string text = CreationText(CreateNewTextFile(ref, S("Shopping list: eggs, milk"), nullptr, NSUTF8StringEncoding));
  EXPECT_EQ(text, folder + "/Shopping list eggs, mil 1.txt");
  EXPECT_EQ(testsupport::ReadFile(text), "Shopping list: eggs, milk");
  EXPECT_EQ(CreationText(CreateNewTextFile(ref, nullptr, S("empty"), NSUTF8StringEncoding)), folder + "/empty 1.txt");
  EXPECT_EQ(FileSize(folder + "/empty 1.txt"), 0);

  const std::string rtf = "{\\rtf1\\ansi \\b Bold\\b0  move}";
  // For rich text the document's own words win over the name passed in; the name "ignored" doesn't
  // appear.
  const std::string rich = CreationText(CreateNewRichTextFile(ref, NSData::dataWithBytesLength(rtf.data(), rtf.size()), S("ignored")));
  EXPECT_EQ(rich, folder + "/Bold move 1.rtf");
  EXPECT_EQ(testsupport::ReadFile(rich), rtf);

  const std::string data = CreationText(CreateNewFile(ref, NSData::dataWithBytesLength("GIF89a", 6), S("../anim"), S("gif")));
  EXPECT_EQ(data, folder + "/anim 1.gif");
  EXPECT_EQ(testsupport::ReadFile(data), "GIF89a");
  EXPECT_TRUE(NSStringFileObjectUtilities::isExtensionHidden(S(data)));

  // The first folder exists on disk when the second is asked for, which moves the second on to
  // number 2.
  EXPECT_EQ(CreationText(CreateNewFolder(ref)), folder + "/Untitled 1");
  EXPECT_EQ(CreationText(CreateNewFolder(ref)), folder + "/Untitled 2");
  EXPECT_TRUE(errors.empty());
}

// A full stop among the first words of a text names no extension: the
// number goes after the words, and the file's own extension stays last.
TEST_F(FileCreationTest, FilesNamedAfterTextKeepTheirFullStopsInTheName) {
  // The same text twice shows the counting: 24 characters end after "Call" and a space, the space
  // is trimmed, and the second file gets 2. "notes.md" becomes "notes.md 1.txt", unlike
  // UniqueFileNameForDirectory, which puts the number of "notes.txt" before its extension.
  const struct {
    const char *text;
    const char *expected;
  } rows[] = {
      {"Buy milk and eggs. Call Anna at 5pm.", "Buy milk and eggs. Call 1.txt"},
      {"Buy milk and eggs. Call Anna at 5pm.", "Buy milk and eggs. Call 2.txt"},
      {"v2.0 release notes", "v2.0 release notes 1.txt"},
      {"notes.md", "notes.md 1.txt"},
  };
  for (const auto &row : rows)
    EXPECT_EQ(CreationText(CreateNewTextFile(ref, S(row.text), nullptr, NSUTF8StringEncoding)),
              folder + "/" + row.expected)
        << row.text;
  const std::string rtf = "{\\rtf1\\ansi Dr. Smith called}";
  EXPECT_EQ(CreationText(CreateNewRichTextFile(ref, NSData::dataWithBytesLength(rtf.data(), rtf.size()), nullptr)),
            folder + "/Dr. Smith called 1.rtf");
  EXPECT_EQ(CreationText(CreateNewClipping(ref, S("See p. 12 of the report"), nullptr, nullptr, nullptr)),
            folder + "/See p. 12 of the report 1.textClipping");
  EXPECT_EQ(CreationText(CreateNewURL(ref, S("https://example.com/"), S("Example.com - Home"))),
            folder + "/Example.com - Home 1.webloc");
  EXPECT_TRUE(errors.empty());
}

// A link named after its address takes its page's title later: the file
// moves with its resource fork to a unique name for the title, in its folder.
TEST_F(FileCreationTest, AWebLocationIsRenamedAfterItsTitle) {
  EXPECT_EQ(CreationText(NameForWebAddress(S("http://127.0.0.1:8080/menu"))), "menu");
  EXPECT_EQ(CreationText(NameForWebAddress(S("https://example.org/docs/page.html"))), "page");
  EXPECT_EQ(CreationText(NameForWebAddress(nullptr)), "Untitled");

  // Takes number 1 of the first title below, so that the rename has to go on to 2.
  Touch("Harbour Lights Bakery 1.webloc");
  const std::string old = CreationText(CreateNewURL(ref, S("http://127.0.0.1:8080/menu"), S("menu")));
  ASSERT_EQ(old, folder + "/menu 1.webloc");
  const struct {
    const char *title;
    std::string expected;  // empty: not renamed
  } rows[] = {
      {"  Harbour Lights Bakery\n", "Harbour Lights Bakery 2.webloc"},
      {"Example.com - Home", "Example.com - Home 1.webloc"},
      {"../../tmp/evil", "tmpevil 1.webloc"},
      {"   ", ""},
      {nullptr, ""},
  };
  std::string path = old;
  // The rows form a chain: path follows the file, so a row renames what the one before it left. A
  // blank or null title answers null and leaves the file where it is, ready for the next row.
  for (const auto &row : rows) {
    NSString *renamed = RenameURLAfterTitle(S(path), row.title ? S(row.title) : nullptr);
    if (row.expected.empty()) {
      EXPECT_EQ(renamed, nullptr) << row.title;
      EXPECT_TRUE(std::filesystem::exists(path));
      continue;
    }
    ASSERT_NE(renamed, nullptr) << row.title;
    EXPECT_EQ(CreationText(renamed), folder + "/" + row.expected);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The side file of the old name must be gone as well, since the resource fork would otherwise
    // stay behind without its file.
    EXPECT_FALSE(std::filesystem::exists(folder + "/._" + path.substr(path.find_last_of('/') + 1))) << "side file left";
    path = CreationText(renamed);
    EXPECT_EQ(Resource(path, "url ").value_or("-"), "http://127.0.0.1:8080/menu") << "the fork moved along";
  }

  // A file that went away stays gone, with a warning.
  StdoutCapture output;
  std::filesystem::remove(path);
  EXPECT_EQ(RenameURLAfterTitle(S(path), S("Cakes")), nullptr);
  EXPECT_NE(output.Text().find("keeps its name"), std::string::npos) << output.Text();
  EXPECT_FALSE(std::filesystem::exists(folder + "/Cakes 1.webloc"));
}

TEST_F(FileCreationTest, WriteErrorsReachTheUserAndAnswerNil) {
  // /proc accepts no new files even from root, so the failures don't depend on which user runs the
  // tests.
  const FSRef unwritable = NSStringFileObjectUtilities::fsRef(S("/proc"));
  EXPECT_EQ(CreateNewFile(unwritable, NSData::data(), S("x"), S("bin")), nullptr);
  EXPECT_EQ(CreateNewTextFile(unwritable, S("x"), nullptr, NSUTF8StringEncoding), nullptr);
  EXPECT_EQ(CreateNewFolder(unwritable), nullptr);
  EXPECT_EQ(errors.size(), 3u);

  // Text the encoding cannot hold: the message says so, and no file is left.
  EXPECT_EQ(CreateNewTextFile(ref, S("price: 5 \xE2\x82\xAC"), S("price"), NSASCIIStringEncoding), nullptr);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_NE(errors.back().find("encoding cannot represent"), std::string::npos) << errors.back();
  // The cause has to be named as the encoding; a general input/output message would send the user
  // looking at the disk.
  EXPECT_EQ(errors.back().find("Input/output"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder + "/price 1.txt"));
}

// From a dropped item to its file, the way the programs use the two halves.
TEST_F(FileCreationTest, DroppedItemsBecomeTheirFiles) {
  const std::string png = "\x89PNG\r\n";
  // "Buy milk / eggs" loses its slash but keeps the spaces on both sides, hence two spaces in the
  // file name. "%2F" is decoded before the name is made harmless, so the escaped slashes drop out
  // like plain ones. An empty contents field means that the file's text isn't compared.
  const struct {
    NSPasteboardItem *item;
    std::string file, contents;
  } cases[] = {
      {Item({{"public.utf8-plain-text", "Buy milk / eggs"}}), "Buy milk  eggs 1.txt", "Buy milk / eggs"},
      {Item({{"public.rtf", "{\\rtf1 Minutes}"}, {"public.utf8-plain-text", "Minutes"}}), "Minutes 1.rtf",
       "{\\rtf1 Minutes}"},
      {Item({{"public.png", png}, {"public.url", "https://example.org/a/photo.png"}}), "photo 1.png", png},
      {Item({{"public.png", png}, {"public.url", "https://example.org/..%2F..%2Fescape.png"}}), "escape 1.png", png},
      {Item({{"public.png", png}}), "Untitled 1.png", png},
      {Item({{"public.url", "https://example.org/"}, {"public.url-name", "../Home: Page"}}), "Home Page 1.webloc", ""},
  };
  for (const auto &c : cases) {
    NSDictionary *attributes = FileCreationAttributesForPasteboardItem(c.item);
    // A missing key gives null, which is passed on as it is: an image named "photo.png" has no
    // extension entry, and its own extension is used.
    auto value = [&](NSString *key) { return attributes->objectForKey(key); };
    NSString *path = nullptr;
    // The three kinds handled here are those in the table; another kind would leave path null and
    // stop the test at the assertion below.
    switch (static_cast<NSNumber *>(value(KFILECREATIONKEYTYPE))->intValue()) {
      case kFileCreationText:
        // Rich text is chosen whenever it is present, so an item that offers both forms becomes an
        // .rtf file and its formatting isn't lost.
        path = value(KFILECREATIONKEYRICHTEXT)
                   ? CreateNewRichTextFile(ref, static_cast<NSData *>(value(KFILECREATIONKEYRICHTEXT)), nullptr)
                   : CreateNewTextFile(ref, static_cast<NSString *>(value(KFILECREATIONKEYPLAINTEXT)), nullptr,
                                       NSUTF8StringEncoding);
        break;
      case kFileCreationImage:
        path = CreateNewFile(ref, static_cast<NSData *>(value(KFILECREATIONKEYDATA)),
                             static_cast<NSString *>(value(KFILECREATIONKEYFILENAME)),
                             static_cast<NSString *>(value(KFILECREATIONKEYEXTENSION)));
        break;
      case kFileCreationWebAddress:
        path = CreateNewURL(ref, static_cast<NSString *>(value(KFILECREATIONKEYURL)),
                            static_cast<NSString *>(value(KFILECREATIONKEYFILENAME)));
        break;
    }
    ASSERT_NE(path, nullptr) << c.file;
    EXPECT_EQ(CreationText(path), folder + "/" + c.file);
    if (!c.contents.empty()) {
      EXPECT_EQ(testsupport::ReadFile(CreationText(path)), c.contents) << c.file;
    }
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
