// Note items and the note editor: what is typed reaches the file soon after
// typing pauses (and a save that fails says so above the text), rich text
// keeps its styles through an edit, plain text is saved back byte for byte where it was not edited (line
// ends, encoding, bytes of every kind), a note it cannot show faithfully or
// that is too large opens read-only and says why, closing an unedited note
// writes nothing, a failed save keeps the text, the edits and the window,
// loading another note saves the shown one first, an unreadable note opens
// read-only, an RTF package is saved into its text file, and one editor
// serves every note.

#include <AppKit/NSAlert.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreText/Private/CTRichText.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSEditedTextFile.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlantedLinks.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "Items/UNoteItem.h"
#include "DockSupport/UScreen.h"
#include "Windows/TTextEditorWindowController.h"
#include "TestStrings.h"

// The editor's unsaved state, whether and why it is read-only and its failed
// save's sheet, which its own code alone reads otherwise.
class TTextEditorWindowControllerTestAccess {
 public:
  using Editor = TTextEditorWindowController;
  static bool isDirty(const Editor *editor) { return editor->dirty_; }
  static bool isReadOnly(const Editor *editor) { return editor->readOnly_; }
  // As the line above the text says ("" when editable).
  static const std::string &readOnlyReason(const Editor *editor) { return editor->readOnlyReason_; }
  // The sheet that tells why a save failed, while it shows.
  static NSAlert *saveAlert(const Editor *editor) { return editor->saveAlert_; }
  // Whether a save waits for typing to pause.
  static bool savesSoon(const Editor *editor) { return editor->saveTimer_ != nullptr; }
  // The line above the text, "" while it is hidden.
  static std::string line(const Editor *editor) {
    return editor->reasonLine_->isHidden() ? "" : editor->reasonLine_->stringValue()->UTF8String();
  }
  // Whether the line shows its first words (a line edit shows the part of
  // its text around the caret).
  static bool lineShowsItsBeginning(const Editor *editor) {
    return static_cast<QLineEdit *>(editor->reasonLine_->platformWidget())->cursorPosition() == 0;
  }
};
using Access = TTextEditorWindowControllerTestAccess;

namespace fs = std::filesystem;

namespace {

std::string NoteText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

// What the user types at the end of the text.
void Type(TTextEditorWindowController *editor, const std::string &text) {
  auto *edit = static_cast<QTextEdit *>(editor->textView()->platformWidget());
  QTextCursor cursor = edit->textCursor();
  cursor.movePosition(QTextCursor::End);
  edit->setTextCursor(cursor);
  edit->insertPlainText(QString::fromStdString(text));
}

// What the user types at a place in the text.
void TypeAt(TTextEditorWindowController *editor, int position, const std::string &text) {
  auto *edit = static_cast<QTextEdit *>(editor->textView()->platformWidget());
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(position);
  edit->setTextCursor(cursor);
  edit->insertPlainText(QString::fromStdString(text));
}

// The file's identity and time: a write of any kind changes them.
std::string Stamp(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_size);
}

// Limits the size of the files this process writes while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

// What the program writes on standard output while it runs, through a pipe:
// a file size limit bounds a captured file too, and its lines would be lost
// there (the pipe holds a megabyte, more than any run here writes).
std::string StandardOutputThroughPipe(const std::function<void()> &run) {
  int ends[2];
  if (pipe(ends) != 0) return "(no pipe)";
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  run();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(ends[0]);
  return text;
}

class NoteEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("notes");
    TScreen::Preferences()->SetBooleanValue("noteEditorHasInspectorBar", true);
    TScreen::Preferences()->SetBooleanValue("noteEditorFloatsAboveOtherWindows", false);
  }
  void TearDown() override {
    // Whatever a test left open goes without saving.
    if (TTextEditorWindowController *editor = TTextEditorWindowController::sharedController()) {
      NSAutoreleasePool turn;
      editor->window()->close();
    }
    EXPECT_EQ(TTextEditorWindowController::sharedController(), nullptr);
  }
  // Opens the note as a click does.
  TTextEditorWindowController *Open(const std::string &path) {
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
    const bool closed = TTextEditorWindowController::sharedController() != editor;
    EXPECT_EQ(closed, !editor->window()->isVisible());
    return closed;
  }
  NSAutoreleasePool pool;
  std::string folder;
};

