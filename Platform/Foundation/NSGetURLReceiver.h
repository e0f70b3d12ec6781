// Get-URL requests of the desktop program's parent on the session bus, taken
// until the shared Apple event manager serves this program: the method
// GetURL(s url) on the bus name (the main bundle's identifier), object "/",
// interface of the same name. The handler answers a refusal (an empty text
// accepts the request); a refused request answers the caller with a D-Bus
// error. The name passes to a later instance that claims it the same way.
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <string>
#include <sys/types.h>

class NSString;

namespace foundation {

using GetURLHandler = std::function<std::string(NSString *url, pid_t sender)>;

// False, after a warning line, without a session bus or a bundle identifier.
bool ListenForGetURLRequests(GetURLHandler handler);

}  // namespace foundation
