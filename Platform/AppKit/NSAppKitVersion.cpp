/*
 * Holds one process-wide version number that can be replaced at run time; a negative value
 * restores the default.
 */
#include <AppKit/NSAppKitVersion.h>
#include <AppKit/Testing/NSAppKitVersionTesting.h>

namespace {
constexpr double kDefaultVersion = 1894.7;
double gVersion = kDefaultVersion;
}  // namespace

double NSAppKitVersionNumber() { return gVersion; }

void NSAppKitSetEmulatedVersionNumber(double version) { gVersion = version < 0 ? kDefaultVersion : version; }
