// The item kinds of volumes, the Trash, separators and applications come back
// from the workspaces archive as what they were, and the dock makes the right
// kind for a dropped application.

#include <gtest/gtest.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>

#include "TArchiverUnit.h"
#include "TestFolder.h"
#include "Items/UApplicationItem.h"
#include "Docks/UDock.h"
#include "Items/UFinderItem.h"
#include "Items/USeparatorItem.h"
#include "Items/UTrashItem.h"
#include "TestStrings.h"

namespace fs = std::filesystem;

namespace {


// An item that is no file item, or has no path yet, gives an empty string. Comparing an original
// with its copy thus works for every kind: those without a path match as empty against empty.
std::string PathOf(TDockItem *item) {
  auto *file = dynamic_cast<TFileItem *>(item);
  return file && file->GetPath() ? file->GetPath()->UTF8String() : "";
}

TEST(DockItemKinds, EachKindComesBackFromTheArchiveAsItself) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("item kinds");
  const std::string application = folder + "/Editor.desktop";
  testsupport::WriteFile(application, "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
  const struct {
    const char *name;
    // Each maker returns an item that the loop owns and releases.
    std::function<TDockItem *()> make;
  } cases[] = {
      {"TTrashItem", [] { return static_cast<TDockItem *>(TTrashItem::Create()); }},
      {"TSeparatorItem", [] { return static_cast<TDockItem *>(TSeparatorItem::Create()); }},
      {"TApplicationItem",
       [&] {
         // This kind is built by hand because it needs the desktop entry's path, set before
         // Initialize. The lambda captures by reference, which holds because the path outlives the
         // table.
         TApplicationItem *item = TApplicationItem::Allocate();
         item->SetPath(S(application));
         item->Initialize();
         return static_cast<TDockItem *>(item);
       }},
      {"TFinderItem", [] { return static_cast<TDockItem *>(TFinderItem::Create()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TDockItem *original = c.make();
    TArchiver *archive = original->CopyArchive();
    // The cast to the common base accepts whichever kind comes back; the class name below decides
    // whether it is the right one.
    auto *back = dynamic_cast<TDockItem *>(TObjectUnit::AllocateFromArchive(archive));
    ASSERT_NE(back, nullptr);
    // Compares the exact class, where a cast would also let a derived class through.
    EXPECT_EQ(back->GetClass().ClassName(), ShortString(c.name));
    EXPECT_EQ(PathOf(back), PathOf(original));
    back->Release();
    archive->Release();
    original->Release();
  }
}

TEST(DockItemKinds, AnApplicationDroppedOnADockBecomesAnApplicationItem) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("dropped application");
  const std::string application = folder + "/Editor.desktop";
  testsupport::WriteFile(application, "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
  // Sets the mode to 0700, which includes the owner's execute bit; the archive test above makes
  // its entry without this step.
  fs::permissions(application, fs::perms::owner_all);
  testsupport::WriteFile(folder + "/notes.txt", "notes");
  TDockItemProtocol *item = TDock::ItemWithPath(S(application)->cf(), false);
  ASSERT_NE(item, nullptr);
  EXPECT_NE(dynamic_cast<TApplicationItem *>(item), nullptr) << item->GetClass().Name();
  // The same call with a plain text file shows that the kind follows the file, not the dock.
  TDockItemProtocol *file = TDock::ItemWithPath(S(folder + "/notes.txt")->cf(), false);
  ASSERT_NE(file, nullptr);
  // Checked by name, since a cast to TFileItem would also pass for a class derived from it.
  EXPECT_EQ(file->GetClass().ClassName(), ShortString("TFileItem"));
}

}  // namespace
