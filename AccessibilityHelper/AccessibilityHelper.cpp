/*
 * Asks the system whether this process is trusted for accessibility, with the prompt option set so
 * that the user can be asked.
 */
#include "AccessibilityHelper.h"

#include <Foundation/AXIsProcessTrusted.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

bool checkAccessibility() {
  // Collects the autoreleased objects made below when the function returns.
  NSAutoreleasePool pool;
  NSDictionary *options = NSDictionary::dictionaryWithObjectForKey(NSNumber::numberWithBool(true),
                                                                   NSString::fromCF(kAXTrustedCheckOptionPrompt));
  return AXIsProcessTrustedWithOptions(options->cf());
}
