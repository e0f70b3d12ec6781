/*
 * Adds conveniences to the application, windows, split views, controls, menus, alerts, views,
 * tables, text views and events, mostly by combining a few calls on the receiver. The part with
 * lasting state is fading: fadeIn and fadeOut prepare the view and hand it to Animate, which
 * registers one entry per view in Fades, and a run loop timer changes the alpha until Finish
 * removes the entry and tells the delegate. The coordinate routines go from view to window to
 * screen and back by the same steps. Ownership differs between routines: created menu items and
 * alerts are autoreleased, while the selected-row and selected-item arrays are retained for the
 * caller.
 */
#include "CocoaViewUtilities.h"

#include <algorithm>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <Carbon/DriverServices.h>
#include <Carbon/Folders.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSOpen.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "CocoaImageUtilities.h"
#include "CocoaScreenUtilities.h"
#include "PascalStringUtilities.h"

// Application ------------------------------------------------------------------

namespace NSApplicationUtilities {

// Takes the name from the bundle's place on disk, so /Applications/Demo.app gives "Demo" and
// renaming the bundle changes it. Without a bundle URL the process name is used. libraryFolder and
// sharedSupportFolder build their paths from this name.
NSString *name() {
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef url = bundle ? CFBundleCopyBundleURL(bundle) : nullptr;
  if (!url) return NSProcessInfo::processInfo()->processName();
  NSString *last = NSURL::fromCF(url)->lastPathComponent()->stringByDeletingPathExtension();
  CFRelease(url);
  return last;
}

namespace {
// The parent folder is created when absent, but the subfolder named after the application is only
// appended to the path, not created here. A failed search gives nullptr.
NSString *FolderWithName(OSType type) {
  std::string path;
  if (!FSFindFolderPath(kUserDomain, type, kCreateFolder, path)) return nullptr;
  return NSString::stringWithUTF8String(path.c_str())->stringByAppendingPathComponent(name());
}
}  // namespace

NSString *libraryFolder() { return FolderWithName(kDomainLibraryFolderType); }
NSString *sharedSupportFolder() { return FolderWithName(kApplicationSupportFolderType); }

NSApplicationDelegate *controller() { return NSApp ? NSApp->delegate() : nullptr; }

// Looks for an environment variable that macOS sets for sandboxed processes; its value does not
// matter.
bool isSandboxed() { return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr; }

// Entries that are not strings are skipped. The URLs are opened with this program's own bundle as
// the application, so the files come back to it and not to their default application.
void openFiles(const NSArray *paths) {
  if (!paths) return;
  NSMutableArray *urls = NSMutableArray::array();
  for (NSObject *path : *paths) {
    if (path->isKindOfClass<NSString>()) urls->addObject(NSURL::fileURLWithPath(static_cast<NSString *>(path)));
  }
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef application = bundle ? CFBundleCopyBundleURL(bundle) : nullptr;
  LSLaunchURLSpec spec{application, urls->cf(), nullptr, 0, nullptr};
  // The result is not passed on, so a caller does not learn of a failure. The bundle URL was
  // copied and must stay alive until this call has returned.
  LSOpenFromURLSpec(&spec, nullptr);
  if (application) CFRelease(application);
}

void openFile(const NSString *path) {
  if (path) openFiles(NSArray::arrayWithObject(const_cast<NSString *>(path)));
}

}  // namespace NSApplicationUtilities

// Windows --------------------------------------------------------------------------

namespace NSWindowUtilities {

void makeFullScreen(NSWindow *window) {
  window->setFrame(NSScreenUtilities::frameExcludingMenuBar(NSScreen::mainScreen()), true);
}

// A display that is no longer present falls back to the main screen, so the window still lands
// somewhere visible.
void makeFullScreenInDisplay(NSWindow *window, uint32_t displayID) {
  NSScreen *screen = NSScreenUtilities::screenForDisplay(displayID);
  window->setFrame(NSScreenUtilities::frameExcludingMenuBar(screen ? screen : NSScreen::mainScreen()), true);
}

void makeWindowFirstResponder(NSWindow *window) { window->makeFirstResponder(window); }

void setContentWidth(NSWindow *window, CGFloat width) {
  window->setContentSize(NSMakeSize(width, window->frame().size.height));
}

void setContentHeight(NSWindow *window, CGFloat height) {
  window->setContentSize(NSMakeSize(window->frame().size.width, height));
}

}  // namespace NSWindowUtilities

