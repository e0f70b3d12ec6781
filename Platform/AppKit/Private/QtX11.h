// Internal to the AppKit library: Qt's own X connection, for requests that
// must be ordered with Qt's (window hints, shapes, child windows) and for
// native event filters that see what Qt reads.
#pragma once

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace appkit {

// nullptr off X11 (the offscreen platform of tests, Wayland).
inline xcb_connection_t *QtConnection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace appkit
