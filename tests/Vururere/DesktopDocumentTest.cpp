// The desktop document: what a desktop writes, what it reads back, and that
// nothing a document holds is lost on the way, hostile or unknown as it may be.

#include <gtest/gtest.h>

#include <filesystem>

#include <AppKit/NSImage.h>
#include <Carbon/CarbonEvents.h>
#include <Carbon/Testing/CarbonEventsTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "CFUtilities.h"
#include "DesktopModelSupport.h"
#include "StandAloneListSupport.h"
#include "Globals.h"
#include "NSStringUtilities.h"
#include "PlantedLinks.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "XServer.h"
#include "DesktopTestAccess.h"

namespace {

using namespace desktoptest;

// Owns a Core Foundation value for the length of a test.
template <class T>
struct Owned {
  // The reference passed in is taken over, not retained, so it must come from a Create or Copy
  // call. A value from Get or from the autoreleasing helpers below would be released once too
  // often.
  explicit Owned(T value = nullptr) : ref(value) {}
  ~Owned() {
    // CFRelease crashes on null, and a wrapped value can be null, for instance when a document
    // could not be read back.
    if (ref) CFRelease(ref);
  }
  // A copy would hold the same reference and release it a second time, so copying is ruled out.
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  T ref;
};

// The number is autoreleased, so it can be used inline as an argument. What has to outlast the
// pool must retain it, as the dictionaries and arrays made with the standard callbacks do.
CFNumberRef Number(double value) { return static_cast<CFNumberRef>(TObjectUnit::CFAutorelease(CFNumberCreate(nullptr, kCFNumberDoubleType, &value))); }
CFNumberRef Integer(int32_t value) {
  return static_cast<CFNumberRef>(TObjectUnit::CFAutorelease(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value)));
}
// The length comes from the string's size and not from a terminator, so picture bytes with zeros
// in them go in whole.
CFDataRef Data(const std::string &bytes) {
  return static_cast<CFDataRef>(TObjectUnit::CFAutorelease(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()))));
}
// A capacity of 0 means no limit. The standard callbacks retain what is put in and compare keys by
// content, so autoreleased values stay alive and a key string made later still finds its entry.
// The caller owns the result.
CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}
// A key that is already there gets its value replaced, which the tests use to alter a document
// they have read back. The value must not be null; leaving a key out takes
// CFDictionaryRemoveValue.
void Set(CFMutableDictionaryRef dictionary, const char *key, CFTypeRef value) {
  CFDictionarySetValue(dictionary, Path(key), value);
}
// The result is borrowed from the dictionary and lasts no longer than its entry there. A missing
// key gives null, which CFEqual does not accept.
CFTypeRef Get(CFDictionaryRef dictionary, const char *key) { return CFDictionaryGetValue(dictionary, Path(key)); }

// A copy of a property list without the time a display was last used, which
// showing a desktop stamps on the configuration of the display it shows on.
CFPropertyListRef CopyWithoutUse(CFPropertyListRef value) {
  // Containers are rebuilt by calling this function on what they hold, so the time is dropped at
  // whatever depth it sits. The caller owns the result in each of the three branches.
  if (CFGetTypeID(value) == CFDictionaryGetTypeID()) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    CFMutableDictionaryRef copy = NewDictionary();
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
      // Skipping the key on both sides of a comparison makes two archives equal that differ in
      // nothing but this time.
      if (CFEqual(keys[size_t(i)], CFSTR("lastUsed"))) continue;
      CFPropertyListRef inner = CopyWithoutUse(values[size_t(i)]);
      CFDictionarySetValue(copy, keys[size_t(i)], inner);
      // The copy has retained the inner value by now, so the reference this loop owns is given up
      // here.
      CFRelease(inner);
    }
    return copy;
  }
  if (CFGetTypeID(value) == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    CFMutableArrayRef copy = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      CFPropertyListRef inner = CopyWithoutUse(CFArrayGetValueAtIndex(array, i));
      CFArrayAppendValue(copy, inner);
      CFRelease(inner);
    }
    return copy;
  }
  // Strings, numbers and other plain values are shared, not copied. The retain makes them owned
  // like the new containers, so callers can release any result alike.
  return CFRetain(value);
}

std::string ValueText(CFTypeRef value) {
  // Used in failure messages, where the value may be the very thing that is missing, so null gets
  // a text of its own; CFCopyDescription could not take it.
  if (!value) return "(none)";
  Owned<CFStringRef> description(CFCopyDescription(value));
  return CFUtilities::PCFStr(description.ref).str();
}

