// End to end on a private X server: two favourites bars in a real window;
// XTest clicks a button, drags one from the first bar to the second, and
// drags another out and cancels with Escape. Qt's platform is chosen once
// per process, so the window lives in a child run of this executable on the
// xcb platform while the test itself stays on the offscreen one.

#include <gtest/gtest.h>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Foundation.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>


#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BarItems.h"
#include "Testing/BarItemsTesting.h"
#include "FileBarViewController.h"
#include "TestFolder.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "StillScreen.h"
#include "XServer.h"
#include "XTestInput.h"
#include "XWindowPlaced.h"

namespace {

namespace fs = std::filesystem;

// An X keycode, the number a key has on the keyboard, not a keysym. It goes straight to input.key,
// both to cancel the drag and to close the menu.
constexpr uint8_t kXKeyEscape = 9;

// Filled by RecordOpen, a plain function that has no object to keep its results in.
std::vector<std::string> gOpened;
// Keeps only the last path component, so the parent run can compare against "notes.txt" without
// knowing the child's scratch folder.
int32_t RecordOpen(NSString *path) {
  gOpened.push_back(NSString::stringWithUTF8String(path->UTF8String())->lastPathComponent()->UTF8String());
  return 0;
}

// The dark backdrop the buttons are drawn for.
class Backdrop : public NSView {
 public:
  using NSView::NSView;
  void drawRect(NSRect) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(context, 0.16, 0.17, 0.2, 1);
    CGContextFillRect(context, bounds());
  }
};

class ListBar : public TFileBarViewController {
 public:
  // The entries are handed over during construction, so they are in place before the test calls
  // setup().
  explicit ListBar(NSArray *entries) { setItemData(entries); }
};

std::string BarNames(NSItemBar *bar) {
  std::string names;
  for (NSObject *object : *bar->representedObjects()) {
    names += static_cast<NSString *>(object)->lastPathComponent()->UTF8String();
    names += ",";
  }
  return names;
}

using testsupport::RunSteps;

