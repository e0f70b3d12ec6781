#pragma once

// The Cocoa unit's extensions of the application, windows, views, controls,
// menus, alerts and events: where the program's folders are, whether it runs
// in the sandbox, making and checking menu items and buttons, split-view
// panes, fading views, converting geometry to and from the screen, reading
// modifier keys and rendering a view into an image. Each category is a
// namespace whose routines take the receiver first.

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSBox.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSSplitView.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSTokenField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

#include <cstdint>
#include <functional>
#include <typeinfo>

#include "ShortString.h"

class NSArray;
class NSDictionary;
class NSError;
class NSString;

namespace NSApplicationUtilities {
// The main bundle's file name without its extension.
NSString *name();
// The user's Library folder followed by the name: the program's data folder.
NSString *libraryFolder();
// The user's Application Support folder followed by the name.
NSString *sharedSupportFolder();
NSApplicationDelegate *controller();
// True when the environment holds "APP_SANDBOX_CONTAINER_ID", whatever its value.
bool isSandboxed();
// Opens the paths with the running program's own bundle as the application.
void openFiles(const NSArray *paths);
void openFile(const NSString *path);
}  // namespace NSApplicationUtilities

namespace NSWindowUtilities {
void makeFullScreen(NSWindow *window);
void makeFullScreenInDisplay(NSWindow *window, uint32_t displayID);
void makeWindowFirstResponder(NSWindow *window);
void setContentWidth(NSWindow *window, CGFloat width);
void setContentHeight(NSWindow *window, CGFloat height);
}  // namespace NSWindowUtilities

// Subview 0 is the left (top) pane, subview 1 the right (bottom) one; the
// positions are those of divider 0.
namespace NSSplitViewUtilities {
bool isCollapsed(const NSSplitView *splitView);
CGFloat sliderPosition(const NSSplitView *splitView);
void setLeftPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition);
void setRightPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition);
void setTopPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition);
void setBottomPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition);
// Restores to 100 points past the divider's minimum position.
void setLeftPaneCollapsed(NSSplitView *splitView, bool flag);
// Restores to 100 points short of the divider's maximum position (a position
// past the maximum would leave the pane collapsed).
void setRightPaneCollapsed(NSSplitView *splitView, bool flag);
void setTopPaneCollapsed(NSSplitView *splitView, bool flag);
void setBottomPaneCollapsed(NSSplitView *splitView, bool flag);
}  // namespace NSSplitViewUtilities

namespace NSSegmentedControlUtilities {
NSInteger tagOfSelectedSegment(const NSSegmentedControl *control);
void selectAllSegments(NSSegmentedControl *control, bool flag);
}  // namespace NSSegmentedControlUtilities

namespace NSPopupButtonUtilities {
NSInteger tagOfSelectedItem(const NSPopUpButton *button);
NSMenuItem *itemWithTag(const NSPopUpButton *button, NSInteger tag);
void selectItemWithRepresentedObject(NSPopUpButton *button, const NSObject *object);
}  // namespace NSPopupButtonUtilities

namespace NSButtonUtilities {
// On for true, off for false; checked only when on (the mixed state is not).
void setChecked(NSButton *button, bool flag);
bool checkedState(const NSButton *button);
}  // namespace NSButtonUtilities

namespace NSMenuItemUtilities {
void setChecked(NSMenuItem *item, bool flag);
bool checkedState(const NSMenuItem *item);
// Autoreleased items with an empty key equivalent.
NSMenuItem *itemWithTitleSubmenu(const NSString *title, NSMenu *submenu);
NSMenuItem *itemWithTitleActionTarget(const NSString *title, const SEL &action, NSObject *target);
NSMenuItem *itemWithTitleActionTargetTag(const NSString *title, const SEL &action, NSObject *target, NSInteger tag);
NSMenuItem *itemWithTitleActionTargetRepresentedObject(const NSString *title, const SEL &action, NSObject *target,
                                                       NSObject *representedObject);
void setTitleAttributes(NSMenuItem *item, const NSDictionary *attributes);
}  // namespace NSMenuItemUtilities

namespace NSMenuUtilities {
void setMenuItemChecked(NSMenu *menu, bool flag, NSInteger index);
}  // namespace NSMenuUtilities

namespace NSBoxUtilities {
// Enables or disables the controls among the content view's subviews.
void setEnabled(NSBox *box, bool flag);
}  // namespace NSBoxUtilities

namespace NSAlertUtilities {
// Alerts with the message, an "Ok" button and the informative text; not run.
NSAlert *alertWithMessage(const NSString *message);
NSAlert *alertWithMessageInformativeText(const NSString *message, const NSString *informativeText);
NSAlert *alertWithMessageError(const NSString *message, const NSError *error);
// With a window: begun as a sheet on it; without: run modally at once.
NSAlert *alertWithMessageForWindow(const NSString *message, NSWindow *window);
}  // namespace NSAlertUtilities