// The fixture gives each test a scratch folder and a canvas of 800 by 600, and keeps one reference
// to each object placed there. Tests create a desktop, show it if it needs objects, write it with
// Written and end with Dispose, which empties the canvas before the desktop goes.
class DesktopDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    folder = testsupport::MakeScratchFolder("document");
    host = new TestHost(CGSizeMake(800, 600));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
  }
  void TearDown() override {
    // The order runs from the dependent to what it stands on: preview work is cancelled first,
    // then the objects go, then the screen, then the host it was created with, and the program
    // last.
    TFileSystemObject::CancelPreviewOperations();
    ClearCanvas();
    screen->Release();
    delete host;
    StopPlainProgram(application);
    // The count is global and would otherwise carry over into the next test of the same process.
    Globals::GlobalHotKeyCount = 0;
  }

  // A desktop of the folder, as a new desktop starts out.
  TDesktop *NewDesktop() {
    // The caller owns the desktop and hands it to Dispose or releases it. It starts out dirty so
    // that a test can see a successful save clear the flag.
    TDesktop *desktop = TDesktop::Create();
    TDesktopTestAccess::SetFolderPath(desktop, Path(folder));
    desktop->SetTitle(CFSTR("document"));
    desktop->SetDirty(true);
    return desktop;
  }
  // Shows the desktop on the test canvas.
  void Show(TDesktop *desktop) {
    // The link is set from both ends, and Dispose undoes the screen's end before the desktop is
    // released.
    desktop->SetScreen(screen);
    screen->SetDesktop(desktop);
  }
  TDesktopObject *AddObject(CFStringRef title, CGRect frame) {
    TDesktopObject *object = TDesktopObject::Allocate();
    object->RequestInitialization();
    object->SetTitle(title);
    object->SetLayer(screen->GetMainLayer());
    object->SetFrame(frame);
    // The reference from Allocate passes to the list, and ClearCanvas releases it. The returned
    // pointer is borrowed and ends with the canvas's contents.
    objects.push_back(object);
    return object;
  }
  TFileSystemObject *AddFile(const std::string &name, CGPoint origin) {
    // The file is written first, so the path names an existing file by the time the object is
    // created for it.
    testsupport::WriteFile(folder + "/" + name, "text");
    TFileSystemObject *object = TFileSystemObject::Create(Path(folder + "/" + name), screen);
    object->SetLocation(origin);
    objects.push_back(object);
    return object;
  }
  void ClearCanvas() {
    for (TDesktopObject *object : objects) {
      // An object leaves the canvas while the list's reference still keeps it alive; released
      // first, it might be gone before Remove is called.
      object->Remove();
      object->Release();
    }
    objects.clear();
  }
  // The canvas does not hold its desktop: the objects go first.
  void Dispose(TDesktop *desktop) {
    ClearCanvas();
    // A desktop that was never shown is not the screen's, and another one may be, so the pointer
    // is cleared just when it would be left dangling by the release below.
    if (screen->desktop == desktop) screen->SetDesktop(nullptr);
    desktop->Release();
  }
  // Places what a decoded desktop holds on the canvas, as opening does.
  void Place(TDesktop *desktop) {
    Show(desktop);
    // The array may be null when nothing waits, and then the loop does not run.
    TArray *pending = TDesktopTestAccess::GetPendingObjects(desktop);
    for (CFIndex i = 0; pending && i < pending->Count(); ++i) {
      auto *object = static_cast<TDesktopObject *>(static_cast<TObject *>(pending->GetValue(i)));
      // The array's own references go with ReleasePendingObjects below, so the list takes one of
      // its own first, to be released by ClearCanvas like that of any added object.
      object->Retain();
      object->SetLayer(screen->GetMainLayer());
      objects.push_back(object);
    }
    TDesktopTestAccess::ReleasePendingObjects(desktop);
  }
  // The document as written to a file and read back as a dictionary.
  CFMutableDictionaryRef Written(TDesktop *desktop, const std::string &name) {
    const std::string path = folder + "/" + name;
    // A failed save is reported but does not end the test, so the result can be null and callers
    // check it before they look inside. The dictionary belongs to the caller, who wraps it in
    // Owned.
    EXPECT_EQ(desktop->SaveDocument(Path(path)), 0) << path;
    return TArchiverUnit::CreateDictionaryFromFile(Path(path));
  }
  std::string WriteDocument(CFDictionaryRef document, const std::string &name) {
    const std::string path = folder + "/" + name;
    // This goes round the desktop's own saving, so a document can hold values and types that no
    // desktop would write.
    Owned<CFDataRef> data(TArchiverUnit::CreateXMLData(document));
    EXPECT_TRUE(data.ref);
    EXPECT_EQ(TArchiverUnit::WriteFile(Path(path), data.ref), 0);
    return path;
  }
  std::string PNG(const std::string &name) {
    const std::string path = folder + "/" + name;
    // The picture is 4 wide and 3 high; a test checks the width of 4 after decoding. The file
    // stays in the scratch folder and its bytes are returned.
    WritePNG(path, 4, 3, 0.2, 0.4, 0.6);
    return testsupport::ReadFile(path);
  }

  TApplication *application = nullptr;
  std::string folder;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  std::vector<TDesktopObject *> objects;
};

