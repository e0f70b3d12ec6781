#pragma once

// The desktop object of an application: it shows the generic application
// icon until its own is loaded, never a thumbnail, and opens the files
// dropped on it with the application.

#include "UFileSystemObject.h"

class TApplicationObject : public TFileSystemObject {
  TOBJECT_CLASS(TApplicationObject, TFileSystemObject)
 public:
  // ---- Overridden ----
  // The generic application icon; owned by the caller.
  IconRef GetTemporaryIcon() override;
  bool AllowPreviews() override { return false; }
  // Drawn selected while a drag of files rests on it.
  bool IsSelected() override;
  int16_t GetIconTransform() override;
  // Anything but the object itself.
  bool HandleAcceptDropTarget(NSDraggingInfo *info) override;
  // Generic for a drag that carries files, while no file operation works on
  // the application and it exists; none otherwise.
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;
  void HandleDraggingExited(NSDraggingInfo *info) override;
  // Opens every dropped file with the application, each on its own; true
  // when the last one opened. Items that are no local files are skipped.
  bool HandlePerformDragOperation(NSDraggingInfo *info) override;

 private:
  void StopTrackingDrag();
};
