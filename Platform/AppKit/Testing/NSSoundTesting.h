// For tests alone, no part of the platform's interface: the beeps asked for.
#pragma once

#include <Foundation/NSObjCRuntime.h>

// How many beeps were asked for since the process began, heard or not.
NSUInteger NSBeepCount();
