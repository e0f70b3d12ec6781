#pragma once

// A view controller that shows its own view in a popover it owns: the view
// and the popover are made together on first use; showing keeps the
// controller alive until the popover has closed, so that a controller shown
// from a local variable outlives the call.
//
// NSAttributedStringCell draws an image and an attributed string in a table
// cell, the text 12 points lower than a plain image-and-text cell has it.

#include <AppKit/NSPopover.h>
#include <AppKit/NSViewController.h>

#include "NSImageTextCell.h"

class NSPopoverViewController : public NSViewController, public NSPopoverDelegate {
 public:
  NSPopoverViewController() = default;

  // The popover, made with the view on the first call.
  NSPopover *popover();
  // Shows the popover and keeps the controller until it has closed.
  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge);
  bool isShown() { return popover()->isShown(); }
  void performClose(NSObject *sender) { popover()->performClose(sender); }
  void close() { popover()->close(); }
  void setContentSize(NSSize size) { popover()->setContentSize(size); }
  void setAppearance(NSPopoverAppearance appearance) { popover()->setAppearance(appearance); }
  void setBehavior(NSPopoverBehavior behavior) { popover()->setBehavior(behavior); }

  NSObject *delegate() const { return delegate_; }
  void setDelegate(NSObject *delegate);  // retained

  std::optional<bool> popoverShouldClose(NSPopover *) override { return true; }
  void popoverWillClose(NSNotification *) override {}
  // Gives the popover up and lets go of the hold that showing took.
  void popoverDidClose(NSNotification *notification) override;

 protected:
  ~NSPopoverViewController() override;
  // The view (the subclass's), then the popover.
  void loadView() override;
  // A transient, animated popover of the minimal appearance whose content is
  // this controller, sized as the view. Subclasses adjust it.
  virtual NSPopover *loadPopover();

 private:
  NSPopover *popover_ = nullptr;  // owned until it has closed
  NSObject *delegate_ = nullptr;  // retained
};

class NSAttributedStringCell : public NSImageTextCell {
 public:
  using NSImageTextCell::NSImageTextCell;
  // The object value.
  virtual NSObject *attributedString() const { return objectValue(); }
  // The plain cell's text frame moved 12 points down.
  NSRect textFrame(NSRect cellFrame) const;
  // The image (when there is one) and the attributed string (when there is one).
  void drawWithFrame(NSRect cellFrame, NSView *controlView) override;

 protected:
  ~NSAttributedStringCell() override = default;
};
