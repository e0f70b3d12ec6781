/*
 * The segments_ vector holds the truth about labels, tags and states, and the Qt buttons are only
 * its display. The setters for the count, labels, selection and enabled state change the vector
 * and then call rebuild(), which copies it onto the buttons. A click goes to clicked(), which
 * updates the vector by tracking mode before userChangedValue() reports it, so a listener finds
 * the new selection in place. lastSelected_ is kept beside the flags and is -1 when there is none.
 */
#include <AppKit/NSSegmentedControl.h>

#include <Foundation/NSString.h>

#include <QHBoxLayout>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

NSSegmentedControl::NSSegmentedControl(NSRect frame) : NSControl(frame) {
  auto *row = new QWidget();
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // rebuild() casts the platform widget and uses its layout unchecked, so the row has to be in
  // place from construction.
  setPlatformWidget(row);
}

NSSegmentedControl::~NSSegmentedControl() {
  for (Segment &s : segments_) {
    if (s.label) s.label->release();
  }
}

// Makes one button per segment when the count changed, then shows each
// segment's label and state on its button (buttons are never deleted while
// one of them reports a click).
void NSSegmentedControl::rebuild() {
  auto *row = static_cast<QWidget *>(platformWidget());
  QLayout *layout = row->layout();
  while (layout->count() > segmentCount()) {
    // takeAt hands the layout item to the caller but leaves the widget alive, so the two are
    // disposed of separately.
    QLayoutItem *child = layout->takeAt(layout->count() - 1);
    child->widget()->deleteLater();
    delete child;
  }
  while (layout->count() < segmentCount()) {
    const NSInteger index = layout->count();
    auto *button = new QToolButton();
    // The index is captured for good. It stays right because buttons are added and removed only at
    // the end: going from 5 to 3 drops 4 and 3, and a later fourth button gets 3 again.
    QObject::connect(button, &QToolButton::clicked, [this, index] { clicked(index); });
    layout->addWidget(button);
  }
  for (NSInteger i = 0; i < segmentCount(); ++i) {
    const Segment &s = segments_[size_t(i)];
    auto *button = static_cast<QToolButton *>(layout->itemAt(int(i))->widget());
    button->setText(QString::fromUtf8(s.label ? s.label->UTF8String() : ""));
    button->setCheckable(mode_ != NSSegmentSwitchTrackingMomentary);
    // Setting the checked state in code emits toggled but not clicked, so this doesn't come back
    // as a click.
    button->setChecked(s.selected);
    button->setEnabled(s.enabled);
  }
}

void NSSegmentedControl::setSegmentCount(NSInteger count) {
  count = std::max<NSInteger>(0, count);
  while (segmentCount() > count) {
    // A Segment doesn't release its label when destroyed, so it is done by hand before the pop.
    if (segments_.back().label) segments_.back().label->release();
    segments_.pop_back();
  }
  segments_.resize(size_t(count));
  if (!valid(lastSelected_)) lastSelected_ = -1;
  rebuild();
}

NSString *NSSegmentedControl::labelForSegment(NSInteger segment) const {
  return valid(segment) && segments_[size_t(segment)].label ? segments_[size_t(segment)].label : nullptr;
}

void NSSegmentedControl::setLabelForSegment(const NSString *label, NSInteger segment) {
  if (!valid(segment)) return;
  Segment &s = segments_[size_t(segment)];
  // Copied before the old label is released, as the caller may pass the very string held here.
  NSString *copy = label ? label->copy() : nullptr;
  if (s.label) s.label->release();
  s.label = copy;
  rebuild();
}

NSInteger NSSegmentedControl::tagForSegment(NSInteger segment) const {
  return valid(segment) ? segments_[size_t(segment)].tag : 0;
}

void NSSegmentedControl::setTagForSegment(NSInteger tag, NSInteger segment) {
  if (valid(segment)) segments_[size_t(segment)].tag = tag;
}

bool NSSegmentedControl::isSelectedForSegment(NSInteger segment) const {
  return valid(segment) && segments_[size_t(segment)].selected;
}

void NSSegmentedControl::setSelectedForSegment(bool selected, NSInteger segment) {
  if (!valid(segment)) return;
  // Selecting one clears the rest in this mode; the other modes leave them as they are.
  if (selected && mode_ == NSSegmentSwitchTrackingSelectOne) {
    for (Segment &s : segments_) s.selected = false;
  }
  segments_[size_t(segment)].selected = selected;
  if (selected) {
    lastSelected_ = segment;
  } else if (lastSelected_ == segment) {
    // Falls back to the highest segment still selected: with 0, 2 and 3 on and 3 the last, turning
    // 3 off gives 2.
    lastSelected_ = -1;
    for (NSInteger i = segmentCount() - 1; i >= 0; --i) {
      if (segments_[size_t(i)].selected) {
        lastSelected_ = i;
        break;
      }
    }
  }
  rebuild();
}

NSInteger NSSegmentedControl::selectedSegment() const { return lastSelected_; }

void NSSegmentedControl::setSelectedSegment(NSInteger segment) {
  if (valid(segment)) {
    setSelectedForSegment(true, segment);
  } else {
    // An index out of range, such as -1, clears the whole selection.
    for (Segment &s : segments_) s.selected = false;
    lastSelected_ = -1;
    rebuild();
  }
}

bool NSSegmentedControl::isEnabledForSegment(NSInteger segment) const {
  return valid(segment) && segments_[size_t(segment)].enabled;
}

void NSSegmentedControl::setEnabledForSegment(bool enabled, NSInteger segment) {
  if (!valid(segment)) return;
  segments_[size_t(segment)].enabled = enabled;
  rebuild();
}

void NSSegmentedControl::clicked(NSInteger segment) {
  switch (mode_) {
    case NSSegmentSwitchTrackingSelectAny:
      setSelectedForSegment(!isSelectedForSegment(segment), segment);
      break;
    case NSSegmentSwitchTrackingMomentary:
      // A momentary click is remembered for selectedSegment() but leaves the selected flags alone.
      lastSelected_ = segment;
      break;
    default:
      // Clicking the selected segment unchecks its Qt button; selecting it again makes rebuild()
      // check it once more.
      setSelectedForSegment(true, segment);
      break;
  }
  userChangedValue();
}
