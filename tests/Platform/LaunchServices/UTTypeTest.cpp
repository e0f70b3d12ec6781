/*
 * Checks two kinds of answers about files: which uniform type a tag stands for and what it
 * conforms to, and which flags, kind and display name an item on disk gets. The type tests go from
 * an extension or MIME type to an identifier, then back to tags, conformance and descriptions,
 * with small helpers turning CF strings into std::string. The item tests build real files in a
 * scratch folder, make an FSRef from each path and query through it. References must be made once
 * the item exists, and a reference kept across changes must show the item's present state.
 */
#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/UTType.h>

#include <CoreFoundation/CFStringStd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Takes over the caller's reference and releases it after copying the text, so it fits results of
// Create and Copy calls and must not get a constant string. A null result becomes "(null)", which
// lets a comparison fail with readable text and lets a test expect null by name.
std::string Take(CFStringRef s) {
  if (!s) return "(null)";
  std::string text = CFStringToStdString(s);
  CFRelease(s);
  return text;
}

// The tag string is owned here and released after the lookup; the returned identifier is consumed
// by Take. With conformingTo left null the lookup has no constraint, while a given type restricts
// which answer is acceptable.
std::string TypeForExtension(const char *extension, CFStringRef conformingTo = nullptr) {
  CFStringRef tag = CFStringCreateWithStdString(extension);
  std::string type = Take(UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, tag, conformingTo));
  CFRelease(tag);
  return type;
}

bool Conforms(const std::string &type, CFStringRef to) {
  CFStringRef t = CFStringCreateWithStdString(type);
  const bool result = UTTypeConformsTo(t, to);
  CFRelease(t);
  return result;
}

}

TEST(UniformTypes, ExtensionsConformanceAndDescriptions) {
  struct Case {
    const char *extension;
    const char *type;
    // Just one ancestor is checked for each row, and not always the nearest: the upper-case PNG
    // row asks for general data, while the lower-case row asks for image.
    CFStringRef conformsTo;
    const char *description;
  };
  const Case cases[] = {
      {"png", "public.png", kUTTypeImage, "PNG image"},
      {"PNG", "public.png", kUTTypeData, "PNG image"},
      {"jpeg", "public.jpeg", kUTTypeImage, "JPEG image"},
      {"txt", "public.plain-text", kUTTypeText, "Plain text document"},
      {"rtfd", "com.apple.rtfd", kUTTypePackage, "Rich text document with attachments"},
      {"app", "com.apple.application-bundle", kUTTypeApplication, "Application"},
      {"desktop", "org.freedesktop.desktop-entry", kUTTypeApplication, "Application"},
      {"vcf", "public.vcard", kUTTypeContact, "vCard"},
      {"mov", "com.apple.quicktime-movie", kUTTypeMovie, "QuickTime movie"},
      {"mp3", "public.mp3", kUTTypeAudio, "MP3 audio"},
      {"pdf", "com.adobe.pdf", kUTTypeItem, "PDF document"},
      {"webloc", "com.apple.web-internet-location", kUTTypeData, "Web location"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extension);
    // The identifier found here feeds the two later checks, so a wrong lookup also shows up as a
    // conformance or description failure in the same row.
    const std::string type = TypeForExtension(c.extension);
    EXPECT_EQ(type, c.type);
    EXPECT_TRUE(Conforms(type, c.conformsTo));
    CFStringRef t = CFStringCreateWithStdString(type);
    EXPECT_EQ(Take(UTTypeCopyDescription(t)), c.description);
    CFRelease(t);
  }
  // Conformance must also be able to say no: a PNG image is not text, and a plain folder is not a
  // package. The two lines after these confirm that volumes count as folders and application
  // bundles as bundles.
  EXPECT_FALSE(Conforms("public.png", kUTTypeText));
  EXPECT_FALSE(Conforms("public.folder", kUTTypePackage));
  EXPECT_TRUE(Conforms("public.volume", kUTTypeFolder));
  EXPECT_TRUE(Conforms("com.apple.application-bundle", kUTTypeBundle));
}