// Split views ------------------------------------------------------------------------

namespace NSSplitViewUtilities {

namespace {
// Answers nullptr for an index past the end, so a split view that has not received both panes yet
// does not cause a read outside the list.
NSView *Pane(const NSSplitView *splitView, size_t index) {
  const auto &panes = splitView->subviewList();
  return index < panes.size() ? panes[index] : nullptr;
}
constexpr CGFloat kRestoreDistance = 100;

// Where a pane is restored to: never so far that the pane beside it is left
// without room and collapses, however narrow the view.
CGFloat RestoredPosition(const NSSplitView *splitView, CGFloat wanted) {
  const CGFloat low = splitView->minPossiblePositionOfDividerAtIndex(0);
  const CGFloat high = splitView->maxPossiblePositionOfDividerAtIndex(0);
  const CGFloat middle = (low + high) / 2;
  // Keeps the divider at least 1 away from both ends: between 0 and 300, a wanted 0 becomes 1 and
  // 400 becomes 299. In a view too narrow for that, both bounds meet at the middle, such as 0.5
  // between 0 and 1. This also keeps the lower bound from passing the upper one, which std::clamp
  // requires.
  return std::clamp(wanted, std::min(low + 1, middle), std::max(high - 1, middle));
}

CGFloat Middle(const NSSplitView *splitView) {
  return (splitView->minPossiblePositionOfDividerAtIndex(0) + splitView->maxPossiblePositionOfDividerAtIndex(0)) / 2;
}
}  // namespace

bool isCollapsed(const NSSplitView *splitView) {
  return splitView->isSubviewCollapsed(Pane(splitView, 0)) || splitView->isSubviewCollapsed(Pane(splitView, 1));
}

// The collapsed cases come first and report the divider at its end position. Otherwise the width
// of the first pane is the position, and a view without panes gives 0.
CGFloat sliderPosition(const NSSplitView *splitView) {
  if (splitView->isSubviewCollapsed(Pane(splitView, 0))) return 0;
  if (splitView->isSubviewCollapsed(Pane(splitView, 1))) return splitView->maxPossiblePositionOfDividerAtIndex(0);
  NSView *left = Pane(splitView, 0);
  return left ? left->frame().size.width : 0;
}

// Collapsing means moving the divider to its lowest position, and restorePosition is then ignored.
// When flag is false the divider goes to restorePosition, kept within the limits of
// RestoredPosition.
void setLeftPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition) {
  splitView->setPositionOfDividerAtIndex(
      flag ? splitView->minPossiblePositionOfDividerAtIndex(0) : RestoredPosition(splitView, restorePosition), 0);
}

// The mirror of the left pane: collapsing moves the divider to its highest position. The restore
// position is still measured from the start of the view, not from the right edge.
void setRightPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition) {
  splitView->setPositionOfDividerAtIndex(
      flag ? splitView->maxPossiblePositionOfDividerAtIndex(0) : RestoredPosition(splitView, restorePosition), 0);
}

void setTopPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition) {
  setLeftPaneCollapsed(splitView, flag, restorePosition);
}

void setBottomPaneCollapsed(NSSplitView *splitView, bool flag, CGFloat restorePosition) {
  setRightPaneCollapsed(splitView, flag, restorePosition);
}

// Without a given position the pane is restored to 100 wide, or to half the view when that is
// less: a range of 0 to 300 gives 100, and 0 to 120 gives 60.
void setLeftPaneCollapsed(NSSplitView *splitView, bool flag) {
  setLeftPaneCollapsed(splitView, flag,
                       std::min(splitView->minPossiblePositionOfDividerAtIndex(0) + kRestoreDistance, Middle(splitView)));
}

