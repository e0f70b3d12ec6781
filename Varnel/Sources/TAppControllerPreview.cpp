// The application's side of the shared preview panel.
#include <AppKit/NSApplication.h>
#include <QuickLook/QLPreviewPanel.h>

#include "TAppController.h"
#include "UFileItem.h"

// Any panel is accepted; whether there is a file to preview is decided in
// beginPreviewPanelControl.
bool TAppController::acceptsPreviewPanelControl(QLPreviewPanel *panel) {
  (void)panel;
  return true;
}

void TAppController::beginPreviewPanelControl(QLPreviewPanel *panel) {
  // Without a key item that is a file item, this returns before activating the program or touching
  // the panel.
  auto *item = dynamic_cast<TFileItem *>(TDockItem::KeyDockItem());
  if (!item) return;
  if (NSApp) NSApp->activateIgnoringOtherApps(true);
  panel->setDataSource(item->GetPreviewDataSource());
  panel->reloadData();
}

void TAppController::endPreviewPanelControl(QLPreviewPanel *panel) {
  panel->setDataSource(nullptr);
  panel->setDelegate(nullptr);
}
