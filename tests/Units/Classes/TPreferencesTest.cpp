/*
 * Checks a typed preference handler against the CoreFoundation preferences store beneath it. Some
 * tests write through the handler and look at the raw store or the file on disk; others put values
 * straight into the store and read them through the handler's typed getters. The fixture gives the
 * handler its application ID and the key prefix "user.", which raw accesses must spell out
 * themselves. Domains held in memory are discarded before and after each test.
 */
#include <gtest/gtest.h>

#include <AppKit/NSFont.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <cstring>
#include <string>

#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TDictionaryUnit.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"

namespace {

// A domain of its own, on the virtual clock so that nothing is saved behind
// the test's back.
class TPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the first preference access, so that no timed save can run in the middle
    // of a test.
    CFClockSetVirtual(true);
    CFPreferencesDiscardDomainsForTesting();
    prefs = TPreferenceHandler::Create();
    prefs->SetApplicationID(CFSTR("org.varnel.test.handler"));
    prefs->SetDomain("user.");
  }
  void TearDown() override {
    // The handler goes first, then the domains it worked on, and the real clock returns last.
    prefs->Release();
    CFPreferencesDiscardDomainsForTesting();
    CFClockSetVirtual(false);
  }
  // Takes the complete key, prefix included, because it goes round the handler. A non-null result
  // belongs to the caller, who must release it.
  CFPropertyListRef Raw(const char *key) { return CFPreferencesCopyAppValue(CFSTR(key), prefs->GetApplicationID()); }
  // Reads the domain's file from disk, so it shows what has been flushed and not what is merely
  // set in memory.
  std::string File() {
    CFStringRef path = CFPreferencesCopyDomainPath(prefs->GetApplicationID());
    char buffer[1024] = {};
    CFStringGetCString(path, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(path);
    return testsupport::ReadFile(buffer);
  }

  NSAutoreleasePool pool;
  TPreferenceHandler *prefs = nullptr;
};

TEST_F(TPreferencesTest, KeysCarryTheDomainPrefix) {
  prefs->SetIntegerValue("x", 5);
  CFPropertyListRef stored = Raw("user.x");
  ASSERT_NE(stored, nullptr);
  int value = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(stored), kCFNumberIntType, &value);
  EXPECT_EQ(value, 5);
  CFRelease(stored);
  // The bare key holds nothing: the prefix replaces the plain name rather than adding a second
  // entry.
  EXPECT_EQ(Raw("x"), nullptr);

  prefs->SetDomain("");
  prefs->SetIntegerValue("x", 6);
  EXPECT_EQ(prefs->GetIntegerValue("x"), 6);
  prefs->SetDomain(std::string(70, 'd'));
  // A longer domain is cut, not refused: of 70 characters the first 63 are kept.
  EXPECT_EQ(prefs->GetDomain().length(), 63);
}