// The clock that timers read stands still but when a test moves it.
struct VirtualClock {
  VirtualClock() { CFClockSetVirtual(true); }
  ~VirtualClock() { CFClockSetVirtual(false); }
};

// The text of a note, plain or rich, as its file holds it.
std::string SavedText(const std::string &path) {
  const std::string bytes = testsupport::ReadFile(path);
  if (path.size() < 4 || path.substr(path.size() - 4) != ".rtf") return bytes;
  CTRichText rich;
  if (!CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), rich)) return "(no RTF)";
  std::string text;
  for (const CTRichRun &run : rich.runs) text += run.text;
  return text;
}

// Typed text is written once typing has paused for a moment, and at the
// latest a few seconds after the first unsaved change, however fast the
// typing: a crash of the program costs seconds of typing at most. Nothing
// waits to save while the text is saved.
TEST_F(NoteEditor, TypedTextReachesTheFileSoonAfterTypingPauses) {
  using Editor = TTextEditorWindowController;
  const VirtualClock clock;
  const struct {
    const char *name, *bytes;
  } notes[] = {{"Plain.txt", "Old"}, {"Rich.rtf", "{\\rtf1 Old}"}};
  for (const auto &note : notes) {
    SCOPED_TRACE(note.name);
    const std::string path = folder + "/" + note.name;
    testsupport::WriteFile(path, note.bytes);
    TTextEditorWindowController *editor = Open(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(Access::savesSoon(editor)) << "a timer while nothing is unsaved";
    const std::string before = Stamp(path);

    Type(editor, " one");
    testsupport::AdvanceInFrames(Editor::kSaveAfterPause - 0.5);
    Type(editor, " two");
    testsupport::AdvanceInFrames(Editor::kSaveAfterPause - 0.5);
    EXPECT_EQ(Stamp(path), before) << "saved while typing went on";
    testsupport::AdvanceInFrames(0.6);
    EXPECT_EQ(SavedText(path), "Old one two");
    EXPECT_FALSE(Access::isDirty(editor));
    EXPECT_FALSE(Access::savesSoon(editor));

    // Typing that never pauses long enough is saved all the same.
    double typing = 0;
    for (; typing < 2 * Editor::kSaveAtLatest && SavedText(path) == "Old one two"; typing += 0.5) {
      Type(editor, ".");
      testsupport::AdvanceInFrames(0.5);
    }
    EXPECT_LE(typing, Editor::kSaveAtLatest + 0.5);
    EXPECT_EQ(SavedText(path).rfind("Old one two.", 0), 0u) << SavedText(path);
    ASSERT_TRUE(Close(editor));
    EXPECT_EQ(SavedText(path), "Old one two" + std::string(size_t(typing / 0.5), '.'));
  }
}

// A save after a pause that fails (a file size limit here) keeps the text
// and the window, says why once in a warning and in a line above the text,
// and is tried again at the next pause in typing, not on its own.
TEST_F(NoteEditor, ASaveThatFailsWhileTypingSaysSoAboveTheText) {
  using Editor = TTextEditorWindowController;
  const VirtualClock clock;
  const std::string path = folder + "/full.txt";
  testsupport::WriteFile(path, "short");
  TTextEditorWindowController *editor = Open(path);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Access::line(editor), "");
  const std::string output = StandardOutputThroughPipe([&] {
    FileSizeLimit limit(16);
    for (int pause = 0; pause < 2; ++pause) {
      Type(editor, std::string(100, 'x'));
      testsupport::AdvanceInFrames(Editor::kSaveAfterPause + 0.1);
      EXPECT_FALSE(Access::savesSoon(editor));
    }
    testsupport::AdvanceInFrames(3 * Editor::kSaveAtLatest);
  });
  EXPECT_EQ(testsupport::ReadFile(path), "short") << "the old file survives";
  EXPECT_TRUE(Access::isDirty(editor));
  EXPECT_EQ(Access::saveAlert(editor), nullptr) << "a sheet over the typing";
  EXPECT_EQ(Access::line(editor).rfind("Not saved: ", 0), 0u) << Access::line(editor);
  const std::string warning = "Warning: cannot save the note " + path;
  EXPECT_NE(output.find(warning), std::string::npos) << output;
  EXPECT_EQ(output.find(warning, output.find(warning) + 1), std::string::npos) << "said twice: " << output;

  // With room again, the next pause saves it all and the line goes.
  Type(editor, "!");
  testsupport::AdvanceInFrames(Editor::kSaveAfterPause + 0.1);
  EXPECT_EQ(testsupport::ReadFile(path), "short" + std::string(200, 'x') + "!");
  EXPECT_EQ(Access::line(editor), "");
  ASSERT_TRUE(Close(editor));
}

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
  Type(editor, " {more}\\");
  EXPECT_TRUE(Access::isDirty(editor));
  ASSERT_TRUE(Close(editor));

  const std::string saved = testsupport::ReadFile(path);
  CTRichText rich;
  ASSERT_TRUE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(saved.data()), saved.size(), rich)) << saved;
  std::string text;
  for (const CTRichRun &run : rich.runs) text += run.text;
  EXPECT_EQ(text, "Bold red \xE2\x82\xACuro\nunder} brace {more}\\");
  EXPECT_EQ(rich.alignment, CTTextAlignment::Center);
  auto runWith = [&rich](const std::string &part) -> const CTRichRun * {
    for (const CTRichRun &run : rich.runs)
      if (run.text.find(part) != std::string::npos) return &run;
    return nullptr;
  };
  const CTRichRun *bold = runWith("Bold"), *red = runWith("uro"), *under = runWith("under");
  ASSERT_TRUE(bold && red && under) << saved;
  EXPECT_TRUE(bold->bold);
  EXPECT_EQ(bold->size, 14);
  EXPECT_EQ(bold->family, "Helvetica");
  EXPECT_TRUE(red->italic && red->hasColor && !red->bold);
  EXPECT_EQ(red->family, "Courier");
  EXPECT_EQ(red->color[0], 1);
  EXPECT_EQ(red->color[1], 0);
  EXPECT_TRUE(under->underline);
}

