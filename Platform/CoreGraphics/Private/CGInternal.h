#pragma once

// The drawing layer's objects as cairo sees them. Only sources of the Platform
// layer include this header.

#include <CoreGraphics/CoreGraphics.h>
#include <cairo.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CGObject.h"
#include "CGPixels.h"

struct CGColorSpace : CGObjectBase {
  CG_OBJECT_TYPE(CGColorSpace)

 public:
  CGColorSpaceModel model = kCGColorSpaceModelRGB;
  size_t components = 3;
};

struct CGColor : CGObjectBase {
  CG_OBJECT_TYPE(CGColor)

 public:
  ~CGColor() override;
  bool Equal(const CFRuntimeBase *other) const override;
  CGColorSpaceRef space = nullptr;
  std::vector<CGFloat> components;  // the space's components, then alpha
  // The colour as premultiplication-free RGBA, or false for pattern colours.
  bool toRGBA(CGFloat rgba[4]) const;
};

struct CGDataProvider : CGObjectBase {
  CG_OBJECT_TYPE(CGDataProvider)

 public:
  ~CGDataProvider() override;
  void *info = nullptr;
  const void *data = nullptr;
  size_t size = 0;
  CGDataProviderReleaseDataCallback releaseData = nullptr;
  std::vector<uint8_t> owned;  // used when the provider holds its own copy
};

struct CGImage : CGObjectBase {
  CG_OBJECT_TYPE(CGImage)

 public:
  CGImage();
  ~CGImage() override;
  // Pixels in the working format (premultiplied ARGB words); for a stencil mask
  // the alpha holds the coverage that paints.
  cairo_surface_t *surface = nullptr;
  size_t width = 0, height = 0;
  bool isMask = false;
  bool interpolate = true;
  cgpixels::Layout layout;
  size_t bytesPerRow = 0;
  CGColorSpaceRef space = nullptr;
  // The bytes in the image's own layout, made on first request.
  mutable std::once_flag providerOnce;
  mutable CGDataProviderRef provider = nullptr;

  // The image resampled into a device box of whole pixels, x and y scales
  // from image pixels to device pixels (negative: mirrored), kept for the
  // sizes drawn most recently (icons at their magnified sizes). Copies are
  // kept from the image's second scaled draw on, so an image scaled once
  // costs no memory, or from the first when they are far smaller than the
  // image; a large reduction is made in two passes even then. A new
  // reference, or nullptr (draw the image itself).
  cairo_surface_t *scaledCopy(double xx, double yy, int width, int height,
                              cairo_filter_t filter) const;

 private:
  struct ScaledCopy {
    double xx, yy;
    int width, height;
    cairo_filter_t filter;
    cairo_surface_t *surface;
  };
  mutable std::mutex scaledMutex;
  mutable std::vector<ScaledCopy> scaled;  // most recently used last
  mutable bool scaledBefore = false;
  mutable size_t scaledBytes = 0;
};

struct CGGradient : CGObjectBase {
  CG_OBJECT_TYPE(CGGradient)

 public:
  struct Stop {
    CGFloat location;
    CGFloat rgba[4];
  };
  std::vector<Stop> stops;
};

struct CGPath : CGObjectBase {
  CG_OBJECT_TYPE(CGPath)

 public:
  struct Element {
    CGPathElementType type;
    CGPoint points[3];
  };
  std::vector<Element> elements;
  CGPoint current{0, 0};
  CGPoint subpathStart{0, 0};
};

struct CGGState {
  CGFloat fill[4] = {0, 0, 0, 1};
  CGFloat stroke[4] = {0, 0, 0, 1};
  bool fillIsPattern = false;
  bool strokeIsPattern = false;
  CGFloat alpha = 1;
  CGBlendMode blend = kCGBlendModeNormal;
  bool antialias = true;
  bool allowsAntialias = true;
  CGInterpolationQuality interpolation = kCGInterpolationDefault;
  bool hasShadow = false;
  CGSize shadowOffset{0, 0};
  CGFloat shadowBlur = 0;
  CGFloat shadowColor[4] = {0, 0, 0, 1.0 / 3.0};
  // Clip-to-mask coverage in device space, shared between saved states.
  std::shared_ptr<cairo_surface_t> mask;
  // A transform that cannot be inverted (a scale of 0, say) never reaches cairo,
  // whose context would stop working for good: it is kept here, and what it
  // would draw or add collapses to nothing until the state is restored.
  bool singular = false;
  cairo_matrix_t singularCTM{};
  // Set on the saved state that a transparency layer's beginning pushed.
  bool opensLayer = false;
  // Whether a clip path narrows drawing: shadows are then cast by the whole
  // shape and composited through the clip.
  bool clipped = false;
};

struct CGContext : CGObjectBase {
  CG_OBJECT_TYPE(CGContext)

