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

#include <AppKit/NSMenu.h>

#include <vector>

#include "CGUtilities.h"
#include "Globals.h"
#include "UContextualEditor.h"
#include "UProtocols.h"
#include "UScreenFrameConfiguration.h"

struct OpaqueIconRef;
typedef OpaqueIconRef *IconRef;
class NSMenuItem;
class NSPasteboard;
class NSMutableDictionary;
class NSMutableArray;
class NSObject;
class NSScreen;
class NSTextView;
class TNotification;
class TTimer;

// Reaches what only its tests and benches use (defined with them).
class TDesktopObjectTestAccess;

class TDesktopObject : public TDesktopObjectProtocol, public IContextualEditorDelegate {
  TOBJECT_CLASS(TDesktopObject, TDesktopObjectProtocol)
 public:
  using TSprite::GetDragOffset;
  using TSprite::HandleDragPasteboard;
  using TSprite::HandleDraw;
  using TSprite::HandleRender;
  using TSprite::HandleSelectionChanged;

  // ---- The protocol's operations ----
  void SetSelected(bool flag) override;
  // A group's member is no object of its own on the canvas: it is reached
  // (and trashed) only through its group.
  bool IsSelectable() override { return !IsGrouped(); }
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
  // What the object draws, in canvas coordinates: what another object
  // placed beside it must keep clear of (its frame's empty margins not).
  virtual void AddDrawnParts(std::vector<CGRect> &parts) { parts.push_back(GetFrame()); }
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
  // The in-place editor's calls while the title is renamed.
  void HandleContextualEditorTextDidChange(NSTextView *textView) override { (void)textView; }
  void HandleContextualEditorDidEndEditing(NSTextView *textView) override { (void)textView; }
  // Editing ends: the title is laid out and drawn again.
  void HandleContextualEditorWillClose(NSTextView *textView) override;
  void HandleContextualEditorWillShow(NSTextView *textView) override { (void)textView; }
  // The edited text lies exactly over the drawn title.
  void HandleContextualEditorAdjustFrame(NSTextView *textView, CGRect &rect) override;
  virtual void HandleDrawTitle(CGContextRef context);
  virtual void HandleDrawLabel(CGContextRef context, CGRect rect);
  virtual void HandleDrawEditingFrame(CGContextRef context, CGRect rect);
  virtual void HandleDrawCaption(CGContextRef context, CGRect rect);
  virtual void HandleDrawDragImage(CGContextRef context, CGRect rect);
  // Writes the object and its desktop, as tokens of this process, into the item.
  virtual void HandleDragPasteboard(NSPasteboardItem *item);
  virtual void HandleAddDragPasteboardItems(NSMutableArray *items);
  // In local coordinates, kept while the title's length stays; empty
  // without a desktop or a title.
  virtual CGRect GetTitleFrame();
  // The title frame with the label's outset around it.
  virtual CGRect GetLabelFrame();
  // A new autoreleased dictionary: the title font, the paragraph style of
  // the label position, and the colours under "textColor" and
  // "shadowColor"; nil without a desktop.
  virtual NSMutableDictionary *GetTitleAttributes();
  // From the point to the frame's origin, in canvas coordinates.
  virtual CGPoint GetDragOffset(CGPoint point);
  virtual ATSURGBAlphaColor GetLabelColor() { return ATSURGBAlphaColor{0, 0, 0, 0}; }
  // Autoreleased: white, the system font at the caption size, centred.
  virtual NSMutableDictionary *GetCaptionAttributes();
  virtual CFStringRef GetCaption() { return nullptr; }
  // The selection look, when selected and not dragged.
  virtual void HandleDrawSelection(CGContextRef context, CGRect rect);
  virtual void HandleSelectionChanged();
  // A new menu for the object owned by the caller; nil while the object has none.
  virtual NSMenu *AllocateContextualMenu();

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
  // The order of the user's last act on the object in the program (a paste
  // or a drop that brought it, a move, a rename, making it): a desktop that
  // lists more entries than it shows keeps those acted on last in sight.
  // 0 for none; larger for later acts, across runs (the document keeps it).
  int32_t GetActOrder() const { return actOrder_; }
  void MarkActedOn();
  // The order kept in an object's archive; 0 for none.
  static int32_t ArchivedActOrder(CFDictionaryRef archive);
  bool IsEditing() const { return editing_; }
  bool IsDragging() const { return dragging_; }
  void SetDragging(bool flag) { dragging_ = flag; }
  bool IsTrackingDrag() const { return trackingDrag_; }
  void SetTrackingDrag(bool flag) { trackingDrag_ = flag; }
  void SetDragFrame(CGRect rect) { dragFrame_ = rect; }
  void SetMomentarySelection(bool flag) { momentarySelection_ = flag; }
  bool IsUpdatingSelectionImage() const { return updatingSelectionImage_; }
  void SetSelectionImageNeedsDisplay() { selectionImageNeedsDisplay_ = true; }

  TScreenProtocol *GetScreen();
  // The remembered cell when the desktop confirms the object sits on it, else the frame.
  CGRect GetCell();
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
  // Whether the object (its icon or title) covers another visible object
  // of the grid (one being dragged does not count).
  bool OverlapsOthers();
  // Put down over another object (a drop, a paste, a new object at the
  // pointer), the object moves into the clear cell nearest to where it was
  // put; elsewhere it stays as placed.
  void MoveClearOfOthers(bool animated);
  void AlignToGrid(bool animated);
  void FadeInto(CGRect targetRect, bool hideOriginal);
  void Pop(bool grow);

