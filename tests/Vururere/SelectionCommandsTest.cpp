// The canvas's commands on the selection, on a real desktop of a scratch
// folder: trashing (with the refusals that keep every file), duplicating,
// copying to the clipboard and pasting a file manager's copy or cut,
// arranging on the grid, the Delete key, new folders with the selection and
// the commands by name.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/Testing/NSDraggingTesting.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSTextField.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "CanvasHostFixture.h"
#include "DesktopModelSupport.h"
#include "FaultInjection.h"
#include "FileOperationSupport.h"
#include "NSPasteboardUtilities.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "WaitUntil.h"
#include "TPreferencesUnit.h"
#include "SCTag.h"
#include "UContextualHelpTag.h"
#include "UDesktop.h"
#include "UDiskOperationList.h"
#include "UFileSystemObject.h"
#include "UFolderObject.h"
#include "TRenameSelectionController.h"
#include "UScreen.h"
#include "USelectionMenu.h"
#include "ScreenTestAccess.h"
#include "FileSystemObjectTestAccess.h"

#include <algorithm>

namespace selectioncommandstest {

namespace fs = std::filesystem;
using namespace fileoperationtest;

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// A folder that does not exist gives an empty set, so a trash that was never made compares equal
// to an expected empty one. Subfolders are listed by name and not entered.
std::set<std::string> NamesIn(const std::string &folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Needs XDG_DATA_HOME to be set, since a string cannot be built from a null pointer. The files lie
// in "files" and their records beside it, which is why the tests remove the parent folder to empty
// the trash.
std::string TrashFolder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files"; }

// Throws when there is no alert at that index, so the callers check the number of alerts first.
std::string AlertMessage(const CFUserNotificationScriptedPresenter &presenter, size_t index) {
  return CFStringToStdString(
      static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown.at(index), kCFUserNotificationAlertMessageKey)));
}

// SetUp prepares the folders but does not open the desktop. A test writes its files, calls Open
// and then Select; tests that run a table build the folder anew and call Open and Close for each
// case where the cases must not see each other's files.
class SelectionCommands : public desktoptest::CanvasHostTest {
 protected:
  void SetUp() override {
    StartProgram();
    Log().clear();
    events = OperationEvents::Create();
    // Removes the records along with the trashed files, because the tests compare the trash's
    // contents exactly.
    fs::remove_all(fs::path(TrashFolder()).parent_path());
    MakeFolder("selection");
    fs::create_directories(root + "/Elsewhere");
  }
  void TearDown() override {
    // The desktop is closed while the operation events still exist, and the base class takes down
    // the rest last.
    Close();
    events->Release();
    CanvasHostTest::TearDown();
  }

  // Writes into the desktop's own folder and returns the full path. The tests call it before Open,
  // so that the desktop finds the file as it loads.
  std::string File(const std::string &name, const std::string &text = "x") {
    testsupport::WriteFile(folder + "/" + name, text);
    return folder + "/" + name;
  }
  // Null when the desktop has no object for the path or the object is not a file system object.
  // Many callers use the result directly, so the file must have been there when the desktop
  // opened.
  TFileSystemObject *ObjectFor(const std::string &path) {
    return dynamic_cast<TFileSystemObject *>(desktop->FindObject(NSFileSystemPathString(path)->cf()));
  }
  // Replaces the selection and adds the objects in the order given, which the drag, service and
  // menu tests depend on. An empty list just clears it. A missing object fails the test, but the
  // ASSERT leaves only this helper and the caller goes on.
  void Select(const std::vector<std::string> &names) {
    screen->ClearSelection();
    for (const std::string &name : names) {
      TFileSystemObject *object = ObjectFor(folder + "/" + name);
      ASSERT_NE(object, nullptr) << name;
      object->AddToSelection();
    }
  }
  // Gives the file names from the objects' paths, not their titles. Order is lost in the set, and
  // selected objects that are not files are passed over.
  std::set<std::string> Selected() {
    std::set<std::string> names;
    TArray *selection = screen->GetSelection();
    for (CFIndex i = 0; selection && i < selection->Count(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(selection->GetValue(i))))
        names.insert(fs::path(CFStringToStdString(object->GetPath())).filename());
    return names;
  }
  // Waits until that many operations have ended in all, not that many more since the call.
  // Failures count like completions, so a failed operation ends the wait and shows up in the
  // checks after it. The calls left for the main thread and a few frames follow, so that the
  // canvas has caught up.
  void WaitForOperations(int count) {
    NSMainThreadWaitUntil([&] { return Count("TFileOperation.Completed") + Count("TFileOperation.Error") >= count; });
    NSMainThreadServeCalls();
    testsupport::AdvanceInFrames(0.2);
  }

  OperationEvents *events = nullptr;
};

// What the names hold of bytes that show badly in a failure's message.
std::string Printable(const std::string &name) {
  // Bytes outside printable ASCII become \x and two hex digits: "a\nb.txt" is shown as
  // "a\x0ab.txt". The loop variable is unsigned, since as a signed char a byte such as 0xff would
  // be negative.
  std::string text;
  for (unsigned char c : name) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    text += c < 0x20 || c > 0x7e ? hex : std::string(1, char(c));
  }
  return text;
}

