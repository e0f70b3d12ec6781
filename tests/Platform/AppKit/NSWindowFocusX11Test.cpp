// Key status on a real X server, with and without a window manager.
// - Two titled windows of one program on a bare server: the second made key
//   keeps the keyboard. The X server reports focus changes after the requests
//   that caused them, so a window that asked for the focus again whenever it
//   was told it had it handed the focus back and forth with the other window
//   for as long as both stood.
// - A key window that becomes (and stops being) the child of another while it
//   is shown keeps the keyboard: the new hints must not unmap and map it.
// - Closing or hiding the key window hands the keyboard to the window of the
//   program that had it before.
// - An unmanaged key window (a popover with a field) keeps the keyboard when
//   the window manager answers a request to activate another window of the
//   program late (the toolkit makes one for its main window as a menu
//   closes): the typed text reaches its field. Focus given to another
//   program's window is let go, also when the late answer's report is read
//   only after it.

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "XInputMark.h"
#include "XOtherProgram.h"
#include "XProbe.h"
#include "XPrograms.h"
#include "XServer.h"
#include "XTestInput.h"

namespace {

TEST(WindowFocusX11, ChildRun) {
  if (!std::getenv("VARNEL_X11_FOCUS")) GTEST_SKIP() << "only in the child run";
  int becameKey = 0;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &becameKey, [&](NSNotification *) { ++becameKey; }, NSWindowDidBecomeKeyNotification, nullptr);

  auto *first = new NSWindow(NSMakeRect(20, 20, 200, 150), NSWindowStyleMaskTitled);
  auto *second = new NSWindow(NSMakeRect(260, 20, 200, 150), NSWindowStyleMaskTitled);
  first->setReleasedWhenClosed(false);
  second->setReleasedWhenClosed(false);
  first->makeKeyAndOrderFront(nullptr);
  second->makeKeyAndOrderFront(nullptr);

  // The server's focus reports of both requests arrived and were answered:
  // the server gives the keyboard to the second, and the program has
  // handled every report sent before.
  const auto secondId = xcb_window_t(static_cast<QWidget *>(second->platformWidget())->winId());
  XProbe probe;
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(probe.Connection(), xcb_get_input_focus(probe.Connection()), nullptr);
    const bool given = focus && focus->focus == secondId;
    free(focus);
    return given;
  })) << "the server never gave the second window the keyboard";
  {
    testsupport::InputMark reports(probe.Connection(), secondId);
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return reports.Handled(); }));
  }
  EXPECT_EQ(NSApp->keyWindow(), second);
  EXPECT_LE(becameKey, 4) << "the key window changed " << becameKey << " times";
  const int settled = becameKey;
  // Nothing to wait on: a moment passes in which the key window must not
  // change.
  testsupport::ServeEventsUntil([] { return false; }, 500);
  EXPECT_EQ(becameKey, settled) << "the key window still changes while nothing happens";

  NSNotificationCenter::defaultCenter()->removeObserver(&becameKey);
  first->close();
  second->close();
  first->release();
  second->release();
  std::puts("focus child done");
  std::fflush(stdout);
}

// A borderless window that takes the keyboard, as popups and panels do.
class KeyPanel : public NSWindow {
 public:
  explicit KeyPanel(NSRect frame) : NSWindow(frame, NSWindowStyleMaskBorderless) {}
  bool canBecomeKeyWindow() const override { return true; }
};

QWindow *HandleOf(NSWindow *window) { return static_cast<QWidget *>(window->platformWidget())->windowHandle(); }

bool IsFocused(NSWindow *window) {
  QWindow *handle = HandleOf(window);
  return handle && QGuiApplication::focusWindow() == handle && NSApp->keyWindow() == window;
}

// Counts a window's losses of key status.
struct ResignCounter {
  int count = 0;
  explicit ResignCounter(NSWindow *window) {
    NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        this, [this](NSNotification *) { ++count; }, NSWindowDidResignKeyNotification, window);
  }
  ~ResignCounter() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
};