// Measures the 100 back from the far end but does not go below the middle: a range of 0 to 300
// gives 200, and 0 to 120 gives 60.
void setRightPaneCollapsed(NSSplitView *splitView, bool flag) {
  setRightPaneCollapsed(splitView, flag,
                        std::max(splitView->maxPossiblePositionOfDividerAtIndex(0) - kRestoreDistance, Middle(splitView)));
}

void setTopPaneCollapsed(NSSplitView *splitView, bool flag) { setLeftPaneCollapsed(splitView, flag); }
void setBottomPaneCollapsed(NSSplitView *splitView, bool flag) { setRightPaneCollapsed(splitView, flag); }

}  // namespace NSSplitViewUtilities

// Controls and menus ------------------------------------------------------------------

NSInteger NSSegmentedControlUtilities::tagOfSelectedSegment(const NSSegmentedControl *control) {
  return control->tagForSegment(control->selectedSegment());
}

void NSSegmentedControlUtilities::selectAllSegments(NSSegmentedControl *control, bool flag) {
  // The mode is remembered here and put back after the loop, so the control behaves as before once
  // the segments are set.
  const NSSegmentSwitchTracking mode = control->trackingMode();
  // Every segment at once needs the select-any behaviour while it is set.
  control->setTrackingMode(NSSegmentSwitchTrackingSelectAny);
  for (NSInteger i = 0; i < control->segmentCount(); ++i) control->setSelectedForSegment(flag, i);
  control->setTrackingMode(mode);
}

// Gives 0 when nothing is selected, which cannot be told from a selected item whose tag is 0.
NSInteger NSPopupButtonUtilities::tagOfSelectedItem(const NSPopUpButton *button) {
  NSMenuItem *item = button->selectedItem();
  return item ? item->tag() : 0;
}

NSMenuItem *NSPopupButtonUtilities::itemWithTag(const NSPopUpButton *button, NSInteger tag) {
  return button->menu()->itemWithTag(tag);
}

void NSPopupButtonUtilities::selectItemWithRepresentedObject(NSPopUpButton *button, const NSObject *object) {
  button->selectItemAtIndex(button->indexOfItemWithRepresentedObject(object));
}

void NSButtonUtilities::setChecked(NSButton *button, bool flag) {
  button->setState(flag ? NSControlStateValueOn : NSControlStateValueOff);
}

// True for the on state alone, so a mixed state counts as not checked.
bool NSButtonUtilities::checkedState(const NSButton *button) { return button->state() == NSControlStateValueOn; }

namespace NSMenuItemUtilities {

void setChecked(NSMenuItem *item, bool flag) { item->setState(flag ? NSControlStateValueOn : NSControlStateValueOff); }
bool checkedState(const NSMenuItem *item) { return item->state() == NSControlStateValueOn; }

namespace {
// Every item maker below starts here, so each returned item is autoreleased and lives on only if a
// menu or the caller retains it.
NSMenuItem *NewItem(const NSString *title, const SEL &action) {
  auto *item = new NSMenuItem(title, action, NSString::string());
  return static_cast<NSMenuItem *>(item->autorelease());
}
}  // namespace

NSMenuItem *itemWithTitleSubmenu(const NSString *title, NSMenu *submenu) {
  NSMenuItem *item = NewItem(title, SEL());
  // The item was made with an empty selector: it has no action of its own and serves to open the
  // submenu.
  item->setSubmenu(submenu);
  return item;
}

NSMenuItem *itemWithTitleActionTarget(const NSString *title, const SEL &action, NSObject *target) {
  NSMenuItem *item = NewItem(title, action);
  // Without a target the item is left as created, and AppKit then looks for a handler along the
  // responder chain.
  if (target) item->setTarget(target);
  return item;
}

NSMenuItem *itemWithTitleActionTargetTag(const NSString *title, const SEL &action, NSObject *target, NSInteger tag) {
  NSMenuItem *item = itemWithTitleActionTarget(title, action, target);
  item->setTag(tag);
  return item;
}

NSMenuItem *itemWithTitleActionTargetRepresentedObject(const NSString *title, const SEL &action, NSObject *target,
                                                       NSObject *representedObject) {
  NSMenuItem *item = itemWithTitleActionTarget(title, action, target);
  item->setRepresentedObject(representedObject);
  return item;
}

void setTitleAttributes(NSMenuItem *item, const NSDictionary *attributes) {
  item->setAttributedTitleAttributes(attributes);
}

}  // namespace NSMenuItemUtilities