// The selection goes to the trash on the trash's workers; the command
// returns at once and the outcome follows when they are done: every file
// that did not go is named in one alert and selected again, whatever its
// name. A busy file stops the command at once.
TEST_F(SelectionCommands, DeletingTrashesTheSelectionOrKeepsEveryFileWithAnAlert) {
  // Names that look like options, hold shell syntax, control characters, quotes or spaces at
  // either end, or are not valid UTF-8, and one of 251 + 4 = 255 bytes, the longest a file name
  // can usually be.
  const std::vector<std::string> hostile = {"--help", "$(touch PWNED).txt", "\x1b[31mred", "-rf", "-", " lead space",
                                            "caf\xe9 latin1.txt", "a\nb.txt", "\xff\xfe invalid.txt",
                                            std::string(251, 'n') + ".txt", "trailing space ", "tab\tname.txt",
                                            "quote'\"s.txt"};
  // In the trash the 255-byte name is shorter, so that its record's name fits.
  std::set<std::string> everyHostile(hostile.begin(), hostile.end());
  // The trashed name has 241 + 4 = 245 bytes; with the 10 of ".trashinfo" its record comes to
  // exactly 255.
  everyHostile.erase(std::string(251, 'n') + ".txt");
  everyHostile.insert(std::string(241, 'n') + ".txt");
  // The sets left, trashed and selectedAfter must match exactly, while named lists only texts that
  // must occur in the alert. The busy refusal puts straight quotes around the name and the trash's
  // refusal curly ones, so the quotes are part of the expected text.
  struct Case {
    const char *what;
    std::vector<std::string> files, selected;
    bool busy;                       // the second selected file is busy: it cannot be deleted
    bool trashBroken;                // the trash refuses every file
    std::vector<std::string> fixed;  // files no one can move (immutable)
    std::set<std::string> left, trashed, selectedAfter, named;  // named: in the one alert, quoted
    size_t alerts;
  } cases[] = {
      {"both go", {"a", "b", "c"}, {"a", "b"}, false, false, {}, {"c"}, {"a", "b"}, {}, {}, 0},
      {"a busy file stops the command", {"a", "b", "c"}, {"a", "b"}, true, false, {}, {"a", "b", "c"}, {}, {"a", "b"},
       {"\"b\""}, 1},
      {"the trash refuses: the files stay selected", {"a", "b", "c"}, {"a", "b"}, false, true, {}, {"a", "b", "c"}, {},
       {"a", "b"}, {"\u201ca\u201d", "\u201cb\u201d"}, 1},
      {"one that cannot go is named, the others go", {"a", "b", "c"}, {"a", "b", "c"}, false, false, {"b"}, {"b"},
       {"a", "c"}, {"b"}, {"\u201cb\u201d"}, 1},
      {"hostile names, selected all at once, all go", hostile, hostile, false, false, {}, {}, everyHostile, {}, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string trashRoot = fs::path(TrashFolder()).parent_path();
    fs::remove_all(trashRoot);
    // A plain file where the trash folder should be: no folder can be made below it, so every move
    // to the trash fails.
    if (c.trashBroken) testsupport::WriteFile(trashRoot, "not a folder");
    for (const std::string &name : c.files) File(name);
    for (const std::string &name : c.fixed) ASSERT_TRUE(testsupport::SetImmutable(folder + "/" + name, true)) << name;
    Open();
    // Made anew for each case, so that shown holds only this case's alerts and index 0 is the
    // first of them.
    CFUserNotificationScriptedPresenter presenter;
    Select(c.selected);
    if (c.busy) TFileSystemObjectTestAccess::SetBusy(ObjectFor(folder + "/" + c.selected[1]), true);
    screen->DeleteSelection();
    // The outcome comes back through calls to the main thread, so those are served while waiting.
    // Waiting for each file to be done, and not for the folder to empty, also works for the cases
    // in which files stay.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
          return std::none_of(c.selected.begin(), c.selected.end(), [&](const std::string &name) {
            return TTrashFileOperationList::IsTrashing(NSFileSystemPathString(folder + "/" + name)->cf());
          });
        },
        15000, NSMainThreadServeCalls));
    // Cleared before the checks: an ASSERT that ends the test must not leave behind a file that no
    // later cleanup can remove.
    for (const std::string &name : c.fixed) testsupport::SetImmutable(folder + "/" + name, false);
    EXPECT_EQ(NamesIn(folder), c.left);
    EXPECT_EQ(NamesIn(TrashFolder()), c.trashed);
    EXPECT_EQ(Selected(), c.selectedAfter);
    ASSERT_EQ(presenter.shown.size(), c.alerts);
    for (const std::string &name : c.named)
      EXPECT_NE(AlertMessage(presenter, 0).find(name), std::string::npos) << name << " in " << AlertMessage(presenter, 0);
    // The other direction: a file that did go must not be named as one that stayed. The name is
    // looked for in its quotes, since a bare "a" would be found in almost any sentence.
    for (const std::string &name : c.trashed)
      if (c.alerts) {
        EXPECT_EQ(AlertMessage(presenter, 0).find("\u201c" + name + "\u201d"), std::string::npos)
            << Printable(name) << " went, yet is named";
      }
    fs::remove_all(trashRoot);
    Close();
  }
}

TEST_F(SelectionCommands, TheDeleteKeyTrashesTheSelectionAndOtherKeysDoNot) {
  File("a");
  File("b");
  Open();
  Select({"a", "b"});
  // Set back to not handled before each key, so that the check after Delete shows this key's
  // answer and not one left over from an earlier key.
  int32_t status = kSpriteEventNotHandled;
  screen->HandleKeyDown(0, 0x00, ShortString("a"), status);  // type-to-select, nothing trashed
  EXPECT_EQ(NamesIn(folder).size(), 2u);
  // Selected again, because typing "a" picks by title and may have changed the selection.
  Select({"a", "b"});
  status = kSpriteEventNotHandled;
  screen->HandleKeyDown(0, 51, ShortString("\x7f"), status);  // Backspace alone: nothing
  EXPECT_EQ(NamesIn(folder).size(), 2u);
  status = kSpriteEventNotHandled;
  screen->HandleKeyDown(0, 117, ShortString(""), status);  // Delete
  EXPECT_EQ(status, kSpriteEventHandled);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return NamesIn(folder).empty(); }, 15000, NSMainThreadServeCalls));
  EXPECT_EQ(NamesIn(TrashFolder()), (std::set<std::string>{"a", "b"}));
}

