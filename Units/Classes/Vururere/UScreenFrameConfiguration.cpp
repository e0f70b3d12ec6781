/*
 * Keeps one position per display in a list, so that each display gets back its own.
 * ActiveConfiguration finds the entry for a display or makes one from an existing entry, stamps it
 * with the time of use and trims the list to its maximum. The stamps decide which entries go, and
 * they are archived with the position, display id and bounds. An undefined position is held as the
 * marker kUndefinedPosition, which GetPosition answers as zero.
 */
#include "UScreenFrameConfiguration.h"

#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFNumber.h>
#include <Foundation/Diagnostics.h>

#include <cmath>
#include <cstdio>

#include "CocoaScreenUtilities.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"

TOBJECT_IMPLEMENT(TScreenFrameConfiguration);
TOBJECT_REGISTER(TScreenFrameConfiguration);

TScreenFrameConfiguration *TScreenFrameConfiguration::Create(NSScreen *screen) {
  return Create(DisplayOfScreen(screen));
}

TScreenFrameConfiguration *TScreenFrameConfiguration::Create(const ScreenFrameDisplay &display) {
  TScreenFrameConfiguration *configuration = Allocate();
  configuration->SetDisplay(display);
  configuration->Initialize();
  return configuration;
}

ScreenFrameDisplay TScreenFrameConfiguration::DisplayOfScreen(NSScreen *screen) {
  // Without a screen the main one is used; if there is none either, the display comes back with
  // its default values.
  if (!screen) screen = NSScreen::mainScreen();
  ScreenFrameDisplay display;
  if (!screen) return display;
  display.displayID = NSScreenUtilities::displayID(screen);
  const NSRect frame = screen->frame();
  display.size = CGSizeMake(frame.size.width, frame.size.height);
  return display;
}

void TScreenFrameConfiguration::SetDisplay(const ScreenFrameDisplay &display) {
  displayID_ = display.displayID;
  // Only the size is kept; the origin is zero wherever the screen lies in the arrangement.
  bounds_ = CGRectMake(0, 0, display.size.width, display.size.height);
}

CGPoint TScreenFrameConfiguration::GetPosition() const { return HasDefinedPosition() ? position_ : CGPointZero; }

bool TScreenFrameConfiguration::HasDefinedPosition() const {
  // Both coordinates must equal the marker, so a point that shares just one of them is a defined
  // position.
  return !(position_.x == kUndefinedPosition.x && position_.y == kUndefinedPosition.y);
}

TScreenFrameConfiguration *TScreenFrameConfiguration::ActiveConfiguration(NSScreen *screen,
                                                                          TObjectArray *configurations) {
  return ActiveConfiguration(DisplayOfScreen(screen), configurations);
}

// The result is borrowed: the list holds it, and the caller retains it if it must outlast its
// entry.
TScreenFrameConfiguration *TScreenFrameConfiguration::ActiveConfiguration(const ScreenFrameDisplay &display,
                                                                          TObjectArray *configurations) {
  if (!configurations) return nullptr;
  TScreenFrameConfiguration *first = nullptr;
  TScreenFrameConfiguration *named = nullptr;
  for (CFIndex i = 0; i < configurations->Count(); ++i) {
    auto *configuration = dynamic_cast<TScreenFrameConfiguration *>(configurations->GetObjectValue(i));
    if (!configuration) continue;
    if (configuration->IsDefinedForDisplay(display.displayID)) {
      // The stamp is renewed at each lookup, so a display in regular use does not become the
      // oldest.
      configuration->lastUsed_ = CFAbsoluteTimeGetCurrent();
      // A list read from an older document may hold more.
      ForgetLeastRecent(configurations, configuration);
      return configuration;
    }
    if (!first) first = configuration;
    if (!named && configuration->GetDisplayID() != 0) named = configuration;
  }
  // An entry with a display id is preferred over one without. With ids 0, 7 and 9 in the list and
  // display 12 asked for, the entry for 7 is copied and the copy becomes 12.
  TScreenFrameConfiguration *templateConfiguration = named ? named : first;
  // An empty list has no template: the display starts without a position.
  TScreenFrameConfiguration *active =
      templateConfiguration ? static_cast<TScreenFrameConfiguration *>(templateConfiguration->Copy())
                            : Create(display);
  // Has to follow Copy, which brings along the template's display id and bounds.
  active->SetDisplay(display);
  active->lastUsed_ = CFAbsoluteTimeGetCurrent();
  configurations->AppendValue(active);
  active->Release();
  ForgetLeastRecent(configurations, active);
  return active;
}

