// A file promised by another program's drag and dropped on a real dock, on a
// private X server with a window manager: while the dock waits for the slow
// source (its timers and requests go on meanwhile), the dock is deleted.
// The drop code on the stack runs on with the dock kept alive to its end,
// makes no item for a dock that is gone, and the file that came goes to the
// Trash instead of staying unseen in the dock's data folder. The windows
// live in a child run of this executable on the xcb platform; the source is
// another X client on a thread of that child.

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/Testing/NSDraggingTesting.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "App/AppControllerTestAccess.h"
#include "App/TAppController.h"
#include "DockTestSupport.h"
#include "Docks/UDock.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "SCLayer.h"
#include "TestFolder.h"
#include "Windows/MainWindowControllerTestAccess.h"
#include "Windows/TMainWindowController.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "App/Globals.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "DockSupport/UTitleTag.h"
#include "DockSupport/UWorkspace.h"
#include "Items/UFileItem.h"
#include "KilledWrites.h"
#include "WaitUntil.h"

namespace {

namespace fs = std::filesystem;

void RunPromiseScene() {
  NSApplication::sharedApplication();
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  UTheme::LoadStandardThemes();
  auto *app = TApplication::create<docktest::X11Controller>();
  NSApp->setDelegate(app);
  app->openMainWindow();
  TMainWindowController *controller = TAppControllerTestAccess::mainWindowController(app);
  TDock *dock = TSprite::CreateIn<TDock>(TAppControllerTestAccess::dockScreen(app)->GetMainLayer());
  dock->SetTitle(CFSTR("Dock"));
  dock->SetOrientation(kDockOrientationBottom);
  dock->SetItemSize(48);
  dock->Center();
  dock->Reposition();
  app->fadeIn(nullptr);
  TMainWindowControllerTestAccess::updateInputShape(controller);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return docktest::Exposed(controller->window()); }));
  ASSERT_TRUE(dock->VerifyDataFolder(true));
  const std::string data = dock->GetDataFolder()->UTF8String();
  const CGRect content = dock->ConvertRectToCanvas(dock->GetContentFrame());
  const int x = int(CGRectGetMaxX(content)) - 2, y = int(CGRectGetMidY(content));

  // The source answers only after the dock is gone: the dock is deleted on
  // the main thread while it waits for the file (a dock deleted from its
  // settings: off the screen, and let go).
  std::atomic<bool> deleted{false}, dropped{false};
  std::string asked;
  std::thread source([&] {
    testsupport::XDndSource drag("");
    drag.DropDirectSave(x, y, "Minutes.txt", "Minutes of the meeting.\n", testsupport::XDndSource::Save::Write, &asked,
                        nullptr, 30000, [&] {
                          NSPerformOnMainThread(
                              [&] {
                                dock->Remove();
                                dock->Release();
                                deleted = true;
                              },
                              false);
                          const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                          while (!deleted && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
                        });
    dropped = true;
  });
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return dropped.load(); }, 40000));
  source.join();
  pool.drain();
  EXPECT_TRUE(deleted) << "the dock was deleted while it waited";
  EXPECT_FALSE(asked.empty()) << "the dock asked for the file";
  // Nothing of the drop stays in the data folder: the file went to the Trash.
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !fs::exists(data + "/Minutes.txt"); }, 15000));
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/Minutes.txt";
  EXPECT_EQ(testsupport::ReadFile(trash), "Minutes of the meeting.\n");
  controller->closeWithDuration(0);
  UTheme::UnloadStandardThemes();
  CFBundleSetMainBundlePath(nullptr);
  std::printf("promise child done\n");
}

// A dock program on the display with two workspaces of the screen's:
// "Home", shown, with one dock at the bottom, and "Away" without docks.
struct WorkspacesScene {
  WorkspacesScene() {
    NSApplication::sharedApplication();
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
    UTheme::LoadStandardThemes();
    app = TApplication::create<docktest::X11Controller>();
    NSApp->setDelegate(app);
    app->openMainWindow();
    controller = TAppControllerTestAccess::mainWindowController(app);
    TScreen *screen = TAppControllerTestAccess::dockScreen(app);
    for (TWorkspace **made : {&home, &away}) {
      *made = TWorkspace::Create(made == &home ? CFSTR("Home") : CFSTR("Away"));
      while ((*made)->GetDocks()->Count() > 0)
        (*made)->RemoveDock(static_cast<TDockProtocol *>(static_cast<TObject *>((*made)->GetDocks()->GetValue(0))));
      screen->GetWorkspaces()->AppendValue(*made);
      (*made)->Release();
    }
    dock = TSprite::CreateIn<TDock>(screen->GetMainLayer());
    dock->SetTitle(CFSTR("Dock"));
    dock->SetOrientation(kDockOrientationBottom);
    dock->SetItemSize(48);
    home->AppendDock(dock);
    dock->Release();
    home->Load(false);
    dock->Center();
    dock->Reposition();
    app->fadeIn(nullptr);
    TMainWindowControllerTestAccess::updateInputShape(controller);
  }
  ~WorkspacesScene() {
    controller->closeWithDuration(0);
    UTheme::UnloadStandardThemes();
    CFBundleSetMainBundlePath(nullptr);
  }
  bool Shown() { return testsupport::ServeEventsUntil([&] { return docktest::Exposed(controller->window()); }); }
  // Where a drop lands after the dock's last item.
  int EndX() { return int(CGRectGetMaxX(dock->ConvertRectToCanvas(dock->GetContentFrame()))) - 2; }
  int MiddleY() { return int(CGRectGetMidY(dock->ConvertRectToCanvas(dock->GetContentFrame()))); }
  // Runs the call on the main thread and waits for it, from the source's thread.
  static void OnMainThread(const std::function<void()> &call) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    NSPerformOnMainThread(
        [call, done] {
          call();
          *done = true;
        },
        false);
    testsupport::WaitUntil([&] { return done->load(); }, 20000);
  }

  docktest::X11Controller *app;
  TMainWindowController *controller;
  TWorkspace *home = nullptr, *away = nullptr;
  TDock *dock;
};

