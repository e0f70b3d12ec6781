// A view controller: owns one view (retained) that it shows, loaded on first
// request by loadView, which subclasses override to make their view.
#pragma once

#include <AppKit/NSResponder.h>

class NSView;

class NSViewController : public NSResponder {
public:
  // init (owned by the caller); no view until one is set or loaded.
  NSViewController();

  // The view, made with loadView when there is none yet.
  NSView *view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(NSView *view);
  // Makes the view; the base makes a plain empty view.
  virtual void loadView();

protected:
  ~NSViewController() override;

private:
  NSView *view_ = nullptr;
};
