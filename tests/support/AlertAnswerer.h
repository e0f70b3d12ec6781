#pragma once

// Accepts every alert (a modal message box) that shows while it lives,
// counting them and keeping the text of the last one, so that a test can
// run code that asks the user and see what it asked.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>

namespace testsupport {

class AlertAnswerer {
 public:
  AlertAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
          ++shown;
          lastText = (box->text() + "\n" + box->informativeText()).toStdString();
          box->accept();
        }
    });
    timer_.start();
  }
  int shown = 0;
  std::string lastText;  // the alert's message and its detail, a line apart

 private:
  QTimer timer_;
};

}  // namespace testsupport
