// A plain window for the end-to-end tests: an application to launch, whose
// toolkit names its process on the window as the window list needs. It
// writes "ready" to standard output once its window is shown, "close
// request" when it is asked to close its window (and then ends), and runs
// until it is ended.
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
 protected:
  void closeEvent(QCloseEvent *event) override {
    std::printf("close request\n");
    std::fflush(stdout);
    event->accept();
  }
};

}  // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  Window window;
  window.setWindowTitle(QStringLiteral("Test Window"));
  window.setGeometry(20, 20, 160, 120);
  window.show();
  QTimer::singleShot(0, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return application.exec();
}
