// Our own layer tree. Each layer keeps its model values, which change at once
// when set; while animations run on it, drawing uses presentation values
// computed from them on the one clock. The tree is drawn by CoreGraphics into
// whatever context its host gives (an overlay window's view), and tells its
// host which rectangles changed: the old and the new drawn area of a changed
// layer, nothing else. One display-rate timer runs while any animation runs.
//
// Geometry as in the original: y up, a layer's frame is in its superlayer's
// coordinates (position minus anchor point times size), and its sublayers
// live in its bounds coordinates.
#pragma once

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSObject.h>
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/Private/CAKeyedValues.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CALayer;

// What a root layer draws into. Rectangles are in the root layer's
// coordinates; the host redraws them (coalesced) by calling
// renderInContextDirtyRect.
class CALayerHost {
public:
  virtual void layerTreeNeedsDisplayInRect(CALayer *root, CGRect rect) = 0;

protected:
  ~CALayerHost() = default;
};

class CALayer : public NSObject {
public:
  static CALayer *layer();  // autoreleased

  // Geometry (model values).
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds);
  CGPoint position() const { return position_; }
  void setPosition(CGPoint position);
  CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(CGPoint anchorPoint);
  CGRect frame() const;
  void setFrame(CGRect frame);
  CGFloat zPosition() const { return zPosition_; }
  void setZPosition(CGFloat z);

  // Appearance (model values).
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  // The image drawn to fill the bounds; retained.
  CGImageRef contents() const { return contents_; }
  void setContents(CGImageRef image);
  CGFloat contentsScale() const { return contentsScale_; }
  void setContentsScale(CGFloat scale);
  CGColorRef backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(CGColorRef color);
  // The background (and border) follow a rounded rectangle of this radius.
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius);
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat width);
  CGColorRef borderColor() const { return borderColor_; }
  void setBorderColor(CGColorRef color);  // retained
  // A shadow under the background; drawn while its opacity is above 0. The
  // colour defaults to opaque black.
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float opacity);
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat radius);
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize offset);

  // The tree. Sublayers are retained by their superlayer.
  CALayer *superlayer() const { return superlayer_; }
  const std::vector<CALayer *> &sublayers() const { return sublayers_; }
  void addSublayer(CALayer *layer);
  void insertSublayerAtIndex(CALayer *layer, unsigned index);
  // Stops the animations of this layer and its sublayers (not finished), then
  // leaves the superlayer, which may free the layer. Adding a layer elsewhere
  // moves it with its animations.
  virtual void removeFromSuperlayer();

  // Key-value coding for values of the caller's own: any object (retained);
  // nil removes the key.
  void setValueForKey(NSObject *value, const std::string &key);
  NSObject *valueForKey(const std::string &key) const;

  // Animations. Adding under a key in use stops the previous one (not
  // finished). The animation is retained and should not change afterwards.
  void addAnimationForKey(CAAnimation *animation, const std::string &key);
  void removeAnimationForKey(const std::string &key);
  void removeAllAnimations();
  CAAnimation *animationForKey(const std::string &key) const;
  std::vector<std::string> animationKeys() const;

  // A snapshot of what is drawn now (autoreleased, geometry and opacity), or
  // nullptr while no animation runs on the layer.
  CALayer *presentationLayer() const;
  // "opacity", "position", "bounds" or "frame" as model or drawn value.
  CAValue modelValueForKeyPath(const std::string &keyPath) const;
  CAValue presentationValueForKeyPath(const std::string &keyPath) const;

  // Layout: a layer marked with setNeedsLayout runs layoutSublayers on the
  // next layoutIfNeeded (there is no implicit layout pass at commit).
  void setNeedsLayout() { needsLayout_ = true; }
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual void layoutSublayers() {}

  // Asks the host to redraw the layer's area.
  void setNeedsDisplay();
  // Draws the layer's own content over its background and contents image, in
  // its bounds coordinates. Nothing by default.
  virtual void drawInContext(CGContextRef context);

  // Draws the layer and its sublayers (their drawn values) in the layer's own
  // coordinates; the dirty-rect form skips what lies outside the rectangle.
  void renderInContext(CGContextRef context);
  void renderInContextDirtyRect(CGContextRef context, CGRect dirty);

  // The host of a root layer; not retained (the host outlives its tree or
  // clears itself).
  void setHost(CALayerHost *host) { host_ = host; }
  CALayerHost *host() const { return host_; }
  // The area the layer and its sublayers draw now (their drawn values, with
  // shadows), in the superlayer's coordinates: a host that shows only part
  // of its tree covers at least this much.
  CGRect drawnExtent() const;

  struct Private;

protected:
  CALayer();
  ~CALayer() override;

private:
  friend struct Private;
  struct Geometry {
    CGRect bounds;
    CGPoint position;
    CGPoint anchorPoint;
    float opacity;
  };
  struct Running;

  Geometry modelGeometry() const;
  Geometry drawnGeometry() const;
  // Reports a rectangle given in this layer's superlayer's coordinates to the
  // host of the root, converted on the way up.
  void invalidateInSuperlayer(CGRect rect) const;
  // Runs change() and reports the drawn area before and after it.
  template <class Change>
  void changeGeometry(Change change);
  void draw(CGContextRef context, CGRect dirty);
  void drawBackground(CGContextRef context, CGRect bounds);
  // The frame grown by what the shadow covers.
  CGRect withShadow(CGRect frame) const;
  // Leaves the superlayer, keeping the superlayer's reference for the caller.
  void detachFromSuperlayer();
  void stopAnimations(bool recursive);

  CGRect bounds_{{0, 0}, {0, 0}};
  CGPoint position_{0, 0};
  CGPoint anchorPoint_{0.5, 0.5};
  CGFloat zPosition_ = 0;
  float opacity_ = 1;
  bool hidden_ = false;
  bool opaque_ = false;
  CGImageRef contents_ = nullptr;
  CGFloat contentsScale_ = 1;
  CGColorRef backgroundColor_ = nullptr;
  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  CGColorRef borderColor_ = nullptr;
  float shadowOpacity_ = 0;
  CGFloat shadowRadius_ = 3;
  CGSize shadowOffset_{0, -3};
  bool needsLayout_ = false;
  CALayer *superlayer_ = nullptr;
  std::vector<CALayer *> sublayers_;
  CAKeyedValues values_;
  std::vector<std::unique_ptr<Running>> animations_;
  CGRect lastDrawnExtent_ = CGRectNull;
  CALayerHost *host_ = nullptr;
};