std::set<std::string> KeysOf(CFDictionaryRef dictionary) {
  std::set<std::string> keys;
  const CFIndex count = CFDictionaryGetCount(dictionary);
  std::vector<const void *> names(count);
  // Null for the values asks for the keys alone. They go into a set because a dictionary promises
  // no order, so key lists compare equal however they were enumerated. Keys are taken to be
  // strings, as in a property list.
  CFDictionaryGetKeysAndValues(dictionary, names.data(), nullptr);
  for (const void *name : names) keys.insert(CFUtilities::PCFStr(static_cast<CFStringRef>(name)).str());
  return keys;
}

TEST_F(DesktopDocumentTest, FreshDesktopWritesEveryKeyButTheOptionalOnes) {
  // The written keys must equal this set, so a key too many fails as surely as one missing. There
  // is no "bookmark" here: outside a sandbox a desktop given its folder by path is expected to
  // write none.
  const std::set<std::string> always = {
      "system.class",      "folder",           "gridSize.width",      "gridSize.height",    "gridSpacing",
      "iconSize.width",    "iconSize.height",  "textSize",            "title",              "desktopSize",
      "labelPosition",     "frame.origin.x",   "frame.origin.y",      "frame.size.width",   "frame.size.height",
      "snapToGrid",        "showItemInfo",     "showHiddenFiles",     "showIconPreviews",   "showDevices",
      "openFoldersInFinder", "sharedDesktopImage", "screenRatio.width", "screenRatio.height", "thumbnails",
      "objects"};
  struct Case {
    const char *what;
    bool optionalsSet;
  } cases[] = {{"fresh", false}, {"favourites, background and hot key set", true}};
  for (const Case &c : cases) {
    TDesktop *desktop = NewDesktop();
    std::set<std::string> expected = always;
    // A new desktop shows the bundle's picture when the bundle has it.
    if (TDesktopTestAccess::GetBackgroundPath(desktop)) expected.insert("background");
    if (c.optionalsSet) {
      desktop->SetFavorites(NSArray::arrayWithObject(NSString::fromCF(Path(folder))));
      TDesktopTestAccess::SetBackgroundPath(desktop, CFSTR("/pictures/sky.png"));
      desktop->SetHotKey(NSDictionary::dictionaryWithObjectsAndKeys(
          {NSNumber::numberWithInt(40), NSSTR("keyCode"), NSNumber::numberWithInt(1 << 20), NSSTR("modifierFlags")}));
      // The set may hold "background" already from the bundle's picture; adding it again changes
      // nothing.
      expected.insert({"favorites", "background", "hotKey"});
    }
    Owned<CFMutableDictionaryRef> document(Written(desktop, "fresh.qvdesktop"));
    ASSERT_TRUE(document.ref) << c.what;
    EXPECT_EQ(KeysOf(document.ref), expected) << c.what;
    EXPECT_FALSE(desktop->IsDirty()) << c.what;
    EXPECT_TRUE(CFEqual(Get(document.ref, "system.class"), CFSTR("TDesktop"))) << c.what;
    EXPECT_TRUE(CFEqual(Get(document.ref, "folder"), Path(folder))) << c.what;
    // With no thumbnails the key is still written, with an empty dictionary as its value. The type
    // is checked before the cast, since counting a value of another type would crash.
    CFTypeRef thumbnails = Get(document.ref, "thumbnails");
    ASSERT_TRUE(thumbnails && CFGetTypeID(thumbnails) == CFDictionaryGetTypeID()) << c.what;
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(thumbnails)), 0) << c.what;
    CFTypeRef archived = Get(document.ref, "objects");
    ASSERT_TRUE(archived && CFGetTypeID(archived) == CFDictionaryGetTypeID()) << c.what;
    EXPECT_TRUE(CFEqual(Get(static_cast<CFDictionaryRef>(archived), "system.class"), CFSTR("TObjectArray")));
    Dispose(desktop);
  }
}

TEST_F(DesktopDocumentTest, ANeverOpenedDesktopSavesItsObjectsUnchanged) {
  // The objects are written three times: from the canvas, from a desktop that has read them but
  // never placed them, and from one that has read that second file. Equality between neighbours
  // shows that waiting objects are saved and that repeated saving does not make them drift.
  TDesktop *desktop = NewDesktop();
  Show(desktop);
  AddObject(CFSTR("first"), CGRectMake(410, 220, 96, 112));
  AddFile("notes.txt", CGPointMake(600, 20));
  AddObject(CFSTR("last"), CGRectMake(30, 40, 96, 112));
  Owned<CFMutableDictionaryRef> first(Written(desktop, "first.qvdesktop"));
  Dispose(desktop);
  ASSERT_TRUE(first.ref);

  TDesktop *read = TDesktop::CreateWithDocument(Path(folder + "/first.qvdesktop"), nullptr);
  ASSERT_TRUE(read);
  // The objects wait, in document order, each knowing what it was.
  TArray *pending = TDesktopTestAccess::GetPendingObjects(read);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->Count(), 3);
  EXPECT_TRUE(CFEqual(static_cast<TDesktopObject *>(static_cast<TObject *>(pending->GetValue(0)))->GetTitle(), CFSTR("first")));
  // The dynamic cast gives null if the entry came back as a plain desktop object, so it proves the
  // kind was kept. The static cast above could not tell.
  auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(pending->GetValue(1)));
  ASSERT_TRUE(file);
  EXPECT_TRUE(CFEqual(file->GetPath(), Path(folder + "/notes.txt")));
  // Nothing has been placed at this point, so what is written can only come from the waiting
  // objects.
  Owned<CFMutableDictionaryRef> second(Written(read, "second.qvdesktop"));
  Dispose(read);

  TDesktop *again = TDesktop::CreateWithDocument(Path(folder + "/second.qvdesktop"), nullptr);
  ASSERT_TRUE(again);
  Owned<CFMutableDictionaryRef> third(Written(again, "third.qvdesktop"));
  Dispose(again);
  EXPECT_TRUE(CFEqual(Get(first.ref, "objects"), Get(second.ref, "objects")))
      << ValueText(Get(first.ref, "objects")) << "\n" << ValueText(Get(second.ref, "objects"));
  EXPECT_TRUE(CFEqual(Get(second.ref, "objects"), Get(third.ref, "objects")));
  // The settings go round as well.
  for (const char *key : {"folder", "title", "gridSize.width", "iconSize.height", "textSize", "frame.size.width"})
    EXPECT_TRUE(CFEqual(Get(first.ref, key), Get(third.ref, key))) << key;
}

