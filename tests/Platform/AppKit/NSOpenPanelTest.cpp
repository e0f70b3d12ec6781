// The open panel's own dialog, driven as a user would: names typed into its
// file name field and its accept button pressed. Where files and folders may
// both be chosen, a selected folder is chosen beside the files (Qt's own
// dialog would go into it), and the button keeps the prompt; where only
// files may be chosen, a folder is never the answer.

#include <AppKit/NSOpenPanel.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <set>
#include <string>

#include "TestFolder.h"

namespace open_panel_test {

// What the user saw and got: the accept button while the names stood in the
// field, and the panel's answer.
struct Outcome {
  std::string buttonText;
  bool buttonEnabled = false;
  NSModalResponse response = NSModalResponseCancel;
  std::set<std::string> chosen;
};

// How the names reach the field: set at once, or key by key while the field
// does not have the focus, as a completion list that took the focus for a
// moment forwards them.
enum class Typing { kAtOnce, kKeysWithoutTheFocus };

// Runs the panel; once its dialog shows, types the names (quoted, as the
// dialog writes several) and presses the accept button. A dialog that stays
// after the press is cancelled, so that nothing waits for good.
Outcome Choose(NSOpenPanel *panel, const QString &typed, Typing typing = Typing::kAtOnce) {
  Outcome outcome;
  QTimer driver;
  int step = 0;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *box = dialog->findChild<QDialogButtonBox *>();
    QPushButton *accept = box ? box->button(QDialogButtonBox::Open) : nullptr;
    if (!edit || !accept) {
      dialog->reject();
      return;
    }
    if (step++ == 0) {
      if (typing == Typing::kAtOnce) {
        edit->setText(typed);
      } else {
        edit->clearFocus();
        for (QChar c : typed) {
          QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
          QCoreApplication::sendEvent(edit, &key);
        }
      }
      outcome.buttonText = accept->text().remove(QLatin1Char('&')).toStdString();
      outcome.buttonEnabled = accept->isEnabled();
      accept->click();
    } else {
      dialog->reject();
    }
  });
  driver.start(20);
  outcome.response = panel->runModal();
  driver.stop();
  for (NSObject *url : *panel->URLs())
    outcome.chosen.insert(std::filesystem::path(static_cast<NSURL *>(url)->path()->UTF8String()).filename());
  return outcome;
}

TEST(OpenPanelDialog, ChoosesFoldersBesideFilesOnlyWhereBothAreAllowed) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("open-panel");
  std::filesystem::create_directories(folder + "/Archive");
  testsupport::WriteFile(folder + "/notes.txt", "notes\n");
  testsupport::WriteFile(folder + "/plan.md", "plan\n");

  struct Case {
    const char *name;
    bool files, folders, multiple;
    const char *prompt;
    QString typed;
    NSModalResponse response;
    std::set<std::string> chosen;
    std::string button;
  } cases[] = {
      {"a folder and a file", true, true, true, "Choose", QStringLiteral("\"Archive\" \"notes.txt\""),
       NSModalResponseOK, {"Archive", "notes.txt"}, "Choose"},
      {"a folder alone, without a prompt", true, true, false, nullptr, QStringLiteral("Archive"), NSModalResponseOK,
       {"Archive"}, "Choose"},
      {"two files", true, true, true, "Choose", QStringLiteral("\"plan.md\" \"notes.txt\""), NSModalResponseOK,
       {"notes.txt", "plan.md"}, "Choose"},
      {"a missing name", true, true, true, "Choose", QStringLiteral("\"Archive\" \"gone.txt\""),
       NSModalResponseCancel, {}, ""},
      {"a folder where only files are allowed", true, false, true, "Add", QStringLiteral("Archive"),
       NSModalResponseCancel, {}, ""},
      {"a file where only files are allowed", true, false, false, "Add", QStringLiteral("notes.txt"),
       NSModalResponseOK, {"notes.txt"}, "Add"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NSOpenPanel *panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(c.files);
    panel->setCanChooseDirectories(c.folders);
    panel->setAllowsMultipleSelection(c.multiple);
    if (c.prompt) panel->setPrompt(NSString::stringWithUTF8String(c.prompt));
    panel->setDirectoryURL(NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.c_str())));
    const Outcome outcome = Choose(panel, c.typed);
    EXPECT_EQ(outcome.response, c.response);
    EXPECT_EQ(outcome.chosen, c.chosen);
    if (!c.button.empty()) {
      EXPECT_EQ(outcome.buttonText, c.button);
      EXPECT_TRUE(outcome.buttonEnabled);
    }
  }
}

// A path typed through a folder chooses the file it names, not the folder
// the list selected on the way, wherever the focus was while it was typed.
TEST(OpenPanelDialog, ChoosesTheFileTypedThroughAFolder) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("open-panel-typed");
  std::filesystem::create_directories(folder + "/Pictures");
  testsupport::WriteFile(folder + "/Pictures/purple.png", "png\n");
  for (Typing typing : {Typing::kAtOnce, Typing::kKeysWithoutTheFocus}) {
    for (const std::string &typed : {std::string("Pictures/purple.png"), folder + "/Pictures/purple.png"}) {
      SCOPED_TRACE(typed + (typing == Typing::kAtOnce ? " at once" : " key by key"));
      NSOpenPanel *panel = NSOpenPanel::openPanel();
      panel->setCanChooseFiles(true);
      panel->setCanChooseDirectories(false);
      panel->setDirectoryURL(NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.c_str())));
      const Outcome outcome = Choose(panel, QString::fromStdString(typed), typing);
      EXPECT_EQ(outcome.response, NSModalResponseOK);
      EXPECT_EQ(outcome.chosen, std::set<std::string>{"purple.png"});
    }
  }
}

}  // namespace open_panel_test
