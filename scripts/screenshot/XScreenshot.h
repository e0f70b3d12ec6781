#pragma once

// A PNG of a whole X screen, for headless runs and the tests that look at
// what the programs draw: the root window's pixels (24 or 32 bits deep, as
// Xvfb and most servers give them) written as an opaque image.

#include <QImage>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace xscreenshot {

// The screen's image; a null image when the display cannot be read.
inline QImage Capture(const std::string &display) {
  int screenNumber = 0;
  xcb_connection_t *c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  QImage image;
  if (!xcb_connection_has_error(c)) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    const xcb_screen_t *screen = it.data;
    if (screen && (screen->root_depth == 24 || screen->root_depth == 32)) {
      xcb_get_image_reply_t *reply = xcb_get_image_reply(
          c,
          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                        screen->height_in_pixels, ~0u),
          nullptr);
      if (reply && xcb_get_image_data_length(reply) >= screen->width_in_pixels * screen->height_in_pixels * 4) {
        const QImage view(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
                          QImage::Format_RGB32);
        image = view.copy();
      }
      free(reply);
    }
  }
  xcb_disconnect(c);
  return image;
}

// Writes the screen as a PNG; false when it could not be read or written.
inline bool Save(const std::string &display, const std::string &path) {
  const QImage image = Capture(display);
  return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

}  // namespace xscreenshot
