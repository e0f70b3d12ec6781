/*
 * Turns the image-and-text bar item into a button, in layers. Mouse events set a press point and a
 * hover flag, which the drawing reads, so each handler that changes them asks for a redraw. A
 * release at the press point ends in clicked, which file items override to open their file. Popup
 * items show contextualMenu() on a plain press and keep the ordinary press for the Command key,
 * when a drag may rearrange the bar.
 */
#include "BarItems.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTrackingArea.h>
#include <Foundation/Foundation.h>
#include <LaunchServices/IconServices.h>

#include "CGUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "Globals.h"
#include "NSDrawingThemes.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TFolderMenu.h"
#include "Testing/BarItemsTesting.h"

// NSHUDButtonBarItem --------------------------------------------------------

NSUInteger NSHUDButtonBarItem::trackingActivityFlags() const { return NSTrackingActiveAlways; }

// Only the left edge moves in: a base frame from 0 to 52 becomes x 6, width 46, and still ends at
// 52.
NSRect NSHUDButtonBarItem::contentFrame() const {
  NSRect frame = NSImageAndTextBarItem::contentFrame();
  frame.origin.x += contentInset();
  frame.size.width -= contentInset();
  return frame;
}

void NSHUDButtonBarItem::adjustWidth() {
  NSImageAndTextBarItem::adjustWidth();
  setWidth(frame().size.width + contentInset() * 2);
}

NSFont *NSHUDButtonBarItem::textFont() const { return NSFont::boldSystemFontOfSize(10); }

bool NSHUDButtonBarItem::isPressed() const { return !NSEqualPoints(mouseDownLocation_, NSZeroPoint); }

void NSHUDButtonBarItem::mouseEntered(NSEvent *event) {
  NSImageAndTextBarItem::mouseEntered(event);
  mouseHovering_ = true;
  setNeedsDisplay(true);
}

void NSHUDButtonBarItem::mouseExited(NSEvent *event) {
  mouseHovering_ = false;
  setNeedsDisplay(true);
  NSImageAndTextBarItem::mouseExited(event);
}

void NSHUDButtonBarItem::mouseDown(NSEvent *event) {
  // Recorded before the base class handles the event, so isPressed() already holds during that
  // handling.
  mouseDownLocation_ = NSEventUtilities::locationInView(event, this);
  NSImageAndTextBarItem::mouseDown(event);
  setNeedsDisplay(true);
}

void NSHUDButtonBarItem::mouseUp(NSEvent *event) {
  // The item holds itself until the end, because clicked may lead to its release while fields are
  // still written below.
  retain();
  const NSPoint location = NSEventUtilities::locationInView(event, this);
  // A click only where the button was pressed, to the point.
  if (CGUtilities::CGPointCompare(location, mouseDownLocation_)) clicked(event);
  NSImageAndTextBarItem::mouseUp(event);
  // Worked out afresh, as the pointer may have left during the press. The press point is cleared
  // only after clicked has run.
  mouseHovering_ = NSMouseInRect(location, bounds(), isFlipped());
  mouseDownLocation_ = NSZeroPoint;
  setNeedsDisplay(true);
  release();
}

void NSHUDButtonBarItem::clicked(NSEvent *) {}

// Ends the press without calling clicked. The point comes in screen coordinates, so it is
// converted before the hover test.
void NSHUDButtonBarItem::draggingSessionEndedAtPoint(NSPoint point, NSDragOperation operation) {
  mouseHovering_ = NSMouseInRect(NSViewUtilities::convertPointFromScreen(this, point), bounds(), isFlipped());
  mouseDownLocation_ = NSZeroPoint;
  setNeedsDisplay(true);
  NSImageAndTextBarItem::draggingSessionEndedAtPoint(point, operation);
}

void NSHUDButtonBarItem::drawRect(NSRect dirtyRect) {
  if (mouseHovering_ && !isDragging()) NSDrawingThemes::NSDrawRecessedBevel(NSInsetRect(bounds(), 0, 2), 0);
  NSImageAndTextBarItem::drawRect(dirtyRect);
}

void NSHUDButtonBarItem::drawImage() {
  NSImageAndTextBarItem::drawImage();
  // Difference mode with the image's own colours pulls its opaque parts towards black, which gives
  // the darkening.
  if (isPressed() && !isDragging()) NSImageUtilities::drawInRect(image(), imageFrame(), kCGBlendModeDifference, 0.5);
}

void NSHUDButtonBarItem::drawTitle(NSString *title) {
  // An owned copy takes the colours, leaving the item's attributes unchanged. The dark pass goes
  // first so that the white text covers it.
  NSMutableDictionary *attributes = textAttributes()->mutableCopy();
  attributes->setObjectForKey(NSColor::colorWithCalibratedWhiteAlpha(0, 0.75), NSForegroundColorAttributeName);
  NSRect frame = textFrame();
  NSRect shadow = frame;
  shadow.origin.y += 1;
  NSStringDrawing::drawInRectWithAttributes(title, shadow, attributes);
  attributes->setObjectForKey(NSColor::whiteColor(), NSForegroundColorAttributeName);
  NSStringDrawing::drawInRectWithAttributes(title, frame, attributes);
  attributes->release();
}

// NSHUDPopupButtonBarItem ---------------------------------------------------

