#pragma once

// One remembered position of a desktop object for one display. A desktop
// shown on displays of different sizes keeps a separate arrangement for
// each: every object holds a list of these, archived with it.

#include <CoreFoundation/CFDate.h>
#include <CoreGraphics/CGGeometry.h>

#include <cstdint>

#include "TObjectUnit.h"

class NSScreen;
class TObjectArray;

// What a configuration needs of a screen: its stable display number and the
// size of its frame.
struct ScreenFrameDisplay {
  uint32_t displayID = 0;
  CGSize size{0, 0};
};

// The position of a configuration that has none yet.
inline constexpr CGPoint kUndefinedPosition{-1, -1};

class TScreenFrameConfiguration : public TObject {
  TOBJECT_CLASS(TScreenFrameConfiguration, TObject)
 public:
  using TObject::Create;
  // Bound to the screen, with the undefined position; owned by the caller.
  static TScreenFrameConfiguration *Create(NSScreen *screen);
  static TScreenFrameConfiguration *Create(const ScreenFrameDisplay &display);
  // The display record of a screen; the main screen's for nil.
  static ScreenFrameDisplay DisplayOfScreen(NSScreen *screen);

  void SetScreen(NSScreen *screen) { SetDisplay(DisplayOfScreen(screen)); }
  void SetDisplay(const ScreenFrameDisplay &display);
  void SetPosition(CGPoint point) { position_ = point; }
  // (0, 0) while the position is undefined.
  CGPoint GetPosition() const;
  CGRect GetBounds() const { return bounds_; }
  uint32_t GetDisplayID() const { return displayID_; }
  bool HasDefinedPosition() const;
  bool IsDefinedForScreen(NSScreen *screen) const { return IsDefinedForDisplay(DisplayOfScreen(screen).displayID); }
  bool IsDefinedForDisplay(uint32_t displayID) const { return displayID == displayID_; }
  bool ContainsPoint(CGPoint point) const { return CGRectContainsPoint(bounds_, point); }

  // The list's configuration for the screen; a display seen for the first
  // time gets a copy of the first configuration that names a display (else
  // of the first one), bound to it and appended. The list holds the answer.
  // The list keeps the configurations of the kMaximumConfigurations displays
  // used most recently: the one used longest ago goes first (one archived
  // without a time of use counts as oldest), never the answer.
  static TScreenFrameConfiguration *ActiveConfiguration(NSScreen *screen, TObjectArray *configurations);
  static TScreenFrameConfiguration *ActiveConfiguration(const ScreenFrameDisplay &display,
                                                        TObjectArray *configurations);

  static constexpr CFIndex kMaximumConfigurations = 8;
  // When the configuration was last answered for its display (archived as
  // "lastUsed"); 0 when never.
  CFAbsoluteTime GetLastUsed() const { return lastUsed_; }

  // A copy takes GetPosition, so an undefined position becomes (0, 0).
  void CopyInstanceVariables(TObject *source) override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  // "displayID: x, y (widthxheight)" on standard output.
  void Show() override;

 private:
  static void ForgetLeastRecent(TObjectArray *configurations, TScreenFrameConfiguration *inUse);

  CGPoint position_ = kUndefinedPosition;
  uint32_t displayID_ = 0;
  CGRect bounds_{{0, 0}, {0, 0}};
  CFAbsoluteTime lastUsed_ = 0;
};
