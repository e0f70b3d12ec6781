// For tests alone, no part of the utilities' interface: the icon pictures
// the drawing decoded.
#pragma once

#include <cstddef>

namespace CGUtilities {

// The icon picture files decoded whole so far.
size_t DecodedIconFilesForTesting();
// Lets go of everything decoded and reduced of icon pictures, as a new start
// of the program would find it (the user's cache keeps what it keeps).
void ForgetDecodedIconsForTesting();

}  // namespace CGUtilities
