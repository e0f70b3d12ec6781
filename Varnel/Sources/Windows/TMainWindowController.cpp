/*
 * Covers one display with a transparent window, puts the dock canvas in it and decides where the
 * window takes the mouse. The constructor makes the window, the view and the canvas in that order.
 * From then on drawings, finished fades, display changes and new edge lines lead to
 * updateInputShape, which works out the input and crossing rectangles from the canvas and passes
 * on those that changed. The shared animation overlay is shown and hidden as the fades begin.
 */
#include "Windows/TMainWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>

#include <algorithm>
#include <cmath>

#include "CocoaScreenUtilities.h"
#include "App/Globals.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "CocoaViewUtilities.h"
#include "SCCanvasView.h"
#include "Popovers/TDockInfoController.h"
#include "Docks/UDock.h"
#include "TPreferencesUnit.h"
#include "DockSupport/UScreen.h"

TMainWindow::TMainWindow() : NSTransparentWindow(NSZeroRect) {}

void TMainWindow::updateDisplay() {
  coverDisplay();
  // The docks have their places on the display now; the settings of one
  // go with it (to another display too).
  if (TDockInfoController *settings = TDockInfoController::sharedController()) settings->reposition();
}

void TMainWindow::coverDisplay() {
  TPreferenceHandler *prefs = TScreen::Preferences();
  if (!prefs->ContainsValue("currentDisplayID")) {
    NSWindowUtilities::makeFullScreen(this);
    return;
  }
  const auto display = uint32_t(prefs->GetIntegerValue("currentDisplayID"));
  if (!NSScreenUtilities::screenForDisplay(display)) {
    // A display that is gone: the primary one (the first of the screens).
    NSArray *screens = NSScreen::screens();
    if (screens && screens->count() > 0) {
      NSWindowUtilities::makeFullScreenInDisplay(
          this, NSScreenUtilities::displayID(static_cast<NSScreen *>(screens->objectAtIndex(0))));
      return;
    }
  }
  // Reached for a display that is present, and also with the stored number of a missing one when
  // no screens are listed.
  NSWindowUtilities::makeFullScreenInDisplay(this, display);
}

TMainWindowController::TMainWindowController(NSWindow *) : NSFadeWindowController(new TMainWindow()) {
  TMainWindow *window = mainWindow();
  window->release();  // the controller holds it
  canvasView_ = new TSpriteCanvasView(window->contentView()->bounds());
  canvasView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  window->setContentView(canvasView_);
  window->setDelegate(this);
  window->setAcceptsMouseMovedEvents(true);
  window->setLevel(NSDockWindowLevel);
  // The window takes its size before the canvas is created; the view follows through its
  // autoresizing mask.
  window->updateDisplay();
  screen_ = TScreen::Create(canvasView_, CanvasOptionSet(kCanvasOptionAllowMouseEventsInBackground) |
                                             CanvasOptionSet(kCanvasOptionRedrawDragTracking));
  // A drawing can change which sprites are visible, so the input shape is worked out again after
  // each one.
  screen_->SetDrawnHandler([this] { updateInputShape(); });
  screen_->SetNeedsDisplay();
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &TMainWindowController::screenParametersChanged, NSApplicationDidChangeScreenParametersNotification,
      nullptr);
  showWindowWithDuration(0);
}

TMainWindowController::~TMainWindowController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (screen_) {
    // The handler captures this, and the canvas may outlive the release below if others hold it.
    screen_->SetDrawnHandler(nullptr);
    screen_->Release();
  }
  if (canvasView_) canvasView_->release();
}

// The cast holds because the constructor makes the window a TMainWindow.
TMainWindow *TMainWindowController::mainWindow() const { return static_cast<TMainWindow *>(window()); }

void TMainWindowController::windowDidChangeScreen(NSNotification *) {
  // screen_ is still null while the constructor places the window, which already has this
  // controller as its delegate.
  if (screen_) screen_->HandleDisplayChanged();
}

void TMainWindowController::screenParametersChanged(NSNotification *) {
  // The window is resized first, since the input shape is computed from its frame.
  if (mainWindow()) mainWindow()->updateDisplay();
  updateInputShape();
}