TEST(WindowFocusX11, HandOverChildRun) {
  if (!std::getenv("VARNEL_X11_HANDOVER")) GTEST_SKIP() << "only in the child run";
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  const CGFloat screenTop = NSMaxY(NSScreen::mainScreen()->frame());
  auto *parent = new NSWindow(NSMakeRect(40, 200, 240, 180), NSWindowStyleMaskTitled);
  auto *other = new NSWindow(NSMakeRect(360, 200, 200, 150), NSWindowStyleMaskTitled);
  parent->setReleasedWhenClosed(false);
  other->setReleasedWhenClosed(false);
  other->makeKeyAndOrderFront(nullptr);
  parent->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(parent); }, 5000));
  // The user clicks into the parent, then a panel opens and takes the
  // keyboard, as a popup shown from a click does.
  testsupport::XTestInput input;
  input.moveTo(QPoint(120, int(screenTop - 300)));
  input.button(true);
  input.button(false);
  // The program has handled the click, the window manager too, and then
  // the program what the manager did about it.
  const auto parentId = xcb_window_t(static_cast<QWidget *>(parent->platformWidget())->winId());
  auto handled = [&] {
    testsupport::InputMark mark(input.c, parentId);
    return testsupport::ServeEventsUntil([&] { return mark.Handled(); });
  };
  ASSERT_TRUE(handled());
  ASSERT_TRUE(WaitForWindowManagerToCatchUp(std::getenv("DISPLAY")));
  ASSERT_TRUE(handled());
  auto *panel = new KeyPanel(NSMakeRect(300, 60, 160, 100));
  panel->setReleasedWhenClosed(false);
  panel->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(panel); }, 5000));
  {
    ResignCounter resigned(panel);
    parent->addChildWindow(panel, NSWindowAbove);
    // Nothing to wait on: moments pass in which the panel must keep the
    // keyboard.
    testsupport::ServeEventsUntil([] { return false; }, 800);
    EXPECT_EQ(resigned.count, 0) << "becoming a child took the keyboard from the panel";
    EXPECT_TRUE(IsFocused(panel));
    EXPECT_TRUE(panel->isVisible());
    parent->removeChildWindow(panel);
    testsupport::ServeEventsUntil([] { return false; }, 800);
    EXPECT_EQ(resigned.count, 0) << "leaving its parent took the keyboard from the panel";
    EXPECT_TRUE(IsFocused(panel));
  }

  // The panel goes: the parent had the keyboard before it.
  parent->addChildWindow(panel, NSWindowAbove);
  panel->orderOut(nullptr);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(parent); }, 5000))
      << "key window " << NSApp->keyWindow();
  // The other window was key before the parent: it takes over when the
  // parent closes, and keeps it.
  other->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(other); }, 5000));
  parent->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(parent); }, 5000));
  parent->close();
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(other); }, 5000))
      << "key window " << NSApp->keyWindow();
  testsupport::ServeEventsUntil([] { return false; }, 500);  // in which it must keep the keyboard
  EXPECT_TRUE(IsFocused(other));
  // The last window gone: nothing of the program is key.
  other->close();
  EXPECT_EQ(NSApp->keyWindow(), nullptr);

  panel->release();
  parent->release();
  other->release();
  std::puts("hand-over child done");
  std::fflush(stdout);
}

xcb_window_t FocusOf(xcb_connection_t *c) {
  xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
  free(reply);
  return focus;
}

// Whether a focus-in on the window has come on the connection.
bool FocusCameTo(xcb_connection_t *c, xcb_window_t window) {
  bool came = false;
  while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
    const auto *focus = reinterpret_cast<xcb_focus_in_event_t *>(event);
    came = came || ((event->response_type & 0x7f) == XCB_FOCUS_IN && focus->event == window &&
                    focus->detail != XCB_NOTIFY_DETAIL_POINTER);
    free(event);
  }
  return came;
}