namespace NSViewFading {
// Told when a fade ends: finished is false when another fade replaced it.
using Delegate = std::function<void(bool finished)>;
constexpr NSTimeInterval kDefaultFadeDuration = 0.5;
void fadeIn(NSView *view, Delegate delegate, NSTimeInterval duration);
void fadeOut(NSView *view, Delegate delegate, NSTimeInterval duration);
void fadeIn(NSView *view);
void fadeOut(NSView *view);
}  // namespace NSViewFading

namespace NSViewUtilities {
template <class T = NSView>
T *view() {
  return NSView::view<T>();
}
bool isFirstResponder(const NSView *view);
// Without a window writes "Warning: view can't become first responder until
// a window is set." and changes nothing.
void makeFirstResponder(NSView *view);
void setNeedsDisplay(NSView *view);
// The nearest ancestor whose class is exactly T (subclasses do not count).
template <class T>
T *superviewOfClass(const NSView *view) {
  for (NSView *v = view ? view->superview() : nullptr; v; v = v->superview()) {
    const CFRuntimeBase &base = *v;
    if (typeid(base) == typeid(T)) return static_cast<T *>(v);
  }
  return nullptr;
}
CGContextRef CGContext(const NSView *view);
CGContextRef flippedContext(const NSView *view);
// A new image of the rect of the view as drawn, owned by the caller.
CGImageRef copyCGImage(NSView *view, NSRect rect);
CGImageRef copyCGImage(NSView *view);
// An autoreleased image of the view's bounds as drawn, at the opacity.
NSImage *viewImage(NSView *view, CGFloat fraction);
NSRect convertRectToScreen(const NSView *view, NSRect rect);
NSRect convertRectFromScreen(const NSView *view, NSRect rect);
NSPoint convertPointToScreen(const NSView *view, NSPoint point);
NSPoint convertPointFromScreen(const NSView *view, NSPoint point);
// View coordinates to the base coordinates of another window.
NSRect convertRectToWindow(const NSView *view, NSRect rect, const NSWindow *window);
}  // namespace NSViewUtilities

namespace NSTableViewUtilities {
// Selects exactly that row.
void selectRow(NSTableView *tableView, NSInteger row);
void scrollSelectedRowToVisible(NSTableView *tableView);
// A new array (owned by the caller) of NSNumbers of the selected rows, ascending.
NSArray *selectedRows(const NSTableView *tableView);
}  // namespace NSTableViewUtilities

namespace NSOutlineViewUtilities {
void selectRow(NSOutlineView *outlineView, NSInteger row);
void scrollSelectedRowToVisible(NSOutlineView *outlineView);
NSArray *selectedRows(const NSOutlineView *outlineView);
// A new array (owned by the caller) of the items at the selected rows.
NSArray *selectedItems(const NSOutlineView *outlineView);
}  // namespace NSOutlineViewUtilities

namespace NSTokenFieldUtilities {
NSArray *tokens(const NSTokenField *field);
}  // namespace NSTokenFieldUtilities

namespace NSTextViewUtilities {
NSRange entireRange(const NSTextView *textView);
// Empty for an empty text; else the attributes at the selection's start, or
// at the last character when the selection starts at the end.
NSDictionary *textAttributesForSelection(const NSTextView *textView);
// The extent of the laid-out text, from the insertion rectangles of every
// index up to the length.
CGFloat textHeight(const NSTextView *textView);
CGFloat textWidth(const NSTextView *textView);
NSSize textSize(const NSTextView *textView);
}  // namespace NSTextViewUtilities

namespace NSEventUtilities {
bool isCommandKeyDown(const NSEvent *event);
bool isOptionKeyDown(const NSEvent *event);
bool isShiftKeyDown(const NSEvent *event);
bool isControlKeyDown(const NSEvent *event);
// The first UTF-16 unit of the characters ignoring modifiers (0 for none).
uint16_t keyUnicode(const NSEvent *event);
// The first byte of those characters' UTF-8.
char keyChar(const NSEvent *event);
// Return (13) or the keypad's enter (3).
bool isReturnKey(const NSEvent *event);
NSPoint locationInView(const NSEvent *event, const NSView *view);
NSTimeInterval timeSinceLastEvent();
// A mouse event of the type at the current event's place: no modifiers, the
// low 32 bits of the up time in nanoseconds as its time stamp, click count
// and pressure 0.
NSEvent *mouseEventWithType(NSEventType type);
}  // namespace NSEventUtilities
