/*
 * Implements reference-counted colour spaces and the colours that refer to them. A colour retains
 * its space and keeps its own copy of the component values with alpha last, so the values passed
 * in need not outlive the call. The component list is never empty, which the alpha functions rely
 * on when they read or replace its last element.
 */
#include "Private/CGInternal.h"

#include <algorithm>

namespace {

CGColorSpaceRef MakeSpace(CGColorSpaceModel model, size_t components) {
  auto *space = new CGColorSpace;
  space->model = model;
  space->components = components;
  return space;
}

}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return MakeSpace(kCGColorSpaceModelRGB, 3); }
CGColorSpaceRef CGColorSpaceCreateDeviceGray() {
  return MakeSpace(kCGColorSpaceModelMonochrome, 1);
}
CGColorSpaceRef CGColorSpaceCreatePattern(CGColorSpaceRef) {
  // The underlying space passed in is not used. With 0 components, a colour in this space holds
  // alpha alone.
  return MakeSpace(kCGColorSpaceModelPattern, 0);
}
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) { return CGObjectRetain(space); }
void CGColorSpaceRelease(CGColorSpaceRef space) { CGObjectRelease(space); }
size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
  return space ? space->components : 0;
}
CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space) {
  return space ? space->model : kCGColorSpaceModelUnknown;
}

// Balances the retain made when the colour was created or copied.
CGColor::~CGColor() { CGColorSpaceRelease(space); }

// Gives the colour as red, green, blue and alpha. Returns false and leaves rgba untouched for
// models with no such reading, such as patterns, so check the result before using the array.
bool CGColor::toRGBA(CGFloat rgba[4]) const {
  if (!space) return false;
  switch (space->model) {
    case kCGColorSpaceModelMonochrome:
      // Grey fills all three channels: grey 0.5 with alpha 1 becomes 0.5, 0.5, 0.5, 1.
      rgba[0] = rgba[1] = rgba[2] = components[0];
      rgba[3] = components[1];
      return true;
    case kCGColorSpaceModelRGB:
      std::copy_n(components.begin(), 4, rgba);
      return true;
    default:
      return false;
  }
}

CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components) {
  // Null components are accepted only for a space that has none, such as a pattern space.
  if (!space || (!components && space->components > 0)) return nullptr;
  auto *color = new CGColor;
  color->space = CGColorSpaceRetain(space);
  // The extra one is alpha, so the caller's array must hold 4 values for RGB and 2 for grey.
  if (space->components > 0) color->components.assign(components, components + space->components + 1);
  else color->components.push_back(1);
  return color;
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  const CGFloat c[4] = {red, green, blue, alpha};
  CGColorRef color = CGColorCreate(space, c);
  // The colour holds its own reference by now, so the local one can go.
  CGColorSpaceRelease(space);
  return color;
}

CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceGray();
  const CGFloat c[2] = {gray, alpha};
  CGColorRef color = CGColorCreate(space, c);
  CGColorSpaceRelease(space);
  return color;
}

CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha) {
  if (!color) return nullptr;
  auto *copy = new CGColor;
  copy->space = CGColorSpaceRetain(color->space);
  copy->components = color->components;
  // Alpha is last in every model, so this works without looking at the space.
  copy->components.back() = alpha;
  return copy;
}

CGColorRef CGColorRetain(CGColorRef color) { return CGObjectRetain(color); }
void CGColorRelease(CGColorRef color) { CGObjectRelease(color); }

bool CGColorEqualToColor(CGColorRef a, CGColorRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Equal reads through both objects, so null has to be ruled out before this call.
  return a->Equal(b);
}

size_t CGColorGetNumberOfComponents(CGColorRef color) {
  return color ? color->components.size() : 0;
}
const CGFloat *CGColorGetComponents(CGColorRef color) {
  // Points into the colour's own storage and is valid only while the colour lives.
  return color ? color->components.data() : nullptr;
}
CGFloat CGColorGetAlpha(CGColorRef color) { return color ? color->components.back() : 0; }
CGColorSpaceRef CGColorGetColorSpace(CGColorRef color) { return color ? color->space : nullptr; }

CFTypeID CGColorSpaceGetTypeID() { return CGColorSpace::typeID(); }
CFTypeID CGColorGetTypeID() { return CGColor::typeID(); }

bool CGColor::Equal(const CFRuntimeBase *other) const {
  const auto *o = static_cast<const CGColor *>(other);
  // Compares the models and not the space pointers, because each device space call makes a new
  // object; two RGB colours with the same values are equal. The cast requires other to be a
  // CGColor.
  return space->model == o->space->model && components == o->components;
}
