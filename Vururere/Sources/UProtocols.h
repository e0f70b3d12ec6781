/*
 * Declares the calls that pass between a desktop, the canvas that shows it, the objects lying on
 * it and the file operations that work for it. The links run both ways: a screen takes its desktop
 * through SetDesktop, a desktop names its screen through GetScreen, and an object leads back to
 * its desktop through GetDesktop. Objects and screens are also sprites and canvases, so they can
 * be handed to the sprite engine as they are. Places on the grid travel as CGRect cells, files as
 * paths or FSRefs.
 */
#pragma once

// The abstract classes through which the desktop, its canvas, its objects and
// the file operations reach one another without depending on each other's
// units. None adds fields. Every operation is virtual, in a fixed order after
// its base class's; one that a descendant leaves alone ends the program with
// the engine's abstract-method error when it is called, never at
// construction, so a descendant may leave an operation nothing calls.

#include <Carbon/Files.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>

#include "SCCanvas.h"
#include "SCLayer.h"
#include "SCSprite.h"
#include "TArrayUnit.h"
#include "TResponderUnit.h"

// The declarations below use these classes by pointer only, so their names suffice. The last three
// protocols must be named here because TDesktopProtocol uses them before they are defined.
class NSArray;
class NSDictionary;
class NSDraggingInfo;
class NSFont;
class NSPasteboard;
class NSPasteboardItem;
class NSView;
class TSpriteCanvasView;
class TDesktopUIDelegate;
class TDesktopObjectProtocol;
class TScreenProtocol;
class TFileOperationProtocol;

// As the order of the virtual operations is part of the binary interface, inserting, removing or
// moving one means that every unit using this header has to be rebuilt; otherwise calls land on a
// neighbouring operation.
class TDesktopProtocol : public TResponder {
  SC_ABSTRACT_CLASS(TDesktopProtocol, TResponder)
 public:
  virtual bool Open();
  virtual void OpenInFinder();
  virtual void Delete();
  virtual void Edit();
  // A descendant that overrides just one of the two Edit forms hides the other from callers that
  // hold the descendant's own type. The same goes for Update and the other overloaded names below.
  virtual void Edit(CGRect positioningRect, NSView *view, uint32_t preferredEdge);
  virtual void Relocate();
  virtual uint32_t DragOperationForPasteboard(NSPasteboard *pasteboard);
  virtual bool PerformDragOperation(NSDraggingInfo *info);
  virtual void DeleteFileForOperation(TFileOperationProtocol *operation);
  virtual void ClearPreviousDragOperationObjects();
  virtual void AddObjectToDragOperation(TDesktopObjectProtocol *object);
  virtual bool AddFiles(TArray *paths, bool copy, CGPoint dropPoint);
  // promised is a reference, so the call can report through it in addition to the object it
  // returns.
  virtual TDesktopObjectProtocol *NewObjectWithPasteboardItem(NSPasteboardItem *item, bool &promised);
  virtual void OpenContextualMenu();
  virtual bool DuplicateFiles(TArray *paths, CGPoint point, bool flag);
  virtual void AddPromisedFilesForDragOperation(NSArray *names, CGPoint location);
  virtual CFStringRef AbsolutePathForName(CFStringRef name);
  virtual void Close();
  virtual void SetScreenRatio(CGSize ratio);
  virtual void SetDirty(bool flag);
  virtual TDesktopUIDelegate *GetUIDelegate();
  virtual CFStringRef GetTitle();
  // TScreen divides the canvas width by this width to count columns, and skips that step when the
  // width is zero, negative or not finite.
  virtual CGSize GetGridSize();
  virtual CGSize GetObjectSize();
  // Arrow-key navigation in TScreen accepts objects up to one and a half times this size off the
  // straight line.
  virtual CGSize GetIconSize();
  virtual int32_t GetNormalizedIconSize();
  virtual int32_t GetTextSize();
  // An FSRef comes back by value and has no null form, so a caller can't tell from the result
  // alone that there is no folder.
  virtual FSRef GetFolder();
  virtual CFStringRef GetFolderPath();
  virtual CGImageRef GetBackgroundImage();
  virtual CGImageRef GetCellBackgroundImage();
  virtual int32_t GetDesktopSize();
  virtual int32_t GetLabelPosition();
  virtual NSDictionary *GetHotKey();
  virtual bool GetOpenFoldersInFinder();
  virtual TSpriteCanvasView *GetScreenView();
  virtual NSFont *GetTitleFont();
  virtual CGImageRef GetThumbnail();
  virtual TScreenProtocol *GetScreen();
  virtual CGSize GetScreenRatio();
  virtual TObjectArray *GetObjectsFromPreviousDragOperation();
  virtual TArray *GetObjectTable();
  // For the value 1, TScreen lines the grid's columns up with the right edge of the canvas; other
  // values leave them starting at the left.
  virtual int32_t GetPreferredSideForObjects();
  virtual bool IsSnappingToGrid();
  virtual bool IsShowingItemInfo();
  virtual bool IsShowingHiddenFiles();
  virtual bool IsShowingIconPreviews();
  virtual bool IsFolderFound();
  virtual bool IsOpen();
  virtual bool IsDirty();
  virtual bool IsThumbnailLatentlyVisible();
  virtual bool IsUpdatingImage();
  virtual bool IsWriteable();
  virtual bool IsCellAvailable(CGRect cell);
  virtual CGRect FindCellAtPoint(CGPoint point);
  virtual CGRect FindNextPreferredCell();
  virtual CGRect FindNextAvailableCell(CGPoint point);
  virtual CGRect FindNearestCellForObject(TDesktopObjectProtocol *object);
  // Whether the frame, the object's at some place, covers no other object of
  // the grid (their icons and titles).
  virtual bool IsPlaceClear(CGRect frame, TDesktopObjectProtocol *object);
  // The cell nearest the point in which the object, centred, covers no other
  // object; the cell at the point when none is.
  virtual CGRect FindNearestClearCell(CGPoint point, TDesktopObjectProtocol *object);
  virtual bool IsObjectAlignedWithCell(TDesktopObjectProtocol *object, CGRect &cell);
  virtual CGRect FindCascadedFrameFromObject(TDesktopObjectProtocol *object);
  virtual TDesktopObjectProtocol *FindGroupForObject(TDesktopObjectProtocol *object);
  // TScreen calls this from a timer and sets its own flags around the call, so that the redraw it
  // brings about schedules no further update.
  virtual void UpdateImage();
  virtual void Update();
  virtual void Update(double delay);
  virtual void DrawBackground(CGContextRef context, CGRect rect);
  virtual TDesktopObjectProtocol *FindObject(CFStringRef path, const TObjectClass *cls);
  // TScreen passes the letters typed so far and accepts null as no match.
  virtual TDesktopObjectProtocol *FindObjectWithFilter(CFStringRef filter);
  virtual TDesktopObjectProtocol *FindObjectForOperation(TFileOperationProtocol *operation);
  virtual TDesktopObjectProtocol *FindObjectWithPromisedSource(CFStringRef source);
  virtual bool ContainsFile(CFStringRef path);
  virtual bool ContainsFile(const FSRef &file);
  virtual void RemovePathFromContainers(CFStringRef path);
  virtual bool IsPathContained(CFStringRef path);
  virtual TDesktopObjectProtocol *FindContainer(CFStringRef path);
  virtual TDesktopObjectProtocol *FindContainer(TDesktopObjectProtocol *object);
  // The result is a plain TObject, so a caller needing more must cast it and be ready for null.
  virtual TObject *FindObjectArranger(TDesktopObjectProtocol *object);
};