TEST(UniformTypes, TagsBackAndUnknownExtensions) {
  // Several extensions can lead to one type, but the way back gives a single preferred one: the
  // table above reaches public.jpeg from "jpeg", while the preferred tag is "jpg".
  EXPECT_EQ(Take(UTTypeCopyPreferredTagWithClass(CFSTR("public.jpeg"), kUTTagClassFilenameExtension)), "jpg");
  EXPECT_EQ(Take(UTTypeCopyPreferredTagWithClass(CFSTR("public.png"), kUTTagClassMIMEType)), "image/png");
  EXPECT_EQ(Take(UTTypeCreatePreferredIdentifierForTag(kUTTagClassMIMEType, CFSTR("image/gif"), nullptr)),
            "com.compuserve.gif");

  // An extension no type claims gets a dynamic type that still gives its tag back.
  const std::string unknown = TypeForExtension("zqxw");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // identifier begins with "dyn." and any other result fails.
  EXPECT_EQ(unknown.rfind("dyn.", 0), 0u);
  EXPECT_TRUE(Conforms(unknown, kUTTypeData));
  CFStringRef u = CFStringCreateWithStdString(unknown);
  EXPECT_TRUE(UTTypeIsDynamic(u));
  EXPECT_FALSE(UTTypeIsDeclared(u));
  EXPECT_EQ(Take(UTTypeCopyPreferredTagWithClass(u, kUTTagClassFilenameExtension)), "zqxw");
  CFRelease(u);

  // A type that does not conform to what the caller asks for is not answered.
  const std::string asFolder = TypeForExtension("png", kUTTypeFolder);
  // Asking for a PNG that is a folder must not return null or the image type. The answer is some
  // other type that does conform to folder, which the next line confirms.
  EXPECT_NE(asFolder, "public.png");
  EXPECT_TRUE(Conforms(asFolder, kUTTypeFolder));
  // A tag class that does not exist gives a null result even though the tag "png" itself is known;
  // Take turns that null into the expected text.
  EXPECT_EQ(Take(UTTypeCreatePreferredIdentifierForTag(CFSTR("bogus.class"), CFSTR("png"), nullptr)), "(null)");
}

