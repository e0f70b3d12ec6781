// The application controller's main window and the visibility of all docks:
// fading the window in and out with the pointer, the modifier key that holds
// it, drags from other applications, popovers and full-screen applications.
// The decision timer is armed by a movement over the window's input shape,
// by the application resigning, and by the docks showing at start or at an
// edge, and fires once; it looks again only while the pointer holds docks
// out at their edge, so nothing runs with the pointer resting elsewhere.

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include "App/Globals.h"
#include "SCAnimator.h"
#include "SCTag.h"
#include "App/TAppController.h"
#include "TArrayUnit.h"
#include "Windows/TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "Docks/UDock.h"
#include "Docks/UProcessDock.h"
#include "Docks/UDockProtocols.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "DockSupport/UWorkspace.h"

namespace {

constexpr double kRetryDelay = 0.05;
constexpr double kFadedOutDelay = 0.2;
constexpr CGFloat kDragEdgeMargin = 92;

// The dock's preferences, also before the application has its handler.
TPreferenceHandler *DockPrefs() { return TScreen::Preferences(); }

// "interruptHidingKeyModifier": 0 Option, 1 Control, 2 Command, 3 Shift. Any
// other value names no modifier state, so the modifier never holds the docks.
NSEventModifierFlags InterruptModifierMask() {
  switch (DockPrefs()->GetIntegerValue("interruptHidingKeyModifier")) {
    case 0: return NSEventModifierFlagOption;
    case 1: return NSEventModifierFlagControl;
    case 2: return NSEventModifierFlagCommand;
    case 3: return NSEventModifierFlagShift;
    default: return ~NSEventModifierFlags(0);
  }
}

double FadeOutDuration() { return DockPrefs()->GetBooleanValue("showHidingAnimation") ? 0.1 : 0; }

}  // namespace

TScreen *TAppController::dockScreen() const { return mainWindowController_ ? mainWindowController_->screen() : nullptr; }

void TAppController::openMainWindow() {
  if (mainWindowController_) return;
  mainWindowController_ = new TMainWindowController();
  mainWindowController_->setFadeInDuration(0);
  mainWindowController_->setFadeOutDuration(FadeOutDuration());
  mainWindowController_->setMinimumOpacity(DockPrefs()->GetFloatValue("minimumHidingOpacity"));
  if (DockPrefs()->GetBooleanValue("autoHiding")) fadeOut(nullptr);
}

void TAppController::showMainWindow() {
  if (!mainWindowController_) return;
  mainWindowController_->showWindow(nullptr);
  hideAfterShowing();
}

void TAppController::hideAfterShowing() {
  // Shown with hiding on, the docks hide after the delay as when the pointer
  // has left them: only a movement over them would arm the decision, and a
  // pointer elsewhere (at start, or as a workspace came with another
  // application) left them out until it had crossed them.
  if (!isHidingEnabled()) return;
  dockHidingDelay_ = DockPrefs()->GetFloatValue("autoHideDelay") + 0.1;
  trackDockHiding();
}

NSPoint TAppController::pointerLocation() { return NSEvent::mouseLocation(); }
NSEventModifierFlags TAppController::currentModifierFlags() { return NSEvent::modifierFlagsNow(); }

bool TAppController::isHidingEnabled() {
  const pid_t previous = TScreen::HidingProcess();
  TPreferenceHandler *prefs = DockPrefs();
  if (hidingCacheValid_ && hidingCachePid_ == previous && hidingCachePrefs_ == prefs) return hidingCacheAnswer_;
  if (hidingCachePrefs_ != prefs) {
    // The handler keeps "autoHiding" under its domain's prefix in the same
    // store as "hideApplications".
    NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObserver(&hidingCacheValid_);
    const std::string autoHiding = (ShortString(prefs->GetDomain()) + "autoHiding").str();
    for (const std::string &key : {autoHiding, std::string("hideApplications")})
      defaults->addObserverForKey(&hidingCacheValid_, NSString::stringWithUTF8String(key.c_str()),
                                  [this](NSString *, NSObject *) { hidingCacheValid_ = false; });
    hidingCachePrefs_ = prefs;
  }
  hidingCacheAnswer_ = computeHidingEnabled(previous);
  hidingCachePid_ = previous;
  hidingCacheValid_ = true;
  return hidingCacheAnswer_;
}

bool TAppController::computeHidingEnabled(pid_t previous) {
  if (DockPrefs()->GetBooleanValue("autoHiding")) return true;
  NSRunningApplication *application = NSRunningApplication::runningApplicationWithProcessIdentifier(previous);
  NSURL *bundle = application ? application->bundleURL() : nullptr;
  NSString *path = bundle ? bundle->path() : nullptr;
  NSArray *hidden = NSApplicationUtilities::hideApplications();
  return path && hidden && hidden->containsObject(path);
}

bool TAppController::isVisible() {
  return !isHidingEnabled() || (mainWindowController_ && mainWindowController_->isFadedIn());
}

