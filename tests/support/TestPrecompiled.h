#pragma once
// Headers that nearly every test includes, compiled once per suite. A test
// still includes what it uses; this only saves parsing them again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <AppKit/AppKit.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/Foundation.h>
