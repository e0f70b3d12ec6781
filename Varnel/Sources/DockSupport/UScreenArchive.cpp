// TScreen's side of the workspaces archive: reading it at start with its
// fallbacks, the debounced save, and the final save at termination.

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/Globals.h"
#include "TArrayUnit.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UWorkspace.h"
#include "DockSupport/UWorkspacesArchive.h"

namespace {

// The title saved under this key is the key workspace's at the last successful save.
// LoadWorkspaces looks it up to choose which workspace to show.
NSString *CurrentWorkspaceKey() { return NSString::stringWithUTF8String("currentWorkspace"); }

}  // namespace

// ---- Loading ------------------------------------------------------------------------

TObjectArray *TScreen::ReadArchive(const std::string &path) {
  namespace archive = UWorkspacesArchive;
  // No save of ours can be running yet: what killed saves left goes now.
  archive::RemoveTemporaries(path);
  // A negative size stands for a missing file. That ends the read before the backup is tried, and
  // since this path leaves mayCreateArchive_ alone, a missing archive does not by itself allow a
  // save to create one.
  const long long size = archive::FileSize(path);
  if (size < 0) return nullptr;  // missing: the default, and no file is made for it
  if (size == 0) diagnostics::Warning("Workspace data fork size is 0.");

  OSStatus error = 0;
  CFIndex dropped = 0;
  int readError = 0;
  // Names the file the returned list came from, so that the copy made for dropped entries further
  // down is taken of the backup when the backup was the one read.
  std::string source = path;
  TObjectArray *workspaces = archive::Read(path, error, dropped, &readError);
  if (error == archive::kReadFailed) {
    // Nothing is wrong with the file itself: it stays, and nothing is saved
    // over it until a start that can read it.
    diagnostics::Warning("The workspaces file " + path + " could not be read (" + std::strerror(readError) +
                         "); it will not be saved over.");
    archiveProtected_ = true;
    ShowArchiveNotice("Your docks could not be read", "Your docks could not be read from " + path + " (" + std::strerror(readError) +
                      "). The file is left as it is, and nothing is saved over it until Varnel starts again.");
    return nullptr;
  }
  // Any other error counts as damage to the content, and a partly read list is released rather
  // than shown. From here either the file is moved out of the way or saving is blocked, so that a
  // save cannot destroy the only copy.
  if (error != 0) {
    if (error == archive::kEmpty) diagnostics::Warning("empty workspaces were loaded.");
    diagnostics::Warning("There was an error loading the workspaces file " + std::to_string(error));
    if (workspaces) workspaces->Release();
    workspaces = nullptr;
    // The damaged file is kept for the user, under another name, so that
    // no save can replace it.
    const std::string aside = archive::MoveAside(path);
    std::string notice;
    if (aside.empty()) {
      diagnostics::Warning("The damaged workspaces file could not be renamed; it will not be saved over.");
      archiveProtected_ = true;
      notice = "The file of your docks, " + path + ", is damaged. It is left as it is, and nothing is saved over it.";
    } else {
      diagnostics::Warning("The damaged workspaces file was renamed to " + aside + ".");
      // The rename leaves no file at the path, which SaveWorkspacesNow would otherwise take for a
      // missing archive and refuse to write. This flag lets the next save create it.
      mayCreateArchive_ = true;
      notice = "The file of your docks was damaged and has been set aside as " + aside + ".";
    }
    const std::string backup = archive::BackupPath(path);
    bool recovered = false;
    if (archive::FileSize(backup) >= 0) {
      diagnostics::Warning("Reading the workspaces backup " + backup + " instead.");
      source = backup;
      workspaces = archive::Read(backup, error, dropped);
      if (error != 0) {
        diagnostics::Warning("There was an error loading the workspaces backup " + std::to_string(error));
        if (workspaces) workspaces->Release();
        workspaces = nullptr;
        // Only a backup with bad content is renamed. One that could not be read gives an empty
        // name here and stays where it is.
        const std::string backupAside =
            error == archive::kReadFailed ? std::string() : archive::MoveAside(backup);
        if (!backupAside.empty())
          diagnostics::Warning("The damaged workspaces backup was renamed to " + backupAside + ".");
      } else {
        // If copying the backup over the archive fails, mayCreateArchive_ stays true and the next
        // save creates the file instead. With archiveProtected_ set, the recovered docks are shown
        // but neither the copy nor a later save touches the damaged file.
        recovered = true;
        // The archive comes back at once from the backup's bytes, so that a
        // kill before the next save still finds it.
        if (!archiveProtected_ && archive::CopyFile(backup, path)) mayCreateArchive_ = false;
        if (!archiveProtected_) diagnostics::Output("Recovered the workspaces from the backup.");
      }
    }
    ShowArchiveNotice("Your docks were set aside", notice + (recovered ? " Your docks were brought back from the backup " + backup + "."
                                          : " No backup could bring them back: a new dock stands in for them."));
  }
  // The count belongs to the last Read, so after a recovery it speaks of the backup. If 2 of 5
  // entries were dropped, the next save would write only the remaining 3.
  if (workspaces && dropped > 0) {
    // What was left out would be lost with the next save: keep a copy.
    const std::string copy = archive::CopyAside(source);
    diagnostics::Warning(std::to_string(dropped) +
                         " entries of the workspaces archive are not of the kind their list holds and were left out" +
                         (copy.empty() ? std::string(".") : "; the file was copied to " + copy + "."));
  }
  return workspaces;
}

