// For tests alone, no part of the platform's interface: the icon themes'
// folders looked at again at once, and the searches counted.
#pragma once

#include <cstddef>

namespace launchservices {

// The theme folders are looked at again now instead of in a few seconds.
void CheckIconFoldersAgainForTesting();
// The searches made in the theme folders so far.
size_t IconSearchesForTesting();

}  // namespace launchservices
