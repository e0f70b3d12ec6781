/*
 * Runs the main window: a split view with the sidebar of desktops beside the active desktop's
 * canvas, under a title bar, in window mode 1, 3 or 4. The constructor builds the views, then
 * updateMode gives the window its level, behaviour, place and title bar, and does so again when
 * the screens change. Changes of desktop go through setDesktop, which swaps the canvas, the title
 * and the browser's selection. Window frame and divider position are stored in the user defaults
 * under keys built from the mode. While updatingMode_ is set, the resize callbacks do not store
 * the frames and divider positions that a mode change produces.
 */
#include "TMainWindowController.h"

#include <AppKit/NSApplication.h>
#include <CoreFoundation/CFStringStd.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSViewAnimator.h>
#include <AppKit/NSWindowButton.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Application.h"
#include "CGUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "Globals.h"
#include "TSmartGroupInfoController.h"
#include "NSObjectWrapper.h"
#include "SCCanvasView.h"
#include "TArrayUnit.h"
#include "TDesktopBrowserController.h"
#include "TDesktopInfoController.h"
#include "TDragSelectionWindowController.h"
#include "TPreferencesUnit.h"
#include "TStatusItemView.h"
#include "TTitleBarViewController.h"
#include "TWelcomeViewController.h"
#include "UScreen.h"
#include "UExpandedGroup.h"

