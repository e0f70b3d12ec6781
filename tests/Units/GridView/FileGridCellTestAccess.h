#pragma once

// How many thumbnails the file cells' worker began, which the cells' own
// code alone counts otherwise.

#include "UFileGridView.h"

class TFileGridCellTestAccess {
 public:
  static uint64_t PreviewsBegun() { return TFileGridCell::PreviewsBegun(); }
};
