#pragma once

// The preview panel's data source for the canvas: the selected files (and the
// files of selected groups) in selection order, asked anew at every call so
// that the panel follows the selection.

#include <Foundation/NSObject.h>
#include <QuickLook/QLPreviewPanel.h>

#include "TObjectUnit.h"

class TScreen;

class TSelectionPreviewController : public NSObject, public QLPreviewPanelDataSource {
 public:
  // initWithScreen: (the canvas is not retained). Owned by the caller.
  static TSelectionPreviewController *allocInitWithScreen(TScreen *screen);

  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *panel) override;
  // Nil outside the items.
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *panel, NSInteger index) override;

 protected:
  ~TSelectionPreviewController() override = default;

 private:
  explicit TSelectionPreviewController(TScreen *screen);
  TWeak<TScreen> screen_;
};
