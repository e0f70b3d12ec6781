// Where docks go along their edges and where the program's windows come up
// among the docks. A new dock takes a stretch of an edge that no other dock
// takes, so that it covers none of them (all docks stand against their
// edge, so two at one edge overlap exactly where their stretches along it
// do); whatever changes a dock's stretch after that, one pass moves docks
// apart again; a window comes up where no dock covers it.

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

using Stretch = std::pair<double, double>;

bool Overlap(const Stretch &a, const Stretch &b) { return b.first < a.second && a.first < b.second; }

// The docks of a layer, in its order.
std::vector<TDock *> DocksOf(TSpriteLayerProtocol *layer) {
  std::vector<TDock *> docks;
  TArray *table = layer ? layer->GetTable() : nullptr;
  for (CFIndex i = 0; table && i < table->Count(); ++i)
    if (auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(table->GetValue(i)))) docks.push_back(dock);
  return docks;
}

// Whether the other dock stands at the dock's edge and counts as a
// neighbour: not one of its own group, which lines its tabs up along the
// edge, its docks expanding one at a time.
bool IsNeighbour(TDock *dock, TDock *other) {
  return other != dock && other->GetOrientation() == dock->GetOrientation() &&
         (!dock->IsGroup() || other->GetGroupAnchor() != dock->GetGroupAnchor());
}

std::vector<TDock *> Neighbours(TDock *dock) {
  std::vector<TDock *> docks;
  for (TDock *other : DocksOf(dock->GetLayer()))
    if (IsNeighbour(dock, other)) docks.push_back(other);
  return docks;
}

// Where along an edge running from `start` to `end` the middle of a dock
// `length` long stands clear of the stretches taken, nearest `middle`; none
// when no free stretch is long enough.
std::optional<double> FreePlace(std::vector<Stretch> taken, double start, double end, double length, double middle) {
  std::sort(taken.begin(), taken.end());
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
    if (stretch.first > free) consider(free, std::min(stretch.first, end));
    free = std::max(free, stretch.second);
  }
  if (free < end) consider(free, end);
  return best;
}

double MiddleOf(TDock *dock) {
  const CGRect frame = dock->GetFrame();
  return dock->IsVertical() ? CGRectGetMidY(frame) : CGRectGetMidX(frame);
}

// Where the middle of docks[i] goes to stand over none of the docks at its
// edge, which take the stretches given: none when it stands over none, or
// when it finds no free stretch long enough, or when it stays with its group.
std::optional<double> WayOut(const std::vector<TDock *> &docks, const std::vector<Stretch> &stretches, size_t i) {
  TDock *dock = docks[i];
  TSpriteCanvasProtocol *canvas = dock->GetCanvas();
  if (!canvas || dock->IsGroup()) return std::nullopt;
  std::vector<Stretch> taken;
  bool over = false;
  for (size_t j = 0; j < docks.size(); ++j) {
    if (!docks[j]->GetCanvas() || !IsNeighbour(dock, docks[j])) continue;
    taken.push_back(stretches[j]);
    over = over || Overlap(stretches[i], stretches[j]);
  }
  if (!over) return std::nullopt;
  const CGRect view = canvas->GetViewRect(), frame = dock->GetFrame();
  if (dock->IsVertical())
    return FreePlace(taken, CGRectGetMinY(view), CGRectGetMaxY(view), frame.size.height, CGRectGetMidY(frame));
  return FreePlace(taken, CGRectGetMinX(view), CGRectGetMaxX(view), frame.size.width, CGRectGetMidX(frame));
}

// Nonzero while a placement pass or a batch runs: docks laid out meanwhile
// start no pass of their own.
int gPlacementHeld = 0;

}  // namespace

std::pair<double, double> TDock::GetEdgeStretch() {
  const CGRect body = GetFrame();
  const CGRect tab = ConvertRectToCanvas(GetTitleFrame());
  if (IsVertical())
    return {std::min(CGRectGetMinY(body), CGRectGetMinY(tab)), std::max(CGRectGetMaxY(body), CGRectGetMaxY(tab))};
  return {std::min(CGRectGetMinX(body), CGRectGetMinX(tab)), std::max(CGRectGetMaxX(body), CGRectGetMaxX(tab))};
}