TEST(WindowFocusX11, UnmanagedKeyChildRun) {
  if (!std::getenv("VARNEL_X11_UNMANAGED_KEY")) GTEST_SKIP() << "only in the child run";
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  auto *main = new NSWindow(NSMakeRect(40, 200, 240, 180), NSWindowStyleMaskTitled);
  main->setReleasedWhenClosed(false);
  main->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(main); }, 5000));

  // The popover: above every window, unmanaged, typing into its field.
  auto *panel = new KeyPanel(NSMakeRect(320, 80, 200, 60));
  panel->setReleasedWhenClosed(false);
  panel->setLevel(NSPopUpMenuWindowLevel);
  auto *field = new NSTextField(NSMakeRect(10, 18, 180, 24));
  panel->contentView()->addSubview(field);
  panel->makeFirstResponder(field);
  panel->makeKeyAndOrderFront(nullptr);
  xcb_connection_t *c = xcb_connect(std::getenv("DISPLAY"), nullptr);
  const auto nativePanel = xcb_window_t(panel->platformWindowID());
  const auto nativeMain = xcb_window_t(main->platformWindowID());
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(panel) && FocusOf(c) == nativePanel; }, 5000));

  {
    ResignCounter resigned(panel);
    const uint32_t focusChanges = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(c, nativeMain, XCB_CW_EVENT_MASK, &focusChanges);
    xcb_flush(c);
    // The toolkit asks the window manager to activate the main window, as it
    // does when a menu over it closes; the answer comes after the popover
    // has the keyboard.
    // A request the window manager lets pass unanswered (its time stamp
    // older than the manager's last focus change, as the toolkit's clock
    // can be on a loaded machine) is made again, as the toolkit would on
    // the next menu closed.
    bool answered = false;
    for (int request = 0; request < 4 && !answered; ++request) {
      static_cast<QWidget *>(main->platformWidget())->activateWindow();
      answered = testsupport::ServeEventsUntil([&] { return FocusCameTo(c, nativeMain); }, 2500);
    }
    ASSERT_TRUE(answered) << "the window manager never answered; the case is not shown";
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return FocusOf(c) == nativePanel; }, 5000))
        << "the main window kept the keyboard";
    testsupport::XTestInput input;
    input.key(38);  // a
    input.key(56);  // b
    EXPECT_TRUE(
        testsupport::ServeEventsUntil([&] { return field->stringValue()->UTF8String() == std::string("ab"); }, 5000))
        << "typed: \"" << field->stringValue()->UTF8String() << "\"";
    EXPECT_EQ(resigned.count, 0);
    EXPECT_TRUE(IsFocused(panel));
  }

  // Another program's window, mapped.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t other = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, other, root, 300, 300, 120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c, other);
  xcb_flush(c);
  ASSERT_TRUE(testsupport::ServeEventsUntil(
      [&] {
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, other), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
      },
      5000));

  // A late answer for the main window, and at once the other program's
  // window takes the focus, before the program has read either report: the
  // popover lets it go. Asking the keyboard back on the late report took it
  // from the other program, and its keys came to the popover.
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, nativeMain, XCB_CURRENT_TIME);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, other, XCB_CURRENT_TIME);
  xcb_flush(c);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !panel->isKeyWindow(); }, 5000))
      << "the popover kept the key status";
  testsupport::ServeEventsUntil([] { return false; }, 500);  // time for a taking back, which must not come
  EXPECT_EQ(FocusOf(c), other) << "the popover took the keyboard from another program on a late report";

  // The user clicks the popover: it has the keyboard again; the other
  // program's window takes it: the popover lets it go.
  const CGFloat screenTop = NSMaxY(NSScreen::mainScreen()->frame());
  testsupport::XTestInput input;
  input.moveTo(QPoint(325, int(screenTop - 135)));
  input.button(true);
  input.button(false);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(panel) && FocusOf(c) == nativePanel; }, 5000));
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, other, XCB_CURRENT_TIME);
  xcb_flush(c);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !panel->isKeyWindow(); }, 5000))
      << "the popover kept the key status";
  EXPECT_EQ(FocusOf(c), other) << "the popover took the keyboard from another program";

  xcb_disconnect(c);
  field->release();
  for (NSWindow *w : {static_cast<NSWindow *>(panel), main}) {
    w->close();
    w->release();
  }
  std::puts("unmanaged key child done");
  std::fflush(stdout);
}

