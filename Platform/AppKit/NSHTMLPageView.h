// A page of the bundle shown as it is written: a local HTML file with its
// pictures and style sheet beside it, read-only, without scrolling,
// selection or context menu, over a transparent ground. Nothing of it runs
// and nothing is fetched from the network.
#pragma once

#include <AppKit/NSView.h>

class NSString;

class NSHTMLPageView : public NSView {
 public:
  explicit NSHTMLPageView(NSRect frame = NSZeroRect);

  bool isFlipped() const override { return true; }
  // Loads the file; false when it cannot be read (the page is then empty):
  // a regular file of at most kMaxPageBytes only, never waited on.
  bool loadFile(const NSString *path);
  static constexpr size_t kMaxPageBytes = size_t(4) << 20;
  // Reads the file again.
  bool reload();
  NSString *path() const { return path_; }

 protected:
  ~NSHTMLPageView() override;

 private:
  NSString *path_ = nullptr;  // retained
};
