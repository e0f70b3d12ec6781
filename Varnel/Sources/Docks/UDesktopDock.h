// A dock without items that stands as a tab at its edge: a click on the tab
// shows its folder as a desktop in the desktop program, and files dropped on
// the tab move into the folder. Its desktop document is named by the dock's
// own uuid, so a group that refers to the dock finds it after a load.
#pragma once

#include <cstdint>

#include "ShortString.h"
#include "Docks/UStaticDock.h"

class NSNotification;
class NSString;

// Reaches a desktop dock's document name and shown state for its tests (defined with them).
class TDesktopDockTestAccess;

class TDesktopDock : public TStaticDock {
  TOBJECT_CLASS(TDesktopDock, TStaticDock)
 public:
  // A new desktop dock for the folder ("~" for nil), titled "Untitled", on no
  // layer yet; owned by the caller.
  static TDesktopDock *Create(NSString *path);

  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  NSString *GetPath() const { return path_; }
  // Replaces the folder; nothing reloads.
  void SetPath(NSString *path);

  NSString *GetInfoNibName() override;
  // Opens the desktop, or leaves it hidden when it showed as the click
  // began (the press hid it); the dock never expands by a click.
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override;
  void HandleMouseClicked(CGPoint point, int32_t &ioResult) override;
  void HandlePopoverWillShow(NSNotification *notification) override;
  void HandlePopoverWillClose(NSNotification *notification) override;
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;
  // Moves the file into the folder under its own name.
  bool HandleFileDrag(NSString *path);
  // The desktop document goes to the Trash (the dock has no data folder).
  void HandleWillDelete() override;

 private:
  friend class TDesktopDockTestAccess;

  void *GetPathMethod();
  void *SetPathMethod(NSString *path);

  NSString *path_ = nullptr;  // retained
  ShortString desktopName_;
  bool desktopShown_ = false;
  bool shownAtPress_ = false;  // the desktop showed as the last press came
  bool awaitingShow_ = false;  // asked for the desktop, which has not shown yet
  uint32_t closedAt_ = 0;  // the server's time as this dock learned its desktop closed
};