// A chooser run modally while a floating window of the program shows (the
// welcome window) and an unmanaged popover has the keyboard (the dock's
// settings, whose "Add Items..." opens it): the chooser stands above the
// floating window. It came up under it, and the program waited for an answer
// the user could not see.
TEST(WindowFocusX11, ModalPanelChildRun) {
  if (!std::getenv("VARNEL_X11_MODAL_PANEL")) GTEST_SKIP() << "only in the child run";
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  auto *floating = new NSWindow(NSMakeRect(60, 60, 420, 320), NSWindowStyleMaskTitled);
  floating->setReleasedWhenClosed(false);
  floating->setLevel(NSFloatingWindowLevel);
  floating->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(floating); }, 5000));
  auto *popover = new KeyPanel(NSMakeRect(400, 20, 200, 80));
  popover->setReleasedWhenClosed(false);
  popover->setLevel(NSPopUpMenuWindowLevel);
  popover->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(popover); }, 5000));

  XProbe probe;
  const auto nativeFloating = xcb_window_t(floating->platformWindowID());
  // Bottom to top, as the window manager stacks its clients.
  auto stackIndex = [&](xcb_window_t w) {
    const std::vector<uint32_t> order = probe.Property(probe.Root(), "_NET_CLIENT_LIST_STACKING");
    const auto at = std::find(order.begin(), order.end(), w);
    return at == order.end() ? -1 : int(at - order.begin());
  };
  bool seen = false;
  bool above = false;
  QTimer driver;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    const int chooser = stackIndex(xcb_window_t(dialog->winId()));
    const int under = stackIndex(nativeFloating);
    if (chooser >= 0 && under >= 0) {
      seen = true;
      above = chooser > under;
    }
    // The window manager may restack a moment after it lists the chooser.
    if ((seen && above) || waited.elapsed() > 5000) dialog->reject();
  });
  driver.start(50);
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  EXPECT_EQ(panel->runModal(), NSModalResponseCancel);
  driver.stop();
  EXPECT_TRUE(seen) << "the window manager never listed the chooser beside the floating window";
  EXPECT_TRUE(above) << "the chooser stands under the program's floating window";

  for (NSWindow *w : {static_cast<NSWindow *>(popover), floating}) {
    w->close();
    w->release();
  }
  std::puts("modal panel child done");
  std::fflush(stdout);
}

