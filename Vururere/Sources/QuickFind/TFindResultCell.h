#pragma once

// A row of the quick find list: the file's icon and its name, the parts of
// the name that match the query in bold white, the rest in light grey. The
// cell's value is a result dictionary ("text", "image", "path") made by the
// class methods; the inherited drawing shows its icon and text.

#include "UPopoverViewController.h"

class NSAttributedString;
class NSDictionary;
class NSImage;
class NSMutableDictionary;
class NSString;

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
  // occurrence, whatever its case, in bold white, the icon, and the path
  // under "path". Without an icon given, the file's own is looked up.
  static NSMutableDictionary *cellWithPathAndQueryString(const NSString *path, const NSString *queryString,
                                                         NSImage *icon = nullptr);
  // The row for the path without highlighting and without an image.
  static NSMutableDictionary *cellWithPath(const NSString *path);

  // The value's "text" and "image".
  NSObject *attributedString() const override;
  NSImage *image() const override;

 protected:
  ~TFindResultCell() override = default;
};
