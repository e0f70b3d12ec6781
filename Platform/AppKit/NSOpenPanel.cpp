#include <AppKit/NSOpenPanel.h>

#include "Private/AppKitQt.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QUrl>

namespace {

NSOpenPanel::Responder &TestResponder() {
  static NSOpenPanel::Responder responder;
  return responder;
}

template <class T>
void Assign(T *&slot, const T *value) {
  T *copy = value ? static_cast<T *>(const_cast<T *>(value)->retain()) : nullptr;
  if (slot) slot->release();
  slot = copy;
}

QString Q(const NSString *text) { return text ? QString::fromUtf8(text->UTF8String()) : QString(); }

}  // namespace

NSOpenPanel *NSOpenPanel::openPanel() { return static_cast<NSOpenPanel *>((new NSOpenPanel)->autorelease()); }

NSOpenPanel::~NSOpenPanel() {
  for (NSObject *object : {static_cast<NSObject *>(title_), static_cast<NSObject *>(message_),
                           static_cast<NSObject *>(prompt_), static_cast<NSObject *>(directoryURL_),
                           static_cast<NSObject *>(urls_), static_cast<NSObject *>(allowedFileTypes_)})
    if (object) object->release();
}

void NSOpenPanel::setTitle(const NSString *title) { Assign(title_, title); }
void NSOpenPanel::setMessage(const NSString *message) { Assign(message_, message); }
void NSOpenPanel::setPrompt(const NSString *prompt) { Assign(prompt_, prompt); }
void NSOpenPanel::setDirectoryURL(const NSURL *url) { Assign(directoryURL_, url); }
void NSOpenPanel::setChosenURLs(const NSArray *urls) { Assign(urls_, urls); }
void NSOpenPanel::setAllowedFileTypes(const NSArray *types) { Assign(allowedFileTypes_, types); }

void NSOpenPanel::setResponderForTesting(Responder responder) { TestResponder() = std::move(responder); }

NSArray *NSOpenPanel::URLs() const { return urls_ ? urls_ : NSArray::array(); }

NSURL *NSOpenPanel::URL() const { return urls_ && urls_->count() ? static_cast<NSURL *>(urls_->objectAtIndex(0)) : nullptr; }

NSModalResponse NSOpenPanel::runModal() {
  setChosenURLs(nullptr);
  if (TestResponder()) {
    retain();
    const NSModalResponse response = TestResponder()(this);
    release();
    return response;
  }
  appkit::EnsureQtApplication();
  QFileDialog dialog(nullptr, title_ ? Q(title_) : QString());
  if (canChooseDirectories_ && !canChooseFiles_) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog.setFileMode(allowsMultipleSelection_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  dialog.setOption(QFileDialog::ReadOnly, !canCreateDirectories_);
  // Our own dialog, so that the message can stand under the file list.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()); grid && message_) {
    auto *label = new QLabel(Q(message_), &dialog);
    label->setWordWrap(true);
    grid->addWidget(label, grid->rowCount(), 0, 1, -1);
  }
  if (prompt_) dialog.setLabelText(QFileDialog::Accept, Q(prompt_));
  if (allowedFileTypes_) {
    QStringList patterns;
    for (NSObject *type : *allowedFileTypes_) patterns << QStringLiteral("*.") + Q(static_cast<NSString *>(type));
    dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
  }
  if (directoryURL_ && directoryURL_->path()) dialog.setDirectory(Q(directoryURL_->path()));
  if (dialog.exec() != QDialog::Accepted) return NSModalResponseCancel;
  NSMutableArray *urls = NSMutableArray::array();
  for (const QString &file : dialog.selectedFiles()) {
    NSString *path = NSString::stringWithUTF8String(file.toUtf8().constData());
    if (path) urls->addObject(NSURL::fileURLWithPath(path));
  }
  setChosenURLs(urls);
  return NSModalResponseOK;
}
