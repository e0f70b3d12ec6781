#include <gtest/gtest.h>

#include "UProtocols.h"

namespace {

// A desktop that answers only some operations, as the real one leaves
// AddObjectToDragOperation alone: the others end the program when called.
class PartialDesktop : public TDesktopProtocol {
  TOBJECT_CLASS(PartialDesktop, TDesktopProtocol)
 public:
  using TDesktopProtocol::ContainsFile;
  using TDesktopProtocol::Update;
  void Update() override { ++updates; }
  bool ContainsFile(CFStringRef) override { return true; }
  int updates = 0;
};
TOBJECT_IMPLEMENT(PartialDesktop)

class PartialOperation : public TFileOperationProtocol {
  TOBJECT_CLASS(PartialOperation, TFileOperationProtocol)
};
TOBJECT_IMPLEMENT(PartialOperation)

TEST(DesktopProtocolTest, AnOperationLeftAbstractEndsTheProgramOnlyWhenCalled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PartialDesktop *desktop = PartialDesktop::Create();
  // Made and used although most operations are left alone.
  desktop->Update();
  EXPECT_EQ(desktop->updates, 1);
  EXPECT_TRUE(desktop->ContainsFile(CFSTR("/tmp")));
  EXPECT_DEATH(desktop->AddObjectToDragOperation(nullptr),
               "Abstract method called: TDesktopProtocol.AddObjectToDragOperation");
  // Overloads are separate operations: answering one leaves the other abstract.
  EXPECT_DEATH(desktop->Update(0.5), "Abstract method called: TDesktopProtocol.Update");
  FSRef ref{};
  EXPECT_DEATH(desktop->ContainsFile(ref), "Abstract method called: TDesktopProtocol.ContainsFile");
  EXPECT_DEATH(desktop->GetIconSize(), "Abstract method called: TDesktopProtocol.GetIconSize");
  desktop->Release();

  PartialOperation *operation = PartialOperation::Create();
  EXPECT_DEATH(operation->GetPromisedDestinationPath(),
               "Abstract method called: TFileOperationProtocol.GetPromisedDestinationPath");
  operation->Release();
}

}  // namespace
