/*
 * Keeps the flags, delegate and favourites of each desktop in one map keyed by the desktop's
 * address. Load, Open and the setters make an entry when there is none; the queries and Close only
 * look one up, so an unknown desktop reads as not loaded, not open and without delegate or
 * favourites. Clearing the delegate therefore belongs at the end of a desktop's use.
 */
#include "DesktopSeam.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <map>

#include "UDesktop.h"

// SEAM: the state that TDesktop will keep itself, kept beside it meanwhile
// (entries go when the UI delegate is cleared; Load is once per desktop).

namespace DesktopSeam {
namespace {

struct State {
  bool loaded = false;
  bool open = false;
  NSObject *delegate = nullptr;  // retained, as the desktop will
  NSArray *favorites = nullptr;  // retained
};

std::map<const TDesktop *, State> &States() {
  // Allocated once and not deleted, so the map outlasts the destruction of other statics at exit.
  static auto *states = new std::map<const TDesktop *, State>;
  return *states;
}

}  // namespace

TDesktop *Create(const NSString *) {
  TDesktop *desktop = TDesktop::Create();
  desktop->SetDirty(true);
  return desktop;
}

void Load(TDesktop *desktop) { States()[desktop].loaded = true; }

bool IsLoaded(TDesktop *desktop) {
  auto found = States().find(desktop);
  return found != States().end() && found->second.loaded;
}

bool Open(TDesktop *desktop) { return States()[desktop].open = true; }

void Close(TDesktop *desktop) {
  if (auto found = States().find(desktop); found != States().end()) found->second.open = false;
}

bool IsOpen(TDesktop *desktop) {
  auto found = States().find(desktop);
  return found != States().end() && found->second.open;
}

TSpriteCanvasView *GetScreenView(TDesktop *) { return nullptr; }

void DrawBackground(TDesktop *, CGContextRef, CGRect) {}

CGRect GetFrame(TDesktop *) { return CGRectZero; }

void SetUIDelegate(TDesktop *desktop, NSObject *delegate) {
  State &state = States()[desktop];
  // Retain comes before release, so passing the current delegate again keeps it alive.
  if (delegate) delegate->retain();
  if (state.delegate) state.delegate->release();
  state.delegate = delegate;
  if (!delegate) {
    if (state.favorites) state.favorites->release();
    // The flags go too, so IsLoaded and IsOpen answer false until set again. The reference state
    // is dead after this erase.
    States().erase(desktop);
  }
}

NSObject *GetUIDelegate(TDesktop *desktop) {
  auto found = States().find(desktop);
  return found != States().end() ? found->second.delegate : nullptr;
}

NSArray *GetFavorites(TDesktop *desktop) {
  auto found = States().find(desktop);
  return found != States().end() ? found->second.favorites : nullptr;
}

void SetFavorites(TDesktop *desktop, NSArray *favorites) {
  State &state = States()[desktop];
  if (favorites) favorites->retain();
  if (state.favorites) state.favorites->release();
  state.favorites = favorites;
}

}  // namespace DesktopSeam
