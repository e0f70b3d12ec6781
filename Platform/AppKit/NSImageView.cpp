/*
 * Keeps one retained image and draws it centred in the view's bounds, shrunk to fit but never
 * enlarged.
 */
#include <AppKit/NSImageView.h>

#include <AppKit/NSImage.h>

#include <algorithm>

NSImageView::NSImageView(NSRect frame) : NSView(frame) {}

NSImageView::~NSImageView() {
  if (image_) image_->release();
}

void NSImageView::setImage(NSImage *image) {
  if (image == image_) return;
  if (image) image->retain();
  if (image_) image_->release();
  image_ = image;
  setNeedsDisplay(true);
}

void NSImageView::drawRect(NSRect) {
  if (!image_) return;
  const NSRect bounds = this->bounds();
  const NSSize size = image_->size();
  if (size.width <= 0 || size.height <= 0) return;
  // The limit of 1 keeps small images at their own size. A 200x100 image in 100x100 bounds gets
  // 0.5 and is shown as 100x50, with 25 points free above and below.
  const CGFloat scale = std::min({bounds.size.width / size.width, bounds.size.height / size.height, CGFloat(1)});
  const NSSize shown = NSMakeSize(size.width * scale, size.height * scale);
  image_->drawInRect(NSMakeRect(bounds.origin.x + (bounds.size.width - shown.width) / 2,
                                bounds.origin.y + (bounds.size.height - shown.height) / 2, shown.width, shown.height));
}
