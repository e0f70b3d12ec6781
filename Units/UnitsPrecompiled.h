#pragma once
// The headers that the system code's files (the shared units, both programs
// and the benchmarks) include most, compiled once per library or program:
// the standard library's heaviest and the platform layer's umbrella headers.
// Each file still includes what it uses; this only saves parsing them again,
// and a build with CMAKE_DISABLE_PRECOMPILE_HEADERS=ON must still compile.
#include <PlatformPrecompiled.h>

#include <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
