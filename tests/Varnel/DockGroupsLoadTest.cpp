// Groups come back when their workspace loads: the root's archive names its
// members by uuid, and once every dock of the workspace is on the canvas the
// root takes them in that order, leaving out those that are gone.

#include "UDock.h"
#include "WorkspaceFixture.h"

using namespace workspacetest;

namespace {

std::string CollapsedDockXML(const std::string &title, const std::string &uuid, const std::string &references) {
  return "<dict><key>system.class</key><string>TDock</string><key>title</key><string>" + title +
         "</string><key>orientation</key><integer>3</integer><key>itemSize</key><integer>32</integer>"
         "<key>collapsed</key><true/><key>uuid</key><string>" + uuid + "</string>" + references + "</dict>";
}

class DockGroupsLoadTest : public WorkspaceFixture {};

TEST_F(DockGroupsLoadTest, ALoadedWorkspaceRestoresItsGroupsWithoutMissingMembers) {
  WorkspaceText grouped("Grouped");
  grouped.docks = "<array>" +
                  CollapsedDockXML("Root", "A-1", "<key>groupReferences</key><array><string>A-1</string>"
                                                  "<string>GONE</string><string>B-2</string></array>") +
                  CollapsedDockXML("Member", "B-2", "") + "</array>";
  testsupport::WriteFile(archive, ArchiveXML({grouped}));
  MakeScreen();
  ASSERT_EQ(Titles(), "Grouped*");
  TArray *docks = Workspace(0)->GetDocks();
  ASSERT_EQ(docks->Count(), 2);
  auto *root = dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(0)));
  auto *member = dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(1)));
  ASSERT_TRUE(root && member);
  ASSERT_EQ(root->GetGroups()->Count(), 2);
  EXPECT_EQ(root->GetGroups()->GetObjectValue(0), root);
  EXPECT_EQ(root->GetGroups()->GetObjectValue(1), member);
  EXPECT_EQ(member->GetGroupParent(), root);
  EXPECT_EQ(root->GetGroupReferences(), nullptr) << "used once";
  // The member's tab follows the root's.
  const CGRect rootTab = root->ConvertRectToCanvas(root->GetTitleFrame());
  const CGRect memberTab = member->ConvertRectToCanvas(member->GetTitleFrame());
  EXPECT_EQ(CGRectGetMinX(memberTab), CGRectGetMaxX(rootTab) + root->GetTheme()->GetIntegerProperty("groupOverlap"));
  root->Ungroup();
}

}  // namespace
