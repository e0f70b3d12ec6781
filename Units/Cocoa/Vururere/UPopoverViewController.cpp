#include "UPopoverViewController.h"

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>

NSPopoverViewController::~NSPopoverViewController() {
  if (popover_) {
    popover_->setDelegate(nullptr);
    popover_->release();
  }
  if (delegate_) delegate_->release();
}

void NSPopoverViewController::loadView() {
  // A subclass builds its interface first and then calls this: the plain
  // view of the base is only for a controller that built none.
  if (!isViewLoaded()) NSViewController::loadView();
  if (!popover_) popover_ = loadPopover();
}

NSPopover *NSPopoverViewController::loadPopover() {
  auto *popover = new NSPopover();
  popover->setDelegate(this);
  popover->setAnimates(true);
  popover->setAppearance(NSPopoverAppearanceMinimal);
  popover->setBehavior(NSPopoverBehaviorTransient);
  popover->setContentViewController(this);
  if (NSView *content = isViewLoaded() ? view() : nullptr) popover->setContentSize(content->frame().size);
  return popover;
}

NSPopover *NSPopoverViewController::popover() {
  if (!popover_) view();
  // The view was there before the popover (loaded by someone else).
  if (!popover_) popover_ = loadPopover();
  return popover_;
}

void NSPopoverViewController::showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge) {
  popover()->showRelativeToRect(rect, view, preferredEdge);
  retain();
}

void NSPopoverViewController::setDelegate(NSObject *delegate) {
  if (delegate) delegate->retain();
  if (delegate_) delegate_->release();
  delegate_ = delegate;
}

void NSPopoverViewController::popoverDidClose(NSNotification *) {
  if (NSPopover *popover = popover_) {
    popover_ = nullptr;
    popover->setDelegate(nullptr);
    // The popover holds this controller as its content: it may go last.
    popover->autorelease();
  }
  autorelease();
}

// ---- NSAttributedStringCell ------------------------------------------------------------------

NSRect NSAttributedStringCell::textFrame(NSRect cellFrame) const {
  NSRect frame = NSImageTextCell::textFrame(cellFrame);
  frame.origin.y += 12;
  return frame;
}

void NSAttributedStringCell::drawWithFrame(NSRect cellFrame, NSView *controlView) {
  setImageSize(imageSizeForView(controlView));
  if (NSImage *picture = image())
    picture->drawInRect(imageFrame(cellFrame), NSZeroRect, NSCompositingOperation(2), 1.0);
  if (auto *text = attributedString() ? attributedString()->as<NSAttributedString>() : nullptr)
    text->drawWithRectOptions(textFrame(cellFrame), 0);
}