namespace {

// Not retained. The constructor sets it and the destructor clears it, so code that goes through it
// must expect null.
TMainWindowController *gSharedController = nullptr;

TPreferenceHandler *Prefs() { return TApplication::Prefs(); }

int32_t Mode() { return TDesktopApplication::mode(); }

bool OnLeft() { return TDesktopApplication::isBrowserOnLeftSide(); }

// Answers null for a missing wrapper and for one that holds something other than a desktop, so
// callers test the result instead of the wrapper.
TDesktop *Unwrap(NSObjectWrapper *wrapper) {
  return wrapper ? dynamic_cast<TDesktop *>(wrapper->wrappedObject()) : nullptr;
}

// The text form of a rectangle: "{{x, y}, {w, h}}".
NSString *StringFromRect(NSRect r) {
  // %g keeps six significant digits: 1046.5 is stored whole, 12345.67 becomes 12345.7. Four such
  // numbers fit the buffer easily.
  char text[160];
  std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return NSStringFromStdString(text);
}

// A stored frame reads only when it has its four numbers and a size.
std::optional<NSRect> RectFromStoredString(const NSString *text) {
  if (!text) return std::nullopt;
  double v[4];
  char tail = 0;
  // The final %c catches leftovers: a character after the closing braces makes the count 5 and the
  // text is refused. "{{0, 25}, {1046, 586}}" counts 4 and is read.
  if (std::sscanf(text->UTF8String(), " {{ %lf , %lf } , { %lf , %lf }}%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
    return std::nullopt;
  // %lf also reads "inf" and "nan", and a nan would slip through the size test below, since its
  // comparisons are false.
  for (double value : v)
    if (!std::isfinite(value)) return std::nullopt;
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return NSMakeRect(v[0], v[1], v[2], v[3]);
}

NSString *ScreenID(const NSScreen *screen) {
  return NSStringFromStdString(std::to_string(screen ? NSScreenUtilities::displayID(screen) : 0));
}

// Null means the mode has no keys of its own; splitViewPositionKey tests for that before building
// a string from it.
const char *ModeSuffix(int32_t mode) {
  switch (mode) {
    case 1: return ".desktopMode";
    case 3: return ".windowMode";
    case 4: return ".menuBarMode";
    default: return nullptr;
  }
}

// In window mode 4 the arrow takes 9 points at the top, or at the bottom
// when the window stands above the status item.
constexpr CGFloat kArrowHeight = 9;

// Mode 4 needs 33 points with the arrow on top and 24 with it below, where updateTitleBar gives
// the other 9 to the bottom border. Outside modes 3 and 4 the border exists only for the favorites
// bar.
CGFloat TopBorderForMode(int32_t mode, bool arrowBelow) {
  if (mode == 3) return 24;
  if (mode == 4) return arrowBelow ? 24 : 24 + kArrowHeight;
  return Prefs()->GetBooleanValue("EnableFavoritesBar") ? 24 : 0;
}

// The display of mode 1: "CurrentDisplayID" when it names one, else the main screen.
NSScreen *DesktopModeScreen() {
  const int32_t id = Prefs()->GetIntegerValue("CurrentDisplayID");
  if (id) {
    if (NSScreen *screen = NSScreenUtilities::screenForDisplay(uint32_t(id))) return screen;
  }
  return NSScreen::mainScreen();
}

// The flag is separate from the image so that a failed load is remembered too; otherwise a missing
// picture would be looked for at each redraw. The sidebar's pair works the same way.
CGImageRef gDefaultBackground = nullptr;
bool gDefaultBackgroundTried = false;

CGImageRef gSideBarImage = nullptr;
bool gSideBarImageTried = false;

// The result is not retained for the caller, so both caches retain it to keep it beyond the
// NSImage.
CGImageRef ImageOfNSImage(NSImage *image) {
  return image ? image->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr;
}

}  // namespace

// ===== The panes =====

void TMainSplitView::drawRect(NSRect) {
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  const auto &panes = subviewList();
  if (panes.size() < 2) return;
  const CGFloat at = positionOfDividerAtIndex(0);
  const NSRect b = bounds();
  CGContextSetRGBFillColor(c, 1, 1, 1, 0.1);
  // Puts the light line on the divider's side next to the sidebar. With the sidebar on the right,
  // a divider at 400 that is 9 thick gets it at 408; with the sidebar on the left, it is at the
  // divider's start.
  const CGFloat x = OnLeft() ? at : at + dividerThickness() - 1;
  CGContextFillRect(c, CGRectMake(x, b.origin.y, 1, b.size.height));
}

void TSidePaneView::drawRect(NSRect) {
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  const NSRect b = bounds();
  if (!gSideBarImageTried) {
    gSideBarImageTried = true;
    if (CGImageRef image = ImageOfNSImage(NSImage::imageNamed(NSSTR("sidebar")))) gSideBarImage = CGImageRetain(image);
  }
  CGContextSaveGState(c);
  // The lowered alpha is meant for the background fill alone and is set back to 1 before the
  // shadows, which carry their own alpha.
  CGContextSetAlpha(c, 0.85);
  if (gSideBarImage) {
    CGUtilities::CGContextFillRectWithPattern(c, b, CGSizeMake(256, 207), gSideBarImage);
  } else {
    CGContextSetRGBFillColor(c, 0.22, 0.23, 0.25, 1);
    CGContextFillRect(c, b);
  }
  CGContextSetAlpha(c, 1);
  ATSURGBAlphaColor clear, shade, line;
  shade.alpha = float(shadowOpacity());
  line.alpha = 0.2f;
  const bool left = OnLeft();
  // The 10 point shadow lies along the edge that faces the desktop, and the two gradient colours
  // swap with the side so that the dark end touches that edge.
  const CGRect strip = left ? CGRectMake(NSMaxX(b) - 10, b.origin.y, 10, b.size.height)
                            : CGRectMake(b.origin.x, b.origin.y, 10, b.size.height);
  if (left) CGUtilities::CGContextFillRectWithGradient(c, true, clear, shade, strip);
  else CGUtilities::CGContextFillRectWithGradient(c, true, shade, clear, strip);
  CGContextSetRGBFillColor(c, 0, 0, 0, 0.2);
  CGContextFillRect(c, left ? CGRectMake(NSMaxX(b) - 1, b.origin.y, 1, b.size.height)
                            : CGRectMake(b.origin.x, b.origin.y, 1, b.size.height));
  ATSURGBAlphaColor bottom;
  bottom.alpha = 0.55f;
  // Dark at the bottom, clear at the top.
  CGUtilities::CGContextFillRectWithGradient(c, false, isFlipped() ? clear : bottom, isFlipped() ? bottom : clear, b);
  CGContextRestoreGState(c);
}

void TMainWindowBackgroundView::drawRect(NSRect) {
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  const NSRect b = bounds();
  // An active desktop paints the whole background itself; the default picture, or white without
  // one, is for the time when there is none.
  if (TDesktop *desktop = TMainWindowController::sharedDesktop()) {
    desktop->DrawBackground(c, b);
    return;
  }
  if (!gDefaultBackgroundTried) {
    gDefaultBackgroundTried = true;
    if (NSString *path = TDesktopApplication::defaultDesktopImage()) {
      NSImage *image = NSImage::createWithContentsOfFile(path);
      if (CGImageRef cg = ImageOfNSImage(image)) gDefaultBackground = CGImageRetain(cg);
      // The CGImage has its own retain by now, so the NSImage can go.
      if (image) image->release();
    }
  }
  if (!gDefaultBackground) {
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, b);
    return;
  }
  NSScreen *main = NSScreen::mainScreen();
  CGSize tile = main ? main->frame().size : CGSizeMake(1, 1);
  const CGSize own = CGSizeMake(CGImageGetWidth(gDefaultBackground), CGImageGetHeight(gDefaultBackground));
  // A picture at least as wide as the view is drawn at the main screen's size. A narrower one
  // repeats at its own size: 256 wide in a view of 1440 makes tiles of 256.
  if (own.width < b.size.width) tile = own;
  CGContextDrawTiledImage(c, CGRectMake(0, 0, tile.width, tile.height), gDefaultBackground);
}

void TMainWindowBackgroundView::mouseDown(NSEvent *event) {
  // A frameless window resizes from a band along its edges.
  NSWindow *w = window();
  if (w && Mode() == 3) {
    const NSPoint p = event->locationInWindow();
    const NSSize size = w->frame().size;
    constexpr CGFloat band = 6;
    NSWindowResizeEdges edges = 0;
    // The tests add up, so a corner resizes two edges at once: a click at 3, 3 gives left and
    // bottom. Window coordinates have y growing upwards, hence the bottom at the small values.
    if (p.x < band) edges |= NSWindowResizeEdgeLeft;
    if (p.x > size.width - band) edges |= NSWindowResizeEdgeRight;
    if (p.y < band) edges |= NSWindowResizeEdgeBottom;
    if (p.y > size.height - band) edges |= NSWindowResizeEdgeTop;
    // If the system declines the resize, the click may still start a move, and after that it is
    // handled as an ordinary click.
    if (edges && w->startSystemResize(edges)) return;
    if (w->isMovableByWindowBackground() && w->startSystemMove()) return;
  }
  NSView::mouseDown(event);
}

// ===== The controller =====

TMainWindowController *TMainWindowController::sharedController() { return gSharedController; }

TDesktop *TMainWindowController::sharedDesktop() {
  return gSharedController ? gSharedController->activeDesktop_ : nullptr;
}

TMainWindowController::TMainWindowController() {
  // Set before any view is made, so that code called during construction finds this controller
  // through sharedController, though not yet complete.
  gSharedController = this;
  NSWindow *w = window();
  w->setAcceptsMouseMovedEvents(true);
  w->setReleasedWhenClosed(false);
  backgroundView_ = new TMainWindowBackgroundView(NSZeroRect);
  themeWindow()->setContentView(backgroundView_);
  // From here on, new views are released once their superview holds them. The member pointers to
  // them are borrowed and last as long as the view tree does.
  backgroundView_->release();
  mainSplitView_ = new TMainSplitView(NSZeroRect);
  mainSplitView_->setDelegate(this);
  mainSplitView_->setVertical(true);
  mainSplitView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  desktopBrowserController_ = new TDesktopBrowserController();
  sidePane_ = new TSidePaneView(NSMakeRect(0, 0, 200, 400));
  NSView *browserView = desktopBrowserController_->view();
  browserView->setFrame(sidePane_->bounds());
  browserView->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  sidePane_->addSubview(browserView);
  desktopScrollView_ = new NSScrollView(NSMakeRect(0, 0, 600, 400));
  desktopScrollView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  desktopScrollView_->setHasVerticalScroller(true);
  desktopScrollView_->setHasHorizontalScroller(true);
  transitionContainerView_ = new NSView(NSMakeRect(0, 0, 600, 400));
  transitionContainerView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  transitionContainerView_->addSubview(desktopScrollView_);
  desktopScrollView_->release();
  // Stored under "subviews", the transition plays when a subview is added or removed through the
  // container's animator. It is retained because setDesktop and the welcome page change its type
  // and duration later.
  transitionAnimation_ = static_cast<CATransition *>(CATransition::animation()->retain());
  transitionAnimation_->setDelegate(this);
  transitionContainerView_->setAnimations(
      NSDictionary::dictionaryWithObjectsAndKeys({transitionAnimation_, NSSTR("subviews")}));
  // The desktop pane goes in first, which puts the sidebar on the right; reorderSplitViewPanes
  // swaps the two when the sidebar belongs on the left.
  mainSplitView_->addSubview(transitionContainerView_);
  transitionContainerView_->release();
  mainSplitView_->addSubview(sidePane_);
  sidePane_->release();
  mainSplitView_->setFrame(backgroundView_->bounds());
  mainSplitView_->adjustSubviews();
  backgroundView_->addSubview(mainSplitView_);
  mainSplitView_->release();
  backgroundView_->addSubview(titleBarShadowView());
  // The title bar's controller does not exist yet, which updateMode's helpers allow for with null
  // tests. That is why updateTitleBar runs again once it has been installed.
  updateMode();
  titleBarViewController_ = TTitleBarViewController::create();
  themeWindow()->setTopViewController(titleBarViewController_);
  titleBarViewController_->release();
  updateTitleBar();
  // The flag is stored as soon as the page is put up, so the page comes up by itself on the first
  // start only, whether or not the user finishes it.
  if (!loadedFirstTime()) {
    setWelcomeScreenVisibility(true);
    Prefs()->SetBooleanValue("loadedFirstTime", true);
  }
  // Observing starts last, since both handlers use views made above.
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverSelectorNameObject(this, &TMainWindowController::desktopBackgroundImageChanged,
                                        NSSTR("TDesktop.BackgroundImageChanged"), nullptr);
  center->addObserverSelectorNameObject(this, &TMainWindowController::screenParametersChanged,
                                        NSApplicationDidChangeScreenParametersNotification, nullptr);
}

// Split view and transition may outlive this object in other hands, so their delegate pointers are
// cleared before anything is released. The shared pointer is cleared just when it still names this
// controller.
TMainWindowController::~TMainWindowController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  mainSplitView_->setDelegate(nullptr);
  if (transitionAnimation_) {
    transitionAnimation_->setDelegate(nullptr);
    transitionAnimation_->release();
  }
  if (desktopView_) desktopView_->release();
  if (welcomeViewController_) welcomeViewController_->release();
  desktopBrowserController_->release();
  if (gSharedController == this) gSharedController = nullptr;
}

