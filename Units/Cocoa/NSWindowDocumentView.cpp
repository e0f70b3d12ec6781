/*
 * Lays out and draws a document's icon and title as one centred group, and pops up a menu for its
 * path. The title frame is worked out first, and the icon frame and the plate's frame are derived
 * from it, so a change to titleFrame moves everything. Title and path are read afresh from the
 * window on each call rather than stored. The hover plate depends on enter and exit events, for
 * which this view makes a tracking area only while pop-up behaviour is on.
 */
#include "NSWindowDocumentView.h"

#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <cmath>

#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSDrawingThemes.h"
#include "NSPathComponentMenu.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"

using namespace CGUtilities;
using namespace NSDrawingThemes;

NSWindowDocumentView::~NSWindowDocumentView() {
  if (trackingArea_) trackingArea_->release();
}

NSString *NSWindowDocumentView::title() const {
  NSWindow *w = window();
  return w ? w->title() : nullptr;
}

NSString *NSWindowDocumentView::documentPath() const {
  NSWindow *w = window();
  NSURL *url = w ? w->representedURL() : nullptr;
  return url ? url->path() : nullptr;
}

NSFont *NSWindowDocumentView::titleFont() const { return NSFont::systemFontOfSize(12); }

bool NSWindowDocumentView::hasIcon() const {
  NSString *path = documentPath();
  if (!path || !NSFileManager::defaultManager()->fileExistsAtPath(path)) return false;
  // Asks for the image at iconSize rather than iconFrame: iconFrame calls titleFrame, which calls
  // back here, so using it would recurse without end.
  return NSStringFileObjectUtilities::fileImage(path, iconSize().width) != nullptr;
}

NSImage *NSWindowDocumentView::documentIcon() const {
  NSString *path = documentPath();
  return path ? NSStringFileObjectUtilities::fileImage(path, iconFrame().size.width) : nullptr;
}

// Centres the title, then makes room for the icon. In a view 200 wide, a title 100 wide becomes
// 102 and is centred at 49; with an icon it moves by half of 16 + 4 to 59. The icon then starts at
// 39, so the pair spans 39 to 161, centred on 100.
NSRect NSWindowDocumentView::titleFrame() const {
  const NSRect bounds = this->bounds();
  NSString *text = title();
  NSRect frame = {bounds.origin, text ? NSStringUtilities::sizeWithFont(text, titleFont()) : NSZeroSize};
  frame.size.width += 2;
  const bool icon = hasIcon();
  const CGFloat iconRoom = iconSize().width + iconAndTitleMargin();
  // Narrows a long title so the icon still fits: in a view 100 wide the title gets at most 80,
  // which puts the icon at 0 and the title at 20. Without an icon the width is not capped.
  if (icon && bounds.size.width - iconRoom < frame.size.width) frame.size.width = bounds.size.width - iconRoom;
  frame = CGRectCenter(frame, bounds);
  if (icon) frame.origin.x += iconRoom / 2;
  frame.origin.x += contentOffset_.x;
  frame.origin.y += contentOffset_.y;
  return CGRectTruncate(frame);
}

NSRect NSWindowDocumentView::iconFrame() const {
  const NSRect title = titleFrame();
  const NSSize size = iconSize();
  return CGRectTruncate(
      NSMakeRect(title.origin.x - (iconAndTitleMargin() + size.width), title.origin.y, size.width, size.height));
}

NSRect NSWindowDocumentView::contentFrame() const {
  const NSRect title = titleFrame();
  NSRect frame = title;
  // iconFrame answers a rectangle even when there is no icon, so it is counted in only after this
  // check.
  if (hasIcon()) {
    const NSRect icon = iconFrame();
    frame = NSMakeRect(icon.origin.x, icon.origin.y, NSMaxX(title) - icon.origin.x, title.size.height);
  }
  // Negative insets grow the rectangle: a group from 39 to 161 gets a plate from 31 to 169.
  return NSInsetRect(frame, -8, -2);
}

void NSWindowDocumentView::setContentOffset(NSPoint offset) {
  contentOffset_ = offset;
  setNeedsDisplay(true);
}

void NSWindowDocumentView::setPopupButtonBehavior(bool flag) {
  popupButtonBehavior_ = flag;
  // Adds or drops the tracking area at once, to match the new flag.
  updateTrackingAreas();
}

NSMenu *NSWindowDocumentView::contextualMenu() { return pathComponentMenu(); }

NSMenu *NSWindowDocumentView::pathComponentMenu() {
  NSString *path = documentPath();
  if (!path) return nullptr;
  return static_cast<NSMenu *>((new NSPathComponentMenu(path))->autorelease());
}

void NSWindowDocumentView::updateTrackingAreas() {
  // The old area is removed before its reference is released, and the pointer is cleared because
  // the return below may leave the view without an area.
  if (trackingArea_) {
    removeTrackingArea(trackingArea_);
    trackingArea_->release();
    trackingArea_ = nullptr;
  }
  if (!popupButtonBehavior_) return;
  trackingArea_ = new NSTrackingArea(contentFrame(), NSTrackingMouseEnteredAndExited | NSTrackingActiveInKeyWindow,
                                     this, nullptr);
  addTrackingArea(trackingArea_);
}

void NSWindowDocumentView::mouseEntered(NSEvent *event) {
  (void)event;
  mouseHovering_ = true;
  setNeedsDisplay(true);
}

void NSWindowDocumentView::mouseExited(NSEvent *event) {
  (void)event;
  mouseHovering_ = false;
  setNeedsDisplay(true);
}

void NSWindowDocumentView::mouseDown(NSEvent *event) {
  // A plain click outside pop-up mode is swallowed here and opens nothing.
  if (NSEventUtilities::isCommandKeyDown(event) || popupButtonBehavior_) rightMouseDown(event);
}

void NSWindowDocumentView::rightMouseDown(NSEvent *event) {
  // contextualMenu is virtual, so a subclass can supply another menu; a null one, as when there is
  // no document path, shows nothing.
  if (NSMenu *menu = contextualMenu()) NSMenu::popUpContextMenu(menu, event, this, titleFont());
}

void NSWindowDocumentView::drawDocumentIcon() {
  if (!hasIcon()) return;
  if (NSImage *icon = documentIcon())
    icon->drawInRectRespectFlipped(iconFrame(), NSZeroRect, NSCompositingOperationSourceOver, 1, true);
}

void NSWindowDocumentView::drawRect(NSRect dirtyRect) {
  (void)dirtyRect;
  // The plate goes down first so that the icon and the title are drawn over it.
  if (mouseHovering_) NSDrawRecessedBevel(contentFrame(), 8, 0);
  drawDocumentIcon();
  if (NSString *text = title()) NSDrawRecessedText(titleFrame(), text, titleFont(), 1);
}