TEST_F(DesktopDocumentTest, TheRequestedFolderWinsOverTheStoredOne) {
  // The expected path is built from the home folder of whoever runs the test, so that none is
  // fixed here.
  const std::string home = NSString::fromCF(CFSTR("~"))->stringByExpandingTildeInPath()->UTF8String();
  struct Case {
    const char *what;
    CFTypeRef stored;  // nil: no "folder" key
    CFStringRef requested;
    std::string expected;  // empty: no folder
  } cases[] = {
      {"stored path", CFSTR("/stored/place"), nullptr, "/stored/place"},
      {"stored path with a tilde", CFSTR("~/Desktop"), nullptr, home + "/Desktop"},
      {"stored path, another requested", CFSTR("/stored/place"), Path(folder), folder},
      {"nothing stored, one requested", nullptr, Path(folder), folder},
      {"a number stored", Integer(7), nullptr, ""},
      {"nothing stored, nothing requested", nullptr, nullptr, ""},
  };
  for (const Case &c : cases) {
    TDesktop *written = NewDesktop();
    // Each case starts from a newly written document, so the previous case's change to "folder"
    // does not carry over.
    Owned<CFMutableDictionaryRef> document(Written(written, "stored.qvdesktop"));
    Dispose(written);
    // A dictionary cannot store null, so the case without a stored folder takes the key out.
    if (c.stored)
      Set(document.ref, "folder", c.stored);
    else
      CFDictionaryRemoveValue(document.ref, CFSTR("folder"));
    const std::string path = WriteDocument(document.ref, "request.qvdesktop");
    TDesktop *desktop = TDesktop::CreateWithDocument(Path(path), c.requested);
    ASSERT_TRUE(desktop) << c.what;
    if (c.expected.empty()) {
      // A stored value of the wrong type has to end like a missing one: the number 7 gives neither
      // a path nor a bookmark, and the document is still read.
      EXPECT_FALSE(desktop->GetFolderPath()) << c.what;
      EXPECT_FALSE(TDesktopTestAccess::GetFolderBookmark(desktop)) << c.what;
    } else {
      EXPECT_TRUE(CFEqual(desktop->GetFolderPath(), Path(c.expected)))
          << c.what << ": " << ValueText(desktop->GetFolderPath());
    }
    // The bookmark is the shown folder's, not the stored one's.
    if (c.requested) {
      // Both cases that request a folder request the scratch folder, so the expected bookmark is
      // made from that path. A case with a different request would need the expectation to follow
      // it.
      ASSERT_TRUE(TDesktopTestAccess::GetFolderBookmark(desktop)) << c.what;
      EXPECT_TRUE(CFEqual(TDesktopTestAccess::GetFolderBookmark(desktop)->cf(),
                          NSStringBookmarkUtilities::bookmarkData(NSString::fromCF(Path(folder)))->cf()))
          << c.what;
    }
    Dispose(desktop);
  }
}

