/*
 * Checks TBinaryResource against real resource files in scratch folders. A test makes an empty
 * file, opens it, and writes values keyed by type and id or by name. The persistence tests then
 * close, release and reopen, so that what they read back must have come from disk. The current
 * resource file is state shared by the whole process: opening and closing change it, and some
 * checks read it directly, so the order of opens and closes matters. Each object is closed before
 * it is released.
 */
#include <gtest/gtest.h>

#include <Carbon/Files.h>
#include <Carbon/Resources.h>

#include <cstring>
#include <string>

#include "StdoutCapture.h"
#include "TBinaryResourceUnit.h"
#include "TestFolder.h"

using testsupport::MakeScratchFolder;
using testsupport::WriteFile;

namespace {

constexpr ResType kUTF8 = FOUR_CHAR_CODE("utf8");
constexpr ResType kText = FOUR_CHAR_CODE("TEXT");
constexpr ResType kURL = FOUR_CHAR_CODE("url ");
constexpr ResType kCount = FOUR_CHAR_CODE("CNT ");

// The file is written before the path is converted because an FSRef can only name an item that
// exists. EXPECT is used since a fatal assertion cannot return from a function with a result.
FSRef NewFile(const std::string &path) {
  WriteFile(path, "");
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr);
  return ref;
}

// The error starts at -1, so a Create that never set it would fail the check. The caller owns the
// returned object.
TBinaryResource *OpenResource(const FSRef &ref) {
  OSErr err = -1;
  TBinaryResource *resource = TBinaryResource::Create(ref, err);
  EXPECT_EQ(err, noErr);
  return resource;
}

// The caller owns the returned string and has to release it.
CFStringRef Text(const char *utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

TEST(TBinaryResource, ValuesByTypeAndIdSurviveReopening) {
  const FSRef ref = NewFile(MakeScratchFolder("binres") + "/clip");
  TBinaryResource *resource = OpenResource(ref);
  CFStringRef text = Text("Grüße");
  resource->SetStringValue(kUTF8, 256, text);
  // Id 256 is used under three types here, and each type keeps its own value.
  resource->SetStringValue(kText, 256, text);
  CFRelease(text);
  resource->SetStringValue(kURL, 256, ShortString("https://example.invalid/"));
  // A second id of a type is a resource of its own.
  resource->SetIntegerValue(kCount, 1, 11);
  resource->SetIntegerValue(kCount, 2, 22);
  resource->SetBooleanValue(kCount, 3, true);
  const UInt8 bytes[] = {1, 2, 3, 4, 5};
  resource->SetDataValue(kCount, 4, bytes, sizeof bytes);
  // A length of 2 takes only the bytes 1 and 2, which is the size that GetIndexed reports below.
  CFDataRef data = CFDataCreate(nullptr, bytes, 2);
  resource->SetDataValue(kCount, 5, data);
  CFRelease(data);
  EXPECT_EQ(resource->GetError(), noErr);
  resource->Close();
  resource->Release();

  resource = OpenResource(ref);
  // UTF-8 for 'utf8', Mac Roman elsewhere.
  EXPECT_EQ(resource->GetStringValue(kUTF8, 256), "Grüße");
  // In Mac Roman ü is 9F and ß is A7. The literal is split before the e because a hex escape would
  // otherwise take it as a further digit.
  EXPECT_EQ(resource->GetStringValue(kText, 256).str(), "Gr\x9F\xA7" "e");
  EXPECT_EQ(resource->GetStringValue(kURL, 256), "https://example.invalid/");
  EXPECT_EQ(resource->GetIntegerValue(kCount, 1), 11);
  EXPECT_EQ(resource->GetIntegerValue(kCount, 2), 22);
  EXPECT_TRUE(resource->GetBooleanValue(kCount, 3));
  UInt8 read[8];
  // The filler shows that the three bytes after the five stored ones are written as zeros and not
  // merely left alone.
  std::memset(read, 0xEE, sizeof read);
  resource->GetDataValue(kCount, 4, read, sizeof read);
  EXPECT_EQ(std::memcmp(read, "\1\2\3\4\5\0\0\0", 8), 0);
  long actual = 0;
  EXPECT_EQ(resource->GetIndexed(kCount, 5, 0, read, actual), noErr);
  EXPECT_EQ(actual, 2);
  Ptr copy = resource->CopyIndexed(kCount, 4);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GetPtrSize(copy), 5);
  DisposePtr(copy);

  // Missing values read as empty, zero and zero-filled.
  std::memset(read, 0xEE, sizeof read);
  resource->GetDataValue(kCount, 99, read, sizeof read);
  EXPECT_EQ(std::memcmp(read, "\0\0\0\0\0\0\0\0", 8), 0);
  // The error is read straight after the failed reading, before further calls can replace it.
  EXPECT_EQ(resource->GetError(), resNotFound);
  EXPECT_EQ(resource->GetIntegerValue(kCount, 99), 0);
  EXPECT_EQ(resource->GetStringValue(kText, 99), "");
  EXPECT_EQ(resource->CopyIndexed(kCount, 99), nullptr);
  resource->Close();
  resource->Release();
}

