/*
 * Runs shell commands, file operations and bundle lookups through the Foundation helper functions,
 * using real child processes and scratch folders. Small converters turn the returned strings and
 * arrays into standard C++ values, so that results compare and print easily. Each file or bundle
 * test builds its own folder tree before it queries it. The bundle test also redirects the
 * process-wide main bundle to its tree and has to undo that at the end, or later tests would look
 * up resources there.
 */
#include "NSBundleUtilities.h"
#include "NSFileManagerUtilities.h"
#include "NSStringProcessUtilities.h"
#include "NSTaskUtilities.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

NSString *P(const std::string &path) { return NSString::stringWithUTF8String(path.c_str()); }
// Null becomes the text "(nil)", because constructing a std::string from a null pointer is
// undefined; a failed comparison then shows what came back.
std::string CategoryText(const NSString *s) { return s ? s->UTF8String() : "(nil)"; }

// A null array and an empty one both give an empty vector, so a test that must tell them apart
// checks the pointer itself. The elements are cast without a check and have to be strings.
std::vector<std::string> Items(NSArray *array) {
  std::vector<std::string> out;
  for (NSUInteger i = 0; array && i < array->count(); ++i) out.push_back(CategoryText(static_cast<NSString *>(array->objectAtIndex(i))));
  return out;
}

// Returns an autoreleased task that is configured but not launched; the reading function starts
// it. Passing the script to the shell with -c is what makes pipes and redirections work.
NSTask *ShellTask(const char *script) {
  auto *task = new NSTask;
  task->setLaunchPath(NSSTR("/bin/sh"));
  task->setArguments(NSArray::arrayWithObjects({NSSTR("-c"), NSString::stringWithUTF8String(script)}));
  return static_cast<NSTask *>(task->autorelease());
}

}

TEST(CommandsAndTasks, ExecuteSplitsAtLineFeeds) {
  // The final line feed ends "two" and leaves an empty piece after it, so two lines give three
  // items.
  EXPECT_EQ(Items(NSStringProcessUtilities::executeWithResults(NSSTR("printf 'one\\ntwo\\n'"))),
            (std::vector<std::string>{"one", "two", ""}));
  // The octal escapes 303 and 251 are the bytes C3 A9, so the output must be decoded as UTF-8.
  EXPECT_EQ(CategoryText(NSStringProcessUtilities::execute(NSSTR("printf 'caf\\303\\251'"))), "caf\xc3\xa9");
}

TEST(CommandsAndTasks, TaskOutputWhileRunningAndErrors) {
  // One megabyte is more than a pipe normally buffers. The child blocks until someone reads, so
  // waiting for its exit before reading would hang. The zero bytes are turned into letters to give
  // plain text.
  NSString *big = NSTaskUtilities::readStandardOutput(ShellTask("head -c 1048576 /dev/zero | tr '\\0' x"));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->length(), 1048576u);
  EXPECT_EQ(NSTaskUtilities::readStandardOutput(ShellTask("true")), nullptr) << "empty output is nil";

  NSString *errors = nullptr;
  // The large output is on the error stream this time, so that pipe must be drained while the task
  // runs too. Standard output stays empty and therefore comes back as nil.
  NSString *output =
      NSTaskUtilities::launchAndReadStandardOutputWithErrors(ShellTask("echo oops >&2; head -c 200000 /dev/zero >&2"), &errors);
  EXPECT_EQ(output, nullptr);
  ASSERT_NE(errors, nullptr);
  // The C string ends at the first zero byte, so only the opening text is compared here. The
  // length below counts everything: 5 characters and 200000 zeros make 200005.
  EXPECT_EQ(CategoryText(errors).substr(0, 5), "oops\n");
  EXPECT_EQ(errors->length(), 200005u);
}