// The workspace changes while a promised file dropped on the dock is on its
// way: the dock went off the screen with its workspace, and the file comes
// into it all the same, at the place it was dropped, shown when the
// workspace shows again. Nothing goes to the Trash.
void RunWorkspaceSwitchScene() {
  NSAutoreleasePool pool;
  WorkspacesScene scene;
  ASSERT_TRUE(scene.Shown());
  TDock *dock = scene.dock;
  ASSERT_TRUE(dock->VerifyDataFolder(true));
  const std::string data = dock->GetDataFolder()->UTF8String();
  const int x = scene.EndX(), y = scene.MiddleY();
  std::atomic<bool> dropped{false};
  bool taken = false;
  std::thread source([&] {
    testsupport::XDndSource drag("");
    taken = drag.DropDirectSave(x, y, "Minutes.txt", "Minutes of the meeting.\n", testsupport::XDndSource::Save::Write,
                                nullptr, nullptr, 30000, [&] { WorkspacesScene::OnMainThread([&] { scene.away->Load(false); }); });
    dropped = true;
  });
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return dropped.load(); }, 40000));
  source.join();
  EXPECT_TRUE(taken) << "the source hears its file was taken";
  EXPECT_EQ(dock->GetLayer(), nullptr) << "the dock is away with its workspace";
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return dock->GetItems()->Count() == 1; }, 15000));
  scene.home->Load(false);
  EXPECT_NE(dock->GetLayer(), nullptr);
  auto *item = dock->GetItems()->Count() ? dynamic_cast<TFileItem *>(dock->GetItems()->GetObjectValue(0)) : nullptr;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(testsupport::ReadFile(item->GetPath()->UTF8String()), "Minutes of the meeting.\n");
  EXPECT_EQ(fs::path(item->GetPath()->UTF8String()).parent_path().string(), data);
  EXPECT_FALSE(fs::exists(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/Minutes.txt"));
  pool.drain();
  std::printf("workspace switch child done\n");
}

// The dock is deleted (its data folder goes to the Trash) while its source
// hands the promised file's data: the file does not come into the trashed
// folder, the source is told, a warning line says why, and the Trash holds
// the dock's folder as it was, without the receiving folder.
void RunDeletedDockScene() {
  NSAutoreleasePool pool;
  WorkspacesScene scene;
  ASSERT_TRUE(scene.Shown());
  TDock *dock = scene.dock;
  ASSERT_TRUE(dock->VerifyDataFolder(true));
  const std::string data = dock->GetDataFolder()->UTF8String();
  const int x = scene.EndX(), y = scene.MiddleY();
  std::atomic<bool> dropped{false};
  bool taken = true;
  std::thread source([&] {
    testsupport::XDndSource drag("");
    drag.SetListDataOfDirectSave(true);
    taken = drag.DropDirectSave(x, y, "Handed.txt", "Handed data.\n", testsupport::XDndSource::Save::Hand, nullptr,
                                nullptr, 30000, [&] {
                                  // As the dock's settings delete it.
                                  WorkspacesScene::OnMainThread([&] {
                                    dock->Retain();
                                    dock->HandleWillDelete();
                                    scene.home->RemoveDock(dock);
                                    dock->Remove();
                                    dock->HandleDidDelete();
                                    dock->Release();
                                  });
                                  testsupport::WaitUntil([&] { return !fs::exists(data); }, 15000);
                                });
    dropped = true;
  });
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return dropped.load(); }, 40000));
  source.join();
  EXPECT_FALSE(taken) << "the source hears its file was not taken";
  const std::string trashed = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/Dock";
  ASSERT_TRUE(fs::exists(trashed));
  // The receipt ended before its source heard the drop was over.
  EXPECT_EQ(testsupport::EntriesOf(trashed), std::set<std::string>()) << "the dock's folder went as it was";
  pool.drain();
  std::printf("deleted dock child done\n");
}

