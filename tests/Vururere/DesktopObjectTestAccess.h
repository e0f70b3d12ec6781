#pragma once

// A desktop object's placement records, title, selection picture and edit
// state, which its own code alone uses otherwise.

#include "UDesktopObject.h"

class TDesktopObjectTestAccess {
 public:
  static TObjectArray *GetConfigurations(const TDesktopObject *o) { return o->configurations_; }
  static CGImageRef GetSelectionImage(const TDesktopObject *o) { return o->selectionImage_; }
  // The title as drawn, cut to the lines the object shows.
  static CFStringRef GetTruncatedTitle(const TDesktopObject *o) { return o->truncatedTitle_; }
  static bool IsEditPending(const TDesktopObject *o) { return o->pendingEdit_; }
  static bool IsEditTimerPending(const TDesktopObject *o) { return o->editTimer_ != nullptr; }
  static bool IsMomentarySelection(const TDesktopObject *o) { return o->momentarySelection_; }
  static bool IsPositionRestored(const TDesktopObject *o) { return o->positionRestored_; }
  static bool IsTitleTruncated(const TDesktopObject *o) { return o->titleTruncated_; }
  static void RestorePosition(TDesktopObject *o) { o->RestorePosition(); }
  static void SetCell(TDesktopObject *o, CGRect cell) { o->cell_ = cell; }
  static void SetEditing(TDesktopObject *o, bool flag) { o->editing_ = flag; }
};
