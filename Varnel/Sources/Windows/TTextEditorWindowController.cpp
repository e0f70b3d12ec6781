#include "Windows/TTextEditorWindowController.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSStringEncodingFiles.h>
#include <LaunchServices/UTType.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <utility>

#include "Application.h"
#include "NSFormRows.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TPreferencesUnit.h"
#include "DockSupport/UScreen.h"

namespace {

TTextEditorWindowController *GlobalSharedController = nullptr;

bool Preference(const char *key) { return TScreen::Preferences()->GetBooleanValue(key); }

bool IsRTF(NSString *path) {
  return NSStringFileObjectUtilities::conformsToUTIdentifier(path, NSString::fromCF(kUTTypeRTF)) ||
         NSStringFileObjectUtilities::conformsToUTIdentifier(path, NSString::fromCF(kUTTypeRTFD));
}

constexpr CGFloat kWidth = 480, kHeight = 360, kReasonHeight = 24;

// An RTF package keeps its text in "TXT.rtf": that file is what is written.
NSString *RichTextFile(NSString *path) {
  bool folder = false;
  if (NSFileManager::defaultManager()->fileExistsAtPathIsDirectory(path, &folder) && folder)
    return path->stringByAppendingPathComponent(NSString::stringWithUTF8String("TXT.rtf"));
  return path;
}

// The line above the text: what it is about first, then why, ending with
// one full stop whether the reason brings its own or not.
std::string Sentence(const std::string &what, std::string why) {
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  return what + ": " + why + ".";
}

// Why a note that could not be read at all opens read-only, from the
// errno of the read.
std::string WhyNotRead(int error) {
  switch (error) {
    case EFBIG: return "it is too large to be edited here";
    case EINVAL: return "it is not a file that holds text";
    default: return std::string("it cannot be read (") + std::strerror(error) + ")";
  }
}

NSWindow *MakeWindow() {
  auto *window = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight),
                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                  NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable);
  return window;
}

}  // namespace

TTextEditorWindowController *TTextEditorWindowController::sharedController() { return GlobalSharedController; }

TTextEditorWindowController::TTextEditorWindowController(NSString *path) : NSWindowController(nullptr) {
  NSWindow *window = MakeWindow();
  setWindow(window);
  window->release();
  // The text under a line that says why a note is read-only, when it is.
  auto *content = new NSView(NSMakeRect(0, 0, kWidth, kHeight));
  textView_ = new NSTextView(NSMakeRect(0, 0, kWidth, kHeight));
  textView_->setAllowsUndo(true);
  textView_->setTextContainerInset(NSMakeSize(8, 8));
  textView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  content->addSubview(textView_);
  reasonLine_ = NSFormRows::Label("");
  reasonLine_->setFrame(NSMakeRect(8, kHeight - kReasonHeight + 2, kWidth - 16, kReasonHeight - 4));
  reasonLine_->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
  reasonLine_->setHidden(true);
  content->addSubview(reasonLine_);
  window->setContentView(content);
  content->release();
  window->setDelegate(this);
  path_ = path ? path->copy() : NSString::string()->copy();
  awakeFromNib();
}

void TTextEditorWindowController::awakeFromNib() {
  encoding_ = NSUTF8StringEncoding;
  textView_->setUsesInspectorBar(Preference("noteEditorHasInspectorBar"));
  // Floating keeps the editor above other programs' windows.
  if (Preference("noteEditorFloatsAboveOtherWindows")) window()->setLevel(NSFloatingWindowLevel);
  NSString *path = static_cast<NSString *>(path_->retain());
  path_->release();
  path_ = nullptr;
  loadFile(path);
  path->release();
  textView_->setDelegate(this);
  GlobalSharedController = this;
}

TTextEditorWindowController::~TTextEditorWindowController() {
  // A sheet holds the controller while it shows: none is left here.
  if (saveAlert_) saveAlert_->release();
  stopSaveTimer();
  if (window()) window()->setDelegate(nullptr);
  if (textView_) {
    textView_->setDelegate(nullptr);
    textView_->release();
  }
  if (reasonLine_) reasonLine_->release();
  if (path_) path_->release();
  if (GlobalSharedController == this) GlobalSharedController = nullptr;
}

