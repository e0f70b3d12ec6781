#pragma once

// The stand-alone main window: the shown desktop's canvas beside the desktop
// browser, under a title bar with the favourites bar, in one of three window
// modes ("WindowMode"): a borderless window over the desktop icons filling
// its display (1), an ordinary window drawn by the program (3), or a window
// hanging under the tray's status item with an arrow (4). It remembers its
// frame and its divider per mode and per display, animates the change from
// one desktop to the next and opens on a welcome page the first time.

#include <AppKit/NSSplitView.h>
#include <AppKit/NSView.h>
#include <QuartzCore/CAAnimation.h>

#include "DesktopList.h"
#include "TContextualMenuBarWindowController.h"
#include "UDesktop.h"

class CATransition;
class NSScrollView;
class TDesktopBrowserController;
class TTitleBarViewController;
class TWelcomeViewController;

// The divider between the panes: 10 points, drawn as one faint line.
class TMainSplitView : public NSSplitView {
 public:
  using NSSplitView::NSSplitView;
  CGFloat dividerThickness() const override { return 10; }
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~TMainSplitView() override = default;
};

// The sidebar's pane: a textured ground with shadows toward the desktop.
class TSidePaneView : public NSView {
 public:
  using NSView::NSView;
  static CGFloat shadowOpacity() { return 0.35; }
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~TSidePaneView() override = default;
};

// The window's content: the shown desktop's background, else the default
// picture tiled, else white.
class TMainWindowBackgroundView : public NSView {
 public:
  using NSView::NSView;
  void drawRect(NSRect dirtyRect) override;
  // Frameless windows resize from their edges (window mode 3).
  void mouseDown(NSEvent *event) override;

 protected:
  ~TMainWindowBackgroundView() override = default;
};

// Reaches what only its tests and benches use (defined with them).
class TMainWindowControllerTestAccess;