// Each kind of window of the program that stands above others (a window
// kept in front, such as a note editor asked to float or the welcome window;
// a sheet on it; an alert and a file chooser run modally over it) goes under
// another program's window that takes the keyboard, and stays under it: a
// window kept above the one that has the keys covered what the user typed
// into (the chooser over a file manager's files, which Select All and Delete
// then trashed unseen). Back in the program, the floating window stands above
// others again.
TEST(WindowFocusX11, LeavingChildRun) {
  if (!std::getenv("VARNEL_X11_LEAVING")) GTEST_SKIP() << "only in the child run";
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  const CGFloat screenTop = NSMaxY(NSScreen::mainScreen()->frame());
  XProbe probe;
  // Another program's window over the right half of the screen, which a
  // window manager frames and gives the keyboard on a press.
  testsupport::XOtherProgram program(std::getenv("DISPLAY"));
  const xcb_window_t other = program.Open("Other", QRect(500, 0, 524, 768));
  xcb_connection_t *c = xcb_connect(std::getenv("DISPLAY"), nullptr);

  auto *floating = new NSWindow(NSMakeRect(20, 60, 700, 500), NSWindowStyleMaskTitled);
  floating->setReleasedWhenClosed(false);
  floating->setLevel(NSFloatingWindowLevel);
  floating->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(floating); }, 5000));
  const auto nativeFloating = xcb_window_t(floating->platformWindowID());
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return probe.HasAtom(nativeFloating, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }, 5000))
      << "the floating window is not kept above";

  // Bottom to top, as the window manager stacks its clients.
  auto stackIndex = [&](xcb_window_t w) {
    const std::vector<uint32_t> order = probe.Property(probe.Root(), "_NET_CLIENT_LIST_STACKING");
    const auto at = std::find(order.begin(), order.end(), w);
    return at == order.end() ? -1 : int(at - order.begin());
  };
  // The program's shown windows that the window manager stacks.
  auto ours = [] {
    std::vector<xcb_window_t> ids;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowHandle() && !(w->windowFlags() & Qt::BypassWindowManagerHint) &&
          w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
        ids.push_back(xcb_window_t(w->winId()));
    return ids;
  };
  testsupport::XTestInput input;
  // The keyboard passes to the other program's window, as the window
  // manager gives it at the user's asking (a pager, a task bar): it has the
  // keyboard, and every window of ours stands under it.
  auto leave = [&](const char *what) {
    // The program has handled what the server told it so far (a window it
    // shows asks the window manager to activate it once mapped), and the
    // window manager what it was asked: a late activation would take the
    // keyboard back from the other program's window.
    const std::vector<xcb_window_t> before = ours();
    if (!before.empty()) {
      testsupport::InputMark mark(probe.Connection(), before.back());
      EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return mark.Handled(); })) << what;
    }
    EXPECT_TRUE(WaitForWindowManagerToCatchUp(std::getenv("DISPLAY"))) << what;
    program.Activate(other);
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return FocusOf(c) == other; }, 5000)) << what;
    const std::vector<xcb_window_t> shown = ours();
    EXPECT_GE(shown.size(), 1u) << what;
    EXPECT_TRUE(testsupport::ServeEventsUntil(
        [&] {
          return std::all_of(shown.begin(), shown.end(),
                             [&](xcb_window_t w) { return stackIndex(w) >= 0 && stackIndex(w) < stackIndex(other); });
        },
        5000))
        << what << ": a window of the program stands above the one with the keys: " << [&] {
             std::string order = "other at " + std::to_string(stackIndex(other)) + ", ours at";
             for (xcb_window_t w : shown) order += " " + std::to_string(stackIndex(w));
             return order;
           }();
  };
  // A press on the floating window's part beside the other program's.
  auto comeBack = [&] {
    input.moveTo(QPoint(200, int(screenTop - 300)));
    input.button(true);
    input.button(false);
  };

  leave("the floating window");
  EXPECT_FALSE(probe.HasAtom(nativeFloating, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
  comeBack();
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(floating); }, 5000));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return probe.HasAtom(nativeFloating, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }, 5000))
      << "back in the program, the floating window is no longer kept above";

  // A sheet on the floating window.
  auto *sheet = new NSAlert();
  sheet->setMessageText(NSString::stringWithUTF8String("Save the note?"));
  sheet->beginSheetModalForWindow(floating, nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
  QWidget *box = QApplication::activeModalWidget();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return FocusOf(c) == xcb_window_t(box->winId()); }, 5000));
  leave("the sheet");
  sheet->dismissWithResponse(NSModalResponseAbort);
  sheet->release();
  comeBack();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(floating); }, 5000));

  // An alert and a chooser run modally over it: left while they wait.
  auto whileModal = [&](const char *what) {
    QTimer::singleShot(0, [&, what] {
      QWidget *modal = nullptr;
      EXPECT_TRUE(testsupport::ServeEventsUntil(
          [&] {
            modal = QApplication::activeModalWidget();
            return modal && modal->isVisible() && FocusOf(c) == xcb_window_t(modal->winId());
          },
          5000))
          << what << " never took the keyboard";
      leave(what);
      if ((modal = QApplication::activeModalWidget())) modal->close();
    });
  };
  auto *alert = new NSAlert();
  alert->setMessageText(NSString::stringWithUTF8String("The note could not be saved."));
  whileModal("the alert");
  alert->runModal();
  alert->release();
  comeBack();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(floating); }, 5000));
  whileModal("the chooser");
  EXPECT_EQ(NSOpenPanel::openPanel()->runModal(), NSModalResponseCancel);

  xcb_disconnect(c);
  floating->close();
  floating->release();
  std::puts("leaving child done");
  std::fflush(stdout);
}