void NSMenuUtilities::setMenuItemChecked(NSMenu *menu, bool flag, NSInteger index) {
  // An index for which the menu gives no item is ignored.
  if (NSMenuItem *item = menu->itemAtIndex(index)) NSMenuItemUtilities::setChecked(item, flag);
}

void NSBoxUtilities::setEnabled(NSBox *box, bool flag) {
  // Takes the last direct subview of the box as its content view; a box without subviews has
  // nothing to switch.
  NSView *content = box->subviewList().empty() ? nullptr : box->subviewList().back();
  if (!content) return;
  for (NSView *sub : content->subviewList()) {
    // The cast gives nullptr for views that are not controls, and those are passed over. Only
    // direct children of the content view are visited, so controls nested deeper keep their state.
    if (auto *control = dynamic_cast<NSControl *>(static_cast<CFRuntimeBase *>(sub))) control->setEnabled(flag);
  }
}

// Alerts ---------------------------------------------------------------------------------

namespace NSAlertUtilities {

// Builds the alert without showing it; the caller runs it. A nullptr informative text is replaced
// by an empty string before it is set.
NSAlert *alertWithMessageInformativeText(const NSString *message, const NSString *informativeText) {
  auto *alert = new NSAlert();
  alert->setMessageText(message);
  alert->setInformativeText(informativeText ? informativeText : NSString::string());
  alert->addButtonWithTitle(NSSTR("Ok"));
  return static_cast<NSAlert *>(alert->autorelease());
}

NSAlert *alertWithMessage(const NSString *message) { return alertWithMessageInformativeText(message, nullptr); }

NSAlert *alertWithMessageError(const NSString *message, const NSError *error) {
  NSString *reason = nullptr;
  // Only the failure reason is taken from the error, and only if it is a string. A nullptr error,
  // or one without a reason, gives an alert with the message alone.
  if (NSDictionary *info = error ? error->userInfo() : nullptr) {
    NSObject *value = info->objectForKey(NSSTR("NSLocalizedFailureReason"));
    if (value && value->isKindOfClass<NSString>()) reason = static_cast<NSString *>(value);
  }
  return alertWithMessageInformativeText(message, reason);
}

// Unlike the makers above, this shows the alert at once. With a window it is a sheet, and no
// handler is passed for the answer; without one, runModal returns before this routine does.
NSAlert *alertWithMessageForWindow(const NSString *message, NSWindow *window) {
  auto *alert = static_cast<NSAlert *>((new NSAlert())->autorelease());
  alert->setMessageText(message);
  if (window) {
    alert->beginSheetModalForWindow(window, nullptr);
  } else {
    alert->runModal();
  }
  return alert;
}

}  // namespace NSAlertUtilities

// Fading -------------------------------------------------------------------------------------

