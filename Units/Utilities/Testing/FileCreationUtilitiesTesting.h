// For tests alone, no part of the utilities' interface: how a write error
// reaches the user.
#pragma once

#include <functional>

class NSError;

namespace FileCreationUtilities {

// A modal alert made from the error unless replaced; an empty function
// restores it.
void SetErrorPresenter(std::function<void(NSError *)> presenter);

}  // namespace FileCreationUtilities