// Keeps the program from reading that a window was mapped and exposed
// until told again (TellAgain sends the reports anew).
class MappingHeldBack : public QAbstractNativeEventFilter {
 public:
  explicit MappingHeldBack(xcb_window_t window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~MappingHeldBack() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  bool Held() const { return map_ && expose_; }
  void TellAgain(xcb_connection_t *c) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_map_notify_event_t map = *map_;
    xcb_send_event(c, 0, window_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&map));
    xcb_expose_event_t expose = *expose_;
    xcb_send_event(c, 0, window_, XCB_EVENT_MASK_EXPOSURE, reinterpret_cast<const char *>(&expose));
    xcb_flush(c);
  }

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_MAP_NOTIFY && reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == window_) {
      map_ = *reinterpret_cast<const xcb_map_notify_event_t *>(event);
      return true;
    }
    if (kind == XCB_EXPOSE && reinterpret_cast<const xcb_expose_event_t *>(event)->window == window_) {
      if (!expose_) expose_ = *reinterpret_cast<const xcb_expose_event_t *>(event);
      return true;
    }
    return false;
  }

 private:
  xcb_window_t window_;
  std::optional<xcb_map_notify_event_t> map_;
  std::optional<xcb_expose_event_t> expose_;
};

// A popover shown at a press in another program (a dock's tab, while a
// popover of ours had the keys): the report that the keyboard went to the
// other program's window is read only once the new popover shows, but
// before it is on screen and has asked for the keyboard. The program does
// not resign for that report: the new popover takes the keyboard and the
// program stays active. It resigned, and the popover it had just shown
// closed at once.
TEST(WindowFocusX11, ShownAsLeftChildRun) {
  if (!std::getenv("VARNEL_X11_SHOWN_AS_LEFT")) GTEST_SKIP() << "only in the child run";
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  testsupport::XOtherProgram program(std::getenv("DISPLAY"));
  const xcb_window_t other = program.Open("Dock", QRect(0, 700, 1024, 68));
  xcb_connection_t *c = xcb_connect(std::getenv("DISPLAY"), nullptr);
  auto *first = new KeyPanel(NSMakeRect(100, 300, 200, 100));
  first->setReleasedWhenClosed(false);
  first->setLevel(NSPopUpMenuWindowLevel);
  first->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(first) && NSApp->isActive(); }, 5000));
  int resigned = 0;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &resigned, [&](NSNotification *) { ++resigned; }, NSApplicationDidResignActiveNotification, nullptr);

  // The other program takes the keyboard; the program reads nothing yet.
  program.Activate(other);
  QElapsedTimer waited;
  waited.start();
  while (FocusOf(c) != other && waited.elapsed() < 5000) usleep(10000);
  ASSERT_EQ(FocusOf(c), other) << "the window manager never gave the other program the keyboard";

  // The program reads the old popover's loss of the keyboard, and asks
  // where it went, before it reads that the new popover is on screen (a
  // busy machine): the reports of its mapping are held back until the
  // program has had time to judge, then told again.
  auto *second = new KeyPanel(NSMakeRect(400, 300, 200, 100));
  second->setReleasedWhenClosed(false);
  second->setLevel(NSPopUpMenuWindowLevel);
  const auto nativeSecond = xcb_window_t(static_cast<QWidget *>(second->platformWidget())->winId());
  MappingHeldBack held(nativeSecond);
  first->orderOut(nullptr);
  second->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return held.Held(); }, 5000))
      << "the new popover's mapping was never reported";
  // Time to judge where the keyboard went (the toolkit waits a moment for a
  // focus that may follow before it calls the program inactive).
  testsupport::ServeEventsUntil([] { return false; }, 600);
  held.TellAgain(c);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(second) && FocusOf(c) == nativeSecond; }, 5000))
      << "the new popover never took the keyboard";
  testsupport::ServeEventsUntil([] { return false; }, 500);  // in which nothing may resign
  EXPECT_EQ(resigned, 0) << "the program resigned for a keyboard that left before its new popover asked for it";
  EXPECT_TRUE(NSApp->isActive());

  // A key window minimized is not coming: the keyboard that goes to the
  // other program then is the user leaving.
  auto *titled = new NSWindow(NSMakeRect(100, 100, 300, 200),
                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable);
  titled->setReleasedWhenClosed(false);
  titled->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return IsFocused(titled) && NSApp->isActive(); }, 5000));
  titled->miniaturize(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !HandleOf(titled)->isExposed(); }, 5000));
  program.Activate(other);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return resigned > 0; }, 5000))
      << "the program stayed active with its key window minimized and the keyboard with another program";
  titled->close();
  titled->release();

  NSNotificationCenter::defaultCenter()->removeObserver(&resigned);
  xcb_disconnect(c);
  for (NSWindow *w : {static_cast<NSWindow *>(first), static_cast<NSWindow *>(second)}) {
    w->close();
    w->release();
  }
  std::puts("shown as left child done");
  std::fflush(stdout);
}

