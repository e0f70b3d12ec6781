#pragma once

// A container's paths, drops and pending adjustment, which its own code
// alone uses otherwise.

#include "UContainerObject.h"

class TContainerObjectTestAccess {
 public:
  // A drag that carries all of this container's items is not taken by it.
  static bool AcceptDragPasteboard(TContainerObject *o, NSPasteboard *pasteboard) { return o->AcceptDragPasteboard(pasteboard); }
  static CFStringRef GetPathAtIndex(const TContainerObject *o, CFIndex index) { return o->GetPathAtIndex(index); }
  // At the index when it lies in the list, at the front below 0, else at the end.
  static void InsertPath(TContainerObject *o, CFStringRef path, CFIndex index) { o->InsertPath(path, index); }
  static bool IsAdjustPending(const TContainerObject *o) { return o->adjustTimer_ != nullptr; }
};
