#pragma once

// Screenshots of end-to-end tests, kept where someone can look at them.

#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>

namespace testsupport {

// Saves the screenshot in the test's folder, and in the folder named by
// VARNEL_TEST_SHOTS too when that is set (the test's own folder goes with
// it). Answers the path in the test's folder.
inline std::string SaveShot(const QImage &screen, const std::string &folder, const std::string &name) {
  const std::string path = folder + "/" + name;
  screen.save(QString::fromStdString(path), "PNG");
  if (const char *keep = std::getenv("VARNEL_TEST_SHOTS"))
    screen.save(QString::fromStdString(std::string(keep) + "/" + name), "PNG");
  return path;
}

// How many pixels differ between two pictures of one size (all of them when
// the sizes differ): a blinking caret is a few, two typed letters many more.
inline int ChangedPixels(const QImage &a, const QImage &b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
  return changed;
}

}  // namespace testsupport