// ---- Desktops ----

void TMainWindowController::setDesktop(TDesktop *desktop) {
  backgroundView_->setNeedsDisplay(true);
  if (welcomeViewController_) setWelcomeScreenVisibility(false);
  const double duration = Prefs()->GetFloatValue("DesktopTransitionDuration");
  // The first desktop appears without a transition, as does showing the same one again or a
  // duration of 0. Layer backing is switched on for the transition and off again by
  // animationDidStop.
  if (activeDesktop_ && desktop != activeDesktop_ && duration > 0) {
    setLayerBackedViews(true);
    transitionAnimation_->setDuration(duration);
    if (desktop) {
      // Onward in the list the new desktop comes from below, backward from above.
      transitionAnimation_->setType(kCATransitionPush);
      TObjectArray *list = availableDesktops();
      CFIndex oldIndex = -1, newIndex = -1;
      // Going from index 1 to 3 pushes from the bottom, from 3 to 1 from the top. A desktop that
      // is not in the list keeps -1, so a new one that is not listed yet comes from the top when
      // the old one is listed.
      for (CFIndex i = 0; list && i < list->Count(); ++i) {
        if (list->GetObjectValue(i) == activeDesktop_) oldIndex = i;
        if (list->GetObjectValue(i) == desktop) newIndex = i;
      }
      transitionAnimation_->setSubtype(oldIndex > newIndex ? kCATransitionFromTop : kCATransitionFromBottom);
    } else {
      transitionAnimation_->setType(kCATransitionFade);
    }
    // Taking the scroll view out and adding it back through the animator is what sets off the
    // transition. The container holds the lasting reference, so without this retain the removal
    // would destroy the view.
    desktopScrollView_->retain();
    desktopScrollView_->removeFromSuperview();
    transitionContainerView_->animator()->addSubview(desktopScrollView_);
    desktopScrollView_->release();
  }
  // The old desktop is closed here when nothing replaces it; on a switch to another desktop this
  // method leaves it open.
  if (!desktop && activeDesktop_ && activeDesktop_->IsOpen()) activeDesktop_->Close();
  activeDesktop_ = desktop;
  // The old canvas leaves the scroll view before its reference is dropped. The document view is
  // cleared just when it is still this canvas.
  if (desktopView_) {
    if (desktopScrollView_->documentView() == desktopView_) desktopScrollView_->setDocumentView(nullptr);
    desktopView_->removeFromSuperview();
    desktopView_->release();
    desktopView_ = nullptr;
  }
  if (desktop) {
    desktopView_ = desktop->GetScreenView();
    // A desktop may have no view; then desktopView_ stays null and updateContentSize does nothing.
    // Otherwise the canvas gets its size before the scroll view takes it.
    if (desktopView_) {
      desktopView_->retain();
      updateContentSize();
      desktopScrollView_->setDocumentView(desktopView_);
    }
  }
  // The panes are put in order before the stored divider position is applied, as that position
  // depends on the sidebar's side. Both steps can change the desktop pane's width, so the canvas
  // is sized once more afterwards.
  reorderSplitViewPanes();
  restorePreferences();
  if (desktop) {
    updateContentSize();
    desktopBrowserController_->selectDesktop(desktop);
  }
  updateDocument();
  mainSplitView_->setNeedsDisplay(true);
}

