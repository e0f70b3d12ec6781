// Gestalt: the system version that the programs compare against. The layer
// answers an emulated version of the original platform (10.15.7 unless a test
// sets another), since the running Linux version means nothing to the callers.
#pragma once

#include <Carbon/MacTypes.h>

enum : OSType {
  gestaltSystemVersion = FOUR_CHAR_CODE("sysv"),
  gestaltSystemVersionMajor = FOUR_CHAR_CODE("sys1"),
  gestaltSystemVersionMinor = FOUR_CHAR_CODE("sys2"),
  gestaltSystemVersionBugFix = FOUR_CHAR_CODE("sys3"),
  gestaltPhysicalRAMSize = FOUR_CHAR_CODE("ram "),
  gestaltLogicalPageSize = FOUR_CHAR_CODE("pgsz"),
};

// noErr, or gestaltUndefSelectorErr for a selector it does not know.
OSErr Gestalt(OSType selector, SInt32 *response);