TEST(TBinaryResource, NamedValues) {
  const FSRef ref = NewFile(MakeScratchFolder("binres") + "/named");
  TBinaryResource *resource = OpenResource(ref);
  resource->SetIntegerValue("count", 1);
  resource->SetIntegerValue("count", 2);
  resource->SetStringValue("title", "Überschrift");
  resource->SetBooleanValue("flag", true);
  const char blob[] = "0123456789";
  resource->SetDataValue("blob", blob, 10);
  resource->Close();
  resource->Release();

  resource = OpenResource(ref);
  // This counts in the current resource file, which is the one just opened. One resource for two
  // writes to "count" means that the second replaced the first.
  EXPECT_EQ(Count1Resources(TBinaryResource::kIntegerType), 1);
  EXPECT_EQ(resource->GetIntegerValue("count"), 2);
  EXPECT_EQ(resource->GetStringValue("title"), "Überschrift");
  EXPECT_TRUE(resource->GetBooleanValue("flag"));
  EXPECT_FALSE(resource->GetBooleanValue("other"));
  EXPECT_TRUE(resource->ContainsValue("blob", TBinaryResource::kDataType));
  EXPECT_FALSE(resource->ContainsValue("blob", TBinaryResource::kStringType));
  Ptr copy = resource->CopyDataValue("blob");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy, size_t(GetPtrSize(copy))), "0123456789");
  DisposePtr(copy);
  char small[4] = {};
  // Ten bytes are stored and four fit, so the reading is cut to the size given.
  resource->GetDataValue("blob", small, sizeof small);
  EXPECT_EQ(std::string(small, 4), "0123");

  EXPECT_EQ(resource->RemoveNamed(TBinaryResource::kStringType, "title"), noErr);
  EXPECT_EQ(resource->GetStringValue("title"), "");
  resource->SetIntegerValue("a", 1);
  resource->SetIntegerValue("b", 2);
  // The three integers are "count", "a" and "b".
  EXPECT_EQ(Count1Resources(TBinaryResource::kIntegerType), 3);
  EXPECT_EQ(resource->RemoveAll(TBinaryResource::kIntegerType), noErr);
  EXPECT_EQ(Count1Resources(TBinaryResource::kIntegerType), 0);
  resource->Close();
  resource->Release();
}

TEST(TBinaryResource, AFileAlreadyOpenIsUsedAsItIsAndStaysOpen) {
  const FSRef ref = NewFile(MakeScratchFolder("binres") + "/shared");
  TBinaryResource *first = OpenResource(ref);
  const ResFileRefNum file = first->GetResourceFile();
  EXPECT_EQ(CurResFile(), file);

  const FSRef other = NewFile(MakeScratchFolder("binres") + "/other");
  TBinaryResource *second = OpenResource(other);
  EXPECT_EQ(CurResFile(), second->GetResourceFile());

  // Both objects now share one file reference number, but only the first one opened the file.
  TBinaryResource *again = OpenResource(ref);
  EXPECT_EQ(again->GetResourceFile(), file);
  EXPECT_EQ(CurResFile(), second->GetResourceFile());  // not made current
  again->Close();
  again->Release();
  EXPECT_TRUE(FSResourceFileAlreadyOpen(&ref, nullptr, nullptr));
  EXPECT_EQ(CurResFile(), second->GetResourceFile());

  second->Close();
  second->Release();
  EXPECT_EQ(CurResFile(), file);
  // Writing works again here because closing the second file made the first one current.
  first->SetIntegerValue("still", 7);
  EXPECT_EQ(first->GetIntegerValue("still"), 7);
  first->Close();
  first->Release();
  EXPECT_FALSE(FSResourceFileAlreadyOpen(&ref, nullptr, nullptr));
  EXPECT_EQ(CurResFile(), 0);
}

TEST(TBinaryResource, ExistingResourceFileOpensAfterTheCreateDiagnostic) {
  const FSRef ref = NewFile(MakeScratchFolder("binres") + "/twice");
  TBinaryResource *resource = OpenResource(ref);
  resource->SetIntegerValue("n", 3);
  resource->Close();
  resource->Release();
  // Capturing starts after the first open, so the text holds only what the second open prints. The
  // code -48 says that the file already exists, and opening goes on regardless.
  StdoutCapture out;
  resource = OpenResource(ref);
  EXPECT_EQ(out.Text(), "FSCreateResourceFile: -48\n");
  EXPECT_EQ(resource->GetIntegerValue("n"), 3);
  resource->Close();
  resource->Release();
}

TEST(TBinaryResource, OpenFailureIsReported) {
  // A zeroed FSRef names no file. The error starts at noErr so that the check fails unless Create
  // reports something. An object comes back even then, and it can be closed and released as usual.
  FSRef gone{};
  OSErr err = noErr;
  TBinaryResource *resource = TBinaryResource::Create(gone, err);
  EXPECT_NE(err, noErr);
  EXPECT_LE(resource->GetResourceFile(), 0);
  resource->Close();
  resource->Release();
}

}  // namespace
