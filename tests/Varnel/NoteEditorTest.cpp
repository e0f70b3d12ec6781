// Note items and the note editor: rich text keeps its styles through an
// edit, plain text is saved back in the encoding it was read in, closing an
// unedited note writes nothing, a failed save keeps the text, the edits and
// the window, loading another note saves the shown one first, an unreadable
// note opens read-only, and one editor serves every note.

#include <AppKit/NSAlert.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <CoreText/Private/CTRichText.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextEdit>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "UNoteItem.h"
#include "UScreen.h"
#include "UTextEditor_2.h"
#include "TestStrings.h"

namespace fs = std::filesystem;

namespace {

// A null string becomes "(nil)", since building a std::string from a null pointer is undefined; a
// missing text then shows up as a readable mismatch.
std::string NoteText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

// What the user types at the end of the text.
void Type(TTextEditorWindowController *editor, const std::string &text) {
  // The text goes in through the Qt widget behind the text view, as keyboard input would change
  // it, and not through the controller. The cast is unchecked, so it relies on the view's platform
  // widget being a QTextEdit.
  auto *edit = static_cast<QTextEdit *>(editor->textView()->platformWidget());
  QTextCursor cursor = edit->textCursor();
  // textCursor() hands out a copy, so moving it has no effect on the widget until setTextCursor()
  // puts it back.
  cursor.movePosition(QTextCursor::End);
  edit->setTextCursor(cursor);
  edit->insertPlainText(QString::fromStdString(text));
}

// The file's identity and time: a write of any kind changes them.
std::string Stamp(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "missing";
  // The inode changes when a new file is renamed over the old one, the modification time when the
  // file is rewritten in place. The parts are joined just to be compared for equality, for example
  // "81:1700000000.250:5" for a five-byte file. It works for a folder too.
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_size);
}

// Limits the size of the files this process writes while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write fails with an error instead, so this comes before the limit is lowered.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Lowering the soft limit alone leaves the hard one as it was, so an unprivileged process may
    // raise the soft limit again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // Undone in reverse: the limit goes back up before the signal gets its earlier handler again,
    // so no write meets the low limit with the signal active.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

// Each test gets its own scratch folder and an autorelease pool that outlasts TearDown. Tests open
// notes with Open and end them with Close, and TearDown closes what a failed assertion left
// behind, so that the shared editor doesn't carry over into the next test.
class NoteEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("notes");
    // Both preferences are set afresh for each test, because ThePreferencesSetTheBarAndTheFloating
    // changes them and does not put them back.
    TScreen::Preferences()->SetBooleanValue("noteEditorHasInspectorBar", true);
    TScreen::Preferences()->SetBooleanValue("noteEditorFloatsAboveOtherWindows", false);
  }
  void TearDown() override {
    // Whatever a test left open goes without saving.
    if (TTextEditorWindowController *editor = TTextEditorWindowController::sharedController()) {
      // The pool drains at the end of this block, so the closed editor is gone before the check
      // below that no shared controller remains.
      NSAutoreleasePool turn;
      editor->window()->close();
    }
    EXPECT_EQ(TTextEditorWindowController::sharedController(), nullptr);
  }
  // Opens the note as a click does.
  TTextEditorWindowController *Open(const std::string &path) {
    // The path is set before Initialize. The item is released as soon as the note is open, so the
    // editor has to live on without it. The result is null when no editor came up, which callers
    // check before they use it.
    TNoteItem *item = TNoteItem::Allocate();
    item->SetPath(S(path));
    item->Initialize();
    EXPECT_TRUE(item->HandleOpen());
    item->Release();
    return TTextEditorWindowController::sharedController();
  }
  // Closes as the window's close button does; false when the window stayed.
  bool Close(TTextEditorWindowController *editor) {
    NSAutoreleasePool turn;  // the closed editor goes with it
    editor->window()->performClose(nullptr);
    // Closing is judged by the shared controller no longer being this editor. The pool above still
    // holds the closed editor here, so its window can be asked about on the next line. After a
    // true result the caller must not touch the pointer again; after false it stays usable, as the
    // failed save test shows.
    const bool closed = TTextEditorWindowController::sharedController() != editor;
    EXPECT_EQ(closed, !editor->window()->isVisible());
    return closed;
  }
  NSAutoreleasePool pool;
  std::string folder;
};

