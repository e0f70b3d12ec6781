// The dock program from the built bundle, for real, on a private X server
// with a window manager, a private session bus, a HOME of its own and a web
// server of the test's own on the loopback address: a dock of a web location
// and a note. The web location shows the site's icon (red here) on a document
// icon; a click on the note opens the note editor (centred clear of the
// dock, floating above other windows, as the preference asks), and what is
// typed there reaches the note's file when the editor closes. Site icons
// drawn as SVG documents show, and one that names local files opens none.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "WaitUntil.h"
#include "CanaryFiles.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "LoopbackHttpServer.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XDesktop.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

bool IsRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 50 && qBlue(pixel) < 50; }

QRect RedBounds(const QImage &screen) {
  QRect bounds;
  for (int y = screen.height() / 2; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      if (IsRed(screen.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// The screen, looked at until a red site icon shows on it (or the time is
// up), and where the red is.
QRect WaitForRedIcon(const std::string &display, QImage &screen) {
  QRect bounds;
  testsupport::WaitUntil([&] {
    screen = xscreenshot::Capture(display);
    bounds = screen.isNull() ? QRect() : RedBounds(screen);
    return bounds.width() >= 8;
  });
  return bounds;
}

xcb_atom_t NotesAtom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  free(reply);
  return atom;
}

std::vector<uint32_t> Cardinals(xcb_connection_t *c, xcb_window_t window, const char *property, xcb_atom_t type) {
  std::vector<uint32_t> values;
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, NotesAtom(c, property), type, 0, 1024), nullptr);
  if (reply && reply->format == 32) {
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return values;
}

std::string Name(xcb_connection_t *c, xcb_window_t window) {
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, NotesAtom(c, "_NET_WM_NAME"), NotesAtom(c, "UTF8_STRING"), 0, 1024), nullptr);
  std::string name = reply ? std::string(static_cast<const char *>(xcb_get_property_value(reply)),
                                         size_t(xcb_get_property_value_length(reply)))
                           : std::string();
  free(reply);
  return name;
}

// The managed window whose title holds the text, or none.
xcb_window_t FindClient(xcb_connection_t *c, const std::string &title) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  for (uint32_t window : Cardinals(c, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
    if (Name(c, window).find(title) != std::string::npos) return window;
  return XCB_NONE;
}

// Asks the window manager to close the window, as its close button does.
void CloseClient(xcb_connection_t *c, xcb_window_t window) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = NotesAtom(c, "_NET_CLOSE_WINDOW");
  message.data.data32[1] = 2;  // from a pager
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&message));
  xcb_flush(c);
}

// The note editor's window, where it stands on the screen.
struct NoteEditorWindow {
  xcb_window_t window = XCB_NONE;
  QRect rect;
};

// Clicks the dock's note item at the point, once the dock has answered the
// pointer resting on it (the screen the same in two looks after it changed
// from `before`), and waits for the editor of the note titled so to show.
::testing::AssertionResult OpenNoteEditor(const std::string &display, xcb_connection_t *c, QPoint item,
                                          const QImage &before, const std::string &title, NoteEditorWindow &editor) {
  Pointer(display, item.x(), item.y(), false);
  QImage hovered;
  testsupport::WaitUntil([&] {
    const QImage now = xscreenshot::Capture(display);
    const bool settled = !now.isNull() && now != before && now == hovered;
    hovered = now;
    return settled;
  }, 5000);
  Pointer(display, item.x(), item.y(), true);
  if (!testsupport::WaitUntil([&] { return (editor.window = FindClient(c, title)) != XCB_NONE; }))
    return ::testing::AssertionFailure() << "no editor window";
  if (!testsupport::WaitUntil([&] {
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, editor.window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
      }))
    return ::testing::AssertionFailure() << "the editor never showed";
  xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, editor.window), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t *origin =
      geometry ? xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, editor.window, root, 0, 0), nullptr)
               : nullptr;
  if (origin) editor.rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
  free(origin);
  free(geometry);
  if (editor.rect.isEmpty()) return ::testing::AssertionFailure() << "the editor has no place";
  return ::testing::AssertionSuccess();
}

