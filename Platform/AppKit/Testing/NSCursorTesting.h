// For tests alone, no part of the platform's interface: the animation
// effects shown.
#pragma once

#include <Foundation/NSObjCRuntime.h>

// How many effects were started since the process began.
NSUInteger NSAnimationEffectCount();
