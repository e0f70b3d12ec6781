// Where docks go along their edges and where the program's windows come up
// among the docks. A new dock takes a stretch of an edge that no other dock
// takes, so that it covers none of them (all docks stand against their
// edge, so two at one edge overlap exactly where their stretches along it
// do); whatever changes a dock's stretch after that, one pass lays the
// docks of each edge out again, sharing the edge where they do not fit it
// together; a window comes up where no dock covers it.

#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <optional>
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

namespace {

// One dock at an edge as the pass lays it out: the stretch of the edge it
// takes (its body and its tab), and where that stretch is to start.
struct Slot {
  TDock *dock;
  Stretch stretch;
  double at;
};

double Length(const Stretch &stretch) { return stretch.second - stretch.first; }

// The room each dock of a stretch of an edge `free` long (less the spaces
// between them) may take, when their own lengths do not fit it together: as
// much for each, so that the longest give way first, and none shorter than
// it fits at least; 0 (its own length) for those that need not give way.
// Whole points, with the points left over going one each to the first that
// give way, so that together they fill the stretch.
std::vector<double> SharedRooms(const std::vector<double> &natural, const std::vector<double> &least, double free) {
  const size_t n = natural.size();
  auto taken = [&](double room, size_t i) { return std::clamp(room, least[i], std::max(least[i], natural[i])); };
  auto total = [&](double room) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += taken(room, i);
    return sum;
  };
  std::vector<double> rooms(n, 0);
  const double longest = n ? *std::max_element(natural.begin(), natural.end()) : 0;
  if (total(longest) <= free) return rooms;
  // The most room, in whole points, with which they still fit.
  double fits = 0, fitsNot = std::ceil(longest);
  while (fitsNot - fits > 1) {
    const double room = std::floor((fits + fitsNot) / 2);
    (total(room) <= free ? fits : fitsNot) = room;
  }
  double left = std::floor(free - total(fits));
  for (size_t i = 0; i < n; ++i) {
    if (natural[i] <= fits) continue;
    rooms[i] = std::max(fits, least[i]);
    if (left >= 1 && rooms[i] < natural[i] && rooms[i] == fits) rooms[i] += 1, left -= 1;
  }
  return rooms;
}

// Pushes the docks of a stretch of an edge from `start` to `end`, given in
// their order along it, as little as they must to stand apart inside it,
// the spacing between them: the kept one (when given) keeps its place while
// the others can make way. Against the stretch's ends they keep no space.
void PushApart(std::vector<Slot> &slots, double start, double end, TDock *kept) {
  const size_t n = slots.size();
  auto length = [&](size_t i) { return Length(slots[i].stretch); };
  auto pushRight = [&](size_t i) {
    slots[i].at = std::max(slots[i].at, slots[i - 1].at + length(i - 1) + kDockSpacing);
  };
  auto pushLeft = [&](size_t i) {
    slots[i].at = std::min(slots[i].at, slots[i + 1].at - kDockSpacing - length(i));
  };
  for (size_t k = 0; k < n; ++k) {
    if (slots[k].dock != kept) continue;
    for (size_t i = k; i-- > 0;) pushLeft(i);
    for (size_t i = k + 1; i < n; ++i) pushRight(i);
  }
  if (n == 0) return;
  slots[0].at = std::max(slots[0].at, start);
  for (size_t i = 1; i < n; ++i) pushRight(i);
  slots[n - 1].at = std::min(slots[n - 1].at, end - length(n - 1));
  for (size_t i = n - 1; i-- > 0;) pushLeft(i);
}

