#pragma once

// Replacing the services applications offer, for the application item's
// unit itself and its tests.

#include "Items/UApplicationItem.h"

namespace UApplicationItem {

// Replaces the list (retained; nil forgets it).
void SetApplicationServices(CFArrayRef services);

}  // namespace UApplicationItem
