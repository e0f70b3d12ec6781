#pragma once
// The headers that the platform layer's files include most, compiled once per
// library: the standard library's heaviest. (Not the toolkit's: files that
// include GLib's headers must see them before the toolkit's keyword macros.)
// Each file still includes what it uses; this only saves parsing them again,
// and a build with CMAKE_DISABLE_PRECOMPILE_HEADERS=ON must still compile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
