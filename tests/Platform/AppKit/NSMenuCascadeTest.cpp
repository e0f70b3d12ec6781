// Submenus go on the way their parent went: under a tray icon at the right
// end of the screen the first submenu opens to the left of the menu, and
// each further one goes on to the left instead of coming back over the menu
// it came from.

#include <AppKit/NSControl.h>
#include <AppKit/NSMenu.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

namespace {

NSString *MenuText(const char *text) { return NSString::stringWithUTF8String(text); }

QMenu *QtMenu(NSMenu *menu) { return static_cast<QMenu *>(menu->platformMenu()); }

// Opens the submenu of the row as the keyboard does.
QMenu *OpenSubmenu(QMenu *menu, NSMenuItem *row) {
  QMenu *submenu = QtMenu(row->submenu());
  menu->setActiveAction(submenu->menuAction());
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(menu, &right);
  for (int i = 0; i < 50 && !submenu->isVisible(); ++i) QCoreApplication::processEvents();
  return submenu;
}

}  // namespace

TEST(NSMenuCascade, ASubmenuOfAMenuThatWentLeftGoesLeftToo) {
  NSMenu *top = new NSMenu(MenuText("Status"));
  NSMenu *docks = new NSMenu(MenuText("Docks"));
  NSMenu *dock = new NSMenu(MenuText("Dock"));
  dock->addItemWithTitle(MenuText("Hide"), SEL(), MenuText(""));
  dock->addItemWithTitle(MenuText("Settings"), SEL(), MenuText(""));
  NSMenuItem *dockRow = docks->addItemWithTitle(MenuText("Shelf"), SEL(), MenuText(""));
  dockRow->setSubmenu(dock);
  NSMenuItem *docksRow = top->addItemWithTitle(MenuText("Docks"), SEL(), MenuText(""));
  docksRow->setSubmenu(docks);
  top->addItemWithTitle(MenuText("Quit Varnel"), SEL(), MenuText(""));

  QMenu *first = QtMenu(top);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  first->popup(QPoint(screen.right() - first->sizeHint().width(), screen.top() + 20));
  for (int i = 0; i < 50 && !first->isVisible(); ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(first->isVisible());
  QMenu *second = OpenSubmenu(first, docksRow);
  ASSERT_TRUE(second->isVisible());
  ASSERT_LT(second->x(), first->x()) << "no room on the right: the first submenu goes left";
  QMenu *third = OpenSubmenu(second, dockRow);
  ASSERT_TRUE(third->isVisible());
  EXPECT_LE(third->x() + third->width(), second->x() + 1) << "the submenu covers the menu it came from";

  first->close();
  top->release();
  docks->release();
  dock->release();
}
