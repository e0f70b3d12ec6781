// varnel-screenshot [display] <file.png>: writes a PNG of the X screen.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "XScreenshot.h"

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s [display] <file.png>\n", argv[0]);
    return 2;
  }
  const std::string display = argc == 3 ? argv[1] : (getenv("DISPLAY") ? getenv("DISPLAY") : "");
  const char *path = argv[argc - 1];
  // Image writing needs no display of Qt's own.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  if (!xscreenshot::Save(display, path)) {
    fprintf(stderr, "varnel-screenshot: could not read the screen of \"%s\" or write %s\n", display.c_str(), path);
    return 1;
  }
  return 0;
}
