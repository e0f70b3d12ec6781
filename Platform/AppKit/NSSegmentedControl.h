// Segmented controls: a row of Qt tool buttons, one per segment, each with
// a label, a tag and a selected state.
#pragma once

#include <AppKit/NSControl.h>

#include <vector>

enum NSSegmentSwitchTracking : NSUInteger {
  NSSegmentSwitchTrackingSelectOne = 0,
  NSSegmentSwitchTrackingSelectAny = 1,
  NSSegmentSwitchTrackingMomentary = 2,
};

class NSSegmentedControl : public NSControl {
public:
  explicit NSSegmentedControl(NSRect frame = NSZeroRect);

  NSInteger segmentCount() const { return NSInteger(segments_.size()); }
  void setSegmentCount(NSInteger count);
  NSSegmentSwitchTracking trackingMode() const { return mode_; }
  void setTrackingMode(NSSegmentSwitchTracking mode) { mode_ = mode; }
  NSString *labelForSegment(NSInteger segment) const;
  void setLabelForSegment(const NSString *label, NSInteger segment);
  // The tag of the segment's cell.
  NSInteger tagForSegment(NSInteger segment) const;
  void setTagForSegment(NSInteger tag, NSInteger segment);
  bool isSelectedForSegment(NSInteger segment) const;
  void setSelectedForSegment(bool selected, NSInteger segment);
  // The last segment selected; -1 when none is.
  NSInteger selectedSegment() const;
  void setSelectedSegment(NSInteger segment);
  bool isEnabledForSegment(NSInteger segment) const;
  void setEnabledForSegment(bool enabled, NSInteger segment);

protected:
  ~NSSegmentedControl() override;

private:
  struct Segment {
    NSString *label = nullptr;
    NSInteger tag = 0;
    bool selected = false;
    bool enabled = true;
  };
  void rebuild();
  void clicked(NSInteger segment);
  bool valid(NSInteger segment) const { return segment >= 0 && segment < segmentCount(); }
  std::vector<Segment> segments_;
  NSSegmentSwitchTracking mode_ = NSSegmentSwitchTrackingSelectOne;
  NSInteger lastSelected_ = -1;
};
