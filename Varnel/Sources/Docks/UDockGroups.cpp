// Groups of collapsed docks at one edge: their tabs stand side by side like
// the tabs of a tab bar, the first tab leads, and each dock is centred on its
// own tab. The root dock lists the members (itself first once one joined);
// every other member names the root as its group parent.

#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "SCCanvas.h"
#include "Docks/UDock.h"

// Joins docks into a group, splits it up, restores it from saved references and lines its tabs up.
// Group, Ungroup and ArrangeGroups called on a member pass the work up through groupParent_ to the
// root, whose groups_ list gives the order of the tabs. The list and the members' groupParent_
// have to change together, as the anchor is looked up through both. The anchor is the list's first
// entry, which need not be the root: a dock joined before the root's tab takes index 0. A dock in
// no group is its own anchor.
TDock *TDock::GetGroupAnchor() {
  if (TDock *parent = groupParent_.Get()) return parent->GetGroupAnchor();
  if (groups_->Count() > 0) return static_cast<TDock *>(groups_->GetObjectValue(0));
  return this;
}

// With a tab from 100 to 200, a mouse at 120 gives edge -1 (join before it), while 150 or 170
// gives 1 (join after it). The first match in the layer's order wins; without one the answer is
// null and edge stays 0.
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
    if (mid <= at && at <= max)
      edge = 1;
    else if (min <= at && at <= mid)
      edge = -1;
    if (edge != 0) return dock;
  }
  return nullptr;
}

// Puts the dock after `via` when edge is 1, else before it. A member passes itself to its parent
// as `via`, so the place is counted from the dock that was asked: in [R, A], calling A with edge
// -1 finds index 1 and gives [R, dock, A].
void TDock::Group(TDock *dock, int64_t edge, TDock *via) {
  if (!dock) return;
  if (TDock *parent = groupParent_.Get()) {
    parent->Group(dock, edge, this);
    return;
  }
  if (!via) via = this;
  dock->groupParent_ = this;
  // The root enters its list before the index is looked up, so that `via` is found on the first
  // join too.
  if (groups_->Count() == 0) InsertGroupMember(0, this);
  CFIndex index = groups_->GetFirstIndex(via);
  if (edge == 1) ++index;
  InsertGroupMember(std::clamp<CFIndex>(index, 0, groups_->Count()), dock);
  dock->SetTheme(GetTheme());
  ArrangeGroups();
}

void TDock::Ungroup() {
  if (TDock *parent = groupParent_.Get()) {
    parent->Ungroup();
    return;
  }
  std::vector<TDock *> members;
  while (groups_->Count() > 0) {
    auto *member = static_cast<TDock *>(groups_->GetObjectValue(0));
    // With its parent cleared and the list emptied, each dock is its own anchor, so former members
    // count as neighbours when overlaps are looked for below.
    member->groupParent_ = nullptr;
    // Outlasts the reference RemoveGroupMember gives up, so that the member lives until it has
    // been placed.
    member->Retain();
    members.push_back(member);
    RemoveGroupMember(0);
  }
  ArrangeGroups();
  // Each member stood on its own tab beside the others: expanded, it would
  // cover the docks beside it. The first one stays.
  {
    // Holds the placement pass back until the block ends, so the moves share one pass, with the
    // members still retained.
    PlacementBatch batch(GetLayer(), members.empty() ? nullptr : members.front());
    for (size_t i = 1; i < members.size(); ++i)
      if (members[i]->StandsOverAnotherDock()) members[i]->TakeFreePlace();
  }
  for (TDock *member : members) member->Release();
}

// The list holds a reference to each member but none to the root, which would otherwise keep
// itself alive; RemoveGroupMember makes the same distinction.
void TDock::InsertGroupMember(CFIndex index, TDock *dock) {
  if (dock != this) dock->Retain();
  groups_->InsertValue(index, dock);
}

void TDock::RemoveGroupMember(CFIndex index) {
  auto *dock = static_cast<TDock *>(groups_->GetObjectValue(index));
  groups_->RemoveValue(index);
  // Last, since it may destroy the dock. Clearing groupParent_ is left to the caller.
  if (dock != this) dock->Release();
}

namespace {

void SkipReference(TDock *root, CFStringRef uuid, const char *why) {
  diagnostics::WarningFormat("the group of the dock %s names the dock %s, which %s; that reference is left out.",
                             NSString::fromCF(root->GetUUID())->UTF8String(), NSString::fromCF(uuid)->UTF8String(),
                             why);
}

}  // namespace

void TDock::RestoreGroups() {
  CFArrayRef references = groupReferences_;
  if (!references) return;
  // Cleared first, so that a second call finds nothing to do; the array is released on both ways
  // out below.
  groupReferences_ = nullptr;
  TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
  if (TDock *root = groupParent_.Get()) {
    // Another root took this dock in already: it is a member, not a root.
    diagnostics::WarningFormat("the dock %s is in the group of the dock %s; its own group is left out.",
                               NSString::fromCF(uuid_)->UTF8String(), NSString::fromCF(root->GetUUID())->UTF8String());
    CFRelease(references);
    return;
  }
  for (CFIndex i = 0; workspace && i < CFArrayGetCount(references); ++i) {
    CFTypeRef value = CFArrayGetValueAtIndex(references, i);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) continue;
    auto uuid = static_cast<CFStringRef>(value);
    auto *dock = dynamic_cast<TDock *>(workspace->FindDock(NSString::fromCF(uuid)));
    // A member deleted since is left out.
    if (!dock) continue;
    // Asked before the parent: a dock taken in earlier in this loop has a parent already and would
    // be reported as in another group.
    if (groups_->ContainsValue(dock)) {
      SkipReference(this, uuid, "it names twice");
    } else if (dock != this && dock->groupParent_.Get()) {
      SkipReference(this, uuid, "is in another group already");
    } else if (dock != this && dock->groups_->Count() > 0) {
      SkipReference(this, uuid, "leads a group of its own");
    } else {
      // The root must not become its own parent: GetGroupAnchor would follow that link without
      // end.
      if (dock != this) dock->groupParent_ = this;
      InsertGroupMember(groups_->Count(), dock);
    }
  }
  CFRelease(references);
  // The root stands in its own list; alone there it is no group.
  if (groups_->Count() > 0 && !groups_->ContainsValue(this)) InsertGroupMember(0, this);
  // If the references were [R, X] and X is gone, only R is left, and the list is emptied again.
  if (groups_->Count() == 1) RemoveGroupMember(0);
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
  // Where the next tab starts, on the canvas. If the lead ends at 200 and the overlap is -10, a
  // tab 80 long starts at 190, is centred on 230, and the next starts at 260.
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
      // Measured from where the previous tab really stands, not from p, and only after this dock
      // has moved, as its local coordinates move with it.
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
