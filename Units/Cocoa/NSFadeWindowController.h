#pragma once

// A window controller that fades its window's opacity in when it shows the
// window and out when it hides or closes it, between a minimum and a maximum
// opacity. Fades run on the main run loop's timers (in every mode, so that a
// menu or a drag does not freeze one half-way) and only while they run.
// Subclasses hook in around each fade (calling the base), and a delegate that
// implements NSFadeWindowDelegate hears of them too.
//
// Closing while a fade runs closes once the window has faded out; a close
// that waits is forgotten when the window is shown again.

#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>

class NSNotification;
class NSTimer;

// Optional calls to a fade controller's delegate.
class NSFadeWindowDelegate {
 public:
  virtual ~NSFadeWindowDelegate() = default;
  virtual void windowWillFadeIn(NSWindow *) {}
  virtual void windowWillFadeOut(NSWindow *) {}
  virtual void windowDidFadeIn(NSWindow *) {}
  virtual void windowDidFadeOut(NSWindow *) {}
};

class NSFadeWindowController : public NSWindowController, public NSWindowDelegate {
 public:
  // initWithWindow: the controller becomes the window's controller and
  // watches it close; fades take 0.15 seconds between 0 and 1.
  explicit NSFadeWindowController(NSWindow *window);

  void showWindow(NSObject *sender) override;
  void close() override;
  // Fades to the maximum opacity; with orderFront, makes the window key and
  // orders it front when the fade ends.
  void fadeIn(bool orderFront);
  // Fades to the minimum opacity; with orderOut, orders the window out when
  // the fade ends.
  void fadeOut(bool orderOut);
  // showWindow and close with another duration, the stored one staying.
  void showWindowWithDuration(double seconds);
  void closeWithDuration(double seconds);

  void setFadeDuration(double seconds);
  double fadeInDuration() const { return fadeInDuration_; }
  void setFadeInDuration(double seconds) { fadeInDuration_ = seconds; }
  double fadeOutDuration() const { return fadeOutDuration_; }
  void setFadeOutDuration(double seconds) { fadeOutDuration_ = seconds; }
  double minimumOpacity() const { return minimumOpacity_; }
  void setMinimumOpacity(double opacity) { minimumOpacity_ = opacity; }
  double maximumOpacity() const { return maximumOpacity_; }
  void setMaximumOpacity(double opacity) { maximumOpacity_ = opacity; }
  // Whether the controller gives itself up (autoreleases) when its window
  // closes.
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool flag) { releasedWhenClosed_ = flag; }

  bool isAnimating() const;
  bool isFadedIn() const;
  bool isFadedOut() const;
  bool isClosing() const { return wantsClose_; }

  // Retained; heard through NSFadeWindowDelegate when it implements it.
  NSResponder *delegate() const { return delegate_; }
  void setDelegate(NSResponder *delegate);

  // Hooks around the fades; overrides call the base.
  virtual void windowWillFadeIn();
  virtual void windowWillFadeOut();
  virtual void windowDidFadeIn();
  virtual void windowDidFadeOut();

  void windowWillClose(NSNotification *notification) override;
  // The end of a fade.
  virtual void animationDidStop(bool finished);

 protected:
  ~NSFadeWindowController() override;

 private:
  void startFade(double target, double duration);
  void stopFade();
  void stepFade();
  void closeNow();
  NSFadeWindowDelegate *fadeDelegate() const;

  NSResponder *delegate_ = nullptr;
  bool wantsOrderOut_ = false;
  bool wantsOrderFront_ = false;
  bool wantsClose_ = false;
  double fadeInDuration_ = 0.15;
  double fadeOutDuration_ = 0.15;
  bool releasedWhenClosed_ = false;
  bool didReleaseAfterClosing_ = false;
  double minimumOpacity_ = 0;
  double maximumOpacity_ = 1;
  // The running fade.
  NSTimer *fadeTimer_ = nullptr;  // retained
  double fadeFrom_ = 0;
  double fadeTo_ = 0;
  double fadeStart_ = 0;
  double fadeDuration_ = 0;
};