// Lays out the docks of one stretch of an edge, from `start` to `end`, the
// spacing kept against docks at its ends that stay where they are: gives
// them the room they share there and pushes them apart. Answers whether a
// dock changed, and gives the one to move elsewhere when they do not fit
// even with their items at their smallest.
bool ShareStretch(std::vector<TDock *> docks, double start, double end, TDock *kept, TDock *&homeless) {
  if (docks.empty()) return false;
  bool changed = false;
  // Their own lengths, each with what its tab stands out of its body.
  std::vector<double> natural, least;
  for (TDock *dock : docks) {
    const CGRect frame = dock->GetFrame();
    const double overhang =
        std::max(0.0, Length(dock->GetEdgeStretch()) - (dock->IsVertical() ? frame.size.height : frame.size.width));
    natural.push_back(dock->NaturalLength() + overhang);
    least.push_back(dock->LeastLength() + overhang);
  }
  const double free = end - start - kDockSpacing * double(docks.size() - 1);
  const std::vector<double> rooms = SharedRooms(natural, least, free);
  for (size_t i = 0; i < docks.size(); ++i) {
    const double overhang = natural[i] - docks[i]->NaturalLength();
    if (!docks[i]->SetEdgeRoom(rooms[i] > 0 ? rooms[i] - overhang : 0)) continue;
    docks[i]->Reposition();
    changed = true;
  }
  double sum = 0;
  for (double length : least) sum += length;
  if (sum > free && docks.size() > 1) {
    // The shortest that is not kept finds room most easily elsewhere.
    for (size_t i = 0; i < docks.size(); ++i)
      if (docks[i] != kept && (!homeless || least[i] < homeless->LeastLength())) homeless = docks[i];
  }

  std::vector<Slot> slots;
  for (TDock *dock : docks) {
    const Stretch stretch = dock->GetEdgeStretch();
    slots.push_back({dock, stretch, stretch.first});
  }
  std::stable_sort(slots.begin(), slots.end(), [](const Slot &a, const Slot &b) {
    return a.stretch.first + a.stretch.second < b.stretch.first + b.stretch.second;
  });
  PushApart(slots, start, end, kept);
  for (const Slot &slot : slots) {
    const double by = slot.at - slot.stretch.first;
    if (std::abs(by) < 0.5) continue;
    // Whole points, rounded away from the dock it made way for.
    slot.dock->MakeWay(slot.dock->GetPosition() + static_cast<int32_t>(by > 0 ? std::ceil(by) : std::floor(by)));
    slot.dock->Reposition();
    slot.dock->CenterTitle();
    changed = true;
  }
  return changed;
}

// Lays out the docks at one edge (each on a canvas): those of groups and a
// dock held still stay, dividing the edge into stretches that the others
// share, each dock in the stretch its middle is nearest.
bool ShareEdge(const std::vector<TDock *> &docks, TDock *kept, TDock *&homeless) {
  if (docks.empty()) return false;
  const CGRect view = docks.front()->GetCanvas()->GetViewRect();
  const bool vertical = docks.front()->IsVertical();
  const double start = vertical ? CGRectGetMinY(view) : CGRectGetMinX(view);
  const double end = vertical ? CGRectGetMaxY(view) : CGRectGetMaxX(view);
  std::vector<Stretch> staying;
  std::vector<TDock *> moving;
  for (TDock *dock : docks) {
    if (dock->IsGroup() || dock->IsHeldStill())
      staying.push_back(dock->GetEdgeStretch());
    else
      moving.push_back(dock);
  }
  // The stretches left between those that stay, less the spacing beside them.
  std::sort(staying.begin(), staying.end());
  std::vector<Stretch> free;
  double from = start;
  for (const Stretch &stay : staying) {
    if (stay.first > from) free.push_back({from, stay.first - kDockSpacing});
    from = std::max(from, stay.second + kDockSpacing);
  }
  free.push_back({from, end});
  std::vector<std::vector<TDock *>> shares(free.size());
  for (TDock *dock : moving) {
    const Stretch stretch = dock->GetEdgeStretch();
    const double middle = (stretch.first + stretch.second) / 2;
    size_t nearest = 0;
    auto distance = [&](const Stretch &s) {
      return middle < s.first ? s.first - middle : std::max(0.0, middle - s.second);
    };
    for (size_t i = 1; i < free.size(); ++i)
      if (distance(free[i]) < distance(free[nearest])) nearest = i;
    shares[nearest].push_back(dock);
  }
  bool changed = false;
  for (size_t i = 0; i < free.size(); ++i) {
    const double to = std::max(free[i].first, free[i].second);
    changed = ShareStretch(shares[i], free[i].first, to, kept, homeless) || changed;
  }
  return changed;
}