TEST_F(NoteEditor, RichTextKeepsItsStylesThroughAnEdit) {
  const std::string path = folder + "/Styled.rtf";
  testsupport::WriteFile(path,
                         "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\fmodern Courier;}"
                         "{\\colortbl;\\red255\\green0\\blue0;}\\qc"
                         "\\f0\\fs28\\b Bold\\b0  {\\f1\\i\\cf1 red \\u8364?uro}\\par {\\ul under\\} brace}}");
  TTextEditorWindowController *editor = Open(path);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(NoteText(editor->textView()->string()), "Bold red \xE2\x82\xACuro\nunder} brace");
  EXPECT_TRUE(editor->textView()->isRichText());
  EXPECT_TRUE(editor->textView()->usesInspectorBar());
  // Braces and the backslash are RTF's own syntax, so this edit comes back intact only if the
  // writer escapes them.
  Type(editor, " {more}\\");
  EXPECT_TRUE(editor->isDirty());
  ASSERT_TRUE(Close(editor));

  const std::string saved = testsupport::ReadFile(path);
  CTRichText rich;
  // The saved file is parsed again instead of being compared byte for byte, so the writer may lay
  // out its RTF as it likes as long as the meaning holds.
  ASSERT_TRUE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(saved.data()), saved.size(), rich)) << saved;
  std::string text;
  for (const CTRichRun &run : rich.runs) text += run.text;
  EXPECT_EQ(text, "Bold red \xE2\x82\xACuro\nunder} brace {more}\\");
  EXPECT_EQ(rich.alignment, CTTextAlignment::Center);
  // Finds the first run that contains the whole part, or null. The pointers lead into rich.runs,
  // so rich must not change while they are in use.
  auto runWith = [&rich](const std::string &part) -> const CTRichRun * {
    for (const CTRichRun &run : rich.runs)
      if (run.text.find(part) != std::string::npos) return &run;
    return nullptr;
  };
  // "uro" follows the escaped euro sign, so finding the style there shows that it carries on past
  // the escape.
  const CTRichRun *bold = runWith("Bold"), *red = runWith("uro"), *under = runWith("under");
  ASSERT_TRUE(bold && red && under) << saved;
  EXPECT_TRUE(bold->bold);
  EXPECT_EQ(bold->size, 14);
  EXPECT_EQ(bold->family, "Helvetica");
  EXPECT_TRUE(red->italic && red->hasColor && !red->bold);
  EXPECT_EQ(red->family, "Courier");
  // Colour parts run from 0 to 1 here: the 255 in the file's colour table reads as 1.
  EXPECT_EQ(red->color[0], 1);
  EXPECT_EQ(red->color[1], 0);
  EXPECT_TRUE(under->underline);
}

TEST_F(NoteEditor, PlainTextIsSavedBackInTheEncodingItWasReadIn) {
  // In the first case \xE9 followed by a space is not valid UTF-8, and \x80, \x93 and \x94 are the
  // euro sign and curly quotes in code page 1252. The typed letters arrive as the UTF-8 pair C3 A9
  // and must be saved as the single byte E9. A UTF-8 mark is dropped on saving, while the UTF-16
  // one stays.
  const struct {
    const char *what;
    // The UTF-16 texts contain zero bytes, so they are built with explicit lengths, 6 bytes before
    // the edit and 8 after. The literals are split after a mark because a hex escape would
    // otherwise swallow the letter a.
    std::string bytes, typed, saved;
    NSStringEncoding encoding;
  } cases[] = {
      {"Windows Latin 1", "caf\xE9 \x80 \x93quoted\x94", " \xC3\xA9t\xC3\xA9", "caf\xE9 \x80 \x93quoted\x94 \xE9t\xE9",
       NSWindowsCP1252StringEncoding},
      {"UTF-8", "caf\xC3\xA9", "!", "caf\xC3\xA9!", NSUTF8StringEncoding},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" "abc", "d", "abcd", NSUTF8StringEncoding},
      {"UTF-16 with a mark", std::string("\xFF\xFE" "a\0b\0", 6), "c", std::string("\xFF\xFE" "a\0b\0c\0", 8),
       NSUnicodeStringEncoding},
      {"empty", "", "new", "new", NSUTF8StringEncoding},
  };
  for (const auto &c : cases) {
    // The cases share one path, which works because each closes its editor before the next one
    // writes the file.
    const std::string path = folder + "/note.txt";
    testsupport::WriteFile(path, c.bytes);
    TTextEditorWindowController *editor = Open(path);
    ASSERT_NE(editor, nullptr) << c.what;
    EXPECT_EQ(editor->encoding(), c.encoding) << c.what;
    EXPECT_FALSE(editor->textView()->isRichText()) << c.what;
    Type(editor, c.typed);
    ASSERT_TRUE(Close(editor)) << c.what;
    EXPECT_EQ(testsupport::ReadFile(path), c.saved) << c.what;
  }
}