// Does its work only when the variable is set, and the variable's value is also the folder for the
// screenshots. Results go to standard output as text, because the test that judges them runs in
// another process.
TEST(FileBarX11, BarsForChildRun) {
  const char *shots = std::getenv("VURURERE_BAR_X11");
  if (!shots) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  NSFileBarItemSetOpener(RecordOpen);
  const std::string folder = testsupport::MakeScratchFolder("bars");
  fs::create_directories(folder + "/Projects/Drafts");
  testsupport::WriteFile(folder + "/Projects/plan.txt", "plan");
  testsupport::WriteFile(folder + "/Projects/budget.ods", "budget");
  for (const char *name : {"notes.txt", "report.pdf", "todo.txt", "photo.png"})
    testsupport::WriteFile(folder + "/" + name, name);
  // Turns names into absolute paths in the scratch folder. "---" is passed through unchanged,
  // since it marks a separator and not a file.
  auto entries = [&](std::vector<std::string> names) {
    NSMutableArray *array = NSMutableArray::array();
    for (const std::string &name : names)
      array->addObject(NSString::stringWithUTF8String((name == "---" ? name : folder + "/" + name).c_str()));
    return array;
  };

  NSWindow *window = new NSWindow(NSMakeRect(40, 200, 560, 110), NSWindowStyleMaskBorderless);
  // The window is released by hand at the end. Without this, close() would release it as well, and
  // that last release would be one too many.
  window->setReleasedWhenClosed(false);
  Backdrop *backdrop = new Backdrop(NSMakeRect(0, 0, 560, 110));
  window->contentView()->addSubview(backdrop);
  // "gone.txt" is never written, so this bar also holds an entry without a file, which must keep
  // its place through both drags. The separator counts as an item, which puts report.pdf at index
  // 3.
  ListBar *a = new ListBar(entries({"Projects", "notes.txt", "---", "report.pdf", "gone.txt"}));
  a->setup();
  ListBar *b = new ListBar(entries({"todo.txt", "photo.png"}));
  b->setup();
  // The bars cover y 64 to 88 and 20 to 44 in the backdrop. The free strip between them, 44 to 64,
  // is where the cancelled drag ends up.
  a->itemBar()->setFrame(NSMakeRect(10, 64, 540, 24));
  b->itemBar()->setFrame(NSMakeRect(10, 20, 540, 24));
  backdrop->addSubview(a->itemBar());
  backdrop->addSubview(b->itemBar());
  window->makeKeyAndOrderFront(nullptr);
  // May be null as long as no native window exists, so the wait below tests it before asking
  // whether it is exposed.
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return handle && handle->isExposed(); }));
  // Where the window manager put it, drawn.
  ASSERT_TRUE(testsupport::ServeEventsUntilPlaced(window));
  testsupport::StillScreen("");

  // Goes from view to window to screen, then flips y, because AppKit counts up from the bottom and
  // X counts down from the top. On a screen 768 high, a screen y of 276 becomes 492.
  auto root = [&](NSView *view, CGFloat x, CGFloat y) {
    const NSPoint screen = window->convertPointToScreen(view->convertPointToView(NSMakePoint(x, y), nullptr));
    return QPoint(int(screen.x), int(NSMaxY(NSScreen::mainScreen()->frame()) - screen.y));
  };
  auto shoot = [&](const char *name) {
    xscreenshot::Capture("").copy(0, 0, 640, 300).save(QString::fromUtf8(shots) + "/" + name + ".png");
  };
  testsupport::XTestInput input;
  // Items are held by pointer because indexes shift: once notes.txt has left the first bar,
  // report.pdf moves from index 3 to 2.
  NSBarItem *notes = a->itemBar()->itemAtIndex(1);
  NSBarItem *report = a->itemBar()->itemAtIndex(3);

  // Hovering shows the bevel; a click opens the file.
  input.moveTo(root(notes, 30, 12));
  testsupport::ServeEventsUntil([&] { return static_cast<NSHUDButtonBarItem *>(notes)->isHovering(); }, 2000);
  testsupport::StillScreen("");
  shoot("bars-hover");
  input.button(true);
  input.button(false);
  testsupport::ServeEventsUntil([&] { return !gOpened.empty(); }, 3000);

  // A real drag of "notes.txt" into the second bar, after its last button.
  const QPoint start = root(notes, 30, 12);
  // Each step returns whether its effect has shown up. The pointer travels in stages, and the
  // final move from 330 to 332 gives the second bar one more motion event at a new position. The
  // button is released only after the step that asks whether that bar is tracking the drag.
  std::vector<std::function<bool()>> drag = {
      [&] { input.moveTo(start); input.button(true); return true; },
      [&] { input.moveTo(start + QPoint(8, 0)); return true; },
      [&] { input.moveTo(start + QPoint(40, 20)); return true; },
      [&] { input.moveTo(root(b->itemBar(), 330, 12)); return true; },
      [&] { input.moveTo(root(b->itemBar(), 332, 12)); return b->itemBar()->isTrackingDrag(); },
      [&] { input.button(false); return true; },
      [&] { return !a->itemBar()->isTrackingDrag() && !b->itemBar()->isTrackingDrag(); },
  };
  RunSteps(drag);
  // Taken as text now, since the second drag works on the same bars and the output is printed only
  // at the end.
  const std::string afterDrag = "a=" + BarNames(a->itemBar()) + " b=" + BarNames(b->itemBar());

  // "report.pdf" dragged out of its bar, then Escape: it comes back.
  const QPoint reportAt = root(report, 30, 12);
  // Starting near y 76, the middle of the first bar, moving down 16 and then 18 gives about 60 and
  // 58, inside the strip between the bars. The button stays down until the item has stopped
  // dragging, so the release cannot count as a drop.
  std::vector<std::function<bool()>> cancel = {
      [&] { input.moveTo(reportAt); input.button(true); return true; },
      [&] { input.moveTo(reportAt + QPoint(8, 0)); return true; },
      // Between the bars, still over the window, which takes the key.
      [&] { input.moveTo(reportAt + QPoint(20, 16)); return report->isDragging(); },
      [&] { input.moveTo(reportAt + QPoint(24, 18)); return true; },
      [&] { input.key(kXKeyEscape); return true; },
      [&] { return !report->isDragging(); },
      [&] { input.button(false); return true; },
  };
  RunSteps(cancel);
  testsupport::StillScreen("");
  shoot("bars-after");

  // A plain press on the folder button pops up the folder's menu.
  NSBarItem *projects = a->itemBar()->itemAtIndex(0);
  // Stays -1 if no popup is found, which keeps that case apart from a menu with 0 entries.
  int menuEntries = -1;
  std::vector<std::function<bool()>> menu = {
      [&] { input.moveTo(root(projects, 30, 12)); input.button(true); return true; },
      [&] { return QApplication::activePopupWidget() != nullptr; },
      [&] { input.button(false); return true; },
      [&] {
        // Asked for again because the button has been released since the popup was seen. The
        // entries are counted before Escape is sent, as they cannot be read once the menu has
        // closed.
        QWidget *popup = QApplication::activePopupWidget();
        menuEntries = popup ? int(popup->actions().size()) : -1;
        shoot("folder-menu");
        input.key(kXKeyEscape);
        return true;
      },
      [&] { return QApplication::activePopupWidget() == nullptr; },
  };
  RunSteps(menu);
  const std::string afterCancel = "a=" + BarNames(a->itemBar()) + " b=" + BarNames(b->itemBar());

  // The parent test searches for these exact labels. Index 2 of the second bar's stored data is
  // the place after its two original files, so it shows that the drop also reached what the bar
  // would save.
  printf("opened=%s\nafter-drag %s\nafter-cancel %s\nmenu-entries=%d\nstored-b=%s\n",
         gOpened.empty() ? "" : gOpened[0].c_str(), afterDrag.c_str(), afterCancel.c_str(), menuEntries,
         static_cast<NSString *>(b->archivableData()->objectAtIndex(2))->lastPathComponent()->UTF8String());
  window->close();
  a->release();
  b->release();
  backdrop->release();
  window->release();
  NSFileBarItemSetOpener(nullptr);
}

