#pragma once

// What a compressor shows in its progress window and where its archive goes,
// which its own code alone reads otherwise.

#include "UCompressor.h"

class TCompressorTestAccess {
 public:
  // The progress window's text.
  static CFStringRef message(const TCompressor *compressor) { return compressor->message_; }
  // Where the archive goes (known once Run has started).
  static CFStringRef finalArchive(const TCompressor *compressor) { return compressor->finalArchive_; }
  // The percentage written so far, -1 before the writing began.
  static int progress(const TCompressor *compressor) { return compressor->percent_; }
};
