#pragma once

// A folder viewer's controls and its view-mode action, which its own code
// alone uses otherwise.

#include "UFolderViewer.h"

class TFolderViewerControllerTestAccess {
 public:
  static NSButton *GetBackButton(const TFolderViewerController *o) { return o->backButton; }
  static NSTextField *GetDirectoryContentsLabel(const TFolderViewerController *o) { return o->directoryContentsLabel; }
  static TDirectoryPathView *GetDocumentView(const TFolderViewerController *o) { return o->documentView; }
  static NSSlider *GetIconSlider(const TFolderViewerController *o) { return o->iconSlider; }
  static NSSegmentedControl *GetViewModeButton(const TFolderViewerController *o) { return o->viewModeButton; }
  static void ViewModeChanged(TFolderViewerController *o, NSObject *sender) { o->viewModeChanged(sender); }
  // A listing as the worker hands it over, without the worker.
  static void ShowListing(TFolderViewerController *o, FolderListing::Result result) { o->showListing(result); }
};
