// The icon theme and the icons of a folder's first entries, loaded on a
// worker while the program starts, and the titles' font measured: the first
// frame of the folder's desktop then finds them ready instead of reading the
// theme's index files, decoding its pictures and loading and shaping with the
// font itself.
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <atomic>
#include <string>
#include <thread>

class TIconWarmUp {
 public:
  // Starts the worker for the folder (empty: the generic document icon
  // only), with icons of that size and titles of that text size.
  TIconWarmUp(std::string folder, CGFloat size, CGFloat textSize);
  // Waits for the workers: what they load is process-wide.
  ~TIconWarmUp();
  // Stops the workers after the icon being decoded and waits for them: the
  // toolkit's image readers must not be in use while the program ends.
  void Stop();
  TIconWarmUp(const TIconWarmUp &) = delete;
  TIconWarmUp &operator=(const TIconWarmUp &) = delete;

  // The entries whose icons are loaded: about a popover's first screenful.
  static constexpr int kEntries = 24;

 private:
  std::atomic<bool> stop_{false};
  std::thread worker_;
  std::thread titles_;  // beside the icons: the font is asked for first
};
