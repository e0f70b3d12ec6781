#pragma once

// A row of the quick find list: the file's icon and its name, the parts of
// the name that match the query in bold white, the rest in light grey. The
// cell's value is a result dictionary ("text", "image", "path") made by the
// class methods; the inherited drawing shows its icon and text.

#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "UPopoverViewController.h"

class NSAttributedString;
class NSDictionary;
class NSImage;
class NSMutableDictionary;
class NSString;
class TFindResultIcons;

class TFindResultCell : public NSAttributedStringCell {
 public:
  using NSAttributedStringCell::NSAttributedStringCell;

  // The path's last component in the system font of 12 points, light grey (autoreleased).
  static NSAttributedString *attributedStringWithPath(const NSString *path);
  // A new dictionary holding the text under "text" and the image under
  // "image", each only when there is one (autoreleased).
  static NSMutableDictionary *cellWithTextAndImage(NSAttributedString *text, NSImage *image);
  // nullptr when the query does not occur in the path's last component (an
  // empty query occurs nowhere); otherwise the row for the path: every
  // occurrence, whatever its case, in bold white, the file's icon, and the
  // path under "path". The icon comes from the icons given (on any thread),
  // or else is looked up on the main thread.
  static NSMutableDictionary *cellWithPathAndQueryString(const NSString *path, const NSString *queryString,
                                                         TFindResultIcons *icons = nullptr);
  // The row for the path without highlighting and without an image.
  static NSMutableDictionary *cellWithPath(const NSString *path);

  // The row drawn in advance at the size (points) and scale, on any thread,
  // as drawWithFrame would draw it: kept under "picture", which the cell
  // then draws instead of laying the text out again.
  static void addPicture(NSMutableDictionary *row, NSSize size, CGFloat scale);

  // The value's "text" and "image".
  NSObject *attributedString() const override;
  NSImage *image() const override;
  // The row's picture when it has one of the frame's size; otherwise its
  // icon and text.
  void drawWithFrame(NSRect cellFrame, NSView *controlView) override;
  // The row's picture when it has one of the size at the scale.
  CGImageRef drawnPictureForSize(NSSize size, CGFloat scale) const override;

 protected:
  ~TFindResultCell() override = default;
};

// The icons of result rows, fitted to 16 points at one scale, kept by their
// image file (the few files that a folder's types show); usable from any
// thread.
class TFindResultIcons {
 public:
  explicit TFindResultIcons(CGFloat scale) : scale_(scale) {}
  ~TFindResultIcons();
  TFindResultIcons(const TFindResultIcons &) = delete;
  TFindResultIcons &operator=(const TFindResultIcons &) = delete;

  // The file's icon, flipped for a flipped row (autoreleased); nullptr when
  // it has none.
  NSImage *iconForPath(const NSString *path);
  CGFloat scale() const { return scale_; }

 private:
  const CGFloat scale_;
  std::mutex mutex_;
  std::unordered_map<std::string, CGImageRef> icons_;  // retained, by image file
};