bool TTextEditorWindowController::loadFile(NSString *path) {
  if (!path) return false;
  // The note shown so far keeps its edits.
  if (path_ && dirty_ && !saveFile()) return false;
  NSString *kept = path->copy();
  if (path_) path_->release();
  path_ = kept;
  window()->setTitle(NSStringPathUtilities::displayName(path_));
  readOnly_ = false;
  readOnlyReason_.clear();
  richText_ = IsRTF(path_);
  if (richText_) {
    textView_->setString(NSString::string());
    int error = 0;
    NSTextView::RTFFileFacts facts;
    if (!textView_->readRTFDFromFile(path_, &error, &facts)) {
      readOnlyReason_ = error ? WhyNotRead(error) : "it holds no rich text that can be read";
      diagnostics::WarningFormat("cannot read the note %s; it opens read-only: %s", path_->UTF8String(),
                                 readOnlyReason_.c_str());
      readOnly_ = true;
    } else if (facts.bytes > NSEditedTextFile::kMaxEditableBytes || facts.heldPictures) {
      // Saved soon after every pause in typing, a note is one that saves in
      // a moment; and a save writes only what the view holds.
      readOnlyReason_ = facts.heldPictures ? "it holds pictures or objects that a save would not keep"
                                           : NSEditedTextFile::whyTooLarge(facts.bytes);
      diagnostics::WarningFormat("the note %s opens read-only: %s", path_->UTF8String(), readOnlyReason_.c_str());
      readOnly_ = true;
    }
    textView_->setRichText(true);
  } else {
    loadPlainText();
  }
  saveFailure_.clear();
  showLine(readOnly_ ? Sentence("Read-only", readOnlyReason_) : "");
  textView_->setEditable(!readOnly_);
  textView_->setSelectedRange(NSMakeRange(0, 0));
  // What was loaded is what the file holds.
  dirty_ = false;
  stopSaveTimer();
  return true;
}

// A plain note shows what NSEditedTextFile makes of its bytes, and is
// edited only when the view shows exactly that.
void TTextEditorWindowController::loadPlainText() {
  textView_->setRichText(false);
  if (const int error = plainFile_.read(path_)) {
    readOnlyReason_ = WhyNotRead(error);
    diagnostics::WarningFormat("cannot read the note %s; it opens read-only: %s", path_->UTF8String(),
                               readOnlyReason_.c_str());
    readOnly_ = true;
    textView_->setString(NSString::string());
    return;
  }
  encoding_ = plainFile_.encoding();
  NSString *text = plainFile_.text();
  textView_->setString(text);
  if (!plainFile_.editable()) {
    readOnlyReason_ = plainFile_.whyReadOnly();
  } else if (!textView_->string()->isEqualToString(text)) {
    readOnlyReason_ = "its text cannot be shown as it is";
  }
  if (!readOnlyReason_.empty()) {
    diagnostics::WarningFormat("the note %s opens read-only: %s", path_->UTF8String(), readOnlyReason_.c_str());
    readOnly_ = true;
  }
}

void TTextEditorWindowController::showLine(const std::string &line) {
  const NSRect bounds = window()->contentView()->bounds();
  const CGFloat height = line.empty() ? 0 : kReasonHeight;
  // The line shows its beginning; a reason too long for the window reads
  // whole where the pointer rests on it.
  reasonLine_->setStringValue(NSString::stringWithUTF8String(line.c_str()));
  reasonLine_->setToolTip(NSString::stringWithUTF8String(line.c_str()));
  reasonLine_->setHidden(line.empty());
  textView_->setFrame(NSMakeRect(0, 0, bounds.size.width, bounds.size.height - height));
}

bool TTextEditorWindowController::saveFile() { return save(true); }

