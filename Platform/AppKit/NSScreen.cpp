#include <AppKit/NSScreen.h>

#include <QGuiApplication>
#include <QScreen>

NSScreen *NSScreen::mainScreen() {
  static NSScreen *screen = new NSScreen();
  return screen;
}

CGFloat NSScreen::backingScaleFactor() const {
  const QScreen *primary = QGuiApplication::primaryScreen();
  return primary ? CGFloat(primary->devicePixelRatio()) : 1.0;
}
