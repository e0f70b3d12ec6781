#pragma once

// The stand-alone main window's title bar: the favourites bar (the item
// bar of favourite files and folders, kept in the user defaults under
// "Favorites") beside the window's own buttons, and a document view with
// the shown desktop's icon and title. A drag on the bar moves the window.

#include <AppKit/NSView.h>

#include "FileBarViewController.h"

// The window's title with its document's icon, centred.
class TTitleDocumentView : public NSView {
 public:
  using NSView::NSView;
  NSPoint contentOffset() const { return contentOffset_; }
  void setContentOffset(NSPoint offset);
  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent *event) override;

 protected:
  ~TTitleDocumentView() override = default;

 private:
  NSPoint contentOffset_{};
};

// The bar's own view: the item bar and the document view; a press on it
// (not on an item) moves the window.
class TTitleBarView : public NSView {
 public:
  using NSView::NSView;
  void mouseDown(NSEvent *event) override;

 protected:
  ~TTitleBarView() override = default;
};

class TTitleBarViewController : public TFileBarViewController {
 public:
  // The controller as the interface file makes it, set up (owned by the caller).
  static TTitleBarViewController *create();

  void setup() override;
  // Lays the bar out in the window's top border.
  void update();
  static CGFloat favoriteBarHeight() { return 22; }
  void itemBarItemsChanged(NSItemBar *bar) override;
  void setDisplayMode(NSInteger mode) override;
  bool isFavoritesBarHidden() const;
  void setFavoritesBarHidden(bool hidden);
  bool isDocumentViewHidden() const;
  void setDocumentViewHidden(bool hidden);
  void setDocumentViewContentOffset(NSPoint offset);
  TTitleDocumentView *documentView() const { return documentView_; }

  TTitleBarViewController() = default;

 protected:
  ~TTitleBarViewController() override = default;

 private:
  TTitleDocumentView *documentView_ = nullptr;  // owned by the view
};
