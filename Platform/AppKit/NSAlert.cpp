/*
 * Shows an alert by building a fresh QMessageBox from the stored texts, style and button titles,
 * then running it in a nested loop or opening it as a sheet. Both paths keep the box in sheet_
 * while it shows, which is how dismissWithResponse reaches it, and hold an extra reference on the
 * alert until the answer is in. Both read the answer through ResponseOf, so clicks and dismissals
 * give the same codes either way.
 */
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

// The response a button of the box gives. The box finishes itself at a
// click, with a code of its own (the button's index), before anything
// connected to the button hears of it: the answer is read off the button
// clicked, and a box finished otherwise (dismissed) keeps its code.
constexpr const char *kResponse = "appkitAlertResponse";
int ResponseOf(const QMessageBox *box, int code) {
  const QAbstractButton *clicked = box->clickedButton();
  const QVariant response = clicked ? clicked->property(kResponse) : QVariant();
  return response.isValid() ? response.toInt() : code;
}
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
    // User info values can be any object, so the type is checked before the cast.
    if (suggestion && suggestion->isKindOfClass<NSString>()) {
      alert->setInformativeText(static_cast<NSString *>(suggestion));
    }
  }
  return static_cast<NSAlert *>(alert->autorelease());
}

NSString *NSAlert::messageText() const { return message_; }

void NSAlert::setMessageText(const NSString *text) {
  // Copying before the release keeps this correct when text is message_ itself. Null becomes an
  // empty string, so message_ is never null.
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
  // Qt creates this label only when informative text is set, so the lookup has to follow
  // setInformativeText; with empty text there is none.
  if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
}

// Starts from the default button and lets a "Cancel" or "No" title override it, the last match
// winning. Mnemonic marks are dropped first, so "&Cancel" matches too.
void appkit::SetEscapeAnswer(QMessageBox *box) {
  QAbstractButton *answer = box->defaultButton();
  for (QAbstractButton *button : box->buttons()) {
    const QString title = button->text().remove(QLatin1Char('&'));
    if (title.compare(QStringLiteral("Cancel"), Qt::CaseInsensitive) == 0 ||
        title.compare(QStringLiteral("No"), Qt::CaseInsensitive) == 0)
      answer = button;
  }
  if (answer) box->setEscapeButton(answer);
}

// A message box whose buttons finish it with the alert's responses.
void *NSAlert::makeBox(void *parent) {
  auto *box = new QMessageBox(static_cast<QWidget *>(parent));
  appkit::SetPlainTexts(box, Text(message_), Text(informative_));
  box->setIcon(style_ == NSAlertStyleCritical ? QMessageBox::Critical
               : style_ == NSAlertStyleInformational ? QMessageBox::Information
                                                     : QMessageBox::Warning);
  // Works on a copy, so the fallback "OK" never shows up in buttonTitles().
  std::vector<NSString *> titles = buttons_;
  NSString *ok = NSString::stringWithUTF8String("OK");
  if (titles.empty()) titles.push_back(ok);
  for (size_t i = 0; i < titles.size(); ++i) {
    QPushButton *button = box->addButton(Text(titles[i]), QMessageBox::AcceptRole);
    // With three titles the responses are NSAlertFirstButtonReturn, then that plus 1 and plus 2.
    button->setProperty(kResponse, int(NSAlertFirstButtonReturn + NSInteger(i)));
    if (i == 0) box->setDefaultButton(button);
  }
  appkit::SetEscapeAnswer(box);
  return box;
}

NSModalResponse NSAlert::runModal() {
  auto *box = static_cast<QMessageBox *>(makeBox(nullptr));
  appkit::StandAboveOwnWindows(box);
  sheet_ = box;
  // Code run by the nested loop may drop the caller's last reference; this one keeps the alert
  // alive until the box is gone.
  retain();
  NSRunLoop::mainRunLoop()->pushMode(NSModalPanelRunLoopMode);
  const int response = ResponseOf(box, box->exec());
  NSRunLoop::mainRunLoop()->popMode();
  // Cleared before release(), which may destroy the alert: the destructor would otherwise dismiss
  // a deleted box.
  sheet_ = nullptr;
  delete box;
  release();
  return response;
}

void NSAlert::beginSheetModalForWindow(NSWindow *window, CompletionHandler handler) {
  // While a box is showing, a second request is ignored and its handler is never called.
  if (sheet_) return;
  auto *box = static_cast<QMessageBox *>(makeBox(window ? window->platformWidget() : nullptr));
  box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  sheet_ = box;
  retain();  // the alert lives while its sheet shows
  if (window) window->retain();
  QObject::connect(box, &QDialog::finished, box, [this, box, handler, window](int code) {
    if (sheet_ != box) return;
    const int response = ResponseOf(box, code);
    // Cleared before the handler runs, so the handler can begin another sheet on this alert.
    sheet_ = nullptr;
    // The box is still emitting its signal here, so deletion waits for the event loop.
    box->deleteLater();
    if (window) {
      NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowDidEndSheetNotification, window);
      window->release();
    }
    if (handler) handler(response);
    // Comes last because it may destroy the alert.
    release();
  });
  if (window) NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSWindowWillBeginSheetNotification, window);
  box->open();
}

void NSAlert::dismissWithResponse(NSModalResponse response) {
  // No button was clicked, so ResponseOf passes this code through as the answer.
  if (auto *box = static_cast<QMessageBox *>(sheet_)) box->done(int(response));
}
