// Groups come back when their workspace loads: the root's archive names its
// members by uuid, and once every dock of the workspace is on the canvas the
// root takes them in that order, leaving out those that are gone.

#include "Docks/DockTestAccess.h"
#include "StdoutCapture.h"
#include "Docks/UDock.h"
#include "WorkspaceFixture.h"

using namespace workspacetest;

namespace {

std::string CollapsedDockXML(const std::string &title, const std::string &uuid, const std::string &references) {
  return "<dict><key>system.class</key><string>TDock</string><key>title</key><string>" + title +
         "</string><key>orientation</key><integer>3</integer><key>itemSize</key><integer>32</integer>"
         "<key>collapsed</key><true/><key>uuid</key><string>" + uuid + "</string>" + references + "</dict>";
}

std::string References(std::initializer_list<const char *> uuids) {
  std::string text = "<key>groupReferences</key><array>";
  for (const char *uuid : uuids) text += std::string("<string>") + uuid + "</string>";
  return text + "</array>";
}

std::string TitleOf(TDock *dock) { return NSString::fromCF(dock->GetTitle())->UTF8String(); }

class DockGroupsLoadTest : public WorkspaceFixture {
 protected:
  // Each dock of the workspace on screen: its title, then ":" and its group's
  // titles when it is a root, "^" and its root's title when it is a member.
  std::string Groups() {
    std::string text;
    TArray *docks = Workspace(0)->GetDocks();
    for (CFIndex i = 0; i < docks->Count(); ++i) {
      auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(i)));
      text += (text.empty() ? "" : " ") + TitleOf(dock);
      if (TDock *parent = TDockTestAccess::GetGroupParent(dock)) text += "^" + TitleOf(parent);
      for (CFIndex j = 0; j < dock->GetGroups()->Count(); ++j)
        text += (j ? "," : ":") + TitleOf(static_cast<TDock *>(dock->GetGroups()->GetObjectValue(j)));
    }
    return text;
  }
};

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
  EXPECT_EQ(TDockTestAccess::GetGroupParent(member), root);
  EXPECT_EQ(TDockTestAccess::GetGroupReferences(root), nullptr) << "used once";
  // The member's tab follows the root's.
  const CGRect rootTab = root->ConvertRectToCanvas(root->GetTitleFrame());
  const CGRect memberTab = member->ConvertRectToCanvas(member->GetTitleFrame());
  EXPECT_EQ(CGRectGetMinX(memberTab), CGRectGetMaxX(rootTab) + root->GetTheme()->GetIntegerProperty("groupOverlap"));
  root->Ungroup();
}

// Archives damaged, edited by hand or merged from two machines may tie
// groups together; each such reference is left out with a warning, and the
// workspace loads (a cycle of parents used to hang every start).
TEST_F(DockGroupsLoadTest, ReferencesThatWouldTieGroupsTogetherAreLeftOut) {
  struct Dock {
    const char *title;
    std::string references;
  };
  struct Case {
    const char *name;
    std::vector<Dock> docks;
    const char *groups;
    int warnings;
  } cases[] = {
      {"two roots naming each other",
       {{"A", References({"A", "B"})}, {"B", References({"B", "A"})}}, "A:A,B B^A", 1},
      {"a member named twice and the root again", {{"A", References({"A", "B", "B", "A"})}, {"B", ""}},
       "A:A,B B^A", 2},
      {"one member claimed by two roots",
       {{"A", References({"A", "C"})}, {"B", References({"B", "C"})}, {"C", ""}}, "A:A,C B C^A", 1},
      {"a root that leads a group named by a later root",
       {{"B", References({"B", "C"})}, {"A", References({"A", "B"})}, {"C", ""}}, "B:B,C A C^B", 1},
      {"a root named by an earlier root", {{"A", References({"A", "B"})}, {"B", References({"B", "C"})}, {"C", ""}},
       "A:A,B B^A C", 1},
      {"a root naming only itself", {{"A", References({"A"})}}, "A", 0},
      {"a root naming a member but not itself", {{"A", References({"B"})}, {"B", ""}}, "A:A,B B^A", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceText workspace("Grouped");
    workspace.docks = "<array>";
    for (const Dock &d : c.docks) workspace.docks += CollapsedDockXML(d.title, d.title, d.references);
    workspace.docks += "</array>";
    testsupport::WriteFile(archive, ArchiveXML({workspace}));
    StdoutCapture output;
    MakeScreen();
    const std::string text = output.Text();
    ASSERT_EQ(Titles(), "Grouped*");
    EXPECT_EQ(Groups(), c.groups);
    size_t warnings = 0;
    for (size_t at = text.find("Warning: the "); at != std::string::npos; at = text.find("Warning: the ", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, size_t(c.warnings)) << text;
    // Every tab can be found, and ungrouping any dock ends.
    TArray *docks = Workspace(0)->GetDocks();
    for (CFIndex i = 0; i < docks->Count(); ++i)
      EXPECT_NE(dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(i)))->GetGroupAnchor(), nullptr);
    for (CFIndex i = 0; i < docks->Count(); ++i)
      dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(i)))->Ungroup();
    ReleaseScreen();
  }
}

// The root stands in its own list without holding itself: once its
// workspace is gone, the root and its members are freed.
TEST_F(DockGroupsLoadTest, AGroupGoesWithTheWorkspaceThatHeldIt) {
  WorkspaceText grouped("Grouped"), other("Other");
  grouped.docks = "<array>" + CollapsedDockXML("Root", "A-1", References({"A-1", "B-2"})) +
                  CollapsedDockXML("Member", "B-2", "") + "</array>";
  testsupport::WriteFile(archive, ArchiveXML({grouped, other}));
  MakeScreen();
  ASSERT_EQ(Titles(), "Grouped*,Other");
  TArray *docks = Workspace(0)->GetDocks();
  TWeak<TDock> root = dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(0)));
  TWeak<TDock> member = dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(1)));
  ASSERT_EQ(TDockTestAccess::GetGroupParent(member.Get()), root.Get());
  screen->RemoveWorkspace(Workspace(0));
  TObjectUnit::DrainAutoreleaseTable();
  ASSERT_EQ(Titles(), "Other*");
  EXPECT_EQ(root.Get(), nullptr);
  EXPECT_EQ(member.Get(), nullptr);
}

}  // namespace
