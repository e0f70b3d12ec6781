// Saving and loading a large workspaces archive: 10,000 file items in the
// docks of four workspaces, each item with the file item's keys ("path",
// "modificationDate", "temporarySource"). Save = encode, atomic write of the
// archive and of its backup; load = read, parse and re-create the
// workspaces, docks and items. Icons are not loaded.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "Docks/UDock.h"
#include "Items/UDockItem.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "DockSupport/UWorkspace.h"
#include "DockSupport/UWorkspacesArchive.h"
#include "DockSupport/UWorkspacesArchiveInternal.h"
#include "BenchDisplay.h"
#include "BenchHome.h"

namespace {

// An item with the file item's archive keys and nothing else.
class BenchFileItem : public TDockItem {
  // The class name doubles as the system.class string that ArchiveText writes for each item, so
  // renaming the class means changing that text too.
  TOBJECT_CLASS(BenchFileItem, TDockItem)
 public:
  // The file that BM_LoadWorkspaces reads is written through this method, not taken from
  // ArchiveText, so the three keys have to stay the same here, in DecodeData and in ArchiveText.
  void EncodeData(TArchiver *archiver) override {
    inherited::EncodeData(archiver);
    archiver->SetValue("path", path_);
    archiver->SetValue("modificationDate", date_);
    archiver->SetBooleanValue("temporarySource", temporary_);
  }
  void DecodeData(TArchiver *archiver) override {
    inherited::DecodeData(archiver);
    // The item keeps the references it gets from the two Copy calls and gives them up in
    // Deallocate.
    path_ = archiver->CopyStringValue("path");
    date_ = archiver->CopyValue("modificationDate");
    temporary_ = archiver->GetBooleanValue("temporarySource");
  }
  void Deallocate() override {
    // CFRelease must not be given null, and both fields stay null in an item that was never
    // decoded.
    if (path_) CFRelease(path_);
    if (date_) CFRelease(date_);
    inherited::Deallocate();
  }

