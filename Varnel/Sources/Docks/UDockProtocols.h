#pragma once

// The abstract classes through which the parts of the dock program reach one
// another without depending on each other's units: what a dock offers its
// items and the program (TDockProtocol, made by TDock), what an item offers
// its dock (TDockItemProtocol, TDockItem), what the one canvas offers
// (TScreenProtocol, TScreen) and what a workspace offers (TWorkspaceProtocol,
// TWorkspace). Every operation is pure virtual: a class that leaves one out
// cannot be instantiated.

#include <CoreFoundation/CFString.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <functional>

#include "SCCanvas.h"
#include "SCSprite.h"
#include "SCView.h"
#include "ShortString.h"
#include "TResponderUnit.h"

class NSPasteboard;
class NSPasteboardItem;
class NSString;
class TArray;
class TDockItemProtocol;
class TSpriteLayer;
class TWorkspaceProtocol;

// What takes drops, a dock or an item: whether it takes the pasteboard,
// taking it, and where over it a point falls (the zone codes of the item).
class IDockDragging {
 public:
  virtual ~IDockDragging() = default;
  virtual bool HandleAcceptDrag(NSPasteboard *pasteboard) = 0;
  virtual bool HandleReceiveDrag(NSPasteboard *pasteboard) = 0;
  virtual int32_t HandleTrackDrag(CGPoint point) = 0;
};

class TDockProtocol : public TSprite {
  SC_ABSTRACT_CLASS(TDockProtocol, TSprite)
 public:
  virtual CFStringRef GetTitle() = 0;  // not retained
  virtual void RemoveItem(TDockItemProtocol *item) = 0;
  virtual void Reposition() = 0;
  virtual void TestMouseTracking() = 0;
  virtual int64_t FindItemIndex(TDockItemProtocol *item) = 0;  // -1 when absent
  virtual bool IsHoverTarget(TDockItemProtocol *item) = 0;
  virtual bool IsDropTarget(TDockItemProtocol *item) = 0;
  virtual bool IsShowingTagForItem(TDockItemProtocol *item) = 0;
  virtual int32_t GetItemSize() = 0;
  virtual double GetScaledItemSize() = 0;
  virtual int32_t GetTagEdge() = 0;
  virtual int32_t GetOrientation() = 0;  // 0 left, 1 right, 2 top, 3 bottom
  virtual CGRect GetBackgroundFrame() = 0;
  virtual NSString *GetDataFolder() = 0;
  virtual bool IsCollapsed() = 0;
  virtual bool IsExpanded() = 0;
  virtual bool IsVertical() = 0;
  virtual bool IsHorizantal() = 0;
  virtual bool IsAutoHiding() = 0;
  virtual ShortString GetThemeName() = 0;
  virtual void ClearHover() = 0;
  virtual bool AllowDraggingItems() = 0;
  virtual bool AllowDraggingOut() = 0;
  virtual void SetCollapsed(bool collapsed, bool animate) = 0;
  virtual TDockItemProtocol *ItemFromPasteboard(NSPasteboardItem *item) = 0;
  // A new file in the folder made of the pasteboard item's content (text, a
  // picture, a web address), named as the user would name it; nil when it
  // holds no such content (a promised file among them) or writing failed.
  // `note`, when given, says whether the file is a note's text.
  virtual NSString *NewFileFromContent(NSPasteboardItem *item, NSString *folder, bool *note = nullptr) = 0;
  // Asks the source of the drop being performed for the file the pasteboard
  // item promises, into the folder. `arrived` runs later on the main thread
  // with the file's path there, or nil when it did not come (once the dock
  // told the user why, at the item `at` that took the drop, or where the
  // drop went on the dock). False, and nothing runs, when the item promises
  // no file that can be asked for.
  virtual bool ReceivePromisedFile(NSPasteboardItem *item, NSString *folder, TDockItemProtocol *at,
                                   std::function<void(NSString *path)> arrived) = 0;
  virtual bool GetDraggingOutShares() = 0;
};

class TDockItemProtocol : public TSpriteView {
  SC_ABSTRACT_CLASS(TDockItemProtocol, TSpriteView)
 public:
  virtual TDockProtocol *GetDock() = 0;
  virtual CGSize GetSize() = 0;
  virtual void DrawMagnification(CGContextRef context, CGRect rect) = 0;
  virtual void HandleWillRemoveFromDock() = 0;
};

class TScreenProtocol : public TSpriteCanvas {
  SC_ABSTRACT_CLASS(TScreenProtocol, TSpriteCanvas)
 public:
  virtual TSpriteLayer *GetMainLayer() = 0;
  virtual void SaveWorkspaces() = 0;
  virtual void UpdateWorkspaceState() = 0;
  virtual void RemoveWorkspace(TWorkspaceProtocol *workspace) = 0;

  // The program's one canvas (the shared sprite canvas) as a dock canvas;
  // nullptr when the shared canvas is none.
  static TScreenProtocol *SharedScreen();
};

class TWorkspaceProtocol : public TResponder {
  SC_ABSTRACT_CLASS(TWorkspaceProtocol, TResponder)
 public:
  virtual void Edit() = 0;
  virtual void Close() = 0;
  virtual void AppendDock(TDockProtocol *dock) = 0;
  virtual void RemoveDock(TDockProtocol *dock) = 0;
  virtual TArray *GetDocks() = 0;  // not retained
  virtual TDockProtocol *FindDock(NSString *uuid) = 0;

  // The workspace whose docks are on screen, or nullptr. Not retained: the
  // canvas's workspaces own it, and it reads nullptr once it is gone.
  static TWorkspaceProtocol *SharedWorkspace();
  static void SetSharedWorkspace(TWorkspaceProtocol *workspace);
};