TEST_F(NoteEditor, ClosingWithoutEditsWritesNothing) {
  // The unreadable note is a folder with a note's name: reading it as a file fails even for root,
  // whom file permissions would not stop.
  const std::string plain = folder + "/plain.txt", rich = folder + "/rich.rtf", unreadable = folder + "/folder.txt";
  testsupport::WriteFile(plain, "plain");
  testsupport::WriteFile(rich, "{\\rtf1 rich}");
  fs::create_directories(unreadable);
  for (const std::string &path : {plain, rich, unreadable}) {
    // Taken before the note opens, so a write during opening would be noticed as well as one
    // during closing.
    const std::string before = Stamp(path);
    StdoutCapture output;
    TTextEditorWindowController *editor = Open(path);
    ASSERT_NE(editor, nullptr) << path;
    // Read now, because the editor is gone once Close succeeds.
    const bool readOnly = editor->isReadOnly();
    ASSERT_TRUE(Close(editor)) << path;
    EXPECT_EQ(Stamp(path), before) << path;
    EXPECT_EQ(readOnly, path == unreadable) << path;
    if (path == unreadable) {
      EXPECT_NE(output.Text().find("Warning: cannot read the note " + path), std::string::npos);
    }
  }
}

// The write fails for want of room (a file size limit, which holds for root
// too): the text, the edits and the window stay, and a sheet says why.
TEST_F(NoteEditor, AFailedSaveKeepsTheTextAndTheWindow) {
  const std::string path = folder + "/keep.txt";
  testsupport::WriteFile(path, "short");
  TTextEditorWindowController *editor = Open(path);
  ASSERT_NE(editor, nullptr);
  Type(editor, std::string(200, 'x'));
  {
    StdoutCapture output;
    {
      // The edited note is 205 bytes, far above 16, while the old "short" fits. Had the save
      // written over the file in place, up to 16 bytes of the new text would be there instead of
      // "short".
      FileSizeLimit limit(16);
      EXPECT_FALSE(Close(editor));
    }
    EXPECT_NE(output.Text().find("Warning: cannot save the note " + path), std::string::npos);
  }
  EXPECT_TRUE(editor->window()->isVisible());
  EXPECT_TRUE(editor->isDirty());
  ASSERT_NE(editor->saveAlert(), nullptr);
  EXPECT_EQ(testsupport::ReadFile(path), "short") << "the old file survives";
  EXPECT_EQ(NoteText(editor->textView()->string()), "short" + std::string(200, 'x'));

  // Another note does not take its place while it cannot be saved.
  testsupport::WriteFile(folder + "/other.txt", "other");
  {
    StdoutCapture quiet;
    FileSizeLimit limit(16);
    // loadFile has to save the edited note first; as that fails, it returns false and the editor
    // keeps its path.
    EXPECT_FALSE(editor->loadFile(S(folder + "/other.txt")));
  }
  EXPECT_EQ(NoteText(editor->textFilePath()), path);

  // With room again, "Keep Editing" and a second close save.
  editor->saveAlert()->dismissWithResponse(NSAlertFirstButtonReturn);
  EXPECT_EQ(editor->saveAlert(), nullptr);
  ASSERT_TRUE(Close(editor));
  EXPECT_EQ(testsupport::ReadFile(path), "short" + std::string(200, 'x'));
}

