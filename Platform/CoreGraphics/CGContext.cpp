#include "Private/CGInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- Context object -------------------------------------------------------

CGContext::~CGContext() {
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
  CGColorSpaceRelease(space);
  if (ownsClientData) std::free(clientData);
  else if (releaseData) releaseData(releaseInfo, clientData);
}

void CGContext::DeviceBox::unite(const DeviceBox &o) {
  if (o.empty()) return;
  if (empty()) {
    *this = o;
    return;
  }
  x1 = std::min(x1, o.x1), y1 = std::min(y1, o.y1), x2 = std::max(x2, o.x2), y2 = std::max(y2, o.y2);
}

void CGContext::DeviceBox::intersect(const DeviceBox &o) {
  x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1), x2 = std::min(x2, o.x2), y2 = std::min(y2, o.y2);
}

void CGContext::importRect(const DeviceBox &box) {
  if (!syncsClient() || box.empty()) return;
  cairo_surface_flush(surface);
  uint8_t *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const size_t offset = size_t(box.x1) * layout.bytesPerPixel;
  for (int y = box.y1; y < box.y2; ++y)
    cgpixels::ImportRow(layout, clientData + size_t(y) * bytesPerRow + offset,
                        reinterpret_cast<uint32_t *>(data + y * stride) + box.x1, size_t(box.x2 - box.x1));
  cairo_surface_mark_dirty_rectangle(surface, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
}

void CGContext::exportClient() {
  // A buffer the surface draws into holds every finished drawing once the
  // surface is flushed.
  if (sharesClientData && surface) cairo_surface_flush(surface);
  if (!syncsClient() || pending.empty()) {
    pending = {};
    return;
  }
  cairo_surface_flush(surface);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const size_t offset = size_t(pending.x1) * layout.bytesPerPixel;
  for (int y = pending.y1; y < pending.y2; ++y)
    cgpixels::ExportRow(layout, reinterpret_cast<const uint32_t *>(data + y * stride) + pending.x1,
                        clientData + size_t(y) * bytesPerRow + offset, size_t(pending.x2 - pending.x1));
  pending = {};
}

void CGContext::importAll() { importRect(DeviceBox{0, 0, width, height}); }

void CGContext::exportAll() {
  pending = DeviceBox{0, 0, width, height};
  exportClient();
}

CGContext::DeviceBox CGContext::clipBox() const {
  double x1, y1, x2, y2;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_restore(cr);
  DeviceBox box{int(std::floor(x1)), int(std::floor(y1)), int(std::ceil(x2)), int(std::ceil(y2))};
  box.intersect(DeviceBox{0, 0, width, height});
  return box;
}

CGContext::DeviceBox CGContext::deviceBox(const double *userExtents, bool withShadow,
                                          bool withinClip) const {
  const double limit = 1 << 24;
  DeviceBox box = withinClip ? clipBox() : DeviceBox{-int(limit), -int(limit), int(limit), int(limit)};
  if (!userExtents) return withinClip ? box : clipBox();
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  const double corners[4][2] = {{userExtents[0], userExtents[1]},
                                {userExtents[2], userExtents[1]},
                                {userExtents[0], userExtents[3]},
                                {userExtents[2], userExtents[3]}};
  for (const auto &corner : corners) {
    double x = corner[0], y = corner[1];
    cairo_user_to_device(cr, &x, &y);
    x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
  }
  if (!(x1 <= x2 && y1 <= y2)) return DeviceBox{};
  // Antialiasing reaches into the neighbouring pixels.
  double grow = 1;
  if (withShadow && gs.hasShadow) grow += ShadowReach();
  auto clampInt = [&](double v) { return int(std::clamp(v, -limit, limit)); };
  box.intersect(DeviceBox{clampInt(std::floor(x1 - grow)), clampInt(std::floor(y1 - grow)),
                          clampInt(std::ceil(x2 + grow)), clampInt(std::ceil(y2 + grow))});
  return box;
}

void CGContext::markDirty(const DeviceBox &box) {
  if (box.empty()) return;
  drawn.unite(box);
  if (!layerInk.empty()) {
    layerInk.back().unite(box);
    return;
  }
  if (!syncsClient()) return;
  // Take the caller's pixels only where nothing drawn is waiting to go back.
  if (pending.empty()) {
    importRect(box);
  } else {
    exportClient();
    importRect(box);
  }
  pending.unite(box);
}

void CGContext::applyAntialias() {
  cairo_set_antialias(cr, gs.antialias && gs.allowsAntialias ? CAIRO_ANTIALIAS_DEFAULT
                                                             : CAIRO_ANTIALIAS_NONE);
}

namespace {

// Clips to a device box, keeping the current path and transform.
void ClipToBox(cairo_t *cr, const CGContext::DeviceBox &box) {
  cairo_path_t *path = cairo_copy_path(cr);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
  cairo_clip(cr);
  cairo_set_matrix(cr, &matrix);
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

// Clips to a rectangle of user space, keeping the current path.
void ClipToExtents(cairo_t *cr, const double *extents) {
  cairo_path_t *path = cairo_copy_path(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, extents[0], extents[1], extents[2] - extents[0], extents[3] - extents[1]);
  cairo_clip(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

// A context drawing onto its own surface as the first one would: the same
// transform, path and stroke and fill settings.
void CopyDrawingState(cairo_t *from, cairo_t *to) {
  cairo_matrix_t matrix;
  cairo_get_matrix(from, &matrix);
  cairo_set_matrix(to, &matrix);
  cairo_path_t *path = cairo_copy_path(from);
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(to, path);
  cairo_path_destroy(path);
  cairo_set_fill_rule(to, cairo_get_fill_rule(from));
  cairo_set_line_width(to, cairo_get_line_width(from));
  cairo_set_line_cap(to, cairo_get_line_cap(from));
  cairo_set_line_join(to, cairo_get_line_join(from));
  cairo_set_miter_limit(to, cairo_get_miter_limit(from));
  cairo_set_tolerance(to, cairo_get_tolerance(from));
  cairo_set_antialias(to, cairo_get_antialias(from));
  const int dashes = cairo_get_dash_count(from);
  if (dashes > 0) {
    std::vector<double> dash(size_t(dashes), 0.0);
    double offset = 0;
    cairo_get_dash(from, dash.data(), &offset);
    cairo_set_dash(to, dash.data(), dashes, offset);
  }
}

// Operators that change the destination where the source has no coverage:
// they are kept to the shape's box, as Quartz composites a shape.
bool Unbounded(CGBlendMode mode) {
  return mode == kCGBlendModeSourceIn || mode == kCGBlendModeSourceOut ||
         mode == kCGBlendModeDestinationIn || mode == kCGBlendModeDestinationAtop;
}

}

// How far a shadow reaches beyond what casts it, in device pixels: its offset
// plus three deviations of its blur.
double CGContext::ShadowReach() const {
  double dx = gs.shadowOffset.width, dy = gs.shadowOffset.height;
  cairo_matrix_transform_distance(&base, &dx, &dy);
  const double scale = std::sqrt(std::fabs(base.xx * base.yy - base.xy * base.yx));
  return std::ceil(1.5 * gs.shadowBlur * scale + std::max(std::fabs(dx), std::fabs(dy))) + 2;
}

void CGContext::render(const std::function<void(cairo_t *)> &draw, const double *extents,
                       bool allowShadow) {
  const bool shadow = allowShadow && gs.hasShadow;
  if (shadow && extents) {
    // The whole shape casts the shadow, whatever the clip and even from off
    // the surface: only the part of it within the shadow's reach of what the
    // clip lets through matters.
    DeviceBox work = deviceBox(extents, false, false);
    const DeviceBox visible = clipBox();
    const int reach = int(ShadowReach());
    work.intersect(DeviceBox{visible.x1 - reach, visible.y1 - reach, visible.x2 + reach,
                             visible.y2 + reach});
    if (work.empty()) return;  // too far away to show at all
    renderBox(draw, deviceBox(extents, true, true), &work, true, true, extents);
    return;
  }
  renderBox(draw, deviceBox(extents, shadow, true), nullptr, extents != nullptr, allowShadow, extents);
}

void CGContext::renderBox(const std::function<void(cairo_t *)> &draw, const DeviceBox &ink,
                          const DeviceBox *unclipped, bool bounded, bool allowShadow, const double *extents) {
  if (ink.empty()) return;
  const bool shadow = allowShadow && gs.hasShadow;
  markDirty(ink);
  const bool masked = gs.mask != nullptr;
  const cairo_operator_t op = cginternal::OperatorForBlendMode(gs.blend);
  // Operators that would reach the whole clip change only the shape's box.
  const bool keepToBox = bounded && Unbounded(gs.blend);
  cairo_save(cr);
  // Kept to the shape's exact bounds (not the pixels grown around them for
  // antialiasing, which such an operator would clear).
  if (keepToBox && extents) ClipToExtents(cr, extents);
  else if (keepToBox) ClipToBox(cr, ink);
  if (!shadow && !masked) {
    cairo_set_operator(cr, op);
    draw(cr);
    cairo_restore(cr);
    exportClient();
    return;
  }
  // Inside the mask group everything composites normally; the blend mode
  // applies once, when the group goes through the mask.
  const cairo_operator_t inner = masked ? CAIRO_OPERATOR_OVER : op;
  if (masked) cairo_push_group(cr);
  if (shadow) {
    // Shape and shadow are made over a group kept to what can reach the
    // visible area (with the clip lifted when the shape casts it whole), then
    // composited through the clip.
    cairo_pattern_t *shape = nullptr;
    cairo_surface_t *pixels = nullptr;
    double ox = 0, oy = 0;
    const bool ownSurface = unclipped && !DeviceBox{0, 0, width, height}.contains(*unclipped);
    if (ownSurface) {
      // A group never reaches past the surface: a shape lying (partly) off
      // it is drawn on a surface of its own, so that it still casts its
      // shadow onto the surface.
      pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, unclipped->x2 - unclipped->x1,
                                          unclipped->y2 - unclipped->y1);
      cairo_surface_set_device_offset(pixels, -unclipped->x1, -unclipped->y1);
      cairo_t *own = cairo_create(pixels);
      CopyDrawingState(cr, own);
      draw(own);
      cairo_destroy(own);
      cairo_surface_flush(pixels);
      cairo_surface_set_device_offset(pixels, 0, 0);
      shape = cairo_pattern_create_for_surface(pixels);
      cairo_matrix_t placed;
      cairo_matrix_init_translate(&placed, -unclipped->x1, -unclipped->y1);
      cairo_pattern_set_matrix(shape, &placed);
      cairo_surface_destroy(pixels);  // the pattern holds it
      ox = -unclipped->x1, oy = -unclipped->y1;
    } else {
      cairo_save(cr);
      if (unclipped) {
        cairo_reset_clip(cr);
        ClipToBox(cr, *unclipped);
      } else {
        ClipToBox(cr, ink);
      }
      cairo_push_group(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      draw(cr);
      shape = cairo_pop_group(cr);
      cairo_restore(cr);
      cairo_pattern_get_surface(shape, &pixels);
      cairo_surface_get_device_offset(pixels, &ox, &oy);
    }
    // Offset and blur live in base space: map them through the base transform only.
    double dx = gs.shadowOffset.width, dy = gs.shadowOffset.height;
    cairo_matrix_transform_distance(&base, &dx, &dy);
    const double scale = std::sqrt(std::fabs(base.xx * base.yy - base.xy * base.yx));
    int originX = 0, originY = 0;
    cairo_surface_t *shade =
        cginternal::MakeShadow(pixels, gs.shadowBlur * scale, gs.shadowColor, originX, originY);
    cairo_save(cr);
    cairo_set_operator(cr, inner);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, shade, -ox + originX + dx, -oy + originY + dy);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_set_operator(cr, inner);
    if (ownSurface) cairo_identity_matrix(cr);  // the pattern is placed in device space
    cairo_set_source(cr, shape);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(shade);
    cairo_pattern_destroy(shape);
  } else {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    draw(cr);
    cairo_restore(cr);
  }
  if (masked) {
    cairo_pattern_t *group = cairo_pop_group(cr);
    cairo_save(cr);
    cairo_set_operator(cr, op);
    cairo_set_source(cr, group);
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, gs.mask.get(), 0, 0);
    cairo_restore(cr);
    cairo_pattern_destroy(group);
  }
  cairo_restore(cr);
  exportClient();
}

namespace {

// Keeps the current path across a drawing call that builds its own.
struct PathKeeper {
  explicit PathKeeper(cairo_t *c) : cr(c), path(cairo_copy_path(c)) {}
  ~PathKeeper() {
    cairo_new_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
  }
  cairo_t *cr;
  cairo_path_t *path;
};

void SetRGBA(CGFloat target[4], CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  target[0] = r, target[1] = g, target[2] = b, target[3] = a;
}

void SetSourceColor(cairo_t *cr, const CGFloat rgba[4], CGFloat alpha) {
  cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3] * alpha);
}

void FillCurrentPath(CGContextRef c, bool evenOdd) {
  if (c->gs.fillIsPattern) {
    cairo_new_path(c->cr);
    return;
  }
  CGDrawScope scope(c);
  cairo_set_fill_rule(c->cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  double extents[4];
  cairo_fill_extents(c->cr, &extents[0], &extents[1], &extents[2], &extents[3]);
  c->render([&](cairo_t *cr) {
    SetSourceColor(cr, c->gs.fill, c->gs.alpha);
    cairo_fill_preserve(cr);
  }, extents);
  cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
  cairo_new_path(c->cr);
}

void StrokeCurrentPath(CGContextRef c) {
  if (c->gs.strokeIsPattern || c->gs.singular) {
    cairo_new_path(c->cr);
    return;
  }
  CGDrawScope scope(c);
  double extents[4];
  cairo_stroke_extents(c->cr, &extents[0], &extents[1], &extents[2], &extents[3]);
  c->render([&](cairo_t *cr) {
    SetSourceColor(cr, c->gs.stroke, c->gs.alpha);
    cairo_stroke_preserve(cr);
  }, extents);
  cairo_new_path(c->cr);
}

// Replays a path's elements onto the cairo path in user space, optionally
// skipping the leading move that seeded it.
void Replay(cairo_t *cr, CGPathRef path, size_t from = 0) {
  for (size_t i = from; i < path->elements.size(); ++i) {
    const auto &e = path->elements[i];
    switch (e.type) {
      case kCGPathElementMoveToPoint:
        cairo_move_to(cr, e.points[0].x, e.points[0].y);
        break;
      case kCGPathElementAddLineToPoint:
        cairo_line_to(cr, e.points[0].x, e.points[0].y);
        break;
      case kCGPathElementAddQuadCurveToPoint: {
        double x0 = e.points[0].x, y0 = e.points[0].y;
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
        const CGPoint q = e.points[0], p = e.points[1];
        cairo_curve_to(cr, x0 + 2.0 / 3.0 * (q.x - x0), y0 + 2.0 / 3.0 * (q.y - y0),
                       p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y), p.x, p.y);
        break;
      }
      case kCGPathElementAddCurveToPoint:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                       e.points[2].x, e.points[2].y);
        break;
      case kCGPathElementCloseSubpath:
        cairo_close_path(cr);
        break;
    }
  }
}

