#include "Items/FileItemTestAccess.h"
#include "VarnelTestSupport.h"

#include <gtest/gtest.h>

#include "Items/UFileItem.h"

namespace varneltest {

namespace {

// The suite's process ends through its exit-time destructors, unlike the
// program: the thumbnail workers that the last tests started finish first.
class PreviewWorkersEnd : public ::testing::Environment {
  void TearDown() override {
    if (!TFileItemTestAccess::WaitForPreviews(30))
      std::printf("Warning: thumbnail workers still run at the end of the tests.\n");
  }
};
[[maybe_unused]] ::testing::Environment *const kPreviewWorkersEnd =
    ::testing::AddGlobalTestEnvironment(new PreviewWorkersEnd);

}  // namespace

TOBJECT_IMPLEMENT(TestDockItem)
TOBJECT_REGISTER(TestDockItem);

CGSize TestDockItem::GetSize() {
  TDockProtocol *dock = GetDock();
  const double size = dock ? dock->GetScaledItemSize() : 64;
  return CGSizeMake(size, size);
}

}  // namespace varneltest