 public:
  ~CGContext() override;

  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  int width = 0, height = 0;
  // Base space (y-up device pixels) to cairo's device space.
  cairo_matrix_t base;
  CGGState gs;
  std::vector<CGGState> stack;

  // Bitmap contexts.
  bool isBitmap = false;
  cgpixels::Layout layout;
  CGColorSpaceRef space = nullptr;
  uint8_t *clientData = nullptr;  // the caller's (or our kept-in-step) buffer
  size_t bytesPerRow = 0;
  bool ownsClientData = false;
  bool sharesClientData = false;  // the surface draws straight into the buffer
  CGBitmapContextReleaseDataCallback releaseData = nullptr;
  void *releaseInfo = nullptr;

  // A context over a caller's buffer in another layout keeps the surface and
  // the buffer in step one device rectangle at a time: a drawing call first
  // takes the buffer's pixels under what it will touch (the caller may have
  // written there), draws, and writes the same rectangle back. Nothing else of
  // the buffer is read or written, so the cost follows the area drawn.
  struct DeviceBox {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // half-open
    bool empty() const { return x2 <= x1 || y2 <= y1; }
    bool contains(const DeviceBox &o) const {
      return o.empty() || (o.x1 >= x1 && o.y1 >= y1 && o.x2 <= x2 && o.y2 <= y2);
    }
    void unite(const DeviceBox &other);
    void intersect(const DeviceBox &other);
  };
  DeviceBox pending;  // taken from the buffer and drawn since the last export
  DeviceBox drawn;    // all that drawing has reached since the context was made
  // Device boxes of what open transparency layers have drawn, innermost last:
  // ending a layer composites only that much.
  std::vector<DeviceBox> layerInk;
  bool syncsClient() const { return clientData && !sharesClientData; }

  void importRect(const DeviceBox &box);
  void exportClient();
  void importAll();
  void exportAll();
  void applyAntialias();
  // The device box of user-space extents under the current CTM, grown by the
  // shadow's reach when asked, within the surface and the clip (withinClip)
  // or wherever it lies, off the surface too (not withinClip); nullptr
  // extents: the whole clip.
  DeviceBox deviceBox(const double *userExtents, bool withShadow, bool withinClip) const;
  DeviceBox clipBox() const;
  // Marks a device box as about to be drawn: inside a layer it only grows the
  // layer's ink; on the surface it takes the caller's pixels there first.
  void markDirty(const DeviceBox &box);
  double ShadowReach() const;

  // Draws through the graphics state: draw() paints into cr with its current
  // path, CTM and clip; shadow, clip mask and blend mode are applied around it.
  // extents (x1, y1, x2, y2 in user space) bound what draw() paints, nullptr
  // when it paints the whole clip.
  void render(const std::function<void(cairo_t *)> &draw, const double *extents,
              bool allowShadow = true);
  // The same with the bounds in device space: ink is what may change (within
  // the clip); unclipped, when given, the box of the whole shape that casts
  // the shadow with the clip lifted. bounded: ink is the shape's own box, and
  // extents, when given, its exact bounds in user space.
  void renderBox(const std::function<void(cairo_t *)> &draw, const DeviceBox &ink,
                 const DeviceBox *unclipped, bool bounded, bool allowShadow, const double *extents = nullptr);
};

// Writes what a drawing call drew back to the caller's buffer when it ends.
struct CGDrawScope {
  explicit CGDrawScope(CGContextRef c) : context(c) {}
  ~CGDrawScope() {
    if (context) context->exportClient();
  }
  CGContextRef context;
};

namespace cginternal {
cairo_operator_t OperatorForBlendMode(CGBlendMode mode);
// A new image surface holding the alpha of src blurred for a shadow of the given
// blur (device pixels) and painted in the colour. Its pixel (0, 0) lies at
// (originX, originY) of src: it covers the ink of src and what the blur spreads.
cairo_surface_t *MakeShadow(cairo_surface_t *src, CGFloat blur, const CGFloat rgba[4],
                            int &originX, int &originY);
// A new image over a copy of a working-format surface with the given layout.
CGImageRef MakeImage(cairo_surface_t *surface, const cgpixels::Layout &layout,
                     CGColorSpaceRef space, bool isMask);
// A new image over the working-format surface itself, whose reference it
// takes: nothing may draw into the surface any more.
CGImageRef AdoptImage(cairo_surface_t *surface, const cgpixels::Layout &layout, CGColorSpaceRef space, bool isMask);
// The image's coverage as an A8 surface: stencil masks and images with alpha
// give their alpha, grey and opaque colour images their luminance.
cairo_surface_t *CoverageOf(CGImageRef image);
cairo_filter_t FilterFor(CGInterpolationQuality quality, bool imageInterpolates);
}