  // ---- Positions per display ----
  // The place the user gave the object on the display it shows on; false
  // while it has none.
  bool GetStoredLocation(CGPoint &location);
  // Shows the object at the point without taking the point as its place:
  // the desktop shows an object whose place lies outside the canvas
  // elsewhere, and at its place again once it fits. Its place stays (in the
  // document too) until the object is moved.
  void ShowAt(CGPoint point);
  bool IsShownAwayFromPlace();
  // Whether the desktop keeps the object within the canvas on the grid
  // (TDesktop::ShowObjectsWithinCanvas); other objects constrain themselves.
  bool IsPlacedOnGrid() { return ConsumesGridCells() && !IsContained(); }
  void ResetScreenConfiguration();
  void ForcePositionForAllScreens();
  // The screen of the canvas's window, else the main screen.
  NSScreen *GetConfigurationScreen();

  // ---- Drawing ----
  void DrawSelection(CGContextRef context, CGRect rect);
  // The object drawn with its bounds' origin at the rect's.
  void DrawDragImage(CGContextRef context, CGRect rect) { HandleDrawDragImage(context, rect); }

  // ---- Renaming, menus and help tags ----
  void EditTitle();
  // Scrolls a scrolling canvas so that the objects show whole (icons and
  // titles): all of them when they fit, else the top of them.
  static void ScrollIntoView(const std::vector<TDesktopObject *> &objects);
  // Pops the object's menu up without touching the selection.
  void PopupContextualMenu();
  // The help tag beside the pointer in the interface layer of the object's
  // screen, with the words for what the drag holds and where it goes.
  void ShowContextualHelpTagForDragOperation(const NSPasteboard *pasteboard, SpriteDragOperation operation);
  void ShowContextualHelpTag(CFStringRef text);
  void HideContextualHelpTag();
  void AddCompressionPaths(TArray *paths) { HandleAddCompressionPaths(paths); }
  void AddDragPasteboardItems(NSMutableArray *items) { HandleAddDragPasteboardItems(items); }
  void ResetTitleFrame();

 protected:
  // The display whose configuration the object uses: that of
  // GetConfigurationScreen. Tests stand in other displays here.
  virtual ScreenFrameDisplay GetConfigurationDisplay();

 private:
  friend class TDesktopObjectTestAccess;

  void RestorePosition();
  // The configuration of the display the object shows on (made for a
  // display seen for the first time).
  TScreenFrameConfiguration *ActiveConfiguration();

  void HandleBackingPropertiesChanged(TNotification *notification);
  void HandleEditTimer(TTimer *timer);

  CFStringRef title_ = nullptr;  // owned copy
  TObjectArray *configurations_ = nullptr;
  bool positionRestored_ = false;
  // Where ShowAt put the object, while it shows there.
  bool showsWhereDesktopPutIt_ = false;
  CGPoint shownAt_{0, 0};
  bool newFlag_ = false;
  int32_t actOrder_ = 0;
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
  // The title length the frame was laid out for; -1 before any layout.
  CFIndex titleFrameLength_ = -1;
  CFStringRef truncatedTitle_ = nullptr;  // owned
  bool titleTruncated_ = false;
  // When the last press inside the title began (microseconds of the one clock).
  uint32_t titleClickTime_ = 0;
  bool titleClicked_ = false;
  TTimer *editTimer_ = nullptr;
  bool pendingEdit_ = false;
  DesktopObjectDrawingMetrics metrics_{};
};

// The contextual menu of desktop objects: subclasses add their items; every
// item is enabled as the objects' ValidateMenuItem answers (the last
// object's answer stands).
class TContextualDesktopObjectMenu : public NSMenu, public NSMenuDelegate {
 public:
  // initWithObjects: (the array of desktop objects is retained).
  explicit TContextualDesktopObjectMenu(TArray *objects);
  // initWithDesktopObject:
  explicit TContextualDesktopObjectMenu(TDesktopObject *object);

  virtual void addItems() {}
  virtual void validateItems();
  TDesktopObject *desktopObject() const;
  CFIndex objectCount() const;
  TArray *objects() const { return objects_; }
  TDesktopProtocol *desktopForObjects() const;
  // The first object is a member of the class; no for an empty array.
  bool doesObjectsArrayContainClass(const TObjectClass &cls) const;
  // Every object is a member of the class; no for an empty array.
  bool isObjectsArrayConsistentOfClass(const TObjectClass &cls) const;
  // The "Share" submenu for what the objects share; nil when they share
  // nothing or nothing takes it. Autoreleased.
  static NSMenu *sharingMenuForObjects(TArray *objects);
  // addItems and validateItems: called by whoever makes the menu, once it is
  // complete (a constructor cannot reach a subclass's addItems).
  void build();

 protected:
  ~TContextualDesktopObjectMenu() override;

 private:
  TArray *objects_ = nullptr;  // retained
};

// Pasteboard tests for the program's own dragged objects.
namespace NSPasteboardDesktopObjectUtilities {
// Some item names a live object of this process that is a member of the class.
bool containsDesktopObjectsWithClass(const NSPasteboard *board, const TObjectClass &cls);
}  // namespace NSPasteboardDesktopObjectUtilities
