// Renaming a file object's file by the name typed: extensions kept, asked
// about or changed, and the refusals that keep every file (a name already
// taken, a name with a slash, a hidden name), each told with an alert.

#include <gtest/gtest.h>

#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSString.h>

#include <filesystem>
#include <set>
#include <string>

#include "DesktopModelSupport.h"
#include "TestFolder.h"
#include "UFileSystemObject.h"
#include "DesktopObjectTestAccess.h"

namespace {

using namespace desktoptest;
namespace fs = std::filesystem;

std::set<std::string> FolderNames(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

TEST(FileObjectRenameTest, NamesExtensionsAndRefusals) {
  NSAutoreleasePool pool;
  TestHost host(CGSizeMake(800, 600));
  TestScreen *screen = TSpriteCanvas::CreateWith<TestScreen>(&host, 0);
  TestDesktop *desktop = TestDesktop::Create();
  screen->SetDesktop(desktop);
  CFUserNotificationScriptedPresenter presenter;

  struct Case {
    const char *typed;
    std::vector<CFOptionFlags> answers;  // to the question, then to an alert
    const char *result;                  // the file's name afterwards
    size_t shown;                        // questions and alerts
    const char *returnKey = nullptr;     // the question's button of the Return key
  } cases[] = {
      {"renamed.txt", {}, "report.txt->renamed.txt", 0},
      {"renamed", {1}, "report.txt->renamed", 1, "Cancel"},     // "Remove"
      {"renamed", {0}, "report.txt->report.txt", 1, "Cancel"},  // "Cancel": nothing renamed
      {"REPORT.TXT", {}, "report.txt->REPORT.txt", 0},  // the old spelling stays
      {"report.md", {1}, "report.txt->report.md", 1},   // "Use .md"
      {"report.md", {0}, "report.txt->report.txt", 1},  // "Keep .txt": nothing moves
      {"other.txt", {0}, "report.txt->report.txt", 1},  // taken: refused
      {"sub/x.txt", {0}, "report.txt->report.txt", 1},  // a slash: refused
      {".hidden.txt", {0}, "report.txt->report.txt", 1},
      {"", {}, "report.txt->report.txt", 0},
  };
  for (const Case &c : cases) {
    const std::string folder = testsupport::MakeScratchFolder("rename");
    testsupport::WriteFile(folder + "/report.txt", "report");
    testsupport::WriteFile(folder + "/other.txt", "other");
    fs::create_directories(folder + "/sub");
    TFileSystemObject *object = TFileSystemObject::FileWithPath(Path(folder + "/report.txt"), screen, false);
    ASSERT_NE(object, nullptr);
    object->Retain();
    for (CFOptionFlags answer : c.answers) presenter.responses.push_back(answer);
    const size_t before = presenter.shown.size();
    object->GetTitleFrame();  // drawn once under the old name
    object->Rename(CFStringCreateWithCString(kCFAllocatorDefault, c.typed, kCFStringEncodingUTF8));
    const std::string expected = std::string(c.result).substr(std::string(c.result).find("->") + 2);
    std::set<std::string> names{"other.txt", "sub", expected};
    EXPECT_EQ(FolderNames(folder), names) << c.typed;
    EXPECT_EQ(presenter.shown.size() - before, c.shown) << c.typed;
    if (c.returnKey && presenter.shown.size() > before) {
      auto title = static_cast<CFStringRef>(
          CFDictionaryGetValue(presenter.shown[before], kCFUserNotificationDefaultButtonTitleKey));
      EXPECT_STREQ(title ? NSString::fromCF(title)->UTF8String() : "", c.returnKey) << c.typed;
    }
    const std::string path = NSString::fromCF(object->GetPath())->UTF8String();
    EXPECT_EQ(path, folder + "/" + expected) << c.typed;
    object->GetTitleFrame();
    EXPECT_EQ(std::string(NSString::fromCF(TDesktopObjectTestAccess::GetTruncatedTitle(object))->UTF8String()), expected)
        << c.typed << ": the title drawn follows the name, also at the same length";
    EXPECT_EQ(testsupport::ReadFile(folder + "/" + expected), "report") << c.typed;
    presenter.responses.clear();
    object->Remove();
    object->Release();
  }
  // Thumbnails of the renamed files are still being made on the preview task:
  // the test ends only once that work has stopped.
  TFileSystemObject::CancelPreviewOperations();
  screen->Release();
  desktop->Release();
}

}  // namespace
