/*
 * Looks up an application's bundle path and process serial number, answering null or zeros when
 * there is none.
 */
#include "NSRunningApplicationUtilities.h"

#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

namespace NSRunningApplicationUtilities {

NSString *bundlePath(const NSRunningApplication *application) {
  NSURL *url = application ? application->bundleURL() : nullptr;
  return url ? url->path() : nullptr;
}

ProcessSerialNumber process(const NSRunningApplication *application) {
  ProcessSerialNumber psn = {0, 0};
  // Zeroed again, since a failed call may have written to psn.
  if (!application || GetProcessForPID(application->processIdentifier(), &psn) != noErr) psn = {0, 0};
  return psn;
}

}  // namespace NSRunningApplicationUtilities
