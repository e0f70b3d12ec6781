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
#include <tuple>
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

// What shows of a dock on the canvas: its tab while it is folded, else its body.
CGRect Seen(TDock *dock) {
  return dock->ConvertRectToCanvas(dock->IsCollapsed() ? dock->GetTitleFrame() : dock->GetBackgroundFrame());
}

// Where the docks at an edge may stand along it: the display's length, less
// (at the top and the bottom) the corners that docks at the left and right
// edges reach, as deep as the docks at this edge are thick, with the
// spacing beside them. A dock at a side keeps its corner: a tab at the
// bottom would stand under it otherwise.
Stretch EdgeSpan(TSpriteLayerProtocol *layer, int32_t edge, const CGRect &view) {
  if (UTheme::IsOrientationVertical(edge)) return {CGRectGetMinY(view), CGRectGetMaxY(view)};
  Stretch span{CGRectGetMinX(view), CGRectGetMaxX(view)};
  const std::vector<TDock *> docks = DocksOf(layer);
  double depth = 0;
  for (TDock *dock : docks)
    if (dock->GetCanvas() && !dock->IsHidden() && dock->GetOrientation() == edge)
      depth = std::max(depth, Seen(dock).size.height);
  if (depth <= 0) return span;
  const CGRect strip = CGRectMake(CGRectGetMinX(view), edge == kDockOrientationTop ? CGRectGetMinY(view)
                                                                                   : CGRectGetMaxY(view) - depth,
                                  view.size.width, depth);
  for (TDock *dock : docks) {
    if (!dock->GetCanvas() || dock->IsHidden() || !dock->IsVertical()) continue;
    const CGRect seen = Seen(dock);
    if (!CGRectIntersectsRect(seen, strip)) continue;
    if (dock->GetOrientation() == kDockOrientationLeft)
      span.first = std::max(span.first, CGRectGetMaxX(seen) + kDockSpacing);
    else
      span.second = std::min(span.second, CGRectGetMinX(seen) - kDockSpacing);
  }
  return span;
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

std::optional<int32_t> TDock::FindFreePosition(std::optional<double> near, std::optional<double> length) {
  if (!GetCanvas() || !GetLayer()) return std::nullopt;
  const bool vertical = IsVertical();
  const auto [start, end] = EdgeSpan(GetLayer(), orientation_, ToCanvasView());
  std::vector<Stretch> taken;
  for (TDock *dock : Neighbours(this)) taken.push_back(dock->GetEdgeStretch());
  const double own = vertical ? GetFrame().size.height : GetFrame().size.width;
  const std::optional<double> at = FreePlace(taken, start, end, length.value_or(own), near.value_or((start + end) / 2));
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

// The dock the user opened from its fold, which keeps its room.
TWeak<TDock> gClaimant;

// A dock at a stretch of an edge that does not hold its docks side by
// side: one of them has to go elsewhere. Whether it is longer than the
// stretch even alone, or folded to its tab; how little it can take;
// whether the open docks of its stretch fit it without the tabs there, and
// whether it is alone there.
struct Homeless {
  TDock *dock;
  bool tooLong, folded;
  double least;
  bool openDocksFit, alone;
  // The first tried: one that fits its stretch in no way, then open docks
  // (they stay open elsewhere), then tabs, the shortest first (it finds
  // room most easily).
  bool operator<(const Homeless &other) const {
    return std::make_tuple(!tooLong, folded, least) < std::make_tuple(!other.tooLong, other.folded, other.least);
  }
};

// The length a dock takes along its edge as a pass lays it out, its own and
// the least it can be given, each with what its tab stands out of its body;
// a dock folded for want of room takes its tab's.
void PlacementLengths(TDock *dock, double &natural, double &least) {
  if (dock->IsFoldedForRoom()) {
    natural = least = dock->TabLength();
    return;
  }
  const CGRect frame = dock->GetFrame();
  const double overhang =
      std::max(0.0, Length(dock->GetEdgeStretch()) - (dock->IsVertical() ? frame.size.height : frame.size.width));
  natural = dock->NaturalLength() + overhang;
  least = dock->LeastLength() + overhang;
}

// Lays out the docks of one stretch of an edge, from `start` to `end`, the
// spacing kept against docks at its ends that stay where they are: gives
// them the room they share there and pushes them apart. Answers whether a
// dock changed, and offers the one to move elsewhere when they do not fit
// even with their items at their smallest.
bool ShareStretch(std::vector<TDock *> docks, double start, double end, TDock *kept, std::vector<Homeless> &homeless) {
  if (docks.empty()) return false;
  bool changed = false;
  std::vector<double> natural(docks.size()), least(docks.size());
  for (size_t i = 0; i < docks.size(); ++i) PlacementLengths(docks[i], natural[i], least[i]);
  const double free = end - start - kDockSpacing * double(docks.size() - 1);
  const std::vector<double> rooms = SharedRooms(natural, least, free);
  for (size_t i = 0; i < docks.size(); ++i) {
    // A folded dock's body is as long as its tab, so that the tab goes where it does.
    const double overhang = natural[i] - docks[i]->NaturalLength();
    const double room = docks[i]->IsFoldedForRoom() ? natural[i] : rooms[i] > 0 ? rooms[i] - overhang : 0;
    if (!docks[i]->SetEdgeRoom(room)) continue;
    docks[i]->Reposition();
    changed = true;
  }
  double sum = 0, open = 0;
  size_t opened = 0;
  for (size_t i = 0; i < docks.size(); ++i) {
    sum += least[i];
    if (!docks[i]->IsFoldedForRoom()) open += least[i], ++opened;
  }
  if (sum > free) {
    const bool openDocksFit = open + kDockSpacing * double(std::max<size_t>(opened, 1) - 1) <= end - start;
    TDock *claimant = gClaimant.Get();
    for (size_t i = 0; i < docks.size(); ++i) {
      const bool tooLong = least[i] > end - start;
      if (docks[i] != claimant && (docks[i] != kept || tooLong))
        homeless.push_back(
            {docks[i], tooLong, docks[i]->IsFoldedForRoom(), least[i], openDocksFit, docks.size() == 1});
    }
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
    // From where it stands (the display may hold it in short of its
    // place), inside the stretch; whole points, rounded away from the dock
    // it made way for.
    const CGRect frame = slot.dock->GetFrame();
    const bool vertical = slot.dock->IsVertical();
    const double length = vertical ? frame.size.height : frame.size.width;
    double middle = (vertical ? CGRectGetMidY(frame) : CGRectGetMidX(frame)) + by;
    if (length <= end - start) middle = std::clamp(middle, start + length / 2, end - length / 2);
    slot.dock->MakeWay(static_cast<int32_t>(by > 0 ? std::ceil(middle) : std::floor(middle)));
    slot.dock->Reposition();
    slot.dock->CenterTitle();
    changed = true;
  }
  return changed;
}

// Lays out the docks at one edge (each on a canvas): those of groups and a
// dock held still stay, dividing the edge into stretches that the others
// share, each dock in the stretch its middle is nearest.
bool ShareEdge(const std::vector<TDock *> &docks, TDock *kept, std::vector<Homeless> &homeless) {
  if (docks.empty()) return false;
  TDock *first = docks.front();
  const auto [start, end] = EdgeSpan(first->GetLayer(), first->GetOrientation(), first->GetCanvas()->GetViewRect());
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

// Of the docks that have to go, one goes to another edge or folds; whether
// one did. A dock that fits its edge in no way goes first, or folds (alone
// at its edge it covers nothing: it stays, its items running off the
// display, as a dock longer than the display does); then an open dock
// goes elsewhere; then a tab, where the open docks beside it fit without
// the tabs; where none can go, an open dock folds (first one of a stretch
// whose open docks do not fit it); and last a tab goes where it can.
bool SendOneAway(std::vector<Homeless> &homeless) {
  std::stable_sort(homeless.begin(), homeless.end());
  auto move = [&](auto which) {
    return std::any_of(homeless.begin(), homeless.end(),
                       [&](const Homeless &h) { return which(h) && h.dock->MoveToRoomyEdge(); });
  };
  auto fold = [&](auto which) {
    return std::any_of(homeless.begin(), homeless.end(), [&](const Homeless &h) {
      return which(h) && !h.folded && !h.alone && h.dock->FoldForRoom();
    });
  };
  auto tooLong = [](const Homeless &h) { return h.tooLong; };
  auto open = [](const Homeless &h) { return !h.folded; };
  auto folded = [](const Homeless &h) { return h.folded; };
  return move(tooLong) || fold(tooLong) || move(open) ||
         move([](const Homeless &h) { return h.folded && h.openDocksFit; }) ||
         fold([](const Homeless &h) { return !h.openDocksFit; }) || fold(open) || move(folded);
}

const char *EdgeName(int32_t edge) {
  static const char *const names[] = {"left", "right", "top", "bottom"};
  return names[edge & 3];
}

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
  if (TDock *claimant = gClaimant.Get(); !kept && claimant && claimant->GetLayer() == layer) kept = claimant;
  ++gPlacementHeld;
  bool changed = false;
  // Each round lays out every edge; of the docks at edges that do not hold
  // them, one goes to another edge with room, or, where none has room for
  // any of them, an open one folds to its tab, and the edges are laid out
  // again. A dock goes only where it fits beside the others, so none is
  // sent away twice for want of room, and folds once: the rounds end.
  for (size_t round = 0; round <= 3 * docks.size(); ++round) {
    std::vector<Homeless> homeless;
    for (int32_t edge : {kDockOrientationLeft, kDockOrientationRight, kDockOrientationTop, kDockOrientationBottom}) {
      std::vector<TDock *> atEdge;
      for (TDock *dock : docks)
        if (dock->GetCanvas() && dock->GetOrientation() == edge) atEdge.push_back(dock);
      changed = ShareEdge(atEdge, kept, homeless) || changed;
    }
    if (!SendOneAway(homeless)) break;
    changed = true;
  }
  --gPlacementHeld;
  for (TDock *dock : docks) dock->unplaced_ = false;
  if (changed) Globals::DockModified();
}

bool TDock::IsPlacing() { return gPlacementHeld > 0; }

void TDock::PlaceAnew(TSpriteLayerProtocol *layer) {
  PlacementBatch batch(layer);
  for (TDock *dock : DocksOf(layer)) {
    if (!dock->GetCanvas()) continue;
    dock->UpdateDisplayID();
    dock->placedFor_ = dock->ToCanvasView().size;
    dock->ForgetPlacement();
    dock->Reposition();
  }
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
  // The user's own choice: it goes there open, whatever the placement did.
  ForgetPlacement();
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

namespace {

// How much of the dock's edge the docks there leave it when they take the
// least they can (those of groups and one held still what they take now),
// the spacing beside each.
double RoomBeside(TDock *dock) {
  const auto [start, end] = EdgeSpan(dock->GetLayer(), dock->GetOrientation(), dock->GetCanvas()->GetViewRect());
  double room = end - start;
  for (TDock *other : Neighbours(dock)) {
    double natural = 0, least = 0;
    if (other->IsGroup() || other->IsHeldStill())
      least = Length(other->GetEdgeStretch());
    else
      PlacementLengths(other, natural, least);
    room -= least + kDockSpacing;
  }
  return room;
}

}  // namespace

bool TDock::MoveToRoomyEdge() {
  if (!GetCanvas()) return false;
  PlacementBatch batch(GetLayer(), this);
  const int32_t own = orientation_;
  const std::optional<WayMade> way = wayMade_;
  const std::optional<int32_t> chosen = chosenEdge_;
  const double room = edgeRoom_;
  const std::vector<int32_t> edges = OtherEdges();
  for (bool least : {false, true}) {
    for (int32_t edge : edges) {
      SetOrientation(edge);
      edgeRoom_ = folded_ ? TabLength() : 0;
      Reposition();
      const double shown = IsVertical() ? GetFrame().size.height : GetFrame().size.width;
      const double length = folded_ ? TabLength() : least ? LeastLength() : std::max(shown, LeastLength());
      std::optional<int32_t> position = FindFreePosition(std::nullopt, length);
      // Where no stretch is free, room the others leave by taking less: at
      // the end of the edge, from where the pass pushes them along.
      if (!position && least && RoomBeside(this) >= length) {
        const double end = EdgeSpan(GetLayer(), orientation_, ToCanvasView()).second;
        position = static_cast<int32_t>(std::floor(end - length / 2));
      }
      if (!position) continue;
      if (!unplaced_) chosenEdge_ = chosen.value_or(own);
      MakeWay(*position);
      Reposition();
      CenterTitle();
      diagnostics::WarningFormat(
          "the dock \"%s\" does not fit beside the others at its edge; it stands at the %s edge now.",
          title_ ? NSString::fromCF(title_)->UTF8String() : "", EdgeName(orientation_));
      return true;
    }
  }
  orientation_ = own;
  edgeRoom_ = room;
  wayMade_ = way;
  chosenEdge_ = chosen;
  Reposition();
  return false;
}

double TDock::TabLength() {
  const CGRect tab = GetTitleFrame();
  return IsVertical() ? tab.size.height : tab.size.width;
}

bool TDock::FoldForRoom() {
  if (folded_ || !GetCanvas() || !HandleShouldCollapse()) return false;
  PlacementBatch batch(GetLayer(), this);
  // The place it had stays the record's; the tab stands where it is now.
  MakeWay(GetPosition());
  collapsedBeforeFold_ = collapsed_;
  folded_ = true;
  if (!collapsed_) SetCollapsed(true, false);
  edgeRoom_ = TabLength();
  Reposition();
  CenterTitle();
  diagnostics::WarningFormat("the dock \"%s\" finds room at no edge; it stands folded to its tab at the %s edge.",
                             title_ ? NSString::fromCF(title_)->UTF8String() : "", EdgeName(orientation_));
  return true;
}

void TDock::ClaimRoom() {
  if (!folded_) return;
  folded_ = false;
  edgeRoom_ = 0;
  gClaimant = this;
  PlacementBatch batch(GetLayer(), this);
  Reposition();
}

void TDock::DropClaim() {
  if (gClaimant.Get() == this) gClaimant = nullptr;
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