// A path seeded with the context's current point, for arcs that join it.
CGMutablePathRef SeededPath(cairo_t *cr) {
  CGMutablePathRef path = CGPathCreateMutable();
  if (cairo_has_current_point(cr)) {
    double x, y;
    cairo_get_current_point(cr, &x, &y);
    CGPathMoveToPoint(path, nullptr, x, y);
  }
  return path;
}

void ReplaySeeded(cairo_t *cr, CGMutablePathRef path, bool seeded) {
  Replay(cr, path, seeded ? 1 : 0);
  CGPathRelease(path);
}

cairo_matrix_t ToCairo(CGAffineTransform t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

CGAffineTransform FromCairo(const cairo_matrix_t &m) {
  return CGAffineTransformMake(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
}

// Sets up user space so that the image's pixel (0, 0) is the top-left of rect.
void TransformForImage(cairo_t *cr, CGRect rect, CGImageRef image) {
  cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
  cairo_scale(cr, rect.size.width / double(image->width), -rect.size.height / double(image->height));
}

}

// ---- Lifetime and state ---------------------------------------------------

CGContextRef CGContextRetain(CGContextRef c) { return CGObjectRetain(c); }
void CGContextRelease(CGContextRef c) { CGObjectRelease(c); }

void CGContextFlush(CGContextRef c) {
  if (c) c->exportClient();
}
void CGContextSynchronize(CGContextRef c) { CGContextFlush(c); }

void CGContextSaveGState(CGContextRef c) {
  if (!c) return;
  c->stack.push_back(c->gs);
  c->stack.back().opensLayer = false;
  cairo_save(c->cr);
}

void CGContextRestoreGState(CGContextRef c) {
  // A restore never reaches past the beginning of an open transparency layer.
  if (!c || c->stack.empty() || c->stack.back().opensLayer) return;
  c->gs = c->stack.back();
  c->stack.pop_back();
  cairo_restore(c->cr);
}

namespace {

bool Invertible(const cairo_matrix_t &m) {
  const double det = m.xx * m.yy - m.xy * m.yx;
  return det != 0 && std::isfinite(det) && std::isfinite(m.x0) && std::isfinite(m.y0);
}

// Applies t before the current transform (in user space), as Quartz does.
void ApplyTransform(CGContextRef c, const cairo_matrix_t &t) {
  if (c->gs.singular) {
    cairo_matrix_multiply(&c->gs.singularCTM, &t, &c->gs.singularCTM);
    return;
  }
  cairo_matrix_t current, next;
  cairo_get_matrix(c->cr, &current);
  cairo_matrix_multiply(&next, &t, &current);
  if (Invertible(next)) {
    cairo_set_matrix(c->cr, &next);
  } else {
    c->gs.singular = true;
    c->gs.singularCTM = next;
  }
}

}

void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  if (!c) return;
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, sx, sy);
  ApplyTransform(c, m);
}
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  if (!c) return;
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, tx, ty);
  ApplyTransform(c, m);
}
void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
  if (!c) return;
  cairo_matrix_t m;
  cairo_matrix_init_rotate(&m, angle);
  ApplyTransform(c, m);
}
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
  if (!c) return;
  ApplyTransform(c, ToCairo(t));
}