TEST_F(DesktopDocumentTest, InASandboxTheBookmarkFindsTheFolder) {
  // The variable is set for the length of the test and removed by the destructor, which also runs
  // when an ASSERT leaves the test early. Left set, it would change how later tests read their
  // documents.
  struct Sandbox {
    Sandbox() { setenv("APP_SANDBOX_CONTAINER_ID", "test", 1); }
    ~Sandbox() { unsetenv("APP_SANDBOX_CONTAINER_ID"); }
  } sandbox;
  const std::string other = testsupport::MakeScratchFolder("other");
  TDesktop *written = NewDesktop();
  TDesktopTestAccess::SetFolderBookmark(written, NSStringBookmarkUtilities::bookmarkData(NSString::fromCF(Path(folder))));
  Owned<CFMutableDictionaryRef> document(Written(written, "sandboxed.qvdesktop"));
  Dispose(written);
  ASSERT_TRUE(document.ref);
  EXPECT_TRUE(Get(document.ref, "bookmark"));
  EXPECT_TRUE(Get(document.ref, "folder"));
  struct Case {
    const char *what;
    CFTypeRef bookmark;
    std::string stored, expected;
  } cases[] = {
      {"the bookmark resolves", Get(document.ref, "bookmark"), other, folder},
      {"the bookmark does not resolve", Data("junk"), other, other},
  };
  for (const Case &c : cases) {
    Set(document.ref, "bookmark", c.bookmark);
    Set(document.ref, "folder", Path(c.stored));
    TDesktop *desktop = TDesktop::CreateWithDocument(Path(WriteDocument(document.ref, "read.qvdesktop")), nullptr);
    ASSERT_TRUE(desktop) << c.what;
    EXPECT_TRUE(CFEqual(desktop->GetFolderPath(), Path(c.expected))) << c.what << ": " << ValueText(desktop->GetFolderPath());
    ASSERT_TRUE(TDesktopTestAccess::GetFolderBookmark(desktop)) << c.what;
    // The bookmark stays as it was stored even when it does not resolve: "junk" comes back as
    // "junk", although the folder was found by its path.
    EXPECT_TRUE(CFEqual(TDesktopTestAccess::GetFolderBookmark(desktop)->cf(), c.bookmark)) << c.what;
    Dispose(desktop);
  }
}

