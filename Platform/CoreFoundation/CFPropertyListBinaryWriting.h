// The binary property-list writer (the format's version 00), which the
// binary reader takes back whole.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <cstddef>
#include <functional>
#include <string>

namespace cfplist {

// Takes the next piece of the file: answers 0, or an errno value.
using BinaryWriteFunction = std::function<int(const void *bytes, size_t length)>;

// Hands the binary form of the list to `write` a piece at a time. Answers
// 0; EFBIG, before anything is handed on, when the file would be longer
// than maxLength; the error of the first write that failed (nothing is
// handed on after it); or -1 with the problem, before anything is handed
// on, for a value that is no property list.
int WriteBinary(CFTypeRef root, size_t maxLength, const BinaryWriteFunction &write, std::string &problem);

}  // namespace cfplist
