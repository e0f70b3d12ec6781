/*
 * Makes a controller's view on first request: view() calls loadView, puts in an empty view if none
 * was set, and only then calls viewDidLoad.
 */
#include <AppKit/NSViewController.h>

#include <AppKit/NSView.h>
#include <Foundation/NSString.h>

NSViewController::~NSViewController() {
  if (view_) view_->release();
  if (title_) title_->release();
  if (representedObject_) representedObject_->release();
}

NSView *NSViewController::view() {
  if (!view_) {
    // An override must hand its view to setView and not call view(), which would come back here
    // without end while view_ is null.
    loadView();
    if (!view_) setView(NSView::view());
    viewDidLoad();
  }
  return view_;
}

void NSViewController::setView(NSView *view) {
  if (view == view_) return;
  if (view) view->retain();
  if (view_) view_->release();
  view_ = view;
}

void NSViewController::loadView() { setView(NSView::view()); }

void NSViewController::setTitle(const NSString *title) {
  NSString *copy = title ? title->copy() : nullptr;
  if (title_) title_->release();
  title_ = copy;
}

void NSViewController::setRepresentedObject(NSObject *object) {
  if (object) object->retain();
  if (representedObject_) representedObject_->release();
  representedObject_ = object;
}
