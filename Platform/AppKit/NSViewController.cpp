#include <AppKit/NSViewController.h>

#include <AppKit/NSView.h>

NSViewController::NSViewController() = default;

NSViewController::~NSViewController() {
  if (view_) view_->release();
}

NSView *NSViewController::view() {
  if (!view_) loadView();
  return view_;
}

void NSViewController::setView(NSView *view) {
  if (view == view_) return;
  if (view) view->retain();
  if (view_) view_->release();
  view_ = view;
}

void NSViewController::loadView() {
  NSView *view = new NSView();
  setView(view);
  view->release();
}