class TMainWindowController : public TContextualMenuBarWindowController,
                              public TDesktopUIDelegate,
                              public TDesktopListWindow,
                              public NSSplitViewDelegate,
                              public CAAnimationDelegate {
 public:
  // init: builds the window (owned by the caller; it becomes the shared one).
  TMainWindowController();
  static TMainWindowController *sharedController();
  static TDesktop *sharedDesktop();

  // ---- Desktops ----
  void setDesktop(TDesktop *desktop) override;
  void unloadDesktop(TDesktop *desktop);
  void nextDesktop();
  void unload() override;
  void desktopWillLoad(TDesktop *desktop) override;
  TObjectArray *availableDesktops() const;
  TDesktop *activeDesktop() const { return activeDesktop_; }
  NSView *desktopView() const { return desktopView_; }

  // ---- Panes ----
  TDesktopBrowserController *browser() const { return desktopBrowserController_; }
  TMainWindowBackgroundView *backgroundView() const { return backgroundView_; }
  TTitleBarViewController *titleBarViewController() const { return titleBarViewController_; }
  bool isSideBarHidden() const;
  void setSideBarHidden(bool hidden);
  void setSideBarPosition(NSInteger position);
  NSInteger sideBarWidth() const;
  void setLayerBackedViews(bool flag);
  void updateBrowserPosition();
  void reloadBrowser() override;
  CGFloat minimumSplitViewPosition() const;
  CGFloat maximumSplitViewPosition() const;
  CGFloat browserPaneWidth() const { return browserPaneWidth_; }

  // ---- Mode, place and size ----
  void updateMode();
  void updatePosition();
  void updateTitleBar();
  void updateDocument() override;
  void updateContentSize();
  NSRect desktopViewFrame() const;
  bool isUpdatingMode() const { return updatingMode_; }
  int32_t previousMode() const { return previousMode_; }
  NSScreen *homeScreen() const override;

  // ---- Persistence ----
  CGFloat splitViewPosition() const;
  void TsetSplitViewPosition(CGFloat position);

  void activationChanged();
  bool isDesktopScrollable() const { return true; }

  // ---- The welcome page ----
  bool isWelcomeScreenVisible() override { return welcomeViewController_ != nullptr; }
  void setWelcomeScreenVisibility(bool visible);

  // ---- The window ----
  void windowDidBecomeKey(NSNotification *) override {}
  void windowDidResignKey(NSNotification *notification) override;
  void windowDidResize(NSNotification *notification) override;
  void windowDidMove(NSNotification *notification) override;
  void windowWillClose(NSNotification *notification) override;
  // The tray's icon shows the window's state again once it has gone.
  void windowDidFadeOut() override;
  void screenParametersChanged(NSNotification *notification);
  void desktopBackgroundImageChanged(NSNotification *notification);
  void animationDidStop(CAAnimation *animation, bool finished) override;
  void animationDidStop(bool finished) override { TContextualMenuBarWindowController::animationDidStop(finished); }

  // ---- The desktops' UI delegate ----
  TDesktopUIDelegate *desktopUIDelegate() override { return this; }
  bool desktopWillOpen(NSObjectWrapper *desktop) override;
  bool desktopWillUpdateImage(NSObjectWrapper *desktop) override;
  bool desktopDidUpdateImage(NSObjectWrapper *desktop) override;
  bool desktopDirectoryChangedAvailability(NSObjectWrapper *desktop) override;
  bool desktopDidRelocate(NSObjectWrapper *desktop) override;
  bool desktopEditAsWindow(NSObjectWrapper *desktop) override;
  bool desktopEditAsPopover(NSObjectWrapper *desktop, NSRect positioningRect, NSView *positioningView,
                            uint32_t preferredEdge) override;
  // TDesktopUIDelegate: a smart group's query editor in a panel of its own.
  NSObject *desktopDisplaySmartGroup(NSObjectWrapper *desktop, NSViewController *editor, NSDictionary *options,
                                     NSRect positioningRect, NSView *positioningView, uint32_t preferredEdge) override;
  std::optional<bool> desktopShouldUpdateThumbnail(NSObjectWrapper *desktop) override;
  std::optional<bool> desktopIsThumbnailLatentlyVisible(NSObjectWrapper *desktop) override;

  // ---- The split view's delegate ----
  std::optional<CGFloat> splitViewConstrainMinCoordinate(NSSplitView *, CGFloat proposed, NSInteger index) override;
  std::optional<CGFloat> splitViewConstrainMaxCoordinate(NSSplitView *, CGFloat proposed, NSInteger index) override;
  std::optional<bool> splitViewCanCollapseSubview(NSSplitView *, NSView *subview) override;
  bool splitViewResizeSubviewsWithOldSize(NSSplitView *, NSSize oldSize) override;
  void splitViewDidResizeSubviews(NSNotification *notification) override;

 protected:
  // The title bar and the content make room for the arrow on its side.
  void hangingSideChanged() override { updateTitleBar(); }
  ~TMainWindowController() override;

 private:
  friend class TMainWindowControllerTestAccess;

  void reorderSplitViewPanes();
  NSSize defaultContentSize() const;
  NSString *mainWindowFrameKey() const;
  NSString *splitViewPositionKey() const;
  // The stored frame of the mode; nothing when absent, unreadable or on no screen.
  std::optional<NSRect> storedFrame() const;
  bool loadedFirstTime() const;
  void welcomeViewDone(NSObject *sender);

  void restorePreferences();
  void storeFrame();
  NSView *desktopPane() const;
  void playTransition(const char *type, const char *subtype, double duration);

  NSView *desktopView_ = nullptr;  // retained
  NSScrollView *desktopScrollView_ = nullptr;  // owned by the container
  TMainSplitView *mainSplitView_ = nullptr;    // owned by the background view
  TDesktopBrowserController *desktopBrowserController_ = nullptr;  // owned
  TTitleBarViewController *titleBarViewController_ = nullptr;      // the theme window holds it
  TMainWindowBackgroundView *backgroundView_ = nullptr;            // the window holds it
  TDesktop *activeDesktop_ = nullptr;  // not retained: the list holds it
  bool didRestorePreferences_ = false;
  bool updatingMode_ = false;
  CGFloat browserPaneWidth_ = 0;
  int32_t previousMode_ = -1;
  CATransition *transitionAnimation_ = nullptr;  // retained
  NSView *transitionContainerView_ = nullptr;    // owned by the split view
  NSView *sidePane_ = nullptr;                   // owned by the split view
  bool layerBackedViews_ = false;
  TWelcomeViewController *welcomeViewController_ = nullptr;  // owned
};
