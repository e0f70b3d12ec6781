#pragma once

// A file item's previews, which its own code alone uses otherwise.

#include "Items/UFileItem.h"

class TFileItemTestAccess {
 public:
  // Waits up to the given time until no thumbnail worker runs (true when
  // none does).
  static bool WaitForPreviews(double seconds) { return TFileItem::WaitForPreviews(seconds); }
  static void HoldPreviews(bool held) { TFileItem::HoldPreviews(held); }
  static uint64_t PreviewsStarted() { return TFileItem::PreviewsStarted(); }
  // Whether the item waits for its first drawing to ask for its thumbnail.
  static bool PreviewWaitsForDrawing(const TFileItem *item) { return item->previewOnDraw_; }
  // The generation of the last reload that asked for a thumbnail.
  static uint64_t GetPreviewGeneration(const TFileItem *item) { return item->generation_; }
};
