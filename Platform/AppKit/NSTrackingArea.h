// A region of a view in which the pointer's entering, leaving and moving are
// reported to an owner.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSDictionary;
class NSResponder;

typedef NSUInteger NSTrackingAreaOptions;
enum : NSTrackingAreaOptions {
  NSTrackingMouseEnteredAndExited = 0x01,
  NSTrackingMouseMoved = 0x02,
  NSTrackingCursorUpdate = 0x04,
  NSTrackingActiveWhenFirstResponder = 0x10,
  NSTrackingActiveInKeyWindow = 0x20,
  NSTrackingActiveInActiveApp = 0x40,
  NSTrackingActiveAlways = 0x80,
  NSTrackingAssumeInside = 0x100,
  NSTrackingInVisibleRect = 0x200,
  NSTrackingEnabledDuringMouseDrag = 0x400,
};

class NSTrackingArea : public NSObject {
public:
  // initWithRect:options:owner:userInfo: (owned by the caller). The owner is
  // not retained; the user info is.
  NSTrackingArea(NSRect rect, NSTrackingAreaOptions options, NSResponder *owner, NSDictionary *userInfo);

  NSRect rect() const { return rect_; }
  NSTrackingAreaOptions options() const { return options_; }
  NSResponder *owner() const { return owner_; }
  NSDictionary *userInfo() const { return userInfo_; }

protected:
  ~NSTrackingArea() override;

private:
  NSRect rect_;
  NSTrackingAreaOptions options_;
  NSResponder *owner_;
  NSDictionary *userInfo_;
  bool inside_ = false;  // the pointer's last known side, kept by the window
  friend class NSWindow;
  friend struct NSWindowPrivate;
  friend struct NSViewPrivate;
  friend class NSView;
};
