#pragma once

// The popover of a folder object's files: the general folder viewer bound to
// this program's preferences (icon size, view mode and sort order, which the
// next viewer starts with, and the popover's appearance) that opens files as
// the program opens documents. It stays open while the preview panel shows
// one of its files.

#include <Carbon/Files.h>

#include <cstdint>
#include <functional>

#include "UFolderViewer.h"

class NSDictionary;

class TFolderObjectViewer : public TPopoverFolderViewerController, public TGridViewDelegate {
 public:
  // How documents open: the program's opener unless another is given.
  using DocumentOpener = std::function<int32_t(const FSRef &file)>;

  // A new viewer (owned by the caller); the interface file "FolderViewer" is
  // laid out in code.
  static TFolderObjectViewer *create(DocumentOpener opener = nullptr);
  // Shows a new viewer of the options' "path" beside the rect of the view and
  // answers it; the shown popover keeps it alive until it has closed.
  static TFolderObjectViewer *showFolder(NSDictionary *options, NSRect rect, NSView *view, NSRectEdge edge,
                                         DocumentOpener opener = nullptr);

  // The edge of the grid's icons, from "FolderViewerIconSize".
  CGSize iconSize() const override;
  // The view mode changes nothing else here.
  void updateViewMode(int32_t mode) override { (void)mode; }
  // The user's choices (view mode, icon size, sort order) are kept for the
  // next viewer.
  void iconSizeChanged(NSObject *sender) override;
  void settingsChanged() override;

  // TGridViewDelegate
  std::optional<int32_t> gridViewOpenFile(TGridView *gridView, NSString *path) override;
  bool gridViewBeginPreviewPanelControl(TGridView *gridView, NSObject *panel) override;
  bool gridViewEndPreviewPanelControl(TGridView *gridView, NSObject *panel) override;

  // The icon sizes the size control offers.
  static constexpr int32_t kMinimumIconSize = 16;
  static constexpr int32_t kMaximumIconSize = 128;

 protected:
  TFolderObjectViewer() = default;
  ~TFolderObjectViewer() override = default;
  void awakeFromNib() override;

 private:
  DocumentOpener opener_;
};