TEST_F(TPreferencesTest, TypedReads) {
  // These values bypass the handler so that its getters meet types other than the ones they ask
  // for.
  CFPreferencesSetAppValue(CFSTR("user.text"), CFSTR("42"), prefs->GetApplicationID());
  CFPreferencesSetAppValue(CFSTR("user.flag"), kCFBooleanTrue, prefs->GetApplicationID());
  int zero = 0;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &zero);
  CFPreferencesSetAppValue(CFSTR("user.zero"), number, prefs->GetApplicationID());
  CFRelease(number);
  double wide = 0.1;
  number = CFNumberCreate(nullptr, kCFNumberDoubleType, &wide);
  CFPreferencesSetAppValue(CFSTR("user.wide"), number, prefs->GetApplicationID());
  CFRelease(number);

  // The integer getter parses text, so "42" gives 42. The float getter does not, and the same key
  // reads 0.0 below.
  EXPECT_EQ(prefs->GetIntegerValue("text"), 42);
  EXPECT_EQ(prefs->GetIntegerValue("flag"), 0);
  EXPECT_EQ(prefs->GetIntegerValue("missing"), 0);
  EXPECT_TRUE(prefs->GetBooleanValue("zero")) << "only the false constant reads false";
  EXPECT_TRUE(prefs->GetBooleanValue("text"));
  EXPECT_FALSE(prefs->GetBooleanValue("missing"));
  // The stored double is narrowed to float, hence the tolerant comparison with 0.1f.
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("wide"), 0.1f);
  EXPECT_EQ(prefs->GetFloatValue("text"), 0.0f);
  EXPECT_EQ(prefs->GetStringValue("text"), "42");
  EXPECT_EQ(prefs->GetStringValue("zero"), "");

  prefs->SetBooleanValue("off", false);
  EXPECT_FALSE(prefs->GetBooleanValue("off"));
  // A missing key reads false, so the first toggle stores true. The return value is the new state,
  // not the old one.
  EXPECT_TRUE(prefs->ToggleBooleanValue("new"));
  EXPECT_TRUE(prefs->GetBooleanValue("new"));
  EXPECT_FALSE(prefs->ToggleBooleanValue("new"));
  prefs->SetFloatValue("f", 2.5f);
  EXPECT_EQ(prefs->GetFloatValue("f"), 2.5f);
  prefs->SetStringValue("s", "Grüße");
  EXPECT_EQ(prefs->GetStringValue("s"), "Grüße");
  EXPECT_TRUE(prefs->ContainsValue("s"));
  prefs->RemoveValue("s");
  EXPECT_FALSE(prefs->ContainsValue("s"));
}

TEST_F(TPreferencesTest, ColoursFontsAndArrays) {
  // These fractions are exact in binary, which is why the components can be compared for strict
  // equality.
  prefs->SetColorValue("tint", ATSURGBAlphaColor{0.25f, 0.5f, 0.75f, 1.0f});
  const ATSURGBAlphaColor tint = prefs->GetColorValue("tint");
  EXPECT_EQ(tint.red, 0.25f);
  EXPECT_EQ(tint.alpha, 1.0f);
  const ATSURGBAlphaColor none = prefs->GetColorValue("none");
  EXPECT_EQ(none.red + none.green + none.blue + none.alpha, 0.0f);

  // A missing font still yields a usable one, at 12 points, so callers need no null check for an
  // unset key.
  NSFont *missing = prefs->GetFontValue("nofont");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->pointSize(), 12.0);
  prefs->SetFontValue("font", NSFont::systemFontOfSize(17));
  EXPECT_EQ(prefs->GetFontValue("font")->pointSize(), 17.0);
  // The font is spread over several keys derived from its name, and its size can be read alone as
  // a float.
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("font.size"), 17.0f);

  prefs->SetArrayValue("list", CFSTR("a"));
  prefs->SetArrayValue("list", CFSTR("b"));
  // Adding a value the list already holds changes nothing: a, b, a leaves two entries, with b at
  // index 1.
  prefs->SetArrayValue("list", CFSTR("a"));
  // The copy belongs to the caller and must be released.
  TTypeArray *list = prefs->CopyArray("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 2);
  list->Release();
  EXPECT_TRUE(CFEqual(prefs->GetArrayValue("list", 1), CFSTR("b")));
  EXPECT_EQ(prefs->GetArrayValue("list", 2), nullptr);
  EXPECT_EQ(prefs->GetArrayValue("list", -1), nullptr);
  EXPECT_EQ(prefs->GetArrayValue("none", 0), nullptr);
  // A stored value of another type reads as null, just like a missing one.
  EXPECT_EQ(prefs->CopyDictionary("list"), nullptr);
}

