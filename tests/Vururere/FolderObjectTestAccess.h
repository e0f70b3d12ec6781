#pragma once

// A folder object's stack picture and the task that makes it, which its own
// code alone uses otherwise.

#include "UFolderObject.h"

class TFolderObjectTestAccess {
 public:
  static CGImageRef GetStackImage(const TFolderObject *o) { return o->stackImage_; }
  // The edge of a stack image, in points.
  static constexpr auto kStackImageSize = TFolderObject::kStackImageSize;
  // The name of the stack worker's global task.
  static constexpr auto kStackTaskName = TFolderObject::kStackTaskName;
};