CGAffineTransform CGContextGetCTM(CGContextRef c) {
  if (!c) return CGAffineTransformIdentity;
  cairo_matrix_t m, inverse = c->base;
  if (c->gs.singular)
    m = c->gs.singularCTM;
  else
    cairo_get_matrix(c->cr, &m);
  cairo_matrix_invert(&inverse);
  cairo_matrix_t user;
  cairo_matrix_multiply(&user, &m, &inverse);
  return FromCairo(user);
}

CGPoint CGContextConvertPointToDeviceSpace(CGContextRef c, CGPoint p) {
  return CGPointApplyAffineTransform(p, CGContextGetCTM(c));
}
CGPoint CGContextConvertPointToUserSpace(CGContextRef c, CGPoint p) {
  return CGPointApplyAffineTransform(p, CGAffineTransformInvert(CGContextGetCTM(c)));
}
CGRect CGContextConvertRectToDeviceSpace(CGContextRef c, CGRect r) {
  return CGRectApplyAffineTransform(r, CGContextGetCTM(c));
}
CGRect CGContextConvertRectToUserSpace(CGContextRef c, CGRect r) {
  return CGRectApplyAffineTransform(r, CGAffineTransformInvert(CGContextGetCTM(c)));
}

void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
  if (c) cairo_set_line_width(c->cr, std::max(CGFloat(0), width));
}
void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
  if (!c) return;
  cairo_set_line_cap(c->cr, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                            : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
  if (!c) return;
  cairo_set_line_join(c->cr, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                             : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetMiterLimit(CGContextRef c, CGFloat limit) {
  if (c) cairo_set_miter_limit(c->cr, limit);
}
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat *lengths, size_t count) {
  if (!c) return;
  std::vector<double> dashes(lengths, lengths + (lengths ? count : 0));
  // cairo refuses negative or all-zero patterns for good; they draw solid lines.
  double total = 0;
  for (double d : dashes) total += d;
  const bool valid = std::isfinite(total) && total > 0 && std::isfinite(phase) &&
                     std::none_of(dashes.begin(), dashes.end(), [](double d) { return d < 0; });
  if (!valid) dashes.clear();
  cairo_set_dash(c->cr, dashes.data(), int(dashes.size()), valid ? phase : 0);
}
void CGContextSetFlatness(CGContextRef c, CGFloat flatness) {
  if (c) cairo_set_tolerance(c->cr, std::max(CGFloat(0.01), flatness / 10));
}
void CGContextSetAlpha(CGContextRef c, CGFloat alpha) {
  if (c) c->gs.alpha = std::clamp(alpha, CGFloat(0), CGFloat(1));
}
void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode) {
  if (c) c->gs.blend = mode;
}
void CGContextSetShouldAntialias(CGContextRef c, bool on) {
  if (!c) return;
  c->gs.antialias = on;
  c->applyAntialias();
}
void CGContextSetAllowsAntialiasing(CGContextRef c, bool on) {
  if (!c) return;
  c->gs.allowsAntialias = on;
  c->applyAntialias();
}
void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality) {
  if (c) c->gs.interpolation = quality;
}
CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c) {
  return c ? c->gs.interpolation : kCGInterpolationDefault;
}
void CGContextSetShouldSmoothFonts(CGContextRef, bool) {}

