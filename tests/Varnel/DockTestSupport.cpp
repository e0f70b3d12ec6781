#include "DockTestSupport.h"

namespace docktest {
TOBJECT_IMPLEMENT(EdgeDock)
TOBJECT_IMPLEMENT(DockList)
}  // namespace docktest
