// For tests alone, no part of the platform's interface: the system version
// that Gestalt answers.
#pragma once

#include <Carbon/MacTypes.h>

void GestaltSetEmulatedSystemVersion(SInt32 major, SInt32 minor, SInt32 bugFix);