bool TDock::StandsOverAnotherDock() {
  if (!GetCanvas()) return false;
  const Stretch own = GetEdgeStretch();
  for (TDock *other : Neighbours(this))
    if (Overlap(own, other->GetEdgeStretch())) return true;
  return false;
}

std::optional<int32_t> TDock::FindFreePosition(std::optional<double> near) {
  if (!GetCanvas() || !GetLayer()) return std::nullopt;
  const CGRect view = ToCanvasView();
  const bool vertical = IsVertical();
  const double start = vertical ? CGRectGetMinY(view) : CGRectGetMinX(view);
  const double end = vertical ? CGRectGetMaxY(view) : CGRectGetMaxX(view);
  std::vector<Stretch> taken;
  for (TDock *dock : Neighbours(this)) taken.push_back(dock->GetEdgeStretch());
  const std::optional<double> at = FreePlace(taken, start, end, vertical ? GetFrame().size.height : GetFrame().size.width,
                                             near.value_or((start + end) / 2));
  if (!at) return std::nullopt;
  return static_cast<int32_t>(std::floor(*at));
}

bool TDock::KeepClearOfDocks() {
  if (!GetCanvas() || IsGroup() || !StandsOverAnotherDock()) return false;
  const CGRect frame = GetFrame();
  std::optional<int32_t> position = FindFreePosition(IsVertical() ? CGRectGetMidY(frame) : CGRectGetMidX(frame));
  if (!position) return false;
  PlacementBatch batch(GetLayer(), this);
  SetPosition(*position);
  Reposition();
  CenterTitle();
  return true;
}

void TDock::KeepDocksApart(TSpriteLayerProtocol *layer, TDock *kept) {
  if (gPlacementHeld > 0 || !layer) return;
  const std::vector<TDock *> docks = DocksOf(layer);
  if (std::any_of(docks.begin(), docks.end(), [](TDock *dock) { return dock->IsMoving(); })) return;
  ++gPlacementHeld;
  bool moved = false;
  // Each round moves one dock onto a free stretch, where it stands over
  // none; one that finds none stays. The stretches are measured once a
  // round (a tab's length is its title's).
  for (size_t round = 0; round < docks.size(); ++round) {
    std::vector<Stretch> stretches;
    for (TDock *dock : docks) stretches.push_back(dock->GetCanvas() ? dock->GetEdgeStretch() : Stretch{0, 0});
    TDock *mover = nullptr;
    double to = 0, least = 0;
    for (bool lastResort : {false, true}) {
      for (size_t i = 0; i < docks.size(); ++i) {
        if ((docks[i] == kept) != lastResort) continue;
        const std::optional<double> at = WayOut(docks, stretches, i);
        const double way = at ? std::abs(*at - MiddleOf(docks[i])) : 0;
        if (at && (!mover || way < least)) mover = docks[i], to = *at, least = way;
      }
      if (mover) break;
    }
    if (!mover) break;
    mover->SetPosition(static_cast<int32_t>(std::floor(to)));
    mover->Reposition();
    mover->CenterTitle();
    moved = true;
  }
  --gPlacementHeld;
  if (moved) Globals::DockModified();
}

TDock::PlacementBatch::PlacementBatch(TSpriteLayerProtocol *layer, TDock *kept) : layer_(layer), kept_(kept) {
  if (layer_) layer_->Retain();
  ++gPlacementHeld;
}

TDock::PlacementBatch::~PlacementBatch() {
  if (--gPlacementHeld == 0) KeepDocksApart(layer_, kept_.Get());
  if (layer_) layer_->Release();
}

void TDock::MoveToEdge(int32_t orientation) {
  PlacementBatch batch(GetLayer(), this);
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
  PlacementBatch batch(GetLayer(), this);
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