// The tags the dock shows now, their texts one after another.
std::string ShownTags() {
  std::string shown;
  CALayer *main = Globals::SpriteAnimation ? Globals::SpriteAnimation->mainLayer() : nullptr;
  for (CALayer *layer : main ? main->sublayers() : std::vector<CALayer *>())
    if (auto *tag = dynamic_cast<TCATextTag *>(layer); tag && tag->opacity() > 0) shown += tag->text();
  return shown;
}

// A source that is asked for the file it promised and never answers: after
// the deadline the drop takes nothing, and a tag at the dock says why.
void RunSilentSourceScene() {
  NSApplication::sharedApplication();
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  UTheme::LoadStandardThemes();
  auto *app = TApplication::create<docktest::X11Controller>();
  NSApp->setDelegate(app);
  app->openMainWindow();
  TMainWindowController *controller = TAppControllerTestAccess::mainWindowController(app);
  TDock *dock = TSprite::CreateIn<TDock>(TAppControllerTestAccess::dockScreen(app)->GetMainLayer());
  dock->SetTitle(CFSTR("Dock"));
  dock->SetOrientation(kDockOrientationBottom);
  dock->SetItemSize(48);
  dock->Center();
  dock->Reposition();
  app->fadeIn(nullptr);
  TMainWindowControllerTestAccess::updateInputShape(controller);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return docktest::Exposed(controller->window()); }));
  ASSERT_TRUE(dock->VerifyDataFolder(true));
  NSDragging::setPromisedFilesDeadline(1.5);
  const CGRect content = dock->ConvertRectToCanvas(dock->GetContentFrame());
  const int x = int(CGRectGetMaxX(content)) - 2, y = int(CGRectGetMidY(content));
  std::atomic<bool> dropped{false};
  std::string asked;
  std::thread source([&] {
    testsupport::XDndSource drag("");
    drag.DropDirectSave(x, y, "Silent.txt", "never handed", testsupport::XDndSource::Save::Silent, &asked);
    dropped = true;
  });
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return dropped.load(); }, 40000));
  source.join();
  EXPECT_FALSE(asked.empty()) << "the dock asked for the file";
  EXPECT_EQ(ShownTags(), "“Silent.txt” did not come: its program did not answer in time");
  EXPECT_EQ(dock->GetItems() ? dock->GetItems()->Count() : 0, 0);
  pool.drain();
  controller->closeWithDuration(0);
  UTheme::UnloadStandardThemes();
  CFBundleSetMainBundlePath(nullptr);
  std::printf("silent source child done\n");
}

TEST(DockPromiseX11, SilentSceneForChildRun) {
  if (!std::getenv("VARNEL_X11_PROMISE_SILENT")) GTEST_SKIP() << "only in the child run";
  RunSilentSourceScene();
}

TEST(DockPromiseX11, APromisedFileThatNeverComesIsToldAtTheDock) {
  RunSceneOnDesktop(false, "VARNEL_X11_PROMISE_SILENT", "DockPromiseX11.SilentSceneForChildRun",
                    "silent source child done");
}

TEST(DockPromiseX11, WorkspaceSceneForChildRun) {
  if (!std::getenv("VARNEL_X11_PROMISE_WORKSPACE")) GTEST_SKIP() << "only in the child run";
  RunWorkspaceSwitchScene();
}

TEST(DockPromiseX11, AFileForADockAwayWithItsWorkspaceComesIntoTheDock) {
  RunSceneOnDesktop(false, "VARNEL_X11_PROMISE_WORKSPACE", "DockPromiseX11.WorkspaceSceneForChildRun",
                    "workspace switch child done");
}

TEST(DockPromiseX11, DeletedSceneForChildRun) {
  if (!std::getenv("VARNEL_X11_PROMISE_DELETED")) GTEST_SKIP() << "only in the child run";
  RunDeletedDockScene();
}

TEST(DockPromiseX11, AFileForADockDeletedMeanwhileStaysOutOfItsTrashedFolder) {
  RunSceneOnDesktop(false, "VARNEL_X11_PROMISE_DELETED", "DockPromiseX11.DeletedSceneForChildRun",
                    "deleted dock child done");
}

TEST(DockPromiseX11, SceneForChildRun) {
  if (!std::getenv("VARNEL_X11_PROMISE")) GTEST_SKIP() << "only in the child run";
  RunPromiseScene();
}

TEST(DockPromiseX11, ADockDeletedWhileItsPromisedFileComesTakesNoItemAndKeepsNothing) {
  RunSceneOnDesktop(false, "VARNEL_X11_PROMISE", "DockPromiseX11.SceneForChildRun", "promise child done");
}

}  // namespace
