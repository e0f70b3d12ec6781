// Every writer of the platform layer, the shared units and the dock program,
// each against every kind of link planted where it writes: none writes
// through a link to something else. A file written into a folder the
// program does not own replaces the link (or takes another name); the
// program's own files follow a link only to the user's own regular file and
// refuse any other with a warning.

#include <gtest/gtest.h>

#include <Carbon/Files.h>
#include <Carbon/Resources.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <ImageIO/CGImageDestination.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSSharedFileList.h>
#include <QuickLook/QLThumbnailImage.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "App/UThemeInstall.h"
#include "CGUtilities.h"
#include "DockSupport/UWorkspacesArchive.h"
#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "Testing/FileCreationUtilitiesTesting.h"
#include "ToolboxAll.h"
#include "PlantedLinks.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"

namespace {

using testsupport::LinkRule;
using testsupport::PlantedLink;

// A failed lookup marks the test as failed and names the path, but it does not stop the row: the
// caller goes on with whatever the ref then holds, zeros to begin with.
FSRef RefOf(const std::string &path) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr) << path;
  return ref;
}

// The string is autoreleased, so callers never release it; the pool that the test opens for each
// link must be in place first. Text after an embedded zero byte would be lost, because only
// c_str() is passed.
NSString *Str(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// The caller owns the string and must release it.
CFStringRef CreatePath(const std::string &path) { return CFStringCreateWithStdString(path); }

// The caller owns the URL. The path string can be released at once because the URL keeps what it
// needs, and the final false says the path is not a folder.
CFURLRef CreateURL(const std::string &path) {
  CFStringRef string = CreatePath(path);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, string, kCFURLPOSIXPathStyle, false);
  CFRelease(string);
  return url;
}

// A small opaque picture.
CGImageRef MakePicture() {
  // With a null buffer the context allocates its own memory. A row takes 16 bytes: 4 pixels of 4
  // one-byte components.
  CGContextRef context = CGBitmapContextCreate(nullptr, 4, 4, 8, 16, CGColorSpaceCreateDeviceRGB(),
                                               kCGImageAlphaPremultipliedLast);
  // The fill covers the whole 4 by 4 area with alpha 1, which is what makes each pixel opaque.
  CGContextSetRGBFillColor(context, 0, 1, 0, 1);
  CGContextFillRect(context, CGRectMake(0, 0, 4, 4));
  // The image stays valid after its context is released; the caller releases the image.
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return image;
}

// The rows that read a result back compare it with this text, so it must not be empty:
// ReadRegularFile answers an empty string for a file it does not read.
const std::string kBytes = "written by the program\n";

// The file's bytes, read only from a regular file (a FIFO would never answer).
std::string ReadRegularFile(const std::string &path) {
  // stat follows links, so a link to a regular file is read through, while a dangling link or a
  // link to a FIFO gives an empty string. The type is tested before anything is opened, since
  // opening a FIFO for reading could block.
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? testsupport::ReadFile(path) : std::string();
}

// The bytes are copied into a new object that the caller releases.
CFDataRef CreateBytes() {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(kBytes.data()), CFIndex(kBytes.size()));
}

// A writer: where it writes (the link goes there) in a fresh folder, and the
// write itself, answering whether it says it wrote.
struct Writer {
  const char *name;
  // What is expected to happen to the link; the test hands it to the check together with the
  // writer's answer and its output.
  LinkRule rule;
  // Runs before the link is planted, so it is also where a row creates the files and folders that
  // must exist beside the link.
  std::function<std::string(const std::string &folder)> place;
  // Receives both the folder and the link's path because some writers are given a full path, while
  // others take a folder and choose the file name themselves.
  std::function<bool(const std::string &folder, const std::string &path)> write;
};

