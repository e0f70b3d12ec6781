// Groups on a shown desktop: a group of 25 files opened into its ring and
// drawn (the ring must stand within one frame of a 60 Hz display, 16.7 ms),
// and the list arranger laying out 100 objects and tracking a drag over them
// (a container re-fits within 2 ms), and three smart groups gathering their
// files again over a desktop of 1,000 (under 10 ms once the files' types are
// known).
#include <benchmark/benchmark.h>

#include <AppKit/NSView.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CGUtilities.h"
#include "SCLayer.h"
#include "TArrayUnit.h"
#include "UDesktop.h"
#include "UExpandedGroup.h"
#include "UFileSystemObject.h"
#include "UGroupObject.h"
#include "UObjectArranger.h"
#include "UScreen.h"
#include "USmartGroupObject.h"
#include "BenchDisplay.h"
#include "BenchHome.h"
#include "ProcessStats.h"
#include "GroupObjectTestAccess.h"

namespace {

constexpr int kMembers = 25, kListed = 100;
constexpr CGFloat kWidth = 1280, kHeight = 800;

struct GroupScene {
  std::string folder;
  TDesktop *desktop = nullptr;
  TScreen *screen = nullptr;
  TGroupObject *group = nullptr;
  CGContextRef context = nullptr;

  GroupScene() {
    folder = (std::filesystem::temp_directory_path() / ("group-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kMembers; ++i) std::ofstream(folder + "/member-" + std::to_string(i) + ".txt") << i;
    context = CGUtilities::CGBitmapContextCreate(CGSizeMake(kWidth, kHeight));
    desktop = TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
    desktop->GetScreenView()->setFrame(NSMakeRect(0, 0, kWidth, kHeight));
    desktop->Load();
    desktop->Open();
    screen = dynamic_cast<TScreen *>(desktop->GetScreen());
    TObjectArray *files = TObjectArray::Create();
    TSpriteLayer *layer = desktop->GetLayer();
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *file = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i))) files->AppendValue(file);
    screen->NewGroupWithSelection(files);
    files->Release();
    for (CFIndex i = 0; i < layer->GetSpriteCount() && !group; ++i)
      group = dynamic_cast<TGroupObject *>(layer->GetSpriteAtIndex(i));
    TFileSystemObject::CancelPreviewOperations();
  }
  ~GroupScene() {
    TFileSystemObject::CancelPreviewOperations();
    desktop->Close();
    desktop->Release();
    CGContextRelease(context);
    std::filesystem::remove_all(folder);
  }
  void Draw() {
    screen->ProcessLoop();
    screen->DrawHostRect(CGRectMake(0, 0, kWidth, kHeight), context);
  }
};

GroupScene &TheGroupScene() {
  static GroupScene scene;
  return scene;
}

// Space on the group: the ring's layer, a member sprite with its decorated
// image for each member, and the first drawing of the canvas with them.
void BM_RingOfTwentyFiveShownAndDrawn(benchmark::State &state) {
  GroupScene &scene = TheGroupScene();
  CFIndex shown = 0;
  for (auto _ : state) {
    scene.group->Expand();
    scene.Draw();
    state.PauseTiming();
    shown = TGroupObjectTestAccess::GetExpandedLayer(scene.group) ? TGroupObjectTestAccess::GetExpandedLayer(scene.group)->GetSpriteCount() : 0;
    scene.group->Close(false);
    scene.Draw();
    state.ResumeTiming();
  }
  state.counters["members"] = double(shown);
}

// The ring left open under a still pointer: the main loop runs for 2 s once
// its opening has settled. It should sleep the whole time (the one wake-up is
// the end of the wait).
void BM_OpenRingAtRest(benchmark::State &state) {
  GroupScene &scene = TheGroupScene();
  long long woke = 0;
  for (auto _ : state) {
    scene.group->Expand();
    scene.Draw();
    NSRunLoop::currentRunLoop()->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.5));
    const auto before = ThreadContextSwitches(getpid());
    NSRunLoop::currentRunLoop()->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(2.0));
    woke = ContextSwitchesBetween(before, ThreadContextSwitches(getpid()));
    scene.group->Close(false);
    scene.Draw();
  }
  state.counters["wakeups_in_2s"] = double(woke);
}

