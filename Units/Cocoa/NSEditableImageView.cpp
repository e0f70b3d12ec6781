/*
 * Lets the user replace an image by choosing a file, pasting or dropping. All three ways build an
 * owned image, pass it to setImage and release it, and setImage is the one place that reports the
 * change to the delegate. Pasting and dropping share one pasteboard reader and need the view to be
 * both editable and enabled; the panel depends on choosesImage instead, which makes the view its
 * own target.
 */
#include "NSEditableImageView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPasteboard.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <cstdio>

namespace {

// The dropped file's URL when it names an image file by its extension.
NSURL *ImageFileURL(NSPasteboard *pasteboard) {
  NSString *text = pasteboard ? pasteboard->stringForType(NSPasteboardTypeFileURL) : nullptr;
  NSURL *url = text ? NSURL::URLWithString(text) : nullptr;
  if (!url || !url->isFileURL()) return nullptr;
  // Lowercased because the type list is in lower case and the comparison is exact: "Photo.PNG"
  // matches "png".
  NSString *extension = url->path()->pathExtension()->lowercaseString();
  for (NSObject *type : *NSEditableImageView::imageFileTypes())
    if (static_cast<NSString *>(type)->isEqualToString(extension)) return url;
  return nullptr;
}

}  // namespace

NSEditableImageView::NSEditableImageView(NSRect frame) : NSImageView(frame) {
  NSDragging::registerForDraggedTypes(
      this, this, NSArray::arrayWithObjects({NSPasteboardTypeFileURL, NSPasteboardTypePNG, NSPasteboardTypeTIFF}));
}

NSEditableImageView::~NSEditableImageView() {
  // The view registered itself as the destination, so the registration has to go before the view
  // does.
  NSDragging::unregisterDraggedTypes(this);
  if (directoryURL_) directoryURL_->release();
}

NSArray *NSEditableImageView::imageFileTypes() {
  return NSArray::arrayWithObjects({NSSTR("png"), NSSTR("jpg"), NSSTR("jpeg"), NSSTR("gif"), NSSTR("bmp"), NSSTR("tif"),
                                    NSSTR("tiff"), NSSTR("icns"), NSSTR("webp"), NSSTR("svg")});
}

void NSEditableImageView::setDirectoryURL(NSURL *url) {
  // Retaining first keeps the URL alive when the same one is set again.
  if (url) url->retain();
  if (directoryURL_) directoryURL_->release();
  directoryURL_ = url;
}

void NSEditableImageView::setChoosesImage(bool flag) {
  choosesImage_ = flag;
  if (flag) {
    target_ = this;
    action_ = SEL(&NSEditableImageView::chooseImage, "chooseImage:");
  } else {
    target_ = nullptr;
    action_ = SEL();
  }
}

void NSEditableImageView::setImage(NSImage *image) {
  NSImageView::setImage(image);
  // The flag stops recursion: a delegate that sets another image from imageViewChanged gets it
  // shown, but isn't called again for it.
  if (!delegate_ || settingImage_) return;
  settingImage_ = true;
  delegate_->imageViewChanged(this);
  settingImage_ = false;
}

void NSEditableImageView::chooseImage(NSObject *) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setCanCreateDirectories(false);
  panel->setAllowsMultipleSelection(false);
  panel->setAllowedFileTypes(imageFileTypes());
  if (directoryURL_) panel->setDirectoryURL(directoryURL_);
  // Kept for the delegate's last call, whatever it does meanwhile.
  retain();
  // The delegate is tested afresh before each call, since it may clear itself during an earlier
  // one or while the modal panel runs.
  if (delegate_) delegate_->imageViewWillShow(this, panel);
  if (panel->runModal() == NSModalResponseOK) {
    if (NSURL *url = panel->URLs()->count() > 0 ? static_cast<NSURL *>(panel->URLs()->lastObject()) : nullptr) {
      NSImage *image = NSImage::createWithContentsOfURL(url);
      if (image) {
        // For a chosen file the delegate hears imageViewChanged first, from within setImage, and
        // then the new path. Pasted and dropped images send only the first call.
        setImage(image);
        image->release();
        if (delegate_) delegate_->imageViewChangedNewPath(this, url->path());
      } else {
        diagnostics::WarningFormat("the image file %s could not be read", url->path()->UTF8String());
      }
    }
  }
  if (delegate_) delegate_->imageViewWillHide(this, panel);
  release();
}

void NSEditableImageView::mouseDown(NSEvent *event) {
  if (choosesImage_ && enabled_ && target_ && !action_.isNull()) {
    NSSendAction(action_, target_, this);
    return;
  }
  NSImageView::mouseDown(event);
}

void NSEditableImageView::keyDown(NSEvent *event) {
  // Caps Lock is masked out, and the key is lowercased below, so Command-V works with it on. Other
  // modifiers still count: Shift-Command-V goes to the inherited handler.
  const NSEventModifierFlags flags =
      event->modifierFlags() & NSEventModifierFlagDeviceIndependentFlagsMask & ~NSEventModifierFlagCapsLock;
  NSString *key = event->charactersIgnoringModifiers();
  if (flags == NSEventModifierFlagCommand && key && key->lowercaseString()->isEqualToString(NSSTR("v"))) {
    paste(this);
    return;
  }
  NSImageView::keyDown(event);
}

void NSEditableImageView::paste(NSObject *) {
  if (!editable_ || !enabled_) return;
  NSImage *image = createImageFromPasteboard(NSPasteboard::generalPasteboard());
  if (!image) {
    diagnostics::Warning("the pasteboard holds no image to paste");
    return;
  }
  setImage(image);
  image->release();
}

NSImage *NSEditableImageView::createImageFromPasteboard(NSPasteboard *pasteboard) {
  // An image file takes precedence over image data, and its result is final: if the file can't be
  // read, the PNG and TIFF data aren't tried.
  if (NSURL *url = ImageFileURL(pasteboard)) return NSImage::createWithContentsOfURL(url);
  for (NSString *type : {NSPasteboardTypePNG, NSPasteboardTypeTIFF})
    if (NSData *data = pasteboard->dataForType(type)) return NSImage::createWithData(data);
  return nullptr;
}

NSDragOperation NSEditableImageView::draggingEntered(NSDraggingInfo *info) {
  if (!editable_ || !enabled_) return NSDragOperationNone;
  NSPasteboard *pasteboard = info->draggingPasteboard();
  // Only the offered types are checked while dragging; the image itself is first created on the
  // drop, so an accepted drag can still fail in performDragOperation.
  const bool data = pasteboard->availableTypeFromArray(NSArray::arrayWithObjects({NSPasteboardTypePNG, NSPasteboardTypeTIFF}));
  return data || ImageFileURL(pasteboard) ? NSDragOperationCopy : NSDragOperationNone;
}

bool NSEditableImageView::performDragOperation(NSDraggingInfo *info) {
  if (!editable_ || !enabled_) return false;
  NSImage *image = createImageFromPasteboard(info->draggingPasteboard());
  if (!image) {
    diagnostics::Warning("the dropped item holds no image");
    return false;
  }
  setImage(image);
  image->release();
  return true;
}
