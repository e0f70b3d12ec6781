#pragma once

// The dock tests' scene: a canvas of 800 x 600 points with a layer, a
// fixture theme with small margins and fixed text metrics (7 points a
// character on lines of 14), and docks made at an edge.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <filesystem>
#include <string>
#include <vector>

#include "App/Globals.h"
#include "Docks/DockTestAccess.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "DockSupport/UTitleTag.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"
#include "Docks/UDock.h"
#include "VarnelTestSupport.h"
#include "DockSupport/UThemeInternal.h"

namespace docktest {

// The canvas's host: a view of 800 x 600 points.
class Host : public TSpriteCanvasViewProtocol {
 public:
  void RetainHost() override {}
  void ReleaseHost() override {}
  CGRect GetHostBounds() override { return CGRectMake(0, 0, 800, 600); }
  bool IsHostHidden() override { return false; }
  void SetHostHidden(bool) override {}
  void InvalidateHostRect(CGRect) override {}
  // The pointer, in the window's base coordinates (y up), and the window.
  CGPoint GetHostMouseLocationInWindow() override { return pointer; }
  NSWindow *GetHostWindow() override { return window; }
  CGPoint pointer{-100, -100};
  NSWindow *window = nullptr;
};

constexpr const char *kFixtureTheme =
    "<key>contentMargin</key><integer>4</integer><key>itemMargin</key><integer>2</integer>"
    "<key>interiorInset</key><integer>3</integer><key>itemScreenMargin</key><integer>1</integer>"
    "<key>titleEdgePadding</key><integer>10</integer><key>titleScreenPadding</key><integer>6</integer>"
    "<key>badgePadding</key><integer>5</integer><key>imageOnlyInset</key><integer>2</integer>"
    "<key>tabOffscreenMargin</key><integer>3</integer><key>dragMargin</key><integer>2</integer>"
    "<key>opacity</key><real>1</real><key>backgroundColor</key><string>{{1, 0}, {0, 1}}</string>"
    "<key>groupOverlap</key><integer>-2</integer>";

class DockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    const std::string themes = testsupport::MakeScratchFolder("themes");
    WriteTheme(themes, "Default", kFixtureTheme);
    std::string tight = kFixtureTheme;
    tight.replace(tight.find("<integer>2</integer>"), 20, "<integer>0</integer>");  // no item margin
    WriteTheme(themes, "Tight", tight.c_str());
    WriteTheme(themes, "Night", (std::string(kFixtureTheme) + "<key>darkStyle</key><true/>").c_str());
    UTheme::LoadThemeTable({themes});
    // Text is 7 points a character on lines of 14 points.
    saved = TDockTestAccess::TitleMetrics();
    TDockTestAccess::TitleMetrics() = {
        [](CFStringRef title, TTheme *) { return title ? 7.0 * CFStringGetLength(title) : 0; },
        [](TTheme *) { return 14.0; }};
    canvas = TSpriteCanvas::Create(&host, 0);
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
  }
  void TearDown() override {
    for (TDock *dock : docks) dock->Release();
    layer->Release();
    canvas->Release();
    TDockTestAccess::TitleMetrics() = saved;
    UTheme::UnloadStandardThemes();
    CFClockSetVirtual(false);
    // Some cases set the dock's bundle for its alert texts: the next test
    // (in the same process) finds the program's own again.
    CFBundleSetMainBundlePath(nullptr);
  }
  static void WriteTheme(const std::string &folder, const char *name, const char *body) {
    const std::string bundle = folder + "/" + name + ".vltheme";
    std::filesystem::create_directories(bundle);
    testsupport::WriteFile(bundle + "/properties.plist",
                           std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>") + body + "</dict></plist>");
  }

  // A dock at the edge with the items, centred and repositioned.
  TDock *MakeDock(int orientation, int items, const char *title = "Dock") {
    TDock *dock = TSprite::CreateIn<TDock>(layer);
    docks.push_back(dock);
    dock->SetTitle(CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8));
    dock->SetOrientation(orientation);
    dock->SetItemSize(32);
    dock->SetPrefersTab(true);
    for (int i = 0; i < items; ++i) AddItem(dock);
    dock->Center();
    dock->Reposition();
    return dock;
  }
  static TDockItemProtocol *AddItem(TDock *dock) {
    auto *item = TSpriteView::CreateFor<varneltest::TestDockItem>(dock);
    dock->AppendItem(item);
    item->Release();
    return item;
  }

  NSAutoreleasePool pool;
  CFUserNotificationScriptedPresenter presenter;
  Host host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
  std::vector<TDock *> docks;
  TDockTitleMetrics saved;
};

inline void ExpectRect(CGRect actual, CGRect expected, const std::string &what) {
  EXPECT_TRUE(CGRectEqualToRect(actual, expected))
      << what << ": (" << actual.origin.x << ", " << actual.origin.y << ", " << actual.size.width << ", "
      << actual.size.height << ") expected (" << expected.origin.x << ", " << expected.origin.y << ", "
      << expected.size.width << ", " << expected.size.height << ")";
}

inline TDock *RoundTrip(TDock *dock, TSpriteLayer *layer, TArchiver **keep = nullptr) {
  TArchiver *archive = dock->CopyArchive();
  TDock *back = static_cast<TDock *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
  if (back) back->SetLayer(layer);
  if (keep)
    *keep = archive;
  else
    archive->Release();
  return back;
}

// The texts of the tags the overlay shows now (an item's name, a notice).
inline std::string ShownTagTexts() {
  std::string shown;
  CALayer *main = Globals::SpriteAnimation ? Globals::SpriteAnimation->mainLayer() : nullptr;
  for (CALayer *layer : main ? main->sublayers() : std::vector<CALayer *>())
    if (auto *tag = dynamic_cast<TCATextTag *>(layer); tag && tag->opacity() > 0) shown += tag->text();
  return shown;
}

}  // namespace docktest
