/*
 * Refuses each add request and drop, and does no work when an item is removed.
 */
#include "UStaticDock.h"

TOBJECT_IMPLEMENT(TStaticDock)
TOBJECT_REGISTER(TStaticDock);

bool TStaticDock::RequestAddItems(int32_t) { return false; }

bool TStaticDock::HandleAcceptDrag(NSPasteboard *) { return false; }

void TStaticDock::HandleWillRemoveItem(TDockItemProtocol *) {}
