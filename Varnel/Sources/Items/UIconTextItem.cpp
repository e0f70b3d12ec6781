/*
 * Draws a named dock item from either an image or an icon reference. SetImage and SetIcon each
 * take their own reference and drop the other kind, so at most one of the two is held; drawing,
 * magnification and the drag image choose by which is present. Of these fields only the name is
 * archived, so the picture has to be set again after decoding.
 */
#include "Items/UIconTextItem.h"

#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSString.h>

#include "CGUtilities.h"
#include "SCGlobals.h"
#include "TArchiverUnit.h"

TOBJECT_IMPLEMENT(TIconTextItem)
TOBJECT_REGISTER(TIconTextItem);

void TIconTextItem::Initialize() {
  inherited::Initialize();
  if (!name_) name_ = static_cast<NSString *>(NSString::stringWithUTF8String("Untitled")->retain());
}

void TIconTextItem::Deallocate() {
  if (name_) name_->release();
  name_ = nullptr;
  CGImageRelease(image_);
  image_ = nullptr;
  if (icon_) ReleaseIconRef(icon_);
  icon_ = nullptr;
  inherited::Deallocate();
}

void TIconTextItem::SetName(NSString *name) {
  if (!name) return;
  // Retained before the old name is released, so setting the same string again cannot free it in
  // between.
  name->retain();
  if (name_) name_->release();
  name_ = name;
}

void TIconTextItem::SetImage(CGImageRef image) {
  CGImageRetain(image);
  CGImageRelease(image_);
  image_ = image;
  // A null image clears only image_; an icon that is set stays.
  if (image && icon_) {
    ReleaseIconRef(icon_);
    icon_ = nullptr;
  }
}

void TIconTextItem::SetIcon(IconRef icon) {
  if (icon) AcquireIconRef(icon);
  if (icon_) ReleaseIconRef(icon_);
  icon_ = icon;
  if (icon && image_) {
    CGImageRelease(image_);
    image_ = nullptr;
  }
}

std::string TIconTextItem::GetTagString() { return name_ ? name_->UTF8String() : std::string(); }

void TIconTextItem::DrawIcon(CGContextRef context, CGRect rect) {
  if (!icon_) return;
  CGContextSaveGState(context);
  SetHoverHiliteIfNeeded(context);
  // Icons plot upright in the flipped canvas; pressed ones in the selected look.
  CGUtilities::CGContextDrawIcon(context, rect, icon_, true, IsDropTarget() || IsMousePressed() ? 0x4000 : 0);
  CGContextRestoreGState(context);
}

void TIconTextItem::DrawImage(CGContextRef context, CGRect rect) {
  if (!image_) return;
  CGContextSaveGState(context);
  SetHoverHiliteIfNeeded(context);
  SCGlobals::CanvasDrawImage(context, rect, image_);
  if (IsDropTarget() || IsMousePressed()) {
    // Pressed or targeted, the image is drawn over itself with the difference blend at half
    // strength. Apart from any hover highlight, an opaque channel of 0.8 becomes 0.5 × 0.8 + 0.5 ×
    // 0 = 0.4, so the picture darkens.
    CGContextSetBlendMode(context, kCGBlendModeDifference);
    CGContextSetAlpha(context, 0.5);
    SCGlobals::CanvasDrawImage(context, rect, image_);
  }
  CGContextRestoreGState(context);
}

void TIconTextItem::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  DrawMagnification(context, GetIconFrame());
}

void TIconTextItem::DrawMagnification(CGContextRef context, CGRect rect) {
  if (icon_) DrawIcon(context, rect);
  else DrawImage(context, rect);
}

CGImageRef TIconTextItem::GetDragImage() {
  const CGSize size = GetSize();
  if (image_) return CGUtilities::CGImageCreateCopyWithSize(image_, size);
  if (icon_) return CGUtilities::CGImageCreateWithIcon(icon_, size, false);
  return nullptr;
}

void TIconTextItem::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (name_) archiver->SetValue("name", name_->cf());
}

void TIconTextItem::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  CFTypeRef name = archiver->GetValue("name");
  // A value that is missing or not a string is ignored, which leaves the name as it was.
  if (name && CFGetTypeID(name) == CFStringGetTypeID()) SetName(NSString::fromCF(CFStringRef(name)));
}