// The drag of the selection, where the platform's drag loop is a runner that
// lets it go on the desktop itself, on a trash or nowhere.
TEST_F(SelectionCommands, DraggingTheSelectionMovesItWithinTheDesktopOrTrashesIt) {
  // The runner's answer decides what becomes of files that were not dropped on the desktop: Delete
  // sends them to the trash and None leaves them where they are.
  struct Case {
    const char *what;
    bool dropOnDesktop;
    NSDragOperation ended;  // what the drag answers at its end
    bool moved;
    std::set<std::string> left, trashed;
  } cases[] = {
      {"let go on the desktop: both move together", true, NSDragOperationMove, true, {"a", "b", "c"}, {}},
      {"let go on a trash", false, NSDragOperationDelete, false, {"c"}, {"a", "b"}},
      {"let go nowhere", false, NSDragOperationNone, false, {"a", "b", "c"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove_all(fs::path(TrashFolder()).parent_path());
    for (const char *name : {"a", "b", "c"}) File(name);
    Open();
    // The two objects start 100 points apart across and 50 down, so that a drop which moved each
    // to the pointer, and not both by the same distance, would show.
    ObjectFor(folder + "/a")->SetLocation(CGPointMake(100, 100));
    ObjectFor(folder + "/b")->SetLocation(CGPointMake(200, 150));
    Select({"a", "b"});
    std::vector<std::string> carried;
    bool dropped = false;
    // Called in place of the platform's drag loop while StartSelectionDrag runs. It holds
    // references to this case's locals, so it is taken away again before they go out of scope.
    NSDragging::setDragRunner([&](NSView *source, NSPasteboard *board) {
      // What another program reads: the files, in selection order.
      NSArray *items = board->pasteboardItems();
      for (NSUInteger i = 0; i < items->count(); ++i)
        if (NSString *path = NSPasteboardItemCommonTypes::filePathType(
                static_cast<NSPasteboardItem *>(items->objectAtIndex(i))))
          carried.push_back(fs::path(path->UTF8String()).filename());
      EXPECT_TRUE(TScreenTestAccess::IsDraggingSelection(screen));
      // 300 points right and 100 down of where the press was (window y is up).
      if (c.dropOnDesktop)
        dropped = NSDragging::deliverDrag(source, board, NSMakePoint(105 + 300, 800 - 105 - 100), true) != 0;
      return c.ended;
    });
    // The press was at (105, 105), and the pointer had moved to (110, 110) when the drag began.
    // The drop is at window point (405, 595), which on a canvas 800 high is (405, 205). Measured
    // from the press that is 300 across and 100 down, and takes a from (100, 100) to (400, 200).
    // Measured from the second point it would be 295 and 95.
    EXPECT_TRUE(TScreenTestAccess::StartSelectionDrag(screen, CGPointMake(110, 110), CGPointMake(105, 105)));
    NSDragging::setDragRunner(nullptr);
    EXPECT_EQ(carried, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(TScreenTestAccess::IsDraggingSelection(screen));
    EXPECT_EQ(dropped, c.dropOnDesktop);
    if (c.moved) {
      EXPECT_EQ(ObjectFor(folder + "/a")->GetLocation().x, 400);
      EXPECT_EQ(ObjectFor(folder + "/a")->GetLocation().y, 200);
      EXPECT_EQ(ObjectFor(folder + "/b")->GetLocation().x - ObjectFor(folder + "/a")->GetLocation().x, 100)
          << "the selection keeps its shape";
    } else if (c.trashed.empty()) {
      EXPECT_EQ(ObjectFor(folder + "/a")->GetLocation().x, 100);
    }
    // A trash goes on the trash's workers.
    testsupport::WaitUntil([&] { return NamesIn(folder) == c.left; }, 15000, NSMainThreadServeCalls);
    // The wait's result is not looked at; when it runs out of time, this comparison fails and
    // shows which names are there.
    EXPECT_EQ(NamesIn(folder), c.left);
    EXPECT_EQ(NamesIn(TrashFolder()), c.trashed);
    Close();
  }
}

TEST_F(SelectionCommands, DuplicatingCopiesEverySelectedFileBesideItself) {
  File("a.txt", "first");
  File("b.txt", "second");
  Open();
  Select({"a.txt", "b.txt"});
  screen->DuplicateSelection();
  WaitForOperations(2);
  const std::set<std::string> names = NamesIn(folder);
  ASSERT_EQ(names.size(), 4u);
  for (const std::string &name : names) {
    // The copies' names are left open here. What counts is that there are two more files and that
    // each holds the text of one of the originals.
    if (name == "a.txt" || name == "b.txt") continue;
    const std::string text = testsupport::ReadFile(folder + "/" + name);
    EXPECT_TRUE(text == "first" || text == "second") << name;
  }
}

TEST_F(SelectionCommands, CopyingPutsTheFilesOnTheClipboardAsAFileManagerReadsThem) {
  File("a");
  File("b c");
  Open();
  Select({"a", "b c"});
  screen->CopySelection();
  NSArray *items = NSPasteboard::generalPasteboard()->pasteboardItems();
  ASSERT_EQ(items->count(), 2u);
  const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  // An ASSERT, because the two lines below index the list.
  ASSERT_EQ(mime->urls().size(), 2);
  EXPECT_EQ(mime->urls()[0].toLocalFile().toStdString(), folder + "/a");
  EXPECT_EQ(mime->urls()[1].toLocalFile().toStdString(), folder + "/b c");
  // The file managers' own format: the verb on the first line, then one encoded address per line
  // with no newline at the end. "b c" must appear as "b%20c" here, while the address list above is
  // compared as decoded paths.
  const std::string copied = mime->data("x-special/gnome-copied-files").toStdString();
  EXPECT_EQ(copied, "copy\n" + QUrl::fromLocalFile(QString::fromStdString(folder + "/a")).toEncoded().toStdString() +
                        "\n" + QUrl::fromLocalFile(QString::fromStdString(folder + "/b c")).toEncoded().toStdString());
}

// What a service takes from the selection: the files that still exist,
// added to what the board already holds; nothing to offer without one.
TEST_F(SelectionCommands, ServicesTakeTheSelectedFilesThatExist) {
  File("a");
  File("gone");
  File("b");
  Open();
  // Its object stays until the folder's watch is heard.
  fs::remove(folder + "/gone");
  // A board of its own, so that the test does not touch the clipboard.
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  struct Case {
    std::vector<std::string> selected;
    bool valid;
    std::vector<std::string> written;
  } cases[] = {
      {{}, false, {}},
      {{"gone"}, false, {}},
      {{"b", "gone", "a"}, true, {"b", "a"}},
  };
  // The last case selects b before a, the reverse of the order by name, so that the written list
  // shows that selection order is kept. "gone" between them must drop out without stopping the
  // rest.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selected.size());
    Select(c.selected);
    EXPECT_EQ(TScreenTestAccess::ValidateServiceRequestor(screen, NSPasteboardTypeFileURL, nullptr), c.valid);
    board->clearContents();
    // Stands for what the board already holds. It is written first, so it must still be item 0
    // afterwards, and the selection's files are read from index 1 on.
    NSPasteboardItem *kept = NSPasteboardItem::item();
    kept->setStringForType(S("kept"), NSPasteboardTypeString);
    board->writeObjects(NSArray::arrayWithObject(kept));
    TScreenTestAccess::WriteSelectionToPasteboard(screen, board, NSArray::arrayWithObject(NSPasteboardTypeFileURL));
    std::vector<std::string> written;
    NSArray *items = board->pasteboardItems();
    ASSERT_GE(items->count(), 1u);
    EXPECT_NE(static_cast<NSPasteboardItem *>(items->objectAtIndex(0))->stringForType(NSPasteboardTypeString), nullptr)
        << "the board is not cleared";
    for (NSUInteger i = 1; i < items->count(); ++i)
      if (NSString *path =
              NSPasteboardItemCommonTypes::filePathType(static_cast<NSPasteboardItem *>(items->objectAtIndex(i))))
        written.push_back(fs::path(path->UTF8String()).filename());
    EXPECT_EQ(written, c.written);
  }
}

// A file manager's copy is copied in and its cut moved; while disk
// operations are off (as every request of the dock sets them) the copy is
// refused, the help tag saying why, and the cut still moves.
TEST_F(SelectionCommands, PastingCopiesAFileManagersCopyAndMovesItsCut) {
  Open();
  desktop->Open();  // shown, as a paste finds it
  // Only a copy with disk operations off is refused. The source disappears exactly where the verb
  // is "cut", as that is a move in both settings.
  struct Case {
    const char *verb;
    bool diskOperationsOff;
    bool pasted;
    bool sourceStays;
  } cases[] = {
      {"copy", false, true, true},
      {"cut", false, true, false},
      {"copy", true, false, true},
      {"cut", true, true, false},
  };
  // WaitForOperations takes a running total, so this is raised only for pastes that start an
  // operation. The cases wait for 1, 2, nothing and 3; counting the refused copy would leave the
  // last wait one short for good.
  int operations = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.verb) + (c.diskOperationsOff ? " with disk operations off" : ""));
    TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", c.diskOperationsOff);
    // Each case has its own file name, since the files pasted earlier are still on the desktop.
    // With disk operations off the name has a space, so the encoded address differs from the path.
    const std::string name = std::string(c.verb) + (c.diskOperationsOff ? " off" : "") + ".txt";
    const std::string source = root + "/Elsewhere/" + name;
    testsupport::WriteFile(source, c.verb);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(source));
    auto *mime = new QMimeData;
    // The address list alone does not tell a copy from a cut; the verb in the second format does.
    mime->setUrls({url});
    mime->setData("x-special/gnome-copied-files", QByteArray(c.verb) + "\n" + url.toEncoded());
    // The clipboard takes over the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    NSMainThreadServeCalls();
    StdoutCapture out;
    screen->Paste();
    // Paste only asks for the clipboard. The files are handled when the reading's answer is served
    // here, and only then has a refusal been printed or an operation begun.
    NSMainThreadServeCalls();  // the clipboard's reading comes back
    if (c.pasted) WaitForOperations(++operations);
    EXPECT_EQ(fs::exists(folder + "/" + name), c.pasted);
    EXPECT_EQ(fs::exists(source), c.sourceStays);
    // Compared in both directions: the message must be there for the refused copy and absent for
    // the pastes that went through.
    EXPECT_EQ(out.Text().find("block replacing or copy operations") != std::string::npos, !c.pasted);
    // A refused copy says why, as a refused drop does.
    TTextTag *tag = TContextualHelpTag::Tag();
    EXPECT_EQ(tag && CFStringToStdString(tag->GetText()) == "Not copied: only moves are made here", !c.pasted);
    // Hidden after each case, so that the next one does not find this case's text in the tag.
    TContextualHelpTag::Hide();
  }
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
}