// ---- Colours and shadow ---------------------------------------------------

void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color) {
  if (!c || !color) return;
  c->gs.fillIsPattern = !color->toRGBA(c->gs.fill);
}
void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color) {
  if (!c || !color) return;
  c->gs.strokeIsPattern = !color->toRGBA(c->gs.stroke);
}
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (!c) return;
  SetRGBA(c->gs.fill, r, g, b, a);
  c->gs.fillIsPattern = false;
}
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (!c) return;
  SetRGBA(c->gs.stroke, r, g, b, a);
  c->gs.strokeIsPattern = false;
}
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat a) {
  CGContextSetRGBFillColor(c, gray, gray, gray, a);
}
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat a) {
  CGContextSetRGBStrokeColor(c, gray, gray, gray, a);
}

void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color) {
  if (!c) return;
  c->gs.shadowOffset = offset;
  c->gs.shadowBlur = std::max(CGFloat(0), blur);
  CGFloat rgba[4];
  const bool hasColor = color && color->toRGBA(rgba);
  if (hasColor) std::copy_n(rgba, 4, c->gs.shadowColor);
  c->gs.hasShadow = hasColor && rgba[3] > 0 && (blur > 0 || offset.width != 0 || offset.height != 0);
}

void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur) {
  CGColorRef color = CGColorCreateGenericGray(0, 1.0 / 3.0);
  CGContextSetShadowWithColor(c, offset, blur, color);
  CGColorRelease(color);
}

