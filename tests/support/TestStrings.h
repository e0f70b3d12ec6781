#pragma once
// The short spelling tests use for the strings they hand to the classes.
#include <Foundation/NSString.h>

#include <string>

inline NSString *S(const char *text) { return NSString::stringWithUTF8String(text); }
inline NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }
