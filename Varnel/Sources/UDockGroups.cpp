// Groups of collapsed docks at one edge: their tabs stand side by side like
// the tabs of a tab bar, the first tab leads, and each dock is centred on its
// own tab. The root dock lists the members (itself first once one joined);
// every other member names the root as its group parent.

#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>

#include "SCCanvas.h"
#include "UDock.h"

// Climbs to the root and returns the first tab of its list, which need not be the root: a dock
// grouped before the root leads. A dock in no group is its own anchor.
TDock *TDock::GetGroupAnchor() {
  if (TDock *parent = groupParent_.Get()) return parent->GetGroupAnchor();
  if (groups_->Count() > 0) return static_cast<TDock *>(groups_->GetObjectValue(0));
  return this;
}

TDock *TDock::FindDockForGrouping(int64_t &edge) {
  edge = 0;
  TSpriteLayerProtocol *layer = GetLayer();
  TArray *table = layer ? layer->GetTable() : nullptr;
  if (!table) return nullptr;
  const CGPoint m = TSpriteCanvas::MouseLocation();
  for (CFIndex i = 0; i < table->Count(); ++i) {
    auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(table->GetValue(i)));
    if (!dock || dock == this || !dock->IsTab() || dock->GetOrientation() != orientation_) continue;
    const CGRect r = dock->ConvertRectToCanvas(dock->GetTitleFrame());
    // Only the coordinate along the edge counts; the middle goes after.
    const double at = IsVertical() ? m.y : m.x;
    const double min = IsVertical() ? CGRectGetMinY(r) : CGRectGetMinX(r);
    const double mid = IsVertical() ? CGRectGetMidY(r) : CGRectGetMidX(r);
    const double max = IsVertical() ? CGRectGetMaxY(r) : CGRectGetMaxX(r);
    // For a tab from 100 to 200, a pointer at 120 gives -1 (before it), and one at 150 or 170
    // gives 1 (after it). The first tab hit ends the search.
    if (mid <= at && at <= max)
      edge = 1;
    else if (min <= at && at <= mid)
      edge = -1;
    if (edge != 0) return dock;
  }
  return nullptr;
}

void TDock::Group(TDock *dock, int64_t edge, TDock *via) {
  if (!dock) return;
  // A member hands over to the root with itself as via, so the new tab lands beside that member
  // and not beside the root.
  if (TDock *parent = groupParent_.Get()) {
    parent->Group(dock, edge, this);
    return;
  }
  if (!via) via = this;
  dock->groupParent_ = this;
  if (groups_->Count() == 0) groups_->AppendValue(this);
  // With the list A, B and via B, edge -1 keeps index 1 (A, dock, B); edge 1 makes it 2, the
  // count, so the dock is appended.
  CFIndex index = groups_->GetFirstIndex(via);
  if (edge == 1) ++index;
  index = std::clamp<CFIndex>(index, 0, groups_->Count());
  if (index < groups_->Count())
    groups_->InsertValue(index, dock);
  else
    groups_->AppendValue(dock);
  dock->SetTheme(GetTheme());
  ArrangeGroups();
}

// Breaks up the whole group, whichever member is asked.
void TDock::Ungroup() {
  if (TDock *parent = groupParent_.Get()) {
    parent->Ungroup();
    return;
  }
  // The root holds itself in its own list: keep it alive until the end.
  Retain();
  while (groups_->Count() > 0) {
    auto *dock = static_cast<TDock *>(groups_->GetObjectValue(0));
    // Cleared while the list still holds the dock, since removing it may drop the last reference.
    dock->groupParent_ = nullptr;
    groups_->RemoveValue(CFIndex(0));
  }
  ArrangeGroups();
  Release();
}

void TDock::RestoreGroups() {
  CFArrayRef references = groupReferences_;
  if (!references) return;
  // Taken out of the field first, so a second call does nothing and the array is released once.
  groupReferences_ = nullptr;
  TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
  for (CFIndex i = 0; workspace && i < CFArrayGetCount(references); ++i) {
    CFTypeRef uuid = CFArrayGetValueAtIndex(references, i);
    if (!uuid || CFGetTypeID(uuid) != CFStringGetTypeID()) continue;
    auto *dock = dynamic_cast<TDock *>(workspace->FindDock(NSString::fromCF(static_cast<CFStringRef>(uuid))));
    // A member deleted since is left out.
    if (!dock) continue;
    // The list may name the root itself. As its own parent it would send GetGroupAnchor and
    // ArrangeGroups into endless recursion.
    if (dock != this) dock->groupParent_ = this;
    groups_->AppendValue(dock);
  }
  CFRelease(references);
  ArrangeGroups();
}

void TDock::ArrangeGroups() {
  if (TDock *parent = groupParent_.Get()) {
    parent->ArrangeGroups();
    return;
  }
  if (groups_->Count() == 0) return;
  const double o = ThemeInteger("groupOverlap");
  auto *first = static_cast<TDock *>(groups_->GetObjectValue(0));
  const CGRect lead = first->ConvertRectToCanvas(first->GetTitleFrame());
  // The lead tab stays put, and p is where the next one should begin. If the lead ends at 200 and
  // o is 4, p is 204; a tab 60 long is centred at 234 and p moves on to 268.
  double p = (first->IsVertical() ? CGRectGetMaxY(lead) : CGRectGetMaxX(lead)) + o;
  for (CFIndex i = 1; i < groups_->Count(); ++i) {
    auto *member = static_cast<TDock *>(groups_->GetObjectValue(i));
    auto *previous = static_cast<TDock *>(groups_->GetObjectValue(i - 1));
    const CGRect title = member->GetTitleFrame();
    if (member->IsVertical()) {
      const double t = title.size.height;
      member->SetLocationMidY(p + std::trunc(t * 0.5));
      member->ConstrainVertically();
      member->AdjustTitlePosition();
      member->UpdateAxis();
      // Constraining may have shifted the dock, so the title is set from where the previous tab
      // really stands, in this dock's coordinates. Members must therefore be placed in list order.
      // The horizontal branch works the same way.
      const CGRect before = member->ConvertRectToLocal(previous->ConvertRectToCanvas(previous->GetTitleFrame()));
      member->SetTitlePosition(static_cast<int32_t>(std::trunc(CGRectGetMaxY(before) + o)));
      p += t + o;
    } else {
      const double t = title.size.width;
      member->SetLocationMidX(p + std::nearbyint(t * 0.5));
      member->ConstrainHorizantally();
      member->UpdateAxis();
      const CGRect before = member->ConvertRectToLocal(previous->ConvertRectToCanvas(previous->GetTitleFrame()));
      member->SetTitlePosition(static_cast<int32_t>(std::trunc(CGRectGetMaxX(before) + o)));
      p += t + o;
    }
  }
}

void TDock::SetGroupTracking(bool flag) {
  groupTracking_ = flag;
  SetNeedsDisplay();
}
