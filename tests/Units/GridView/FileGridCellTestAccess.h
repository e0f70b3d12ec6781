#pragma once

// How many thumbnails the file cells' worker began, which the cells' own
// code alone counts otherwise.

#include "UFileGridView.h"

class TFileGridCellTestAccess {
 public:
  static uint64_t PreviewsBegun() { return TFileGridCell::PreviewsBegun(); }
  using FactsReader = TFileGridCell::FactsReader;
  // The reader the worker calls instead of reading the file (nullptr
  // restores it); answers the previous one.
  static FactsReader SetFactsReader(FactsReader reader) { return TFileGridCell::SetFactsReader(reader); }
};