// ---- Path construction ----------------------------------------------------

void CGContextBeginPath(CGContextRef c) {
  if (c) cairo_new_path(c->cr);
}
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (c && !c->gs.singular) cairo_move_to(c->cr, x, y);
}
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (c && !c->gs.singular) cairo_line_to(c->cr, x, y);
}
void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                              CGFloat cp2y, CGFloat x, CGFloat y) {
  if (c && !c->gs.singular) cairo_curve_to(c->cr, cp1x, cp1y, cp2x, cp2y, x, y);
}
void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
  if (!c || c->gs.singular) return;
  CGMutablePathRef path = SeededPath(c->cr);
  const bool seeded = !path->elements.empty();
  if (!seeded) CGPathMoveToPoint(path, nullptr, cpx, cpy);
  CGPathAddQuadCurveToPoint(path, nullptr, cpx, cpy, x, y);
  Replay(c->cr, path, 0);
  CGPathRelease(path);
}
void CGContextClosePath(CGContextRef c) {
  if (c && cairo_has_current_point(c->cr)) cairo_close_path(c->cr);
}
void CGContextAddRect(CGContextRef c, CGRect r) {
  if (!c || c->gs.singular) return;
  r = CGRectStandardize(r);
  cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void CGContextAddRects(CGContextRef c, const CGRect *rects, size_t count) {
  for (size_t i = 0; rects && i < count; ++i) CGContextAddRect(c, rects[i]);
}
void CGContextAddLines(CGContextRef c, const CGPoint *points, size_t count) {
  if (!c || !points || count == 0) return;
  cairo_move_to(c->cr, points[0].x, points[0].y);
  for (size_t i = 1; i < count; ++i) cairo_line_to(c->cr, points[i].x, points[i].y);
}
void CGContextAddEllipseInRect(CGContextRef c, CGRect rect) {
  if (!c || c->gs.singular) return;
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddEllipseInRect(path, nullptr, rect);
  Replay(c->cr, path);
  CGPathRelease(path);
}
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
  if (!c || c->gs.singular) return;
  CGMutablePathRef path = SeededPath(c->cr);
  const bool seeded = !path->elements.empty();
  CGPathAddArc(path, nullptr, x, y, radius, startAngle, endAngle, clockwise != 0);
  ReplaySeeded(c->cr, path, seeded);
}
void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius) {
  if (!c || c->gs.singular) return;
  CGMutablePathRef path = SeededPath(c->cr);
  const bool seeded = !path->elements.empty();
  CGPathAddArcToPoint(path, nullptr, x1, y1, x2, y2, radius);
  ReplaySeeded(c->cr, path, seeded);
}
void CGContextAddPath(CGContextRef c, CGPathRef path) {
  if (c && path && !c->gs.singular) Replay(c->cr, path);
}
bool CGContextIsPathEmpty(CGContextRef c) {
  if (!c) return true;
  cairo_path_t *path = cairo_copy_path(c->cr);
  const bool empty = path->num_data == 0;
  cairo_path_destroy(path);
  return empty;
}
CGPoint CGContextGetPathCurrentPoint(CGContextRef c) {
  if (!c || !cairo_has_current_point(c->cr)) return CGPointZero;
  double x, y;
  cairo_get_current_point(c->cr, &x, &y);
  return CGPointMake(x, y);
}
CGRect CGContextGetPathBoundingBox(CGContextRef c) {
  if (!c || CGContextIsPathEmpty(c)) return CGRectNull;
  double x1, y1, x2, y2;
  cairo_path_extents(c->cr, &x1, &y1, &x2, &y2);
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}
CGPathRef CGContextCopyPath(CGContextRef c) {
  if (!c) return nullptr;
  CGMutablePathRef result = CGPathCreateMutable();
  cairo_path_t *path = cairo_copy_path(c->cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t *d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        CGPathMoveToPoint(result, nullptr, d[1].point.x, d[1].point.y);
        break;
      case CAIRO_PATH_LINE_TO:
        CGPathAddLineToPoint(result, nullptr, d[1].point.x, d[1].point.y);
        break;
      case CAIRO_PATH_CURVE_TO:
        CGPathAddCurveToPoint(result, nullptr, d[1].point.x, d[1].point.y, d[2].point.x,
                              d[2].point.y, d[3].point.x, d[3].point.y);
        break;
      case CAIRO_PATH_CLOSE_PATH:
        CGPathCloseSubpath(result);
        break;
    }
  }
  cairo_path_destroy(path);
  return result;
}

// ---- Painting ---------------------------------------------------------------