TEST(ItemInformation, PackagesInvisibleItemsKindsAndNames) {
  const std::string root = testsupport::MakeScratchFolder("items");
  fs::create_directories(root + "/Tool.app/Contents");
  fs::create_directories(root + "/Notes.rtfd");
  fs::create_directories(root + "/plain.folder");
  fs::create_directories(root + "/Folder");
  testsupport::WriteFile(root + "/.dotfile", "");
  testsupport::WriteFile(root + "/listed.txt", "");
  // Lists a name that has no leading dot, so listed.txt can be expected as invisible only because
  // of this list, whereas .dotfile is invisible through its own name.
  testsupport::WriteFile(root + "/.hidden", "listed.txt\n");
  testsupport::WriteFile(root + "/photo.png", "");
  // The colon in the name on disk must come out as a slash in the display name: "a:b.txt" is
  // expected as "a/b.txt".
  testsupport::WriteFile(root + "/a:b.txt", "");
  testsupport::WriteFile(root + "/tool", "#!/bin/sh\n");
  // The file has no extension, and the row for it expects an application that is also a plain
  // file, with the kind "Unix executable". The mode has to be set before the queries run.
  chmod((root + "/tool").c_str(), 0755);
  testsupport::WriteFile(root + "/editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Fine Editor\nExec=true\n");
  chmod((root + "/editor.desktop").c_str(), 0755);
  // The link points at a PNG, yet its row expects the kind "Alias" and the link flags, so the
  // reference has to describe the link itself and not follow it to the picture.
  fs::create_symlink(root + "/photo.png", root + "/alias");

  struct Case {
    const char *name;
    // Flags that must all be present and flags that must all be absent. A flag named in neither is
    // left unchecked, so a row states only what matters for its item.
    LSItemInfoFlags set, clear;
    const char *kind;
    const char *displayName;
  };
  const Case cases[] = {
      {"Tool.app", kLSItemInfoIsPackage | kLSItemInfoIsApplication | kLSItemInfoIsContainer, kLSItemInfoIsPlainFile,
       "Application", "Tool"},
      {"Notes.rtfd", kLSItemInfoIsPackage | kLSItemInfoIsContainer, kLSItemInfoIsApplication,
       "Rich text document with attachments", "Notes.rtfd"},
      {"plain.folder", kLSItemInfoIsContainer, kLSItemInfoIsPackage, "Folder", "plain.folder"},
      {"Folder", kLSItemInfoIsContainer, kLSItemInfoIsInvisible, "Folder", "Folder"},
      {".dotfile", kLSItemInfoIsInvisible | kLSItemInfoIsPlainFile, 0, "Document", ".dotfile"},
      {"listed.txt", kLSItemInfoIsInvisible, 0, "Plain text document", "listed.txt"},
      {"photo.png", kLSItemInfoIsPlainFile, kLSItemInfoIsInvisible | kLSItemInfoIsApplication, "PNG image",
       "photo.png"},
      {"a:b.txt", kLSItemInfoIsPlainFile, 0, "Plain text document", "a/b.txt"},
      {"tool", kLSItemInfoIsApplication | kLSItemInfoIsPlainFile, 0, "Unix executable", "tool"},
      {"editor.desktop", kLSItemInfoIsApplication, kLSItemInfoIsPackage, "Application", "Fine Editor"},
      {"alias", kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink, 0, "Alias", "alias"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRefFromString(root + "/" + c.name, &ref), noErr);
    LSItemInfoRecord info;
    ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestAllFlags, &info), noErr);
    // Comparing with the whole mask demands every wanted bit; a plain truth test would pass with
    // just one of them. For Tool.app the package, application and container bits must all be there
    // together.
    EXPECT_EQ(info.flags & c.set, c.set);
    EXPECT_EQ(info.flags & c.clear, 0u);
    // One variable serves both string queries. Take releases the kind string before the display
    // name query overwrites the pointer, so neither reference is lost.
    CFStringRef text = nullptr;
    ASSERT_EQ(LSCopyKindStringForRef(&ref, &text), noErr);
    EXPECT_EQ(Take(text), c.kind);
    ASSERT_EQ(LSCopyDisplayNameForRef(&ref, &text), noErr);
    EXPECT_EQ(Take(text), c.displayName);
  }
}

TEST(ItemInformation, ExtensionHiddenFlag) {
  const std::string root = testsupport::MakeScratchFolder("extension");
  testsupport::WriteFile(root + "/report.pdf", "");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRefFromString(root + "/report.pdf", &ref), noErr);
  LSItemInfoRecord info;
  ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestExtension | kLSRequestBasicFlagsOnly, &info), noErr);
  // The extension string came with the record and belongs to the caller, so Take both reads and
  // releases it. The later flag queries do not ask for an extension and have none to release.
  EXPECT_EQ(Take(info.extension), "pdf");
  EXPECT_EQ(info.flags & kLSItemInfoExtensionIsHidden, 0u);
  ASSERT_EQ(LSSetExtensionHiddenForRef(&ref, true), noErr);
  LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info);
  // Setting the flag reported success, but the test goes on only if reading it back shows it,
  // since the flag may have nowhere to be stored on this file system.
  if (!(info.flags & kLSItemInfoExtensionIsHidden)) GTEST_SKIP() << "no extended attributes here";
  CFStringRef name = nullptr;
  LSCopyDisplayNameForRef(&ref, &name);
  EXPECT_EQ(Take(name), "report");
  // Clearing the flag must bring the extension back into the display name, so hiding changes only
  // what is shown: "report" becomes "report.pdf" again under the same reference.
  LSSetExtensionHiddenForRef(&ref, false);
  LSCopyDisplayNameForRef(&ref, &name);
  EXPECT_EQ(Take(name), "report.pdf");
}