// The rows capture nothing, so the same row can run again for each kind of link, and a new writer
// is covered by adding a row.
std::vector<Writer> Writers() {
  return {
      // The layer.
      {"the atomic writer, replacing links", LinkRule::kReplaces,
       [](const std::string &folder) { return folder + "/file"; },
       [](const std::string &, const std::string &path) {
         return CFFileWriteAtomically(path, kBytes.data(), kBytes.size(), kCFFileReplaceLink) == 0;
       }},
      {"the atomic writer of the program's own files", LinkRule::kFollowsOwnFile,
       [](const std::string &folder) { return folder + "/file"; },
       [](const std::string &, const std::string &path) {
         // Only the last argument differs from the row above, so the two rows together show that
         // this option alone decides between replacing a link and following it.
         const int error = CFFileWriteAtomically(path, kBytes.data(), kBytes.size(), kCFFileFollowLinkToOwnFile);
         // The layer answers; its callers warn (as every other row shows).
         if (error) std::printf("Warning: %s\n", CFFileWriteErrorText(error).c_str());
         return error == 0;
       }},
      {"a URL resource", LinkRule::kReplaces, [](const std::string &folder) { return folder + "/resource"; },
       [](const std::string &, const std::string &path) {
         CFURLRef url = CreateURL(path);
         CFDataRef data = CreateBytes();
         SInt32 error = 0;
         const bool written = CFURLWriteDataAndPropertiesToResource(url, data, nullptr, &error);
         CFRelease(data);
         CFRelease(url);
         return written;
       }},
      {"data written to a file", LinkRule::kReplaces, [](const std::string &folder) { return folder + "/data"; },
       [](const std::string &, const std::string &path) {
         // The false asks for a write that need not be atomic, and the link is still expected to
         // be replaced.
         return NSData::dataWithBytesLength(kBytes.data(), kBytes.size())->writeToFileAtomically(Str(path), false);
       }},
      {"a file made by the file manager", LinkRule::kReplaces, [](const std::string &folder) { return folder + "/made"; },
       [](const std::string &, const std::string &path) {
         return NSFileManager::defaultManager()->createFileAtPathContentsAttributes(
             Str(path), NSData::dataWithBytesLength(kBytes.data(), kBytes.size()), nullptr);
       }},
      {"preferences", LinkRule::kFollowsOwnFile,
       [](const std::string &) {
         // The path comes from the preferences domain, not from the scratch folder. Domains are
         // discarded here and again after the write, so that values held in memory for one link do
         // not carry over to the next.
         CFPreferencesDiscardDomainsForTesting();
         CFStringRef path = CFPreferencesCopyDomainPath(CFSTR("com.quorvane.PlantedLinks"));
         const std::string file = CFStringToStdString(path);
         CFRelease(path);
         return file;
       },
       [](const std::string &, const std::string &) {
         CFPreferencesSetAppValue(CFSTR("key"), CFSTR("value"), CFSTR("com.quorvane.PlantedLinks"));
         // Setting the value changes only memory; synchronizing is what writes the file, so its
         // answer is the row's answer.
         const bool written = CFPreferencesAppSynchronize(CFSTR("com.quorvane.PlantedLinks"));
         CFPreferencesDiscardDomainsForTesting();
         return written;
       }},
      {"a resource fork's side file", LinkRule::kReplaces,
       [](const std::string &folder) {
         // The item itself is an ordinary file. Its resource fork goes to a neighbour named with
         // "._" in front, so for "item" the link is planted at "._item".
         testsupport::WriteFile(folder + "/item", "item");
         return folder + "/._item";
       },
       [](const std::string &folder, const std::string &) {
         const FSRef parent = RefOf(folder);
         // The name is passed as UTF-16 units without a terminator, so the 4 in the call must
         // match this array's length.
         const UniChar name[] = {'i', 't', 'e', 'm'};
         return FSCreateResourceFile(&parent, 4, name, kFSCatInfoNone, nullptr, 0, nullptr, nullptr, nullptr) == noErr;
       }},
      {"a data fork through its reference", LinkRule::kRefuses, [](const std::string &folder) { return folder + "/fork"; },
       [](const std::string &, const std::string &path) {
         // The write call is given no length, so the block is allocated at exactly the size of the
         // text.
         void *block = ToolboxAll::NewPtr(uint32_t(kBytes.size()));
         std::memcpy(block, kBytes.data(), kBytes.size());
         // The reference is made after the link has been planted, so it is made from the link's
         // own path.
         const bool written = FSUtilities::FSWriteDataFork(RefOf(path), block) == noErr;
         ToolboxAll::DisposePtr(block);
         return written;
       }},
      {"an image destination", LinkRule::kReplaces, [](const std::string &folder) { return folder + "/image.png"; },
       [](const std::string &, const std::string &path) {
         CFURLRef url = CreateURL(path);
         // The 1 announces how many images will be added. Adding only queues the picture;
         // finalizing writes the file, so its answer is the one that counts.
         CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, CFSTR("public.png"), 1, nullptr);
         CGImageRef image = MakePicture();
         CGImageDestinationAddImage(destination, image, nullptr);
         const bool written = CGImageDestinationFinalize(destination);
         CGImageRelease(image);
         CFRelease(destination);
         CFRelease(url);
         return written;
       }},
      {"a thumbnail in the shared cache", LinkRule::kReplaces,
       [](const std::string &folder) {
         // The document has to exist before its cache entry is worked out. The path is asked for
         // at size 128, while the store call gets no size, so the link is in the way only if
         // storing the 4 by 4 picture picks that same entry.
         testsupport::WriteFile(folder + "/photo.txt", "a document");
         return quicklook::ThumbnailCachePath(folder + "/photo.txt", 128);
       },
       [](const std::string &folder, const std::string &) {
         // The store is given the document, not the cache file, and works out for itself where the
         // thumbnail goes.
         CFURLRef url = CreateURL(folder + "/photo.txt");
         CGImageRef image = MakePicture();
         const bool written = QLThumbnailImageStore(url, image);
         CGImageRelease(image);
         CFRelease(url);
         return written;
       }},
      {"a custom icon", LinkRule::kRefuses, [](const std::string &folder) { return folder + "/document"; },
       [](const std::string &, const std::string &path) {
         const FSRef item = RefOf(path);
         return SetCustomIconForFSRef(&item, kBytes.data(), kBytes.size()) == noErr;
       }},
      {"a login item", LinkRule::kTakesAnotherName,
       [](const std::string &) {
         // XDG_CONFIG_HOME must be set, since a string cannot be built from a null pointer. The
         // file name has to match the "Planted" title given on insertion, or the link would not be
         // in the writer's way.
         return std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/Planted.desktop";
       },
       [](const std::string &folder, const std::string &) {
         testsupport::WriteFile(folder + "/program", "");
         LSSharedFileListRef list = LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr);
         const FSRef program = RefOf(folder + "/program");
         LSSharedFileListItemRef item = LSSharedFileListInsertItemFSRef(list, kLSSharedFileListItemLast, CFSTR("Planted"),
                                                                        nullptr, &program, nullptr, nullptr);
         // The item is removed again so that it does not stay behind and occupy a name when the
         // next link is tried. Removal must come before the release; the return below only
         // compares the pointer and does not use the object.
         if (item) {
           LSSharedFileListItemRemove(list, item);
           CFRelease(item);
         }
         CFRelease(list);
         return item != nullptr;
       }},
      // The shared units.
      {"a web location's side file", LinkRule::kReplaces,
       [](const std::string &folder) { return folder + "/._canary 1.webloc"; },
       [](const std::string &folder, const std::string &) {
         // The writer makes up the file name itself: "canary" is expected to become "canary
         // 1.webloc", so the link waits at "._canary 1.webloc". A change to the numbering means
         // changing the planted path too.
         return FileCreationUtilities::CreateNewURL(RefOf(folder), Str("http://127.0.0.1:9/canary"), Str("canary")) !=
                nullptr;
       }},
      {"a text clipping's side file", LinkRule::kReplaces,
       [](const std::string &folder) { return folder + "/._Note 1.textClipping"; },
       [](const std::string &folder, const std::string &) {
         // The title "Note" leads to "Note 1.textClipping" in the same way, with the link at the
         // side file of that name.
         return FileCreationUtilities::CreateNewClipping(RefOf(folder), Str("dropped text"), nullptr, nullptr,
                                                         Str("Note")) != nullptr;
       }},
      {"a new file from dropped data", LinkRule::kTakesAnotherName,
       [](const std::string &folder) { return folder + "/Dropped 1.txt"; },
       [](const std::string &folder, const std::string &) {
         // The link holds "Dropped 1.txt", the first name the writer would try, so the data has to
         // land under another one. That is why the path it returns is read back, not the planted
         // path.
         NSString *made = FileCreationUtilities::CreateNewFile(
             RefOf(folder), NSData::dataWithBytesLength(kBytes.data(), kBytes.size()), Str("Dropped"), Str("txt"));
         return made && ReadRegularFile(made->UTF8String()) == kBytes;
       }},
      {"an image saved by its path", LinkRule::kReplaces, [](const std::string &folder) { return folder + "/saved.png"; },
       [](const std::string &, const std::string &path) {
         CGImageRef image = MakePicture();
         CFStringRef string = CreatePath(path);
         const bool written = CGUtilities::CGImageSaveToFile(image, string) == 0;
         CFRelease(string);
         CGImageRelease(image);
         return written;
       }},
      {"an archive (a desktop document, a list)", LinkRule::kFollowsOwnFile,
       [](const std::string &folder) { return folder + "/document.qvdesktop"; },
       [](const std::string &, const std::string &path) {
         TArchiver *archiver = TArchiver::Create();
         archiver->SetStringValue("key", "value");
         CFStringRef string = CreatePath(path);
         // Save answers zero on success, as do the image and workspaces writers.
         const bool written = archiver->Save(string, true) == 0;
         CFRelease(string);
         archiver->Release();
         return written;
       }},
      // The dock program.
      {"the workspaces archive", LinkRule::kFollowsOwnFile,
       [](const std::string &folder) { return folder + "/workspaces.vlworkspaces"; },
       [](const std::string &, const std::string &path) {
         CFDataRef data = CreateBytes();
         const bool written = UWorkspacesArchive::Write(path, data) == 0;
         CFRelease(data);
         return written;
       }},
      {"the workspaces archive's backup", LinkRule::kFollowsOwnFile,
       [](const std::string &folder) { return folder + "/workspaces.vlworkspaces.backup"; },
       [](const std::string &folder, const std::string &path) {
         CFDataRef data = CreateBytes();
         // The answer is ignored because it speaks for the archive, while this row is about the
         // backup made by the same call. Reading the backup path follows a link, so a backup
         // written through to the user's own file counts as written.
         UWorkspacesArchive::Write(folder + "/workspaces.vlworkspaces", data);
         CFRelease(data);
         return ReadRegularFile(path) == kBytes;
       }},
      {"an installed theme", LinkRule::kTakesAnotherName,
       [](const std::string &folder) {
         // Here the link sits in the source: the theme holds one ordinary picture, and its
         // properties.plist is the link the installer will meet while copying.
         std::filesystem::create_directories(folder + "/Glass.vltheme/Images");
         testsupport::WriteFile(folder + "/Glass.vltheme/Images/badge.png", "picture");
         return folder + "/Glass.vltheme/properties.plist";
       },
       [](const std::string &folder, const std::string &) {
         const std::string installed = testsupport::MakeScratchFolder("Themes") + "/Glass.vltheme";
         const std::atomic<bool> going{false};
         const UThemeInstall::Result result = UThemeInstall::Install(folder + "/Glass.vltheme", installed, going);
         // Only the regular files came; what was left out is told.
         struct stat info {};
         // lstat is used because it would also find a link that had itself been copied, even a
         // dangling one, where stat would report nothing there. The size is tested before the
         // first entry is read.
         return result.error == 0 && ReadRegularFile(installed + "/Images/badge.png") == "picture" &&
                lstat((installed + "/properties.plist").c_str(), &info) != 0 && result.leftOut.size() == 1 &&
                result.leftOut[0] == "properties.plist (a link)" && result.sourceKept;
       }},
  };
}