void TScreen::ShowArchiveNotice(const char *header, const std::string &message) {
  // The message holds file paths, and bytes that are not valid UTF-8 make this return null. The
  // alert then appears with an empty text, and only a non-null string is released below.
  CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(message.data()),
                                             CFIndex(message.size()), kCFStringEncodingUTF8, false);
  TObjectUnit::ReleaseObject(archiveNotice_);
  CFStringRef title = CFStringCreateWithCString(nullptr, header, kCFStringEncodingUTF8);
  archiveNotice_ = TUserNotification::Create(kCFUserNotificationCautionAlertLevel, title, text ? text : CFSTR(""));
  CFRelease(title);
  if (archiveNotice_) archiveNotice_->Retain();
  if (text) CFRelease(text);
}

// Can be called again: the old list is withdrawn from TWorkspace before this screen gives up its
// reference, so that the shared list does not go on naming an array released here.
void TScreen::LoadWorkspaces() {
  if (workspaces_) {
    if (TWorkspace::AvailableWorkspaces() == workspaces_) TWorkspace::SetAvailableWorkspaces(nullptr);
    workspaces_->Release();
    workspaces_ = nullptr;
  }
  TObjectArray *read = workspacesFile_ ? ReadArchive(NSStringToStdString(workspacesFile_)) : nullptr;
  if (!read) {
    ShowDefaultWorkspace();
    return;
  }
  diagnostics::Output("Loaded workspaces.");
  workspaces_ = read;
  // The list must be registered before the lookup by name below, which is a static call on
  // TWorkspace and is not handed the array.
  TWorkspace::SetAvailableWorkspaces(workspaces_);
  NSString *current = NSUserDefaults::standardUserDefaults()->stringForKey(CurrentWorkspaceKey());
  TWorkspace *chosen = current ? TWorkspace::WorkspaceNamed(current->cf()) : nullptr;
  // No saved title, or one that matches no workspace, falls back to the first entry.
  if (!chosen) chosen = static_cast<TWorkspace *>(workspaces_->GetObjectValue(0));
  chosen->Load(false);
  chosen->UpdateApplicationSwitching();
}

// Builds the list in the same order as a loaded one: registered first, then filled, then shown.
// The new workspace is in memory only, and whether it reaches the disk is decided by the flags
// ReadArchive left.
void TScreen::ShowDefaultWorkspace() {
  diagnostics::Output("Created default workspace.");
  workspaces_ = TObjectArray::Create();
  TWorkspace::SetAvailableWorkspaces(workspaces_);
  TWorkspace *workspace = TWorkspace::Create(CFSTR("Untitled"));
  workspaces_->AppendValue(workspace);
  workspace->Load(false);
  workspace->UpdateApplicationSwitching();
  // Drops the reference from Create, once the array has the workspace and the calls above are done
  // with it.
  workspace->Release();
}