// A click into the editor's text, once it shows, gives it the keyboard; the
// keys (by their codes) are typed once it has drawn its focus (two looks
// alike). Answers the editor's picture before the typing.
QImage TypeIntoEditor(const std::string &display, xcb_connection_t *c, const NoteEditorWindow &editor,
                      const std::vector<uint8_t> &codes) {
  Pointer(display, editor.rect.center().x(), editor.rect.center().y(), true);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool editing = focus && focus->focus == editor.window;
    free(focus);
    return editing;
  })) << "the click did not give the editor the keyboard";
  QImage beforeTyping;
  testsupport::WaitUntil([&] {
    const QImage now = xscreenshot::Capture(display).copy(editor.rect);
    const bool settled = !now.isNull() && now == beforeTyping;
    beforeTyping = now;
    return settled;
  }, 5000);
  xcb_connection_t *keys = xcb_connect(display.c_str(), nullptr);
  for (uint8_t code : codes) {
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
      xcb_test_fake_input(keys, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  free(xcb_get_input_focus_reply(keys, xcb_get_input_focus(keys), nullptr));
  xcb_disconnect(keys);
  return beforeTyping;
}

TEST(NotesAndWebLocationsEndToEnd, TheSiteIconShowsAndANotesEditsReachItsFile) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.listening());

  QImage red(64, 64, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  server.route("/", {200, "text/html", "<html><head><title>Local</title><link rel=icon href=/red.png></head></html>"});
  server.route("/red.png", {200, "image/png", png.toStdString()});

  const std::string home = testsupport::MakeScratchFolder("notes-e2e");
  fs::create_directories(home + "/.local/share/applications");
  fs::create_directories(home + "/Documents");
  const std::string location = home + "/Documents/Local.webloc", note = home + "/Documents/Notes.txt";
  ASSERT_TRUE(dockfixture::WriteWebLocation(location, server.url("/")));
  testsupport::WriteFile(note, "Old");

  dockfixture::Dock dock;
  dock.items = {{"TWebLocationItem", location}, {"TNoteItem", note}};
  dock.magnification = 0;
  dock.morePreferences = dockfixture::kSiteIconPreferences + "<key>noteEditorFloatsAboveOtherWindows</key><true/>";
  ASSERT_TRUE(PrepareDockHome(home, dock));

  RunningDock program(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(program.Loaded());

  // The site's icon, drawn at the middle of the document icon.
  QImage screen;
  const QRect bounds = WaitForRedIcon(desktop.Display(), screen);
  const std::string shot = home + "/dock.png";
  screen.save(QString::fromStdString(shot), "PNG");
  ASSERT_GE(bounds.width(), 8) << "no site icon; screenshot " << shot << "\n" << program.Output();
  EXPECT_EQ(server.requests("/red.png"), 1);

  // The note, second of two, mirrors the web location about the middle.
  const QPoint target(screen.width() - 1 - bounds.center().x(), bounds.center().y());
  xcb_connection_t *c = xcb_connect(desktop.Display().c_str(), nullptr);
  NoteEditorWindow opened;
  ASSERT_TRUE(OpenNoteEditor(desktop.Display(), c, target, screen, "Notes", opened)) << program.Output();
  const xcb_window_t editor = opened.window;
  const QRect editorRect = opened.rect;
  const xcb_atom_t above = NotesAtom(c, "_NET_WM_STATE_ABOVE");
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    for (uint32_t state : Cardinals(c, editor, "_NET_WM_STATE", XCB_ATOM_ATOM))
      if (state == above) return true;
    return false;
  })) << "the floating editor keeps above other windows";

  // It opens centred across the screen and clear of the dock at the bottom:
  // the part of the screen that no dock covers.
  int dockTop = screen.height() - 1;
  while (dockTop > 0 && DockWindowTakesInputAt(desktop.Display(), screen.width() / 2, dockTop - 1)) --dockTop;
  const std::string placedShot =
      testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "editor-placed.png");
  EXPECT_LT(dockTop, screen.height() - 20) << "no dock at the bottom";
  EXPECT_LE(editorRect.bottom(), dockTop) << "the editor covers the dock; screenshot " << placedShot;
  EXPECT_GE(editorRect.top(), 0) << "screenshot " << placedShot;
  EXPECT_NEAR(editorRect.center().x(), screen.width() / 2, 4) << "screenshot " << placedShot;
  // Typing into it, then closing it.
  const QImage beforeTyping = TypeIntoEditor(desktop.Display(), c, opened, {38, 56});  // a, b
  // The typed text shows in the editor before it closes.
  QImage withEditor;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    withEditor = xscreenshot::Capture(desktop.Display());
    return !withEditor.isNull() && testsupport::ChangedPixels(withEditor.copy(editorRect), beforeTyping) > 40;
  })) << "nothing typed shows";
  withEditor.save(QString::fromStdString(home + "/editor.png"), "PNG");
  CloseClient(c, editor);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FindClient(c, "Notes") == XCB_NONE; })) << program.Output();
  xcb_disconnect(c);
  const std::string saved = testsupport::ReadFile(note);
  EXPECT_NE(saved.find("ab"), std::string::npos) << saved << "\nscreenshot " << home << "/editor.png\n"
                                                 << program.Output();
  EXPECT_NE(saved.find("Old"), std::string::npos) << saved;

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

