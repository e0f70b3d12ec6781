#include "SCCanvasOverlay.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>

#include "CGUtilities.h"
#include "SCCanvas.h"

void TSpriteCanvasContentView::didAddSubview(NSView *subview) {
  NSView::didAddSubview(subview);
  setNeedsDisplayInRect(subview->frame());
}

// The window server's picture of the host window is not to be had on X11 for
// a window that is covered (our own overlay covers it), so each subview is
// backed by the canvas's own drawing of the rect beneath it.
void TSpriteCanvasContentView::drawRect(NSRect) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  CGContextRef context = current ? current->CGContext() : nullptr;
  int count = 0;
  for (NSView *subview : subviewList()) {
    ++count;
    if (!context || !canvas_) continue;
    const CGRect frame = subview->frame();
    CGImageRef image = canvas_->CopyImage(canvas_->ConvertRectToCanvas(frame), canvas_->GetZoomFactor());
    if (!image) continue;
    CGUtilities::CGContextDrawFlippedImage(context, frame, image);
    CGImageRelease(image);
  }
  subviewCount_ = count;
}

void TSpriteCanvas::AddOverlayWindow(NSWindow *parent) {
  if (overlayWindow_ || !parent) return;
  auto *overlay = new TSpriteCanvasOverlayWindow(parent->contentRectForFrameRect(parent->frame()),
                                                 NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false);
  overlay->setBackgroundColor(NSColor::clearColor());
  overlay->setOpaque(false);
  overlay->setHasShadow(false);
  overlay->setReleasedWhenClosed(false);
  auto *content = new TSpriteCanvasContentView(this);
  overlay->setContentView(content);
  content->release();
  parent->addChildWindow(overlay, NSWindowAbove);
  overlayWindow_ = overlay;
}

namespace SCCanvasOverlay {

void ReleaseOverlayWindow(NSWindow *&window) {
  if (!window) return;
  NSWindow *overlay = window;
  window = nullptr;
  if (NSWindow *parent = overlay->parentWindow()) parent->removeChildWindow(overlay);
  overlay->close();
  overlay->release();
}

}  // namespace SCCanvasOverlay
