/*
 * Runs a command line through UNIXUtilities and returns its output, whole or as lines.
 */
#include "NSStringProcessUtilities.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include "UNIXUtilities.h"

namespace NSStringProcessUtilities {

NSString *execute(const NSString *command) {
  CFMutableStringRef output = command ? UNIXUtilities::ProcessCopy(command->cf()) : nullptr;
  if (!output) return NSMutableString::string();
  return NSMutableString::fromCF(output)->autorelease();
}

// execute gives a string even on failure, so this yields one empty line.
NSArray *executeWithResults(const NSString *command) { return execute(command)->componentsSeparatedByString(NSSTR("\n")); }

}
