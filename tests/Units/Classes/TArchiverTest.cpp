/*
 * Checks the archiver and the re-creation of objects from archives, from single keys up to whole
 * files. Probe classes write their fields in EncodeData and read them in DecodeData; MakeGraph
 * builds a nested tree of them, CopyArchive turns it into an archive, and the tests save, reload,
 * damage or compare the result, with ExpectSameProbe walking both trees side by side. Classes are
 * registered because the class name stored in an archive selects the class at reading time. The
 * test fixture gives each test a scratch folder and drains the autorelease table afterwards.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CFUtilities.h"
#include "ClassesTestSupport.h"
#include "CommaLocale.h"
#include "RichPropertyList.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TestFolder.h"
#include "Testing/TObjectUnitTesting.h"

namespace {

// An object with a value of every encoding and children under a key, in an
// object array and in a type array. It records when it was decoded and
// initialized, and the parameters it was re-created with.
class TArchiveProbe : public TObject {
  TOBJECT_CLASS(TArchiveProbe, TObject)
 public:
  // Stores each field under its own key after the inherited values. The key names must match those
  // in DecodeData. Children are written only when present, so an absent child leaves no key and
  // decodes to null.
  void EncodeData(TArchiver *archiver) override {
    inherited::EncodeData(archiver);
    archiver->SetStringValue("name", name);
    archiver->SetIntegerValue("count", count);
    archiver->SetFloatValue("scale", scale);
    archiver->SetBooleanValue("flag", flag);
    archiver->SetDataValue("blob", blob.size(), blob.data());
    archiver->SetRangeValue("range", range);
    // A null extra needs no check, since SetValue with null leaves the key as it was, here unset.
    archiver->SetValue("extra", extra);
    if (children) children->ArchiveObject(archiver, "children");
    if (tags) tags->ArchiveObject(archiver, "tags");
    if (partner) partner->ArchiveObject(archiver, "partner");
  }
  void DecodeData(TArchiver *archiver) override {
    inherited::DecodeData(archiver);
    // Recorded here and in Initialize, so that a test can compare the whole sequence and see both
    // the order and that each step ran once.
    events.push_back("decode");
    name = archiver->GetStringValue("name");
    count = archiver->GetIntegerValue("count");
    scale = archiver->GetFloatValue("scale");
    flag = archiver->GetBooleanValue("flag");
    // A blob of more than 64 bytes would be refused as a whole and leave the field empty, so
    // larger test data needs a larger buffer. GetDataValue answers only yes or no, so the length
    // comes from the stored data: for the blob of MakeGraph, 12 of the 64 bytes are taken.
    char bytes[64];
    if (archiver->GetDataValue("blob", bytes, sizeof bytes)) {
      CFDataRef data = static_cast<CFDataRef>(archiver->GetValue("blob"));
      blob.assign(bytes, static_cast<size_t>(CFDataGetLength(data)));
    }
    range = archiver->GetRangeValue("range");
    // CopyValue hands over a reference, which Deallocate gives back.
    extra = archiver->CopyValue("extra");
    // Passing the parameters on at this point is what carries them from the root down to nested
    // probes; without it a child would be created with none.
    void *parameters = GetInitializationParameters();
    // TakeAs releases an object of another class, so each of these fields ends up either null or
    // of the right type, with one reference owned by the probe.
    children = TakeAs<TObjectArray>(TObjectUnit::AllocateFromArchive(archiver, "children", parameters));
    tags = TakeAs<TTypeArray>(TObjectUnit::AllocateFromArchive(archiver, "tags", parameters));
    partner = TakeAs<TArchiveProbe>(TObjectUnit::AllocateFromArchive(archiver, "partner", parameters));
  }
  void Initialize() override {
    inherited::Initialize();
    events.push_back("init");
  }
  void Deallocate() override {
    // CFRelease does not accept null, hence the test. The probe owns one reference to each of
    // these fields, whether it was decoded or filled in by MakeGraph, and the inherited call comes
    // last, when the fields are no longer needed.
    if (extra) CFRelease(extra);
    TObjectUnit::ReleaseObject(children);
    TObjectUnit::ReleaseObject(tags);
    TObjectUnit::ReleaseObject(partner);
    inherited::Deallocate();
  }

  ShortString name;
  int32_t count = 0;
  float scale = 0;
  bool flag = false;
  std::string blob;
  CFRange range{0, 0};
  CFTypeRef extra = nullptr;  // any property-list value, stored with SetValue
  TObjectArray *children = nullptr;
  TTypeArray *tags = nullptr;
  TArchiveProbe *partner = nullptr;
  std::vector<std::string> events;
};
TOBJECT_IMPLEMENT(TArchiveProbe)
TOBJECT_REGISTER(TArchiveProbe);

// A class that archives nothing of its own.
class TQuietProbe : public TObject {
  TOBJECT_CLASS(TQuietProbe, TObject)
};
TOBJECT_IMPLEMENT(TQuietProbe)
TOBJECT_REGISTER(TQuietProbe);

// Never registered: archives may name it, re-creation must not find it.
class TUnregisteredProbe : public TObject {
  TOBJECT_CLASS(TUnregisteredProbe, TObject)
 public:
  // Static, because the tests expect no object to be created that could be asked; the count shows
  // whether decoding was reached at all.
  static int decoded;
  void DecodeData(TArchiver *archiver) override {
    inherited::DecodeData(archiver);
    ++decoded;
  }
};
int TUnregisteredProbe::decoded = 0;
TOBJECT_IMPLEMENT(TUnregisteredProbe)

// The workspace class of the hand-written fixture.
class TFixtureWorkspace : public TObject {
  TOBJECT_CLASS(TFixtureWorkspace, TObject)
 public:
  // This class only reads. Its keys must match those in workspaces.plist and object.bplist, which
  // both hold objects of this class.
  void DecodeData(TArchiver *archiver) override {
    inherited::DecodeData(archiver);
    name = archiver->GetStringValue("name");
    hotKey = archiver->GetIntegerValue("hotKey");
    opacity = archiver->GetFloatValue("opacity");
  }
  ShortString name;
  int32_t hotKey = 0;
  float opacity = 0;
};
TOBJECT_IMPLEMENT(TFixtureWorkspace)
TOBJECT_REGISTER(TFixtureWorkspace);

std::string FixturePath(const std::string &name) {
  // Starts from the folder of this source file and not from the current directory, so the Fixtures
  // folder has to stay beside it.
  return (std::filesystem::path(testsupport::SourceFolderOf(__FILE__)) / "Fixtures" / name).string();
}

CFStringRef PathString(const std::string &path) { return CreateString(path); }

// The caller owns the result and must release it, or store it in a field that Deallocate releases.
TArchiveProbe *MakeProbe(const std::string &name, int32_t count) {
  TArchiveProbe *probe = TArchiveProbe::Create();
  probe->name = ShortString(name);
  probe->count = count;
  return probe;
}

// A graph with every value encoding and children in every place.
TArchiveProbe *MakeGraph() {
  // The name mixes characters of two, three and four UTF-8 bytes, such as ü, – and 🚀, and the
  // count is the lowest 32-bit integer, so both a wrong text encoding and a narrowed number would
  // show.
  TArchiveProbe *root = MakeProbe("Grüße – 日本語 🚀", INT32_MIN);
  root->scale = 0.1f;
  root->flag = true;
  // The length must be given because the data starts with a zero byte, at which a plain literal
  // would end. The 12 bytes are the 11 written characters and the literal's own closing zero.
  root->blob = std::string("\0\x01\xff binary\n", 12);
  root->range = CFRangeMake(7, 2147483647);
  // A dictionary holding a date (whole seconds: the XML form has no
  // fractions), a nested array and dictionary, and numbers beyond 32 bits.
  CFMutableDictionaryRef extra =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The CFOwned locals may end with this function because the containers retain what is put into
  // them.
  CFOwned<CFDateRef> date(CFDateCreate(nullptr, 730902896.0));
  CFDictionarySetValue(extra, CFSTR("date"), date.get());
  const int64_t large = INT64_MIN;
  CFOwned<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt64Type, &large));
  // One third has no exact decimal form, so it comes back equal only if the text carries enough
  // digits for a double.
  const double real = 1.0 / 3.0;
  CFOwned<CFNumberRef> third(CFNumberCreate(nullptr, kCFNumberFloat64Type, &real));
  const void *elements[] = {number.get(), third.get(), kCFBooleanFalse, CFSTR("élément")};
  CFOwned<CFArrayRef> list(CFArrayCreate(nullptr, elements, 4, &kCFTypeArrayCallBacks));
  CFDictionarySetValue(extra, CFSTR("list"), list.get());
  CFOwned<CFDictionaryRef> empty(
      CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(extra, CFSTR("empty"), empty.get());
  // The reference from the creation passes to the root here, which is why extra is not held in a
  // CFOwned; Deallocate releases it.
  root->extra = extra;
  // Without this switch the property store stays out of the archive and the two properties below
  // would not come back.
  root->SetObjectPropertiesArchivable(true);
  root->SetStringProperty("label", "Büro");
  root->SetIntegerProperty("hits", 3);

  root->children = TObjectArray::Create();
  for (int i = 0; i < 3; ++i) {
    TArchiveProbe *child = MakeProbe("child " + std::to_string(i), INT32_MAX - i);
    // The three children get -1.5e-7, -3e-7 and -4.5e-7, small values that a fixed number of
    // decimal places would turn into 0.
    child->scale = -1.5e-7f * static_cast<float>(i + 1);
    child->children = TObjectArray::Create();
    TArchiveProbe *grandchild = MakeProbe("grandchild of " + std::to_string(i), i);
    grandchild->scale = FLT_MAX;
    child->children->AppendValue(grandchild);
    // The array holds its own reference, so this release leaves the array as the only owner. The
    // same pattern is used for the child and the quiet probe.
    grandchild->Release();
    root->children->AppendValue(child);
    child->Release();
  }
  // Becomes element 3, after the three children. The layout test looks for it at that index, so
  // objects added before it would shift the path used there.
  TQuietProbe *quiet = TQuietProbe::Create();
  root->children->AppendValue(quiet);
  quiet->Release();

  root->tags = TTypeArray::Create();
  root->tags->AppendStringValue("a");
  root->tags->AppendIntegerValue(7);
  root->tags->AppendBooleanValue(true);
  root->tags->AppendDataValue(3, "xyz");

  root->partner = MakeProbe("partner", -1);
  // The next float above 1 is 1 + 2^-23, about 1.00000012; written with too few digits it would
  // read back as exactly 1.
  root->partner->scale = std::nextafter(1.0f, 2.0f);
  return root;
}

// Compares field by field and descends into children and partner. The ASSERT checks protect the
// pointer uses that follow them. In a helper they leave only the current call, so the calling test
// goes on after a failure.
void ExpectSameProbe(const TArchiveProbe *expected, const TArchiveProbe *actual) {
  ASSERT_NE(actual, nullptr);
  EXPECT_EQ(expected->name, actual->name);
  EXPECT_EQ(expected->count, actual->count);
  // Compared without a tolerance: the scale must come back as the same number, not a near one.
  EXPECT_EQ(expected->scale, actual->scale) << expected->name.str();
  EXPECT_EQ(expected->flag, actual->flag);
  EXPECT_EQ(expected->blob, actual->blob);
  EXPECT_EQ(expected->range.location, actual->range.location);
  EXPECT_EQ(expected->range.length, actual->range.length);
  EXPECT_EQ(expected->extra == nullptr, actual->extra == nullptr);
  if (expected->extra) {
    EXPECT_TRUE(CFEqual(expected->extra, actual->extra));
  }
  // Both must be null or both set. Once this holds, testing the expected pointer is enough to use
  // the actual one as well.
  ASSERT_EQ(expected->children == nullptr, actual->children == nullptr);
  if (expected->children) {
    // Must stop here on a difference, because the loop indexes both arrays with the expected
    // count.
    ASSERT_EQ(expected->children->Count(), actual->children->Count());
    for (CFIndex i = 0; i < expected->children->Count(); ++i) {
      TObject *want = expected->children->GetObjectValue(i);
      TObject *got = actual->children->GetObjectValue(i);
      EXPECT_EQ(want->ClassName(), got->ClassName());
      // Elements of another class, such as the quiet probe, are compared by class name alone. If
      // only the wanted element is a probe, the second cast gives null and the recursive call
      // reports it.
      if (auto *probe = dynamic_cast<TArchiveProbe *>(want)) ExpectSameProbe(probe, dynamic_cast<TArchiveProbe *>(got));
    }
  }
  ASSERT_EQ(expected->tags == nullptr, actual->tags == nullptr);
  if (expected->tags) {
    ASSERT_EQ(expected->tags->Count(), actual->tags->Count());
    for (CFIndex i = 0; i < expected->tags->Count(); ++i)
      EXPECT_TRUE(CFEqual(expected->tags->GetValue(i), actual->tags->GetValue(i))) << i;
  }
  ASSERT_EQ(expected->partner == nullptr, actual->partner == nullptr);
  if (expected->partner) ExpectSameProbe(expected->partner, actual->partner);
}

class TArchiverTest : public ::testing::Test {
 protected:
  // Tests that count the entries of the folder depend on its being empty at the start.
  void SetUp() override { folder = testsupport::MakeScratchFolder("archiver"); }
  // Runs after the locals of the test are gone and releases what was autoreleased meanwhile, such
  // as the data from GetArchivedData, so that it does not add up over the tests.
  void TearDown() override { TObjectUnit::DrainAutoreleaseTable(); }
  std::string folder;
};

// ---------------------------------------------------------------------------
// Whole documents

TEST_F(TArchiverTest, ObjectGraphRoundTripsThroughAFile) {
  TOwned<TArchiveProbe> original(MakeGraph());
  const std::string path = folder + "/desktop.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  {
    // The inner block ends the archiver before the file is read, so what is compared later comes
    // from the file alone.
    ArchiverScope archive(original->CopyArchive());
    ASSERT_EQ(archive->Save(pathString.get()), 0);
  }

  // A start value that no case here expects: a 0 afterwards proves that the call set it.
  OSStatus error = -99;
  // Only the address counts. It is handed in as the parameters and later compared as a pointer on
  // the root, a child and a grandchild.
  int parameter = 0;
  TOwned<TArchiveProbe> copy(TakeAs<TArchiveProbe>(TObjectUnit::AllocateFromArchive(FileOf(path), &parameter, error)));
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(copy);
  ExpectSameProbe(original.get(), copy.get());

  // Decoded before initialized, once, with the parameters handed to every
  // object of the pass.
  EXPECT_EQ(copy->events, (std::vector<std::string>{"decode", "init"}));
  EXPECT_EQ(copy->GetRetainCount(), 1);
  EXPECT_TRUE(copy->DidInitializeFromArchive());
  EXPECT_EQ(copy->GetInitializationParameters(), &parameter);
  auto *child = static_cast<TArchiveProbe *>(copy->children->GetObjectValue(1));
  EXPECT_EQ(child->GetInitializationParameters(), &parameter);
  EXPECT_EQ(child->GetRetainCount(), 1);
  EXPECT_EQ(static_cast<TArchiveProbe *>(child->children->GetObjectValue(0))->GetInitializationParameters(),
            &parameter);

  // The property store comes back too.
  EXPECT_EQ(copy->GetStringProperty("label"), "Büro");
  EXPECT_EQ(copy->GetIntegerProperty("hits"), 3);
  // MakeGraph gave the child no properties, so decoding must not leave it with an empty store
  // either.
  EXPECT_EQ(child->GetPropertyStore(), nullptr);
}

TEST_F(TArchiverTest, FileLayoutIsThePublishedFormat) {
  TOwned<TArchiveProbe> original(MakeGraph());
  ArchiverScope archive(original->CopyArchive());
  CFOwned<CFDataRef> data(archive->CopyXMLData());
  ASSERT_NE(data.get(), nullptr);
  const std::string xml(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                        static_cast<size_t>(CFDataGetLength(data)));
  // With position 0, rfind tries only the very start of the text, so this is a starts-with test:
  // nothing may stand before the declaration.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml.substr(0, 80);
  EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos);
  // Strings are written as UTF-8 text, not escaped.
  EXPECT_NE(xml.find("<string>Grüße – 日本語 🚀</string>"), std::string::npos);
  EXPECT_NE(xml.find("<key>system.class</key>"), std::string::npos);

  // The layout, read back by path.
  ArchiverScope read(TArchiver::CreateWithXMLData(data));
  // A leading slash makes the key a path, in which a number picks an array element. Without the
  // slash the whole text is one key, which is how range.location is found below.
  EXPECT_EQ(read->GetStringValue("/system.class"), "TArchiveProbe");
  EXPECT_EQ(read->GetStringValue("/children/system.class"), "TObjectArray");
  EXPECT_EQ(read->GetStringValue("/children/system.objects/3/system.class"), "TQuietProbe");
  EXPECT_EQ(read->GetStringValue("/children/system.objects/0/children/system.objects/0/name"), "grandchild of 0");
  EXPECT_EQ(read->GetStringValue("/tags/system.class"), "TTypeArray");
  EXPECT_EQ(read->GetStringValue("/tags/system.objects/0"), "a");
  EXPECT_EQ(read->GetIntegerValue("/tags/system.objects/1"), 7);
  EXPECT_EQ(read->GetStringValue("/system.objectProperties/label"), "Büro");
  EXPECT_EQ(read->GetIntegerValue("range.location"), 7);
  EXPECT_EQ(read->GetIntegerValue("range.length"), 2147483647);
  // A range is stored as two flat keys that share a prefix, so nothing is found under the bare
  // name.
  EXPECT_FALSE(read->ContainsKey("range"));
}

// The text of the graph's archive is the published form, byte for byte, as
// earlier versions wrote it and the dock reads it.
TEST_F(TArchiverTest, TheGraphIsWrittenByteForByteAsTheFixture) {
  TOwned<TArchiveProbe> original(MakeGraph());
  ArchiverScope archive(original->CopyArchive());
  CFOwned<CFDataRef> data(archive->CopyXMLData());
  ASSERT_NE(data.get(), nullptr);
  const std::string xml(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                        static_cast<size_t>(CFDataGetLength(data)));
  // The fixture holds the text for exactly the values of MakeGraph, so a changed value there needs
  // the same change in graph-written.plist.
  EXPECT_EQ(xml, testsupport::ReadFile(FixturePath("graph-written.plist")));
}

TEST_F(TArchiverTest, AnObjectWithNothingOfItsOwnArchivesOnlyItsClass) {
  TOwned<TQuietProbe> quiet(TQuietProbe::Create());
  ArchiverScope archive(quiet->CopyArchive());
  EXPECT_EQ(archive->Count(), 1);
  EXPECT_EQ(archive->GetStringValue("system.class"), "TQuietProbe");

  // Properties are written only when the object asks for it.
  quiet->SetIntegerProperty("x", 1);
  ArchiverScope without(quiet->CopyArchive());
  EXPECT_FALSE(without->ContainsKey("system.objectProperties"));
  quiet->SetObjectPropertiesArchivable(true);
  ArchiverScope with(quiet->CopyArchive());
  EXPECT_TRUE(with->ContainsKey("system.objectProperties"));
  // The archive holds a snapshot of the store.
  quiet->SetIntegerProperty("x", 2);
  // The store holds 2 by now while the archive still answers 1, so the dictionary was copied when
  // the archive was made and is not shared with the object.
  EXPECT_EQ(with->GetIntegerValue("/system.objectProperties/x"), 1);
}

TEST_F(TArchiverTest, HandWrittenFixtureReadsCorrectly) {
  OSStatus error = -99;
  TObject *read = nullptr;
  std::string warnings;
  {
    // Standard output is captured only within this block, so later messages appear as usual. The
    // result and the text are declared outside because they are needed after it.
    StdoutCapture capture;
    read = TObjectUnit::AllocateFromArchive(FileOf(FixturePath("workspaces.plist")), "workspaces", nullptr, error);
    warnings = capture.Text();
  }
  // TakeAs has already released the object if it is no object array, so read must not be released
  // separately.
  TOwned<TObjectArray> workspaces(TakeAs<TObjectArray>(read));
  // The entry naming a class this program does not have is skipped, with the
  // registry's warnings.
  EXPECT_NE(warnings.find("Warning: The class TNoSuchClassInThisProgram is not registered."), std::string::npos);
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(workspaces);
  ASSERT_EQ(workspaces->Count(), 2);
  auto *first = dynamic_cast<TFixtureWorkspace *>(workspaces->GetObjectValue(0));
  auto *second = dynamic_cast<TFixtureWorkspace *>(workspaces->GetObjectValue(1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, "Grüße – 日本語 🚀 & <more>");
  EXPECT_EQ(first->hotKey, -17);
  // 0.75 is a sum of powers of two and so the same number as double and float. The 0.1 of the
  // second entry is not, and reads as 0.
  EXPECT_EQ(first->opacity, 0.75f);
  EXPECT_EQ(first->GetStringProperty("label"), "Büro");
  EXPECT_EQ(first->GetIntegerProperty("hits"), 2147483647);
  EXPECT_EQ(second->name, "");
  EXPECT_EQ(second->opacity, 0.0f) << "0.1 does not narrow exactly to a 32-bit float";
  EXPECT_EQ(second->hotKey, 0) << "2147483648 is no signed 32-bit integer";

  CFOwned<CFStringRef> path(PathString(FixturePath("workspaces.plist")));
  ArchiverScope archive(TArchiver::CreateWithPath(path));
  ASSERT_EQ(archive->Load(), 0);
  EXPECT_EQ(archive->GetIntegerValue("version"), 3);

  CFTypeRef saved = archive->GetValue("saved");
  ASSERT_TRUE(saved && CFGetTypeID(saved) == CFDateGetTypeID());
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(saved)), 730902896.0);
  CFTypeRef past = archive->GetValue("/limits/past");
  ASSERT_TRUE(past && CFGetTypeID(past) == CFDateGetTypeID());
  // Absolute times count seconds from the start of 2001 in GMT. 366 days of 86400 seconds are
  // 31622400, so one second more lies just before the year 2000, and a negative time has to
  // survive too.
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(past)), -31622401.0);

  unsigned char icon[64];
  ASSERT_TRUE(archive->GetDataValue("/workspaces/system.objects/0/icon", icon, sizeof icon));
  EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(archive->GetValue("/workspaces/system.objects/0/icon"))), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(icon[i], i);
  // An empty data value is present and its zero bytes fit into a buffer of size 0, so the answer
  // is true, unlike that for a missing key.
  EXPECT_TRUE(archive->GetDataValue("/limits/empty", icon, 0));
  EXPECT_TRUE(archive->GetBooleanValue("/workspaces/system.objects/0/visible"));
  EXPECT_FALSE(archive->GetBooleanValue("/workspaces/system.objects/0/locked"));
  EXPECT_EQ(archive->GetFloatValue("/workspaces/system.objects/0/frame.origin.x"), 12.5f);
  EXPECT_EQ(archive->GetFloatValue("/workspaces/system.objects/0/frame.origin.y"), -40.0f);

  struct Large {
    const char *key;
    // False for a number above INT64_MAX: CFNumberGetValue then reports a lossy conversion, and
    // the value is not compared.
    bool fitsInt64;
    int64_t value;
  };
  for (const Large &large : {Large{"/limits/int64.max", true, INT64_MAX}, Large{"/limits/int64.min", true, INT64_MIN},
                             Large{"/limits/int32.min", true, INT32_MIN}, Large{"/limits/uint64.max", false, 0}}) {
    SCOPED_TRACE(large.key);
    CFTypeRef number = archive->GetValue(large.key);
    ASSERT_TRUE(number && CFGetTypeID(number) == CFNumberGetTypeID());
    int64_t value = 0;
    EXPECT_EQ(static_cast<bool>(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &value)),
              large.fitsInt64);
    if (large.fitsInt64) {
      EXPECT_EQ(value, large.value);
    }
  }
  EXPECT_EQ(archive->GetIntegerValue("/limits/int32.min"), INT32_MIN);
  // A number too wide for 32 bits reads as 0. Cutting off its upper half would give -1 instead,
  // which could pass for a real value.
  EXPECT_EQ(archive->GetIntegerValue("/limits/int64.max"), 0);
  EXPECT_EQ(archive->GetStringValue("/limits/nested/deeper/text"), "Grüße");
  EXPECT_EQ(archive->GetStringValue("/limits/nested/list/0"), "zero");
  EXPECT_EQ(archive->GetIntegerValue("/limits/nested/list/1"), 1);
}

TEST_F(TArchiverTest, BinaryPropertyListsRead) {
  const std::string path = FixturePath("object.bplist");
  CFOwned<CFStringRef> pathString(PathString(path));
  ArchiverScope archive(TArchiver::CreateWithPath(pathString));
  ASSERT_EQ(archive->Load(), 0);
  EXPECT_EQ(archive->GetStringValue("name"), "binär ✓");
  EXPECT_EQ(archive->GetIntegerValue("hotKey"), 42);
  EXPECT_EQ(archive->GetFloatValue("opacity"), 0.5f);
  EXPECT_EQ(archive->GetIntegerValue("big"), 0);
  EXPECT_TRUE(archive->GetBooleanValue("visible"));
  unsigned char icon[4];
  ASSERT_TRUE(archive->GetDataValue("icon", icon, sizeof icon));
  EXPECT_EQ(icon[3], 255);
  // Limit is the highest index and not the count: 2 stands for three objects, and -1 for none.
  EXPECT_EQ(archive->Limit(), 2);

  // Read as a file that holds one object at its root.
  TOwned<TFixtureWorkspace> object(TakeAs<TFixtureWorkspace>(TObjectUnit::AllocateFromArchive(FileOf(path))));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->name, "binär ✓");
}

// ---------------------------------------------------------------------------
// Reading numbers

TEST_F(TArchiverTest, NumbersReadOnlyWhenTheyConvertExactly) {
  ArchiverScope archive(TArchiver::Create());
  // Builds the number with a chosen Core Foundation type, which the archiver's own integer and
  // float setters do not let a test pick. The local reference ends with the call, so the archive
  // must keep its own.
  auto setNumber = [&](const char *key, CFNumberType type, const void *value) {
    CFOwned<CFNumberRef> number(CFNumberCreate(nullptr, type, value));
    archive->SetValue(key, number);
  };
  const int32_t five = 5;
  const double fiveReal = 5.0, fiveAndAHalf = 5.5, tenth = 0.1, huge = 1e300;
  // One more than INT32_MAX, and a power of two, so it is out of range as an integer but exact as
  // a float.
  const int64_t beyond = 2147483648LL;
  setNumber("int 5", kCFNumberSInt32Type, &five);
  setNumber("real 5.0", kCFNumberFloat64Type, &fiveReal);
  setNumber("real 5.5", kCFNumberFloat64Type, &fiveAndAHalf);
  setNumber("real 0.1", kCFNumberFloat64Type, &tenth);
  setNumber("real 1e300", kCFNumberFloat64Type, &huge);
  setNumber("int 2^31", kCFNumberSInt64Type, &beyond);
  archive->SetStringValue("string", "12");
  archive->SetBooleanValue("true", true);
  archive->SetDataValue("data", 2, "ab");

  struct Case {
    const char *key;
    int32_t integer;
    float real;
  };
  // A whole real such as 5.0 reads as the integer 5, while 5.5 gives 0 and is not rounded. 2^31
  // does not fit a signed 32-bit integer but a float holds it exactly. 0.1 and 1e300 have no equal
  // float and read as 0. The string, though it spells 12, the boolean and the data are no numbers
  // and read as 0 too.
  for (const Case &c : {Case{"int 5", 5, 5.0f}, Case{"real 5.0", 5, 5.0f}, Case{"real 5.5", 0, 5.5f},
                        Case{"real 0.1", 0, 0.0f}, Case{"real 1e300", 0, 0.0f}, Case{"int 2^31", 0, 2147483648.0f},
                        Case{"string", 0, 0.0f}, Case{"true", 0, 0.0f}, Case{"data", 0, 0.0f},
                        Case{"missing", 0, 0.0f}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(archive->GetIntegerValue(c.key), c.integer);
    EXPECT_EQ(archive->GetFloatValue(c.key), c.real);
  }
}

TEST_F(TArchiverTest, EveryFloatReadsBackExactlyFromTheFile) {
  // Includes both limits, the smallest subnormal and both zeros. 16777217 is 2^24 + 1, which a
  // float cannot hold, so this entry is stored as 16777216 before the archive sees it.
  std::vector<float> values = {0.1f,      -0.1f,   1.0f / 3.0f, FLT_MIN, FLT_MAX,   -FLT_MAX, FLT_TRUE_MIN,
                               1e-45f,    16777217.0f, 0.0f,    -0.0f,   3.14159265f, 1e38f,  123456.789f};
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937 random(1234);
  std::uniform_int_distribution<uint32_t> bits;
  while (values.size() < 400) {
    // Random bit patterns spread over all exponents, where random numbers from a range would crowd
    // near its upper end. Patterns for infinity and NaN are dropped, so the loop runs until 400
    // finite values are there.
    const uint32_t pattern = bits(random);
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
  }
  ArchiverScope archive(TArchiver::Create());
  for (size_t i = 0; i < values.size(); ++i) archive->SetFloatValue(ShortString(std::to_string(i)), values[i]);
  const std::string path = folder + "/floats.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  ASSERT_EQ(archive->Save(pathString.get()), 0);

  ArchiverScope read(TArchiver::CreateWithPath(pathString));
  ASSERT_EQ(read->Load(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    const float got = read->GetFloatValue(ShortString(std::to_string(i)));
    // Compares the bytes because == treats 0.0 and -0.0 as equal, and a lost sign would go
    // unnoticed.
    EXPECT_EQ(std::memcmp(&got, &values[i], sizeof got), 0) << "value " << values[i] << " read " << got;
  }
}

// A stored 0.5 that a comma locale read as 0 would be lost at the next save.
TEST_F(TArchiverTest, FloatsSurviveASaveAndLoadUnderACommaLocale) {
  // Must live until the last read, since both writing and reading have to happen under the comma
  // locale. If none can be set, the test is skipped and does not fail.
  testsupport::CommaLocaleScope comma;
  if (!comma.problem().empty()) GTEST_SKIP() << "no comma locale: " << comma.problem();
  ArchiverScope archive(TArchiver::Create());
  archive->SetFloatValue("half", 0.5f);
  archive->SetFloatValue("scale", 1.25f);
  archive->SetFloatValue("tenth", 0.1f);
  const std::string path = folder + "/comma.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  ASSERT_EQ(archive->Save(pathString.get()), 0);
  // Looks at the text itself: a writer and a reader that both used a comma would agree with each
  // other, and the values below would still match.
  EXPECT_NE(testsupport::ReadFile(path).find("<real>0.5</real>"), std::string::npos);
  ArchiverScope read(TArchiver::CreateWithPath(pathString));
  ASSERT_EQ(read->Load(), 0);
  EXPECT_EQ(read->GetFloatValue("half"), 0.5f);
  EXPECT_EQ(read->GetFloatValue("scale"), 1.25f);
  EXPECT_EQ(read->GetFloatValue("tenth"), 0.1f);
}

TEST_F(TArchiverTest, GeometryAndColoursNarrowTo32BitComponents) {
  ArchiverScope archive(TArchiver::Create());
  const CGRect rect = CGRectMake(0.1, -2.5, 1280.333333333, 1e-3);
  archive->SetRectValue("frame", rect);
  // One key for each of x, y, width and height, and none for the rectangle itself.
  EXPECT_EQ(archive->Count(), 4);
  for (const char *key : {"frame.origin.x", "frame.origin.y", "frame.size.width", "frame.size.height"})
    EXPECT_TRUE(archive->IsNumberValue(key)) << key;
  EXPECT_FALSE(archive->ContainsKey("frame"));

  const std::string path = folder + "/geometry.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  archive->SetPointValue("where", CGPointMake(3, 4.75));
  archive->SetSizeValue("size", CGSizeMake(1.0 / 3.0, 0));
  archive->SetColorValue("tint", ATSURGBAlphaColor{0.2f, 1.5f, -0.25f, 0.5f});
  ASSERT_EQ(archive->Save(pathString.get()), 0);
  ArchiverScope read(TArchiver::CreateWithPath(pathString));
  ASSERT_EQ(read->Load(), 0);

  const CGRect back = read->GetRectValue("frame");
  // Components are kept as floats, so the expected value is the double narrowed to a float: 0.1
  // comes back as about 0.1000000015. Comparing with the double itself would fail, except for
  // values such as -2.5 that a float holds exactly.
  EXPECT_EQ(back.origin.x, static_cast<float>(rect.origin.x));
  EXPECT_EQ(back.origin.y, static_cast<float>(rect.origin.y));
  EXPECT_EQ(back.size.width, static_cast<float>(rect.size.width));
  EXPECT_EQ(back.size.height, static_cast<float>(rect.size.height));
  EXPECT_EQ(read->GetPointValue("where").y, 4.75);
  EXPECT_EQ(read->GetSizeValue("size").width, static_cast<float>(1.0 / 3.0));
  const ATSURGBAlphaColor tint = read->GetColorValue("tint");
  EXPECT_EQ(tint.red, 0.2f);
  EXPECT_EQ(tint.green, 1.5f) << "never clamped";
  EXPECT_EQ(tint.blue, -0.25f);
  EXPECT_EQ(tint.alpha, 0.5f);
  EXPECT_EQ(read->GetPointValue("missing").x, 0);
}

// ---------------------------------------------------------------------------
// Getters on missing keys and values of other kinds

TEST_F(TArchiverTest, GettersAnswerTheirAbsentValues) {
  ArchiverScope archive(TArchiver::Create());
  archive->SetStringValue("string", "text");
  archive->SetIntegerValue("number", 3);
  archive->SetDataValue("data", 5, "bytes");
  CFOwned<CFArrayRef> empty(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  archive->SetValue("array", empty);

  // The keys cover an absent key, a path that leads nowhere, and present values of three other
  // kinds; each must answer in the same way as if nothing were stored.
  for (const char *key : {"missing", "/missing/deeper", "number", "data", "array"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(archive->GetStringValue(key), "");
    EXPECT_EQ(archive->CopyStringValue(key), nullptr);
    EXPECT_EQ(archive->CopyMutableStringValue(key), nullptr);
    EXPECT_FALSE(archive->IsStringValue(key));
  }
  for (const char *key : {"missing", "string", "number", "array"}) {
    SCOPED_TRACE(key);
    char buffer[8] = "unused";
    // The text in the buffer shows that a refused read writes nothing, so a caller may fill in a
    // default beforehand.
    EXPECT_FALSE(archive->GetDataValue(key, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "unused");
    EXPECT_FALSE(archive->IsDataValue(key));
    // Only a dictionary can become an archiver of its own; an absent key, a string, a number and
    // an array all give null.
    EXPECT_EQ(archive->CopyArchive(key), nullptr);
  }
  EXPECT_EQ(archive->CopyValue("missing"), nullptr);
  EXPECT_FALSE(archive->IsNumberValue("missing"));
  EXPECT_FALSE(archive->IsNumberValue("string"));
  EXPECT_TRUE(archive->IsNumberValue("number"));
  EXPECT_FALSE(archive->GetBooleanValue("missing"));
  EXPECT_TRUE(archive->GetBooleanValue("string")) << "any present value but false reads True";
  EXPECT_EQ(archive->GetRangeValue("missing").location, 0);

  CFTypeRef copied = archive->CopyValue("string");
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(Utf8Of(copied), "text");
  // The caller owns what CopyValue returns, unlike the result of GetValue, which is not released
  // anywhere in these tests.
  CFRelease(copied);

  // A nil value leaves the key as it was.
  archive->SetValue("string", nullptr);
  EXPECT_EQ(archive->GetStringValue("string"), "text");
}

TEST_F(TArchiverTest, DataLongerThanTheBufferReadsAsAbsent) {
  ArchiverScope archive(TArchiver::Create());
  archive->SetDataValue("four", 4, "abcd");
  char buffer[4] = {'-', '-', '-', '-'};
  // Three bytes are one too few for the four stored, and not even the first three are copied. With
  // size 4 the data fits exactly, so the limit itself is allowed.
  EXPECT_FALSE(archive->GetDataValue("four", buffer, 3));
  EXPECT_EQ(std::string(buffer, 4), "----");
  EXPECT_TRUE(archive->GetDataValue("four", buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(TArchiverTest, PathLookupWalksDictionariesAndArrays) {
  ArchiverScope archive(TArchiver::Create());
  archive->SetStringValue("first", "plain");
  archive->SetStringValue("second", "top");
  ArchiverScope workspaces(TArchiver::Create());
  // Builds by hand the shape that an object array archives: its class name, and one dictionary for
  // each element under system.objects.
  workspaces->SetStringValue("system.class", "TObjectArray");
  for (const char *name : {"TWorkspace", "TOtherWorkspace"}) {
    ArchiverScope workspace(TArchiver::Create());
    workspace->SetStringValue("system.class", name);
    // The element's archiver ends with this round of the loop, so the parent has to keep the
    // appended dictionary alive.
    workspaces->AppendArchive(workspace.get());
  }
  archive->SetArchive("workspaces", workspaces.get());

  struct Case {
    const char *path;
    const char *answer;  // nil: no value
  };
  // In "/first/workspaces/system.objects/9" the string under first is remembered, and the walk
  // goes on from the same dictionary into workspaces and its array. Index 9 is out of range and
  // ends the walk, which then answers the remembered "plain". The same ending without a plain
  // value on the way gives null.
  const Case cases[] = {
      {"/workspaces/system.objects/0/system.class", "TWorkspace"},
      {"/workspaces/system.objects/1/system.class", "TOtherWorkspace"},
      {"/first/absent", "plain"},                        // a plain value met on the way
      {"/absent/second", "top"},                         // a missing element is skipped
      {"/workspaces/system.objects/2/system.class", nullptr},  // index out of range ends the walk
      {"/first/workspaces/system.objects/9", "plain"},   // ... answering the last plain value
      {"/workspaces/system.objects/x/system.class", nullptr},  // no index
      {"/workspaces/system.objects/-1/system.class", nullptr},
      {"/workspaces/system.objects//system.class", "TWorkspace"},  // the empty element reads 0
      {"/nothing/at/all", nullptr},
      {"first", "plain"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    CFTypeRef value = archive->GetValue(c.path);
    if (c.answer)
      EXPECT_EQ(Utf8Of(value), c.answer);
    else
      EXPECT_EQ(value, nullptr);
  }
  // The last element answers whatever it finds.
  CFTypeRef objects = archive->GetValue("/workspaces/system.objects");
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(CFGetTypeID(objects), CFArrayGetTypeID());
  // ContainsKey does not walk paths.
  EXPECT_FALSE(archive->ContainsKey("/first"));
}

// ---------------------------------------------------------------------------
// Children

TEST_F(TArchiverTest, ChildArchivesShareNestedContainers) {
  ArchiverScope parent(TArchiver::Create());
  int context = 0;
  // The child archiver made by CopyArchive must carry the same context pointer, so that decoding a
  // nested object sees what was set on the root.
  parent->SetContext(&context);
  ArchiverScope child(TArchiver::Create());
  child->SetStringValue("name", "child");
  ArchiverScope nested(TArchiver::Create());
  child->SetArchive("nested", nested.get());
  parent->SetArchive("child", child.get());
  parent->SetStringValue("plain", "text");

  ArchiverScope copy(parent->CopyArchive("child"));
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_EQ(copy->GetContext(), &context);
  EXPECT_EQ(copy->GetStringValue("name"), "child");
  // Top-level changes stay in the copy; nested changes are shared.
  copy->SetStringValue("name", "renamed");
  EXPECT_EQ(parent->GetStringValue("/child/name"), "child");
  // Changes the nested dictionary directly. CopyArchive duplicates only the top level, so parent
  // and copy refer to the same nested dictionary, and the parent sees the new key. GetValue
  // returns a const pointer, hence the cast.
  CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void *>(copy->GetValue("nested"))),
                       CFSTR("shared"), kCFBooleanTrue);
  EXPECT_TRUE(parent->GetBooleanValue("/child/nested/shared"));

  EXPECT_EQ(parent->CopyArchive("plain"), nullptr);
  EXPECT_EQ(parent->CopyArchive(0), nullptr) << "no system.objects";
  EXPECT_EQ(parent->Limit(), -1);
  // The first append creates the system.objects array, which moves the limit from -1 to 0. Index 1
  // is then just past the end, and -1 just before the start.
  ASSERT_TRUE(parent->AppendArchive(child.get()));
  EXPECT_EQ(parent->Limit(), 0);
  EXPECT_EQ(parent->CopyArchive(1), nullptr);
  EXPECT_EQ(parent->CopyArchive(-1), nullptr);
  ArchiverScope indexed(parent->CopyArchive(0));
  ASSERT_NE(indexed.get(), nullptr);
  EXPECT_EQ(indexed->GetStringValue("name"), "child");
  parent->RemoveArchivedObjects();
  // Removing drops the array as a whole: the answer is null and not an empty array.
  EXPECT_EQ(parent->GetIndexedObjects(), nullptr);
}

TEST_F(TArchiverTest, AppendArchiveOntoSomethingElseFails) {
  ArchiverScope archive(TArchiver::Create());
  archive->SetStringValue("system.objects", "not an array");
  ArchiverScope child(TArchiver::Create());
  // A value of another kind under system.objects is refused and kept, not replaced, and the index
  // functions then behave as if there were no objects.
  EXPECT_FALSE(archive->AppendArchive(child.get()));
  EXPECT_EQ(archive->GetStringValue("system.objects"), "not an array");
  EXPECT_EQ(archive->Limit(), -1);
  EXPECT_EQ(archive->GetIndexedValue(0), nullptr);
  // A type array's plain values are no object dictionaries.
  ArchiverScope values(TArchiver::Create());
  TOwned<TTypeArray> strings(TTypeArray::Create());
  strings->AppendStringValue("a");
  // Puts the type array's own values in place as the indexed objects, so index 0 holds the string
  // "a" and not a dictionary.
  values->SetIndexedValue(strings->CFType());
  EXPECT_EQ(values->CopyArchive(0), nullptr);
}

// ---------------------------------------------------------------------------
// Saving and loading

TEST_F(TArchiverTest, LoadFailuresLoseNothing) {
  // A good file, then damaged copies of it.
  TOwned<TArchiveProbe> original(MakeGraph());
  ArchiverScope archive(original->CopyArchive());
  CFOwned<CFDataRef> data(archive->CopyXMLData());
  const std::string good(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                         static_cast<size_t>(CFDataGetLength(data)));
  struct Case {
    const char *name;
    std::string contents;
  };
  // The second case lacks only the closing tags from the last dictionary on, so nearly all content
  // is there and must still be refused. The binary case needs its length of 11 because a zero byte
  // stands inside it, after the eight characters of the signature.
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"cut inside the last dictionary", good.substr(0, good.rfind("</dict>"))},
      {"not a property list", "this is no property list\n"},
      {"empty", ""},
      {"array at the root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n"},
      {"unbalanced", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key></plist>"},
      {"binary garbage", std::string("bplist00\xff\x00\x13", 11)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/damaged.plist";
    testsupport::WriteFile(path, c.contents);
    CFOwned<CFStringRef> pathString(PathString(path));
    ArchiverScope damaged(TArchiver::CreateWithPath(pathString));
    // Gives Load something to lose. A file that does not parse empties the archive, while a
    // missing file, further down, leaves such a value in place.
    damaged->SetStringValue("before", "kept until parsing");
    EXPECT_EQ(damaged->Load(), -1);
    EXPECT_EQ(damaged->Count(), 0) << "a file that does not parse empties the archive";
    EXPECT_EQ(testsupport::ReadFile(path), c.contents) << "the file on disk is untouched";

    // Starts at 0 because -1 is expected; the other tests start from -99 to see a 0 being written.
    OSStatus error = 0;
    EXPECT_EQ(TObjectUnit::AllocateFromArchive(FileOf(path), nullptr, error), nullptr);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(testsupport::ReadFile(path), c.contents);
  }

  // A missing file leaves the archive as it was.
  CFOwned<CFStringRef> missing(PathString(folder + "/missing.plist"));
  ArchiverScope kept(TArchiver::CreateWithPath(missing));
  kept->SetStringValue("before", "kept");
  EXPECT_EQ(kept->Load(), -1);
  EXPECT_EQ(kept->GetStringValue("before"), "kept");

  // No path at all.
  ArchiverScope pathless(TArchiver::Create());
  EXPECT_EQ(pathless->Load(), -1);
  // Without a destination each way of saving answers -3. This keeps it apart from -1 for a file
  // that cannot be written and -2 for values that cannot be turned into data.
  EXPECT_EQ(pathless->Save(), -3);
  EXPECT_EQ(pathless->Save(true), -3);
  EXPECT_EQ(pathless->Save(FSRef{}), -3);
  EXPECT_TRUE(IsNullFile(pathless->GetFile()));
  OSStatus error = 0;
  EXPECT_EQ(TObjectUnit::AllocateFromArchive(FSRef{}, nullptr, error), nullptr);
  EXPECT_EQ(error, -1);
}

TEST_F(TArchiverTest, SaveFailuresAnswerTheirCodesAndKeepTheOldFile) {
  const std::string path = folder + "/document.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  ArchiverScope first(TArchiver::CreateWithPath(pathString));
  first->SetStringValue("version", "first");
  ASSERT_EQ(first->Save(true), 0);
  const std::string saved = testsupport::ReadFile(path);
  EXPECT_FALSE(IsNullFile(first->GetFile()));

  // A value that is no property-list value: no data, nothing written.
  ArchiverScope second(TArchiver::CreateWithPath(pathString));
  second->SetStringValue("version", "second");
  CFOwned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, pathString, kCFURLPOSIXPathStyle, false));
  second->SetValue("url", url);
  EXPECT_EQ(second->Save(), -2);
  EXPECT_EQ(testsupport::ReadFile(path), saved);

  CFOwned<CFStringRef> nowhere(PathString(folder + "/no/such/folder/document.plist"));
  // Saving does not create missing folders; the values are fine here, so the code differs from the
  // -2 above.
  EXPECT_EQ(first->Save(nowhere.get()), -1);

  // Saving through the file reference writes the same file.
  first->SetStringValue("version", "third");
  // Saving by reference must reach the file that the path names, which a new archiver then reads
  // to confirm.
  EXPECT_EQ(first->Save(first->GetFile()), 0);
  ArchiverScope reread(TArchiver::CreateWithFile(FileOf(path)));
  ASSERT_EQ(reread->Load(), 0);
  EXPECT_EQ(reread->GetStringValue("version"), "third");
  // No temporary files are left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++entries;
  // The one entry is document.plist itself; a temporary file left by the failed or the good saves
  // would make it two.
  EXPECT_EQ(entries, 1);
}

// A save writes what CopyXMLData makes, however large (a text that outgrows
// the writer's estimate included); a value found to be no property-list
// value after much of the text was made leaves the old file as it was and
// nothing beside it.
TEST_F(TArchiverTest, ASavedFileHoldsExactlyTheXMLData) {
  const std::string path = folder + "/document.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  CFOwned<CFDictionaryRef> rich(testsupport::CreateRichPropertyList());
  // Many objects, and one string far longer than any piece.
  CFOwned<CFMutableDictionaryRef> large(CFDictionaryCreateMutableCopy(nullptr, 0, rich.get()));
  CFOwned<CFMutableArrayRef> objects(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (int i = 0; i < 30000; ++i) {
    CFOwned<CFMutableDictionaryRef> object(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFOwned<CFStringRef> name(CreateString("/home/user/file-" + std::to_string(i) + " & <copy>.txt"));
    CFDictionarySetValue(object, CFSTR("path"), name.get());
    CFDictionarySetValue(object, CFSTR("system.class"), CFSTR("TFileSystemObject"));
    CFArrayAppendValue(objects, object.get());
  }
  CFDictionarySetValue(large, CFSTR("many"), objects.get());
  std::string text;
  // The & and < must be escaped, & growing from one character to five, so the XML text is longer
  // than the string it comes from.
  for (int i = 0; text.size() < 3000000; ++i) text += "line " + std::to_string(i) + " é 🚀 & <tag>\r\n";
  CFOwned<CFStringRef> longText(CreateString(text));
  CFDictionarySetValue(large, CFSTR("long"), longText.get());

  // Both rounds write to the same path, so the large list also has to replace the file of the
  // first round completely.
  for (CFDictionaryRef list : {static_cast<CFDictionaryRef>(rich.get()), static_cast<CFDictionaryRef>(large.get())}) {
    ArchiverScope archive(TArchiver::CreateWithDictionary(list));
    CFOwned<CFDataRef> data(archive->CopyXMLData());
    ASSERT_NE(data.get(), nullptr);
    ASSERT_EQ(archive->Save(pathString.get(), true), 0);
    const std::string saved = testsupport::ReadFile(path);
    EXPECT_EQ(saved.size(), static_cast<size_t>(CFDataGetLength(data)));
    // Compared within EXPECT_TRUE, so that a failure does not print megabytes of text; the sizes
    // checked just before give a short hint instead.
    EXPECT_TRUE(saved == std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                                     static_cast<size_t>(CFDataGetLength(data))));
  }

  const std::string before = testsupport::ReadFile(path);
  ArchiverScope late(TArchiver::CreateWithDictionary(large.get()));
  CFOwned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, pathString, kCFURLPOSIXPathStyle, false));
  // With keys written in sorted order this one comes after "long" and "many", so the bad value is
  // met only when megabytes of text have been made.
  late->SetValue("zzz, sorted last", url);
  EXPECT_EQ(late->Save(pathString.get(), true), -2);
  EXPECT_TRUE(testsupport::ReadFile(path) == before);
  int entries = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1);
}

// What is written is read back: a list whose XML text would be longer than
// its reader takes is written in the binary form, which the reader takes as
// well; one too long even so is not written at all, and the file it would
// have replaced stays whole with nothing beside it. The bytes kept in memory
// for a later try are those a save writes.
TEST_F(TArchiverTest, AListWhoseTextWouldNotReadBackIsWrittenCompactOrNotAtAll) {
  // 256 * 1024 = 262144 bytes. Passing a small bound keeps the lists short while still reaching
  // each of the three outcomes.
  constexpr size_t kBound = 256 << 10;
  const std::string path = folder + "/document.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  CFOwned<CFArrayRef> small(testsupport::CreateArchiveLikeList(100));
  CFOwned<CFArrayRef> large(testsupport::CreateArchiveLikeList(3000));
  CFOwned<CFArrayRef> huge(testsupport::CreateArchiveLikeList(20000));
  struct Case {
    const char *name;
    CFArrayRef list;
    OSStatus status;
    const char *starts;  // how the file begins; nil: the file before stays
  } cases[] = {
      {"its text fits", small.get(), 0, "<?xml"},
      {"its text does not", large.get(), 0, "bplist00"},
      {"neither form fits", huge.get(), TArchiverUnit::kArchiveTooLarge, nullptr},
  };
  // The cases share one path and depend on their order: the last one expects to find the binary
  // file of the second case unchanged.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = testsupport::ReadFile(path);
    EXPECT_EQ(TArchiverUnit::WritePropertyListFile(pathString.get(), c.list, kBound), c.status);
    const std::string saved = testsupport::ReadFile(path);
    // Made apart from the file with the same bound; it must hold the same bytes, or be null when
    // nothing may be written.
    CFOwned<CFDataRef> kept(TArchiverUnit::CreateFileData(c.list, kBound));
    if (!c.starts) {
      EXPECT_TRUE(saved == before);
      EXPECT_EQ(kept.get(), nullptr);
    } else {
      EXPECT_EQ(saved.rfind(c.starts, 0), 0u);
      EXPECT_LE(saved.size(), kBound);
      ASSERT_NE(kept.get(), nullptr);
      EXPECT_TRUE(std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(kept)), size_t(CFDataGetLength(kept))) ==
                  saved);
      CFErrorRef error = nullptr;
      CFOwned<CFDataRef> bytes(
          CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(saved.data()), CFIndex(saved.size())));
      CFOwned<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, bytes, 0, nullptr, &error));
      ASSERT_TRUE(read.get());
      // Whichever form was chosen, the parsed file must equal the list, so the binary form may not
      // lose anything either.
      EXPECT_TRUE(CFEqual(read.get(), c.list));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
              saved.empty() ? 0 : 1)
        << "nothing beside it";
  }
}

// ---------------------------------------------------------------------------
// Re-creation

TEST_F(TArchiverTest, RecreationByClassName) {
  ArchiverScope archive(TArchiver::Create());
  // The smallest archive that can be re-created with content: the class name and a single field.
  // The probe's other keys are missing, so their getters answer absent values and the children
  // stay null.
  archive->SetStringValue("system.class", "TArchiveProbe");
  archive->SetStringValue("name", "by name");
  TOwned<TArchiveProbe> probe(TakeAs<TArchiveProbe>(TObjectUnit::AllocateFromArchive(archive.get())));
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->name, "by name");
  EXPECT_EQ(probe->events, (std::vector<std::string>{"decode", "init"}));

  // From a platform dictionary and from XML data.
  TOwned<TArchiveProbe> fromDictionary(
      TakeAs<TArchiveProbe>(TObjectUnit::AllocateFromDictionary(archive->CFType(), nullptr)));
  ASSERT_TRUE(fromDictionary);
  EXPECT_EQ(fromDictionary->name, "by name");
  CFOwned<CFDataRef> data(archive->CopyXMLData());
  TOwned<TArchiveProbe> fromData(TakeAs<TArchiveProbe>(TObjectUnit::AllocateFromXMLData(data, nullptr)));
  ASSERT_TRUE(fromData);
  EXPECT_EQ(fromData->name, "by name");
}

TEST_F(TArchiverTest, AnUnregisteredOrMissingClassGivesNilWithoutDecoding) {
  TUnregisteredProbe::decoded = 0;
  struct Case {
    const char *name;
    const char *className;  // nil: no "system.class"
    const char *warnings;
  };
  const Case cases[] = {
      {"unregistered", "TUnregisteredProbe",
       "Warning: The class TUnregisteredProbe is not registered.\n"
       "Warning: The class TUnregisteredProbe is not registered.\n"},
      {"missing", nullptr, "Warning: The class  is not registered.\nWarning: The class  is not registered.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ArchiverScope archive(TArchiver::Create());
    if (c.className) archive->SetStringValue("system.class", c.className);
    CFOwned<CFDataRef> data(archive->CopyXMLData());
    StdoutCapture capture;
    EXPECT_EQ(TObjectUnit::AllocateFromArchive(archive.get()), nullptr);
    EXPECT_EQ(TObjectUnit::AllocateFromDictionary(archive->CFType(), nullptr), nullptr);
    EXPECT_EQ(TObjectUnit::AllocateFromXMLData(data, nullptr), nullptr);
    const std::string text = capture.Text();
    // One failed attempt prints its warning twice, and three ways of re-creation are tried, which
    // makes six lines. Without a stored class the name in the text is empty, hence the two spaces
    // in the expected warning.
    EXPECT_EQ(text, std::string(c.warnings) + c.warnings + c.warnings);
  }
  EXPECT_EQ(TUnregisteredProbe::decoded, 0);

  // A class name that is not a string is no class name.
  ArchiverScope numbered(TArchiver::Create());
  numbered->SetIntegerValue("system.class", 7);
  // Only keeps the warnings out of the test output; the text is not looked at.
  StdoutCapture capture;
  EXPECT_EQ(TObjectUnit::AllocateFromArchive(numbered.get()), nullptr);
}

TEST_F(TArchiverTest, FileWithAnArrayAtItsRoot) {
  TOwned<TObjectArray> array(TObjectArray::Create());
  for (int i = 0; i < 2; ++i) {
    TArchiveProbe *probe = MakeProbe("element " + std::to_string(i), i);
    array->AppendValue(probe);
    // Leaves the array as the owner of the probe, which the array releases when it goes.
    probe->Release();
  }
  const std::string path = folder + "/array.plist";
  CFOwned<CFStringRef> pathString(PathString(path));
  {
    ArchiverScope archive(array->CopyArchive());
    ASSERT_EQ(archive->Save(pathString.get()), 0);
  }
  TOwned<TObjectArray> read(TakeAs<TObjectArray>(TObjectUnit::AllocateFromArchive(FileOf(path))));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->Count(), 2);
  EXPECT_EQ(static_cast<TArchiveProbe *>(read->GetObjectValue(1))->name, "element 1");
  EXPECT_EQ(read->GetObjectValue(1)->GetRetainCount(), 1) << "the array is the only owner";

  OSStatus error = -99;
  EXPECT_EQ(TObjectUnit::AllocateFromArchive(FileOf(path), "workspaces", nullptr, error), nullptr);
  // The file itself is fine but has nothing under that key, so null comes with error 0. A caller
  // has to test the object and cannot rely on the error alone.
  EXPECT_EQ(error, 0);
}

TEST_F(TArchiverTest, ObjectArrayArchivesEveryElementWhereverItsCursorStands) {
  TOwned<TObjectArray> array(TObjectArray::Create());
  for (int i = 0; i < 3; ++i) {
    TArchiveProbe *probe = MakeProbe(std::to_string(i), i);
    array->AppendValue(probe);
    probe->Release();
  }
  // Each call moves the cursor by one, so after two calls it stands at index 1. Archiving that
  // went on from there would miss element 0.
  ASSERT_TRUE(array->Enumerate());
  ASSERT_TRUE(array->Enumerate());  // left on the second element
  ArchiverScope archive(array->CopyArchive());
  EXPECT_EQ(archive->Limit(), 2);
  EXPECT_EQ(archive->GetStringValue("/system.objects/0/name"), "0");
  EXPECT_EQ(array->GetEnumerationIndex(), 1) << "the caller's enumeration is left alone";

  // Skipped: an element that refuses archiving.
  class TPrivate : public TObject {
   public:
    bool AllowArchiving() override { return false; }
  };
  // Made with new and not with Create, so Initialize has to be called by hand before the object is
  // used.
  TObject *hidden = new TPrivate();
  hidden->Initialize();
  array->AppendValue(hidden);
  hidden->Release();
  ArchiverScope again(array->CopyArchive());
  // The array holds four objects now, yet the highest archived index is still 2: the refused
  // element leaves neither an entry nor a gap.
  EXPECT_EQ(again->Limit(), 2);
}

TEST_F(TArchiverTest, ArchivedDataIsAutoreleasedXML) {
  TOwned<TArchiveProbe> probe(MakeProbe("data", 1));
  // The table may already hold entries, so the test compares the growth and not a fixed count.
  const size_t before = TObjectUnit::AutoreleaseTableCount();
  // The autorelease table owns this data, so it is not released here; TearDown drains the table
  // after the last use.
  CFDataRef data = probe->GetArchivedData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(TObjectUnit::AutoreleaseTableCount(), before + 1);
  TOwned<TArchiveProbe> copy(TakeAs<TArchiveProbe>(TObjectUnit::AllocateFromXMLData(data, nullptr)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name, "data");
}

}  // namespace