// The active desktop is taken down before the list is asked for the next one, so the switch starts
// from an empty pane. For another desktop, or null, the sidebar is simply reloaded.
void TMainWindowController::unloadDesktop(TDesktop *desktop) {
  if (desktop && desktop == activeDesktop_) {
    setDesktop(nullptr);
    nextDesktop();
  }
  desktopBrowserController_->reloadDesktops();
}

void TMainWindowController::nextDesktop() {
  if (TDesktopList *list = TDesktopList::sharedList()) list->nextDesktop(nullptr);
}

// Drops the canvas and forgets the desktop without closing it, and without the transition, title
// and sidebar work that setDesktop(nullptr) does.
void TMainWindowController::unload() {
  if (desktopView_) {
    if (desktopScrollView_->documentView() == desktopView_) desktopScrollView_->setDocumentView(nullptr);
    desktopView_->removeFromSuperview();
    desktopView_->release();
    desktopView_ = nullptr;
  }
  activeDesktop_ = nullptr;
}

// Gives the canvas the pane's size before the desktop loads. A null desktop or one without a view
// is passed over.
void TMainWindowController::desktopWillLoad(TDesktop *desktop) {
  if (NSView *canvas = desktop ? desktop->GetScreenView() : nullptr) canvas->setFrame(desktopViewFrame());
}

TObjectArray *TMainWindowController::availableDesktops() const { return Globals::FindAvailableDesktops(); }

// ---- Panes ----

NSView *TMainWindowController::desktopPane() const { return transitionContainerView_; }

bool TMainWindowController::isSideBarHidden() const { return NSSplitViewUtilities::isCollapsed(mainSplitView_); }

void TMainWindowController::setSideBarHidden(bool hidden) {
  // Read before the pane collapses, because the layout that follows can store a new position
  // through splitViewDidResizeSubviews.
  const CGFloat restore = splitViewPosition();
  if (OnLeft()) NSSplitViewUtilities::setLeftPaneCollapsed(mainSplitView_, hidden, restore);
  else NSSplitViewUtilities::setRightPaneCollapsed(mainSplitView_, hidden, restore);
  if (!hidden) TsetSplitViewPosition(NSSplitViewUtilities::sliderPosition(mainSplitView_));
  Prefs()->SetBooleanValue("MainSplitViewHidden", hidden);
}

void TMainWindowController::setSideBarPosition(NSInteger position) {
  // The argument is the sidebar's width, while the split view wants the divider's coordinate from
  // the left. On the right, a width of 200 in a view of 1000 with a divider of 1 gives 799.
  const CGFloat at = OnLeft() ? CGFloat(position)
                              : mainSplitView_->bounds().size.width - CGFloat(position) -
                                    mainSplitView_->dividerThickness();
  mainSplitView_->setPositionOfDividerAtIndex(at, 0);
}

NSInteger TMainWindowController::sideBarWidth() const {
  return NSInteger(desktopBrowserController_->view()->frame().size.width);
}

void TMainWindowController::setLayerBackedViews(bool flag) {
  layerBackedViews_ = flag;
  desktopScrollView_->setWantsLayer(flag);
  backgroundView_->setWantsLayer(flag);
  transitionContainerView_->setWantsLayer(flag);
}

void TMainWindowController::reorderSplitViewPanes() {
  // Read before the panes are taken out, as removing them disturbs the layout; the same value is
  // set again at the end.
  const CGFloat position = NSSplitViewUtilities::sliderPosition(mainSplitView_);
  NSView *side = nullptr;
  NSView *desk = nullptr;
  // The sidebar is known by its exact class and not by its place, since the place is what may be
  // wrong. A subclass of TSidePaneView would be taken for the desktop pane.
  for (NSView *pane : mainSplitView_->subviewList()) {
    if (typeid(*pane) == typeid(TSidePaneView)) side = pane;
    else desk = pane;
  }
  if (!side || !desk) return;
  const bool left = OnLeft();
  if ((mainSplitView_->subviewList().front() == side) == left) return;
  // The split view holds the panes' lasting references, so without these retains the removal would
  // destroy them before they are added back.
  side->retain();
  desk->retain();
  side->removeFromSuperview();
  desk->removeFromSuperview();
  mainSplitView_->addSubview(left ? side : desk);
  mainSplitView_->addSubview(left ? desk : side);
  side->release();
  desk->release();
  mainSplitView_->adjustSubviews();
  mainSplitView_->setPositionOfDividerAtIndex(position, 0);
}

void TMainWindowController::updateBrowserPosition() {
  reorderSplitViewPanes();
  updateContentSize();
  desktopBrowserController_->updateContentInset();
  mainSplitView_->adjustSubviews();
}

void TMainWindowController::reloadBrowser() {
  desktopBrowserController_->reloadDesktops();
  desktopBrowserController_->updateContentInset();
  // A desktop shown before the list had it (a new one) gets its row selected now.
  if (activeDesktop_) desktopBrowserController_->selectDesktop(activeDesktop_);
}

