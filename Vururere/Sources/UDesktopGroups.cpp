// Groups and containers on the desktop: the desktop's lookups of groups, of
// grouped objects by their references and of containers, and the commands
// that make groups (empty, or of the selection) and containers.

#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Application.h"
#include "CGUtilities.h"
#include "TPreferencesUnit.h"
#include "UContainerObject.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UGroupObject.h"
#include "UObjectArranger.h"
#include "UScreen.h"
#include "USmartGroupObject.h"

namespace {

TDesktopObject *DesktopObjectAt(TArray *table, CFIndex index) {
  return dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(table->GetValue(index))));
}

// The group of the table that holds the object; nil when none does.
TGroupObject *GroupHolding(TArray *table, TDesktopObjectProtocol *object) {
  auto *member = dynamic_cast<TDesktopObject *>(object);
  for (CFIndex i = 0; member && table && i < table->Count(); ++i)
    if (auto *group = dynamic_cast<TGroupObject *>(DesktopObjectAt(table, i)); group && group->ContainsObject(member))
      return group;
  return nullptr;
}

}  // namespace

TDesktopObjectProtocol *TDesktop::FindGroupForObject(TDesktopObjectProtocol *object) {
  return GroupHolding(GetObjectTable(), object);
}

TDesktopObjectProtocol *TScreen::FindGroupForObject(TDesktopObjectProtocol *object) {
  return GroupHolding(GetObjectTable(), object);
}

TDesktopObjectProtocol *TDesktop::FindContainer(CFStringRef path) {
  if (!TContainerObject::AnyExist()) return nullptr;
  TArray *table = GetObjectTable();
  for (CFIndex i = 0; path && table && i < table->Count(); ++i)
    if (auto *container = dynamic_cast<TContainerObject *>(DesktopObjectAt(table, i));
        container && container->ContainsPath(path))
      return container;
  return nullptr;
}

TDesktopObjectProtocol *TDesktop::FindContainer(TDesktopObjectProtocol *object) {
  auto *file = dynamic_cast<TFileSystemObject *>(object);
  return file && file->GetPath() ? FindContainer(file->GetPath()) : nullptr;
}

void TDesktop::RemovePathFromContainers(CFStringRef path) {
  TArray *table = GetObjectTable();
  if (!path || !table) return;
  // Removing may end a container and change the table: walk a copy.
  TObjectArray *objects = TObjectArray::Create(table);
  for (CFIndex i = 0; i < objects->Count(); ++i)
    if (auto *container = dynamic_cast<TContainerObject *>(DesktopObjectAt(objects, i));
        container && container->ContainsPath(path))
      container->RemoveObjectWithPath(path);
  objects->Release();
}

TObject *TDesktop::FindObjectArranger(TDesktopObjectProtocol *object) {
  auto *container = dynamic_cast<TContainerObject *>(FindContainer(object));
  return container ? container->GetArranger() : nullptr;
}

TSprite *TDesktop::FindSpriteWithReference(TSpriteGroup *, void *, CFStringRef reference) {
  TArray *table = GetObjectTable();
  for (CFIndex i = 0; table && i < table->Count(); ++i)
    if (auto *sprite = dynamic_cast<TSprite *>(static_cast<TObject *>(const_cast<void *>(table->GetValue(i))));
        sprite && TSpriteGroup::CompareSpriteWithUUID(sprite, reference))
      return sprite;
  return nullptr;
}

namespace {

template <class Group>
TDesktopObject *MakeGroup(TDesktop *desktop, CFStringRef title) {
  TSpriteLayer *layer = desktop->GetLayer();
  if (!desktop->GetScreen() || !layer) return nullptr;
  Group *group = TSprite::CreateIn<Group>(layer);
  group->SetTitle(title);
  desktop->ArrangeNewObject(group);
  desktop->SetDirty(true);
  group->EditTitle();
  return static_cast<Group *>(group->Autorelease());
}

}  // namespace

TDesktopObject *TDesktop::NewGroup() { return MakeGroup<TGroupObject>(this, CFSTR("Untitled Group")); }

TDesktopObject *TDesktop::NewSmartGroup() {
  return MakeGroup<TSmartGroupObject>(this, CFSTR("Untitled Smart Group"));
}

TDesktopObject *TDesktop::FindSmartGroupWhichAcceptsPath(CFStringRef path) {
  TArray *table = GetObjectTable();
  for (CFIndex i = 0; path && table && i < table->Count(); ++i)
    if (auto *group = dynamic_cast<TSmartGroupObject *>(DesktopObjectAt(table, i)); group && group->AcceptsFile(path))
      return group;
  return nullptr;
}

void TDesktop::SyncSmartGroups(bool fade) {
  TArray *table = GetObjectTable();
  if (!table) return;
  // A sync moves objects in and out of groups: walk a copy.
  TObjectArray *objects = TObjectArray::Create(table);
  for (CFIndex i = 0; i < objects->Count(); ++i)
    if (auto *group = dynamic_cast<TSmartGroupObject *>(DesktopObjectAt(objects, i))) group->SyncFiles(fade);
  objects->Release();
}

