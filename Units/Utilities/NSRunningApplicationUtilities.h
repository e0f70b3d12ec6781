#pragma once

// The running-application category: where an application's bundle is, and
// its Process Manager serial number.

#include <AppKit/NSRunningApplication.h>
#include <Carbon/Processes.h>

class NSString;

namespace NSRunningApplicationUtilities {
// The path of the application's bundle URL; nullptr when it has none.
NSString *bundlePath(const NSRunningApplication *application);
// The serial number of the application's process; all zero when the process
// is not found.
ProcessSerialNumber process(const NSRunningApplication *application);
}  // namespace NSRunningApplicationUtilities