// The overlay of the docks' animations follows the window; it joins the
// program with the animations.
// The overlay of tags and magnified items goes with the docks.
void TMainWindowController::windowWillFadeIn() {
  NSFadeWindowController::windowWillFadeIn();
  if (TSpriteCoreAnimation *overlay = Globals::SpriteAnimation) overlay->showWindow(nullptr);
}

void TMainWindowController::windowWillFadeOut() {
  NSFadeWindowController::windowWillFadeOut();
  if (TSpriteCoreAnimation *overlay = Globals::SpriteAnimation) overlay->hideWindow();
}

void TMainWindowController::windowDidFadeIn() {
  NSFadeWindowController::windowDidFadeIn();
  updateInputShape();
}

void TMainWindowController::windowDidFadeOut() {
  NSFadeWindowController::windowDidFadeOut();
  updateInputShape();
}

void TMainWindowController::setEdgeLines(const std::vector<int> &orientations) {
  // Order counts here: {0, 3} after {3, 0} is taken as a change.
  if (orientations == edgeLines_) return;
  edgeLines_ = orientations;
  updateInputShape();
}

namespace {

// Canvas rectangles (top left origin) in the window's base coordinates.
std::vector<NSRect> BaseRects(NSSize window, const std::vector<CGRect> &rects) {
  std::vector<NSRect> base;
  base.reserve(rects.size());
  // Flips each rectangle to a bottom left origin. In a window 900 high, a frame at y 100 with
  // height 50 ends at 150, so its base y is 900 - 150 = 750.
  for (const CGRect &r : rects)
    base.push_back(NSMakeRect(r.origin.x, window.height - CGRectGetMaxY(r), r.size.width, r.size.height));
  return base;
}

bool SameRects(const std::vector<NSRect> &a, const std::vector<NSRect> &b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const NSRect &x, const NSRect &y) { return NSEqualRects(x, y); });
}

}  // namespace

// Sprites and edge lines are added independently, so a faded window that still shows something
// gets both. In a 1000 by 800 window, edge 1 gives a line at x 999, 1 wide and 800 high; edge 3
// gives one at y 0, 1000 wide and 1 high. Other orientations than 0, 1 and 3 add nothing.
std::vector<NSRect> TMainWindowController::InputShapeFor(NSSize window, const std::vector<CGRect> &sprites,
                                                         bool showing, bool fadedOut, const std::vector<int> &edges) {
  std::vector<NSRect> shape;
  if (showing) shape = BaseRects(window, sprites);
  if (fadedOut) {
    for (int orientation : edges) {
      if (orientation == 0) shape.push_back(NSMakeRect(0, 0, 1, window.height));
      if (orientation == 1) shape.push_back(NSMakeRect(window.width - 1, 0, 1, window.height));
      if (orientation == 3) shape.push_back(NSMakeRect(0, 0, window.width, 1));
    }
  }
  return shape;
}

void TMainWindowController::updateInputShape() {
  NSWindow *w = window();
  if (!w || !screen_) return;
  // A window faded to an opacity of 0.2 still counts as showing and takes clicks on its sprites.
  const bool showing = w->alphaValue() > 0;
  // If both states report true, the window counts as faded in and gets no edge lines.
  const bool fadedOut = isFadedOut() && !isFadedIn();
  const std::vector<NSRect> shape =
      InputShapeFor(w->frame().size, screen_->GetVisibleSpriteFrames(), showing, fadedOut, edgeLines_);
  if (!SameRects(shape, w->inputShape())) w->setInputShape(shape);
  // Moving inside an item changes nothing: only crossing into or out of one
  // needs to reach the canvas. A drag follows every move, and without input
  // (a popover open) nothing does.
  const bool crossingsOnly =
      showing && !fadedOut && screen_->IsInputEnabled() && !screen_->CursorState().dragging;
  // An empty list replaces the rectangles set earlier, so the limit to crossings ends when its
  // conditions do.
  const std::vector<NSRect> crossings =
      crossingsOnly ? BaseRects(w->frame().size, screen_->GetItemTrackingFrames()) : std::vector<NSRect>();
  if (!SameRects(crossings, w->crossingRects())) w->setCrossingRects(crossings);
}