TEST_F(NoteEditor, OneEditorServesEveryNoteAndSavesTheShownOneFirst) {
  const std::string first = folder + "/First.txt", second = folder + "/Second.txt";
  testsupport::WriteFile(first, "one");
  testsupport::WriteFile(second, "two");
  TTextEditorWindowController *editor = Open(first);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(NoteText(editor->window()->title()), "First.txt");
  EXPECT_EQ(Open(first), editor) << "the same note again: the same window";
  Type(editor, "+");
  EXPECT_EQ(Open(second), editor) << "another note: the same window";
  EXPECT_EQ(NoteText(editor->textFilePath()), second);
  EXPECT_EQ(testsupport::ReadFile(first), "one+") << "the shown note was saved first";
  EXPECT_FALSE(editor->isDirty()) << "the new note is unedited";
  // Taken after the second note has loaded, so it shows that closing the editor leaves this note
  // alone, although the same editor had edits to the first.
  const std::string before = Stamp(second);
  ASSERT_TRUE(Close(editor));
  EXPECT_EQ(Stamp(second), before);
}

TEST_F(NoteEditor, ThePreferencesSetTheBarAndTheFloating) {
  const std::string plain = folder + "/plain.txt", rich = folder + "/rich.rtf";
  testsupport::WriteFile(plain, "plain");
  testsupport::WriteFile(rich, "{\\rtf1 rich}");
  // The bar needs both the preference and rich text: the plain note shows none with the preference
  // on, and the rich note none with it off. Floating follows its preference for either kind.
  const struct {
    bool bar, floats;
    std::string path;
    bool showsBar;
  } cases[] = {{true, false, rich, true}, {true, true, plain, false}, {false, true, rich, false}};
  for (const auto &c : cases) {
    // Set before Open, and each case closes its editor, so the next one starts with a new
    // controller under its own preferences.
    TScreen::Preferences()->SetBooleanValue("noteEditorHasInspectorBar", c.bar);
    TScreen::Preferences()->SetBooleanValue("noteEditorFloatsAboveOtherWindows", c.floats);
    TTextEditorWindowController *editor = Open(c.path);
    ASSERT_NE(editor, nullptr);
    auto *edit = static_cast<QTextEdit *>(editor->textView()->platformWidget());
    const QWidget *bar = edit->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    bool barShown = false;
    for (QObject *child : edit->children())
      if (child->inherits("QToolBar")) barShown = !static_cast<QWidget *>(child)->isHidden();
    (void)bar;
    EXPECT_EQ(barShown, c.showsBar) << c.path;
    EXPECT_EQ(editor->window()->level(), c.floats ? NSFloatingWindowLevel : NSNormalWindowLevel) << c.path;
    ASSERT_TRUE(Close(editor));
  }
}

TEST(NoteItems, TheClassIsFoundByItsNameAndShowsNoPreview) {
  NSAutoreleasePool pool;
  const TObjectClass *cls = TObjectUnit::FindClass(ShortString("TNoteItem"));
  ASSERT_NE(cls, nullptr);
  EXPECT_TRUE(cls->InheritsFrom(TFileItem::StaticClass()));
  auto *item = dynamic_cast<TNoteItem *>(cls->Allocate());
  ASSERT_NE(item, nullptr);
  // The test creates no such file, as the name comes from the path. Just the last extension is
  // dropped, so "Shopping.list.rtf" shows as "Shopping.list".
  item->SetPath(S("/tmp/Shopping.list.rtf"));
  item->Initialize();
  EXPECT_EQ(NoteText(item->GetDisplayName()), "Shopping.list");
  EXPECT_FALSE(item->HasPreview());
  item->Release();
  EXPECT_NE(TObjectUnit::FindClass(ShortString("TWebLocationItem")), nullptr);
}

}  // namespace
