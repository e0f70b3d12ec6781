// For tests alone, no part of the platform's interface: the AppKit version
// that the programs see.
#pragma once

// A negative number restores the default.
void NSAppKitSetEmulatedVersionNumber(double version);