// That many web addresses.
QList<QUrl> Addresses(int count) {
  // Every address is different, so the number of items stays the number asked for.
  QList<QUrl> urls;
  for (int i = 0; i < count; ++i) urls.append(QUrl(QString("https://example.com/%1").arg(i)));
  return urls;
}

// Content on the clipboard becomes a new file only when it can be kept
// whole and is what its kind promises: a web location only of an http or
// https address, a clipping only of text that fits one, and only so many at
// once. The rest writes nothing and the help tag says why.
TEST_F(SelectionCommands, PastedContentMakesOnlyWebLocationsOfWebAddressesAndClippingsThatFit) {
  Open();
  desktop->Open();  // shown, as a paste finds it
  // Content that becomes a new file is not subject to this setting: the web location and the
  // clipping must be made although copies of files are refused.
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", true);
  // A null told means that no message is checked. One refused address is quoted in the message,
  // several are only counted. The five include an http address without a host, one with no scheme
  // and one of over 5000 characters. 101 addresses exceed the limit on new files and 1001 the
  // limit on items read, which has its own message. The long text is 17 << 20 = 17825792
  // characters.
  struct Case {
    const char *what;
    std::function<void(QMimeData *)> fill;
    std::set<std::string> made;
    const char *told;
  } cases[] = {
      {"a web address", [](QMimeData *m) { m->setUrls({QUrl("https://example.com/page")}); }, {"page 1.webloc"}, nullptr},
      {"a script", [](QMimeData *m) { m->setUrls({QUrl("javascript:alert(1)")}); }, {},
       "Not a web address: \"javascript:alert(1)\""},
      {"addresses of other kinds",
       [](QMimeData *m) {
         m->setUrls({QUrl("data:text/plain,hi"), QUrl("smb://host/share"), QUrl("http:relative"), QUrl("x/y"),
                     QUrl("http://example.com/" + QString(5000, 'a'))});
       },
       {}, "Not pasted: 5 are not web addresses"},
      {"more new files than one paste makes", [](QMimeData *m) { m->setUrls(Addresses(101)); }, {},
       "Not pasted: 101 items, at most 100 at once"},
      {"more items than a paste reads", [](QMimeData *m) { m->setUrls(Addresses(1001)); }, {},
       "Not pasted: over 1000 items on the clipboard"},
      {"a short text", [](QMimeData *m) { m->setText("Dear reader"); }, {"Dear reader 1.textClipping"}, nullptr},
      {"a text larger than a clipping holds", [](QMimeData *m) { m->setText(QString(17 << 20, 'x')); }, {},
       "Not pasted: too large for a clipping"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Files made by earlier cases stay in the folder, so each case counts only names that were not
    // there before it.
    const std::set<std::string> before = NamesIn(folder);
    auto *mime = new QMimeData;
    c.fill(mime);
    QGuiApplication::clipboard()->setMimeData(mime);
    NSMainThreadServeCalls();
    StdoutCapture out;
    screen->Paste();
    NSMainThreadServeCalls();
    std::set<std::string> made;
    // Names beginning with "._" are the companion files that carry a file's extra attributes; they
    // are not counted as pasted items.
    for (const std::string &name : NamesIn(folder))
      if (!before.count(name) && name.rfind("._", 0) != 0) made.insert(name);
    EXPECT_EQ(made, c.made);
    if (c.told) {
      EXPECT_NE(out.Text().find(c.told), std::string::npos) << out.Text();
      // An ASSERT, since the next line reads the tag's text.
      ASSERT_NE(TContextualHelpTag::Tag(), nullptr) << "no help tag";
      EXPECT_EQ(CFStringToStdString(TContextualHelpTag::Tag()->GetText()), c.told);
    }
  }
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
}

// What the clipboard held arrives after the paste was asked for: a desktop
// closed meanwhile, or replaced on the canvas, takes nothing of it; the next
// paste into a shown desktop works.
TEST_F(SelectionCommands, AClipboardReadForADesktopNoLongerShownIsDropped) {
  Open();
  desktop->Open();
  auto *mime = new QMimeData;
  mime->setUrls({QUrl("https://example.com/late")});
  QGuiApplication::clipboard()->setMimeData(mime);
  NSMainThreadServeCalls();
  const std::set<std::string> before = NamesIn(folder);
  const std::string otherFolder = root + "/Other";
  fs::create_directories(otherFolder);
  // Has a folder of its own, so that content landing on the wrong desktop can be told from content
  // landing on neither. It gets the canvas only in the second case.
  TDesktop *other = TDesktop::Create(S(otherFolder));
  struct Case {
    const char *what;
    std::function<void()> meanwhile;
  } cases[] = {
      {"closed", [&] { desktop->Close(); }},
      {"replaced by another shown desktop",
       [&] {
         other->SetScreen(screen);
         other->Load();
         other->Open();
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The reading has been asked for but its answer is not served yet. The change of desktop comes
    // in between, and only the call after it lets the answer arrive.
    screen->Paste();
    c.meanwhile();
    NSMainThreadServeCalls();
    EXPECT_EQ(NamesIn(folder), before);
    EXPECT_TRUE(NamesIn(otherFolder).empty());
    other->Close();
    // Puts the first desktop back on the canvas and shows it, so that the next case and the final
    // paste start from the same state.
    screen->SetDesktop(desktop);
    desktop->Open();
  }
  other->Release();
  // The clipboard still holds the same address. That it now makes a file shows that the earlier
  // pastes were dropped for the change of desktop and not for their content.
  screen->Paste();
  NSMainThreadServeCalls();
  EXPECT_TRUE(NamesIn(folder).count("late 1.webloc"));
}

// Pasted files come where the pointer was as the user pasted: the clipboard
// is read in the background, and the pointer may have moved on by the time
// the other program has handed it over.
TEST_F(SelectionCommands, PastedFilesComeWhereThePointerWasAsTheUserPasted) {
  Open();
  desktop->Open();  // shown, as a paste finds it
  // With the grid on, the file would be moved to the middle of a cell and the pointer's position
  // could not be checked.
  desktop->SetSnapToGrid(false);
  const std::string source = root + "/Elsewhere/pointed.txt";
  testsupport::WriteFile(source, "p");
  auto *mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(source))});
  QGuiApplication::clipboard()->setMimeData(mime);
  NSMainThreadServeCalls();
  // The paste is asked for with the pointer at (300, 250), and the pointer is at (60, 60) before
  // the answer is served. A position read too late would put the file near the second point.
  screen->SetCursorLocation(CGPointMake(300, 250));
  screen->Paste();
  screen->SetCursorLocation(CGPointMake(60, 60));
  NSMainThreadServeCalls();  // the clipboard's reading comes back
  WaitForOperations(1);
  TFileSystemObject *pasted = ObjectFor(folder + "/pointed.txt");
  ASSERT_NE(pasted, nullptr);
  // The middle of the frame is compared, not its corner: the file is centred on the pointer, with
  // 2 points allowed for rounding.
  const CGRect frame = pasted->GetFrame();
  EXPECT_NEAR(CGRectGetMidX(frame), 300, 2) << "where the pointer was as the user pasted";
  EXPECT_NEAR(CGRectGetMidY(frame), 250, 2) << "where the pointer was as the user pasted";
}

