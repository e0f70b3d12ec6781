// The note editor: one shared window that edits one note at a time, rich
// text for RTF files (an RTF package's "TXT.rtf") and plain text otherwise,
// and saves soon after typing pauses, when it closes and when another note
// is loaded into it, so that a crash costs seconds of typing at most. Plain
// text is written back byte for byte where it was not edited, line ends
// and encoding as they were (see NSEditedTextFile.h); a plain note it cannot
// show faithfully (bytes that are no text, past 512 KiB, lines past 10,000
// characters) opens read-only, showing its beginning, with a line above the
// text that says why. A note that cannot be saved keeps its text and the
// window, and a sheet says why; a note that cannot be read opens empty and
// read-only, so that nothing is written over it, and the line says why. An
// empty file is an empty note (the palette makes new notes so) and takes
// text.
#pragma once

#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <Foundation/NSEditedTextFile.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>

#include <string>

class NSAlert;
class NSError;
class NSTextField;
class TTextEditorWindowControllerTestAccess;

class TTextEditorWindowController : public NSWindowController,
                                    public NSWindowDelegate,
                                    public NSTextViewDelegate {
 public:
  // The open editor, or nullptr.
  static TTextEditorWindowController *sharedController();

  // initWithPath: makes the window and keeps the path (retained); the
  // controller owns itself until its window closes.
  explicit TTextEditorWindowController(NSString *path);

  NSString *textFilePath() const { return path_; }
  NSTextView *textView() const { return textView_; }
  NSStringEncoding encoding() const { return encoding_; }

  // Shows another note: the shown one is saved first when it was edited; a
  // failed save keeps it shown and answers false.
  bool loadFile(NSString *path);
  // Writes the text to the file atomically; false, with the text kept and
  // the reason shown on the window, when that fails.
  bool saveFile();

  void textViewDidReplaceCharacters(NSTextView *view, NSUInteger location, NSUInteger length,
                                    NSUInteger newLength) override;
  void textDidChange(NSNotification *notification) override;
  std::optional<bool> windowShouldClose(NSWindow *window) override;
  void windowWillClose(NSNotification *notification) override;

  // Typed text is saved this long after the last change, and at the latest
  // this long after the first change not saved yet, however fast the typing.
  static constexpr NSTimeInterval kSaveAfterPause = 1.5;
  static constexpr NSTimeInterval kSaveAtLatest = 8;

 protected:
  ~TTextEditorWindowController() override;

 private:
  friend class TTextEditorWindowControllerTestAccess;
  void awakeFromNib();
  void showSaveError(NSError *error);
  bool save(bool showError);
  void scheduleSave();
  void stopSaveTimer();
  void loadPlainText();
  // The line above the text, hidden when empty.
  void showLine(const std::string &line);

  NSString *path_ = nullptr;        // retained
  NSTextView *textView_ = nullptr;  // retained
  NSTextField *reasonLine_ = nullptr;  // above the text; retained
  NSEditedTextFile plainFile_;          // the plain note as read
  std::string readOnlyReason_;
  bool dirty_ = false;
  bool readOnly_ = false;
  bool richText_ = false;
  NSStringEncoding encoding_ = NSUTF8StringEncoding;
  NSAlert *saveAlert_ = nullptr;  // retained while it shows
  // Runs only while there is unsaved text; retained.
  NSTimer *saveTimer_ = nullptr;
  NSTimeInterval firstUnsavedChange_ = 0;
  std::string saveFailure_;  // why the last save failed; "" after a save
};
