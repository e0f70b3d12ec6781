#include <AppKit/NSAlert.h>

#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "Private/AppKitQt.h"

namespace {
QString Text(const NSString *s) { return QString::fromUtf8(s ? s->UTF8String() : ""); }
}  // namespace

NSAlert::NSAlert() : message_(NSString::string()->copy()), informative_(NSString::string()->copy()) {
  appkit::EnsureQtApplication();
}

NSAlert::~NSAlert() {
  if (sheet_) dismissWithResponse(NSModalResponseAbort);
  message_->release();
  informative_->release();
  for (NSString *title : buttons_) title->release();
}

NSAlert *NSAlert::alertWithError(const NSError *error) {
  auto *alert = new NSAlert();
  if (error) {
    alert->setMessageText(error->localizedDescription());
    NSDictionary *info = error->userInfo();
    NSObject *suggestion = info ? info->objectForKey(NSString::stringWithUTF8String("NSLocalizedRecoverySuggestion"))
                                : nullptr;
    if (suggestion && suggestion->isKindOfClass<NSString>()) {
      alert->setInformativeText(static_cast<NSString *>(suggestion));
    }
  }
  return static_cast<NSAlert *>(alert->autorelease());
}

NSString *NSAlert::messageText() const { return message_; }

void NSAlert::setMessageText(const NSString *text) {
  NSString *copy = (text ? text : NSString::string())->copy();
  message_->release();
  message_ = copy;
}

NSString *NSAlert::informativeText() const { return informative_; }

void NSAlert::setInformativeText(const NSString *text) {
  NSString *copy = (text ? text : NSString::string())->copy();
  informative_->release();
  informative_ = copy;
}

void NSAlert::addButtonWithTitle(const NSString *title) {
  buttons_.push_back((title ? title : NSString::string())->copy());
}

NSArray *NSAlert::buttonTitles() const { return appkit::ArrayOf(buttons_); }

void appkit::SetPlainTexts(QMessageBox *box, const QString &text, const QString &informative) {
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setInformativeText(informative);
  if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
}

// A message box whose buttons finish it with the alert's responses.
void *NSAlert::makeBox(void *parent) {
  auto *box = new QMessageBox(static_cast<QWidget *>(parent));
  appkit::SetPlainTexts(box, Text(message_), Text(informative_));
  box->setIcon(style_ == NSAlertStyleCritical ? QMessageBox::Critical
               : style_ == NSAlertStyleInformational ? QMessageBox::Information
                                                     : QMessageBox::Warning);
  std::vector<NSString *> titles = buttons_;
  NSString *ok = NSString::stringWithUTF8String("OK");
  if (titles.empty()) titles.push_back(ok);
  for (size_t i = 0; i < titles.size(); ++i) {
    QPushButton *button = box->addButton(Text(titles[i]), QMessageBox::AcceptRole);
    const int response = int(NSAlertFirstButtonReturn + NSInteger(i));
    QObject::connect(button, &QPushButton::clicked, box, [box, response] { box->done(response); });
    if (i == 0) box->setDefaultButton(button);
  }
  return box;
}

NSModalResponse NSAlert::runModal() {
  auto *box = static_cast<QMessageBox *>(makeBox(nullptr));
  appkit::StandAboveWorkingWindow(box);
  sheet_ = box;
  retain();
  NSRunLoop::mainRunLoop()->pushMode(NSModalPanelRunLoopMode);
  const int response = box->exec();
  NSRunLoop::mainRunLoop()->popMode();
  sheet_ = nullptr;
  delete box;
  release();
  return response;
}

void NSAlert::beginSheetModalForWindow(NSWindow *window, CompletionHandler handler) {
  if (sheet_) return;
  auto *box = static_cast<QMessageBox *>(makeBox(window ? window->platformWidget() : nullptr));
  box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  sheet_ = box;
  retain();  // the alert lives while its sheet shows
  if (window) window->retain();
  QObject::connect(box, &QDialog::finished, box, [this, box, handler, window](int response) {
    if (sheet_ != box) return;
    sheet_ = nullptr;
    box->deleteLater();
    if (window) {
      NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowDidEndSheetNotification, window);
      window->release();
    }
    if (handler) handler(response);
    release();
  });
  if (window) NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowWillBeginSheetNotification, window);
  box->open();
}

void NSAlert::dismissWithResponse(NSModalResponse response) {
  if (auto *box = static_cast<QMessageBox *>(sheet_)) box->done(int(response));
}
