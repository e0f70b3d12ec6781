#pragma once

// Whether a device object's volume can be ejected, which its own code alone
// uses otherwise.

#include "UDeviceObject.h"

class TDeviceObjectTestAccess {
 public:
  static bool IsRemovable(TDeviceObject *o) { return o->IsRemovable(); }
};