namespace NSViewFading {

namespace {

// One running fade per view, stepped by a timer of the run loop (so that it
// follows the one clock).
struct Fade {
  // Holds a reference of its own, taken in Animate and given up in Finish.
  NSTimer *timer = nullptr;
  // Called once with true when the fade reached its end, or false when another fade took its
  // place. It may be empty.
  Delegate delegate;
};

// A static inside a function, so the map is built on first use. An entry exists exactly while its
// view is fading.
std::map<NSView *, Fade> &Fades() {
  static std::map<NSView *, Fade> fades;
  return fades;
}

// The one way a fade ends. A view without an entry is ignored, so Animate can call this without
// checking first.
void Finish(NSView *view, bool finished) {
  auto &fades = Fades();
  auto it = fades.find(view);
  if (it == fades.end()) return;
  // The entry is copied out and erased before the delegate runs, so a delegate may start a new
  // fade on the same view without meeting the old one.
  Fade fade = it->second;
  fades.erase(it);
  fade.timer->invalidate();
  fade.timer->release();
  if (fade.delegate) fade.delegate(finished);
  // Balances the retain in Animate. It comes last, because the delegate may still use the view.
  view->release();
}

void Animate(NSView *view, CGFloat to, Delegate delegate, NSTimeInterval duration) {
  // Ends a fade already running on the view, whose delegate hears false, so that two timers never
  // set the same alpha.
  Finish(view, false);
  view->retain();
  // Starts from the present alpha and not from a fixed one: a fadeOut that interrupts a fade at
  // 0.4 goes from 0.4 to 0 without a jump.
  const CGFloat from = view->alphaValue();
  const NSTimeInterval start = CFClockGetMonotonicTime();
  NSTimer *timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0 / 60, true, [=](NSTimer *) {
    const NSTimeInterval elapsed = CFClockGetMonotonicTime() - start;
    // Progress comes from elapsed time, not from counting steps, so a late step catches up: 0.25
    // seconds into a fade of 0.5 gives t 0.5, and an alpha going from 1 to 0 is then 0.5. A
    // duration of zero or less avoids the division and finishes on the first step.
    const CGFloat t = duration > 0 ? std::min<CGFloat>(1, elapsed / duration) : 1;
    view->setAlphaValue(from + (to - from) * t);
    if (t >= 1) Finish(view, true);
  });
  // The entry is stored after the timer is scheduled, which is early enough because the timer
  // fires from the run loop, after this routine has returned.
  Fades()[view] = Fade{static_cast<NSTimer *>(timer->retain()), std::move(delegate)};
}

}  // namespace

void fadeIn(NSView *view, Delegate delegate, NSTimeInterval duration) {
  // Made transparent before the display call, so the view does not flash at full strength before
  // the fade begins.
  view->setAlphaValue(0);
  view->setWantsLayer(true);
  view->display();
  Animate(view, 1, std::move(delegate), duration);
}

void fadeOut(NSView *view, Delegate delegate, NSTimeInterval duration) {
  view->setWantsLayer(true);
  view->display();
  Animate(view, 0, std::move(delegate), duration);
}

void fadeIn(NSView *view) { fadeIn(view, nullptr, kDefaultFadeDuration); }
void fadeOut(NSView *view) { fadeOut(view, nullptr, kDefaultFadeDuration); }

}  // namespace NSViewFading

// Views -----------------------------------------------------------------------------------------