// A container's list of 100 objects stacked anew, and a drag tracked over
// every one of them.
void BM_ListArrangerOfAHundred(benchmark::State &state) {
  GroupScene &scene = TheGroupScene();
  TSpriteLayer *layer = scene.desktop->GetLayer();
  TObjectArray *objects = TObjectArray::Create();
  for (int i = 0; i < kListed; ++i) {
    TDesktopObject *object = TDesktopObject::Allocate();
    object->RequestInitialization();
    object->SetLayer(layer);
    object->SetFrame(CGRectMake(0, 0, 180, 24));
    objects->AppendValue(object);
    object->Release();
  }
  TListObjectArranger *arranger = TListObjectArranger::Create(scene.group);
  arranger->SetObjects(objects);
  CFIndex tracked = 0;
  for (auto _ : state) {
    arranger->Arrange(CGPointMake(20, 20), false);
    for (int i = 0; i < kListed; ++i) tracked += arranger->TrackDrag(CGPointMake(60, 20 + 32 * i + 4)) >= 0;
    benchmark::DoNotOptimize(arranger->GetTrackingIndicatorFrameForIndex(kListed / 2));
  }
  state.counters["objects"] = double(kListed);
  arranger->Release();
  for (CFIndex i = 0; i < objects->Count(); ++i) static_cast<TDesktopObject *>(objects->GetObjectValue(i))->Remove();
  objects->Release();
  benchmark::DoNotOptimize(tracked);
}

// A desktop of 1,000 files of four kinds with three smart groups: images,
// the extension "txt", and PDF documents whose names hold "report".
void BM_SyncFilesOfThreeSmartGroupsOverAThousand(benchmark::State &state) {
  constexpr int kFiles = 1000;
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("smart-group-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const char *kinds[] = {".png", ".txt", ".pdf", ".dat"};
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(folder + "/" + (i % 8 == 2 ? "report-" : "file-") + std::to_string(i) + kinds[i % 4]) << i;
  TDesktop *desktop = TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
  desktop->GetScreenView()->setFrame(NSMakeRect(0, 0, kWidth, kHeight));
  desktop->Load();
  desktop->Open();
  // A desktop lists 100 of its folder's files: the others get their objects here.
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = folder + "/" + (i % 8 == 2 ? "report-" : "file-") + std::to_string(i) + kinds[i % 4];
    NSString *name = NSString::stringWithUTF8String(path.c_str());
    if (!desktop->FindObject(name->cf())) TFileSystemObject::FileWithPath(name->cf(), desktop->GetScreen(), false);
  }
  TFileSystemObject::CancelPreviewOperations();
  struct Query {
    const char *name;
    int32_t kind;
    const char *extension;
  } queries[] = {{"", 5, nullptr}, {"", 0, "txt"}, {"report", 7, nullptr}};
  std::vector<TSmartGroupObject *> groups;
  for (const Query &query : queries) {
    auto *group = dynamic_cast<TSmartGroupObject *>(desktop->NewSmartGroup());
    group->SetQueryField("name", NSString::stringWithUTF8String(query.name)->cf());
    int32_t kind = query.kind;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &kind);
    group->SetQueryField("kind", number);
    CFRelease(number);
    CFMutableArrayRef extensions = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (query.extension) CFArrayAppendValue(extensions, NSString::stringWithUTF8String(query.extension)->cf());
    group->SetQueryField("extensions", extensions);
    CFRelease(extensions);
    // The first gathering learns the files' types.
    group->SyncFiles(false);
    groups.push_back(group);
  }
  for (auto _ : state)
    for (TSmartGroupObject *group : groups) group->SyncFiles(false);
  CFIndex members = 0;
  for (TSmartGroupObject *group : groups) members += group->GetObjectCount();
  CFIndex files = 0;
  TArray *table = desktop->GetObjectTable();
  for (CFIndex i = 0; i < table->Count(); ++i)
    files += dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(table->GetValue(i)))) != nullptr;
  state.counters["files"] = double(files);
  state.counters["members"] = double(members);
  TFileSystemObject::CancelPreviewOperations();
  desktop->Close();
  desktop->Release();
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_RingOfTwentyFiveShownAndDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRingAtRest)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ListArrangerOfAHundred)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFilesOfThreeSmartGroupsOverAThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchsupport::DrawOffscreenUnlessDisplayed();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
