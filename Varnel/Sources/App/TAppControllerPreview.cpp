// The application's side of the shared preview panel.
#include <AppKit/NSApplication.h>
#include <QuickLook/QLPreviewPanel.h>

#include "App/TAppController.h"
#include "UFileGridView.h"
#include "Docks/UDock.h"
#include "Items/UFileItem.h"

bool TAppController::acceptsPreviewPanelControl(QLPreviewPanel *panel) {
  (void)panel;
  return true;
}

void TAppController::beginPreviewPanelControl(QLPreviewPanel *panel) {
  // A file grid with cells to show (a folder, stack or smart folder viewer)
  // takes it first.
  if (TFileGridView::preparePreviewController(panel, NSApp ? NSApp->keyWindow() : nullptr)) return;
  auto *item = dynamic_cast<TFileItem *>(TDockItem::KeyDockItem());
  if (!item) return;
  if (NSApp) NSApp->activateIgnoringOtherApps(true);
  panel->setDataSource(item->GetPreviewDataSource());
  panel->reloadData();
}

void TAppController::endPreviewPanelControl(QLPreviewPanel *panel) {
  TFileGridView::resignPreviewController(panel);
  panel->setDataSource(nullptr);
  panel->setDelegate(nullptr);
}

void TAppController::placePreviewPanel(QLPreviewPanel *panel) {
  // Docks stand above ordinary windows: the preview comes up clear of them,
  // as the program's other windows do, smaller where the room is smaller.
  TDock::PlaceWindowClearOfDocks(panel, true);
}
