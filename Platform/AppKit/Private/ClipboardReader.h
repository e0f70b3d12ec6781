// Internal to the AppKit library: the X clipboard read without Qt, on the
// calling thread (a worker), through a connection and a window of its own.
// Qt's clipboard serves only the main thread and blocks it until the owner
// has handed everything over; this reader asks the owner for its TARGETS
// first, then for the few targets that content is made of, takes values
// handed in increments (INCR), and stops at a byte limit, when the owner
// leaves a request unanswered too long or the whole read takes too long,
// when the owner's window goes away, or when asked to.
#pragma once

#include "SelectionReader.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace appkit {

// The bytes, the times and the bound of text of a reading.
using ClipboardReadLimits = SelectionLimits;

struct ClipboardSelection {
  enum class Status {
    kRead,       // formats holds what the owner handed
    kEmpty,      // no owner, or none of the targets wanted
    kTooLarge,   // more than the byte limit offered; offered is a lower bound
    kTimedOut,   // the owner did not answer a request in time
    kTooSlow,    // the owner answered, but not everything came before the whole read's end
    kOwnerGone,  // the owner's window went away during the read
    kCancelled,  // the cancel flag was set
    kNoDisplay,  // the display could not be reached
  };
  Status status = Status::kEmpty;
  // MIME format names with their bytes, in the order read. The X names of
  // text become Qt's: UTF8_STRING is "text/plain;charset=utf-8" and STRING
  // (Latin-1) is turned into UTF-8 under "text/plain".
  std::vector<std::pair<std::string, std::string>> formats;
  size_t offered = 0;
  // How many bytes (at least) a form of text left unread for its bound
  // held; 0 when none was.
  size_t textLeftOut = 0;
};

// The private format of our own boards, when the owner offers it, else a
// list of files or addresses ("text/uri-list"), a file manager's copied
// files, a link's title ("text/x-moz-url"), one form of text, of rich text
// and of image, each when offered.
ClipboardSelection ReadClipboardSelection(const std::string &display, const ClipboardReadLimits &limits,
                                          const std::atomic<bool> &cancel);

}  // namespace appkit
