// View controllers: a responder that owns one view, made on first request by
// loadView (subclasses build their interface there, in code).
#pragma once

#include <AppKit/NSResponder.h>

class NSString;
class NSView;

class NSViewController : public NSResponder {
public:
  // init (owned by the caller).
  NSViewController() = default;

  // The view, loaded on first request (loadView, then viewDidLoad).
  NSView *view();
  void setView(NSView *view);  // retained
  bool isViewLoaded() const { return view_ != nullptr; }

  NSString *title() const { return title_; }
  void setTitle(const NSString *title);  // copied
  NSObject *representedObject() const { return representedObject_; }
  void setRepresentedObject(NSObject *object);  // retained

protected:
  ~NSViewController() override;
  // Makes the view; the default is an empty view of no size.
  virtual void loadView();
  virtual void viewDidLoad() {}

private:
  NSView *view_ = nullptr;
  NSString *title_ = nullptr;
  NSObject *representedObject_ = nullptr;
};
