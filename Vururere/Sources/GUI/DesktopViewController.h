#pragma once

// The view of one desktop: a scroll view whose document view is the desktop's
// canvas view, under an item bar of the desktop's favourites. The document
// popover shows it with the bar hidden.

#include <AppKit/NSGeometry.h>
#include <AppKit/NSViewController.h>

#include "FileBarViewController.h"
#include "UBubblePopupWindow.h"

class NSData;
class NSObjectWrapper;
class NSScrollView;
class NSView;
class TDesktop;
class TSpriteCanvasView;

// The favourites bar bound to a desktop's favourites.
class TDesktopBarViewController : public TFileBarViewController {
 public:
  // initWithDesktop: (owned by the caller); the desktop is not retained.
  static TDesktopBarViewController *create(TDesktop *desktop);
  TDesktop *desktop() const { return desktop_; }

  void setup() override;
  void itemBarItemsChanged(NSItemBar *bar) override;

 protected:
  explicit TDesktopBarViewController(TDesktop *desktop) : desktop_(desktop) {}

 private:
  TDesktop *desktop_;
};

class TDesktopViewController : public NSViewController {
 public:
  // initWithDesktop: (owned by the caller); retains the desktop.
  static TDesktopViewController *create(TDesktop *desktop);

  TDesktop *desktop() const { return desktop_; }
  // The desktop's canvas view.
  TSpriteCanvasView *desktopView() const;
  // Loads and opens the desktop on the first call (true); false afterwards.
  bool loadDesktop();
  // Opens again a desktop loaded and closed before (true), shown from the
  // top of its canvas as at its first opening; false for any other.
  bool reopenDesktop();
  // Hiding the bar gives its height to the scroll view, showing takes it back.
  void setItemBarHidden(bool hidden);
  // False when there is no item bar.
  bool isItemBarHidden() const;
  // The size of that many grid cells of the desktop.
  NSSize sizeForGrid(NSSize cells) const;
  // The desktop's archive as XML property-list data; autoreleased.
  NSData *archive() const;
  // Opens the edit panel as a window for the wrapped desktop.
  void desktopEditAsWindow(NSObjectWrapper *desktop);
  // Editing a desktop in a popover is not offered: the program ends with a fatal error.
  [[noreturn]] void desktopEditAsPopover(NSObjectWrapper *desktop, NSRect positioningRect, NSView *positioningView,
                                         uint32_t preferredEdge);

  // The parts of the layout (made with the view on first request).
  NSView *itemBarView() {
    view();
    return itemBarView_;
  }
  NSScrollView *scrollView() {
    view();
    return scrollView_;
  }
  TDesktopBarViewController *fileBarController() {
    view();
    return fileBarController_;
  }

  // The bar's height in the layout.
  static constexpr CGFloat kItemBarHeight = 44;

 protected:
  TDesktopViewController(TDesktop *desktop, bool hasItemBar);
  ~TDesktopViewController() override;
  // The layout: the bar's container along the top, the scroll view below.
  void loadView() override;
  // Builds the bar and puts the canvas view into the scroll view.
  virtual void awakeFromNib();

 public:
  // Puts the canvas view into the scroll view at the scroll view's width,
  // as tall as the part shown or as its objects reach (after the view's
  // size changed).
  void fitDesktopView();

 private:
  TDesktop *desktop_;  // retained
  bool hasItemBar_;
  NSView *itemBarView_ = nullptr;      // owned by the view
  NSScrollView *scrollView_ = nullptr;  // owned by the view
  TDesktopBarViewController *fileBarController_ = nullptr;  // owned
};

// A bubble popup that shows a desktop view: the desktop's background fills
// the bubble, with a dark bar under the item bar while that shows. The
// program opens desktops in popovers and makes none of these.
class TDesktopPopupWindow : public NSBubblePopupWindow {
 public:
  explicit TDesktopPopupWindow(TDesktopViewController *controller) : NSBubblePopupWindow(controller) {}
  TDesktopViewController *controller() const;
  void fillBackground(NSRect rect) override;

  // The height of the bar behind the item bar.
  static constexpr CGFloat kItemBarHeight = 44;

 protected:
  ~TDesktopPopupWindow() override = default;
};