TEST(FileManagerUtilities, FullPathsVolumesAndTemporaryFiles) {
  NSFileManager *fm = NSFileManager::defaultManager();
  const std::string root = testsupport::MakeScratchFolder("fmu");
  EXPECT_TRUE(NSFileManagerUtilities::createDirectoryAtPathError(fm, P(root + "/sub"), nullptr));
  // Only the last path component is created; the missing parent "x" makes the call fail.
  EXPECT_FALSE(NSFileManagerUtilities::createDirectoryAtPathError(fm, P(root + "/x/y"), nullptr));
  EXPECT_TRUE(NSFileManagerUtilities::createFileAtPathError(fm, P(root + "/sub/empty"), nullptr));
  EXPECT_EQ(fs::file_size(root + "/sub/empty"), 0u);
  EXPECT_TRUE(NSFileManagerUtilities::directoryExistsAtPath(fm, P(root + "/sub")));
  EXPECT_FALSE(NSFileManagerUtilities::directoryExistsAtPath(fm, P(root + "/sub/empty")));
  // Entries are full paths, not names relative to the root, and a folder comes before its
  // contents.
  EXPECT_EQ(Items(NSFileManagerUtilities::directoryContentsRecursiveError(fm, P(root), true, nullptr)),
            (std::vector<std::string>{root + "/sub", root + "/sub/empty"}));

  NSError *error = nullptr;
  // A missing folder gives an empty array, not null, so only the error tells it apart from an
  // empty folder.
  NSArray *none = NSFileManagerUtilities::directoryContentsRecursiveError(fm, P(root + "/missing"), false, &error);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count(), 0u);
  EXPECT_NE(error, nullptr);

  // The second path is the target folder; the file keeps its name and arrives as "empty" in the
  // root.
  EXPECT_TRUE(NSFileManagerUtilities::moveItemAtPathToDirectoryError(fm, P(root + "/sub/empty"), P(root), nullptr));
  EXPECT_TRUE(fs::exists(root + "/empty"));
  EXPECT_EQ(CategoryText(NSFileManagerUtilities::volumeForPath(fm, P(root))).empty(), false);
  EXPECT_EQ(NSFileManagerUtilities::volumeForPath(fm, P(root + "/missing")), nullptr);
  // The two names must differ although no file is created for the first, so uniqueness cannot rest
  // on finding the earlier file on disk.
  NSString *a = NSFileManagerUtilities::pathForTemporaryFile(fm), *b = NSFileManagerUtilities::pathForTemporaryFile(fm);
  EXPECT_FALSE(a->isEqualToString(b));
  EXPECT_FALSE(fs::exists(CategoryText(a)));
}

TEST(BundleUtilities, ResourcePathsAndMainBundleStrings) {
  const std::string root = testsupport::MakeScratchFolder("bu") + "/B.app";
  fs::create_directories(root + "/Contents/Resources/en.lproj");
  fs::create_directories(root + "/Contents/Resources/Themes");
  testsupport::WriteFile(root + "/Contents/Info.plist", "<plist version=\"1.0\"><dict></dict></plist>");
  testsupport::WriteFile(root + "/Contents/Resources/en.lproj/Localizable.strings", "\"LoadTheme\" = \"Load the theme\";");
  testsupport::WriteFile(root + "/Contents/Resources/Themes/Dark.theme", "");
  // The tree has to be complete and the path set before the main bundle is requested, since the
  // lookups below read from it.
  CFBundleSetMainBundlePath(root.c_str());
  NSBundle *main = NSBundle::mainBundle();
  // The path is put together without checking the disk: neither the Images folder nor the file
  // exists.
  EXPECT_EQ(CategoryText(NSBundleUtilities::pathForResource(main, NSSTR("Images/none.png"))),
            root + "/Contents/Resources/Images/none.png");
  // A null bundle stands for the main bundle. A key without an entry, as in the next check, comes
  // back as its own text.
  EXPECT_EQ(CategoryText(NSBundleUtilities::localizedString(nullptr, NSSTR("LoadTheme"))), "Load the theme");
  EXPECT_EQ(CategoryText(NSBundleUtilities::localizedString(main, NSSTR("Unknown"))), "Unknown");
  // The folder name is taken relative to the main bundle's Resources folder, and the results are
  // full paths.
  EXPECT_EQ(Items(NSFileManagerUtilities::resourceDirectoryContents(NSFileManager::defaultManager(), NSSTR("Themes"))),
            (std::vector<std::string>{root + "/Contents/Resources/Themes/Dark.theme"}));
  CFBundleSetMainBundlePath(nullptr);
}
