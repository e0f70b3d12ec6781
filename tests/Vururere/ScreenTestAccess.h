#pragma once

// The desktop canvas's selection tracking and dragging, its quick locate
// text and its pending updates, which its own code alone uses otherwise.

#include "UScreen.h"

class TScreenTestAccess {
 public:
  static bool DoesSelectionContainPoint(TScreen *o, CGPoint point) { return o->DoesSelectionContainPoint(point); }
  static void EndSelectionTracking(TScreen *o) { o->EndSelectionTracking(); }
  // The hide-application badge while a drag shows it; nil otherwise.
  static THideApplicationLabel *GetHideApplicationLabel(const TScreen *o) { return o->hideApplicationLabel_; }
  static NSString *GetQuickLocateString(const TScreen *o) { return o->GetQuickLocateString(); }
  static bool IsDraggingSelection(const TScreen *o) { return o->isDraggingSelection_; }
  static bool IsMouseDownOnSprite(const TScreen *o) { return o->mouseDownOnSprite_; }
  static bool IsScreenChangePending(const TScreen *o) { return o->screenChangedTimer_ != nullptr; }
  static void SetDraggingSelection(TScreen *o, bool flag) { o->isDraggingSelection_ = flag; }
  // From the smallest location to the largest frame corner; zero when empty.
  static CGRect GetSelectionEnclosingFrame(TScreen *o) { return o->GetSelectionEnclosingFrame(); }
  // Drags the selection (one image of its objects, their files and tokens on
  // the drag pasteboard) from the pointer's location and the press's; runs
  // until the drag has ended. False without a selection.
  static bool StartSelectionDrag(TScreen *o, CGPoint location, CGPoint origin) { return o->StartSelectionDrag(location, origin); }
  // Whether a service has anything to take from the selection; the types
  // are not looked at.
  static bool ValidateServiceRequestor(TScreen *o, NSString *sendType, NSString *returnType) { return o->ValidateServiceRequestor(sendType, returnType); }
  // Adds the pasteboard items of those objects to the board (it is not
  // cleared first); the types asked for are not looked at.
  static bool WriteSelectionToPasteboard(TScreen *o, NSPasteboard *board, NSArray *types) { return o->WriteSelectionToPasteboard(board, types); }
};
