/*
 * Supplies a dock edit button's pictures, mouse handling and drawing. TDock::ArrangeEditButton
 * fetches the images and hands them to the button; a click travels back through the parent view to
 * TDock::Edit.
 */
#include "Docks/UDockEditButton.h"

#include <AppKit/NSImage.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>

#include <cstdio>

#include "Docks/UDock.h"

TOBJECT_IMPLEMENT(TDockEditButton)

namespace {

// Loaded once found; a bundle that lacks the image is asked again next time.
NSImage *BundleImage(const char *name) {
  NSImage *image = NSImage::imageNamed(NSString::stringWithUTF8String(name));
  // The caller does not own what imageNamed returns, so this retain keeps it alive for the static
  // pointers.
  if (image) image->retain();
  return image;
}

}  // namespace

// TDock also sizes the button from this picture, in either orientation.
NSImage *TDockEditButton::MoreDetailImage() {
  static NSImage *image = nullptr;
  if (!image) image = BundleImage("more-detail");
  return image;
}

NSImage *TDockEditButton::MoreDetailPressedImage() {
  static NSImage *image = nullptr;
  if (!image) image = BundleImage("more-detail-pressed");
  return image;
}

NSImage *TDockEditButton::MoreDetailVerticalImage() {
  static NSImage *image = nullptr;
  if (!image) image = BundleImage("more-detail-vertical");
  return image;
}

NSImage *TDockEditButton::MoreDetailVerticalPressedImage() {
  static NSImage *image = nullptr;
  if (!image) image = BundleImage("more-detail-vertical-pressed");
  return image;
}

void TDockEditButton::HandleMouseEntered(CGPoint point) {
  inherited::HandleMouseEntered(point);
  diagnostics::Output("enter");
}

void TDockEditButton::HandleMouseExited(CGPoint point) {
  inherited::HandleMouseExited(point);
  diagnostics::Output("exit");
}

void TDockEditButton::HandleMouseClicked(CGPoint point, int32_t &ioResult) {
  inherited::HandleMouseClicked(point, ioResult);
  // Set after the inherited call, so it replaces any result written there, even when the parent is
  // no TDock.
  ioResult = kSpriteEventHandled;
  // The negative inset enlarges: a 20 by 20 frame becomes 40 by 40 around the same centre.
  if (auto *dock = dynamic_cast<TDock *>(GetParent())) dock->Edit(CGRectInset(GetCanvasFrame(), -10, -10));
}

void TDockEditButton::HandleDrawImage(CGContextRef context) {
  CGContextSetAlpha(context, 0.4);
  inherited::HandleDrawImage(context);
  // Alpha belongs to the context and outlasts this call; left at 0.4, it would fade later drawing.
  CGContextSetAlpha(context, 1);
}
