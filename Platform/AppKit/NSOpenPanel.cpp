#include <AppKit/NSOpenPanel.h>

#include "Private/AppKitQt.h"

#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QUrl>

namespace {

NSOpenPanelResponder &TestResponder() {
  static NSOpenPanelResponder responder;
  return responder;
}

template <class T>
void Assign(T *&slot, const T *value) {
  T *copy = value ? static_cast<T *>(const_cast<T *>(value)->retain()) : nullptr;
  if (slot) slot->release();
  slot = copy;
}

QString Q(const NSString *text) { return text ? QString::fromUtf8(text->UTF8String()) : QString(); }

// Qt's dialog chooses files or folders, never both. Where both may be
// chosen, this one lists both (in the existing-files mode), a double click
// still goes into a folder, and its button takes what is selected, folders
// too, where Qt's own would open a selected folder instead.
class OpenDialog : public QFileDialog {
public:
  OpenDialog(const QString &title, bool multiple, bool foldersToo) : QFileDialog(nullptr, title), foldersToo_(foldersToo) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
      connect(edit, &QLineEdit::textEdited, this, [this] { keepToTypedNames(); });
  }

  // Qt names the button "Open" while a folder is selected: it keeps the
  // prompt (or "Choose"), since it chooses the folder.
  void keepAcceptLabel(const QString &label) {
    label_ = label.isEmpty() ? QFileDialog::tr("&Choose") : label;
    setLabelText(QFileDialog::Accept, label_);
    if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
      connect(edit, &QLineEdit::textChanged, this, [this] { relabel(); });
    relabel();
  }

  void accept() override {
    if (!foldersToo_) {
      QFileDialog::accept();
      return;
    }
    // Qt leaves a typed name that names nothing out of the selection: every
    // name must stand for something, or nothing is chosen.
    QStringList chosen = selectedFiles();
    const QDir here = directory();
    for (const QString &name : typedNames()) chosen << here.absoluteFilePath(name);
    if (chosen.isEmpty()) return;
    for (const QString &path : chosen)
      if (!QFileInfo::exists(path)) return;
    QDialog::accept();
  }

private:
  // What the user types is what is chosen. Qt selects in the list each
  // entry a typed path names on the way (the folder of "Pictures/a.png"
  // while "Pictures" stands in the field) and takes a selection before the
  // typed names; it lets go of the entries no longer named only while the
  // field has the focus. A completion list that took the focus for a moment
  // (a busy machine shows it late) left the folder selected, and the accept
  // went into the folder and emptied the field instead of choosing the file.
  void keepToTypedNames() {
    auto *list = findChild<QListView *>(QStringLiteral("listView"));
    QItemSelectionModel *selection = list ? list->selectionModel() : nullptr;
    if (!selection) return;
    const QDir here = directory();
    QStringList named;
    for (const QString &name : typedNames()) named << QDir::cleanPath(here.absoluteFilePath(name));
    for (const QModelIndex &row : selection->selectedRows()) {
      const QString path = QDir::cleanPath(row.data(QFileSystemModel::FilePathRole).toString());
      if (!named.contains(path)) selection->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
  }

  // The names in the file name field: one, or several each in quotes.
  QStringList typedNames() const {
    auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString text = edit ? edit->text().trimmed() : QString();
    if (!text.contains(QLatin1Char('"'))) return text.isEmpty() ? QStringList() : QStringList{text};
    QStringList names;
    const QStringList parts = text.split(QLatin1Char('"'));
    for (qsizetype i = 1; i < parts.size(); i += 2)
      if (!parts[i].isEmpty()) names << parts[i];
    return names;
  }

  void relabel() {
    if (auto *box = findChild<QDialogButtonBox *>())
      if (QPushButton *button = box->button(QDialogButtonBox::Open)) button->setText(label_);
  }

  bool foldersToo_;
  QString label_;
};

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

void NSOpenPanelSetResponderForTesting(NSOpenPanelResponder responder) { TestResponder() = std::move(responder); }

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
  // Our own dialog (never the desktop's), so that the message can stand
  // under the file list and folders can be chosen beside files.
  const bool both = canChooseDirectories_ && canChooseFiles_;
  OpenDialog dialog(title_ ? Q(title_) : QString(), allowsMultipleSelection_, both);
  if (canChooseDirectories_ && !canChooseFiles_) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  }
  dialog.setOption(QFileDialog::ReadOnly, !canCreateDirectories_);
  if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()); grid && message_) {
    auto *label = new QLabel(Q(message_), &dialog);
    label->setWordWrap(true);
    grid->addWidget(label, grid->rowCount(), 0, 1, -1);
  }
  if (both)
    dialog.keepAcceptLabel(Q(prompt_));
  else if (prompt_)
    dialog.setLabelText(QFileDialog::Accept, Q(prompt_));
  if (allowedFileTypes_) {
    QStringList patterns;
    for (NSObject *type : *allowedFileTypes_) patterns << QStringLiteral("*.") + Q(static_cast<NSString *>(type));
    dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
  }
  if (directoryURL_ && directoryURL_->path()) dialog.setDirectory(Q(directoryURL_->path()));
  appkit::StandAboveOwnWindows(&dialog);
  if (dialog.exec() != QDialog::Accepted) return NSModalResponseCancel;
  NSMutableArray *urls = NSMutableArray::array();
  for (const QString &file : dialog.selectedFiles()) {
    NSString *path = NSString::stringWithUTF8String(file.toUtf8().constData());
    if (path) urls->addObject(NSURL::fileURLWithPath(path));
  }
  setChosenURLs(urls);
  return NSModalResponseOK;
}