bool TTextEditorWindowController::save(bool showError) {
  // A failed save is tried again at the next change or at the close, not
  // on a timer while nothing changes.
  stopSaveTimer();
  if (readOnly_) return true;
  NSError *error = nullptr;
  bool saved = false;
  if (richText_) {
    NSData *data = textView_->RTFFromRange(NSMakeRange(0, textView_->textLength()));
    saved = NSStringEncodingFiles::writeDataToFileAtomicallyError(data, RichTextFile(path_),
                                                                  kCFFileFollowLinkToOwnFile, &error);
  } else {
    NSString *text = textView_->string();
    NSData *data = plainFile_.bytesForText(text, &error);
    // A note is the user's own file, which they may keep behind a link.
    saved = data && NSStringEncodingFiles::writeDataToFileAtomicallyError(data, path_, kCFFileFollowLinkToOwnFile, &error);
    if (saved) plainFile_.saved(text, data);
  }
  if (!saved) {
    const std::string why = error ? error->localizedDescription()->UTF8String() : "the file cannot be written";
    // Said once for as long as the same cause stops every save while typing.
    if (why != saveFailure_) diagnostics::WarningFormat("cannot save the note %s: %s", path_->UTF8String(), why.c_str());
    saveFailure_ = why;
    // The window says that what it shows is not in the file.
    showLine(Sentence("Not saved", why));
    if (showError) showSaveError(error);
    return false;
  }
  dirty_ = false;
  if (!saveFailure_.empty()) {
    saveFailure_.clear();
    showLine("");
  }
  return true;
}

void TTextEditorWindowController::scheduleSave() {
  const NSTimeInterval now = NSDate::timeIntervalSinceReferenceDateNow();
  if (!saveTimer_) {
    firstUnsavedChange_ = now;
    saveTimer_ = static_cast<NSTimer *>(
        NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kSaveAfterPause, false, [this](NSTimer *) { save(false); })
            ->retain());
    return;
  }
  const NSTimeInterval delay = std::min(kSaveAfterPause, firstUnsavedChange_ + kSaveAtLatest - now);
  saveTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(std::max<NSTimeInterval>(0, delay)));
}

void TTextEditorWindowController::stopSaveTimer() {
  if (!saveTimer_) return;
  NSTimer *timer = std::exchange(saveTimer_, nullptr);
  timer->invalidate();
  timer->release();
}

void TTextEditorWindowController::showSaveError(NSError *error) {
  // One sheet at a time: the one showing answers "Keep Editing".
  if (NSAlert *shown = saveAlert_) {
    shown->dismissWithResponse(NSAlertFirstButtonReturn);
    if (saveAlert_ == shown) {
      saveAlert_ = nullptr;
      shown->release();
    }
  }
  NSAlert *alert = error ? NSAlert::alertWithError(error) : static_cast<NSAlert *>((new NSAlert())->autorelease());
  alert->setMessageText(NSString::stringWithFormat("The note \"%s\" could not be saved.",
                                                   NSStringPathUtilities::displayName(path_)->UTF8String()));
  if (error) alert->setInformativeText(error->localizedDescription());
  alert->addButtonWithTitle(NSString::stringWithUTF8String("Keep Editing"));
  alert->addButtonWithTitle(NSString::stringWithUTF8String("Close Without Saving"));
  saveAlert_ = static_cast<NSAlert *>(alert->retain());
  // The window stays: its text is all that is left of the edits, unless the
  // user says to let them go.
  retain();
  alert->beginSheetModalForWindow(window(), [this, alert](NSModalResponse response) {
    if (saveAlert_ == alert) {
      saveAlert_->release();
      saveAlert_ = nullptr;
    }
    if (response == NSAlertSecondButtonReturn) {
      dirty_ = false;
      close();
    }
    release();
  });
}

void TTextEditorWindowController::textViewDidReplaceCharacters(NSTextView *view, NSUInteger location,
                                                               NSUInteger length, NSUInteger newLength) {
  if (view == textView_ && !richText_) plainFile_.replaceCharacters(location, length, newLength);
}

void TTextEditorWindowController::textDidChange(NSNotification *notification) {
  if (!notification || notification->object() != textView_) return;
  dirty_ = true;
  scheduleSave();
}

std::optional<bool> TTextEditorWindowController::windowShouldClose(NSWindow *) { return !dirty_ || saveFile(); }

void TTextEditorWindowController::windowWillClose(NSNotification *) {
  stopSaveTimer();
  // A close that did not ask first (the program ending) still saves.
  if (dirty_) save(false);
  // A note opened from now on gets an editor of its own.
  if (GlobalSharedController == this) GlobalSharedController = nullptr;
  autorelease();
}