// The docks' animations run on the canvas; an overlay of animations that
// does not exist has nothing running.
// An overlay not made yet has nothing running (counting it as busy would keep
// the docks from ever hiding before the first tag).
bool TAppController::isAnimating() {
  TSpriteCoreAnimation *overlay = Globals::SpriteAnimation;
  return TSpriteAnimator::IsCanvasAnimating() || (overlay && !overlay->isEmpty());
}

std::vector<int> TAppController::edgesWithDocks() {
  // The key workspace's edges: the one the user chose comes back there.
  std::vector<int> edges;
  TWorkspace *key = TWorkspace::KeyWorkspace();
  for (int orientation : {0, 1, 3})
    if (key && key->EdgeContainsDock(orientation)) edges.push_back(orientation);
  return edges;
}

void TAppController::trackDockHiding() {
  if (!isHidingEnabled()) {
    globalDragTracking_ = false;
    return;
  }
  if (mainWindowController_ && mainWindowController_->isFadedOut()) dockHidingDelay_ = kFadedOutDelay;
  if (dockHidingTimer_) {
    dockHidingTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(dockHidingDelay_));
  } else {
    dockHidingTimer_ = NSTimer::timerWithTimeIntervalTargetSelectorUserInfoRepeats(
        dockHidingDelay_, this, &TAppController::dockHidingTimerCallback, nullptr, false);
    dockHidingTimer_->retain();
    NSRunLoop::mainRunLoop()->addTimerForMode(dockHidingTimer_, NSRunLoopCommonModes);
  }
  dockHidingDelay_ = DockPrefs()->GetFloatValue("autoHideDelay") + 0.1;
}

namespace {
void Forget(NSTimer *&timer) {
  if (!timer) return;
  timer->invalidate();
  timer->release();
  timer = nullptr;
}
}  // namespace

void TAppController::dockHidingTimerCallback(NSTimer *) {
  // The timer has fired; a new one is armed when needed.
  Forget(dockHidingTimer_);
  const CGFloat margin = globalDragTracking_ ? kDragEdgeMargin : 0;
  const NSEventModifierFlags mask = InterruptModifierMask();
  TScreen *screen = dockScreen();
  if (mainWindowController_ && mainWindowController_->isFadedIn() && screen &&
      screen->FindSprite(TSpriteCanvas::MouseLocation())) {
    return;  // over a dock: the next movement tracks again
  }
  // A menu or popover of the docks is open: its closing hovers again, which tracks.
  if (screen && !screen->IsInputEnabled()) return;
  if (isAnimating()) {
    dockHidingDelay_ = kRetryDelay;
    trackDockHiding();
    return;
  }
  // The pointer against the edges of the display that holds the window (its
  // outermost pixels, or within the margin of them).
  const NSPoint p = pointerLocation();
  NSWindow *window = mainWindowController_ ? mainWindowController_->window() : nullptr;
  NSScreen *display = window ? window->screen() : nullptr;
  if (!display) display = NSScreen::mainScreen();
  const NSRect d = display ? display->frame() : NSZeroRect;
  const std::vector<int> edges = edgesWithDocks();
  auto holds = [&](int orientation) { return std::find(edges.begin(), edges.end(), orientation) != edges.end(); };
  if ((std::floor(p.x) <= NSMinX(d) + margin && holds(0)) ||
      (std::floor(p.x) >= NSMaxX(d) - 1 - margin && holds(1)) ||
      (std::ceil(p.y) <= NSMinY(d) + 1 + margin && holds(3))) {
    // Already out, the docks look again once the pointer may have left the
    // edge: a pointer going along the edge, off their input shape, moves
    // nothing of theirs.
    if (mainWindowController_ && mainWindowController_->isFadedIn())
      trackDockHiding();
    else
      showDocks();
  } else {
    const NSEventModifierFlags flags = currentModifierFlags() & NSEventModifierFlagDeviceIndependentFlagsMask;
    if (flags == mask) {
      diagnostics::Output("hiding was interrupted, try again");
      trackDockHiding();
      return;
    }
    if (!globalDragTracking_) hideDocks();
  }
}

void TAppController::showDocks() {
  if (!mainWindowController_ || mainWindowController_->isFadedIn()) return;
  fadeIn(nullptr);
  // Revealed at the edge, the docks hide again after the delay unless the
  // pointer comes onto them: a pointer that leaves the edge elsewhere never
  // crosses them, so no movement of theirs would arm the decision.
  dockHidingDelay_ = DockPrefs()->GetFloatValue("autoHideDelay") + 0.1;
  trackDockHiding();
  if (TScreen *screen = dockScreen()) screen->SimulateMouseHover();
}

void TAppController::hideDocks() {
  if (!mainWindowController_ || mainWindowController_->isFadedOut()) return;
  if (isAnimating()) {
    dockHidingDelay_ = kRetryDelay;
    Forget(dockHidingTimer_);
    trackDockHiding();
    return;
  }
  fadeOut(nullptr);
}

void TAppController::fadeIn(NSObject *) {
  Forget(dockHidingTimer_);
  if (!mainWindowController_) return;
  mainWindowController_->setEdgeLines({});
  mainWindowController_->fadeIn(false);
  if (TSpriteCoreAnimation *overlay = Globals::SpriteAnimation) overlay->window()->setAlphaValue(1);
}

