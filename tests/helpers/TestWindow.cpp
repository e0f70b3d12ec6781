// A plain window for the end-to-end tests: an application to launch, whose
// toolkit names its process on the window as the window list needs. It
// writes "ready" to standard output once its window is shown, "close
// request" when it is asked to close its window (and then ends), and runs
// until it is ended. With "--stripes" it is a large window of black and
// white stripes, content that shows through whatever is not opaque over it;
// with "--skip-taskbar" its window asks to be left off task bars, as a
// panel's or a helper's would; with "--log-keys" it writes "key " and the
// key's text (or its code) for every key pressed while it has the keyboard.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class Window : public QWidget {
 public:
  bool stripes = false;
  bool logKeys = false;

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (!logKeys) return QWidget::keyPressEvent(event);
    const QString text = event->text();
    std::printf("key %s\n", text.isEmpty() || !text.at(0).isPrint() ? QByteArray::number(event->key(), 16).constData()
                                                                     : text.toUtf8().constData());
    std::fflush(stdout);
  }
  void closeEvent(QCloseEvent *event) override {
    std::printf("close request\n");
    std::fflush(stdout);
    event->accept();
  }
  void paintEvent(QPaintEvent *event) override {
    if (!stripes) return QWidget::paintEvent(event);
    QPainter painter(this);
    for (int x = 0; x < width(); x += 4) painter.fillRect(x, 0, 4, height(), (x / 4) % 2 ? Qt::white : Qt::black);
  }
};

// Sets _NET_WM_STATE_SKIP_TASKBAR on the window before it maps, where the
// window manager reads it.
void SkipTaskbar(xcb_window_t window) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return;
  auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  const xcb_atom_t skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &skip);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

}  // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  Window window;
  window.setWindowTitle(QStringLiteral("Test Window"));
  window.stripes = argc > 1 && std::strcmp(argv[1], "--stripes") == 0;
  if (window.stripes) {
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setGeometry(0, 0, 640, 400);
  } else {
    window.setGeometry(20, 20, 160, 120);
  }
  if (argc > 1 && std::strcmp(argv[1], "--skip-taskbar") == 0) SkipTaskbar(xcb_window_t(window.winId()));
  window.logKeys = argc > 1 && std::strcmp(argv[1], "--log-keys") == 0;
  window.show();
  QTimer::singleShot(0, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return application.exec();
}
