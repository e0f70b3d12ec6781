// Internal to the AppKit library: Qt's own X connection, for requests that
// must be ordered with Qt's (window hints, shapes, child windows) and for
// native event filters that see what Qt reads.
#pragma once

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

class QWindow;

namespace appkit {

// nullptr off X11 (the offscreen platform of tests, Wayland).
inline xcb_connection_t *QtConnection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The program's native window of the id, a menu of the toolkit too; nullptr
// for any other.
QWindow *OwnWindow(xcb_window_t id);

// Where the keyboard is now, as the X server says, and whose that is.
struct FocusNow {
  xcb_window_t window = XCB_NONE;  // the server's focus
  // The window of ours that holds it, itself or through the frame the
  // window manager put around it.
  QWindow *ours = nullptr;
  // Another program's window holds it. Neither this nor `ours`: nobody's
  // (no window, the root, or a window of the window manager's own that no
  // one sees).
  bool anotherProgram = false;
};
FocusNow ReadFocusNow(xcb_connection_t *c);

// The X server's time now, in milliseconds (a round trip); 0 off X11 or when
// the server cannot be asked.
uint32_t ServerTimeNow();

}  // namespace appkit