TEST_F(NoteEditor, PlainTextIsSavedBackInTheEncodingItWasReadIn) {
  const struct {
    const char *what;
    std::string bytes, typed, saved;
    NSStringEncoding encoding;
  } cases[] = {
      {"Windows Latin 1", "caf\xE9 \x80 \x93quoted\x94", " \xC3\xA9t\xC3\xA9", "caf\xE9 \x80 \x93quoted\x94 \xE9t\xE9",
       NSWindowsCP1252StringEncoding},
      {"UTF-8", "caf\xC3\xA9", "!", "caf\xC3\xA9!", NSUTF8StringEncoding},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" "abc", "d", "\xEF\xBB\xBF" "abcd", NSUTF8StringEncoding},
      {"UTF-16 with a mark", std::string("\xFF\xFE" "a\0b\0", 6), "c", std::string("\xFF\xFE" "a\0b\0c\0", 8),
       NSUnicodeStringEncoding},
      {"empty", "", "new", "new", NSUTF8StringEncoding},
  };
  for (const auto &c : cases) {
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

// One letter and one line end typed at the start: every byte after them
// stays as it was; what is typed takes the file's encoding and its first
// kind of line end.
TEST_F(NoteEditor, AnEditKeepsEveryByteItDidNotChange) {
  const struct {
    const char *what;
    std::string bytes;
    std::string typedAtStart;  // before the bytes, as saved
  } cases[] = {
      {"CR line ends", "one\rtwo\rthree", "X\r"},
      {"CRLF line ends", "a\r\nb\r\n", "X\r\n"},
      {"mixed line ends", "a\nb\r\nc\rd\n\r", "X\n"},
      {"invalid UTF-8", "caf\xE9\r\nna\xEFve \xA0\n", "X\r\n"},
      {"control bytes", "x\x01\x1B\x7Fy\r\n", "X\r\n"},
      {"a no-break space", "a\xC2\xA0" "b", "X\n"},
      {"Unicode line breaks", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\r\n", "X\r\n"},
      {"UTF-16 CRLF", std::string("\xFF\xFEz\0\r\0\n\0y\0", 10), std::string("X\0\r\0\n\0", 6)},
  };
  for (const auto &c : cases) {
    const std::string path = folder + "/note.txt";
    testsupport::WriteFile(path, c.bytes);
    TTextEditorWindowController *editor = Open(path);
    ASSERT_NE(editor, nullptr) << c.what;
    EXPECT_FALSE(Access::isReadOnly(editor)) << c.what;
    const bool wide = c.bytes[0] == '\xFF';
    TypeAt(editor, 0, "X\n");
    ASSERT_TRUE(Close(editor)) << c.what;
    const std::string expected = wide ? c.bytes.substr(0, 2) + c.typedAtStart + c.bytes.substr(2) : c.typedAtStart + c.bytes;
    EXPECT_EQ(testsupport::ReadFile(path), expected) << c.what;
  }
}

// Edits far apart, and edits undone, leave the bytes between and around
// them as they were.
TEST_F(NoteEditor, EditsApartAndEditsUndoneKeepTheBytesAroundThem) {
  const std::string original = "top\r\nmiddle\rline\nbottom\r\n";
  const std::string path = folder + "/note.txt";
  testsupport::WriteFile(path, original);
  TTextEditorWindowController *editor = Open(path);
  ASSERT_NE(editor, nullptr);
  auto *edit = static_cast<QTextEdit *>(editor->textView()->platformWidget());
  TypeAt(editor, 0, "1");
  TypeAt(editor, int(editor->textView()->textLength()), "2");
  TypeAt(editor, 6, "\n");  // inside "middle"
  ASSERT_TRUE(editor->loadFile(S(path)));
  EXPECT_EQ(testsupport::ReadFile(path), "1top\r\nm\r\niddle\rline\nbottom\r\n2");

  // Everything replaced, then undone: the file as it was.
  testsupport::WriteFile(path, original);
  ASSERT_TRUE(editor->loadFile(S(path)));
  edit->selectAll();
  edit->insertPlainText("gone");
  edit->undo();
  EXPECT_TRUE(Access::isDirty(editor));
  ASSERT_TRUE(Close(editor));
  EXPECT_EQ(testsupport::ReadFile(path), original);
}

// What the editor cannot show faithfully, or not quickly, opens read-only
// with a line that says why, and is never written.
TEST_F(NoteEditor, ANoteItCannotShowOrEditQuicklyOpensReadOnlyAndSaysWhy) {
  std::string random(4096, '\0');
  unsigned state = 12345;
  for (char &byte : random) byte = char((state = state * 1103515245 + 12345) >> 16);
  const struct {
    const char *what;
    std::string bytes;
    const char *reason;
    const char *shownStart;
  } cases[] = {
      {"a NUL byte", std::string("line1\r\nline2\r\nold\rmac\0after the NUL \x01\x1B\xA0 end\n", 44),
       "it holds bytes that are no text (a NUL byte)", "line1\nline2\nold\nmac\xE2\x90\x80" "after"},
      {"random bytes", random, "it holds bytes that are no text (a NUL byte)", nullptr},
      {"3 MB of lines", [] {
         std::string lines;
         while (lines.size() < (3u << 20)) lines += "a short line of a long note\n";
         return lines;
       }(),
       "it is too large to be edited here (3.1 MB)", "a short line of a long note\na short"},
      {"a line of 50,000 characters", std::string(50000, 'w') + "\n", "its lines are too long to be edited here",
       nullptr},
  };
  for (const auto &c : cases) {
    const std::string path = folder + "/odd.txt";
    testsupport::WriteFile(path, c.bytes);
    const std::string before = Stamp(path);
    StdoutCapture output;
    TTextEditorWindowController *editor = Open(path);
    ASSERT_NE(editor, nullptr) << c.what;
    EXPECT_TRUE(Access::isReadOnly(editor)) << c.what;
    EXPECT_FALSE(editor->textView()->isEditable()) << c.what;
    EXPECT_EQ(Access::readOnlyReason(editor), c.reason) << c.what;
    const std::string shown = NoteText(editor->textView()->string());
    EXPECT_LE(shown.size(), NSEditedTextFile::kMaxShownBytes * 2) << c.what;
    if (c.shownStart) {
      EXPECT_EQ(shown.rfind(c.shownStart, 0), 0u) << c.what << ": " << shown.substr(0, 80);
    }
    EXPECT_NE(output.Text().find("opens read-only: " + std::string(c.reason)), std::string::npos) << output.Text();
    ASSERT_TRUE(Close(editor)) << c.what;
    EXPECT_EQ(Stamp(path), before) << c.what;
    EXPECT_EQ(testsupport::ReadFile(path), c.bytes) << c.what;
  }
}

// A rich note that is no regular file, too large or no RTF is not read (nor
// waited on), opens read-only and says why; so does one larger than a plain
// note may be, or one holding pictures (neither shown nor written back), and
// neither is written at its close. An RTF package is read from and saved
// into its "TXT.rtf".
TEST_F(NoteEditor, RichNotesAreReadWithTheLayersGuardAndPackagesSaveIntoTheirText) {
  const std::string fifo = folder + "/pipe.rtf", zero = folder + "/zero.rtf", big = folder + "/big.rtf",
                    plain = folder + "/plain.rtf", gone = folder + "/gone.txt", large = folder + "/large.rtf",
                    pictured = folder + "/pictured.rtf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  fs::create_symlink(folder + "/nothing", gone);
  testsupport::WriteFile(big, "{\\rtf1 " + std::string(NSTextView::kMaxRTFBytes, 'x') + "}");
  testsupport::WriteFile(plain, "plain words in an rtf file");
  testsupport::WriteFile(large, "{\\rtf1 " + std::string(NSEditedTextFile::kMaxEditableBytes, 'x') + "}");
  testsupport::WriteFile(pictured, "{\\rtf1 before {\\pict\\pngblip 89504e470d0a1a0a} after}");
  const struct {
    std::string path;
    const char *reason;
    const char *shown;
  } cases[] = {{fifo, "it is not a file that holds text", ""},
               {zero, "it is not a file that holds text", ""},
               {big, "it is too large to be edited here", ""},
               {plain, "it holds no rich text that can be read", ""},
               {gone, "it cannot be read (No such file or directory)", ""},
               {large, "it is too large to be edited here (0.5 MB)", nullptr},
               {pictured, "it holds pictures or objects that a save would not keep", "before  after"}};
  for (const auto &c : cases) {
    StdoutCapture output;
    const std::string before = Stamp(c.path);
    TTextEditorWindowController *editor = Open(c.path);
    ASSERT_NE(editor, nullptr) << c.path;
    EXPECT_TRUE(Access::isReadOnly(editor)) << c.path;
    EXPECT_FALSE(editor->textView()->isEditable()) << c.path;
    EXPECT_EQ(Access::readOnlyReason(editor), c.reason) << c.path;
    EXPECT_EQ(Access::line(editor), "Read-only: " + std::string(c.reason) + ".") << c.path;
    if (c.shown) {
      EXPECT_EQ(NoteText(editor->textView()->string()), c.shown) << c.path;
    }
    EXPECT_NE(output.Text().find("opens read-only: " + std::string(c.reason)), std::string::npos) << output.Text();
    ASSERT_TRUE(Close(editor)) << c.path;
    EXPECT_EQ(Stamp(c.path), before) << c.path;
  }

  const std::string package = folder + "/Pictures.rtfd";
  fs::create_directories(package);
  testsupport::WriteFile(package + "/TXT.rtf", "{\\rtf1 In a package}");
  testsupport::WriteFile(package + "/picture.png", "kept");
  TTextEditorWindowController *editor = Open(package);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(Access::isReadOnly(editor));
  EXPECT_EQ(NoteText(editor->textView()->string()), "In a package");
  Type(editor, " and more");
  ASSERT_TRUE(Close(editor)) << "the package could not be saved";
  EXPECT_TRUE(fs::is_directory(package));
  EXPECT_EQ(testsupport::ReadFile(package + "/picture.png"), "kept");
  const std::string saved = testsupport::ReadFile(package + "/TXT.rtf");
  CTRichText rich;
  ASSERT_TRUE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(saved.data()), saved.size(), rich)) << saved;
  std::string text;
  for (const CTRichRun &run : rich.runs) text += run.text;
  EXPECT_EQ(text, "In a package and more");
}

// A new note from the palette is an empty RTF file: it opens as an empty
// rich note that takes text, and keeps what was typed as rich text.
TEST_F(NoteEditor, AnEmptyRichNoteTakesTextAndSavesItAsRichText) {
  const std::string path = folder + "/Untitled 1.rtf";
  testsupport::WriteFile(path, "");
  TTextEditorWindowController *editor = Open(path);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(Access::isReadOnly(editor));
  EXPECT_TRUE(editor->textView()->isEditable());
  EXPECT_TRUE(editor->textView()->isRichText());
  EXPECT_EQ(Access::readOnlyReason(editor), "");
  EXPECT_EQ(NoteText(editor->textView()->string()), "");
  Type(editor, "Buy milk and eggs.");
  ASSERT_TRUE(Close(editor));
  const std::string saved = testsupport::ReadFile(path);
  CTRichText rich;
  ASSERT_TRUE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(saved.data()), saved.size(), rich)) << saved;
  std::string text;
  for (const CTRichRun &run : rich.runs) text += run.text;
  EXPECT_EQ(text, "Buy milk and eggs.");
}

