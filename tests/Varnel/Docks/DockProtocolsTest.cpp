// The dock protocol classes: every operation is abstract, so a class that
// leaves one out cannot be made, and the shared workspace is a weak handle.

#include <gtest/gtest.h>

#include <type_traits>

#include "DockTestSupport.h"
#include "Docks/UDockProtocols.h"

namespace {

static_assert(std::is_abstract_v<TDockProtocol>);
static_assert(std::is_abstract_v<TDockItemProtocol>);
static_assert(std::is_abstract_v<TScreenProtocol>);
static_assert(std::is_abstract_v<TWorkspaceProtocol>);
static_assert(!std::is_abstract_v<docktest::EdgeDock>);
static_assert(!std::is_abstract_v<docktest::DockList>);

TEST(DockProtocols, TheSharedWorkspaceIsAWeakHandle) {
  EXPECT_EQ(TWorkspaceProtocol::SharedWorkspace(), nullptr);
  docktest::DockList *workspace = docktest::DockList::Create();
  TWorkspaceProtocol::SetSharedWorkspace(workspace);
  EXPECT_EQ(TWorkspaceProtocol::SharedWorkspace(), workspace);
  EXPECT_EQ(workspace->GetRetainCount(), 1);  // not retained by the accessor
  // Destroyed while shared: the accessor reads nil, not a dangling pointer.
  workspace->Release();
  EXPECT_EQ(TWorkspaceProtocol::SharedWorkspace(), nullptr);
  // Closing the shared workspace clears it.
  workspace = docktest::DockList::Create();
  TWorkspaceProtocol::SetSharedWorkspace(workspace);
  workspace->Close();
  EXPECT_EQ(TWorkspaceProtocol::SharedWorkspace(), nullptr);
  workspace->Release();
}

TEST(DockProtocols, TheSharedScreenIsTheSharedCanvasSeenAsADockCanvas) {
  EXPECT_EQ(TScreenProtocol::SharedScreen(), dynamic_cast<TScreenProtocol *>(TSpriteCanvas::SharedCanvas()));
}

}  // namespace
