#pragma once

// Bitmaps as the dock canvas sees them and small badge images for the dock
// program's tests.

#include <AppKit/NSImage.h>
#include <CoreGraphics/CoreGraphics.h>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "TObjectUnit.h"
#include "Docks/UDockProtocols.h"

#include <string>
#include <vector>

namespace varneltest {

// A dock item with nothing of its own: the dock's scaled item size both ways.
class TestDockItem : public TDockItemProtocol {
  TOBJECT_CLASS(TestDockItem, TDockItemProtocol)
 public:
  TDockProtocol *GetDock() override { return dynamic_cast<TDockProtocol *>(GetParent()); }
  CGSize GetSize() override;
  void DrawMagnification(CGContextRef context, CGRect rect) override { (void)context, (void)rect; }
  void HandleWillRemoveFromDock() override {}
};

// A bitmap seen as the canvas sees it: y grows downward, so probes read the
// coordinates that were drawn.
struct CanvasBitmap : Bitmap {
  CanvasBitmap(int width, int height) : Bitmap(width, height) {
    CGContextTranslateCTM(context(), 0, height);
    CGContextScaleCTM(context(), 1, -1);
  }
};

// An autoreleased image of a black square with a clear margin around it.
inline NSImage *SquareBadge(bool isTemplate, int side = 12, int margin = 2) {
  Bitmap pixels(side, side);
  CGContextSetRGBFillColor(pixels.context(), 0, 0, 0, 1);
  CGContextFillRect(pixels.context(), CGRectMake(margin, margin, side - 2 * margin, side - 2 * margin));
  CGImageRef image = CGBitmapContextCreateImage(pixels.context());
  NSImage *badge = new NSImage(image, NSMakeSize(side, side));
  CGImageRelease(image);
  badge->setTemplate(isTemplate);
  return static_cast<NSImage *>(badge->autorelease());
}

// The titles an item menu ends with: "Move to Stack" while the program has
// stacks (a test may have registered a stand-in), then "Remove from Dock".
inline std::vector<std::string> ItemMenuTitles(std::vector<std::string> titles = {}) {
  if (TObjectUnit::ClassRegistered(ShortString("TStackItem"))) titles.push_back("Move to Stack");
  titles.push_back("Remove from Dock");
  return titles;
}

}  // namespace varneltest