void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) {
  if (!c) return;
  switch (mode) {
    case kCGPathFill:
      FillCurrentPath(c, false);
      break;
    case kCGPathEOFill:
      FillCurrentPath(c, true);
      break;
    case kCGPathStroke:
      StrokeCurrentPath(c);
      break;
    case kCGPathFillStroke:
    case kCGPathEOFillStroke: {
      CGDrawScope scope(c);
      double extents[4], fill[4];
      cairo_stroke_extents(c->cr, &extents[0], &extents[1], &extents[2], &extents[3]);
      cairo_path_extents(c->cr, &fill[0], &fill[1], &fill[2], &fill[3]);
      extents[0] = std::min(extents[0], fill[0]), extents[1] = std::min(extents[1], fill[1]);
      extents[2] = std::max(extents[2], fill[2]), extents[3] = std::max(extents[3], fill[3]);
      c->render([&](cairo_t *cr) {
        cairo_set_fill_rule(cr, mode == kCGPathEOFillStroke ? CAIRO_FILL_RULE_EVEN_ODD
                                                            : CAIRO_FILL_RULE_WINDING);
        if (!c->gs.fillIsPattern) {
          SetSourceColor(cr, c->gs.fill, c->gs.alpha);
          cairo_fill_preserve(cr);
        }
        if (!c->gs.strokeIsPattern && !c->gs.singular) {
          SetSourceColor(cr, c->gs.stroke, c->gs.alpha);
          cairo_stroke_preserve(cr);
        }
      }, extents);
      cairo_new_path(c->cr);
      break;
    }
  }
}

void CGContextFillPath(CGContextRef c) { CGContextDrawPath(c, kCGPathFill); }
void CGContextEOFillPath(CGContextRef c) { CGContextDrawPath(c, kCGPathEOFill); }
void CGContextStrokePath(CGContextRef c) { CGContextDrawPath(c, kCGPathStroke); }

void CGContextFillRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  cairo_new_path(c->cr);
  CGContextAddRect(c, rect);
  FillCurrentPath(c, false);
}
void CGContextFillRects(CGContextRef c, const CGRect *rects, size_t count) {
  if (!c) return;
  cairo_new_path(c->cr);
  CGContextAddRects(c, rects, count);
  FillCurrentPath(c, false);
}
void CGContextStrokeRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  cairo_new_path(c->cr);
  CGContextAddRect(c, rect);
  StrokeCurrentPath(c);
}
void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width) {
  if (!c) return;
  CGContextSaveGState(c);
  CGContextSetLineWidth(c, width);
  CGContextStrokeRect(c, rect);
  CGContextRestoreGState(c);
}
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  cairo_new_path(c->cr);
  CGContextAddEllipseInRect(c, rect);
  FillCurrentPath(c, false);
}
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  cairo_new_path(c->cr);
  CGContextAddEllipseInRect(c, rect);
  StrokeCurrentPath(c);
}
void CGContextStrokeLineSegments(CGContextRef c, const CGPoint *points, size_t count) {
  if (!c || !points) return;
  cairo_new_path(c->cr);
  for (size_t i = 0; i + 1 < count; i += 2) {
    cairo_move_to(c->cr, points[i].x, points[i].y);
    cairo_line_to(c->cr, points[i + 1].x, points[i + 1].y);
  }
  StrokeCurrentPath(c);
}

void CGContextClearRect(CGContextRef c, CGRect rect) {
  if (!c || c->gs.singular) return;
  CGDrawScope scope(c);
  PathKeeper keep(c->cr);
  rect = CGRectStandardize(rect);
  const double extents[4] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                             rect.origin.y + rect.size.height};
  c->markDirty(c->deviceBox(extents, false, true));
  cairo_save(c->cr);
  cairo_new_path(c->cr);
  cairo_rectangle(c->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_set_operator(c->cr, CAIRO_OPERATOR_CLEAR);
  if (c->gs.mask) {
    cairo_clip(c->cr);
    cairo_identity_matrix(c->cr);
    cairo_mask_surface(c->cr, c->gs.mask.get(), 0, 0);
  } else {
    cairo_fill(c->cr);
  }
  cairo_restore(c->cr);
}

// ---- Clipping -------------------------------------------------------------

void CGContextClip(CGContextRef c) {
  if (!c) return;
  cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(c->cr);
  c->gs.clipped = true;
}
void CGContextEOClip(CGContextRef c) {
  if (!c) return;
  // The fill rule is part of cairo's state; set it around the clip itself.
  const cairo_fill_rule_t previous = cairo_get_fill_rule(c->cr);
  cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(c->cr);
  cairo_set_fill_rule(c->cr, previous);
  c->gs.clipped = true;
}
void CGContextClipToRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  PathKeeper keep(c->cr);
  cairo_new_path(c->cr);
  // Under a collapsed transform the rect has no area: an empty path clips all.
  CGContextAddRect(c, rect);
  CGContextClip(c);
}
void CGContextClipToRects(CGContextRef c, const CGRect *rects, size_t count) {
  if (!c) return;
  PathKeeper keep(c->cr);
  cairo_new_path(c->cr);
  CGContextAddRects(c, rects, count);
  CGContextClip(c);
}

