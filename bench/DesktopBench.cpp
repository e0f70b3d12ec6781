// The desktop document: a desktop of 1,000 file objects saved in its
// document, then read back (each object re-created from its archive) and
// written back, the way the document popover reads and saves it. The files
// exist, so each object reads its file's facts as it would in use. Thumbnail
// work that the objects queue is cancelled outside the timed part.
#include <benchmark/benchmark.h>

#include <AppKit/NSView.h>

#include <chrono>
#include <algorithm>
#include <thread>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <Foundation/NSString.h>
#include <ImageIO/CGImageDestination.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include "ProcessStats.h"
#include "CGUtilities.h"
#include "SCLayer.h"
#include "TArrayUnit.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"
#include "BenchHome.h"
#include "GeneratedDesktopDocument.h"
#include "DesktopTestAccess.h"
#include "Globals.h"
#include "TArchiverUnit.h"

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

  explicit Scene(int objects = kObjects) {
    folder = (std::filesystem::temp_directory_path() /
              ("desktop-bench-" + std::to_string(getpid()) + "-" + std::to_string(objects)))
                 .string();
    std::filesystem::create_directories(folder);
    document = folder + "/desktop.qvdesktop";
    copy = folder + "/copy.qvdesktop";
    folderPath = NewPath(folder);
    documentPath = NewPath(document);
    copyPath = NewPath(copy);
    screen = TScreen::Create(CGSizeMake(1280, 800), 0);
    desktop = TDesktop::Create();
    TDesktopTestAccess::SetFolderPath(desktop, folderPath);
    desktop->SetTitle(CFSTR("Bench"));
    desktop->SetScreen(screen);
    screen->SetDesktop(desktop);
    for (int i = 0; i < objects; ++i) {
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
    objects = desktop && TDesktopTestAccess::GetPendingObjects(desktop) ? TDesktopTestAccess::GetPendingObjects(desktop)->Count() : 0;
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

// ---- Opening a shown folder ---------------------------------------------------------------
// A folder of 1,000 files with 10,000 folders below it (in one of its
// subfolders, so the folder stream watches them all), opened from its saved
// document as the popover does: decode, Load, Open, then the first drawing
// pass over the whole 1280 by 800 canvas.

constexpr int kFiles = 1000, kBranches = 100, kLeaves = 100;
constexpr CGFloat kWidth = 1280, kHeight = 800;

struct FolderScene {
  std::string folder, document;
  CFStringRef folderPath = nullptr, documentPath = nullptr;
  CGContextRef context = nullptr;

  FolderScene() {
    folder = (std::filesystem::temp_directory_path() / ("desktop-open-bench-" + std::to_string(getpid()))).string();
    for (int b = 0; b < kBranches; ++b)
      for (int l = 0; l < kLeaves; ++l)
        std::filesystem::create_directories(folder + "/archive/branch-" + std::to_string(b) + "/leaf-" +
                                            std::to_string(l));
    for (int i = 0; i < kFiles; ++i) std::ofstream(folder + "/file-" + std::to_string(i) + ".txt") << "text " << i;
    document = folder + "/desktop.qvdesktop";
    folderPath = NewPath(folder);
    documentPath = NewPath(document);
    context = CGUtilities::CGBitmapContextCreate(CGSizeMake(kWidth, kHeight));
    // The document of the folder as a first showing leaves it.
    TDesktop *desktop = TDesktop::Create(NSString::fromCF(folderPath));
    Show(desktop);
    desktop->SaveDocument(documentPath);
    Dispose(desktop);
  }
  ~FolderScene() {
    CGContextRelease(context);
    CFRelease(folderPath);
    CFRelease(documentPath);
    std::filesystem::remove_all(folder);
  }
  // Load, Open and the first drawing pass.
  // Milliseconds of each step, for the counters.
  struct Steps {
    double load = 0, open = 0, draw = 0;
  };
  Steps Show(TDesktop *desktop) {
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point start) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    Steps steps;
    desktop->GetScreenView()->setFrame(NSMakeRect(0, 0, kWidth, kHeight));
    Clock::time_point start = Clock::now();
    desktop->Load();
    steps.load = since(start);
    start = Clock::now();
    desktop->Open();
    steps.open = since(start);
    start = Clock::now();
    auto *screen = static_cast<TSpriteCanvas *>(desktop->GetScreen());
    screen->ProcessLoop();
    screen->DrawHostRect(CGRectMake(0, 0, kWidth, kHeight), context);
    steps.draw = since(start);
    return steps;
  }
  void Dispose(TDesktop *desktop) {
    desktop->Close();
    desktop->Release();
    TFileSystemObject::CancelPreviewOperations();
    TObjectUnit::DrainAutoreleaseTable();
  }
};

FolderScene &TheFolderScene() {
  static FolderScene scene;
  return scene;
}

void BM_OpenFromDocument(benchmark::State &state) {
  FolderScene &scene = TheFolderScene();
  CFIndex objects = 0;
  FolderScene::Steps total;
  for (auto _ : state) {
    TDesktop *desktop = TDesktop::CreateWithDocument(scene.documentPath, scene.folderPath);
    const FolderScene::Steps steps = scene.Show(desktop);
    state.PauseTiming();
    total.load += steps.load, total.open += steps.open, total.draw += steps.draw;
    objects = desktop->GetLayer() ? desktop->GetLayer()->GetSpriteCount() : 0;
    scene.Dispose(desktop);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["objects"] = double(objects);
  state.counters["load_ms"] = total.load / n;
  state.counters["open_ms"] = total.open / n;
  state.counters["draw_ms"] = total.draw / n;
}

// A file made in the shown folder: DirectoryChanged lists the folder again
// and puts the new object on the canvas (the stream's own latency of one
// second comes before it and is not counted).
void BM_DirectoryChanged(benchmark::State &state) {
  FolderScene &scene = TheFolderScene();
  TDesktop *desktop = TDesktop::CreateWithDocument(scene.documentPath, scene.folderPath);
  scene.Show(desktop);
  // 50 files: room below the maximum of objects, so the new file becomes one.
  for (int i = 50; i < kFiles; ++i) std::filesystem::remove(scene.folder + "/file-" + std::to_string(i) + ".txt");
  TDesktopTestAccess::DirectoryChanged(desktop);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string made = scene.folder + "/new-" + std::to_string(round++) + ".txt";
    std::ofstream(made) << "new";
    state.ResumeTiming();
    TDesktopTestAccess::DirectoryChanged(desktop);
    state.PauseTiming();
    std::filesystem::remove(made);
    TDesktopTestAccess::DirectoryChanged(desktop);
    state.ResumeTiming();
  }
  state.counters["objects"] = double(desktop->GetLayer()->GetSpriteCount());
  scene.Dispose(desktop);
  for (int i = 50; i < kFiles; ++i) std::ofstream(scene.folder + "/file-" + std::to_string(i) + ".txt") << "text " << i;
}

BENCHMARK(BM_OpenFromDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

// A document of 150,000 file objects over a folder of 5 files, as a document
// written by hand or by another program may be: read, then Load, Open and the
// first drawing pass. Only the listed files' objects are made; the counters
// give each step, the objects on the canvas, and the save of the shown
// desktop (which writes the objects set aside back as well, on a worker):
// the main thread's part and the whole until the document is written.
constexpr int kLargeDocumentObjects = 150000;

void BM_OpenLargeDocument(benchmark::State &state) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("desktop-large-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::string document = folder + "/large.qvdesktop";
  testsupport::WriteGeneratedDesktopDocument(folder, document, kLargeDocumentObjects, 5);
  CFStringRef folderPath = NewPath(folder), documentPath = NewPath(document);
  FolderScene &scene = TheFolderScene();
  using Clock = std::chrono::steady_clock;
  double read = 0, save = 0, written = 0;
  FolderScene::Steps total;
  CFIndex objects = 0;
  CFStringRef copyPath = NewPath(folder + "/copy.qvdesktop");
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    TDesktop *desktop = TDesktop::CreateWithDocument(documentPath, folderPath);
    read += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const FolderScene::Steps steps = scene.Show(desktop);
    state.PauseTiming();
    const Clock::time_point saving = Clock::now();
    desktop->SaveDocument(copyPath);
    save += std::chrono::duration<double, std::milli>(Clock::now() - saving).count();
    TDesktop::WaitForDocumentWrites();
    written += std::chrono::duration<double, std::milli>(Clock::now() - saving).count();
    total.load += steps.load, total.open += steps.open, total.draw += steps.draw;
    objects = desktop->GetLayer() ? desktop->GetLayer()->GetSpriteCount() : 0;
    scene.Dispose(desktop);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["objects"] = double(objects);
  state.counters["read_ms"] = read / n;
  state.counters["load_ms"] = total.load / n;
  state.counters["open_ms"] = total.open / n;
  state.counters["draw_ms"] = total.draw / n;
  state.counters["save_ms"] = save / n;  // the main thread's part
  state.counters["written_ms"] = written / n;
  state.counters["document_mb"] = double(std::filesystem::file_size(document)) / 1e6;
  CFRelease(copyPath);
  CFRelease(folderPath);
  CFRelease(documentPath);
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_OpenLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same desktop, shown and changed, saved as the program saves it when it
// ends (on the main thread, while SIGTERM waits): the whole save, and once
// its parts: the archive of the desktop, its XML text (the mean of a few)
// and the atomic write of the file.
void BM_TerminateSaveLargeDocument(benchmark::State &state) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("desktop-terminate-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::string document = folder + "/large.qvdesktop", copy = folder + "/copy.qvdesktop";
  testsupport::WriteGeneratedDesktopDocument(folder, document, kLargeDocumentObjects, 5);
  CFStringRef folderPath = NewPath(folder), documentPath = NewPath(document), copyPath = NewPath(copy);
  FolderScene &scene = TheFolderScene();
  TDesktop *desktop = TDesktop::CreateWithDocument(documentPath, folderPath);
  scene.Show(desktop);
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  ApplicationTerminating = true;
  for (auto _ : state) {
    desktop->SetDirty(true);
    desktop->SaveDocument(copyPath);
  }
  Clock::time_point start = Clock::now();
  TArchiver *archiver = desktop->CopyArchive();
  state.counters["archive_ms"] = since(start);
  // The XML text alone, made a few times: its wall time and the thread's
  // processor time (which a loaded machine disturbs less).
  const auto threadMs = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
  };
  constexpr int kXMLRuns = 5;
  CFDataRef data = nullptr;
  double xmlWall = 0, xmlProcessor = 0;
  for (int run = 0; run < kXMLRuns; ++run) {
    if (data) CFRelease(data);
    const double processorStart = threadMs();
    start = Clock::now();
    data = archiver->CopyXMLData();
    xmlWall += since(start);
    xmlProcessor += threadMs() - processorStart;
  }
  state.counters["xml_ms"] = xmlWall / kXMLRuns;
  state.counters["xml_cpu_ms"] = xmlProcessor / kXMLRuns;
  start = Clock::now();
  TArchiverUnit::WriteFile(copyPath, data);
  state.counters["file_ms"] = since(start);
  ApplicationTerminating = false;
  state.counters["document_mb"] = double(CFDataGetLength(data)) / 1e6;
  CFRelease(data);
  archiver->Release();
  scene.Dispose(desktop);
  for (CFStringRef path : {folderPath, documentPath, copyPath}) CFRelease(path);
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_TerminateSaveLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

// The calling thread's processor time, which a loaded machine disturbs less
// than the wall time.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A desktop of 150,000 objects set aside whose XML document would pass the
// 64 MiB a document is read back within (each object keeps a few values of
// its own), read from its compact binary form, changed and saved as the
// program saves it: on a worker, the text tried up to the bound, then the
// compact form written. The counters give the main thread's part, the whole
// write, and its two steps alone: the text made up to the bound and the
// compact form made (both counted, not written; the latter's processor time
// too), with the document's size.
void BM_SaveDocumentPastTheTextBound(benchmark::State &state) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("desktop-compact-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::string text = folder + "/text.qvdesktop", document = folder + "/large.qvdesktop";
  testsupport::WriteGeneratedDesktopDocument(folder, text, kLargeDocumentObjects, 5);
  {
    // The generated entries, each given 24 numbers: a place of its own and
    // values that others have too.
    std::ifstream in(text, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
    auto root = static_cast<CFMutableDictionaryRef>(const_cast<void *>(
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainers, nullptr, nullptr)));
    CFRelease(data);
    auto objects = static_cast<CFDictionaryRef>(CFDictionaryGetValue(root, CFSTR("objects")));
    auto entries = static_cast<CFArrayRef>(CFDictionaryGetValue(objects, CFSTR("system.objects")));
    for (CFIndex i = 0; i < CFArrayGetCount(entries); ++i) {
      auto entry = static_cast<CFMutableDictionaryRef>(const_cast<void *>(CFArrayGetValueAtIndex(entries, i)));
      CFMutableArrayRef values = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      for (SInt32 k = 0; k < 24; ++k) {
        const SInt32 value = k < 2 ? SInt32(i) * 2 + k : k;
        CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
        CFArrayAppendValue(values, number);
        CFRelease(number);
      }
      CFDictionarySetValue(entry, CFSTR("values"), values);
      CFRelease(values);
    }
    CFDataRef binary = CFPropertyListCreateData(nullptr, root, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    std::ofstream(document, std::ios::binary)
        .write(reinterpret_cast<const char *>(CFDataGetBytePtr(binary)), CFDataGetLength(binary));
    CFRelease(binary);
    CFRelease(root);
  }
  CFStringRef folderPath = NewPath(folder), documentPath = NewPath(document);
  FolderScene &scene = TheFolderScene();
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  double save = 0, written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TDesktop *desktop = TDesktop::CreateWithDocument(documentPath, folderPath);
    scene.Show(desktop);
    desktop->SetDirty(true);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    desktop->SaveDocument(documentPath);
    save += since(start);
    TDesktop::WaitForDocumentWrites();
    written += since(start);
    state.PauseTiming();
    TArchiver *archiver = desktop->CopyArchive();
    Clock::time_point step = Clock::now();
    size_t counted = 0;
    CFPropertyListWriteXML(
        archiver->CFType(),
        [&counted](const void *, size_t length) {
          counted += length;
          return counted > kCFFileReadDefaultLimit ? EFBIG : 0;
        },
        nullptr);
    state.counters["text_to_bound_ms"] = since(step);
    step = Clock::now();
    const double processorStart = ThreadMilliseconds();
    CFPropertyListWriteBinary(archiver->CFType(), kCFFileReadDefaultLimit, [](const void *, size_t) { return 0; },
                              nullptr);
    state.counters["compact_ms"] = since(step);
    state.counters["compact_cpu_ms"] = ThreadMilliseconds() - processorStart;
    archiver->Release();
    scene.Dispose(desktop);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["save_ms"] = save / n;  // the main thread's part
  state.counters["written_ms"] = written / n;
  std::ifstream saved(document, std::ios::binary);
  char head[8] = {};
  saved.read(head, 8);
  state.counters["compact"] = std::string(head, 8) == "bplist00";
  state.counters["document_mb"] = double(std::filesystem::file_size(document)) / 1e6;
  CFRelease(folderPath);
  CFRelease(documentPath);
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SaveDocumentPastTheTextBound)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectoryChanged)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- The background picture ---------------------------------------------------------------
// A 2560 by 1600 photograph-like picture behind a 1280 by 800 area: the first
// draw reads it and scales it to the screen's size once; later draws only
// tile that copy. The thumbnail draws the picture under the 1,000 objects'
// canvas at 256 points.

constexpr int kPictureWidth = 2560, kPictureHeight = 1600;

struct PictureScene {
  std::string path;
  CFStringRef picturePath = nullptr;
  CGContextRef context = nullptr;

  PictureScene() {
    path = (std::filesystem::temp_directory_path() / ("desktop-picture-bench-" + std::to_string(getpid()) + ".png"))
               .string();
    picturePath = NewPath(path);
    // A gradient with a fine pattern, so neither the scaling nor the file is trivial.
    CGContextRef drawing = CGUtilities::CGBitmapContextCreate(CGSizeMake(kPictureWidth, kPictureHeight));
    for (int y = 0; y < kPictureHeight; y += 8)
      for (int x = 0; x < kPictureWidth; x += 8) {
        CGContextSetRGBFillColor(drawing, CGFloat(x) / kPictureWidth, CGFloat(y) / kPictureHeight,
                                 ((x ^ y) & 64) ? 0.8 : 0.2, 1);
        CGContextFillRect(drawing, CGRectMake(x, y, 8, 8));
      }
    CGImageRef picture = CGBitmapContextCreateImage(drawing);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, picturePath, kCFURLPOSIXPathStyle, false);
    CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, CFSTR("public.png"), 1, nullptr);
    CGImageDestinationAddImage(destination, picture, nullptr);
    CGImageDestinationFinalize(destination);
    CFRelease(destination);
    CFRelease(url);
    CGImageRelease(picture);
    CGContextRelease(drawing);
    context = CGUtilities::CGBitmapContextCreate(CGSizeMake(kWidth, kHeight));
  }
  ~PictureScene() {
    CGContextRelease(context);
    CFRelease(picturePath);
    std::filesystem::remove(path);
  }
};

PictureScene &ThePictureScene() {
  static PictureScene scene;
  return scene;
}

// Serves the main thread until the desktop's picture has arrived.
void WaitForPicture(TDesktop *desktop) {
  desktop->GetBackgroundImage();
  while (TDesktopTestAccess::IsLoadingBackgroundImage(desktop)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// A picture newly chosen: read (on a worker, waited for), scaled for the
// screen, drawn. The file is touched each time, so that it is read again.
void BM_BackgroundFirstDraw(benchmark::State &state) {
  PictureScene &pictures = ThePictureScene();
  TDesktop *desktop = TheScene().desktop;
  for (auto _ : state) {
    state.PauseTiming();
    utimensat(AT_FDCWD, pictures.path.c_str(), nullptr, 0);
    state.ResumeTiming();
    desktop->SetBackgroundImage(pictures.picturePath);
    WaitForPicture(desktop);
    desktop->DrawBackground(pictures.context, CGRectMake(0, 0, kWidth, kHeight));
  }
  state.counters["picture_loaded"] = desktop->GetBackgroundImage() ? 1 : 0;
}

// Every later frame: the scaled copy tiled over the area.
void BM_BackgroundDraw(benchmark::State &state) {
  PictureScene &pictures = ThePictureScene();
  TDesktop *desktop = TheScene().desktop;
  desktop->SetBackgroundImage(pictures.picturePath);
  WaitForPicture(desktop);
  desktop->DrawBackground(pictures.context, CGRectMake(0, 0, kWidth, kHeight));
  for (auto _ : state) desktop->DrawBackground(pictures.context, CGRectMake(0, 0, kWidth, kHeight));
}

// A small part of the area, as when one object moves.
void BM_BackgroundDrawClip(benchmark::State &state) {
  PictureScene &pictures = ThePictureScene();
  TDesktop *desktop = TheScene().desktop;
  desktop->SetBackgroundImage(pictures.picturePath);
  WaitForPicture(desktop);
  desktop->DrawBackground(pictures.context, CGRectMake(0, 0, kWidth, kHeight));
  for (auto _ : state) desktop->DrawBackground(pictures.context, CGRectMake(300, 200, 64, 64));
}

// The desktop's thumbnail: the canvas of 1,000 (or 100) objects over the
// picture. The objects take their size as placing them on a shown desktop
// gives it (the scene's objects are only located), so that they draw.
void BM_Thumbnail(benchmark::State &state) {
  PictureScene &pictures = ThePictureScene();
  static Scene hundred(100);
  Scene &scene = state.range(0) == 100 ? hundred : TheScene();
  TDesktop *desktop = scene.desktop;
  TSpriteLayer *layer = scene.screen->GetMainLayer();
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
    if (auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i))) object->AdjustFrame();
  scene.screen->ProcessLoop();
  TFileSystemObject::CancelPreviewOperations();
  desktop->SetBackgroundImage(pictures.picturePath);
  desktop->DrawBackground(pictures.context, CGRectMake(0, 0, kWidth, kHeight));  // read and scaled before
  for (auto _ : state) desktop->UpdateImage();
  CGImageRef thumbnail = desktop->GetThumbnail();
  state.counters["thumbnail_width"] = thumbnail ? double(CGImageGetWidth(thumbnail)) : 0;
  state.counters["objects_shown"] = layer->GetViewTable() ? double(layer->GetViewTable()->Count()) : 0;
}

// A desktop picture of 12,000 by 8,000 pixels (a JPEG of two colours)
// chosen while the desktop draws a frame every 16 ms: the longest frame of
// the main thread until the picture shows (reading it included), the time
// until it shows, and the memory the process holds once it does, against
// before it was chosen. The file is touched each time, so that it is read
// again.
struct LargePicture {
  std::string path;
  CFStringRef picturePath = nullptr;
  LargePicture() {
    path = (std::filesystem::temp_directory_path() / ("desktop-large-picture-" + std::to_string(getpid()) + ".jpg"))
               .string();
    picturePath = NewPath(path);
    // Eight bits a pixel: 96 MB while it is written.
    QImage picture(12000, 8000, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(255, 128, 0), qRgb(0, 128, 128)});
    for (int y = 0; y < picture.height(); ++y) {
      uchar *row = picture.scanLine(y);
      for (int x = 0; x < picture.width(); ++x) row[x] = uchar(((x / 400) ^ (y / 400)) & 1);
    }
    picture.save(QString::fromStdString(path), "JPEG", 85);
  }
  ~LargePicture() {
    CFRelease(picturePath);
    std::filesystem::remove(path);
  }
};