void TScreen::NewGroupWithSelection(TArray *objects) {
  TObjectArray *chosen = TObjectArray::Create(objects ? objects : selection_);
  if (!mainLayer_ || chosen->Count() == 0) {
    chosen->Release();
    return;
  }
  TGroupObject *group = TSprite::CreateIn<TGroupObject>(mainLayer_);
  group->SetTitle(CFSTR("Untitled Group"));
  // The group takes its members first: their cells are free for it, and it
  // starts where they stood (the desktop's placing moves it from there
  // into a cell, or to the pointer when the pointer made it), in sight of
  // the user who chose them, wherever the view is scrolled.
  CGRect chosenFrame = CGRectNull;
  std::vector<TFileSystemObject *> added;
  for (CFIndex i = 0; i < chosen->Count(); ++i) {
    auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(chosen->GetValue(i))));
    if (!file || !file->IsGroupable()) continue;
    const CGRect frame = file->GetFrame();
    if (file->IsSelected()) RemoveSelection(file);
    if (!group->AddObject(file)) continue;
    chosenFrame = CGRectUnion(chosenFrame, frame);
    added.push_back(file);
  }
  chosen->Release();
  group->AdjustFrame();
  if (!CGRectIsNull(chosenFrame)) group->SetLocationMidPoint(CGUtilities::CGRectGetMidPoint(chosenFrame));
  if (auto *desktop = dynamic_cast<TObject *>(desktop_); desktop && desktop->IsMethodRegistered("ArrangeNewObject"))
    desktop->InvokeMethod("ArrangeNewObject", static_cast<TObject *>(group));
  for (TFileSystemObject *file : added) file->FadeInto(group->GetFrame(), true);
  group->Reload();
  group->Select();
  group->EditTitle();
  group->Release();
}

void TScreen::NewContainerWithSelection(TArray *objects) {
  TArray *chosen = objects ? objects : selection_;
  if (!mainLayer_ || !chosen || chosen->Count() == 0) return;
  TContainerObject *container = TSprite::CreateIn<TContainerObject>(mainLayer_);
  container->SetTitle(CFSTR("Untitled Container"));
  container->SetLocation(MouseLocation());
  TPreferenceHandler *prefs = TApplication::Prefs();
  int32_t size = prefs ? prefs->GetIntegerValue("DefaultContainerSize") : -1;
  if (size == -1 || size <= 0) size = desktop_ ? desktop_->GetNormalizedIconSize() : 32;
  container->SetIconSize(size);
  for (CFIndex i = 0; i < chosen->Count(); ++i) {
    auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(chosen->GetValue(i))));
    if (file && file->GetPath() && file->IsGroupable() && !file->IsContained()) container->AddPath(file->GetPath());
  }
  container->AdjustFrame();
  // Made at the pointer near an edge of what shows, it would reach out of
  // sight or under the scroller: the whole column moves back inside.
  const CGRect frame = container->GetFrame(), room = GetVisibleRect();
  if (!CGRectIsEmpty(room)) {
    const CGFloat dx = std::max(CGRectGetMinX(room) - frame.origin.x,
                                std::min<CGFloat>(0, CGRectGetMaxX(room) - CGRectGetMaxX(frame)));
    const CGFloat dy = std::max(CGRectGetMinY(room) - frame.origin.y,
                                std::min<CGFloat>(0, CGRectGetMaxY(room) - CGRectGetMaxY(frame)));
    if (dx != 0 || dy != 0) {
      const CGFloat margin = container->GetArranger() ? container->GetArranger()->GetMargin() : 0;
      container->Move(CGPointMake(frame.origin.x + dx + margin, frame.origin.y + dy + margin));
      container->AdjustFrame();
    }
  }
  // Nor does it land on other objects: it takes the clear place nearest to
  // where it was made, within what shows.
  const CGRect made = container->GetFrame();
  const CGPoint clear = ClearPlaceForContainer(container, made);
  if (!CGPointEqualToPoint(clear, made.origin)) {
    const CGFloat margin = container->GetArranger() ? container->GetArranger()->GetMargin() : 0;
    container->Move(CGPointMake(clear.x + margin, clear.y + margin));
    container->AdjustFrame();
  }
  container->EditTitle();
  container->Release();
}

CGPoint TScreen::ClearPlaceForContainer(TContainerObject *container, CGRect frame) {
  const CGRect shown = GetVisibleRect();
  if (!mainLayer_ || CGRectIsEmpty(shown) || frame.size.width > shown.size.width ||
      frame.size.height > shown.size.height)
    return frame.origin;
  // The frames of the objects it must not cover: not its own, nor itself.
  TObjectArray *own = container->FindObjects();
  std::vector<CGRect> others;
  for (CFIndex i = 0; i < mainLayer_->GetSpriteCount(); ++i) {
    auto *object = dynamic_cast<TDesktopObject *>(mainLayer_->GetSpriteAtIndex(i));
    if (!object || object == container || object->IsHidden() || own->ContainsValue(object)) continue;
    others.push_back(object->GetFrame());
  }
  auto clearAt = [&](CGPoint origin) {
    const CGRect place = CGRectMake(origin.x, origin.y, frame.size.width, frame.size.height);
    return std::none_of(others.begin(), others.end(), [&](const CGRect &other) { return CGRectIntersectsRect(place, other); });
  };
  if (clearAt(frame.origin)) return frame.origin;
  // The places on a fine lattice over what shows, nearest first.
  constexpr CGFloat kStep = 8;
  CGPoint best = frame.origin;
  CGFloat bestDistance = std::numeric_limits<CGFloat>::infinity();
  for (CGFloat y = CGRectGetMinY(shown); y + frame.size.height <= CGRectGetMaxY(shown); y += kStep)
    for (CGFloat x = CGRectGetMinX(shown); x + frame.size.width <= CGRectGetMaxX(shown); x += kStep) {
      const CGFloat distance = std::hypot(x - frame.origin.x, y - frame.origin.y);
      if (distance < bestDistance && clearAt(CGPointMake(x, y))) {
        best = CGPointMake(x, y);
        bestDistance = distance;
      }
    }
  return best;
}