TEST(WindowFocusX11, APopoverShownAsTheKeyboardLeavesForAPressInAnotherProgramKeepsTheProgramActive) {
  RunSceneOnDesktop(false, "VARNEL_X11_SHOWN_AS_LEFT", "WindowFocusX11.ShownAsLeftChildRun",
                    "shown as left child done", "1024x768x24");
}

TEST(WindowFocusX11, EveryKindOfWindowGoesUnderAnotherProgramsWindowThatTakesTheKeyboard) {
  RunSceneOnDesktop(false, "VARNEL_X11_LEAVING", "WindowFocusX11.LeavingChildRun", "leaving child done",
                    "1024x768x24");
}

TEST(WindowFocusX11, AChooserRunModallyStandsAboveTheProgramsFloatingWindow) {
  RunSceneOnDesktop(false, "VARNEL_X11_MODAL_PANEL", "WindowFocusX11.ModalPanelChildRun", "modal panel child done");
}

TEST(WindowFocusX11, AnUnmanagedKeyWindowKeepsTheKeyboardFromLateActivationsOfItsProgram) {
  RunSceneOnDesktop(false, "VARNEL_X11_UNMANAGED_KEY", "WindowFocusX11.UnmanagedKeyChildRun", "unmanaged key child done");
}

TEST(WindowFocusX11, KeyStatusStaysAndIsHandedBackUnderAWindowManager) {
  RunSceneOnDesktop(false, "VARNEL_X11_HANDOVER", "WindowFocusX11.HandOverChildRun", "hand-over child done");
}

TEST(WindowFocusX11, KeyStatusStaysAndIsHandedBackOnABareServer) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_HANDOVER", "WindowFocusX11.HandOverChildRun");
  EXPECT_NE(out.find("hand-over child done"), std::string::npos) << out;
}

TEST(WindowFocusX11, TwoWindowsOnABareServerSettleOnTheLastMadeKey) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_FOCUS", "WindowFocusX11.ChildRun");
  EXPECT_NE(out.find("focus child done"), std::string::npos) << out;
}

}  // namespace
