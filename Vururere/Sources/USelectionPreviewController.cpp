/*
 * Feeds the preview panel from the screen's selection, which is looked up afresh on each call and
 * held nowhere here.
 */
#include "USelectionPreviewController.h"

#include "UFileSystemObject.h"
#include "UScreen.h"

TSelectionPreviewController::TSelectionPreviewController(TScreen *screen) : screen_(screen) {}

TSelectionPreviewController *TSelectionPreviewController::allocInitWithScreen(TScreen *screen) {
  return new TSelectionPreviewController(screen);
}

NSInteger TSelectionPreviewController::numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) {
  // The reference is weak: once the screen is gone the panel is told of zero items.
  TScreen *screen = screen_.Get();
  return screen ? NSInteger(screen->FindObjectsForServicesSelection()->Count()) : 0;
}

QLPreviewItem *TSelectionPreviewController::previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger index) {
  TScreen *screen = screen_.Get();
  if (!screen) return nullptr;
  auto *file = dynamic_cast<TFileSystemObject *>(
      static_cast<TObject *>(const_cast<void *>(screen->FindObjectsForServicesSelection()->GetValue(CFIndex(index)))));
  // An object that isn't a file yields no preview item.
  return file ? file->GetPreviewItem() : nullptr;
}