class TDesktopObjectProtocol : public TSprite {
  SC_ABSTRACT_CLASS(TDesktopObjectProtocol, TSprite)
 public:
  virtual void SetSelected(bool flag);
  // TScreen asks this before it adds an object to the selection and when it decides whether a
  // press starts a rubber band.
  virtual bool IsSelectable();
  virtual bool SelectionTest(CGRect rect);
  virtual TDesktopProtocol *GetDesktop();
  virtual void Fade(bool fadeIn);
  virtual void MoveTo(CGPoint point, bool animated);
};

class TScreenProtocol : public TSpriteCanvas {
  SC_ABSTRACT_CLASS(TScreenProtocol, TSpriteCanvas)
 public:
  virtual void SetDesktop(TDesktopProtocol *desktop);
  virtual TDesktopProtocol *GetDesktop();
  virtual TSpriteLayer *GetMainLayer();
  virtual TSpriteLayer *GetGUILayer();
  virtual TArray *GetSelection();
  virtual bool IsTrackingSelection();
  virtual bool IsSelectionEmpty();
  virtual int32_t GetSelectionObjectCount();
  virtual void ClearSelection();
  virtual void AppendSelection(TDesktopObjectProtocol *object);
  virtual void RemoveSelection(TDesktopObjectProtocol *object);
  virtual void ExtendSelection(TArray *objects);
  virtual void NavigateSelection(int32_t direction);
  // In TScreen the array passed becomes the selection itself and isn't copied, so a later change
  // to it changes the selection.
  virtual void SetSelection(TArray *objects);
  virtual void CleanUp(TArray *objects);
  virtual void DeleteSelection();
  virtual void PreviewSelection();
  virtual void CleanUpSelection();
};

class TFileOperationProtocol : public TObject {
  SC_ABSTRACT_CLASS(TFileOperationProtocol, TObject)
 public:
  // An FSRef can only refer to an item that exists, while the path below can also name one that
  // doesn't exist yet.
  virtual FSRef GetPromisedDestination();
  virtual CFStringRef GetPromisedDestinationPath();
};