// Both limits are widths of the sidebar. The two constrain methods turn them into divider
// coordinates for the side it is on.
CGFloat TMainWindowController::minimumSplitViewPosition() const {
  return TDesktopApplication::isBrowserListMode() ? 92 : 128;
}

CGFloat TMainWindowController::maximumSplitViewPosition() const {
  return TDesktopApplication::isBrowserListMode() ? 200 : 300;
}

// Works once. Until the flag is set, splitViewDidResizeSubviews ignores layout changes, so the
// first layouts cannot overwrite the stored position. The flag is set before the divider moves, so
// that this move is already handled.
void TMainWindowController::restorePreferences() {
  if (didRestorePreferences_) return;
  didRestorePreferences_ = true;
  if (!Prefs()->GetBooleanValue("MainSplitViewHidden")) mainSplitView_->setPositionOfDividerAtIndex(splitViewPosition(), 0);
}

std::optional<CGFloat> TMainWindowController::splitViewConstrainMinCoordinate(NSSplitView *split, CGFloat, NSInteger) {
  // On the right the limits trade places, as the widest sidebar means the smallest coordinate. In
  // a view of 1000 outside list mode, the divider runs from 1000 - 300 = 700 to 1000 - 128 = 872.
  if (OnLeft()) return minimumSplitViewPosition();
  return split->bounds().size.width - maximumSplitViewPosition();
}

std::optional<CGFloat> TMainWindowController::splitViewConstrainMaxCoordinate(NSSplitView *split, CGFloat, NSInteger) {
  if (OnLeft()) return maximumSplitViewPosition() - split->dividerThickness();
  return split->bounds().size.width - minimumSplitViewPosition();
}

// The sidebar alone may collapse. It is found by its place in the list, so this relies on the
// order reorderSplitViewPanes keeps.
std::optional<bool> TMainWindowController::splitViewCanCollapseSubview(NSSplitView *split, NSView *subview) {
  const auto &panes = split->subviewList();
  if (panes.size() < 2) return false;
  return subview == panes[OnLeft() ? 0 : 1];
}

bool TMainWindowController::splitViewResizeSubviewsWithOldSize(NSSplitView *split, NSSize) {
  // Answers false with nothing laid out while a pane is missing, as happens during construction
  // and reordering.
  const auto &panes = split->subviewList();
  if (panes.size() < 2) return false;
  const NSRect f = split->bounds();
  const CGFloat t = split->dividerThickness();
  const bool collapsed = NSSplitViewUtilities::isCollapsed(split);
  if (OnLeft()) {
    NSView *side = panes[0], *desk = panes[1];
    // The sidebar takes its greatest width at every layout.
    const CGFloat width = collapsed ? 0 : maximumSplitViewPosition() - t;
    // Outside list mode with a divider of 1, the sidebar is 299 wide and the desktop pane starts
    // at 300. A collapsed sidebar has width 0 and the pane starts after the divider.
    side->setHidden(collapsed);
    side->setFrame(NSMakeRect(0, 0, width, f.size.height));
    desk->setFrame(NSMakeRect(width + t, 0, std::max<CGFloat>(0, f.size.width - t - width), f.size.height));
    return true;
  }
  NSView *desk = panes[0], *side = panes[1];
  // Zero means no width is known yet. The remembered width then carries over from layout to
  // layout, so a window resize changes the desktop pane and leaves the sidebar alone.
  if (browserPaneWidth_ == 0) browserPaneWidth_ = side->frame().size.width;
  // A sidebar past the limit is brought back: with a divider of 1, a width above 299 gives an
  // extent of 301 and so a width of 300. Otherwise a remembered 210 gives 211 and again 210.
  const CGFloat extent = side->frame().size.width > maximumSplitViewPosition() - t ? maximumSplitViewPosition() + t
                                                                                   : browserPaneWidth_ + t;
  const CGFloat width = collapsed ? 0 : extent - t;
  side->setHidden(collapsed);
  side->setFrame(NSMakeRect(f.size.width - width, 0, width, f.size.height));
  desk->setFrame(NSMakeRect(0, 0, std::max<CGFloat>(0, f.size.width - t - width), f.size.height));
  return true;
}

void TMainWindowController::splitViewDidResizeSubviews(NSNotification *) {
  if (!didRestorePreferences_) return;
  updateContentSize();
  const bool collapsed = NSSplitViewUtilities::isCollapsed(mainSplitView_);
  // Positions from a mode change are not the user's choice, and a collapsed sidebar has no
  // position worth keeping, so neither is stored.
  if (!updatingMode_ && !collapsed) TsetSplitViewPosition(NSSplitViewUtilities::sliderPosition(mainSplitView_));
  const auto &panes = mainSplitView_->subviewList();
  if (panes.size() >= 2) browserPaneWidth_ = panes[OnLeft() ? 0 : 1]->frame().size.width;
  Prefs()->SetBooleanValue("MainSplitViewHidden", collapsed);
}

// ---- Mode, place and size ----

