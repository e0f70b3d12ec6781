/*
 * Keeps top_ at the top edge of the current row and turns offsets from the form's left edge into
 * frames in the view. The static makers return controls with one reference, which place gives up
 * once the view has them as subviews. label, frame and add leave top_ where it is, while row,
 * wide, checkBox and heading move it down, so whatever belongs on a row has to be placed before
 * the move.
 */
#include "NSFormRows.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSView.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>

NSFormRows::NSFormRows(NSView *view, CGFloat top, const NSFormLayout &layout)
    : view_(view), top_(top), layout_(layout) {
  // Settled once in the form's own copy of the layout, so label can use labelHeight as it stands.
  if (layout_.labelHeight <= 0) layout_.labelHeight = layout_.rowHeight;
}

NSRect NSFormRows::frame(CGFloat x, CGFloat width, CGFloat height) const {
  // In a form 300 wide with a label column of 80, a control at x 80 with width 0 gets 220.
  if (width <= 0) width = layout_.width - x;
  if (height <= 0) height = layout_.rowHeight;
  // A frame's origin is its lower edge here, so a control 24 high in a row whose top is 200 gets y
  // 176.
  return NSMakeRect(layout_.left + x, top_ - height, width, height);
}

// A tall row moves the form by its own height: 60 high with a spacing of 8 lowers top_ by 68,
// whatever rowHeight is.
void NSFormRows::next(CGFloat height) { top_ -= (height > 0 ? height : layout_.rowHeight) + layout_.spacing; }

void NSFormRows::place(NSView *view, NSRect frame) {
  view->setFrame(frame);
  view_->addSubview(view);
  // Has to follow addSubview: before it, this may be the last reference and the view would be
  // destroyed.
  view->release();
}

void NSFormRows::label(const char *title, CGFloat x) {
  // With the row's top at 200, a drop of 4 and a height of 16, the label lies between y 180 and
  // 196.
  const NSRect frame = NSMakeRect(layout_.left + x, top_ - layout_.labelDrop - layout_.labelHeight,
                                  layout_.labelWidth - layout_.labelGap, layout_.labelHeight);
  if (layout_.textViewLabels) {
    auto *label = new NSTextView(frame);
    label->setString(NSString::stringWithUTF8String(title));
    label->setEditable(false);
    label->setDrawsBackground(false);
    place(label, frame);
  } else {
    place(Label(title), frame);
  }
}

void NSFormRows::heading(const char *title) {
  // label takes its measures from layout_, so the label column is stretched over the form for one
  // call and the saved copy put back, or later rows would lose their column.
  const NSFormLayout row = layout_;
  layout_.labelWidth = layout_.width;
  layout_.labelGap = 0;
  layout_.labelHeight = layout_.rowHeight;
  layout_.labelDrop = 0;
  label(title);
  layout_ = row;
  top_ -= layout_.rowHeight;
}

NSButton *NSFormRows::checkBox(const char *title, const SEL &action, NSObject *target) {
  NSButton *box = add(CheckBox(title, action, target), frame(0));
  top_ -= layout_.rowHeight;
  return box;
}

NSPopUpButton *NSFormRows::popUp(const char *title, std::initializer_list<std::pair<const char *, NSInteger>> choices,
                                 const SEL &action, NSObject *target, CGFloat width) {
  return row(title, PopUp(choices, action, target), width);
}

NSSlider *NSFormRows::slider(const char *title, double minimum, double maximum, const SEL &action, NSObject *target) {
  return row(title, Slider(minimum, maximum, action, target));
}

NSTextField *NSFormRows::Label(const char *title) {
  auto *label = new NSTextField();
  label->setStringValue(NSString::stringWithUTF8String(title));
  label->setSelectable(false);
  label->setBezeled(false);
  label->setDrawsBackground(false);
  return label;
}

CGFloat NSFormRows::LabelColumn(std::initializer_list<const char *> titles, CGFloat gap) {
  CGFloat widest = 0;
  for (const char *title : titles) {
    NSTextField *label = Label(title);
    label->sizeToFit();
    widest = std::max(widest, label->frame().size.width);
    label->release();
  }
  // Rounding up before adding the gap keeps the widest title whole once label takes the gap off
  // again: 71.3 with a gap of 8 gives 80, which leaves 72 for the text. An empty list gives the
  // gap alone.
  return std::ceil(widest) + gap;
}

NSButton *NSFormRows::Button(const char *title, const SEL &action, NSObject *target) {
  auto *button = new NSButton();
  button->setTitle(NSString::stringWithUTF8String(title));
  button->setTarget(target);
  button->setAction(action);
  return button;
}

NSButton *NSFormRows::CheckBox(const char *title, const SEL &action, NSObject *target) {
  auto *box = new NSButton();
  box->setButtonType(NSButtonTypeSwitch);
  box->setTitle(NSString::stringWithUTF8String(title));
  box->setTarget(target);
  box->setAction(action);
  return box;
}

NSPopUpButton *NSFormRows::PopUp(std::initializer_list<std::pair<const char *, NSInteger>> choices, const SEL &action,
                                 NSObject *target) {
  auto *button = new NSPopUpButton();
  for (const auto &[title, tag] : choices) {
    button->addItemWithTitle(NSString::stringWithUTF8String(title));
    // The new item is the last one, so the count less one finds it for its tag.
    button->itemAtIndex(button->numberOfItems() - 1)->setTag(tag);
  }
  button->setTarget(target);
  button->setAction(action);
  return button;
}

NSSlider *NSFormRows::Slider(double minimum, double maximum, const SEL &action, NSObject *target) {
  auto *slider = new NSSlider();
  slider->setMinValue(minimum);
  slider->setMaxValue(maximum);
  slider->setTarget(target);
  slider->setAction(action);
  return slider;
}
