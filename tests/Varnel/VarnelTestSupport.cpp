#include "VarnelTestSupport.h"

namespace varneltest {

TOBJECT_IMPLEMENT(TestDockItem)
TOBJECT_REGISTER(TestDockItem);

CGSize TestDockItem::GetSize() {
  TDockProtocol *dock = GetDock();
  const double size = dock ? dock->GetScaledItemSize() : 64;
  return CGSizeMake(size, size);
}

}  // namespace varneltest
