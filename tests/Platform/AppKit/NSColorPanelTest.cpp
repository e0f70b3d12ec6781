// The shared colour panel driven through its own dialog: a colour picked in
// the dialog reaches the target at once while the panel is continuous and
// only on closing otherwise; setting the colour in code tells nobody; closing
// asks the delegate, which may keep the panel open.

#include <AppKit/NSColor.h>
#include <AppKit/NSColorPanel.h>
#include <AppKit/Testing/NSColorPanelTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QColorDialog>
#include <QCoreApplication>

#include <optional>
#include <vector>

namespace color_panel_test {

class Receiver : public NSObject, public NSColorPanelDelegate {
 public:
  void colorChanged(NSObject *sender) {
    auto *panel = dynamic_cast<NSColorPanel *>(sender);
    ASSERT_NE(panel, nullptr);
    greens.push_back(panel->color()->greenComponent());
    alphas.push_back(panel->color()->alphaComponent());
  }
  std::optional<bool> windowShouldClose(NSColorPanel *) override {
    ++asked;
    return allowClose;
  }
  std::vector<double> greens, alphas;
  int asked = 0;
  bool allowClose = true;
};

QColorDialog *DialogOf(NSColorPanel *panel) { return static_cast<QColorDialog *>(NSColorPanelTestAccess::Dialog(panel)); }

TEST(ColorPanel, PicksReachTheTargetAsTheyHappenOrOnClosingAndTheDelegateMayKeepItOpen) {
  NSAutoreleasePool pool;
  auto *receiver = new Receiver();
  NSColorPanel *panel = NSColorPanel::sharedColorPanel();
  EXPECT_TRUE(NSColorPanel::sharedColorPanelExists());
  EXPECT_EQ(NSColorPanel::sharedColorPanel(), panel);
  panel->setTarget(receiver);
  panel->setAction(SEL(&Receiver::colorChanged, "colorChanged:"));
  panel->setDelegate(receiver);
  panel->setShowsAlpha(true);
  panel->setContinuous(true);
  panel->setColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 0, 0, 1));
  panel->orderFront(nullptr);
  ASSERT_TRUE(panel->isVisible());
  QColorDialog *dialog = DialogOf(panel);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->currentColor().red(), 255) << "the dialog shows the panel's colour";
  EXPECT_TRUE(receiver->greens.empty()) << "showing the colour tells nobody";

  // Continuous: each pick in the dialog at once, with its alpha.
  dialog->setCurrentColor(QColor(0, 51, 0, 102));
  ASSERT_FALSE(receiver->greens.empty());
  EXPECT_NEAR(receiver->greens.back(), 0.2, 0.01);
  EXPECT_NEAR(receiver->alphas.back(), 0.4, 0.01);
  const size_t first = receiver->greens.size();
  dialog->setCurrentColor(QColor(0, 204, 0, 255));
  ASSERT_GT(receiver->greens.size(), first);
  EXPECT_NEAR(receiver->greens.back(), 0.8, 0.01);
  const size_t sent = receiver->greens.size();
  panel->setColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(0, 1, 0, 1));
  EXPECT_EQ(receiver->greens.size(), sent) << "a colour set in code is not sent";

  // The window's close button asks the delegate; a no keeps the panel open.
  receiver->allowClose = false;
  dialog->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(receiver->asked, 1);
  EXPECT_TRUE(panel->isVisible());

  // Not continuous: the last pick goes as the panel closes.
  panel->setContinuous(false);
  dialog->setCurrentColor(QColor(0, 102, 0));
  dialog->setCurrentColor(QColor(0, 153, 0));
  EXPECT_EQ(receiver->greens.size(), sent);
  receiver->allowClose = true;
  panel->performClose(nullptr);
  EXPECT_EQ(receiver->asked, 2);
  EXPECT_FALSE(panel->isVisible());
  ASSERT_EQ(receiver->greens.size(), sent + 1);
  EXPECT_NEAR(receiver->greens.back(), 0.6, 0.01);

  panel->setTarget(nullptr);
  panel->setDelegate(nullptr);
  receiver->release();
}

}  // namespace color_panel_test