void TAppController::fadeOut(NSObject *) {
  TContextualTag::Hide(false);
  if (!mainWindowController_) return;
  mainWindowController_->setEdgeLines(isHidingEnabled() ? edgesWithDocks() : std::vector<int>{});
  mainWindowController_->fadeOut(false);
  if (TSpriteCoreAnimation *overlay = Globals::SpriteAnimation) overlay->window()->setAlphaValue(0);
}

void TAppController::fadeOutForMenuBarHidden() {
  Forget(dockHidingTimer_);
  TContextualTag::Hide(false);
  if (!mainWindowController_) return;
  mainWindowController_->setMinimumOpacity(0);
  mainWindowController_->setFadeDuration(0);
  mainWindowController_->fadeOut(false);
}

void TAppController::observeValueForKeyPath(NSString *keyPath, NSObject *) {
  if (!keyPath) return;
  const std::string key = keyPath->UTF8String();
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // Only the docks on show follow at once; the others pick the change up
  // when they are next laid out.
  if (TWorkspace *workspace = TWorkspace::KeyWorkspace();
      workspace && (key == "showDockInfoButton" || key == "sortProcessDockByName")) {
    TArray *docks = workspace->GetDocks();
    for (CFIndex i = 0; docks && i < docks->Count(); ++i) {
      auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(i)));
      if (auto *processes = dynamic_cast<TProcessDock *>(dock); processes && key == "sortProcessDockByName")
        processes->Reload();
      if (!dock || !dock->IsExpanded() || key != "showDockInfoButton") continue;
      dock->ArrangeItems();
      dock->SetNeedsComposite();
    }
  }
  if (!mainWindowController_) return;
  if (key == "showHidingAnimation") {
    mainWindowController_->setFadeOutDuration(defaults->boolForKey(keyPath) ? 0.1 : 0);
  } else if (key == "minimumHidingOpacity") {
    mainWindowController_->setMinimumOpacity(defaults->doubleForKey(keyPath));
  }
}

void TAppController::fadeInForMenuBarShown() {
  Forget(dockHidingTimer_);
  if (!mainWindowController_) return;
  mainWindowController_->setMinimumOpacity(DockPrefs()->GetFloatValue("minimumHidingOpacity"));
  if (DockPrefs()->GetBooleanValue("showHidingAnimation")) mainWindowController_->setFadeOutDuration(0.1);
  if (TScreen *screen = dockScreen()) screen->UpdateWorkspaceState();
}

void TAppController::menuBarChanged(UInt32 kind, CGRect rootBounds) {
  if (kind == 2000) {
    fadeInForMenuBarShown();
    return;
  }
  NSWindow *window = mainWindowController_ ? mainWindowController_->window() : nullptr;
  NSScreen *display = window ? window->screen() : nullptr;
  NSArray *screens = NSScreen::screens();
  if (display && !CGRectIsEmpty(rootBounds) && screens && screens->count() > 0) {
    // The display in X's root coordinates: y down from the top of the primary one.
    const CGFloat top = NSMaxY(static_cast<NSScreen *>(screens->objectAtIndex(0))->frame());
    const NSRect d = display->frame();
    const CGRect root = CGRectMake(d.origin.x, top - NSMaxY(d), d.size.width, d.size.height);
    if (!CGRectIntersectsRect(root, rootBounds)) return;
  }
  fadeOutForMenuBarHidden();
}

void TAppController::unhideForMouseEnteredDock() {
  if (isHidingEnabled() && DockPrefs()->GetFloatValue("minimumHidingOpacity") > 0) fadeIn(nullptr);
}

void TAppController::applicationWillUnhide(NSNotification *) {
  if (!isHidingEnabled()) fadeIn(nullptr);
}

void TAppController::applicationWillResignActive(NSNotification *) { trackDockHiding(); }

void TAppController::applicationDidResignActive(NSNotification *notification) {
  applicationWillResignActive(notification);
  TApplication::applicationDidResignActive(notification);
}

void TAppController::monitorDragging(NSEvent *event) {
  if (!isHidingEnabled()) return;
  globalDragTracking_ = event->type() != NSEventTypeLeftMouseUp;
  trackDockHiding();
}

void TAppController::popoverWillShow(NSNotification *) {
  if (isHidingEnabled()) fadeIn(nullptr);
  // Nothing of the overlay may cover the popover while it shows (its level
  // cannot go below the popover's without a window manager framing it).
  if (TSpriteCoreAnimation *overlay = Globals::SpriteAnimation) overlay->hideWindow();
}

void TAppController::popoverDidShow(NSNotification *) {
  NSApp->activateIgnoringOtherApps(true);
  TContextualTag::Hide(false);
}

void TAppController::popoverWillClose(NSNotification *) {
  if (TSpriteCoreAnimation *overlay = Globals::SpriteAnimation) overlay->showWindow(nullptr);
}

void TAppController::popoverDidClose(NSNotification *) {
  if (TScreen *screen = dockScreen()) screen->SimulateMouseHover();
}
