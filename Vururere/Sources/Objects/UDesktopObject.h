#pragma once

// The base of every item on a desktop canvas: a sprite with a title, a
// remembered position for every display the desktop was shown on, selection
// state with a cached selection image, the "new" mark, the mouse rules for
// selecting, clicking and renaming, animated moves, fades and pops, grid
// snapping on drop and the drag-pasteboard entries that name the object
// inside this process. The object kinds override the virtual operations
// below, which keep their order.

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "CGUtilities.h"
#include "Globals.h"
#include "UProtocols.h"
#include "UScreenFrameConfiguration.h"

struct OpaqueIconRef;
typedef OpaqueIconRef *IconRef;
class NSMenu;
class NSMenuItem;
class NSMutableArray;
class NSObject;
class NSScreen;
class NSTextView;
class TNotification;
class TTimer;

class TDesktopObject : public TDesktopObjectProtocol {
  TOBJECT_CLASS(TDesktopObject, TDesktopObjectProtocol)
 public:
  using TSprite::GetDragOffset;
  using TSprite::HandleDragPasteboard;
  using TSprite::HandleDraw;
  using TSprite::HandleRender;
  using TSprite::HandleSelectionChanged;

  // ---- The protocol's operations ----
  void SetSelected(bool flag) override;
  bool IsSelectable() override { return true; }
  bool SelectionTest(CGRect rect) override;
  TDesktopProtocol *GetDesktop() override;
  void Fade(bool fadeIn) override;
  void MoveTo(CGPoint point, bool animated) override;

  // ---- Operations the kinds override, in this order ----
  virtual CFStringRef GetMenuTitle() { return nullptr; }
  virtual IconRef GetMenuIcon() { return nullptr; }
  virtual int32_t GetCaptionHeight() { return 12; }
  virtual CGRect GetNavigationFrame() { return GetFrame(); }
  virtual CGRect GetDragTargetFrame() { return GetFrame(); }
  virtual int32_t GetMaximumTitleWidth() { return int32_t(GetBounds().size.width - 8); }
  virtual int32_t GetMaximumTitleLines() { return 3; }
  virtual NSObject *GetSharingData() { return nullptr; }
  bool IsSelected() override { return selected_; }
  virtual bool IsShowingCaption();
  virtual bool IsPersistent() { return false; }
  virtual bool IsEditable() { return true; }
  virtual bool IsDeletable() { return true; }
  virtual bool IsGroupable() { return true; }
  virtual bool IsArrangeable() { return !IsContained(); }
  virtual bool IsContained() { return false; }
  virtual bool IsSortable() { return false; }
  virtual bool HasLabel() { return GetLabelColor().alpha > 0; }
  virtual bool ConsumesGridCells() { return true; }
  virtual bool ShouldRestorePosition() { return !IsContained() || !positionRestored_; }
  virtual void MenuAction() {}
  virtual void AdjustFrame() {}
  virtual void Delete() {}
  virtual void DesktopChanged() {}
  virtual void LoadedFromDesktop() {}
  virtual bool ValidateMenuItem(NSMenuItem *item) { (void)item; return true; }
  virtual void ProcessMenuCommand(NSMenuItem *item) { (void)item; }
  // A plain stand-by sprite like the object (autoreleased), animated in its place.
  virtual TSprite *AuxiliaryAnimationSprite() { return TSprite::CloneDummy(this); }
  virtual CFStringRef GetContextualHelpTagTargetString() { return CFSTR(""); }
  virtual void HandleGridSizeChanged();
  virtual void HandleDoubleClicked(CGPoint point, int32_t &status);
  virtual void HandleAddCompressionPaths(TArray *paths) { (void)paths; }
  virtual void HandleAdjustTitleFrame(CGRect &rect) { (void)rect; }
  virtual void HandleUpdateSelectionImage(CGContextRef context) { HandleDraw(context); }
  virtual void HandleContextualEditorTextDidChange(NSTextView *textView) { (void)textView; }
  virtual void HandleContextualEditorDidEndEditing(NSTextView *textView) { (void)textView; }
  virtual void HandleContextualEditorWillClose(NSTextView *textView) { (void)textView; }
  virtual void HandleContextualEditorWillShow(NSTextView *textView) { (void)textView; }
  virtual void HandleContextualEditorAdjustFrame(NSTextView *textView, CGRect &rect) { (void)textView, (void)rect; }
  virtual void HandleDrawTitle(CGContextRef context) { (void)context; }
  virtual void HandleDrawLabel(CGContextRef context) { (void)context; }
  virtual void HandleDrawEditingFrame(CGContextRef context) { (void)context; }
  virtual void HandleDrawCaption(CGContextRef context) { (void)context; }
  virtual void HandleDrawDragImage(CGContextRef context) { (void)context; }
  // Writes the object and its desktop, as tokens of this process, into the item.
  virtual void HandleDragPasteboard(NSPasteboardItem *item);
  virtual void HandleAddDragPasteboardItems(NSMutableArray *items);
  // In local coordinates; empty while titles are not laid out.
  virtual CGRect GetTitleFrame() { return CGRectZero; }
  virtual CGRect GetLabelFrame() { return CGRectZero; }
  virtual NSDictionary *GetTitleAttributes() { return nullptr; }
  // From the point to the frame's origin, in canvas coordinates.
  virtual CGPoint GetDragOffset(CGPoint point);
  virtual ATSURGBAlphaColor GetLabelColor() { return ATSURGBAlphaColor{0, 0, 0, 0}; }
  virtual NSDictionary *GetCaptionAttributes() { return nullptr; }
  virtual CFStringRef GetCaption() { return nullptr; }
  virtual void HandleDrawSelection(CGContextRef context, CGRect rect) { (void)context, (void)rect; }
  virtual void HandleSelectionChanged();
  // A new menu owned by the caller; nil while the object has none.
  virtual NSMenu *AllocateContextualMenu() { return nullptr; }

