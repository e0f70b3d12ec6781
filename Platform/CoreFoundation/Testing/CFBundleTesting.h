// For tests and benches alone, no part of the platform's interface: the
// bundle that counts as the main one.
#pragma once

#include <CoreFoundation/CFBundle.h>

// Makes the bundle at path the main bundle (a path that is not a folder
// gives the bundle-less one); NULL finds the main bundle again as at
// start-up, reading VARNEL_MAIN_BUNDLE anew.
void CFBundleSetMainBundlePath(const char *path);
