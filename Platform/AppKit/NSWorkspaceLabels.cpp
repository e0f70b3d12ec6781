#include <AppKit/NSColor.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

// Label numbers name the same colours everywhere a file's label is shown:
// none, grey, green, purple, blue, yellow, red and orange.
NSArray *NSWorkspace::fileLabels() {
  static const char *const names[8] = {"None", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};
  NSMutableArray *labels = NSMutableArray::array();
  for (const char *name : names) labels->addObject(NSString::stringWithUTF8String(name));
  return labels;
}

NSArray *NSWorkspace::fileLabelColors() {
  static const CGFloat rgb[8][3] = {
      {1.0, 1.0, 1.0},    {0.66, 0.66, 0.66}, {0.70, 0.86, 0.30}, {0.75, 0.54, 0.84},
      {0.32, 0.64, 0.98}, {0.98, 0.87, 0.30}, {0.98, 0.38, 0.36}, {0.98, 0.66, 0.28},
  };
  NSMutableArray *colors = NSMutableArray::array();
  for (const auto &c : rgb) colors->addObject(NSColor::colorWithCalibratedRedGreenBlueAlpha(c[0], c[1], c[2], 1.0));
  return colors;
}