TWeak<TDock> gHeldStill;

}  // namespace

bool TDock::SetEdgeRoom(double room) {
  if (room == edgeRoom_) return false;
  edgeRoom_ = room;
  return true;
}

void TDock::KeepDocksApart(TSpriteLayerProtocol *layer, TDock *kept) {
  if (gPlacementHeld > 0 || !layer) return;
  const std::vector<TDock *> docks = DocksOf(layer);
  if (std::any_of(docks.begin(), docks.end(), [](TDock *dock) { return dock->IsMoving(); })) return;
  ++gPlacementHeld;
  bool changed = false;
  // Each round lays out every edge; a dock that found no room at its edge
  // goes to another, and the edges are laid out again.
  for (size_t round = 0; round <= docks.size(); ++round) {
    TDock *homeless = nullptr;
    for (int32_t edge : {kDockOrientationLeft, kDockOrientationRight, kDockOrientationTop, kDockOrientationBottom}) {
      std::vector<TDock *> atEdge;
      for (TDock *dock : docks)
        if (dock->GetCanvas() && dock->GetOrientation() == edge) atEdge.push_back(dock);
      changed = ShareEdge(atEdge, kept, homeless) || changed;
    }
    if (!homeless || !homeless->MoveToRoomyEdge()) break;
    changed = true;
  }
  --gPlacementHeld;
  if (changed) Globals::DockModified();
}

TDock::HoldStill::HoldStill(TDock *dock) : dock_(dock) { gHeldStill = dock; }

TDock::HoldStill::~HoldStill() {
  if (gHeldStill.Get() == dock_.Get()) gHeldStill = nullptr;
  if (TDock *dock = dock_.Get()) dock->RepositionPopovers();
}

bool TDock::IsHeldStill() { return gHeldStill.Get() == this; }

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

bool TDock::TakeFreePlaceAt(const std::vector<int32_t> &edges) {
  for (int32_t edge : edges) {
    if (edge != orientation_) {
      SetOrientation(edge);
      Reposition();
    }
    if (std::optional<int32_t> position = FindFreePosition()) {
      SetPosition(*position);
      Reposition();
      CenterTitle();
      return true;
    }
  }
  return false;
}

std::vector<int32_t> TDock::OtherEdges() {
  std::vector<int32_t> edges;
  for (int32_t edge : {kDockOrientationBottom, kDockOrientationLeft, kDockOrientationRight, kDockOrientationTop})
    if (edge != orientation_ && (!GetTheme() || GetTheme()->IsOrientationSupported(edge))) edges.push_back(edge);
  return edges;
}

void TDock::TakeFreePlace() {
  if (!GetCanvas()) return;
  PlacementBatch batch(GetLayer(), this);
  const int32_t own = orientation_;
  std::vector<int32_t> edges = OtherEdges();
  edges.insert(edges.begin(), own);
  if (TakeFreePlaceAt(edges)) return;
  // No edge has room: the middle of its own edge.
  SetOrientation(own);
  Center();
  Reposition();
  CenterTitle();
}

bool TDock::MoveToRoomyEdge() {
  if (!GetCanvas()) return false;
  PlacementBatch batch(GetLayer(), this);
  const int32_t own = orientation_;
  const int32_t position = GetPosition();
  if (TakeFreePlaceAt(OtherEdges())) {
    static const char *const names[] = {"left", "right", "top", "bottom"};
    diagnostics::WarningFormat(
        "the dock \"%s\" does not fit beside the others at its edge; it stands at the %s edge now.",
        title_ ? NSString::fromCF(title_)->UTF8String() : "", names[orientation_ & 3]);
    return true;
  }
  SetOrientation(own);
  SetPosition(position);
  Reposition();
  return false;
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
