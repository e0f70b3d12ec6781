/*
 * Keeps a transparent window stretched over one display, with the sprite canvas as its content,
 * and limits its input shape to the visible sprites or, once faded out, to thin lines at the
 * edges. Draws, finished fades, display changes and new edge lines all end in updateInputShape,
 * which gets the shape from InputShapeFor and hands it to the window only when it differs.
 */
#include "TMainWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>

#include <cmath>

#include "CocoaScreenUtilities.h"
#include "Globals.h"
#include "USpriteCoreAnimation.h"
#include "CocoaViewUtilities.h"
#include "SCCanvasView.h"
#include "TPreferencesUnit.h"
#include "UScreen.h"

TMainWindow::TMainWindow() : NSTransparentWindow(NSZeroRect) {}

void TMainWindow::updateDisplay() {
  TPreferenceHandler *prefs = TScreen::Preferences();
  if (!prefs->ContainsValue("currentDisplayID")) {
    NSWindowUtilities::makeFullScreen(this);
    return;
  }
  const auto display = uint32_t(prefs->GetIntegerValue("currentDisplayID"));
  // The stored number is not rewritten, so the window returns to the chosen display when a later
  // change of the screen parameters finds it again.
  if (!NSScreenUtilities::screenForDisplay(display)) {
    // A display that is gone: the primary one (the first of the screens).
    NSArray *screens = NSScreen::screens();
    if (screens && screens->count() > 0) {
      NSWindowUtilities::makeFullScreenInDisplay(
          this, NSScreenUtilities::displayID(static_cast<NSScreen *>(screens->objectAtIndex(0))));
      return;
    }
  }
  NSWindowUtilities::makeFullScreenInDisplay(this, display);
}

TMainWindowController::TMainWindowController(NSWindow *) : NSFadeWindowController(new TMainWindow()) {
  TMainWindow *window = mainWindow();
  window->release();  // the controller holds it
  // The window starts from a zero rect, so the canvas gets its real size only when updateDisplay
  // stretches the window. The reference from new is kept until the destructor.
  canvasView_ = new TSpriteCanvasView(window->contentView()->bounds());
  canvasView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  window->setContentView(canvasView_);
  window->setDelegate(this);
  window->setAcceptsMouseMovedEvents(true);
  window->setLevel(NSDockWindowLevel);
  window->updateDisplay();
  screen_ = TScreen::Create(canvasView_, CanvasOptionSet(kCanvasOptionAllowMouseEventsInBackground) |
                                             CanvasOptionSet(kCanvasOptionRedrawDragTracking));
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
    // The handler captures a bare pointer to this controller. Cleared first, it cannot be called
    // later if something else still holds the screen.
    screen_->SetDrawnHandler(nullptr);
    screen_->Release();
  }
  if (canvasView_) canvasView_->release();
}

TMainWindow *TMainWindowController::mainWindow() const { return static_cast<TMainWindow *>(window()); }

void TMainWindowController::screenParametersChanged(NSNotification *) {
  // The window is resized first because the input shape is computed from its frame.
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
  if (orientations == edgeLines_) return;
  edgeLines_ = orientations;
  updateInputShape();
}

std::vector<NSRect> TMainWindowController::InputShapeFor(NSSize window, const std::vector<CGRect> &sprites,
                                                         bool showing, bool fadedOut, const std::vector<int> &edges) {
  std::vector<NSRect> shape;
  if (showing) {
    // Sprite frames count y from the opposite side, so each is turned over: in a window 900 high,
    // a sprite at y 10 with height 50 gets y 900 - 60 = 840.
    for (const CGRect &r : sprites)
      shape.push_back(NSMakeRect(r.origin.x, window.height - CGRectGetMaxY(r), r.size.width, r.size.height));
  }
  // Each line is one unit thick and lies inside the window: at width 1440 the one for orientation
  // 1 starts at 1439.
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
  // A window in the middle of a fade still has some alpha, so its sprites stay in the shape.
  const std::vector<NSRect> shape = InputShapeFor(w->frame().size, screen_->GetVisibleSpriteFrames(),
                                                  w->alphaValue() > 0, isFadedOut() && !isFadedIn(), edgeLines_);
  const std::vector<NSRect> current = w->inputShape();
  // The sizes are compared first because std::equal reads as many elements of current as shape
  // has.
  const bool same = shape.size() == current.size() &&
                    std::equal(shape.begin(), shape.end(), current.begin(),
                               [](const NSRect &a, const NSRect &b) { return NSEqualRects(a, b); });
  if (!same) w->setInputShape(shape);
}