// The processor time of the calling thread.
double ThreadCPUMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_LargePictureWhileDrawing(benchmark::State &state) {
  static LargePicture picture;
  TDesktop *desktop = TheScene().desktop;
  CGContextRef context = ThePictureScene().context;
  using Clock = std::chrono::steady_clock;
  double longest = 0, longestCPU = 0, shown = 0, before = 0, after = 0, frames = 0;
  for (auto _ : state) {
    desktop->SetBackgroundImage(nullptr);
    WaitForPicture(desktop);
    malloc_trim(0);
    before = ResidentMegabytes();
    utimensat(AT_FDCWD, picture.path.c_str(), nullptr, 0);
    const auto chosen = Clock::now();
    desktop->SetBackgroundImage(picture.picturePath);
    bool drawnWithPicture = false;
    while (!drawnWithPicture) {
      const auto start = Clock::now();
      const double cpuStart = ThreadCPUMilliseconds();
      drawnWithPicture = desktop->GetBackgroundImage() != nullptr;
      desktop->DrawBackground(context, CGRectMake(0, 0, kWidth, kHeight));
      QCoreApplication::processEvents();
      const auto end = Clock::now();
      const double frame = std::chrono::duration<double, std::milli>(end - start).count();
      const double cpu = ThreadCPUMilliseconds() - cpuStart;
      longest = std::max(longest, frame);
      longestCPU = std::max(longestCPU, cpu);
      ++frames;
      if (!drawnWithPicture) std::this_thread::sleep_until(start + std::chrono::milliseconds(16));
    }
    shown = std::chrono::duration<double, std::milli>(Clock::now() - chosen).count();
    malloc_trim(0);
    after = ResidentMegabytes();
  }
  state.counters["longest_frame_ms"] = longest;
  state.counters["longest_frame_cpu_ms"] = longestCPU;
  state.counters["shown_after_ms"] = shown;
  state.counters["frames"] = frames / double(state.iterations());
  state.counters["rss_before_mb"] = before;
  state.counters["rss_after_mb"] = after;
  state.counters["kept_picture_mb"] = double(TDesktop::SharedPictureBytes()) / (1 << 20);
  state.counters["picture_pixels"] =
      desktop->GetBackgroundImage() ? double(CGImageGetWidth(desktop->GetBackgroundImage()) *
                                             CGImageGetHeight(desktop->GetBackgroundImage()))
                                    : 0;
}
BENCHMARK(BM_LargePictureWhileDrawing)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_BackgroundFirstDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundDrawClip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Thumbnail)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