TEST_F(DesktopDocumentTest, AHostileDocumentReadsBackWithoutLoss) {
  // The document is read once and saved twice, before and after its objects are placed. Settings
  // of a wrong type fall back and numbers are bounded, while object entries that cannot be decoded
  // must come through both saves untouched.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string png = PNG("thumbnail.png");
  Owned<CFMutableDictionaryRef> document(NewDictionary());
  CFMutableDictionaryRef d = document.ref;
  Set(d, "system.class", CFSTR("TDesktop"));
  Set(d, "folder", Path(folder));
  Set(d, "bookmark", Data("a bookmark from a sandboxed program"));
  Set(d, "gridSize.width", CFSTR("wide"));
  // Too large on purpose: 1000000000 is expected back as kMaximumSize. The -20 below tries the
  // lower end and comes back as 1.
  Set(d, "gridSize.height", Number(1e9));
  Set(d, "iconSize.width", Number(-20));
  // NaN compares false with any number, so a limit check made of plain comparisons can let it
  // through. It must come back as 1, like the negative width.
  Set(d, "iconSize.height", Number(nan));
  Set(d, "textSize", Integer(100000));
  Set(d, "gridSpacing", Number(3.5));
  Set(d, "title", Integer(12));
  Set(d, "background", Data("not a path"));
  // The number sits between two good paths, so a count of 2 shows that it was dropped and that
  // reading went on behind it.
  const void *favorites[] = {CFSTR("/a"), Integer(5), CFSTR("/b")};
  Owned<CFArrayRef> favoriteArray(CFArrayCreate(nullptr, favorites, 3, &kCFTypeArrayCallBacks));
  Set(d, "favorites", favoriteArray.ref);
  Set(d, "desktopSize", CFSTR("big"));
  Set(d, "labelPosition", kCFBooleanTrue);
  Set(d, "frame.origin.x", CFSTR("left"));
  Set(d, "frame.origin.y", Number(-1048576));
  Set(d, "frame.size.width", Number(1e30));
  Set(d, "frame.size.height", Number(480));
  Set(d, "snapToGrid", CFSTR("yes"));
  // A number is not taken for a boolean, so the 1 reads as false, just as the string "yes" does
  // for snapToGrid. The real boolean for showDevices is honoured.
  Set(d, "showHiddenFiles", Integer(1));
  Set(d, "showDevices", kCFBooleanTrue);
  Set(d, "showItemInfo", kCFBooleanFalse);
  Set(d, "hotKey", CFSTR("command-K"));
  Set(d, "screenRatio.width", Number(-3));
  Set(d, "screenRatio.height", Number(1.6));
  Owned<CFMutableDictionaryRef> thumbnails(NewDictionary());
  // Of the six entries just "9" may survive. "abc" is no number, "0" and "-4" have good pictures
  // but are not accepted as displays, "7" does not decode and "11" holds text instead of data.
  Set(thumbnails.ref, "abc", Data(png));
  Set(thumbnails.ref, "0", Data(png));
  Set(thumbnails.ref, "7", Data("garbage"));
  Set(thumbnails.ref, "9", Data(png));
  Set(thumbnails.ref, "11", CFSTR("text"));
  Set(thumbnails.ref, "-4", Data(png));
  Set(d, "thumbnails", thumbnails.ref);

  // One object this program knows, then what it does not: a newer kind, a
  // stray value, a registered class that is no desktop object, no class.
  TDesktop *maker = NewDesktop();
  Show(maker);
  AddObject(CFSTR("known"), CGRectMake(100, 100, 96, 112));
  Owned<CFMutableDictionaryRef> made(Written(maker, "maker.qvdesktop"));
  Dispose(maker);
  auto *archived = static_cast<CFDictionaryRef>(Get(made.ref, "objects"));
  // This points into the dictionary read from the maker's file, which stays owned until the test
  // ends, so it is good for the comparison at the bottom too.
  auto *known = static_cast<CFDictionaryRef>(
      CFArrayGetValueAtIndex(static_cast<CFArrayRef>(Get(archived, "system.objects")), 0));
  Owned<CFMutableDictionaryRef> future(NewDictionary());
  Set(future.ref, "system.class", CFSTR("TTelescopeObject"));
  Set(future.ref, "lens", Integer(3));
  // TDesktop is a class that can be read from a document, yet it does not belong among the
  // objects. It must be kept as an unknown entry, and its "/elsewhere" must not become the folder
  // of the outer desktop.
  Owned<CFMutableDictionaryRef> nested(NewDictionary());
  Set(nested.ref, "system.class", CFSTR("TDesktop"));
  Set(nested.ref, "folder", CFSTR("/elsewhere"));
  Owned<CFMutableDictionaryRef> classless(NewDictionary());
  Set(classless.ref, "frame.size.width", Integer(10));
  // The known entry stands second on purpose: the unopened save must leave it there, while the
  // save after opening moves it to the front.
  const void *entries[] = {future.ref, known, CFSTR("stray"), nested.ref, classless.ref};
  Owned<CFArrayRef> entryArray(CFArrayCreate(nullptr, entries, 5, &kCFTypeArrayCallBacks));
  Owned<CFMutableDictionaryRef> objectArchive(NewDictionary());
  Set(objectArchive.ref, "system.class", CFSTR("TObjectArray"));
  Set(objectArchive.ref, "system.objects", entryArray.ref);
  Set(d, "objects", objectArchive.ref);
  const std::string path = WriteDocument(d, "hostile.qvdesktop");

  TDesktop *desktop = TDesktop::CreateWithDocument(Path(path), nullptr);
  ASSERT_TRUE(desktop);
  EXPECT_TRUE(CFEqual(desktop->GetFolderPath(), Path(folder)));
  ASSERT_TRUE(TDesktopTestAccess::GetFolderBookmark(desktop));
  // Outside a sandbox the stored bookmark is not kept. The desktop carries one made for the folder
  // it shows, unlike in the sandbox test above.
  EXPECT_TRUE(CFEqual(TDesktopTestAccess::GetFolderBookmark(desktop)->cf(),
                      NSStringBookmarkUtilities::bookmarkData(NSString::fromCF(Path(folder)))->cf()));
  // Wrong types read as absent; sizes stay within their bounds.
  EXPECT_EQ(desktop->GetBaseGridSize().width, 1);
  EXPECT_EQ(desktop->GetBaseGridSize().height, TDesktop::kMaximumSize);
  EXPECT_EQ(desktop->GetIconSize().width, 1);
  EXPECT_EQ(desktop->GetIconSize().height, 1);
  EXPECT_EQ(desktop->GetTextSize(), TDesktop::kMaximumTextSize);
  // The 3.5 is expected to read as 0 and not to be cut down to 3.
  EXPECT_EQ(desktop->GetGridSpacing(), 0);
  EXPECT_FALSE(desktop->GetTitle());
  EXPECT_FALSE(TDesktopTestAccess::GetBackgroundPath(desktop));
  ASSERT_TRUE(desktop->GetFavorites());
  EXPECT_EQ(desktop->GetFavorites()->count(), 2u);
  EXPECT_EQ(desktop->GetDesktopSize(), 0);
  EXPECT_EQ(desktop->GetLabelPosition(), 0);
  const CGRect frame = desktop->GetFrame();
  EXPECT_EQ(frame.origin.x, 0);
  EXPECT_EQ(frame.origin.y, -TDesktop::kMaximumFrameExtent);
  EXPECT_EQ(frame.size.width, TDesktop::kMaximumFrameExtent);
  EXPECT_EQ(frame.size.height, 480);
  EXPECT_FALSE(desktop->IsSnappingToGrid());
  EXPECT_FALSE(desktop->IsShowingHiddenFiles());
  EXPECT_TRUE(desktop->IsShowingDevices());
  EXPECT_TRUE(desktop->IsShowingItemInfo());  // always, whatever the document says
  EXPECT_FALSE(desktop->GetHotKey());
  EXPECT_EQ(desktop->GetHotKeyID(), 0);
  EXPECT_EQ(desktop->GetScreenRatio().width, 0);
  EXPECT_FLOAT_EQ(float(desktop->GetScreenRatio().height), 1.6f);  // not a 32-bit real: read all the same
  // Only the thumbnail of a display that decodes.
  NSMutableDictionary *images = desktop->GetThumbnails();
  ASSERT_EQ(images->count(), 1u);
  // The file's key is the string "9", while the thumbnails in memory are keyed by number, so the
  // lookup uses a number.
  NSObject *image = images->objectForKey(NSNumber::numberWithUnsignedInt(9));
  ASSERT_TRUE(image && image->as<NSImage>());
  EXPECT_EQ(image->as<NSImage>()->size().width, 4);
  // The known object is decoded, the rest kept.
  ASSERT_TRUE(TDesktopTestAccess::GetPendingObjects(desktop));
  ASSERT_EQ(TDesktopTestAccess::GetPendingObjects(desktop)->Count(), 1);

  // Saved unopened: the objects exactly as they came.
  Owned<CFMutableDictionaryRef> unopened(Written(desktop, "unopened.qvdesktop"));
  // The whole archive is compared, so order counts as well: the known entry must still stand
  // between the future and the stray one.
  EXPECT_TRUE(CFEqual(Get(unopened.ref, "objects"), objectArchive.ref)) << ValueText(Get(unopened.ref, "objects"));
  auto *written = static_cast<CFDictionaryRef>(Get(unopened.ref, "thumbnails"));
  ASSERT_TRUE(written);
  // Thumbnails are treated differently from objects: the five entries that were not accepted are
  // gone from the saved file.
  EXPECT_EQ(KeysOf(written), std::set<std::string>{"9"});

  // Saved after opening: the placed object, then what this program does not
  // know, in document order and unchanged.
  Place(desktop);
  Owned<CFMutableDictionaryRef> opened(Written(desktop, "opened.qvdesktop"));
  auto *saved = static_cast<CFArrayRef>(Get(static_cast<CFDictionaryRef>(Get(opened.ref, "objects")), "system.objects"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(CFArrayGetCount(saved), 5);
  // Placing the objects showed the desktop, which may have stamped a time of use into the entry,
  // so both sides are compared without it.
  Owned<CFPropertyListRef> placed(CopyWithoutUse(CFArrayGetValueAtIndex(saved, 0)));
  Owned<CFPropertyListRef> read(CopyWithoutUse(known));
  EXPECT_TRUE(CFEqual(placed.ref, read.ref)) << ValueText(CFArrayGetValueAtIndex(saved, 0));
  const CFTypeRef kept[] = {future.ref, CFSTR("stray"), nested.ref, classless.ref};
  // Saved index 0 is the placed object, so the kept entries follow at 1 to 4. The future entry
  // moves from 0 to 1, and the other three keep their old positions 2, 3 and 4.
  for (CFIndex i = 0; i < 4; ++i) EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(saved, i + 1), kept[i])) << i;
  Dispose(desktop);
}

