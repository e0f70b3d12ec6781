// Thumbnails of files over the freedesktop thumbnail cache
// ($XDG_CACHE_HOME/thumbnails). A cached thumbnail counts only when its
// Thumb::URI and Thumb::MTime match the file; otherwise one is made by the
// image readers at the reduced size or, for other kinds of files, by an
// installed freedesktop thumbnailer (run with an argument vector, killed
// after five seconds), and written back to the cache as its standard says
// (tagged, mode 0600, atomically; a file that gives none is marked under
// fail/, so that it is not tried again until it changes).
//
// Safe to call on any thread; it reads and writes files, so callers keep it
// off the main thread.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>

#include <string>
#include <vector>

// Options: a Boolean, whether the thumbnail is drawn as an icon (it keeps
// its proportions inside the size either way); a number, the scale by which
// the size is multiplied to give pixels (1 when absent).
extern const CFStringRef kQLThumbnailOptionIconModeKey;
extern const CFStringRef kQLThumbnailOptionScaleFactorKey;

// A new image of the file's thumbnail whose longer side is at most the
// larger of the size's sides (times the scale), owned by the caller; NULL for
// a file that is not a readable regular file or that gives no thumbnail.
CGImageRef QLThumbnailImageCreate(CFAllocatorRef allocator, CFURLRef url, CGSize maxThumbnailSize,
                                  CFDictionaryRef options);

// Stores the image as the file's thumbnail in the "normal" and "large"
// flavours of the cache (reduced to fit each, tagged with the file's URI and
// modification time, mode 0600, written atomically), so that file managers
// show it; false when the file is no regular file or nothing was written.
bool QLThumbnailImageStore(CFURLRef url, CGImageRef image);

namespace quicklook {

// The cache file of a file's thumbnail in the flavour that serves the size
// in pixels ("normal" 128, "large" 256, "x-large" 512, "xx-large" 1024: the
// smallest that is large enough, else the largest).
std::string ThumbnailCachePath(const std::string &path, int pixels);
// The failure mark of a file.
std::string ThumbnailFailurePath(const std::string &path);
// How long a thumbnailer may run, in seconds.
constexpr int kThumbnailerTimeout = 5;
// Runs the command (the program looked for in PATH when asked) in a process
// group of its own, with nothing on its standard streams, and kills the
// group when it runs longer than the time, or, when a processor time is
// given, once it used that much of the processor (on a busy machine a
// command waits longer for the same work). Its exit status when it ended by
// itself; -1 when it could not be started or ended by a signal, -2 when it
// was stopped at a limit.
int RunWithin(const std::vector<std::string> &argv, int milliseconds, bool searchPath, int processorMilliseconds = 0);

}  // namespace quicklook
