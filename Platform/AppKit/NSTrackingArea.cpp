/*
 * Holds one tracking area's values, retaining the user info until the area goes while the owner is
 * just pointed to and must outlive it.
 */
#include <AppKit/NSTrackingArea.h>

#include <Foundation/NSDictionary.h>

NSTrackingArea::NSTrackingArea(NSRect rect, NSTrackingAreaOptions options, NSResponder *owner,
                               NSDictionary *userInfo)
    : rect_(rect),
      options_(options),
      owner_(owner),
      userInfo_(userInfo ? userInfo->retain() : nullptr),
      inside_((options & NSTrackingAssumeInside) != 0) {}

NSTrackingArea::~NSTrackingArea() {
  if (userInfo_) userInfo_->release();
}
