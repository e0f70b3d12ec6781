// A view that shows one image scaled to fit its bounds, centred.
#pragma once

#include <AppKit/NSView.h>

class NSImage;

class NSImageView : public NSView {
public:
  explicit NSImageView(NSRect frame = NSZeroRect);

  NSImage *image() const { return image_; }
  // Retained.
  virtual void setImage(NSImage *image);

  void drawRect(NSRect dirtyRect) override;

protected:
  ~NSImageView() override;

private:
  NSImage *image_ = nullptr;
};