// What is typed in a note reaches its file seconds later, with the editor
// still open: the dock killed then (SIGKILL, no chance to save) loses none
// of it, and the note opens with it when the dock starts again.
TEST(NotesAndWebLocationsEndToEnd, TypedTextOutlivesAKillOfTheDockSecondsLater) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string home = testsupport::MakeScratchFolder("note-kill-e2e");
  fs::create_directories(home + "/.local/share/applications");
  fs::create_directories(home + "/Documents");
  const std::string note = home + "/Documents/Kept.txt";
  testsupport::WriteFile(note, "Old");
  dockfixture::Dock dock;
  dock.items = {{"TNoteItem", note}};
  dock.magnification = 0;
  ASSERT_TRUE(PrepareDockHome(home, dock));
  xcb_connection_t *c = xcb_connect(desktop.Display().c_str(), nullptr);
  struct Disconnect {
    xcb_connection_t *c;
    ~Disconnect() { xcb_disconnect(c); }
  } disconnect{c};
  // The dock's one item: the middle of where it takes input.
  auto item = [&] {
    QRect dock;
    testsupport::WaitUntil([&] {
      for (const QRect &rect : DockInputRects(desktop.Display())) dock |= rect;
      return !dock.isEmpty();
    });
    return dock.center();
  };

  {
    RunningDock program(home, desktop.Display(), bus.Address());
    ASSERT_TRUE(program.Loaded());
    const QImage screen = xscreenshot::Capture(desktop.Display());
    NoteEditorWindow editor;
    ASSERT_TRUE(OpenNoteEditor(desktop.Display(), c, item(), screen, "Kept", editor)) << program.Output();
    TypeIntoEditor(desktop.Display(), c, editor, {38, 56, 65, 54});  // a, b, space, c
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadFile(note) == "Oldab c"; }))
        << "not saved while the editor shows: " << testsupport::ReadFile(note) << "\n" << program.Output();
    EXPECT_NE(FindClient(c, "Kept"), XCB_NONE) << "the editor closed";
    testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "typed-before-kill.png");
    ASSERT_EQ(kill(program.Pid(), SIGKILL), 0);
    program.Wait();
  }
  EXPECT_EQ(testsupport::ReadFile(note), "Oldab c");

  RunningDock again(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(again.Loaded());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FindClient(c, "Kept") == XCB_NONE; }));
  const QImage screen = xscreenshot::Capture(desktop.Display());
  NoteEditorWindow editor;
  ASSERT_TRUE(OpenNoteEditor(desktop.Display(), c, item(), screen, "Kept", editor)) << again.Output();
  WaitUntilStill(desktop.Display());
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "reopened-after-kill.png");
  std::printf("screenshot: %s\n", shot.c_str());
  EXPECT_EQ(testsupport::ReadFile(note), "Oldab c");
  ASSERT_EQ(kill(again.Pid(), SIGTERM), 0);
  EXPECT_EQ(again.Wait(), 0) << again.Output();
}

// Two web locations whose sites give SVG icons: a red square, which shows,
// and a red square over pictures of a local file and a pipe, which the SVG
// reader would open (and wait on): it shows nothing and opens neither.
TEST(NotesAndWebLocationsEndToEnd, AnSVGSiteIconShowsAndOneThatNamesLocalFilesOpensNone) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.listening());
  const std::string home = testsupport::MakeScratchFolder("svg-icons-e2e");
  testsupport::CanaryFiles canaries(home);
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"48\" height=\"48\"><rect width=\"48\" height=\"48\" fill=\"#ff0000\"/>";
  server.route("/red", {200, "text/html", "<html><head><link rel=icon href=/red.svg></head></html>"});
  server.route("/red.svg", {200, "image/svg+xml", svg + "</svg>"});
  server.route("/named", {200, "text/html", "<html><head><link rel=icon href=/named.svg></head></html>"});
  server.route("/named.svg", {200, "image/svg+xml",
                              svg + "<image xlink:href=\"" + canaries.file() + "\" width=\"9\" height=\"9\"/>" +
                                  "<image href=\"" + canaries.fifo() + "\" width=\"9\" height=\"9\"/></svg>"});

  fs::create_directories(home + "/.local/share/applications");
  fs::create_directories(home + "/Documents");
  dockfixture::Dock dock;
  for (const char *site : {"red", "named"}) {
    const std::string location = home + "/Documents/" + site + ".webloc";
    ASSERT_TRUE(dockfixture::WriteWebLocation(location, server.url(std::string("/") + site)));
    dock.items.push_back({"TWebLocationItem", location});
  }
  dock.magnification = 0;
  dock.morePreferences = dockfixture::kSiteIconPreferences;
  ASSERT_TRUE(PrepareDockHome(home, dock));

  RunningDock program(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(program.Loaded());
  // The named icon is done with once it is refused (said on standard error).
  EXPECT_TRUE(program.WaitForOutput("refers to files or pages outside itself", 20000))
      << "the named icon was not refused\n" << program.Output();
  QImage screen;
  const QRect bounds = WaitForRedIcon(desktop.Display(), screen);
  const std::string shot = testsupport::SaveShot(screen, home, "svg-icons.png");
  ASSERT_GE(bounds.width(), 8) << "no SVG site icon shows; screenshot " << shot << "\n" << program.Output();
  // Only the first of the two items shows red: the dock is centred, so the
  // red lies left of the middle.
  EXPECT_LT(bounds.right(), screen.width() / 2) << "the named icon shows; screenshot " << shot;
  EXPECT_EQ(server.requests("/named.svg"), 1);
  EXPECT_FALSE(canaries.touched()) << program.Output();

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace
