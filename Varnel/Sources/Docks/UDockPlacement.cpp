// Where new docks go and where the program's windows come up among the
// docks. A new dock takes a stretch of an edge that no other dock takes, so
// that it covers none of them (all docks stand against their edge, so two at
// one edge overlap exactly where their stretches along it do); a window
// comes up where no dock covers it.

#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "SCCanvas.h"
#include "App/Globals.h"
#include "SCGlobals.h"
#include "Docks/UDock.h"
#include "DockSupport/UTheme.h"

namespace {

// Space kept between two docks at one edge.
constexpr double kDockSpacing = 8;

struct Stretch {
  double from, to;
};

// The stretch of the edge a dock takes: its body's (where it stands
// expanded, also while it is a tab) and its tab's, which a group may put
// beyond the body.
Stretch StretchOf(TDock *dock) {
  const CGRect body = dock->GetFrame();
  const CGRect tab = dock->ConvertRectToCanvas(dock->GetTitleFrame());
  if (dock->IsVertical())
    return {std::min(CGRectGetMinY(body), CGRectGetMinY(tab)), std::max(CGRectGetMaxY(body), CGRectGetMaxY(tab))};
  return {std::min(CGRectGetMinX(body), CGRectGetMinX(tab)), std::max(CGRectGetMaxX(body), CGRectGetMaxX(tab))};
}

// The docks of a layer, in its order.
std::vector<TDock *> DocksOf(TSpriteLayerProtocol *layer) {
  std::vector<TDock *> docks;
  TArray *table = layer ? layer->GetTable() : nullptr;
  for (CFIndex i = 0; table && i < table->Count(); ++i)
    if (auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(table->GetValue(i)))) docks.push_back(dock);
  return docks;
}

// The other docks at the dock's edge, on its layer, but those of its own
// group: a group lines its tabs up along the edge, and its docks, each on its
// own tab, expand one at a time.
std::vector<TDock *> Neighbours(TDock *dock) {
  std::vector<TDock *> docks;
  for (TDock *other : DocksOf(dock->GetLayer()))
    if (other != dock && other->GetOrientation() == dock->GetOrientation() &&
        (!dock->IsGroup() || other->GetGroupAnchor() != dock->GetGroupAnchor()))
      docks.push_back(other);
  return docks;
}

}  // namespace

bool TDock::StandsOverAnotherDock() {
  if (!GetCanvas()) return false;
  const Stretch own = StretchOf(this);
  for (TDock *other : Neighbours(this)) {
    const Stretch theirs = StretchOf(other);
    if (theirs.from < own.to && own.from < theirs.to) return true;
  }
  return false;
}

std::optional<int32_t> TDock::FindFreePosition(std::optional<double> near) {
  if (!GetCanvas() || !GetLayer()) return std::nullopt;
  const CGRect view = ToCanvasView();
  const bool vertical = IsVertical();
  const double start = vertical ? CGRectGetMinY(view) : CGRectGetMinX(view);
  const double end = vertical ? CGRectGetMaxY(view) : CGRectGetMaxX(view);
  const double middle = near.value_or((start + end) / 2);
  const double length = vertical ? GetFrame().size.height : GetFrame().size.width;

  std::vector<Stretch> taken;
  for (TDock *dock : Neighbours(this)) taken.push_back(StretchOf(dock));
  std::sort(taken.begin(), taken.end(), [](const Stretch &a, const Stretch &b) { return a.from < b.from; });

  std::optional<double> best;
  auto consider = [&](double from, double to) {
    // Against another dock keep a little space; against the screen's end none.
    if (from > start) from += kDockSpacing;
    if (to < end) to -= kDockSpacing;
    if (to - from < length) return;
    const double at = std::clamp(middle, from + length / 2, to - length / 2);
    if (!best || std::abs(at - middle) < std::abs(*best - middle)) best = at;
  };
  double free = start;
  for (const Stretch &stretch : taken) {
    if (stretch.from > free) consider(free, std::min(stretch.from, end));
    free = std::max(free, stretch.to);
  }
  if (free < end) consider(free, end);
  if (!best) return std::nullopt;
  return static_cast<int32_t>(std::floor(*best));
}

bool TDock::KeepClearOfDocks() {
  if (!GetCanvas() || IsGroup() || !StandsOverAnotherDock()) return false;
  const CGRect frame = GetFrame();
  std::optional<int32_t> position = FindFreePosition(IsVertical() ? CGRectGetMidY(frame) : CGRectGetMidX(frame));
  if (!position) return false;
  SetPosition(*position);
  Reposition();
  CenterTitle();
  return true;
}

void TDock::KeepDocksApart(TSpriteLayerProtocol *layer) {
  bool moved = false;
  // In the layer's order each dock that stands over another makes way (the
  // other then stands clear); one that finds no stretch long enough stays.
  for (TDock *dock : DocksOf(layer))
    if (dock->KeepClearOfDocks()) moved = true;
  if (moved) Globals::DockModified();
}

void TDock::MoveToEdge(int32_t orientation) {
  if (orientation == orientation_) {
    Reposition();
    return;
  }
  SetOrientation(orientation);
  Reposition();
  if (std::optional<int32_t> position = FindFreePosition())
    SetPosition(*position);
  else
    Center();
  Reposition();
}

void TDock::TakeFreePlace() {
  if (!GetCanvas()) return;
  const int32_t own = orientation_;
  std::vector<int32_t> edges{own};
  for (int32_t edge : {kDockOrientationBottom, kDockOrientationLeft, kDockOrientationRight, kDockOrientationTop})
    if (edge != own && (!GetTheme() || GetTheme()->IsOrientationSupported(edge))) edges.push_back(edge);
  for (int32_t edge : edges) {
    if (edge != orientation_) {
      SetOrientation(edge);
      Reposition();
    }
    if (std::optional<int32_t> position = FindFreePosition()) {
      SetPosition(*position);
      Reposition();
      CenterTitle();
      return;
    }
  }
  // No edge has room: the middle of its own edge.
  SetOrientation(own);
  Center();
  Reposition();
  CenterTitle();
}

void TDock::PlaceWindowClearOfDocks(NSWindow *window, bool shrinkToFit) {
  NSView *canvasView = TSpriteCanvas::SharedView();
  TSpriteLayerProtocol *layer = SharedMainLayer();
  NSWindow *dockWindow = canvasView ? canvasView->window() : nullptr;
  NSScreen *screen = dockWindow && dockWindow->screen() ? dockWindow->screen() : NSScreen::mainScreen();
  if (!window || !screen) return;
  // How far the expanded docks at each edge reach in (canvas coordinates:
  // the display, y down): as far as they show and take clicks, their tabs
  // included.
  double left = 0, right = 0, top = 0, bottom = 0;
  TArray *table = layer ? layer->GetTable() : nullptr;
  for (CFIndex i = 0; table && i < table->Count(); ++i) {
    auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(table->GetValue(i)));
    if (!dock || dock->IsHidden() || dock->IsCollapsed() || !dock->GetCanvas()) continue;
    const CGRect f = CGRectUnion(dock->GetDisplayFrame(), dock->ConvertRectToCanvas(dock->GetTitleFrame()));
    const CGRect v = dock->ToCanvasView();
    switch (dock->GetOrientation()) {
      case kDockOrientationLeft: left = std::max(left, CGRectGetMaxX(f) - CGRectGetMinX(v)); break;
      case kDockOrientationRight: right = std::max(right, CGRectGetMaxX(v) - CGRectGetMinX(f)); break;
      case kDockOrientationTop: top = std::max(top, CGRectGetMaxY(f) - CGRectGetMinY(v)); break;
      default: bottom = std::max(bottom, CGRectGetMaxY(v) - CGRectGetMinY(f)); break;
    }
  }
  // Screen coordinates count upwards: the top docks take from the top.
  NSRect area = screen->visibleFrame();
  const NSRect display = screen->frame();
  area = NSIntersectionRect(area, NSMakeRect(NSMinX(display) + left, NSMinY(display) + bottom,
                                             display.size.width - left - right, display.size.height - top - bottom));
  if (NSIsEmptyRect(area)) area = screen->visibleFrame();
  // The window manager's frame goes around the window: it stays in the area
  // too, the title bar above all (where the area is too small, the window's
  // top and left stay inside, with its title bar and close button).
  const NSEdgeInsets frameInsets = window->decorationInsets();
  // A manager that did not tell the frame in time (a busy machine) frames
  // the window as it shows: it is placed again then, its title bar counted.
  if (!window->isVisible() && frameInsets.top == 0 && frameInsets.left == 0 && frameInsets.bottom == 0 &&
      frameInsets.right == 0 && (window->styleMask() & NSWindowStyleMaskTitled))
    window->placeAgainWhenFramed([window, shrinkToFit] { PlaceWindowClearOfDocks(window, shrinkToFit); });
  area = NSMakeRect(NSMinX(area) + frameInsets.left, NSMinY(area) + frameInsets.bottom,
                    std::max<CGFloat>(0, area.size.width - frameInsets.left - frameInsets.right),
                    std::max<CGFloat>(0, area.size.height - frameInsets.top - frameInsets.bottom));
  NSRect frame = window->frame();
  if (shrinkToFit) {
    frame.size.width = std::min(frame.size.width, area.size.width);
    frame.size.height = std::min(frame.size.height, area.size.height);
    window->setFrame(frame, false);
  }
  const CGFloat x = std::max(NSMinX(area), NSMinX(area) + std::floor((area.size.width - frame.size.width) / 2));
  const CGFloat y = std::max(NSMinY(area), NSMinY(area) + std::floor((area.size.height - frame.size.height) / 2));
  window->setFrameOrigin(NSMakePoint(x, std::min(NSMaxY(area) - frame.size.height, y)));
}