void CGContextClipToMask(CGContextRef c, CGRect rect, CGImageRef mask) {
  if (!c || !mask) return;
  if (c->gs.singular) {
    CGContextClipToRect(c, rect);
    return;
  }
  cairo_surface_t *target =
      cairo_image_surface_create(CAIRO_FORMAT_A8, c->width, c->height);
  cairo_t *mcr = cairo_create(target);
  cairo_matrix_t m;
  cairo_get_matrix(c->cr, &m);
  cairo_set_matrix(mcr, &m);
  cairo_surface_t *coverage = cginternal::CoverageOf(mask);
  TransformForImage(mcr, CGRectStandardize(rect), mask);
  cairo_rectangle(mcr, 0, 0, double(mask->width), double(mask->height));
  cairo_clip(mcr);
  cairo_set_source_surface(mcr, coverage, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(mcr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(mcr),
                           cginternal::FilterFor(c->gs.interpolation, mask->interpolate));
  cairo_paint(mcr);
  if (c->gs.mask) {
    cairo_identity_matrix(mcr);
    cairo_reset_clip(mcr);
    cairo_set_operator(mcr, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_surface(mcr, c->gs.mask.get(), 0, 0);
    cairo_paint(mcr);
  }
  cairo_destroy(mcr);
  cairo_surface_destroy(coverage);
  cairo_surface_flush(target);
  c->gs.mask = std::shared_ptr<cairo_surface_t>(target, cairo_surface_destroy);
  // Nothing outside rect survives either.
  CGContextClipToRect(c, rect);
}

CGRect CGContextGetClipBoundingBox(CGContextRef c) {
  if (!c) return CGRectNull;
  double x1, y1, x2, y2;
  cairo_clip_extents(c->cr, &x1, &y1, &x2, &y2);
  if (x2 <= x1 || y2 <= y1) return CGRectNull;
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

// ---- Images ---------------------------------------------------------------

namespace {

bool WholePixel(double v) { return std::fabs(v - std::round(v)) < 1e-6; }

// An image scaled into a box of whole device pixels comes from the copies the
// image keeps at the sizes drawn: the same pixels as resampling it again.
bool DrawScaledCopy(cairo_t *cr, CGImageRef image, const CGGState &gs) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (std::fabs(m.xy) > 1e-12 || std::fabs(m.yx) > 1e-12) return false;
  if (std::fabs(m.xx) == 1 && std::fabs(m.yy) == 1) return false;  // drawn as it is already
  const double w = std::fabs(m.xx) * double(image->width), h = std::fabs(m.yy) * double(image->height);
  const double left = m.xx < 0 ? m.x0 - w : m.x0, top = m.yy < 0 ? m.y0 - h : m.y0;
  if (!WholePixel(w) || !WholePixel(h) || !WholePixel(left) || !WholePixel(top)) return false;
  if (w > 4096 || h > 4096 || w < 1 || h < 1) return false;
  cairo_surface_t *copy = image->scaledCopy(m.xx, m.yy, int(std::lround(w)), int(std::lround(h)),
                                            cginternal::FilterFor(gs.interpolation, image->interpolate));
  if (!copy) return false;
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, std::round(left), std::round(top), std::round(w), std::round(h));
  cairo_clip(cr);
  cairo_set_source_surface(cr, copy, std::round(left), std::round(top));
  cairo_paint_with_alpha(cr, gs.alpha);
  cairo_surface_destroy(copy);
  return true;
}

}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (!c || !image || c->gs.singular) return;
  rect = CGRectStandardize(rect);
  if (!(rect.size.width > 0 && rect.size.height > 0) || !std::isfinite(rect.size.width) ||
      !std::isfinite(rect.size.height) || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y))
    return;
  CGDrawScope scope(c);
  PathKeeper keep(c->cr);
  const double extents[4] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                             rect.origin.y + rect.size.height};
  c->render([&](cairo_t *cr) {
    TransformForImage(cr, rect, image);
    cairo_new_path(cr);
    if (!image->isMask && DrawScaledCopy(cr, image, c->gs)) return;
    cairo_rectangle(cr, 0, 0, double(image->width), double(image->height));
    cairo_clip(cr);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(image->surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, cginternal::FilterFor(c->gs.interpolation, image->interpolate));
    if (image->isMask) {
      if (!c->gs.fillIsPattern) {
        SetSourceColor(cr, c->gs.fill, c->gs.alpha);
        cairo_mask(cr, pattern);
      }
    } else {
      cairo_set_source(cr, pattern);
      cairo_paint_with_alpha(cr, c->gs.alpha);
    }
    cairo_pattern_destroy(pattern);
  }, extents);
}

void CGContextDrawTiledImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (!c || !image || c->gs.singular) return;
  rect = CGRectStandardize(rect);
  if (!(rect.size.width > 0 && rect.size.height > 0) || !std::isfinite(rect.size.width) ||
      !std::isfinite(rect.size.height) || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y))
    return;
  CGDrawScope scope(c);
  c->render([&](cairo_t *cr) {
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(image->surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, cginternal::FilterFor(c->gs.interpolation, image->interpolate));
    // User space to image pixels, the tile's top row at rect's max y.
    cairo_matrix_t m;
    cairo_matrix_init(&m, double(image->width) / rect.size.width, 0, 0,
                      -double(image->height) / rect.size.height,
                      -rect.origin.x * double(image->width) / rect.size.width,
                      (rect.origin.y + rect.size.height) * double(image->height) / rect.size.height);
    cairo_pattern_set_matrix(pattern, &m);
    if (image->isMask) {
      SetSourceColor(cr, c->gs.fill, c->gs.alpha);
      cairo_mask(cr, pattern);
    } else {
      cairo_set_source(cr, pattern);
      cairo_paint_with_alpha(cr, c->gs.alpha);
    }
    cairo_pattern_destroy(pattern);
  }, nullptr);
}

// ---- Gradients ------------------------------------------------------------

namespace {

void AddStops(cairo_pattern_t *pattern, CGGradientRef gradient) {
  for (const auto &s : gradient->stops)
    cairo_pattern_add_color_stop_rgba(pattern, s.location, s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]);
}

// A length that reaches past the clip from p, kept small enough for cairo's
// fixed-point coordinates.
double ReachPastClip(cairo_t *cr, CGPoint p) {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  return std::hypot(x2 - x1, y2 - y1) + std::hypot((x1 + x2) / 2 - p.x, (y1 + y2) / 2 - p.y) + 1;
}