  // ---- The sprite's operations ----
  void Initialize() override;
  void Deallocate() override;
  void CopyInstanceVariables(TObject *source) override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  // "title (class)" on standard output.
  void Show() override;
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &status) override;
  void HandleMouseUp(CGPoint point, int32_t &status) override;
  void HandleContextualClick(CGPoint point, int32_t &status) override;
  void HandleFrameChanged(CGRect oldFrame) override;
  void HandleAnimationEnded(TSpriteAnimatorProtocol *animator) override;
  void HandleCanvasSizeChanged() override;
  void HandleDidAddToLayer(TSpriteLayerProtocol *layer) override;
  void HandleDraw(CGContextRef context) override;
  void HandleRender(CGContextRef context) override;
  void HandleDidComposite() override;
  bool HandleRemoving() override;
  void HandleDraggingEnded(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;

  // ---- Model ----
  CFStringRef GetTitle() const { return title_; }
  void SetTitle(CFStringRef title);
  bool IsNewFlag() const { return newFlag_; }
  void SetNewFlag(bool flag) { newFlag_ = flag; }
  bool IsEditing() const { return editing_; }
  void SetEditing(bool flag) { editing_ = flag; }
  bool IsDragging() const { return dragging_; }
  void SetDragging(bool flag) { dragging_ = flag; }
  bool IsTrackingDrag() const { return trackingDrag_; }
  void SetTrackingDrag(bool flag) { trackingDrag_ = flag; }
  void SetDragFrame(CGRect rect) { dragFrame_ = rect; }
  void SetMomentarySelection(bool flag) { momentarySelection_ = flag; }
  bool IsMomentarySelection() const { return momentarySelection_; }
  bool IsUpdatingSelectionImage() const { return updatingSelectionImage_; }
  void SetSelectionImageNeedsDisplay() { selectionImageNeedsDisplay_ = true; }
  CGImageRef GetSelectionImage() const { return selectionImage_; }
  TObjectArray *GetConfigurations() const { return configurations_; }
  bool IsPositionRestored() const { return positionRestored_; }
  bool IsEditPending() const { return pendingEdit_; }
  bool IsEditTimerPending() const { return editTimer_ != nullptr; }

  TScreenProtocol *GetScreen();
  // The remembered cell when the desktop confirms the object sits on it, else the frame.
  CGRect GetCell();
  void SetCell(CGRect cell) { cell_ = cell; }
  TObject *GetContainerArranger();
  int32_t GetLabelPosition();
  bool IsEnabled();
  bool IsGrouped();
  bool IsCapturingScreenThumbnail();
  const DesktopObjectDrawingMetrics &GetMetrics() const { return metrics_; }

  // ---- Selection ----
  void Select();
  void AddToSelection();
  void RemoveFromSelection();
  void UpdateSelectionImage();

  // ---- Moving ----
  // The move of a dragged object dropped on its own desktop; whether it moved.
  bool MoveToDropLocation(CGPoint point);
  virtual bool CopyToDropLocation(CGPoint point) { (void)point; return false; }
  void CascadeIfNeeded(bool animated);
  void AlignToGrid(bool animated);
  void FadeInto(CGRect targetRect, bool hideOriginal);
  void Pop(bool grow);

  // ---- Positions per display ----
  void RestorePosition();
  void ResetScreenConfiguration();
  void ForcePositionForAllScreens();
  // The screen of the canvas's window, else the main screen.
  NSScreen *GetConfigurationScreen();

  // ---- Renaming, menus and help tags ----
  void EditTitle();
  void PopupContextualMenu();
  void ShowContextualHelpTag() {}
  void ShowContextualHelpTagForDragOperation(SpriteDragOperation operation) { (void)operation; }
  void HideContextualHelpTag() {}
  void AddCompressionPaths(TArray *paths) { HandleAddCompressionPaths(paths); }
  void AddDragPasteboardItems(NSMutableArray *items) { HandleAddDragPasteboardItems(items); }
  void ResetTitleFrame();

 protected:
  // The display whose configuration the object uses: that of
  // GetConfigurationScreen. Tests stand in other displays here.
  virtual ScreenFrameDisplay GetConfigurationDisplay();

 private:
  void HandleBackingPropertiesChanged(TNotification *notification);
  void HandleEditTimer(TTimer *timer);

  CFStringRef title_ = nullptr;  // owned copy
  TObjectArray *configurations_ = nullptr;
  bool positionRestored_ = false;
  bool newFlag_ = false;
  bool selected_ = false;
  bool editing_ = false;
  bool dragging_ = false;
  bool trackingDrag_ = false;
  bool momentarySelection_ = false;
  CGRect dragFrame_{{0, 0}, {0, 0}};
  CGRect cell_{{0, 0}, {0, 0}};
  CGImageRef selectionImage_ = nullptr;
  bool selectionImageNeedsDisplay_ = true;
  bool updatingSelectionImage_ = false;
  CGRect titleFrame_{{0, 0}, {0, 0}};
  int32_t titleFrameLength_ = 0;
  // When the last press inside the title began (microseconds of the one clock).
  uint32_t titleClickTime_ = 0;
  bool titleClicked_ = false;
  TTimer *editTimer_ = nullptr;
  bool pendingEdit_ = false;
  DesktopObjectDrawingMetrics metrics_{};
};

// Pasteboard tests for the program's own dragged objects.
namespace NSPasteboardDesktopObjectUtilities {
// Some item names a live object of this process that is a member of the class.
bool containsDesktopObjectsWithClass(const NSPasteboard *board, const TObjectClass &cls);
}  // namespace NSPasteboardDesktopObjectUtilities
