/*
 * Shows a folder in a popover whose settings live in the preferences. showFolder checks its
 * options, creates a viewer and shows it, while awakeFromNib loads the stored settings into the
 * popover and its grid. iconSizeChanged and settingsChanged write the user's choices back, and a
 * file opened in the grid goes through opener_.
 */
#include "FolderObjectViewer.h"

#include <AppKit/NSPopover.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include "Application.h"
#include "Globals.h"
#include "NSStringFileObjectUtilities.h"
#include "TPreferencesUnit.h"

namespace {

int32_t IntegerPreference(const char *key) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  // Without a preferences handler, reads give 0 and writes are dropped.
  return prefs ? prefs->GetIntegerValue(key) : 0;
}

void SetIntegerPreference(const char *key, int32_t value) {
  if (TPreferenceHandler *prefs = TApplication::Prefs()) prefs->SetIntegerValue(key, value);
}

}  // namespace

TFolderObjectViewer *TFolderObjectViewer::create(DocumentOpener opener) {
  auto *viewer = new TFolderObjectViewer();
  // Filled in here because gridViewOpenFile calls opener_ unchecked, and calling an empty
  // std::function throws.
  viewer->opener_ = opener ? std::move(opener) : DocumentOpener(Globals::OpenDocument);
  return viewer;
}

TFolderObjectViewer *TFolderObjectViewer::showFolder(NSDictionary *options, NSRect rect, NSView *view,
                                                     NSRectEdge edge, DocumentOpener opener) {
  // Null options, a missing "path" or a value that is not a string end the call before a viewer is
  // made.
  NSObject *value = options ? options->objectForKey(NSSTR("path")) : nullptr;
  auto *path = value ? value->as<NSString>() : nullptr;
  if (!path) return nullptr;
  TFolderObjectViewer *viewer = create(std::move(opener));
  viewer->showRelativeToRect(rect, view, edge, path, false);
  // The shown popover holds the viewer from here on.
  viewer->release();
  // The caller does not own this pointer and must retain it to use it after the popover has
  // closed.
  return viewer;
}

void TFolderObjectViewer::awakeFromNib() {
  TPopoverFolderViewerController::awakeFromNib();
  // Each value is read when it is set: the preferences hold the truth.
  setAppearance(NSPopoverAppearance(IntegerPreference("popoverAppearance")));
  TPreferenceHandler *prefs = TApplication::Prefs();
  setAnimates(prefs && prefs->GetBooleanValue("popoverAnimates"));
  gridView()->setDelegate(this);
  gridView()->setStyleForAppearance(IntegerPreference("popoverAppearance"));
  setIconSizeValue(IntegerPreference("FolderViewerIconSize"), kMinimumIconSize, kMaximumIconSize);
  setViewMode(IntegerPreference("FolderViewerMode"));
  setSortingMethod(IntegerPreference("FolderViewerSortingMethod"));
}

CGSize TFolderObjectViewer::iconSize() const {
  // Read from the preferences at each call, so a new size counts only once it has been written.
  const CGFloat side = CGFloat(IntegerPreference("FolderViewerIconSize"));
  return CGSizeMake(side, side);
}

void TFolderObjectViewer::iconSizeChanged(NSObject *sender) {
  // Written first: the grid is arranged with the size the preferences hold.
  SetIntegerPreference("FolderViewerIconSize", linearIconSize());
  TPopoverFolderViewerController::iconSizeChanged(sender);
}

void TFolderObjectViewer::settingsChanged() {
  // Whichever control changed them, the next viewer starts with them.
  SetIntegerPreference("FolderViewerMode", viewMode());
  SetIntegerPreference("FolderViewerIconSize", linearIconSize());
  SetIntegerPreference("FolderViewerSortingMethod", sortingMethod());
}

std::optional<int32_t> TFolderObjectViewer::gridViewOpenFile(TGridView *, NSString *path) {
  const FSRef file = NSStringFileObjectUtilities::fsRef(path);
  return opener_(file);
}

bool TFolderObjectViewer::gridViewBeginPreviewPanelControl(TGridView *, NSObject *) {
  // The popover stays while the preview panel is in control.
  setBehavior(NSPopoverBehaviorApplicationDefined);
  return true;
}

bool TFolderObjectViewer::gridViewEndPreviewPanelControl(TGridView *, NSObject *) {
  setBehavior(NSPopoverBehaviorTransient);
  return true;
}