// Clips to the half-plane on one side of the line through p perpendicular to
// direction d: the side d points to when forward, the other side otherwise.
void ClipHalfPlane(cairo_t *cr, CGPoint p, CGPoint d, bool forward) {
  const double len = std::hypot(d.x, d.y);
  if (len == 0) return;
  const double ux = d.x / len, uy = d.y / len, nx = -uy, ny = ux;
  const double big = ReachPastClip(cr, p);
  const double s = forward ? big : -big;
  cairo_new_path(cr);
  cairo_move_to(cr, p.x + nx * big, p.y + ny * big);
  cairo_line_to(cr, p.x - nx * big, p.y - ny * big);
  cairo_line_to(cr, p.x - nx * big + ux * s, p.y - ny * big + uy * s);
  cairo_line_to(cr, p.x + nx * big + ux * s, p.y + ny * big + uy * s);
  cairo_close_path(cr);
  cairo_clip(cr);
}

}  // namespace

void CGContextDrawLinearGradient(CGContextRef c, CGGradientRef gradient, CGPoint start,
                                 CGPoint end, uint32_t options) {
  if (!c || !gradient || c->gs.singular) return;
  CGDrawScope scope(c);
  PathKeeper keep(c->cr);
  const bool before = options & kCGGradientDrawsBeforeStartLocation;
  const bool after = options & kCGGradientDrawsAfterEndLocation;
  c->render([&](cairo_t *cr) {
    cairo_pattern_t *pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    AddStops(pattern, gradient);
    const CGPoint d{end.x - start.x, end.y - start.y};
    if (before || after) {
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      if (!before) ClipHalfPlane(cr, start, d, true);
      if (!after) ClipHalfPlane(cr, end, d, false);
    } else {
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    }
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, c->gs.alpha);
    cairo_pattern_destroy(pattern);
  }, nullptr);
}

void CGContextDrawRadialGradient(CGContextRef c, CGGradientRef gradient, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                                 uint32_t options) {
  if (!c || !gradient || c->gs.singular) return;
  if (!std::isfinite(startRadius) || !std::isfinite(endRadius)) return;
  startRadius = std::max(CGFloat(0), startRadius);
  endRadius = std::max(CGFloat(0), endRadius);
  CGDrawScope scope(c);
  PathKeeper keep(c->cr);
  const bool before = options & kCGGradientDrawsBeforeStartLocation;
  const bool after = options & kCGGradientDrawsAfterEndLocation;
  c->render([&](cairo_t *cr) {
    cairo_pattern_t *pattern = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius,
                                                           endCenter.x, endCenter.y, endRadius);
    AddStops(pattern, gradient);
    if (before || after) {
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      if (!after) {
        cairo_new_path(cr);
        cairo_arc(cr, endCenter.x, endCenter.y, endRadius, 0, 2 * M_PI);
        cairo_clip(cr);
      }
      if (!before && startRadius > 0) {
        cairo_new_path(cr);
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        cairo_rectangle(cr, x1 - 1, y1 - 1, x2 - x1 + 2, y2 - y1 + 2);
        cairo_arc(cr, startCenter.x, startCenter.y, startRadius, 0, 2 * M_PI);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr);
      }
    } else {
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    }
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, c->gs.alpha);
    cairo_pattern_destroy(pattern);
  }, nullptr);
}

// ---- Transparency layers ----------------------------------------------------

void CGContextBeginTransparencyLayer(CGContextRef c, const void *) {
  if (!c) return;
  c->stack.push_back(c->gs);
  c->stack.back().opensLayer = true;
  cairo_push_group(c->cr);
  c->layerInk.emplace_back();
  c->gs.alpha = 1;
  c->gs.hasShadow = false;
  c->gs.blend = kCGBlendModeNormal;
  // The outer mask applies when the layer is composited.
  c->gs.mask.reset();
}

void CGContextBeginTransparencyLayerWithRect(CGContextRef c, CGRect rect, const void *info) {
  if (!c) return;
  CGContextBeginTransparencyLayer(c, info);
  CGContextClipToRect(c, rect);
}

void CGContextEndTransparencyLayer(CGContextRef c) {
  if (!c) return;
  const bool open = std::any_of(c->stack.begin(), c->stack.end(), [](const CGGState &s) { return s.opensLayer; });
  if (!open) return;
  // Saves left open inside the layer end with it.
  while (!c->stack.back().opensLayer) {
    c->stack.pop_back();
    cairo_restore(c->cr);
  }
  cairo_pattern_t *layer = cairo_pop_group(c->cr);
  c->gs = c->stack.back();
  c->stack.pop_back();
  c->gs.opensLayer = false;
  // Only what the layer drew (and its shadow's reach) is composited.
  CGContext::DeviceBox ink = c->layerInk.back();
  c->layerInk.pop_back();
  if (!c->gs.singular && !ink.empty()) {
    if (c->gs.hasShadow) {
      const int reach = int(c->ShadowReach());
      ink = CGContext::DeviceBox{ink.x1 - reach, ink.y1 - reach, ink.x2 + reach, ink.y2 + reach};
    }
    ink.intersect(c->clipBox());
    CGDrawScope scope(c);
    c->renderBox([&](cairo_t *cr) {
      cairo_set_source(cr, layer);
      cairo_paint_with_alpha(cr, c->gs.alpha);
    }, ink, nullptr, true, true);
  }
  cairo_pattern_destroy(layer);
}
CFTypeID CGContextGetTypeID() { return CGContext::typeID(); }