namespace NSViewUtilities {

// A view outside a window is never first responder.
bool isFirstResponder(const NSView *view) {
  NSWindow *window = view->window();
  return window && window->firstResponder() == view;
}

void makeFirstResponder(NSView *view) {
  if (!view->window()) {
    diagnostics::Warning("view can't become first responder until a window is set.");
    return;
  }
  view->window()->makeFirstResponder(view);
}

void setNeedsDisplay(NSView *view) { view->setNeedsDisplay(true); }

// Answers the context that is current now and does not consult the view, so it is meaningful only
// while drawing is under way; otherwise it may be nullptr.
CGContextRef CGContext(const NSView *) {
  NSGraphicsContext *context = NSGraphicsContext::currentContext();
  return context ? context->CGContext() : nullptr;
}

CGContextRef flippedContext(const NSView *view) { return NSGraphicsContextUtilities::flippedContext(view->bounds()); }

// The image belongs to the caller, who releases it as viewImage does below.
CGImageRef copyCGImage(NSView *view, NSRect rect) { return view->copyImageOfRect(rect); }
CGImageRef copyCGImage(NSView *view) { return view->copyImageOfRect(view->bounds()); }

NSImage *viewImage(NSView *view, CGFloat fraction) {
  CGImageRef drawn = copyCGImage(view);
  if (!drawn) return nullptr;
  NSImage *rendered = NSImageUtilities::imageWithCGImage(drawn);
  CGImageRelease(drawn);
  // The copied image may have more pixels than the view has points; setting the size in points
  // makes it cover the new image exactly.
  rendered->setSize(view->bounds().size);
  // Drawn once into an empty image, so that the result carries the fraction
  // as its alpha.
  auto *image = static_cast<NSImage *>((new NSImage(view->bounds().size))->autorelease());
  image->lockFocus();
  // The zero source rectangle stands for the whole image in AppKit. Copying, and not blending,
  // puts the faded pixels straight into the empty image. The drawing has to stay between lockFocus
  // and unlockFocus.
  rendered->drawAtPoint(NSZeroPoint, NSZeroRect, NSCompositingOperationCopy, fraction);
  image->unlockFocus();
  return image;
}

// Goes from the view to window coordinates, which nullptr stands for, and then to the screen. A
// view without a window stops after the first step and returns those coordinates.
NSRect convertRectToScreen(const NSView *view, NSRect rect) {
  const NSRect base = view->convertRectToView(rect, nullptr);
  return view->window() ? view->window()->convertRectToScreen(base) : base;
}

// Undoes convertRectToScreen in the opposite order: screen to window, then window to view. Without
// a window the rectangle is taken to be in window coordinates already.
NSRect convertRectFromScreen(const NSView *view, NSRect rect) {
  const NSRect base = view->window() ? view->window()->convertRectFromScreen(rect) : rect;
  return view->convertRectFromView(base, nullptr);
}

// Converts a 1 by 1 rectangle and takes its origin. convertPointFromScreen uses the same
// rectangle, so the two undo each other even in a flipped view, where the rectangle's height
// affects the converted origin.
NSPoint convertPointToScreen(const NSView *view, NSPoint point) {
  return convertRectToScreen(view, NSMakeRect(point.x, point.y, 1, 1)).origin;
}

NSPoint convertPointFromScreen(const NSView *view, NSPoint point) {
  return convertRectFromScreen(view, NSMakeRect(point.x, point.y, 1, 1)).origin;
}

// Passes through the screen, so the two windows need not be related. With a nullptr window the
// result stays in screen coordinates.
NSRect convertRectToWindow(const NSView *view, NSRect rect, const NSWindow *window) {
  const NSRect screen = convertRectToScreen(view, rect);
  return window ? window->convertRectFromScreen(screen) : screen;
}

}  // namespace NSViewUtilities

// Tables, outlines, token fields and text views ---------------------------------------------------

namespace NSTableViewUtilities {

// Passing false replaces the current selection instead of adding to it.
void selectRow(NSTableView *tableView, NSInteger row) { tableView->selectRowIndexes({row}, false); }

void scrollSelectedRowToVisible(NSTableView *tableView) { tableView->scrollRowToVisible(tableView->selectedRow()); }

NSArray *selectedRows(const NSTableView *tableView) {
  NSMutableArray *rows = NSMutableArray::array();
  for (NSInteger row : tableView->selectedRowIndexes()) rows->addObject(NSNumber::numberWithInteger(row));
  // The retain gives the caller a reference to release, even though the array was made
  // autoreleased.
  return rows->retain();
}

}  // namespace NSTableViewUtilities

namespace NSOutlineViewUtilities {

void selectRow(NSOutlineView *outlineView, NSInteger row) { NSTableViewUtilities::selectRow(outlineView, row); }

void scrollSelectedRowToVisible(NSOutlineView *outlineView) {
  NSTableViewUtilities::scrollSelectedRowToVisible(outlineView);
}

NSArray *selectedRows(const NSOutlineView *outlineView) { return NSTableViewUtilities::selectedRows(outlineView); }

// Collects the items behind the selected rows, leaving out rows that have none, so the result can
// be shorter than selectedRows. The caller releases it.
NSArray *selectedItems(const NSOutlineView *outlineView) {
  NSMutableArray *items = NSMutableArray::array();
  for (NSInteger row : outlineView->selectedRowIndexes()) {
    if (NSObject *item = outlineView->itemAtRow(row)) items->addObject(item);
  }
  return items->retain();
}

}  // namespace NSOutlineViewUtilities

NSArray *NSTokenFieldUtilities::tokens(const NSTokenField *field) { return field->tokens(); }

