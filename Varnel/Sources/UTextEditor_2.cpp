/*
 * Shows one note in a window and writes its edits back to the file. Loading settles what saving
 * relies on: rich or plain text, the encoding, and whether the note is read-only. Edits set a
 * dirty flag, and while it is set, closing the window or loading another note saves first. A
 * failed save can put a sheet on the window, whose answer keeps the edits or drops them and
 * closes. The newest editor is the shared one until its window closes.
 */
#include "UTextEditor_2.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSFont.h>
#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSStringEncodingFiles.h>
#include <LaunchServices/UTType.h>

#include <cstdio>

#include "Application.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TPreferencesUnit.h"
#include "UScreen.h"

namespace {

TTextEditorWindowController *GlobalSharedController = nullptr;

bool Preference(const char *key) { return TScreen::Preferences()->GetBooleanValue(key); }

bool IsRTF(NSString *path) {
  return NSStringFileObjectUtilities::conformsToUTIdentifier(path, NSString::fromCF(kUTTypeRTF)) ||
         NSStringFileObjectUtilities::conformsToUTIdentifier(path, NSString::fromCF(kUTTypeRTFD));
}

NSWindow *MakeWindow() {
  auto *window = new NSWindow(NSMakeRect(0, 0, 480, 360),
                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                  NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable);
  return window;
}

}  // namespace

TTextEditorWindowController *TTextEditorWindowController::sharedController() { return GlobalSharedController; }

// The window is released once setWindow holds it, while the text view stays retained until the
// destructor. A null path is replaced by a string object, so awakeFromNib has one to retain and
// release.
TTextEditorWindowController::TTextEditorWindowController(NSString *path) : NSWindowController(nullptr) {
  NSWindow *window = MakeWindow();
  setWindow(window);
  window->release();
  textView_ = new NSTextView(NSMakeRect(0, 0, 480, 360));
  textView_->setAllowsUndo(true);
  textView_->setTextContainerInset(NSMakeSize(8, 8));
  window->setContentView(textView_);
  window->setDelegate(this);
  path_ = path ? path->copy() : NSString::string()->copy();
  awakeFromNib();
}

void TTextEditorWindowController::awakeFromNib() {
  encoding_ = NSUTF8StringEncoding;
  textView_->setUsesInspectorBar(Preference("noteEditorHasInspectorBar"));
  // Floating keeps the editor above other programs' windows.
  if (Preference("noteEditorFloatsAboveOtherWindows")) window()->setLevel(NSFloatingWindowLevel);
  // path_ is cleared before the load so that loadFile finds no earlier note to save; the retain
  // keeps the string alive across the release.
  NSString *path = static_cast<NSString *>(path_->retain());
  path_->release();
  path_ = nullptr;
  loadFile(path);
  path->release();
  // Set after the load, so the first filling of the view sends no change notices here.
  textView_->setDelegate(this);
  GlobalSharedController = this;
}

TTextEditorWindowController::~TTextEditorWindowController() {
  // A sheet holds the controller while it shows: none is left here.
  if (saveAlert_) saveAlert_->release();
  if (window()) window()->setDelegate(nullptr);
  if (textView_) {
    textView_->setDelegate(nullptr);
    textView_->release();
  }
  if (path_) path_->release();
  if (GlobalSharedController == this) GlobalSharedController = nullptr;
}

// Returns false when there is no path or the earlier note cannot be saved. A file that cannot be
// read still counts as loaded: the note opens read-only and the result is true.
bool TTextEditorWindowController::loadFile(NSString *path) {
  if (!path) return false;
  // The note shown so far keeps its edits.
  if (path_ && dirty_ && !saveFile()) return false;
  // Copied before the release, so the argument may be path_ itself.
  NSString *kept = path->copy();
  if (path_) path_->release();
  path_ = kept;
  window()->setTitle(NSStringPathUtilities::displayName(path_));
  readOnly_ = false;
  richText_ = IsRTF(path_);
  if (richText_) {
    textView_->setString(NSString::string());
    if (!textView_->readRTFDFromFile(path_)) {
      printf("Warning: cannot read the note %s; it opens read-only\n", path_->UTF8String());
      readOnly_ = true;
    }
    textView_->setRichText(true);
  } else {
    NSError *error = nullptr;
    NSStringEncoding used = NSUTF8StringEncoding;
    NSString *text = NSStringEncodingFiles::stringWithContentsOfFileUsedEncodingError(path_, &used, &error);
    if (text) {
      // Saving plain text writes in the encoding the file was read with.
      encoding_ = used;
    } else {
      printf("Warning: cannot read the note %s (%s); it opens read-only\n", path_->UTF8String(),
             error ? error->localizedDescription()->UTF8String() : "unreadable");
      readOnly_ = true;
    }
    textView_->setRichText(false);
    textView_->setString(text ? text : NSString::string());
  }
  textView_->setEditable(!readOnly_);
  textView_->setSelectedRange(NSMakeRange(0, 0));
  // What was loaded is what the file holds.
  dirty_ = false;
  return true;
}

bool TTextEditorWindowController::saveFile() { return save(true); }

bool TTextEditorWindowController::save(bool showError) {
  // A read-only note counts as saved. Its file could not be read, so writing the view's text would
  // replace content that was never shown.
  if (readOnly_) return true;
  NSError *error = nullptr;
  bool saved = false;
  if (richText_) {
    NSData *data = textView_->RTFFromRange(NSMakeRange(0, textView_->textLength()));
    saved = NSStringEncodingFiles::writeDataToFileAtomicallyError(data, path_, true, &error);
  } else {
    saved = NSStringEncodingFiles::writeToFileAtomicallyEncodingError(textView_->string(), path_, true, encoding_, &error);
  }
  // dirty_ stays set on a failure, so a later close or load tries again.
  if (!saved) {
    printf("Warning: cannot save the note %s: %s\n", path_->UTF8String(),
           error ? error->localizedDescription()->UTF8String() : "the file cannot be written");
    if (showError) showSaveError(error);
    return false;
  }
  dirty_ = false;
  return true;
}

void TTextEditorWindowController::showSaveError(NSError *error) {
  // One sheet at a time: the one showing answers "Keep Editing".
  if (NSAlert *shown = saveAlert_) {
    shown->dismissWithResponse(NSAlertFirstButtonReturn);
    // Dismissing can run the completion handler, which releases the alert and clears saveAlert_.
    // The comparison keeps the alert from being released twice.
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
      // Cleared before close(), or windowWillClose would save the edits the user chose to drop.
      dirty_ = false;
      close();
    }
    // Balances the retain made before the sheet. It comes last because close() leads to
    // windowWillClose, which gives up a reference too, so this one may be the last.
    release();
  });
}

void TTextEditorWindowController::textDidChange(NSNotification *notification) {
  if (notification && notification->object() == textView_) dirty_ = true;
}

// An unchanged note closes at once. A changed one closes if its save succeeds; otherwise the
// window stays, with the error sheet on it.
std::optional<bool> TTextEditorWindowController::windowShouldClose(NSWindow *) { return !dirty_ || saveFile(); }

void TTextEditorWindowController::windowWillClose(NSNotification *) {
  // A close that did not ask first (the program ending) still saves.
  if (dirty_) save(false);
  // A note opened from now on gets an editor of its own.
  if (GlobalSharedController == this) GlobalSharedController = nullptr;
  // Not a plain release: the close that is calling still uses the controller.
  autorelease();
}
