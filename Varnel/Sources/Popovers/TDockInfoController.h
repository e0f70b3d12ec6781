#pragma once

// A dock's settings popover: title, edge, item size, theme, colour, tab and
// hiding options, badge image, a palette of item kinds to drag onto a dock,
// and buttons to add files, ungroup or delete the dock. The popover edits
// the dock directly; closing it saves the workspaces.
//
// The controller keeps itself alive while its popover shows. The dock is a
// weak reference: a dock deleted meanwhile closes its popover and is never
// written into.

#include <AppKit/NSDragging.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSViewController.h>

#include "NSEditableImageView.h"
#include "TObjectUnit.h"

class NSButton;
class NSMenu;
class NSMenuItem;
class NSPopUpButton;
class NSSlider;
class TDock;
class TTheme;
// Reaches the popover's controls for its tests (defined with them).
class TUserNotification;

class TDockInfoControllerTestAccess;

// A palette image: dragged onto a dock, it makes a new item of its class.
class TDockItemView : public NSImageView, public NSDraggingSource {
 public:
  explicit TDockItemView(NSRect frame = NSZeroRect) : NSImageView(frame) {}

  // The class registry name of the item class ("TTrashItem").
  const ShortString &itemClass() const { return itemClass_; }
  void setItemClass(const ShortString &name) { itemClass_ = name; }
  NSString *parameters() const { return parameters_; }
  void setParameters(NSString *parameters);  // retained
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool flag) { enabled_ = flag; }
  // The dock whose settings show the view: it stands still while a drag
  // from the view is under way.
  void setDock(TDock *dock) { dock_ = dock; }

  // Writes the item class (and the parameters) to the pasteboard.
  void writeToPasteboard(NSPasteboard *pasteboard) const;
  void mouseDragged(NSEvent *event) override;
  NSDragOperation draggingSourceOperationMaskForLocal(bool local) override;
  // A drag may start with the press that brings the popover back to the
  // front (another popover, a new item's name field, had the keys).
  bool acceptsFirstMouse(NSEvent *) override { return true; }

 protected:
  ~TDockItemView() override;

 private:
  ShortString itemClass_;
  NSString *parameters_ = nullptr;
  bool enabled_ = true;
  TWeak<TDock> dock_;
};

class TDockInfoController : public NSViewController,
                            public NSPopoverDelegate,
                            public NSTextFieldDelegate,
                            public NSEditableImageViewDelegate {
 public:
  // The longest title the field passes on.
  static constexpr CFIndex kMaximumTitleLength = 256;

  // The controller shown last (nil when none); every controller whose
  // popover shows; the one that edits the dock, if any.
  static TDockInfoController *sharedController();
  static bool IsEditing(TDock *dock);
  // Closes the popovers of the dock (it is going away).
  static void CloseForDock(const void *dock);

  // initWithDock: (owned by the caller).
  explicit TDockInfoController(TDock *dock);

  TDock *dock() const { return dock_.Get(); }
  NSPopover *popover() const { return popover_; }
  // The popover at the rectangle of the view (canvas view coordinates); a
  // settings popover shown before closes.
  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge);

  // Actions.
  void chooseBadgeImage(NSObject *sender);
  void clearBadgeImage(NSObject *sender);
  void showDefaultImages(NSObject *sender);
  void selectedDefaultImage(NSObject *sender);
  void ungroup(NSObject *sender);
  void deleteDock(NSObject *sender);
  void sizeChanged(NSObject *sender);
  void edgeChanged(NSObject *sender);
  void showImageOnlyChanged(NSObject *sender);
  void themeChanged(NSObject *sender);
  void addItems(NSObject *sender);
  // Adds the files at the paths when the dock takes that many; false when it refused.
  bool addItemsWithPaths(NSArray *paths);
  void showAsTabChanged(NSObject *sender);
  void colorChanged(NSObject *sender);
  void toggleAutoHiding(NSObject *sender);
  void draggingOutSharesChanged(NSObject *sender);
  void choosePath(NSObject *sender);
  // The status menu's content as a pop-up menu, for desktops without a tray.
  void showStatusMenu(NSObject *sender);
  void controlTextDidChange(NSNotification *notification) override;

  void reposition();
  // Back to the place along the dock's edge it pointed at before (the
  // rectangle).
  void keepAlongTheEdge(NSRect before);
  void updateThemeMenu();
  void updateEdgeMenu();
  void updateAutoHiding();
  void updateControlsForTheme();
  TTheme *dockTheme() const;

  // NSPopoverDelegate
  void popoverWillClose(NSNotification *notification) override;
  void popoverDidClose(NSNotification *notification) override;
  // NSEditableImageViewDelegate
  void imageViewWillShow(NSEditableImageView *view, NSOpenPanel *panel) override;
  void imageViewWillHide(NSEditableImageView *view, NSOpenPanel *panel) override;
  void imageViewChanged(NSEditableImageView *view) override;

 protected:
  ~TDockInfoController() override;
  void loadView() override;

 private:
  friend class TDockInfoControllerTestAccess;

  // The item sizes of the size slider's positions 1 to 7; 0 for any other
  // position. The position of a size, 0 for a size not in the table.
  static int32_t ItemSizeForPosition(int position);
  static int PositionForItemSize(int32_t size);
  // The palette, in the order finder, trash, smart folder, separator, stack,
  // note, folder, desktop (kinds this program lacks are not shown).
  static constexpr int kPaletteCount = 8;

  void buildView();
  void awakeFromNib();
  NSMenu *makeDefaultImagesMenu();
  void setUpPalette();
  bool confirmDeletion();

  TWeak<TDock> dock_;
  const void *dockIdentity_ = nullptr;  // compared only: the dock may be gone
  NSPopover *popover_ = nullptr;
  NSView *positioningView_ = nullptr;  // the canvas view; not retained
  bool collapseAtClose_ = false;
  TUserNotification *question_ = nullptr;  // "Delete Dock" while it waits for its answer
  bool hasPath_ = false;

  // Outlets.
  NSButton *autoHideButton_ = nullptr;
  NSSlider *sizeSlider_ = nullptr;
  NSPopUpButton *themePopup_ = nullptr;
  NSTextField *titleField_ = nullptr;
  NSTextField *pathField_ = nullptr;
  NSPopUpButton *edgePopup_ = nullptr;
  NSPopUpButton *colorButton_ = nullptr;
  NSButton *showAsTabButton_ = nullptr;
  NSButton *ungroupButton_ = nullptr;
  NSEditableImageView *tabImageView_ = nullptr;
  NSButton *draggingOutSharesButton_ = nullptr;
  NSButton *addItemsButton_ = nullptr;
  NSButton *showImageOnlyButton_ = nullptr;
  NSButton *deleteButton_ = nullptr;
  NSButton *statusMenuButton_ = nullptr;
  NSMenuItem *defaultImagesMenuItem_ = nullptr;  // owned
  TDockItemView *palette_[kPaletteCount] = {};
};