NSHUDPopupButtonBarItem::~NSHUDPopupButtonBarItem() {
  if (contextualMenu_) contextualMenu_->release();
}

NSMenu *NSHUDPopupButtonBarItem::contextualMenu() { return contextualMenu_; }

void NSHUDPopupButtonBarItem::setContextualMenu(NSMenu *menu) {
  // Retained before the old menu is released, so setting the same menu again does not free it.
  if (menu) menu->retain();
  if (contextualMenu_) contextualMenu_->release();
  contextualMenu_ = menu;
}

NSFont *NSHUDPopupButtonBarItem::contextualMenuFont() { return NSFont::systemFontOfSize(11); }

void NSHUDPopupButtonBarItem::adjustWidth() {
  NSHUDButtonBarItem::adjustWidth();
  // Room for the triangle: a base width of 40 grows to 52 in the button and to 64 here.
  setWidth(frame().size.width + 12);
}

void NSHUDPopupButtonBarItem::mouseDown(NSEvent *event) {
  // Without Command the button's own mouseDown is skipped, so no press point is recorded and the
  // image is not drawn as pressed.
  allowArranging_ = NSEventUtilities::isCommandKeyDown(event);
  if (allowArranging_) {
    NSHUDButtonBarItem::mouseDown(event);
    return;
  }
  NSMenu::popUpContextMenu(contextualMenu(), event, this, contextualMenuFont());
}

void NSHUDPopupButtonBarItem::mouseUp(NSEvent *event) {
  NSHUDButtonBarItem::mouseUp(event);
  // Holds only until the next press, when mouseDown decides it again.
  allowArranging_ = true;
}

bool NSHUDPopupButtonBarItem::mouseDraggedShouldArrange(NSEvent *event) {
  return allowArranging_ && NSHUDButtonBarItem::mouseDraggedShouldArrange(event);
}

void NSHUDPopupButtonBarItem::drawRect(NSRect dirtyRect) {
  NSHUDButtonBarItem::drawRect(dirtyRect);
  // With a content frame ending at 64, the triangle takes 52 to 58.
  NSRect triangle = NSMakeRect(NSMaxX(contentFrame()) - 12, 0, 6, 6);
  triangle = CGUtilities::CGRectCenterY(triangle, bounds());
  NSDrawingThemes::NSDrawRecessedDiscolsureTriangle(triangle, 1);
}

// NSFolderBarItem -----------------------------------------------------------

NSFolderBarItem::NSFolderBarItem(NSString *path) : NSHUDPopupButtonBarItem(CGFloat(0)) {
  setRepresentedObject(path);
  setText(NSStringPathUtilities::displayName(path));
  setImage(NSStringFileObjectUtilities::fileImage(path, imageSize().width));
  setMaximumTextWidth(128);
}

NSString *NSFolderBarItem::path() const { return static_cast<NSString *>(representedObject()); }

NSMenu *NSFolderBarItem::contextualMenu() {
  return static_cast<NSMenu *>((new TFolderMenu(path(), true))->autorelease());
}

void NSFolderBarItem::openFile(NSObject *) { Globals::OpenDocument(NSStringFileObjectUtilities::fsRef(path())); }

// NSFileBarItem -------------------------------------------------------------

namespace {

NSFileBarItemOpener gOpener = nullptr;

int32_t Open(NSString *path) {
  if (gOpener) return gOpener(path);
  return Globals::OpenDocument(NSStringFileObjectUtilities::fsRef(path));
}

}  // namespace

void NSFileBarItemSetOpener(NSFileBarItemOpener opener) { gOpener = opener; }

NSFileBarItem::NSFileBarItem(NSString *path) : NSHUDButtonBarItem(CGFloat(0)) {
  // Must come first: reloadFileSystemData reads the path back from the represented object.
  setRepresentedObject(path);
  reloadFileSystemData();
  setMaximumTextWidth(128);
}

NSFileBarItem::~NSFileBarItem() { setRepresentedObject(nullptr); }

NSString *NSFileBarItem::path() const { return static_cast<NSString *>(representedObject()); }

void NSFileBarItem::reloadFileSystemData() {
  NSString *file = path();
  if (file && NSStringFileObjectUtilities::isFound(file)) {
    setText(NSStringPathUtilities::displayName(file));
    setImage(NSStringFileObjectUtilities::fileImage(file, 16));
    missingFileAtPath_ = false;
    return;
  }
  // A missing /a/b.txt is shown as b.txt with the unknown-file icon; without a path the title is
  // empty.
  setText(file ? file->lastPathComponent() : NSString::string());
  NSImage *unknown = NSImageUtilities::imageWithSystemIcon(kUnknownFSObjectIcon);
  setImage(unknown);
  if (unknown) unknown->release();
  missingFileAtPath_ = true;
}

// The disk is asked again at each click: a file that has come back gets its name and icon renewed
// before it is opened, and an absent one is not opened.
void NSFileBarItem::clicked(NSEvent *) {
  NSString *file = path();
  if (!file) return;
  const bool exists = NSStringFileObjectUtilities::isFound(file);
  if (missingFileAtPath_ && exists) {
    reloadFileSystemData();
    setNeedsDisplay(true);
  }
  if (exists) Open(file);
}
