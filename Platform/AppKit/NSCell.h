// Cells: lightweight drawing objects that a control or a table column uses
// to show a value in a rectangle of a view, without being views themselves.
#pragma once

#include <AppKit/NSGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSObject.h>

class NSFont;
class NSImage;
class NSString;
class NSView;

class NSCell : public NSObject {
public:
  // initTextCell: (owned by the caller); the string is copied as the value.
  explicit NSCell(const NSString *string = nullptr);
  // initImageCell:
  explicit NSCell(NSImage *image);

  // The value, retained; stringValue describes a value that is no string.
  NSObject *objectValue() const { return value_; }
  void setObjectValue(NSObject *value);
  NSString *stringValue() const;
  void setStringValue(const NSString *string);

  virtual NSImage *image() const { return image_; }
  virtual void setImage(NSImage *image);  // retained
  // The font, the system font of the standard size until one is set.
  NSFont *font() const;
  void setFont(NSFont *font);  // retained
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool flag) { highlighted_ = flag; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool flag) { enabled_ = flag; }

  // Draws the cell into the current graphics context, in the view's
  // coordinates: the interior by default.
  virtual void drawWithFrame(NSRect cellFrame, NSView *controlView);
  virtual void drawInteriorWithFrame(NSRect cellFrame, NSView *controlView);
  // Our own: the cell with its value drawn in advance, as drawWithFrame
  // draws it on a clear background in a frame of the size (points) at the
  // scale; nullptr, the default, when none is ready. A table shows such a
  // picture as it is instead of drawing the cell.
  virtual CGImageRef drawnPictureForSize(NSSize size, CGFloat scale) const {
    (void)size, (void)scale;
    return nullptr;
  }

protected:
  ~NSCell() override;

private:
  NSObject *value_ = nullptr;  // retained
  NSImage *image_ = nullptr;   // retained
  NSFont *font_ = nullptr;     // retained
  bool highlighted_ = false;
  bool enabled_ = true;
};