TEST_F(NoteEditor, ClosingWithoutEditsWritesNothing) {
  const std::string plain = folder + "/plain.txt", rich = folder + "/rich.rtf", unreadable = folder + "/folder.txt";
  testsupport::WriteFile(plain, "plain");
  testsupport::WriteFile(rich, "{\\rtf1 rich}");
  fs::create_directories(unreadable);
  for (const std::string &path : {plain, rich, unreadable}) {
    const std::string before = Stamp(path);
    StdoutCapture output;
    TTextEditorWindowController *editor = Open(path);
    ASSERT_NE(editor, nullptr) << path;
    const bool readOnly = Access::isReadOnly(editor);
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
  const std::string output = StandardOutputThroughPipe([&] {
    FileSizeLimit limit(16);
    EXPECT_FALSE(Close(editor));
  });
  EXPECT_NE(output.find("Warning: cannot save the note " + path), std::string::npos) << output;
  EXPECT_TRUE(editor->window()->isVisible());
  EXPECT_TRUE(Access::isDirty(editor));
  ASSERT_NE(Access::saveAlert(editor), nullptr);
  EXPECT_EQ(testsupport::ReadFile(path), "short") << "the old file survives";
  EXPECT_EQ(NoteText(editor->textView()->string()), "short" + std::string(200, 'x'));

  // Another note does not take its place while it cannot be saved.
  testsupport::WriteFile(folder + "/other.txt", "other");
  {
    StdoutCapture quiet;
    FileSizeLimit limit(16);
    EXPECT_FALSE(editor->loadFile(S(folder + "/other.txt")));
  }
  EXPECT_EQ(NoteText(editor->textFilePath()), path);

  // With room again, "Keep Editing" and a second close save.
  Access::saveAlert(editor)->dismissWithResponse(NSAlertFirstButtonReturn);
  EXPECT_EQ(Access::saveAlert(editor), nullptr);
  ASSERT_TRUE(Close(editor));
  EXPECT_EQ(testsupport::ReadFile(path), "short" + std::string(200, 'x'));
}

// A note the user keeps behind a link is saved into their own file through
// it; a link to another user's file opens (it can be read) but is not
// written through: the save says why, and the text and the window stay
// until the user lets them go. (Links to a FIFO, a device, a folder or
// nothing open read-only, as above.)
TEST_F(NoteEditor, ANoteBehindALinkIsSavedOnlyIntoTheUsersOwnFile) {
  const std::string path = folder + "/linked.txt";
  for (const testsupport::PlantedLink &link : testsupport::MakeLinkTargets()) {
    if (link.kind != "a file of the user's" && link.kind != "a file of another user") continue;
    testsupport::PlantLink(path, link);
    const std::string before = testsupport::StateOf(link.target);
    TTextEditorWindowController *editor = Open(path);
    ASSERT_NE(editor, nullptr) << link.kind;
    ASSERT_FALSE(Access::isReadOnly(editor)) << link.kind;
    Type(editor, " and more");
    bool closed = false;
    std::string output;
    {
      StdoutCapture out;
      closed = Close(editor);
      output = out.Text();
    }
    testsupport::ExpectWriteKeptTheRule(testsupport::LinkRule::kFollowsOwnFile, "a note", path, link, before, closed,
                                        output);
    if (closed) continue;
    ASSERT_NE(Access::saveAlert(editor), nullptr);
    EXPECT_NE(NoteText(Access::saveAlert(editor)->informativeText()).find("not a regular file of this user"),
              std::string::npos)
        << NoteText(Access::saveAlert(editor)->informativeText());
    // The line above the text says it too: its words first, in sight, and
    // one full stop at its end (it showed "...ot a regular file of this
    // user; ... are.." before).
    const std::string line = Access::line(editor);
    EXPECT_EQ(line.rfind("Not saved: The path is a link", 0), 0u) << line;
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.back(), '.');
    EXPECT_NE(line[line.size() - 2], '.') << line;
    EXPECT_TRUE(Access::lineShowsItsBeginning(editor));
    EXPECT_TRUE(editor->window()->isVisible());
    NSAutoreleasePool turn;
    Access::saveAlert(editor)->dismissWithResponse(NSAlertSecondButtonReturn);
  }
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
  EXPECT_FALSE(Access::isDirty(editor)) << "the new note is unedited";
  const std::string before = Stamp(second);
  ASSERT_TRUE(Close(editor));
  EXPECT_EQ(Stamp(second), before);
}

