#pragma once

// Running a command line and capturing its output: the category
// NSString(NSStringProcessUtilities). The receiver is a shell command line and
// runs as written, so it must not carry paths or text from elsewhere (use
// NSTask with an argument vector for those).

class NSArray;
class NSString;

namespace NSStringProcessUtilities {

// The whole standard output, decoded as UTF-8 once (a byte that is no part of
// a valid sequence reads as Mac Roman); an empty string when the command
// cannot be started. Autoreleased.
NSString *execute(const NSString *command);
// The output split at every line feed (output ending in one gives a last
// empty line).
NSArray *executeWithResults(const NSString *command);

}