// Runs each writer against each kind of link, in a fresh folder for each pair.
TEST(PlantedLinkWrites, NoWriterWritesThroughALinkToSomethingElse) {
  // Failed creations are expected here, so the presenter is replaced by one that does nothing; the
  // last line of the test takes it away again.
  FileCreationUtilities::SetErrorPresenter([](NSError *) {});
  for (const Writer &writer : Writers()) {
    // The targets are asked for inside the outer loop, so they are made anew for each writer.
    for (const PlantedLink &link : testsupport::MakeLinkTargets()) {
      // Drains the autoreleased strings and data after each pair, not at the end of the whole run.
      NSAutoreleasePool pool;
      const std::string folder = testsupport::MakeScratchFolder("inside");
      // The order matters: the surroundings are prepared first, then the link is planted, and only
      // then is the target's state recorded, so that any later difference comes from the write.
      const std::string path = writer.place(folder);
      testsupport::PlantLink(path, link);
      const std::string before = testsupport::StateOf(link.target);
      bool written = false;
      std::string output;
      {
        // Both streams are captured, since a warning may go to either. The block ends the capture
        // before the check runs, so the check's own failure messages are not swallowed.
        StdoutCapture out, err(stderr);
        written = writer.write(folder, path);
        output = out.Text() + err.Text();
      }
      testsupport::ExpectWriteKeptTheRule(writer.rule, writer.name, path, link, before, written, output);
    }
  }
  FileCreationUtilities::SetErrorPresenter(nullptr);
}

}  // namespace
