// The accessibility trust check. On X11 every client may watch global input,
// so the process is always trusted and the user is never asked.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

// The option key that asks the system to prompt the user when untrusted.
extern const CFStringRef kAXTrustedCheckOptionPrompt;

Boolean AXIsProcessTrusted(void);
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);
