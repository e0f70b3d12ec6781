// The AppKit version that the programs compare against. Like Gestalt's system
// version, it is emulated: the version of the original platform's release
// that Gestalt reports (10.15) unless a test sets another.
#pragma once

constexpr double NSAppKitVersionNumber10_9 = 1265;
constexpr double NSAppKitVersionNumber10_10 = 1343;
constexpr double NSAppKitVersionNumber10_15 = 1894;

double NSAppKitVersionNumber();