namespace NSTextViewUtilities {

NSRange entireRange(const NSTextView *textView) { return NSMakeRange(0, textView->textLength()); }

NSDictionary *textAttributesForSelection(const NSTextView *textView) {
  const NSUInteger length = textView->textLength();
  // Returning early for empty text also keeps length - 1 below from wrapping around, as the length
  // is unsigned.
  if (length == 0) return NSDictionary::dictionary();
  NSUInteger at = textView->selectedRange().location;
  // A caret at the end has no character after it, so the last one is used: in a text of 5,
  // position 5 reads the attributes at 4.
  if (at >= length) at = length - 1;
  return textView->attributesAtIndex(at);
}

namespace {
// The height of the last index that has a rectangle, and the widest extent.
NSSize Measure(const NSTextView *textView) {
  const NSRect bounds = textView->bounds();
  CGFloat width = 0, height = 0;
  // Runs up to and including the text length, so the insertion point after the last character
  // counts too.
  for (NSUInteger i = 0; i <= textView->textLength(); ++i) {
    NSRect r;
    if (!textView->insertionRectAtIndex(i, &r)) continue;
    // Overwritten on each pass, so the last index with a rectangle decides: a top at 28 and a
    // height of 14 give 42. The width keeps the largest right edge instead.
    height = (NSMinY(r) - NSMinY(bounds)) + r.size.height;
    width = std::max(width, NSMaxX(r));
  }
  return NSMakeSize(width, height);
}
}  // namespace

// Each of these makes a full pass over the text, so a caller that needs both numbers should take
// textSize once.
CGFloat textHeight(const NSTextView *textView) { return Measure(textView).height; }
CGFloat textWidth(const NSTextView *textView) { return Measure(textView).width; }
NSSize textSize(const NSTextView *textView) { return Measure(textView); }

}  // namespace NSTextViewUtilities

// Events --------------------------------------------------------------------------------------------

namespace NSEventUtilities {

bool isCommandKeyDown(const NSEvent *e) { return e->modifierFlags() & NSEventModifierFlagCommand; }
bool isOptionKeyDown(const NSEvent *e) { return e->modifierFlags() & NSEventModifierFlagOption; }
bool isShiftKeyDown(const NSEvent *e) { return e->modifierFlags() & NSEventModifierFlagShift; }
bool isControlKeyDown(const NSEvent *e) { return e->modifierFlags() & NSEventModifierFlagControl; }

// Gives the first UTF-16 unit, or 0 when the event carries no characters.
uint16_t keyUnicode(const NSEvent *e) {
  NSString *chars = e->charactersIgnoringModifiers();
  return chars && chars->length() > 0 ? chars->characterAtIndex(0) : 0;
}

// Gives the first byte of the Pascal text, so unlike keyUnicode it cannot hold a whole character
// outside the single-byte range.
char keyChar(const NSEvent *e) {
  NSString *chars = e->charactersIgnoringModifiers();
  if (!chars) return 0;
  const ShortString text = PascalStringUtilities::PCFSTR(chars->cf());
  return text.empty() ? 0 : text.data()[0];
}

// Accepts 13, the carriage return, as well as 3.
bool isReturnKey(const NSEvent *e) {
  const uint16_t c = keyUnicode(e);
  return c == 13 || c == 3;
}

NSPoint locationInView(const NSEvent *e, const NSView *view) {
  return view->convertPointFromView(e->locationInWindow(), nullptr);
}

NSTimeInterval timeSinceLastEvent() { return NSEvent::timeSinceLastInputEvent(); }

NSEvent *mouseEventWithType(NSEventType type) {
  NSEvent *current = NSApp ? NSApp->currentEvent() : nullptr;
  // Keeps the low 32 bits of the clock, so the timestamp wraps: 0x100000005 becomes 5.
  const NSTimeInterval timestamp = double(uint32_t(UpTime() & 0xFFFFFFFFu));
  // Place, window and context are borrowed from the event being handled; without one, they are the
  // zero point, 0 and nullptr.
  return NSEvent::mouseEventWithType(type, current ? current->locationInWindow() : NSZeroPoint, 0, timestamp,
                                     current ? current->windowNumber() : 0, current ? current->context() : nullptr,
                                     0, 0, 0);
}

}  // namespace NSEventUtilities