TEST_F(TPreferencesTest, DataIsCopiedOnlyIntoARoomyEnoughDestination) {
  // Static because the callback below is a lambda without captures. The counters are reset by
  // hand, since a static would keep its counts if the test ran again in the same process.
  static int swaps[3];
  swaps[1] = swaps[2] = 0;
  // The order argument picks the counter: storing data calls back with 1, reading it with 2.
  prefs->SetByteSwapperCallback([](const ShortString &, int32_t order, void *) { ++swaps[order]; });
  char bytes[] = "0123456789";
  prefs->SetDataValue("blob", bytes, 10);
  EXPECT_EQ(swaps[1], 1);

  char small[4];
  std::memset(small, '#', sizeof small);
  // Ten stored bytes do not fit in four, so nothing is copied. The swapper is not called either,
  // as the count of 1 after the next successful read shows.
  EXPECT_FALSE(prefs->CopyDataValue("blob", small, sizeof small));
  EXPECT_EQ(std::string(small, 4), "####") << "nothing written past a short destination";
  // Zero-filled, so the ten copied bytes are followed by a terminator and can be compared as a
  // string.
  char roomy[16] = {};
  EXPECT_TRUE(prefs->CopyDataValue("blob", roomy, sizeof roomy));
  EXPECT_EQ(std::string(roomy), "0123456789");
  EXPECT_EQ(swaps[2], 1);
  EXPECT_FALSE(prefs->CopyDataValue("missing", roomy, sizeof roomy));

  // Nested data is handed over as copies; the stored value stays.
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("xy"), 2);
  const void *values[] = {data, data};
  CFArrayRef array = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  // Walks the array and calls back once for each of its two data elements, taking the counter from
  // 1 to 3.
  prefs->SwapTypeBytes("k", array, 2);
  EXPECT_EQ(swaps[2], 3);
  EXPECT_EQ(TPreferencesUnit::ByteSwapTypeKey, "k");
  CFRelease(array);
  CFRelease(data);
}

TEST_F(TPreferencesTest, ArchivesOfObjects) {
  TTypeArray *array = TTypeArray::Create(CFIndex(0));
  array->AppendStringValue("kept");
  prefs->ArchiveObject("archive", array);
  array->Release();
  // The original array is already released, so this object is rebuilt from the stored archive. It
  // belongs to the test.
  TObject *copy = prefs->AllocateFromArchive("archive", nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->IsMember(TTypeArray::StaticClass()));
  EXPECT_EQ(static_cast<TTypeArray *>(copy)->GetStringValue(0), "kept");
  copy->Release();

  prefs->SetStringValue("notadict", "x");
  StdoutCapture out;
  EXPECT_EQ(prefs->CopyArchive("notadict"), nullptr);
  // A missing key returns null silently; only a value of the wrong type is worth a warning.
  EXPECT_EQ(prefs->CopyArchive("missing"), nullptr);
  EXPECT_EQ(out.Text(),
            "Warning: The key notadict could not be copied as an archive because it's not a dictionary type.\n");
}

TEST_F(TPreferencesTest, SynchronizeFlushesOnlyAfterWrites) {
  prefs->GetIntegerValue("x");
  // Reads do not count as writes, so this synchronize leaves the file empty.
  prefs->Synchronize();
  EXPECT_EQ(File(), "");
  prefs->SetIntegerValue("x", 1);
  EXPECT_EQ(prefs->GetWriteCount(), 1);
  prefs->SetLocked(true);
  // The pending write survives the locked attempt and reaches the file once the handler is
  // unlocked.
  prefs->Synchronize();
  EXPECT_EQ(File(), "") << "a locked handler does not flush";
  prefs->SetLocked(false);
  prefs->Synchronize();
  EXPECT_NE(File().find("user.x"), std::string::npos);
  // A successful flush resets the counter, so the next synchronize has nothing to do until another
  // write.
  EXPECT_EQ(prefs->GetWriteCount(), 0);

  // A fresh store reads what this one wrote.
  CFPreferencesDiscardDomainsForTesting();
  // The domains in memory were just discarded, so this value can only come from the file.
  EXPECT_EQ(prefs->GetIntegerValue("x"), 1);
}

}  // namespace
