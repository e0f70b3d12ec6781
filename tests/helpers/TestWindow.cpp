// A plain window for the end-to-end tests: an application to launch, whose
// toolkit names its process on the window as the window list needs. It
// writes "ready" to standard output once its window is shown, "close
// request" when it is asked to close its window (and then ends), and runs
// until it is ended. With "--stripes" it is a large window of black and
// white stripes, content that shows through whatever is not opaque over it.
#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class Window : public QWidget {
 public:
  bool stripes = false;

 protected:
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
  window.show();
  QTimer::singleShot(0, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return application.exec();
}
