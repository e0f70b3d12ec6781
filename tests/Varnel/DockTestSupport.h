#pragma once

// Stand-ins for the concrete dock classes: a dock that only knows its
// orientation, and a workspace that only holds docks.

#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>

#include <QWidget>
#include <QWindow>

#include "SCGlobals.h"
#include "App/TAppController.h"
#include "TArrayUnit.h"
#include "Docks/UDockProtocols.h"
#include "DockSupport/UWorkspace.h"

namespace docktest {

// A canvas host with a real view in an 800 by 600 window, so that what a
// canvas shows beside itself (a popover) has a window to stand by.
class WindowHost : public TSpriteCanvasViewProtocol {
 public:
  WindowHost() {
    window = new NSWindow(NSMakeRect(0, 0, 800, 600), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    window->orderFront(nullptr);
  }
  ~WindowHost() override {
    window->close();
    window->release();
  }
  void RetainHost() override {}
  void ReleaseHost() override {}
  CGRect GetHostBounds() override { return CGRectMake(0, 0, 800, 600); }
  bool IsHostHidden() override { return false; }
  void SetHostHidden(bool) override {}
  void InvalidateHostRect(CGRect) override {}
  NSView *GetHostNSView() override { return window->contentView(); }
  NSWindow *window;
};

class EdgeDock : public TDockProtocol {
  TOBJECT_CLASS(EdgeDock, TDockProtocol)
 public:
  int32_t orientation = 3;
  CFStringRef GetTitle() override { return CFSTR("Edge"); }
  void RemoveItem(TDockItemProtocol *) override {}
  void Reposition() override {}
  void TestMouseTracking() override {}
  int64_t FindItemIndex(TDockItemProtocol *) override { return -1; }
  bool IsHoverTarget(TDockItemProtocol *) override { return false; }
  bool IsDropTarget(TDockItemProtocol *) override { return false; }
  bool IsShowingTagForItem(TDockItemProtocol *) override { return false; }
  int32_t GetItemSize() override { return 48; }
  double GetScaledItemSize() override { return 48; }
  int32_t GetTagEdge() override { return 0; }
  int32_t GetOrientation() override { return orientation; }
  CGRect GetBackgroundFrame() override { return GetFrame(); }
  NSString *GetDataFolder() override { return nullptr; }
  bool IsCollapsed() override { return false; }
  bool IsExpanded() override { return true; }
  bool IsVertical() override { return orientation < 2; }
  bool IsHorizantal() override { return orientation >= 2; }
  bool IsAutoHiding() override { return false; }
  ShortString GetThemeName() override { return ShortString("Default"); }
  void ClearHover() override {}
  bool AllowDraggingItems() override { return true; }
  bool AllowDraggingOut() override { return true; }
  void SetCollapsed(bool, bool) override {}
  TDockItemProtocol *ItemFromPasteboard(NSPasteboardItem *) override { return nullptr; }
  NSString *NewFileFromContent(NSPasteboardItem *, NSString *, bool *) override { return nullptr; }
  bool ReceivePromisedFile(NSPasteboardItem *, NSString *, TDockItemProtocol *, std::function<void(NSString *)>) override {
    return false;
  }
  bool GetDraggingOutShares() override { return false; }
};

class DockList : public TWorkspaceProtocol {
  TOBJECT_CLASS(DockList, TWorkspaceProtocol)
 public:
  void Initialize() override {
    inherited::Initialize();
    docks_ = TObjectArray::Create();
  }
  void Deallocate() override {
    docks_->Release();
    inherited::Deallocate();
  }
  void Edit() override {}
  void Close() override {
    if (SharedWorkspace() == this) SetSharedWorkspace(nullptr);
  }
  void AppendDock(TDockProtocol *dock) override { docks_->AppendValue(dock); }
  void RemoveDock(TDockProtocol *dock) override { docks_->RemoveValue(static_cast<const void *>(dock)); }
  TArray *GetDocks() override { return docks_; }
  TDockProtocol *FindDock(NSString *) override { return nullptr; }

 private:
  TObjectArray *docks_ = nullptr;
};

// The application controller with its main window opened on demand.
class X11Controller : public TAppController {
 public:
  using TAppController::openMainWindow;
};

// The window is on screen (the window system has exposed it).
inline bool Exposed(NSWindow *window) {
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  return handle && handle->isExposed();
}

// The bundle's resources and the preferences of hiding as the tests start
// them: hiding on, after 0.3 seconds, without animation, down to nothing, no
// listed applications.
void StartHidingScene();

// A workspace without docks, loaded: the key workspace, on screen. Owned by
// the caller.
TWorkspace *EdgeWorkspace();

}  // namespace docktest
