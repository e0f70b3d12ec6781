/*
 * Both checks return a constant; the options, prompt key included, go unread.
 */
#include <Foundation/AXIsProcessTrusted.h>

const CFStringRef kAXTrustedCheckOptionPrompt = CFSTR("AXTrustedCheckOptionPrompt");

Boolean AXIsProcessTrusted(void) { return true; }

Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef) { return true; }