void TMainWindowController::updateMode() {
  updatingMode_ = true;
  // Read at the start, because the layouts below can reach splitViewDidResizeSubviews, which
  // writes this same preference. The value is applied once the window has its size.
  const bool sideBarHidden = Prefs()->GetBooleanValue("MainSplitViewHidden");
  NSWindow *w = window();
  // Neither the window nor this controller goes away when the window closes
  // (window mode 4 closes it whenever the tray icon is clicked again).
  w->setReleasedWhenClosed(false);
  setReleasedWhenClosed(false);
  setDrawsBackground(true);
  attachOffset(2);
  const int32_t mode = Mode();
  if (mode == 4) {
    setBehavior(kCloseOnDeactivation);
    setFadeDuration(0.15);
    // It shows when it hangs under the status item.
    w->orderOut(nullptr);
  } else {
    setFadeDuration(0);
    setBehavior(kCloseNever);
    // Leaving the status item removes the arrow and the self-retain; outside mode 4 nothing may
    // pull the window back under it.
    detach();
    // Mode 4 leaves the window ordered out until it is attached, so it has to be brought back when
    // that mode ends.
    if (previousMode_ == 4) w->orderFront(nullptr);
  }
  if (mode == 1) {
    w->setHasShadow(false);
    w->setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorTransient);
    // One level above the desktop icons, so the window covers them while ordinary windows still
    // cover it.
    w->setLevel(kCGDesktopIconWindowLevel + 1);
    w->setMovableByWindowBackground(false);
  } else if (mode == 3) {
    w->setHasShadow(true);
    w->setCollectionBehavior(NSWindowCollectionBehaviorDefault);
    w->setLevel(NSNormalWindowLevel);
    w->setMinSize(NSMakeSize(400, 400));
    // TMainWindowBackgroundView::mouseDown tests this setting before it lets a click start a move.
    w->setMovableByWindowBackground(true);
  } else if (mode == 4) {
    w->setHasShadow(true);
    w->setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorTransient);
    w->setLevel(NSNormalWindowLevel);
    w->setMovableByWindowBackground(false);
  }
  // The place comes first, since the sidebar and the title bar are laid out from the window's
  // size.
  updatePosition();
  updateDocument();
  mainSplitView_->adjustSubviews();
  setSideBarHidden(sideBarHidden);
  updateTitleBar();
  if (mode != 4) {
    if (!w->isVisible()) w->orderFront(nullptr);
    fadeIn(true);
  }
  // Cleared only after the last layout step, because storeFrame and the divider handler rely on it
  // to ignore the changes made above.
  updatingMode_ = false;
  previousMode_ = mode;
}

std::optional<NSRect> TMainWindowController::storedFrame() const {
  NSString *text = NSUserDefaults::standardUserDefaults()->stringForKey(mainWindowFrameKey());
  const std::optional<NSRect> frame = RectFromStoredString(text);
  if (!frame) return std::nullopt;
  // A frame on no screen (a display that is gone) is as good as none.
  for (NSObject *object : *NSScreen::screens()) {
    // An overlap with a single screen is enough here; a window that is partly outside is left to
    // keepOnScreen.
    if (NSIntersectsRect(static_cast<NSScreen *>(object)->frame(), *frame)) return frame;
  }
  return std::nullopt;
}

// 0.25 * 2.75 is 0.6875 of the main screen, but not less than 1046 x 586. A screen of 2560 x 1440
// gives 1760 x 990; one of 1440 x 900 gives 990 x 618, of which the width is raised to 1046.
NSSize TMainWindowController::defaultContentSize() const {
  NSScreen *main = NSScreen::mainScreen();
  const NSSize s = main ? main->frame().size : NSMakeSize(1440, 900);
  return NSMakeSize(std::max<CGFloat>(1046, std::floor(s.width * 0.25 * 2.75)),
                    std::max<CGFloat>(586, std::floor(s.height * 0.25 * 2.75)));
}

// In mode 1 the chosen display counts even when the window now stands on another one, which lets
// keepOnScreen bring it back.
NSScreen *TMainWindowController::homeScreen() const {
  if (Mode() == 1) return DesktopModeScreen();
  NSScreen *screen = window()->screen();
  return screen ? screen : NSScreen::mainScreen();
}

void TMainWindowController::updatePosition() {
  NSWindow *w = window();
  const int32_t mode = Mode();
  if (mode == 1) {
    NSScreen *screen = DesktopModeScreen();
    if (screen) w->setFrame(screen->frame(), true);
  } else if (mode == 3) {
    if (const std::optional<NSRect> stored = storedFrame()) {
      w->setFrame(*stored, true);
    } else {
      // With no stored frame, the sidebar's stored position starts afresh as well. The size is set
      // before centring, which depends on it.
      TsetSplitViewPosition(200);
      const NSSize size = defaultContentSize();
      w->setFrame(NSMakeRect(w->frame().origin.x, w->frame().origin.y, size.width, size.height), true);
      w->center();
    }
  } else if (mode == 4) {
    if (const std::optional<NSRect> stored = storedFrame()) {
      w->setFrame(*stored, true);
    } else {
      const NSSize size = defaultContentSize();
      w->setFrame(NSMakeRect(w->frame().origin.x, w->frame().origin.y, size.width, size.height), true);
      // A detached window remembers this request and is centred and constrained when it is
      // attached. With a stored frame no request is made, so its x is kept and the alignment sets
      // just the y.
      reposition();
    }
  }
  updateContentSize();
  // Last, as it judges the frame chosen above; a stored frame may fit its screen only in part.
  keepOnScreen();
}

void TMainWindowController::updateDocument() {
  NSWindow *w = window();
  if (activeDesktop_) {
    w->setTitle(activeDesktop_->GetTitle() ? NSString::fromCF(activeDesktop_->GetTitle()) : NSSTR(""));
    w->setRepresentedURL(activeDesktop_->GetFolderPath()
                             ? NSURL::fileURLWithPath(NSString::fromCF(activeDesktop_->GetFolderPath()))
                             : nullptr);
  } else {
    w->setTitle(NSSTR("Vururere"));
    w->setRepresentedURL(nullptr);
  }
  if (titleBarViewController_) titleBarViewController_->view()->setNeedsDisplay(true);
  if (titleBarViewController_ && titleBarViewController_->documentView())
    titleBarViewController_->documentView()->setNeedsDisplay(true);
}

void TMainWindowController::updateTitleBar() {
  const int32_t mode = Mode();
  const bool favorites = Prefs()->GetBooleanValue("EnableFavoritesBar");
  const bool arrowBelow = mode == 4 && themeWindow()->hangsAbove();
  // Edge 1 is the top and edge 3 the bottom. The arrow's 9 points move from one to the other with
  // the side the window hangs on.
  themeWindow()->setContentBorderThicknessForEdge(TopBorderForMode(mode, arrowBelow), 1);
  themeWindow()->setContentBorderThicknessForEdge(arrowBelow ? kArrowHeight : 0, 3);
  if (mode == 1) titleBarShadowView()->setHidden(!favorites);
  else titleBarShadowView()->setHidden(false);
  if (!titleBarViewController_) return;
  titleBarViewController_->setFavoritesBarHidden(!favorites);
  NSView *bar = titleBarViewController_->view();
  const NSRect f = window()->frame();
  const CGFloat top = TopBorderForMode(mode, arrowBelow);
  // The origin is at the bottom left, so the bar starts its own height below the top: a window 600
  // high with a border of 33 puts it at 567. Without a border the bar has no height and is hidden.
  bar->setFrame(NSMakeRect(0, f.size.height - top, f.size.width, top));
  bar->setHidden(top == 0);
  titleBarViewController_->update();
  titleBarViewController_->setFavoritesBarHidden(!favorites);
  titleBarViewController_->setDocumentViewContentOffset(mode == 4 && !arrowBelow ? NSMakePoint(0, -4) : NSMakePoint(0, 0));
  // This method runs at each resize, so the old buttons are removed before new ones are added.
  // Mode 3 alone gets them.
  themeWindow()->removeStandardButtons();
  if (mode == 3) themeWindow()->addStandardButtons(bar, NSMakePoint(8, 5), NSWindowStyleMaskUtilityWindow);
  // The favorites bar and the document view exclude each other, and mode 1 shows no document view
  // at all.
  titleBarViewController_->setDocumentViewHidden(mode == 1 ? true : favorites);
  // The shadow lies under the top border.
  NSView *content = backgroundView_;
  titleBarShadowView()->setFrame(NSMakeRect(0, content->bounds().size.height - 12, content->bounds().size.width, 12));
}

NSRect TMainWindowController::desktopViewFrame() const {
  // The canvas fills the desktop pane's visible area.
  const NSSize size = desktopScrollView_->contentSize();
  return NSMakeRect(0, 0, size.width, size.height);
}

void TMainWindowController::updateContentSize() {
  if (!desktopView_) return;
  desktopView_->setFrame(desktopViewFrame());
}

// ---- Persistence ----

NSString *TMainWindowController::mainWindowFrameKey() const {
  // A main screen with display number 1 gives "mainWindowFrame.1.windowMode" in mode 3, so modes
  // and displays keep separate frames.
  const int32_t mode = Mode();
  if (mode == 3 || mode == 4)
    return NSStringFromStdString("mainWindowFrame." + std::string(ScreenID(NSScreen::mainScreen())->UTF8String()) +
                                 ModeSuffix(mode));
  return NSSTR("desktopWindowFrame");
}

// Null outside modes 1, 3 and 4; then nothing is stored and splitViewPosition answers its default.
// The display is the one the window is on, with the main screen as substitute.
NSString *TMainWindowController::splitViewPositionKey() const {
  const char *suffix = ModeSuffix(Mode());
  if (!suffix) return nullptr;
  NSScreen *screen = window()->screen() ? window()->screen() : NSScreen::mainScreen();
  return NSStringFromStdString("splitViewPosition." + std::string(ScreenID(screen)->UTF8String()) + suffix);
}

CGFloat TMainWindowController::splitViewPosition() const {
  NSString *key = splitViewPositionKey();
  NSObject *value = key ? NSUserDefaults::standardUserDefaults()->objectForKey(key) : nullptr;
  if (auto *number = value ? value->as<NSNumber>() : nullptr) return number->doubleValue();
  // Also reached when the stored value is not a number. The result is a divider coordinate and not
  // a width, so in a view of 1000 with the sidebar on the right the default is 800.
  return OnLeft() ? 200 : mainSplitView_->bounds().size.width - 200;
}

void TMainWindowController::TsetSplitViewPosition(CGFloat position) {
  NSString *key = splitViewPositionKey();
  if (!key) return;
  // The fraction is cut off: 200.7 is stored as 200.
  NSUserDefaults::standardUserDefaults()->setObjectForKey(NSNumber::numberWithInteger(NSInteger(position)), key);
}

void TMainWindowController::storeFrame() {
  // The frame of a hidden window is not the user's choice either, such as one sized in mode 4
  // before it hangs under the status item.
  if (updatingMode_ || !window()->isVisible()) return;
  NSUserDefaults::standardUserDefaults()->setObjectForKey(StringFromRect(window()->frame()), mainWindowFrameKey());
}

void TMainWindowController::activationChanged() { desktopBrowserController_->view()->setNeedsDisplay(true); }

// ---- The welcome page ----

bool TMainWindowController::loadedFirstTime() const { return Prefs()->GetBooleanValue("loadedFirstTime"); }

void TMainWindowController::setWelcomeScreenVisibility(bool visible) {
  if (visible) {
    // A page that is already up is just refreshed; a second controller would replace the pointer
    // to the first and leave it unreleased.
    if (welcomeViewController_) {
      welcomeViewController_->reload();
      return;
    }
    // The title is saved first because setDesktop forgets the desktop. That call also has to come
    // before the page's controller is made, since setDesktop dismisses a page it finds.
    if (activeDesktop_) {
      if (activeDesktop_->GetTitle())
        Prefs()->SetStringValue("CurrentDesktop", CFStringToStdString(activeDesktop_->GetTitle()));
      setDesktop(nullptr);
      reloadBrowser();
    }
    welcomeViewController_ = new TWelcomeViewController();
    NSView *page = welcomeViewController_->view();
    page->setFrame(transitionContainerView_->bounds());
    page->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    transitionAnimation_->setType(kCATransitionFade);
    transitionContainerView_->animator()->addSubview(page);
    return;
  }
  if (!welcomeViewController_) return;
  transitionAnimation_->setType(kCATransitionPush);
  transitionAnimation_->setSubtype(kCATransitionFromLeft);
  transitionAnimation_->setDuration(0.5);
  // Removed through the animator so that the push set above is played. The cleared pointer makes a
  // second call return early.
  welcomeViewController_->view()->animator()->removeFromSuperview();
  welcomeViewController_->release();
  welcomeViewController_ = nullptr;
}

