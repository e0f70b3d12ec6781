/*
 * Exercises the dictionary classes: how entries are added, replaced and converted on reading, who
 * holds a reference to a value, how enumeration behaves while entries change, and how property
 * lists go to and from text and files. Most tests build a dictionary in a TOwned holder, change it
 * through the typed setters, and compare what the getters return. Retain counts are compared as
 * exact numbers, so an added or dropped Retain or Release in a test changes the figures expected
 * after it. Autoreleased objects collect in a shared table that is drained after each test, and
 * once within a test before counts are read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CFUtilities.h"
#include "ClassesTestSupport.h"
#include "StdoutCapture.h"
#include "TDictionaryUnit.h"
#include "TestFolder.h"

namespace {

// Collects what ApplyFunction hands it.
class TCollectingDictionary : public TTypeDictionary {
  TOBJECT_CLASS(TCollectingDictionary, TTypeDictionary)
 public:
  // The value is cast to a string without a check, so only string values may be in the dictionary
  // when ApplyFunction runs.
  void ApplierFunction(const ShortString &key, const void *value) override {
    seen[key.str()] = CFUtilities::PCFStr(static_cast<CFStringRef>(value)).str();
  }
  std::map<std::string, std::string> seen;
};
TOBJECT_IMPLEMENT(TCollectingDictionary)

class TDictionaryTest : public ::testing::Test {
 protected:
  // This runs after the test body's own holders are gone, so autoreleased objects do not carry
  // over into the next test.
  void TearDown() override { TObjectUnit::DrainAutoreleaseTable(); }
};

TEST_F(TDictionaryTest, AddKeepsAndSetReplaces) {
  TOwned<TTypeDictionary> dictionary(TTypeDictionary::Create());
  dictionary->SetStringValue("key", "first");
  // Add leaves a key that is already present alone, while Set overwrites it.
  dictionary->AddStringValue("key", "second");
  EXPECT_EQ(dictionary->GetStringValue("key"), "first");
  dictionary->SetStringValue("key", "third");
  EXPECT_EQ(dictionary->GetStringValue("key"), "third");
  // A key added without a value holds kCFNull, so it counts as present.
  dictionary->AddKey("null");
  EXPECT_EQ(dictionary->GetValue("null"), kCFNull);
  EXPECT_TRUE(dictionary->ContainsKey("null"));
  EXPECT_TRUE(dictionary->ContainsKey(CFSTR("null")));
  dictionary->SetValue("key", nullptr);
  EXPECT_EQ(dictionary->GetStringValue("key"), "third") << "a nil value is never stored";
  void *value = nullptr;
  EXPECT_TRUE(dictionary->GetValueIfPresent("key", value));
  EXPECT_FALSE(dictionary->GetValueIfPresent("absent", value));
  dictionary->RemoveValue("key");
  // Only "null" is left at this point.
  EXPECT_EQ(dictionary->Count(), 1);
  dictionary->RemoveAll();
  EXPECT_EQ(dictionary->Count(), 0);
}

TEST_F(TDictionaryTest, ObjectDictionaryOwnsItsValues) {
  TObject *first = TObject::Create();
  TObject *second = TObject::Create();
  // The extra retain brings each count to 2, so the objects outlive the dictionary and their
  // counts can still be read afterwards. While the dictionary holds one, its count is 3.
  first->Retain();
  second->Retain();
  {
    TOwned<TObjectDictionary> dictionary(TObjectDictionary::Create());
    dictionary->SetValue("key", first);
    EXPECT_EQ(first->GetRetainCount(), 3);
    dictionary->SetValue("key", second);
    EXPECT_EQ(first->GetRetainCount(), 2) << "replacing releases the old value";
    EXPECT_EQ(second->GetRetainCount(), 3);
    EXPECT_TRUE(dictionary->ContainsObject(second));
    EXPECT_EQ(dictionary->GetObjectValue("key"), second);
    dictionary->SetValue("other", first);
    // The test does not release the arrays from GetValues and GetKeys. The table is therefore
    // drained after the block, before the counts are compared, so that references held through
    // them are gone.
    TObjectArray *values = dictionary->GetValues();
    EXPECT_EQ(values->Count(), 2);
    EXPECT_EQ(dictionary->GetKeys()->Count(), 2);
  }
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(first->GetRetainCount(), 2);
  EXPECT_EQ(second->GetRetainCount(), 2);
  for (TObject *object : {first, second}) {
    // One release answers Create and the other the extra retain above.
    object->Release();
    object->Release();
  }

  TObject *held = TObject::Create();
  TObjectDictionary *single = TObjectDictionary::DictionaryWithObject("held", held);
  // One reference is the test's and one the dictionary's. The dictionary is autoreleasing, so the
  // test must not release it; the drain in TearDown does that.
  EXPECT_EQ(held->GetRetainCount(), 2);
  EXPECT_TRUE(single->IsAutoreleasing());
  held->Release();
}

TEST_F(TDictionaryTest, ReferenceDictionaryNeverChangesCounts) {
  TObject *object = TObject::Create();
  {
    TOwned<TReferenceDictionary> dictionary(TReferenceDictionary::Create());
    dictionary->SetValue("a", object);
    dictionary->SetValue("b", object);
    // No object lives at this address, so a dictionary that tried to retain or release its values
    // would touch invalid memory here.
    dictionary->SetValue("c", reinterpret_cast<void *>(0x10));  // never read
    EXPECT_EQ(object->GetRetainCount(), 1);
    int seen = 0;
    while (dictionary->Enumerate()) {
      ++seen;
      EXPECT_NE(dictionary->GetNextValue(), nullptr);
    }
    // The same object under two keys counts as two entries, and the bare address is the third.
    EXPECT_EQ(seen, 3);
    dictionary->Remove("a");
    EXPECT_EQ(object->GetRetainCount(), 1);
  }
  EXPECT_EQ(object->GetRetainCount(), 1);
  object->Release();
}

TEST_F(TDictionaryTest, TypedReadings) {
  TOwned<TTypeDictionary> dictionary(TTypeDictionary::Create());
  dictionary->SetStringValue("text 42", "42");
  dictionary->SetStringValue("text", "words");
  dictionary->SetIntegerValue("number 42", 42);
  dictionary->SetFloatValue("real", 0.25);
  // 0.25 is exact as a float but 0.1 is not. The expected reading is therefore 0.1f, which differs
  // from the double 0.1 and shows that the value is stored or read in single precision.
  dictionary->SetFloatValue("narrowed", 0.1);
  dictionary->SetBooleanValue("false", false);
  dictionary->SetDataValue("data", 3, "abc");
  CFOwned<CFDateRef> date(CFDateCreate(nullptr, 0));
  dictionary->SetValue("date", date.get());

  // One row holds what the four getters should return for the same stored value.
  struct Case {
    const char *key;
    int32_t integer;
    double real;
    const char *text;
    bool boolean;
  };
  // A missing key reads as -1 for numbers, while a value that is present but cannot be converted
  // reads as 0. The conversions are uneven: the text "42" gives the integer 42 but the real 0.0,
  // and a real gives no text. As a boolean, each present value here reads true except the stored
  // false, so even the text "words" is true.
  const Case cases[] = {
      {"text 42", 42, 0.0, "42", true},     {"text", 0, 0.0, "words", true},
      {"number 42", 42, 42.0, "42", true},  {"real", 0, 0.25, "", true},
      {"narrowed", 0, 0.1f, "", true},      {"false", 0, 0.0, "", false},
      {"data", 0, 0.0, "", true},           {"date", 0, 0.0, "", true},
      {"missing", -1, -1.0, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(dictionary->GetIntegerValue(c.key), c.integer);
    EXPECT_EQ(dictionary->GetFloatValue(c.key), c.real);
    EXPECT_EQ(dictionary->GetStringValue(c.key), c.text);
    EXPECT_EQ(dictionary->GetBooleanValue(c.key), c.boolean);
    // The platform-string keys read the same.
    CFOwned<CFStringRef> key(CreateString(c.key));
    EXPECT_EQ(dictionary->GetIntegerValue(key.get()), c.integer);
  }

  char buffer[3] = {};
  EXPECT_TRUE(dictionary->GetDataValue("data", buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // Data that does not fit is refused as a whole and not cut to the buffer's size.
  EXPECT_FALSE(dictionary->GetDataValue("data", buffer, 2)) << "longer than the buffer";
  EXPECT_FALSE(dictionary->GetDataValue("text", buffer, sizeof buffer));
  EXPECT_FALSE(dictionary->GetDataValue("missing", buffer, sizeof buffer));

  EXPECT_EQ(dictionary->CopyValue("missing"), nullptr);
  EXPECT_EQ(dictionary->CopyStringValue("missing"), nullptr);
  // The copying getters want the exact type. GetStringValue turns this number into "42", but
  // CopyStringValue returns null for it.
  EXPECT_EQ(dictionary->CopyStringValue("number 42"), nullptr);
  EXPECT_EQ(dictionary->CopyMutableStringValue("data"), nullptr);
  EXPECT_EQ(dictionary->CopyArray("text"), nullptr);
  EXPECT_EQ(dictionary->CopyDictionary("text"), nullptr);
  CFOwned<CFStringRef> copy(dictionary->CopyStringValue("text"));
  EXPECT_EQ(Utf8Of(copy.get()), "words");
  CFOwned<CFTypeRef> value(dictionary->CopyValue("date"));
  // CopyValue returns the same object, not a duplicate, with a reference that the caller has to
  // release.
  EXPECT_EQ(value.get(), date.get());
}

TEST_F(TDictionaryTest, PointerValuesComeBackOnlyFromThisProcessesMemory) {
  int target = 0;
  TOwned<TTypeDictionary> dictionary(TTypeDictionary::Create());
  dictionary->SetPointerValue("pointer", &target);
  EXPECT_EQ(dictionary->GetPointerValue("pointer"), &target);
  dictionary->AddPointerValue("pointer", nullptr);
  EXPECT_EQ(dictionary->GetPointerValue("pointer"), &target);
  EXPECT_EQ(dictionary->GetPointerValue("missing"), nullptr);

  // The stored data is the pointer's bytes and nothing else: what is saved
  // carries no secret that a reader of the file could reuse.
  CFDataRef stored = static_cast<CFDataRef>(dictionary->GetValue("pointer"));
  // The length has to be right before the bytes are copied, since the copy below reads a full
  // pointer's worth.
  ASSERT_EQ(CFDataGetLength(stored), static_cast<CFIndex>(sizeof(void *)));
  const void *storedPointer = nullptr;
  CFDataGetBytes(stored, CFRangeMake(0, sizeof storedPointer), reinterpret_cast<UInt8 *>(&storedPointer));
  EXPECT_EQ(storedPointer, &target);

  // The same bytes arriving from outside: the dictionary written as a
  // property list and read back, even in this process, names no pointer.
  CFOwned<CFDataRef> xml(TArchiverUnit::CreateXMLData(dictionary->CFType()));
  CFOwned<CFStringRef> text(CFStringCreateFromExternalRepresentation(nullptr, xml, kCFStringEncodingUTF8));
  TOwned<TPropertyList> read(TPropertyList::Create(text.get()));
  // The key must have survived the round trip, or the null below would only mean that nothing was
  // found.
  ASSERT_TRUE(read->ContainsKey("pointer"));
  EXPECT_EQ(read->GetPointerValue("pointer"), nullptr) << "bytes from a file are not this process's pointer";
  // A copy made in memory is still this process's.
  TOwned<TTypeDictionary> copy(static_cast<TTypeDictionary *>(dictionary->Copy()));
  EXPECT_EQ(copy->GetPointerValue("pointer"), &target);

  const void *raw = &target;
  // These are the same bytes that SetPointerValue stored, but put in as plain data they do not
  // read back as a pointer.
  dictionary->SetDataValue("raw", sizeof raw, &raw);
  EXPECT_EQ(dictionary->GetPointerValue("raw"), nullptr);
  dictionary->SetStringValue("string", "text");
  EXPECT_EQ(dictionary->GetPointerValue("string"), nullptr);
}

TEST_F(TDictionaryTest, EnumerationWalksASnapshot) {
  TOwned<TTypeDictionary> dictionary(TTypeDictionary::Create());
  // An empty dictionary has nothing to step to, so the first call already returns false.
  EXPECT_FALSE(dictionary->Enumerate());
  dictionary->SetIntegerValue("one", 1);
  dictionary->SetIntegerValue("two", 2);
  dictionary->SetIntegerValue("three", 3);
  const std::map<std::string, int> expected = {{"one", 1}, {"two", 2}, {"three", 3}};

  std::map<std::string, int> seen;
  // Each call moves on to the next entry, and the GetNext methods then read that entry. The call
  // that returns false ends the pass and drops the snapshots.
  while (dictionary->Enumerate()) {
    const std::string key = dictionary->GetNextKey().str();
    EXPECT_EQ(Utf8Of(dictionary->GetNextKeyType()), key);
    // Emplace reports false for a key already collected, so an entry visited twice is caught here.
    EXPECT_TRUE(seen.emplace(key, dictionary->GetNextIntegerValue()).second) << key << " twice";
    // Removing the current key and adding another disturb nothing.
    dictionary->Remove(dictionary->GetNextKeyType());
    // Three such keys are in the dictionary when the loop ends and the original three are gone,
    // yet only the originals were visited.
    dictionary->SetIntegerValue(ShortString("added " + key), 0);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(dictionary->GetEnumerationIndex(), -1);
  EXPECT_EQ(dictionary->GetNextValue(), nullptr) << "the snapshots are gone";
  // After the pass the typed readings give the same defaults as a missing key: -1, an empty string
  // and false.
  EXPECT_EQ(dictionary->GetNextIntegerValue(), -1);
  EXPECT_EQ(dictionary->GetNextStringValue(), "");
  EXPECT_FALSE(dictionary->GetNextBooleanValue());

  // A pass left early keeps its place until reset.
  ASSERT_TRUE(dictionary->Enumerate());
  ASSERT_TRUE(dictionary->Enumerate());
  // The index starts at 0, so two steps leave it at 1, and -1 means that no pass is under way.
  EXPECT_EQ(dictionary->GetEnumerationIndex(), 1);
  dictionary->ResetEnumeration();
  EXPECT_EQ(dictionary->GetEnumerationIndex(), -1);

  // Object dictionaries snapshot their values as objects.
  TOwned<TObjectDictionary> objects(TObjectDictionary::Create());
  TOwned<TObject> object(TObject::Create());
  objects->SetValue("object", object.get());
  ASSERT_TRUE(objects->Enumerate());
  EXPECT_EQ(objects->GetNextValue(), object.get());
  // The three references are the test's, the dictionary's and the snapshot's.
  EXPECT_EQ(object->GetRetainCount(), 3) << "held by the dictionary and the snapshot";
  // With a single entry, the second step ends the pass and lets go of the snapshot's reference.
  EXPECT_FALSE(objects->Enumerate());
  EXPECT_EQ(object->GetRetainCount(), 2);
}

TEST_F(TDictionaryTest, KeysValuesAndApply) {
  TOwned<TCollectingDictionary> dictionary(TCollectingDictionary::Create());
  dictionary->SetStringValue("a", "1");
  dictionary->SetStringValue("b", "2");
  // This calls ApplierFunction for the entries, which fills the map checked next.
  dictionary->ApplyFunction();
  EXPECT_EQ(dictionary->seen, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

  TTypeArray *keys = dictionary->GetKeys();
  TTypeArray *values = dictionary->GetValues();
  ASSERT_EQ(keys->Count(), 2);
  std::set<std::string> pairs;
  // The key and the value at the same index belong together, but the order of the entries is not
  // fixed. Joining each pair, such as "a" with "1", and comparing sets checks the pairing without
  // relying on the order.
  for (CFIndex i = 0; i < 2; ++i) pairs.insert(keys->GetStringValue(i).str() + values->GetStringValue(i).str());
  EXPECT_EQ(pairs, (std::set<std::string>{"a1", "b2"}));
  EXPECT_EQ(dictionary->CopyKeys(TObject::StaticClass()), nullptr) << "not an array class";

  // Copies share values but not entries.
  TOwned<TTypeDictionary> copy(static_cast<TTypeDictionary *>(dictionary->Copy()));
  copy->SetStringValue("c", "3");
  EXPECT_EQ(copy->Count(), 3);
  EXPECT_EQ(dictionary->Count(), 2);

  // A nested dictionary comes out as the abstract class, with its warning.
  CFOwned<CFDictionaryRef> nested(CFDictionaryCreateCopy(nullptr, dictionary->CFType()));
  // The nested dictionary was copied before this line, so it holds just "a" and "b" and does not
  // contain itself.
  dictionary->SetValue("nested", nested.get());
  std::string warning;
  TDictionary *inner = nullptr;
  {
    // The capture is limited to this block, so the text holds only what CopyDictionary prints.
    StdoutCapture capture;
    inner = dictionary->CopyDictionary("nested");
    warning = capture.Text();
  }
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(warning, "Warning: allocated an abstract TDictionary.\n");
  EXPECT_EQ(inner->Count(), 2);
  // CopyDictionary hands its result to the caller, and no holder takes it here, so it is released
  // by hand.
  inner->Release();

  CFStringRef elements[] = {CFSTR("x"), CFSTR("y")};
  CFOwned<CFArrayRef> array(CFArrayCreate(nullptr, reinterpret_cast<const void **>(elements), 2,
                                          &kCFTypeArrayCallBacks));
  dictionary->SetValue("array", array.get());
  // CopyArray returns a typed array, so its elements can be read as strings directly.
  TOwned<TTypeArray> typed(dictionary->CopyArray("array"));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->GetStringValue(1), "y");
}

TEST_F(TDictionaryTest, PropertyListFromText) {
  CFOwned<CFStringRef> text(CreateString(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>title</key><string>Thème</string><key>size</key><integer>48</integer>"
      "<key>inner</key><dict><key>a</key><true/></dict></dict></plist>"));
  TOwned<TPropertyList> list(TPropertyList::Create(text.get()));
  EXPECT_EQ(list->GetStringValue("title"), "Thème");
  EXPECT_EQ(list->GetIntegerValue("size"), 48);
  // Containers are mutable.
  CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(list->GetValue("inner")), CFSTR("b"), kCFBooleanTrue);

  // The three cases are no text at all, text that is not a property list, and a well-formed list
  // whose root is an array. Each still yields an object with a count of 1 that accepts new values,
  // so callers need no null check for bad text.
  for (const char *bad : {"", "not a list", "<plist version=\"1.0\"><array/></plist>"}) {
    SCOPED_TRACE(bad);
    CFOwned<CFStringRef> badText(CreateString(bad));
    TOwned<TPropertyList> empty(TPropertyList::Create(badText.get()));
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(empty->GetRetainCount(), 1);
    empty->SetIntegerValue("usable", 1);
    EXPECT_EQ(empty->GetIntegerValue("usable"), 1);
  }
}

TEST_F(TDictionaryTest, PropertyListFiles) {
  const std::string folder = testsupport::MakeScratchFolder("plist");
  const FSRef folderRef = FileOf(folder);
  ASSERT_FALSE(IsNullFile(folderRef));

  // A missing file: an empty list and -43.
  OSStatus error = 0;
  TOwned<TPropertyList> missing(TPropertyList::Create(FileOf(folder + "/missing.plist"), error));
  EXPECT_EQ(error, -43);
  EXPECT_EQ(missing->Count(), 0);
  EXPECT_EQ(missing->GetRetainCount(), 1);

  // Making a file: created empty with the unknown type and creator.
  CFOwned<CFStringRef> name(CreateString("Réglages.plist"));
  TOwned<TPropertyList> made(TPropertyList::Create(name.get(), folderRef, error));
  EXPECT_EQ(error, 0);
  const std::string path = folder + "/Réglages.plist";
  ASSERT_TRUE(std::filesystem::exists(path));
  FSCatalogInfo info{};
  const FSRef madeFile = made->GetFile();
  ASSERT_EQ(FSGetCatalogInfo(&madeFile, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
  // The first eight bytes of the Finder information are the type and the creator, four characters
  // each.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.finderInfo), 8), "????????");

  made->SetStringValue("greeting", "hello");
  made->SetIntegerValue("count", 2);
  EXPECT_EQ(made->Save(), 0);
  // A save replaces the file; the list still saves to it afterwards.
  made->SetIntegerValue("count", 3);
  // The second save shows that the list still finds its file after the first save replaced it.
  EXPECT_EQ(made->Save(), 0);
  TOwned<TPropertyList> reread(TPropertyList::Create(FileOf(path), error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(reread->GetStringValue("greeting"), "hello");
  EXPECT_EQ(reread->GetIntegerValue("count"), 3);

  // SaveAs writes another file and keeps the list's own.
  CFOwned<CFStringRef> other(CreateString("other.plist"));
  EXPECT_EQ(reread->SaveAs(other.get(), folderRef), 0);
  TOwned<TPropertyList> copy(TPropertyList::Create(FileOf(folder + "/other.plist"), error));
  EXPECT_EQ(copy->GetStringValue("greeting"), "hello");
  const FSRef rereadFile = reread->GetFile(), madeAgain = made->GetFile();
  // A result of noErr means that both references name the same file, so SaveAs did not move this
  // list over to other.plist.
  EXPECT_EQ(FSCompareFSRefs(&rereadFile, &madeAgain), noErr);
  EXPECT_TRUE(IsNullFile(missing->GetFile()));
  // A list whose file was not found keeps no file reference, so it has nowhere to save and reports
  // -1.
  EXPECT_EQ(missing->Save(), -1);

  // A malformed file reads empty and stays as it was.
  testsupport::WriteFile(folder + "/broken.plist", "<plist><dict><key>a</key>");
  TOwned<TPropertyList> broken(TPropertyList::Create(FileOf(folder + "/broken.plist"), error));
  // A file that cannot be parsed gives the same -43 as a missing one, so the code alone does not
  // tell a caller which of the two happened.
  EXPECT_EQ(error, -43);
  EXPECT_EQ(broken->Count(), 0);
  // This guards the user's data: opening a damaged file must not overwrite it with the empty list.
  EXPECT_EQ(testsupport::ReadFile(folder + "/broken.plist"), "<plist><dict><key>a</key>");

  // Dictionaries save to paths.
  TOwned<TTypeDictionary> plain(TTypeDictionary::Create());
  plain->SetStringValue("k", "v");
  CFOwned<CFStringRef> plainPath(CreateString(folder + "/plain.plist"));
  EXPECT_EQ(plain->Save(plainPath.get()), 0);
  // Saving does not create the folders along the path, so a missing parent folder is reported as
  // an error.
  CFOwned<CFStringRef> nowhere(CreateString(folder + "/no/such/folder/plain.plist"));
  EXPECT_NE(plain->Save(nowhere.get()), 0);
}

TEST_F(TDictionaryTest, CreateOfAClassFoundAtRunTime) {
  TOwned<TTypeDictionary> source(TTypeDictionary::Create());
  source->SetStringValue("notification", "TPanel.closed");
  // The class is passed as a value, and the result comes back typed as the base class. The
  // membership check confirms that the object really is of the class asked for.
  TOwned<TDictionary> made(TDictionary::CreateOfClass(TCollectingDictionary::StaticClass(), source->CFType()));
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->IsMember(TCollectingDictionary::StaticClass()));
  EXPECT_EQ(made->GetRetainCount(), 1);
  // The cast holds because TCollectingDictionary derives from TTypeDictionary.
  EXPECT_EQ(static_cast<TTypeDictionary *>(made.get())->GetStringValue("notification"), "TPanel.closed");
  made->SetValue("more", kCFBooleanTrue);
  EXPECT_EQ(source->Count(), 1) << "a copy of the given dictionary";

  // Null contents still give a usable dictionary with a platform dictionary behind it, unlike the
  // abstract class in the next test.
  TOwned<TDictionary> empty(TDictionary::CreateOfClass(TTypeDictionary::StaticClass(), nullptr));
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->CFType(), nullptr);
  // A class that is not a dictionary yields null, even with valid contents.
  EXPECT_EQ(TDictionary::CreateOfClass(TObjectArray::StaticClass(), source->CFType()), nullptr);
}

TEST_F(TDictionaryTest, AbstractDictionaryWarns) {
  // Capturing has to start before Create, because the warning is printed during allocation.
  StdoutCapture capture;
  TOwned<TDictionary> abstract(TDictionary::Create());
  EXPECT_EQ(abstract->CFType(), nullptr);
  // There is no platform dictionary to store into, so the value is dropped without an error and
  // the count stays 0. The exact comparison at the end also shows that none of these calls prints
  // anything more.
  abstract->SetValue("key", kCFBooleanTrue);
  EXPECT_EQ(abstract->Count(), 0);
  EXPECT_FALSE(abstract->Enumerate());
  EXPECT_EQ(capture.Text(), "Warning: allocated an abstract TDictionary.\n");
}

}  // namespace