 private:
  CFStringRef path_ = nullptr;
  CFTypeRef date_ = nullptr;
  bool temporary_ = false;
};
TOBJECT_IMPLEMENT(BenchFileItem)
TOBJECT_REGISTER(BenchFileItem);

// The items divide evenly: 10000 / (4 * 5) gives 500 a dock. With counts that leave a remainder,
// ArchiveText would write fewer than kItems items, while BM_SaveWorkspaces would still report
// kItems.
constexpr int kWorkspaces = 4, kDocksPerWorkspace = 5, kItems = 10000;

// Builds the archive as property list XML, nested as workspaces, docks, items. Each list is a dict
// that holds its class under system.class and its elements under system.objects, so every level
// opened here needs its array and dict closed again in the same order.
std::string ArchiveText() {
  const int perDock = kItems / (kWorkspaces * kDocksPerWorkspace);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>workspaces</key><dict>"
                     "<key>system.class</key><string>TObjectArray</string><key>system.objects</key><array>";
  // Runs on across docks and workspaces, so every path differs: item 1234 becomes
  // folder-12/document-1234.txt.
  int n = 0;
  for (int w = 0; w < kWorkspaces; ++w) {
    text += "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>Workspace " +
            std::to_string(w) + "</string><key>applicationSwitching</key><false/><key>applications</key><dict>"
            "<key>system.class</key><string>TTypeArray</string><key>system.objects</key><array/></dict>"
            "<key>docks</key><dict><key>system.class</key><string>TObjectArray</string><key>system.objects</key><array>";
    for (int d = 0; d < kDocksPerWorkspace; ++d) {
      // The orientation cycles through 0 to 3, so the five docks of a workspace get 0, 1, 2, 3 and
      // 0.
      text += "<dict><key>system.class</key><string>TDock</string><key>title</key><string>Dock " + std::to_string(d) +
              "</string><key>orientation</key><integer>" + std::to_string(d % 4) +
              "</integer><key>itemSize</key><integer>48</integer><key>themeName</key><string>Default</string>"
              "<key>items</key><dict><key>system.class</key><string>TObjectArray</string><key>system.objects</key><array>";
      for (int i = 0; i < perDock; ++i, ++n)
        text += "<dict><key>system.class</key><string>BenchFileItem</string><key>path</key><string>/home/user/Documents/"
                "Projects/folder-" + std::to_string(n / 100) + "/document-" + std::to_string(n) +
                ".txt</string><key>modificationDate</key><date>2026-12-12T19:46:33Z</date>"
                "<key>temporarySource</key><false/></dict>";
      text += "</array></dict></dict>";
    }
    text += "</array></dict></dict>";
  }
  return text + "</array></dict></dict></plist>\n";
}

struct Scene {
  std::string folder, path;
  CFDataRef source = nullptr;
  TObjectArray *workspaces = nullptr;
  Scene() {
    // The process id keeps two runs at the same time out of each other's folder, which the
    // destructor removes whole.
    folder = (std::filesystem::temp_directory_path() / ("workspaces-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    path = folder + "/" + UWorkspacesArchive::kFileName;
    UTheme::LoadThemeTable({VARNEL_SOURCE_DIR "/Resources/Themes"});
    const std::string text = ArchiveText();
    // CFDataCreate copies the bytes, so the data outlives the local text.
    source = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(text.data()), CFIndex(text.size()));
    OSStatus error = 0;
    CFIndex dropped = 0;
    workspaces = UWorkspacesArchive::ReadData(source, error, dropped);
  }
  ~Scene() {
    if (workspaces) workspaces->Release();
    CFRelease(source);
    std::filesystem::remove_all(folder);
  }
};

// Built on the first call, from inside a benchmark and so after main has done its set-up; both
// benchmarks then share the one scene until the program exits.
Scene &TheScene() {
  static Scene scene;
  return scene;
}

void BM_SaveWorkspaces(benchmark::State &state) {
  Scene &scene = TheScene();
  long long bytes = 0;
  for (auto _ : state) {
    CFDataRef data = UWorkspacesArchive::CreateData(scene.workspaces);
    UWorkspacesArchive::Write(scene.path, data);
    // The size of the encoded archive from the last pass, without the backup.
    bytes = CFDataGetLength(data);
    CFRelease(data);
  }
  state.counters["items"] = kItems;
  state.counters["file_bytes"] = double(bytes);
}

void BM_LoadWorkspaces(benchmark::State &state) {
  Scene &scene = TheScene();
  // Writes the file itself, untimed, so that loading also works when a filter leaves out
  // BM_SaveWorkspaces.
  CFDataRef data = UWorkspacesArchive::CreateData(scene.workspaces);
  UWorkspacesArchive::Write(scene.path, data);
  CFRelease(data);
  CFIndex items = 0;
  for (auto _ : state) {
    OSStatus error = 0;
    CFIndex dropped = 0;
    TObjectArray *workspaces = UWorkspacesArchive::Read(scene.path, error, dropped);
    // Counting and releasing the loaded objects stay out of the measured time.
    state.PauseTiming();
    // Starts over each pass, so the counter shows what the last load really produced: 10000 when
    // no item was lost, 0 when Read returned null.
    items = 0;
    for (CFIndex w = 0; workspaces && w < workspaces->Count(); ++w) {
      TArray *docks = static_cast<TWorkspace *>(workspaces->GetObjectValue(w))->GetDocks();
      for (CFIndex d = 0; d < docks->Count(); ++d)
        items += static_cast<TDock *>(static_cast<TObject *>(docks->GetValue(d)))->GetItems()->Count();
    }
    if (workspaces) workspaces->Release();
    state.ResumeTiming();
  }
  state.counters["items"] = double(items);
}

BENCHMARK(BM_SaveWorkspaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorkspaces)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchsupport::DrawOffscreenUnlessDisplayed();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