// Asks the list to restore a desktop and does not remove the page itself; the page goes when
// setDesktop runs.
void TMainWindowController::welcomeViewDone(NSObject *) {
  if (TDesktopList *list = TDesktopList::sharedList()) list->restoreDesktop();
}

// ---- The window ----

void TMainWindowController::windowDidResignKey(NSNotification *notification) {
  // A floating window leaves no group open behind it.
  if (Mode() == 1) TGroupObjectLayer::CloseForWindowResignation();
  TContextualMenuBarWindowController::windowDidResignKey(notification);
}

void TMainWindowController::windowDidResize(NSNotification *notification) {
  // The base class may realign the window first, so the title bar is laid out and the frame stored
  // from the settled result.
  TContextualMenuBarWindowController::windowDidResize(notification);
  updateTitleBar();
  storeFrame();
}

void TMainWindowController::windowDidMove(NSNotification *) { storeFrame(); }

void TMainWindowController::windowWillClose(NSNotification *notification) {
  TContextualMenuBarWindowController::windowWillClose(notification);
  // In mode 3, closing the window hides the whole program instead of ending it.
  if (Mode() == 3 && NSApp) NSApp->hide(nullptr);
}

void TMainWindowController::windowDidFadeOut() {
  TContextualMenuBarWindowController::windowDidFadeOut();
  // The status item is updated after the fade has ended, when the window is really gone.
  if (Mode() == 4) StatusItem::UpdateStatusBarItem();
}

// Runs the whole mode setup again, because the screen decides the window's place as well as the
// keys for its stored frame and divider.
void TMainWindowController::screenParametersChanged(NSNotification *) { updateMode(); }

void TMainWindowController::desktopBackgroundImageChanged(NSNotification *notification) {
  NSObject *object = notification ? notification->object() : nullptr;
  auto *wrapper = object ? object->as<NSObjectWrapper>() : nullptr;
  TDesktop *desktop = Unwrap(wrapper);
  // The window's background shows the active desktop, so just that one needs a redraw, while the
  // sidebar's picture is updated for whichever desktop changed. An object that is no wrapper of a
  // desktop changes nothing.
  if (desktop && desktop == activeDesktop_) backgroundView_->setNeedsDisplay(true);
  if (desktop) desktopBrowserController_->updateDesktopImage(desktop);
}

void TMainWindowController::animationDidStop(CAAnimation *, bool finished) {
  // A transition cut short by a newer one reports that it did not finish, and the layers stay on
  // for its successor.
  if (finished) setLayerBackedViews(false);
}

// ---- The desktops' UI delegate ----

bool TMainWindowController::desktopWillOpen(NSObjectWrapper *wrapper) {
  // A wrapper without a desktop comes out as null, which setDesktop takes as a request to show
  // none.
  setDesktop(Unwrap(wrapper));
  return true;
}

bool TMainWindowController::desktopWillUpdateImage(NSObjectWrapper *wrapper) {
  TDesktop *desktop = Unwrap(wrapper);
  auto *screen = desktop ? dynamic_cast<TSpriteCanvas *>(desktop->GetScreen()) : nullptr;
  // A canvas that has not been sized yet, such as that of a desktop not shown so far, borrows the
  // pane's size for its picture. One with a size keeps it.
  if (screen && CGRectIsEmpty(screen->GetViewRect())) screen->UpdateViewRect(desktopViewFrame());
  return true;
}

bool TMainWindowController::desktopDidUpdateImage(NSObjectWrapper *wrapper) {
  if (TDesktop *desktop = Unwrap(wrapper)) desktopBrowserController_->updateDesktopImage(desktop);
  return true;
}

bool TMainWindowController::desktopDirectoryChangedAvailability(NSObjectWrapper *wrapper) {
  unloadDesktop(Unwrap(wrapper));
  return true;
}

bool TMainWindowController::desktopDidRelocate(NSObjectWrapper *) {
  reloadBrowser();
  return true;
}

bool TMainWindowController::desktopEditAsWindow(NSObjectWrapper *wrapper) {
  if (TDesktop *desktop = Unwrap(wrapper)) TDesktopInfoController::openWithDesktopAsWindow(desktop);
  return true;
}

bool TMainWindowController::desktopEditAsPopover(NSObjectWrapper *wrapper, NSRect positioningRect,
                                                 NSView *positioningView, uint32_t preferredEdge) {
  if (TDesktop *desktop = Unwrap(wrapper))
    TDesktopInfoController::openWithDesktopAsPopover(desktop, positioningRect, positioningView, preferredEdge);
  return true;
}

std::optional<bool> TMainWindowController::desktopShouldUpdateThumbnail(NSObjectWrapper *) {
  // Holds thumbnail updates back while a drag selection is being tracked.
  return !TDragSelectionWindowController::isTracking();
}

std::optional<bool> TMainWindowController::desktopIsThumbnailLatentlyVisible(NSObjectWrapper *) {
  // Thumbnails count as visible when the browser is in its mode 1 and itself on view; in another
  // mode the answer is false even if the sidebar is open.
  return desktopBrowserController_->browserMode() == 1 && desktopBrowserController_->isVisible();
}

NSObject *TMainWindowController::desktopDisplaySmartGroup(NSObjectWrapper *, NSViewController *editor, NSDictionary *, NSRect,
                                       NSView *positioningView, uint32_t) {
  // The editor goes into a panel placed by the positioning view; the rectangle and the edge passed
  // in are not used.
  return TSmartGroupInfoController::showInPanel(editor, positioningView);
}