// Runs the child on a private server and judges it by its output alone. The variable is set before
// the child starts, so that the child inherits it, and removed afterwards, so that BarsForChildRun
// still skips itself in this process.
TEST(FileBarX11, ButtonsAreClickedDraggedBetweenBarsAndCancelledWithEscape) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string shots = testsupport::MakeScratchFolder("bar-shots");
  qputenv("VURURERE_BAR_X11", QByteArray::fromStdString(shots));
  const std::string out = RunTestChild(server.Display(), "VURURERE_BAR_X11_ON", "FileBarX11.BarsForChildRun");
  qunsetenv("VURURERE_BAR_X11");
  EXPECT_NE(out.find("opened=notes.txt\n"), std::string::npos) << out;
  // notes.txt must be missing from the first bar and last in the second: the drag moves the entry
  // and does not copy it.
  EXPECT_NE(out.find("after-drag a=Projects,---,report.pdf,gone.txt, b=todo.txt,photo.png,notes.txt,"),
            std::string::npos)
      << out;
  // The same lists as after the first drag, so the cancelled one changed neither bar.
  EXPECT_NE(out.find("after-cancel a=Projects,---,report.pdf,gone.txt, b=todo.txt,photo.png,notes.txt,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("stored-b=notes.txt"), std::string::npos) << out;
  // Needed by the two checks that follow: they look for text that must be absent, and would also
  // pass on output that lacks this line altogether.
  EXPECT_NE(out.find("menu-entries="), std::string::npos) << out;
  EXPECT_EQ(out.find("menu-entries=-1"), std::string::npos) << "the folder's menu showed: " << out;
  EXPECT_EQ(out.find("menu-entries=0\n"), std::string::npos) << "and listed the folder: " << out;
  EXPECT_TRUE(fs::exists(shots + "/bars-after.png"));
}

}  // namespace
