// Conversions between CFString and standard C++ strings, for the platform
// layer's own use.
#pragma once

#include <CoreFoundation/CFString.h>

#include <string>
#include <string_view>

// The UTF-8 text ("" for NULL). Lone surrogates become U+FFFD.
std::string CFStringToStdString(CFStringRef string);
// A new string (owned) from UTF-8 text; invalid bytes are read as Mac Roman.
CFStringRef CFStringCreateWithStdString(std::string_view utf8);
