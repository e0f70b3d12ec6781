/*
 * Draws one of this program's windows into an image by letting its Qt widget render into a bitmap,
 * and maps window level keys to levels. The screen rect times the backing scale sets the canvas
 * size, and a bitmap context over the same pixels then yields the CGImage.
 */
#include <AppKit/CGWindowList.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "Private/AppKitQt.h"

CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption, CGWindowID windowID,
                                   CGWindowImageOption) {
  if (!(listOption & kCGWindowListOptionIncludingWindow) || !NSApp) return nullptr;
  NSWindow *window = NSApp->windowWithWindowNumber(NSInteger(windowID));
  const NSRect rect = CGRectStandardize(screenBounds);
  if (!window || rect.size.width <= 0 || rect.size.height <= 0) return nullptr;
  window->displayIfNeeded();
  const CGFloat scale = window->backingScaleFactor();
  // Rounded up so that no partial pixel is cut off: 100.3 points at scale 2 give 201 pixels.
  QImage canvas(int(std::ceil(rect.size.width * scale)), int(std::ceil(rect.size.height * scale)),
                appkit::kCacheFormat);
  canvas.fill(Qt::transparent);
  canvas.setDevicePixelRatio(scale);
  {
    // The window's top left within the rect, in Qt's downward y.
    const NSRect frame = window->frame();
    // A rect reaching up to y 300 and a window top at y 250 put the widget 50 points below the
    // canvas top.
    const QPointF offset(frame.origin.x - rect.origin.x, NSMaxY(rect) - NSMaxY(frame));
    // The block ends the painter before the pixels are read.
    QPainter painter(&canvas);
    static_cast<QWidget *>(window->platformWidget())->render(&painter, offset.toPoint());
  }
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(canvas.bits(), size_t(canvas.width()), size_t(canvas.height()), 8,
                                               size_t(canvas.bytesPerLine()), space, appkit::CacheBitmapInfo());
  CGColorSpaceRelease(space);
  if (!context) return nullptr;
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return image;
}

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
  switch (key) {
    case kCGFloatingWindowLevelKey: return 3;
    case kCGUtilityWindowLevelKey: return 19;
    default: return 0;
  }
}
