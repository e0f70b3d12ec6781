#pragma once

// The colour labels files carry (an index, 0 for none): their colours, the
// small rounded swatches that stand for them, and the menu from which a user
// picks one. Names and colours are the workspace's, indexed by label.

#include <AppKit/NSControl.h>
#include <AppKit/NSView.h>
#include <Foundation/NSObject.h>

class NSColor;
class NSImage;
class NSMenu;
class NSMenuItem;
class NSMutableArray;
class NSString;

// One swatch a label, in label order; made on first use (the label colours
// of that moment) and kept for the program's lifetime.
NSMutableArray *FinderLabelImages();
// Makes them again from the workspace's labels.
void LoadFinderLabelImages();

namespace NSFinderLabelPathUtilities {
// The colour of the label of the item at the path; nil without a label or
// when it cannot be read.
NSColor *finderLabelColor(const NSString *path);
}  // namespace NSFinderLabelPathUtilities

namespace NSFinderLabelImage {
// A 24 x 17 swatch: a rounded gradient of the colour, or for nil (no label)
// an outlined rounded rectangle. Nil when no image can be made. Autoreleased.
NSImage *finderLabelImageWithColor(NSColor *color);
}  // namespace NSFinderLabelImage

namespace NSFinderLabelMenu {
// One item a label, titled with its name, the label number as represented
// object and its swatch as image; the first is the item for no label.
// Autoreleased.
NSMenu *finderLabelMenuWithTargetAction(NSObject *target, const SEL &action);
}  // namespace NSFinderLabelMenu

namespace NSFinderLabelMenuItem {
// An item showing the colour's swatch, the colour as represented object.
// Autoreleased.
NSMenuItem *finderLabelMenuItemWithColorTitleActionTarget(NSColor *color, const NSString *title, const SEL &action,
                                                          NSObject *target);
// The label colour an item of the label menu stands for; nil for the item of
// no label and for a number that is no label.
NSColor *finderLabelColor(const NSMenuItem *item);
}  // namespace NSFinderLabelMenuItem

// A swatch drawn in a menu item's view.
class NSFinderLabelMenuItemView : public NSView {
 public:
  // initWithSize:color: the frame at (20, 0); the colour is retained.
  NSFinderLabelMenuItemView(NSSize size, NSColor *color);
  ~NSFinderLabelMenuItemView() override;
  void drawRect(NSRect dirtyRect) override;
  NSColor *color() const { return color_; }

 private:
  NSColor *color_ = nullptr;
};