// ---- Saving -------------------------------------------------------------------------

void TScreen::HandleDockModified(TNotification *) {
  // Only the program's one canvas owns the archive.
  if (SharedScreen() != this) return;
  ReloadTrackingAreas();
  // Each change starts the wait afresh: changes at 0 s and 0.6 s lead to one save at about 1.6 s.
  TTimer::InvokeOnce(saveTimer_, 1.0, TMethod(&TScreen::SaveTimerFired), this);
}

void TScreen::SaveTimerFired() {
  // The one-shot timer ends itself after this call.
  saveTimer_ = nullptr;
  SaveWorkspacesNow(false);
}

bool TScreen::IsSavingWorkspaces() const { return saveTimer_ != nullptr || waitingForDisplay_; }

void TScreen::SaveWorkspaces() { SaveWorkspacesNow(false); }

// Must run before Globals::ApplicationTerminating is set, because SaveWorkspacesNow returns early
// once it is. Passing true skips the wait for a display, which could not end before the program
// does.
void TScreen::PrepareForTermination() {
  SaveWorkspacesNow(true);
  const std::string path = NSStringToStdString(workspacesFile_);
  // FileSize is negative for a missing file, which is logged as 0 bytes.
  diagnostics::Output("Workspace data fork size is " +
                      std::to_string(std::max(0LL, UWorkspacesArchive::FileSize(path))) +
      " bytes before termination.");
}

bool TScreen::IsDisplayConnected() {
  NSScreen *screen = NSScreen::mainScreen();
  if (!screen) return false;
  // Qt stands a screen of no size in for none.
  const NSRect frame = screen->frame();
  return frame.size.width > 0 && frame.size.height > 0;
}

// Makes up for a save that was put off for want of a display. Without a waiting save, a screen
// change writes nothing.
void TScreen::HandleScreenParametersChanged() {
  if (waitingForDisplay_ && IsDisplayConnected()) SaveWorkspacesNow(false);
}

void TScreen::SaveWorkspacesNow(bool withoutDisplay) {
  // This save covers any that was pending.
  TTimer::Invalidate(saveTimer_);
  // Cleared before the checks, so that a save that ends early for another reason is not retried at
  // the next screen change. Only the display check below sets it again.
  waitingForDisplay_ = false;
  if (Globals::ApplicationTerminating || !workspacesFile_) return;
  const std::string path = NSStringToStdString(workspacesFile_);
  if (archiveProtected_) {
    diagnostics::Warning("The workspaces are not saved over the damaged workspaces file.");
    return;
  }
  // An archive that vanished while the program ran is not recreated, unless ReadArchive itself
  // moved it aside.
  if (!mayCreateArchive_ && UWorkspacesArchive::FileSize(path) < 0) {
    diagnostics::Warning("Workspace file is missing.");
    return;
  }
  if (!workspaces_) return;
  if (workspaces_->Count() < 1) {
    diagnostics::Warning("There are no workspaces to save.");
    return;
  }
  if (!withoutDisplay && !IsDisplayConnected()) {
    waitingForDisplay_ = true;
    return;
  }
  CFDataRef data = UWorkspacesArchive::CreateData(workspaces_);
  if (!data) {
    diagnostics::Warning("Attempting to save empty workspace archive.");
    return;
  }
  // On failure both mayCreateArchive_ and the remembered title keep their values, so a later save
  // can still create the file and the title does not run ahead of the archive.
  const OSStatus error = UWorkspacesArchive::Write(path, data);
  CFRelease(data);
  if (error != 0) return;
  mayCreateArchive_ = false;
  if (TWorkspace *key = TWorkspace::KeyWorkspace())
    NSUserDefaults::standardUserDefaults()->setObjectForKey(NSString::fromCF(key->GetTitle()), CurrentWorkspaceKey());
}
