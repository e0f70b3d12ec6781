#pragma once

// Where file objects get their thumbnails. Safe to call on any thread.

#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CoreGraphics.h>

namespace FilePreviews {
// A new thumbnail of the file at most maxSize big, owned by the caller; nil
// when none can be had (the object keeps its icon then).
CGImageRef CreateThumbnail(CFURLRef url, CGSize maxSize);
}  // namespace FilePreviews