TEST_F(SelectionCommands, CleanUpPutsTheArrangeableObjectsOnTheGrid) {
  File("a");
  File("b");
  File("c");
  Open();
  // Off, so that SetLocation leaves the objects at the uneven spots below and only the commands
  // align them.
  desktop->SetSnapToGrid(false);
  std::vector<TFileSystemObject *> objects = {ObjectFor(folder + "/a"), ObjectFor(folder + "/b"),
                                              ObjectFor(folder + "/c")};
  const CGPoint spots[] = {{37, 211}, {413, 29}, {250, 333}};
  for (size_t i = 0; i < objects.size(); ++i) objects[i]->SetLocation(spots[i]);
  // Centred in the grid cell under its centre.
  auto aligned = [&](TFileSystemObject *object) {
    // The cell is looked up from the object's own centre, so this asks whether the object is
    // centred in whichever cell it lies, not whether it went to a particular one. Less than one
    // point of difference is allowed for rounding.
    const CGRect frame = object->GetFrame();
    const CGRect cell = desktop->FindCellAtPoint(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
    return std::abs(CGRectGetMidX(frame) - CGRectGetMidX(cell)) < 1 &&
           std::abs(CGRectGetMidY(frame) - CGRectGetMidY(cell)) < 1;
  };
  // The selection alone first, then everything.
  Select({"a"});
  screen->CleanUpSelection();
  // Positions are read only after a second of frames, when objects that are still moving have
  // arrived.
  testsupport::AdvanceInFrames(1.0);
  EXPECT_TRUE(aligned(objects[0]));
  EXPECT_FALSE(aligned(objects[1]));
  // With the selection gone, CleanUp has to arrange all three, including b, which the step before
  // had to leave alone.
  screen->ClearSelection();
  screen->CleanUp(nullptr);
  testsupport::AdvanceInFrames(1.0);
  for (TFileSystemObject *object : objects) EXPECT_TRUE(aligned(object)) << CFStringToStdString(object->GetPath());
  // The background menu's "Clean Up" does the same.
  objects[2]->SetLocation(CGPointMake(251, 334));
  // The entry is found by its title. If there were none, nothing would be performed and c would
  // stay at (251, 334), so the last check would fail.
  NSMenu *menu = new TContextualDesktopMenu(desktop);
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    if (menu->itemAtIndex(i)->title()->isEqualToString(S("Clean Up"))) menu->itemAtIndex(i)->performAction();
  menu->release();
  testsupport::AdvanceInFrames(1.0);
  EXPECT_TRUE(aligned(objects[2]));
}

TEST_F(SelectionCommands, ANewFolderWithTheSelectionTakesItsMovableFiles) {
  File("a");
  File("b");
  File("c");
  Open();
  Select({"a", "b"});
  screen->NewFolderWithSelection(nullptr);
  // One move for each of the two selected files.
  WaitForOperations(2);
  // The new folder's name is not known beforehand. It is the only folder here, as the test itself
  // writes plain files only.
  std::string made;
  for (const std::string &name : NamesIn(folder))
    if (fs::is_directory(folder + "/" + name)) made = name;
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(NamesIn(folder + "/" + made), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(fs::exists(folder + "/c"));
}

TEST_F(SelectionCommands, CommandsByNameAndTheirValidation) {
  File("a");
  File("b");
  Open();
  // Makes an item that carries the given command name in its selector. The empty method is there
  // because SEL needs a member to point to; the validation goes by the name. The caller releases
  // the item.
  auto item = [](const char *action) {
    struct Holder : NSObject {
      void act(NSObject *) {}
    };
    return new NSMenuItem(NSString::string(), SEL(&Holder::act, action), NSString::string());
  };
  // A new folder needs at least two selected files and a new group is refused for one as well,
  // while one file is enough for the trash. An empty selection offers nothing to trash.
  struct Case {
    const char *action;
    std::vector<std::string> selected;
    bool enabled;
  } cases[] = {
      {"newFolderWithSelection:", {"a", "b"}, true},
      {"newFolderWithSelection:", {"a"}, false},
      {"newGroupWithSelection:", {"a"}, false},
      {"moveToTrash:", {"a"}, true},
      {"moveToTrash:", {}, false},
      {"duplicate:", {"a", "b"}, true},
  };
  for (const Case &c : cases) {
    Select(c.selected);
    NSMenuItem *menuItem = item(c.action);
    EXPECT_EQ(screen->ValidateSelectionForMenuItem(menuItem), c.enabled) << c.action << " " << c.selected.size();
    menuItem->release();
  }
  // A file gone from under its object cannot be trashed any more.
  Select({"a"});
  // The object is still on the desktop and selected, so the validation has to look at the disk to
  // refuse.
  fs::remove(folder + "/a");
  NSMenuItem *trash = item("moveToTrash:");
  EXPECT_FALSE(screen->ValidateSelectionForMenuItem(trash));
  trash->release();
  // "moveToTrash:" goes to the objects themselves.
  Select({"b"});
  // The command is given by name, without a menu item, and must still reach the trash. Only b is
  // expected there, since a was removed directly.
  screen->ProcessSelectionCommand("moveToTrash:");
  testsupport::WaitUntil([&] { return !NamesIn(TrashFolder()).empty(); }, 15000, NSMainThreadServeCalls);
  EXPECT_EQ(NamesIn(TrashFolder()), (std::set<std::string>{"b"}));
}

}  // namespace selectioncommandstest

namespace selectioncommandstest {

// The titles a menu shows, without separators and hidden items.
std::vector<std::string> Titles(NSMenu *menu) {
  // Titles keep the menu's order, and the tests compare them in that order. The entries of
  // submenus are not listed, only the titles that open them.
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    if (!item->isSeparatorItem() && !item->isHidden()) titles.push_back(item->title()->UTF8String());
  }
  return titles;
}

TEST_F(SelectionCommands, TheMenusOfOneFileAndOfASelection) {
  File("a.txt");
  File("b.txt");
  fs::create_symlink(folder + "/a.txt", folder + "/link");
  Open();
  // With disk operations off, the entries to compress, duplicate and make an alias are missing,
  // while moving to the trash stays. "Show Original" is expected for the link alone and where the
  // link was selected first, but not where it comes last. The counts in the titles are the size of
  // the selection.
  struct Case {
    std::vector<std::string> selected;
    bool diskOperationsOff;
    std::vector<std::string> titles;
  } cases[] = {
      {{"a.txt"},
       false,
       {"Open", "Open With", "Move to Trash", "Compress", "Duplicate", "Make Alias", "Quick Look", "Reveal", "Label",
        "Copy"}},
      {{"a.txt"}, true, {"Open", "Open With", "Move to Trash", "Quick Look", "Reveal", "Label", "Copy"}},
      {{"link"},
       true,
       {"Open", "Open With", "Show Original", "Move to Trash", "Quick Look", "Reveal", "Label", "Copy"}},
      {{"a.txt", "b.txt"},
       false,
       {"New Folder with Selection (2 items)", "New Group with Selection (2 items)",
        "New Container with Selection (2 items)", "Open", "Open With",
        "Move to Trash", "Compress 2 Items", "Duplicate", "Make Alias", "Quick Look", "Copy 2 Items", "Rename 2 Items",
        "Clean Up Selection"}},
      {{"a.txt", "b.txt", "link"},
       true,
       {"New Folder with Selection (3 items)", "New Group with Selection (3 items)",
        "New Container with Selection (3 items)", "Open", "Open With",
        "Move to Trash", "Quick Look", "Copy 3 Items", "Rename 3 Items", "Clean Up Selection"}},
      {{"link", "a.txt"},
       false,
       {"New Folder with Selection (2 items)", "New Group with Selection (2 items)",
        "New Container with Selection (2 items)", "Open", "Open With",
        "Show Original", "Move to Trash", "Compress 2 Items", "Duplicate", "Make Alias", "Quick Look", "Copy 2 Items",
        "Rename 2 Items", "Clean Up Selection"}},
  };
  for (const Case &c : cases) {
    TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", c.diskOperationsOff);
    Select(c.selected);
    NSMenu *menu;
    // A single file's object makes its own menu. Several files share a selection menu, which has
    // to be built before its entries are read. Either way the menu is released below.
    if (c.selected.size() == 1) {
      menu = ObjectFor(folder + "/" + c.selected[0])->AllocateContextualMenu();
    } else {
      auto *selection = new TContextualSelectionMenu(screen->GetSelection());
      selection->build();
      menu = selection;
    }
    std::vector<std::string> titles = Titles(menu);
    // Whether "Get Info" shows depends on the machine's file manager.
    titles.erase(std::remove(titles.begin(), titles.end(), "Get Info"), titles.end());
    EXPECT_EQ(titles, c.titles) << c.selected.size() << " selected, disk operations off: " << c.diskOperationsOff;
    menu->release();
  }
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
}

TEST_F(SelectionCommands, TheSelectionMenuActsOnTheWholeSelection) {
  File("a.txt");
  File("b.txt");
  File("c.txt");
  Open();
  Select({"a.txt", "b.txt"});
  auto *menu = new TContextualSelectionMenu(screen->GetSelection());
  menu->build();
  // Found by its command's name, as the titles of a selection's menu can change with the number of
  // files.
  menu->itemWithActionName("moveToTrash:")->performAction();
  menu->release();
  testsupport::WaitUntil([&] { return NamesIn(folder).size() == 1; }, 15000, NSMainThreadServeCalls);
  EXPECT_EQ(NamesIn(TrashFolder()), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"c.txt"}));
}