TEST_F(DesktopDocumentTest, TheHotKeyIsGivenBackWhenTheDesktopGoes) {
  // Registering a key needs a display, so the test starts a server of its own and is skipped where
  // that gives none. Declared first, the server outlives the other locals of the test.
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  CarbonEventsSetX11Display(server.Display().c_str());
  TDesktop *writer = NewDesktop();
  writer->SetHotKey(NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithInt(40), NSSTR("keyCode"), NSNumber::numberWithInt(1 << 20), NSSTR("modifierFlags")}));
  Owned<CFMutableDictionaryRef> document(Written(writer, "hotkey.qvdesktop"));
  Dispose(writer);
  THotKeyHandler *handler = application->hotKeyHandler();
  // As the dock's agent the key is kept and taken from no one.
  {
    TDesktop *desktop = TDesktop::CreateWithDocument(Path(folder + "/hotkey.qvdesktop"), nullptr);
    ASSERT_TRUE(desktop);
    // An id of 0 stands for no registered key. The setting itself must be there all the same, or
    // the next save would lose it.
    EXPECT_EQ(desktop->GetHotKeyID(), 0);
    ASSERT_NE(desktop->GetHotKey(), nullptr);
    // The copy gets its own name, so the document that the loop below reads stays as it was
    // written.
    Owned<CFMutableDictionaryRef> again(Written(desktop, "hotkey-again.qvdesktop"));
    EXPECT_NE(Get(again.ref, "hotKey"), nullptr) << "the document keeps it";
    Dispose(desktop);
  }
  // With the stand-alone list, far more decodings than there are hot-key
  // ids: each still gets its key.
  desktoptest::StandAloneList list;
  // If ids were not given back, the supply would run out within the first third of the rounds and
  // the check for an id above 0 would fail. The list has to start after the block above, which
  // expects no registration.
  for (int round = 0; round < 3 * THotKeyHandler::kHotKeyCount; ++round) {
    TDesktop *desktop = TDesktop::CreateWithDocument(Path(folder + "/hotkey.qvdesktop"), nullptr);
    ASSERT_TRUE(desktop);
    // The id is noted while the desktop exists, since it is still needed to ask the handler after
    // the desktop has gone.
    const int32_t id = desktop->GetHotKeyID();
    ASSERT_GT(id, 0) << round;
    EXPECT_TRUE(handler->IsRegistered(id)) << round;
    Dispose(desktop);
    EXPECT_FALSE(handler->IsRegistered(id)) << round;
  }
  // The display is unset while the server still runs; the server's destructor follows when the
  // test returns.
  CarbonEventsSetX11Display(nullptr);
}

