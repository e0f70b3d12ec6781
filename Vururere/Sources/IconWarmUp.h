// The icon theme and the icons of a folder's first entries, loaded on a
// worker while the program starts: the first frame of the folder's desktop
// then finds them ready instead of reading the theme's index files and
// decoding its pictures itself.
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <atomic>
#include <string>
#include <thread>

class TIconWarmUp {
 public:
  // Starts the worker for the folder (empty: the generic document icon
  // only), with icons of that size.
  TIconWarmUp(std::string folder, CGFloat size);
  // Waits for the worker: what it loads is process-wide.
  ~TIconWarmUp();
  // Stops the worker after the icon it is decoding and waits for it: the
  // toolkit's image readers must not be in use while the program ends.
  void Stop();
  TIconWarmUp(const TIconWarmUp &) = delete;
  TIconWarmUp &operator=(const TIconWarmUp &) = delete;

  // The entries whose icons are loaded: about a popover's first screenful.
  static constexpr int kEntries = 24;

 private:
  std::atomic<bool> stop_{false};
  std::thread worker_;
};