// Every query of an item looks at it as it is now, through one reference
// kept all along: what another program changes between two queries (its
// Finder information written straight to the attribute, the file put back
// as a folder) shows in the next one at once, and each query's answers
// agree with one another.
TEST(ItemInformation, EveryQueryOfAnItemSeesItAsItIsNow) {
  const std::string root = testsupport::MakeScratchFolder("as it is now");
  const std::string path = root + "/report.pdf";
  testsupport::WriteFile(path, "");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRefFromString(path, &ref), noErr);
  // Asks for the flags, label, name and kind one after another through the same kept reference. A
  // failing ASSERT leaves only this lambda, not the test, and the outputs not yet written then
  // keep their previous values.
  auto query = [&](bool &hidden, SInt16 &label, std::string &name, std::string &kind) {
    LSItemInfoRecord info;
    ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestExtensionFlagsOnly, &info), noErr);
    hidden = info.flags & kLSItemInfoExtensionIsHidden;
    IconRef icon = nullptr;
    // Only the label is wanted here, but the call also hands back an icon reference, which is
    // released at once.
    ASSERT_EQ(GetIconRefFromFileInfo(&ref, 0, nullptr, kFSCatInfoNone, nullptr, kIconServicesNormalUsageFlag, &icon,
                                     &label),
              noErr);
    ReleaseIconRef(icon);
    CFStringRef text = nullptr;
    ASSERT_EQ(LSCopyDisplayNameForRef(&ref, &text), noErr);
    name = Take(text);
    ASSERT_EQ(LSCopyKindStringForRef(&ref, &text), noErr);
    kind = Take(text);
  };
  // Both start at values the first query must change, hidden from true to false and label from -1
  // to 0, so a query that wrote nothing would fail the checks.
  bool hidden = true;
  SInt16 label = -1;
  std::string name, kind;
  query(hidden, label, name, kind);
  EXPECT_FALSE(hidden);
  EXPECT_EQ(label, 0);
  EXPECT_EQ(name, "report.pdf");
  const std::string firstKind = kind;

  // Another program: label 5 and the extension hidden, in one write.
  uint8_t finderInfo[32] = {};
  // The label sits one bit up in this byte, so label 5 is stored as 10, and the query must shift
  // it back to report 5.
  finderInfo[9] = 5 << 1;
  finderInfo[25] = kExtendedFlagExtensionIsHidden;
  if (lsetxattr(path.c_str(), kFinderInfoAttributeName, finderInfo, sizeof finderInfo, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  query(hidden, label, name, kind);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(label, 5);
  EXPECT_EQ(name, "report");
  finderInfo[9] = 0;
  finderInfo[25] = 0;
  // The first write proved that attributes work here, so a failure now is an error and not a
  // reason to skip.
  ASSERT_EQ(lsetxattr(path.c_str(), kFinderInfoAttributeName, finderInfo, sizeof finderInfo, 0), 0);
  query(hidden, label, name, kind);
  EXPECT_FALSE(hidden);
  EXPECT_EQ(label, 0);
  EXPECT_EQ(name, "report.pdf");
  EXPECT_EQ(kind, firstKind);

  // Put back as a folder: the kept reference names the gone file.
  fs::remove(path);
  // The new folder has exactly the path of the removed file, so a reference that went by path
  // alone would find it. The kept one must answer fnfErr, and a new reference from the same path
  // must see a container.
  fs::create_directories(path);
  LSItemInfoRecord info;
  EXPECT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestExtensionFlagsOnly, &info), fnfErr);
  ASSERT_EQ(FSPathMakeRefFromString(path, &ref), noErr);
  ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info), noErr);
  EXPECT_TRUE(info.flags & kLSItemInfoIsContainer);
}