// The window's close key (Ctrl, the Command key here, and W) typed in the
// text closes the editor as its close button does, saving the edit; other
// keys with Ctrl leave it open.
TEST_F(NoteEditor, TheCloseKeyClosesTheEditorAndSavesTheNote) {
  const std::string path = folder + "/Keys.txt";
  testsupport::WriteFile(path, "keys");
  TTextEditorWindowController *editor = Open(path);
  ASSERT_NE(editor, nullptr);
  Type(editor, " typed");
  auto *edit = static_cast<QTextEdit *>(editor->textView()->platformWidget());
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const char *text) {
    NSAutoreleasePool turn;  // a closed editor goes with it
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text));
    QCoreApplication::sendEvent(edit, &event);
  };
  press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, "\x05");
  press(Qt::Key_Q, Qt::ControlModifier, "\x11");
  ASSERT_EQ(TTextEditorWindowController::sharedController(), editor);
  EXPECT_TRUE(editor->window()->isVisible());
  press(Qt::Key_W, Qt::ControlModifier, "\x17");
  EXPECT_EQ(TTextEditorWindowController::sharedController(), nullptr);
  EXPECT_EQ(testsupport::ReadFile(path), "keys typed");
}

TEST_F(NoteEditor, ThePreferencesSetTheBarAndTheFloating) {
  const std::string plain = folder + "/plain.txt", rich = folder + "/rich.rtf";
  testsupport::WriteFile(plain, "plain");
  testsupport::WriteFile(rich, "{\\rtf1 rich}");
  const struct {
    bool bar, floats;
    std::string path;
    bool showsBar;
  } cases[] = {{true, false, rich, true}, {true, true, plain, false}, {false, true, rich, false}};
  for (const auto &c : cases) {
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
  item->SetPath(S("/tmp/Shopping.list.rtf"));
  item->Initialize();
  EXPECT_EQ(NoteText(item->GetDisplayName()), "Shopping.list");
  EXPECT_FALSE(item->HasPreview());
  item->Release();
  EXPECT_NE(TObjectUnit::FindClass(ShortString("TWebLocationItem")), nullptr);
}

}  // namespace
