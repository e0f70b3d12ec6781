// The overlay of animated layers: one transparent, click-through window over
// the main screen, above the dock window, where title tags appear and fade,
// magnified items grow and shrink, and collapsing docks slide. Effects run as
// animation groups with an ease-in curve; finished layers are removed and an
// optional delegate hears when an animation starts and stops.
#pragma once

#include <AppKit/NSView.h>
#include <AppKit/NSWindowController.h>
#include <QuartzCore/QuartzCore.h>

class NSNotification;
class TObject;
class TSpriteCanvasProtocol;
class TSprite;
class TSpriteView;
class TSpriteCoreAnimation;

// Offered by objects that want to hear about the effects they asked for.
class ISpriteCoreAnimationDelegate {
public:
  virtual void HandleAnimationWillStart(TSpriteCoreAnimation *controller) = 0;
  virtual void HandleAnimationDidStart(CAAnimation *animation) = 0;
  virtual void HandleAnimationDidStop(CAAnimation *animation) = 0;

protected:
  ~ISpriteCoreAnimationDelegate() = default;
};

// Keys of the values stored on an effect's animation group.
extern const char *const kSpriteCoreAnimationLayerKey;     // "TSpriteCoreAnimation.layer"
extern const char *const kSpriteCoreAnimationDelegateKey;  // "TSpriteCoreAnimation.delegate"
extern const char *const RemoveAfterAnimationLayerKey;     // "RemoveAfterAnimationLayerKey"

// Reaches the overlay window's space and cover for its tests (defined with them).
class TSpriteCoreAnimationViewTestAccess;

// The overlay window's content view: it hosts the root layer and draws the
// layer tree for the rectangles the tree reports. Its coordinates span a
// whole screen (the root layer's frame), but its window covers only the part
// where layers draw, grown as they need: a window over the whole display
// would cost a full-display buffer to clear, send and composite each time it
// shows, for a few magnified items and a title.
class TSpriteCoreAnimationView : public NSView, public CALayerHost {
public:
  explicit TSpriteCoreAnimationView(NSRect frame);
  CALayer *layer() const { return root_; }
  // The screen frame (screen coordinates) the view's coordinates span; what
  // the window covers is worked out again for it.
  void setSpace(NSRect space);
  // Nothing is drawn any more: the window shrinks until something is.
  void uncover();
  void drawRect(NSRect dirtyRect) override;
  void layerTreeNeedsDisplayInRect(CALayer *root, CGRect rect) override;

protected:
  ~TSpriteCoreAnimationView() override;

private:
  friend class TSpriteCoreAnimationViewTestAccess;

  // The part of the space to cover once `needed` must show while `covered`
  // does: the same when it holds `needed` already, else grown past it on
  // each side where it falls short, by half its length (at least a margin),
  // so that a pointer moving along a dock resizes the window a few times
  // and not at every item. Integral, inside the space's bounds.
  static NSRect GrownCover(NSRect covered, NSRect needed, NSSize space);

  // Where the layers inside the root's containers draw, and will draw by
  // their model values, in the view's coordinates.
  NSRect contentExtent() const;
  void applyCover(NSRect covered);

  CALayer *root_;
  NSRect space_;
  NSRect covered_ = NSZeroRect;
};

class TSpriteCoreAnimation : public NSWindowController, public CAAnimationDelegate {
public:
  // The last controller made, or nullptr.
  static TSpriteCoreAnimation *sharedController();

  // initWithCanvas: (owned by the caller). The canvas is not retained; without
  // one, canvas coordinates are taken as overlay coordinates.
  explicit TSpriteCoreAnimation(TSpriteCanvasProtocol *canvas = nullptr);
  // The one overlay serves whichever canvas asks for it last.
  void setCanvas(TSpriteCanvasProtocol *canvas) { canvas_ = canvas; }

  // Maps the overlay window once it is wanted and has something to show.
  void showWindow(NSObject *sender) override;
  // Unmaps it until showWindow: the docks are faded out.
  void hideWindow();
  void applicationDidChangeScreenParameters(NSNotification *notification);

  CALayer *mainLayer() const { return mainLayer_; }
  void reloadMainLayer();
  void addLayer(CALayer *layer);
  // Takes the layer out of the overlay and clears the caller's reference.
  void removeLayer(CALayer *&layer);
  bool isEmpty() const;

  NSRect convertRectFromView(NSRect rect, NSView *view) const;
  NSRect convertRectFromCanvas(NSRect rect) const;
  NSPoint convertPointFromCanvas(NSPoint point) const;

  // The effects, in overlay content-view coordinates.
  void presentLayer(CALayer *layer, NSPoint origin, CFTimeInterval duration, TObject *delegate);
  void dismissLayer(CALayer *layer, CFTimeInterval duration, bool remove, TObject *delegate);
  void moveLayer(CALayer *layer, CGFloat dx, CGFloat dy, CFTimeInterval duration, TObject *delegate);
  void resizeLayer(CALayer *layer, NSRect rect, CFTimeInterval duration, bool removeAfterCompletion);
  // A new layer showing the sprite view's image over the view, resized to the
  // canvas rectangle (autoreleased); the caller keeps it to resize it back
  // later.
  CALayer *resizeSpriteView(TSpriteView *view, NSRect rect, CFTimeInterval duration, bool removeAfterCompletion);

  void animationDidStart(CAAnimation *animation) override;
  void animationDidStop(CAAnimation *animation, bool finished) override;

protected:
  ~TSpriteCoreAnimation() override;

private:
  CAAnimationGroup *makeGroup(const char *keyPath, const CAValue &from, const CAValue &to, CFTimeInterval duration);
  void addGroup(CALayer *layer, CAAnimationGroup *group, const std::string &key, TObject *delegate);
  void updateMapping();
  TSpriteCoreAnimationView *view() const;

  TSpriteCanvasProtocol *canvas_;
  CALayer *root_ = nullptr;
  CALayer *mainLayer_ = nullptr;  // retained while it exists
  bool wanted_ = false;
};

// Short forms of the effects on any layer, in canvas coordinates. Each ends
// the program through Fatal when no controller exists.
namespace CALayerSpriteCoreAnimation {
bool containsAnimationKey(CALayer *layer, const std::string &key);
void presentAt(CALayer *layer, NSPoint point, CFTimeInterval duration, TObject *delegate);
void dismissDuration(CALayer *layer, CFTimeInterval duration, bool remove, TObject *delegate);
void moveBy(CALayer *layer, CGFloat dx, CGFloat dy, CFTimeInterval duration, TObject *delegate);
void resizeTo(CALayer *layer, NSRect rect, CFTimeInterval duration, bool removeAfterCompletion);
// The layer's contents become the sprite view's image at the layer's size
// (in pixels of the main screen); nothing changes when the view gives none.
void updateImageWithComposite(CALayer *layer, TSpriteView *view, CFTimeInterval duration);
}  // namespace CALayerSpriteCoreAnimation
