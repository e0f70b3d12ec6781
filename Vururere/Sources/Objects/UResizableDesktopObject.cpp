/*
 * Lets the user resize a desktop object by a grip image in its corner. The first drag step that
 * begins on the grip sets resizing_, and the following steps keep resizing until the mouse button
 * is released; other drags go to the inherited handling. The grip is tested in canvas coordinates
 * but drawn in local ones, so its two placements must stay in step.
 */
#include "UResizableDesktopObject.h"

#include "Application.h"
#include "SCCanvas.h"
#include "SCGlobals.h"

TOBJECT_IMPLEMENT(TResizableDesktopObject);
TOBJECT_REGISTER(TResizableDesktopObject);

namespace {

constexpr const char *kResizeImageName = "button.resize";

}  // namespace

CGImageRef TResizableDesktopObject::GetResizeImage() {
  TApplication *application = TApplication::SharedApplication();
  if (!application) return nullptr;
  // The image is registered under its name only when the lookup finds none; after a failed load,
  // the next call tries again.
  if (!application->getImage(kResizeImageName))
    application->registerImage(kResizeImageName, "Images/button.resize.png");
  return application->getImage(kResizeImageName);
}

void TResizableDesktopObject::Initialize() {
  inherited::Initialize();
  GetResizeImage();
}

CGRect TResizableDesktopObject::GetResizeFrame() {
  CGImageRef image = GetResizeImage();
  // An empty rectangle contains no point, so without an image no drag can start a resize.
  if (!image) return CGRectZero;
  const CGSize size = CGUtilities::CGImageGetSize(image);
  const CGRect frame = GetFrame();
  return CGRectMake(CGRectGetMaxX(frame) - size.width, CGRectGetMaxY(frame) - size.height, size.width, size.height);
}

void TResizableDesktopObject::HandleResized() { AlignVerticalAxis(); }

void TResizableDesktopObject::HandleMouseDragged(CGPoint delta, CGPoint point, int32_t &status) {
  // Where this step of the drag began: a first step may already have left the grip.
  const CGPoint local = CGPointMake(point.x - delta.x, point.y - delta.y);
  // A step of (10, 10) that ends at (208, 158) began at (198, 148), still on a 16-point grip whose
  // corner is at (200, 150).
  const CGPoint from = UsesLocalCoordinates() ? ConvertPointToCanvas(local) : local;
  if (!resizing_ && !CGRectContainsPoint(GetResizeFrame(), from)) {
    inherited::HandleMouseDragged(delta, point, status);
    return;
  }
  ResizeBy(CGSizeMake(delta.x, delta.y));
  HandleResized();
  SetNeedsDisplay();
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->ProcessLoop();
  resizing_ = true;
  status = kSpriteEventHandled;
}

void TResizableDesktopObject::HandleMouseUp(CGPoint point, int32_t &status) {
  // Cleared so that the next drag must begin on the grip again to resize.
  resizing_ = false;
  inherited::HandleMouseUp(point, status);
}

void TResizableDesktopObject::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  CGImageRef image = GetResizeImage();
  if (!image) return;
  const CGSize size = CGUtilities::CGImageGetSize(image);
  const CGRect bounds = GetBounds();
  CGContextSaveGState(context);
  CGContextSetAlpha(context, 0.5);
  SCGlobals::CanvasDrawImage(
      context, CGRectMake(CGRectGetMaxX(bounds) - size.width, CGRectGetMaxY(bounds) - size.height, size.width, size.height),
      image);
  CGContextRestoreGState(context);
}