TEST_F(SelectionCommands, TheRenamePanelAsksAboutExtensionsAndNamesEveryFile) {
  // The first answer goes to the confirmation and the second to the question about extensions; 0
  // is the default button and 1 the other. What 0 does depends on the question: it adds or changes
  // the extension, but where the typed name has none it keeps the old ones. Numbers run separately
  // for each extension, so a.txt and b become "Trip 1.txt" and "Trip 1" when b keeps its name
  // bare, but "Trip 1.txt" and "Trip 2.txt" when it gets the extension. Empty names, bare
  // extensions and names with a slash ask nothing and rename nothing.
  struct Case {
    std::vector<std::string> files;
    std::string typed;
    std::vector<CFOptionFlags> answers;  // the confirmation, then an extension question
    size_t questions;
    std::set<std::string> names;
    const char *returnKey = nullptr;  // the last question's button of the Return key
  } cases[] = {
      {{"a.txt", "b.txt"}, "Trip.txt", {0}, 1, {"Trip 1.txt", "Trip 2.txt"}},
      {{"a.txt", "b"}, "Trip.txt", {0, 0}, 2, {"Trip 1.txt", "Trip 2.txt"}},           // "Add"
      {{"a.txt", "b"}, "Trip.txt", {0, 1}, 2, {"Trip 1.txt", "Trip 1"}},               // "Keep Original"
      {{"a.txt", "b.jpg"}, "Trip.png", {0, 1}, 2, {"Trip 1.txt", "Trip 1.jpg"}},       // kept
      {{"a.txt", "b.jpg"}, "Trip.png", {0, 0}, 2, {"Trip 1.png", "Trip 2.png"}},       // changed
      {{"a.TXT", "b.txt"}, "Trip.txt", {0, 1}, 2, {"Trip 1.TXT", "Trip 1.txt"}},       // case counts
      {{"a.txt", "b.txt"}, "Trip", {0, 1}, 2, {"Trip 1", "Trip 2"}, "Keep Original"},  // "Remove"
      {{"a.txt", "b.txt"}, "Trip", {0, 0}, 2, {"Trip 1.txt", "Trip 2.txt"}, "Keep Original"},  // Return
      {{"a.txt", "b.txt"}, "Trip", {1}, 1, {"a.txt", "b.txt"}},                        // "Cancel"
      {{"a.txt", "b.txt"}, "", {}, 0, {"a.txt", "b.txt"}},
      {{"a.txt", "b.txt"}, ".txt", {}, 0, {"a.txt", "b.txt"}},
      {{"a.txt", "b.txt"}, "x/y.txt", {}, 0, {"a.txt", "b.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed + " over " + c.files[0] + ", " + c.files[1]);
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string &name : c.files) File(name);
    Open();
    Select(c.files);
    CFUserNotificationScriptedPresenter presenter;
    // Must be set before rename runs, as the panel's questions are answered from this list in
    // order.
    presenter.responses.assign(c.answers.begin(), c.answers.end());
    TRenameSelectionController *panel = TRenameSelectionController::controllerWithObjects(screen->GetSelection());
    // Loads the panel's controls; renameField is null until then and is written to below.
    panel->view();
    screen->ClearSelection();  // the panel keeps its own list
    panel->renameField->setStringValue(
        NSString::fromCF(static_cast<CFStringRef>(TObjectUnit::CFAutorelease(CFStringCreateWithBytes(
            nullptr, reinterpret_cast<const UInt8 *>(c.typed.data()), CFIndex(c.typed.size()), kCFStringEncodingUTF8,
            false)))));
    // Asks its questions and renames before it returns, so the names are checked without waiting.
    panel->rename(nullptr);
    EXPECT_EQ(presenter.shown.size(), c.questions);
    EXPECT_EQ(NamesIn(folder), c.names);
    // Looks at the last alert only. For a typed name without an extension, the Return key must
    // stand for keeping the extensions, so that pressing it without reading loses none.
    if (c.returnKey && !presenter.shown.empty()) {
      auto title = static_cast<CFStringRef>(
          CFDictionaryGetValue(presenter.shown.back(), kCFUserNotificationDefaultButtonTitleKey));
      EXPECT_STREQ(title ? NSString::fromCF(title)->UTF8String() : "", c.returnKey);
    }
    // The next case empties the folder and opens the desktop again, so this one has to be closed
    // first.
    Close();
  }
}

TEST_F(SelectionCommands, TheRenamePanelOffersTheFirstExtension) {
  File("a");
  File("b.txt");
  File("c.jpg");
  Open();
  Select({"a", "b.txt", "c.jpg"});
  TRenameSelectionController *panel = TRenameSelectionController::controllerWithObjects(screen->GetSelection());
  // Before view() is called the field does not exist yet.
  EXPECT_EQ(std::string(panel->renameField ? "" : "not loaded"), "not loaded");
  panel->view();
  // The offer comes from b.txt, the first selected file that has an extension, although a comes
  // first in the selection.
  EXPECT_STREQ(panel->renameField->stringValue()->UTF8String(), ".txt");
  // Of the three files, b.txt and c.jpg have an extension and a has none; the two counts together
  // make up the whole selection.
  EXPECT_EQ(panel->countObjectsWithExtension(), 2);
  EXPECT_EQ(panel->countObjectsWithoutExtension(), 1);
  EXPECT_FALSE(panel->isShown());
  // The popover shows the field and the button, at the size they take.
  NSView *content = panel->view();
  EXPECT_EQ(panel->renameField->superview(), content);
  EXPECT_EQ(panel->renameButton->superview(), content);
  // The popover must be exactly as large as its content, and that large enough to hold the
  // button's right edge and the field's top edge, or the controls would be cut off.
  const NSSize size = panel->popover()->contentSize();
  EXPECT_EQ(size.width, content->frame().size.width);
  EXPECT_EQ(size.height, content->frame().size.height);
  EXPECT_GE(size.width, NSMaxX(panel->renameButton->frame()));
  EXPECT_GE(size.height, NSMaxY(panel->renameField->frame()));
}

}  // namespace selectioncommandstest