TEST_F(DesktopDocumentTest, FilesThatHoldNoDesktopGiveNone) {
  Owned<CFMutableDictionaryRef> object(NewDictionary());
  Set(object.ref, "system.class", CFSTR("TDesktopObject"));
  Owned<CFMutableDictionaryRef> classless(NewDictionary());
  Set(classless.ref, "folder", Path(folder));
  testsupport::WriteFile(folder + "/text.qvdesktop", "no property list");
  // The four ways to hold no desktop: no file, a file that is no property list, a list naming
  // another class, and a list with a folder but no class. None may give a desktop with default
  // settings.
  const std::string cases[] = {folder + "/missing.qvdesktop", folder + "/text.qvdesktop",
                               WriteDocument(object.ref, "object.qvdesktop"),
                               WriteDocument(classless.ref, "classless.qvdesktop")};
  for (const std::string &path : cases) EXPECT_FALSE(TDesktop::CreateWithDocument(Path(path), nullptr)) << path;
}

// A failed save keeps the changes, for a later try that can write them; the
// desktop read for that document meanwhile is the changed one.
TEST_F(DesktopDocumentTest, AFailedSaveKeepsTheChangesForALaterTry) {
  TDesktop *desktop = NewDesktop();
  desktop->SetTitle(CFSTR("Kept"));
  // The folder "later" does not exist yet, which is what makes the first save fail.
  const std::string document = folder + "/later/kept.qvdesktop";
  EXPECT_NE(desktop->SaveDocument(Path(document)), 0);
  EXPECT_TRUE(desktop->IsDirty());
  EXPECT_TRUE(TDesktop::HasUnsavedChanges(Path(document)));
  // Saving under another name clears the desktop's dirty flag, but the changes stay recorded for
  // the path that failed, because they are tracked by document and not by desktop.
  EXPECT_EQ(desktop->SaveDocument(Path(folder + "/kept.qvdesktop")), 0);
  EXPECT_FALSE(desktop->IsDirty());
  EXPECT_TRUE(TDesktop::HasUnsavedChanges(Path(document))) << "another document";
  Dispose(desktop);

  // No file exists at this path, so the desktop can only come from the kept changes. It is dirty
  // because they have still not reached the disk.
  TDesktop *kept = TDesktop::CreateWithDocument(Path(document), nullptr);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(CFEqual(kept->GetTitle(), CFSTR("Kept")));
  EXPECT_TRUE(kept->IsDirty());
  kept->Release();
  // The result is the number of documents still unsaved: 1 while the folder is missing, 0 once it
  // has been created.
  EXPECT_EQ(TDesktop::SaveUnsavedDocuments(), 1u) << "its folder is still missing";
  std::filesystem::create_directory(folder + "/later");
  EXPECT_EQ(TDesktop::SaveUnsavedDocuments(), 0u);
  EXPECT_FALSE(TDesktop::HasUnsavedChanges(Path(document)));
  // Nothing is kept for the path any more, so this one is read from the file itself and is
  // therefore not dirty.
  TDesktop *written = TDesktop::CreateWithDocument(Path(document), nullptr);
  ASSERT_TRUE(written);
  EXPECT_TRUE(CFEqual(written->GetTitle(), CFSTR("Kept")));
  EXPECT_FALSE(written->IsDirty());
  written->Release();
}

// A document's place taken by a link: a link to the user's own file is
// followed and that file written; any other (planted by an unpacked folder,
// say) is refused with a warning and left as it is, the changes kept for a
// later save, which writes them once the link is gone.
TEST_F(DesktopDocumentTest, ALinkInTheDocumentsPlaceIsFollowedOnlyToTheUsersOwnFile) {
  const std::string document = folder + "/linked.qvdesktop";
  for (const testsupport::PlantedLink &link : testsupport::MakeLinkTargets()) {
    testsupport::PlantLink(document, link);
    // The target's state is noted before the save, so that the check below can tell whether the
    // file behind the link was touched.
    const std::string before = testsupport::StateOf(link.target);
    TDesktop *desktop = NewDesktop();
    bool written = false;
    std::string output;
    {
      // Both streams are captured, since the rule covers the warning too. The block ends the
      // capture before the check, so that a failure message of the test itself is not swallowed.
      StdoutCapture out, err(stderr);
      written = desktop->SaveDocument(Path(document)) == 0;
      output = out.Text() + err.Text();
    }
    testsupport::ExpectWriteKeptTheRule(testsupport::LinkRule::kFollowsOwnFile, "a desktop document", document, link,
                                        before, written, output);
    // The desktop goes before the later save, so the kept changes have to outlive it.
    Dispose(desktop);
  }
  // This removes the link itself and not what it points to. With the place free, the kept changes
  // must be written as a regular file there.
  std::filesystem::remove(document);
  EXPECT_EQ(TDesktop::SaveUnsavedDocuments(), 0u);
  EXPECT_TRUE(testsupport::IsRegularFile(document));
}

}  // namespace