void TScreenFrameConfiguration::ForgetLeastRecent(TObjectArray *configurations, TScreenFrameConfiguration *inUse) {
  // Every docking station, projector or changed display id would otherwise
  // add one for good: the displays used longest ago make room.
  while (configurations->Count() > kMaximumConfigurations) {
    CFIndex oldest = -1;
    CFAbsoluteTime oldestUse = 0;
    for (CFIndex i = 0; i < configurations->Count(); ++i) {
      auto *configuration = dynamic_cast<TScreenFrameConfiguration *>(configurations->GetObjectValue(i));
      if (!configuration || configuration == inUse) continue;
      // Strictly less, so of equal stamps the earlier entry goes. An entry never stamped has 0 and
      // goes first: with stamps 0, 500 and 300 the order is 0, 300, 500.
      if (oldest < 0 || configuration->lastUsed_ < oldestUse) {
        oldest = i;
        oldestUse = configuration->lastUsed_;
      }
    }
    // Entries of other classes and the one in use are not candidates but still count. Without this
    // return, a list with nothing left to remove would loop forever.
    if (oldest < 0) return;
    configurations->RemoveValueAtIndex(oldest);
  }
}

// Leaves lastUsed_ out, so ActiveConfiguration stamps the copy itself.
void TScreenFrameConfiguration::CopyInstanceVariables(TObject *source) {
  inherited::CopyInstanceVariables(source);
  auto *configuration = dynamic_cast<TScreenFrameConfiguration *>(source);
  if (!configuration) return;
  position_ = configuration->GetPosition();
  displayID_ = configuration->displayID_;
  bounds_ = configuration->bounds_;
}

void TScreenFrameConfiguration::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  archiver->SetPointValue("position", position_);
  // Ids above 2147483647 are stored as negative numbers and restored by the cast in DecodeData:
  // 3000000000 is written as -1294967296.
  archiver->SetIntegerValue("displayID", int32_t(displayID_));
  archiver->SetRectValue("bounds", bounds_);
  // An entry never used writes no key, and DecodeData reads a missing key as 0 again.
  if (lastUsed_ != 0) {
    CFNumberRef lastUsed = CFNumberCreate(nullptr, kCFNumberDoubleType, &lastUsed_);
    archiver->SetValue("lastUsed", lastUsed);
    CFRelease(lastUsed);
  }
}

void TScreenFrameConfiguration::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // A configuration trimmed of its position has none, rather than the corner;
  // so has one whose position is not a finite number (it would draw nowhere).
  const bool positioned = archiver->GetValue("position.x") && archiver->GetValue("position.y");
  position_ = positioned ? archiver->GetPointValue("position") : kUndefinedPosition;
  if (!std::isfinite(position_.x) || !std::isfinite(position_.y)) position_ = kUndefinedPosition;
  displayID_ = uint32_t(archiver->GetIntegerValue("displayID"));
  bounds_ = archiver->GetRectValue("bounds");
  lastUsed_ = 0;
  CFTypeRef lastUsed = archiver->GetValue("lastUsed");
  // A failed conversion may still have written to lastUsed_, so it is set back to 0. A value that
  // is not a number would make the comparisons in ForgetLeastRecent false, and list order would
  // then decide what is removed.
  if (!lastUsed || CFGetTypeID(lastUsed) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(lastUsed), kCFNumberDoubleType, &lastUsed_) ||
      !std::isfinite(lastUsed_))
    lastUsed_ = 0;
}

void TScreenFrameConfiguration::Show() {
  // Prints position_ itself, so an undefined position shows as the marker and not as 0, 0.
  diagnostics::OutputFormat("%u: %g, %g (%gx%g)", displayID_, double(position_.x), double(position_.y),
                            double(bounds_.size.width), double(bounds_.size.height));
}
