// The desktop document: a desktop of 1,000 file objects saved in its
// document, then read back (each object re-created from its archive) and
// written back, the way the document popover reads and saves it. The files
// exist, so each object reads its file's facts as it would in use. Thumbnail
// work that the objects queue is cancelled outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TArrayUnit.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"

namespace {

constexpr int kObjects = 1000;

CFStringRef NewPath(const std::string &path) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()),
                                 kCFStringEncodingUTF8, false);
}

struct Scene {
  std::string folder, document, copy;
  CFStringRef folderPath = nullptr, documentPath = nullptr, copyPath = nullptr;
  TScreen *screen = nullptr;
  TDesktop *desktop = nullptr;  // with its objects on the canvas

  Scene() {
    folder = (std::filesystem::temp_directory_path() / ("desktop-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    document = folder + "/desktop.qvdesktop";
    copy = folder + "/copy.qvdesktop";
    folderPath = NewPath(folder);
    documentPath = NewPath(document);
    copyPath = NewPath(copy);
    screen = TScreen::Create(CGSizeMake(1280, 800), 0);
    desktop = TDesktop::Create();
    desktop->SetFolderPath(folderPath);
    desktop->SetTitle(CFSTR("Bench"));
    desktop->SetScreen(screen);
    screen->SetDesktop(desktop);
    for (int i = 0; i < kObjects; ++i) {
      const std::string name = folder + "/document-" + std::to_string(i) + ".txt";
      std::ofstream(name) << "text " << i;
      CFStringRef path = NewPath(name);
      TFileSystemObject *object = TFileSystemObject::Create(path, screen);
      CFRelease(path);
      object->SetLocation(CGPointMake(20 + 100 * (i % 12), 20 + 100 * (i / 12)));
      object->Release();  // the layer holds it
    }
    TFileSystemObject::CancelPreviewOperations();
    desktop->SaveDocument(documentPath);
  }
  ~Scene() {
    TFileSystemObject::CancelPreviewOperations();
    screen->SetDesktop(nullptr);
    screen->Release();
    desktop->Release();
    for (CFStringRef path : {folderPath, documentPath, copyPath}) CFRelease(path);
    std::filesystem::remove_all(folder);
  }
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

// Reading the document: 1,000 objects re-created and waiting to be placed.
void BM_DecodeDocument(benchmark::State &state) {
  Scene &scene = TheScene();
  CFIndex objects = 0;
  for (auto _ : state) {
    TDesktop *desktop = TDesktop::CreateWithDocument(scene.documentPath, scene.folderPath);
    state.PauseTiming();
    objects = desktop && desktop->GetPendingObjects() ? desktop->GetPendingObjects()->Count() : 0;
    if (desktop) desktop->Release();
    TFileSystemObject::CancelPreviewOperations();
    state.ResumeTiming();
  }
  state.counters["objects"] = double(objects);
}

// Reading it and writing it back without showing it.
void BM_DecodeAndWriteBack(benchmark::State &state) {
  Scene &scene = TheScene();
  for (auto _ : state) {
    TDesktop *desktop = TDesktop::CreateWithDocument(scene.documentPath, scene.folderPath);
    if (desktop) desktop->SaveDocument(scene.copyPath);
    state.PauseTiming();
    if (desktop) desktop->Release();
    TFileSystemObject::CancelPreviewOperations();
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = double(std::filesystem::file_size(scene.copy));
}

// Saving a shown desktop: every object on the canvas archives itself.
void BM_SaveShownDesktop(benchmark::State &state) {
  Scene &scene = TheScene();
  for (auto _ : state) scene.desktop->SaveDocument(scene.copyPath);
  state.counters["objects"] = double(scene.screen->GetMainLayer()->GetSpriteCount());
}

BENCHMARK(BM_DecodeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndWriteBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveShownDesktop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
