// For tests and benches alone, no part of the units' interface: the file
// cells' worker, counted and fed.
#pragma once

#include "UFileGridView.h"

class TFileGridCellTestAccess {
 public:
  // How many thumbnails the worker began, of every cell.
  static uint64_t PreviewsBegun() { return TFileGridCell::PreviewsBegun(); }
  using FactsReader = TFileGridCell::FactsReader;
  // The reader the worker calls instead of reading the file (nullptr
  // restores it); answers the previous one.
  static FactsReader SetFactsReader(FactsReader reader) { return TFileGridCell::SetFactsReader(reader); }
};
