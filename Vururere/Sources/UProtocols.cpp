/*
 * Supplies the base bodies of the four interfaces through which the desktop, its objects, its
 * screen and file operations call each other. A call made through a base pointer runs the
 * descendant's override; where there is none it lands here, and the body hands its own
 * "Class.Method" name to SCGlobals::AbstractError. The bodies read and change no state, and none
 * falls back on another operation, so overriding one never makes a related one work. GetTextSize
 * and GetTitleFont are the exceptions: they return usable defaults.
 */
#include "UProtocols.h"

#include <AppKit/NSFont.h>

#include "SCGlobals.h"

// Each operation is abstract: a descendant that leaves one alone ends the
// program when it is called.

TOBJECT_IMPLEMENT_ABSTRACT(TDesktopProtocol);
TOBJECT_IMPLEMENT_ABSTRACT(TDesktopObjectProtocol);
TOBJECT_IMPLEMENT_ABSTRACT(TScreenProtocol);
TOBJECT_IMPLEMENT_ABSTRACT(TFileOperationProtocol);

// ---- TDesktopProtocol ----

bool TDesktopProtocol::Open() {
  // No return statement follows, here or in the other bodies with a result that end in this call.
  // They rely on AbstractError not coming back: if it did, control would run off the end of a
  // function that owes a value, which is undefined behaviour.
  SCGlobals::AbstractError("TDesktopProtocol.Open");
}

void TDesktopProtocol::OpenInFinder() {
  SCGlobals::AbstractError("TDesktopProtocol.OpenInFinder");
}

void TDesktopProtocol::Delete() {
  // The name is a literal, not taken from the function, so renaming a method means changing its
  // string as well.
  SCGlobals::AbstractError("TDesktopProtocol.Delete");
}

void TDesktopProtocol::Edit() {
  SCGlobals::AbstractError("TDesktopProtocol.Edit");
}

// Both forms of Edit report the same name, so the message alone does not tell which one was
// reached. A descendant that overrides only one still ends the program when the other is called
// through the base. The casts to void only mark the parameters as deliberately unused.
void TDesktopProtocol::Edit(CGRect positioningRect, NSView *view, uint32_t preferredEdge) {
  (void)positioningRect, (void)view, (void)preferredEdge;
  SCGlobals::AbstractError("TDesktopProtocol.Edit");
}

void TDesktopProtocol::Relocate() {
  SCGlobals::AbstractError("TDesktopProtocol.Relocate");
}

uint32_t TDesktopProtocol::DragOperationForPasteboard(NSPasteboard *pasteboard) {
  (void)pasteboard;
  SCGlobals::AbstractError("TDesktopProtocol.DragOperationForPasteboard");
}

bool TDesktopProtocol::PerformDragOperation(NSDraggingInfo *info) {
  (void)info;
  SCGlobals::AbstractError("TDesktopProtocol.PerformDragOperation");
}

void TDesktopProtocol::DeleteFileForOperation(TFileOperationProtocol *operation) {
  (void)operation;
  SCGlobals::AbstractError("TDesktopProtocol.DeleteFileForOperation");
}

// The base keeps no list of dragged objects. A descendant has to bring the storage and override
// this together with AddObjectToDragOperation and GetObjectsFromPreviousDragOperation.
void TDesktopProtocol::ClearPreviousDragOperationObjects() {
  SCGlobals::AbstractError("TDesktopProtocol.ClearPreviousDragOperationObjects");
}

void TDesktopProtocol::AddObjectToDragOperation(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.AddObjectToDragOperation");
}

bool TDesktopProtocol::AddFiles(TArray *paths, bool copy, CGPoint dropPoint) {
  (void)paths, (void)copy, (void)dropPoint;
  SCGlobals::AbstractError("TDesktopProtocol.AddFiles");
}

// The reference lets an override hand back a second result beside the object. This body never
// writes it, so promised has no default that comes from here.
TDesktopObjectProtocol * TDesktopProtocol::NewObjectWithPasteboardItem(NSPasteboardItem *item, bool &promised) {
  (void)item, (void)promised;
  SCGlobals::AbstractError("TDesktopProtocol.NewObjectWithPasteboardItem");
}

void TDesktopProtocol::OpenContextualMenu() {
  SCGlobals::AbstractError("TDesktopProtocol.OpenContextualMenu");
}

bool TDesktopProtocol::DuplicateFiles(TArray *paths, CGPoint point, bool flag) {
  (void)paths, (void)point, (void)flag;
  SCGlobals::AbstractError("TDesktopProtocol.DuplicateFiles");
}

void TDesktopProtocol::AddPromisedFilesForDragOperation(NSArray *names, CGPoint location) {
  (void)names, (void)location;
  SCGlobals::AbstractError("TDesktopProtocol.AddPromisedFilesForDragOperation");
}

CFStringRef TDesktopProtocol::AbsolutePathForName(CFStringRef name) {
  (void)name;
  SCGlobals::AbstractError("TDesktopProtocol.AbsolutePathForName");
}

void TDesktopProtocol::Close() {
  SCGlobals::AbstractError("TDesktopProtocol.Close");
}

// No ratio is stored here: a descendant that overrides this setter must supply GetScreenRatio too,
// or reading the value back ends the program.
void TDesktopProtocol::SetScreenRatio(CGSize ratio) {
  (void)ratio;
  SCGlobals::AbstractError("TDesktopProtocol.SetScreenRatio");
}

// As with the ratio, the flag has no storage in the base, and IsDirty needs its own override.
void TDesktopProtocol::SetDirty(bool flag) {
  (void)flag;
  SCGlobals::AbstractError("TDesktopProtocol.SetDirty");
}

TDesktopUIDelegate * TDesktopProtocol::GetUIDelegate() {
  SCGlobals::AbstractError("TDesktopProtocol.GetUIDelegate");
}

CFStringRef TDesktopProtocol::GetTitle() {
  SCGlobals::AbstractError("TDesktopProtocol.GetTitle");
}

CGSize TDesktopProtocol::GetGridSize() {
  SCGlobals::AbstractError("TDesktopProtocol.GetGridSize");
}

CGSize TDesktopProtocol::GetObjectSize() {
  SCGlobals::AbstractError("TDesktopProtocol.GetObjectSize");
}

CGSize TDesktopProtocol::GetIconSize() {
  SCGlobals::AbstractError("TDesktopProtocol.GetIconSize");
}

// TScreen::NewContainerWithSelection asks its desktop for this when the DefaultContainerSize
// preference is zero or negative, or when there are no preferences. It uses 32 only when it has no
// desktop at all, so a desktop that leaves this alone would end the program there.
int32_t TDesktopProtocol::GetNormalizedIconSize() {
  SCGlobals::AbstractError("TDesktopProtocol.GetNormalizedIconSize");
}

// Every object draws its title with these: a desktop that has no say
// draws titles as a new desktop would.
int32_t TDesktopProtocol::GetTextSize() { return 12; }

// The FSRef comes back by value, so a caller has no null pointer to test for a missing folder.
FSRef TDesktopProtocol::GetFolder() {
  SCGlobals::AbstractError("TDesktopProtocol.GetFolder");
}

CFStringRef TDesktopProtocol::GetFolderPath() {
  SCGlobals::AbstractError("TDesktopProtocol.GetFolderPath");
}

CGImageRef TDesktopProtocol::GetBackgroundImage() {
  SCGlobals::AbstractError("TDesktopProtocol.GetBackgroundImage");
}

CGImageRef TDesktopProtocol::GetCellBackgroundImage() {
  SCGlobals::AbstractError("TDesktopProtocol.GetCellBackgroundImage");
}

// One integer, unlike the CGSize that GetGridSize, GetObjectSize and GetIconSize return, so it
// cannot be used as a width and height.
int32_t TDesktopProtocol::GetDesktopSize() {
  SCGlobals::AbstractError("TDesktopProtocol.GetDesktopSize");
}

int32_t TDesktopProtocol::GetLabelPosition() {
  SCGlobals::AbstractError("TDesktopProtocol.GetLabelPosition");
}

NSDictionary * TDesktopProtocol::GetHotKey() {
  SCGlobals::AbstractError("TDesktopProtocol.GetHotKey");
}

bool TDesktopProtocol::GetOpenFoldersInFinder() {
  SCGlobals::AbstractError("TDesktopProtocol.GetOpenFoldersInFinder");
}

TSpriteCanvasView * TDesktopProtocol::GetScreenView() {
  SCGlobals::AbstractError("TDesktopProtocol.GetScreenView");
}

// The size comes from GetTextSize rather than a fixed number, so a descendant that overrides only
// the size gets a font to match. With neither overridden this is the bold system font at 12
// points. By Cocoa convention the caller does not own the font and must retain it to keep it.
NSFont *TDesktopProtocol::GetTitleFont() { return NSFont::boldSystemFontOfSize(GetTextSize()); }

CGImageRef TDesktopProtocol::GetThumbnail() {
  SCGlobals::AbstractError("TDesktopProtocol.GetThumbnail");
}

// Null is an answer callers expect from an override: TDesktop::FindObjectWithFilter then finds
// nothing, and the making of a new group gives up.
TScreenProtocol * TDesktopProtocol::GetScreen() {
  SCGlobals::AbstractError("TDesktopProtocol.GetScreen");
}

CGSize TDesktopProtocol::GetScreenRatio() {
  SCGlobals::AbstractError("TDesktopProtocol.GetScreenRatio");
}

TObjectArray * TDesktopProtocol::GetObjectsFromPreviousDragOperation() {
  SCGlobals::AbstractError("TDesktopProtocol.GetObjectsFromPreviousDragOperation");
}

// The desktop's group code walks this table by index and accepts null. Where the work on an object
// may change the table, as in RemovePathFromContainers and SyncSmartGroups, it walks a copy
// instead; new callers need the same care.
TArray * TDesktopProtocol::GetObjectTable() {
  SCGlobals::AbstractError("TDesktopProtocol.GetObjectTable");
}

int32_t TDesktopProtocol::GetPreferredSideForObjects() {
  SCGlobals::AbstractError("TDesktopProtocol.GetPreferredSideForObjects");
}

bool TDesktopProtocol::IsSnappingToGrid() {
  SCGlobals::AbstractError("TDesktopProtocol.IsSnappingToGrid");
}

bool TDesktopProtocol::IsShowingItemInfo() {
  SCGlobals::AbstractError("TDesktopProtocol.IsShowingItemInfo");
}

bool TDesktopProtocol::IsShowingHiddenFiles() {
  SCGlobals::AbstractError("TDesktopProtocol.IsShowingHiddenFiles");
}

bool TDesktopProtocol::IsShowingIconPreviews() {
  SCGlobals::AbstractError("TDesktopProtocol.IsShowingIconPreviews");
}

bool TDesktopProtocol::IsFolderFound() {
  SCGlobals::AbstractError("TDesktopProtocol.IsFolderFound");
}

bool TDesktopProtocol::IsOpen() {
  SCGlobals::AbstractError("TDesktopProtocol.IsOpen");
}

bool TDesktopProtocol::IsDirty() {
  SCGlobals::AbstractError("TDesktopProtocol.IsDirty");
}

bool TDesktopProtocol::IsThumbnailLatentlyVisible() {
  SCGlobals::AbstractError("TDesktopProtocol.IsThumbnailLatentlyVisible");
}

bool TDesktopProtocol::IsUpdatingImage() {
  SCGlobals::AbstractError("TDesktopProtocol.IsUpdatingImage");
}

bool TDesktopProtocol::IsWriteable() {
  SCGlobals::AbstractError("TDesktopProtocol.IsWriteable");
}

bool TDesktopProtocol::IsCellAvailable(CGRect cell) {
  (void)cell;
  SCGlobals::AbstractError("TDesktopProtocol.IsCellAvailable");
}

CGRect TDesktopProtocol::FindCellAtPoint(CGPoint point) {
  (void)point;
  SCGlobals::AbstractError("TDesktopProtocol.FindCellAtPoint");
}

// None of the cell searches is built on another here, so each one a desktop is asked for needs its
// own override. They return rectangles by value, and nothing here fixes which rectangle means that
// no cell was found.
CGRect TDesktopProtocol::FindNextPreferredCell() {
  SCGlobals::AbstractError("TDesktopProtocol.FindNextPreferredCell");
}

CGRect TDesktopProtocol::FindNextAvailableCell(CGPoint point) {
  (void)point;
  SCGlobals::AbstractError("TDesktopProtocol.FindNextAvailableCell");
}

CGRect TDesktopProtocol::FindNearestCellForObject(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.FindNearestCellForObject");
}

bool TDesktopProtocol::IsPlaceClear(CGRect frame, TDesktopObjectProtocol *object) {
  (void)frame, (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.IsPlaceClear");
}

CGRect TDesktopProtocol::FindNearestClearCell(CGPoint point, TDesktopObjectProtocol *object) {
  (void)point, (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.FindNearestClearCell");
}

// An override can answer twice, with the result and through cell. This body leaves cell as the
// caller had it.
bool TDesktopProtocol::IsObjectAlignedWithCell(TDesktopObjectProtocol *object, CGRect &cell) {
  (void)object, (void)cell;
  SCGlobals::AbstractError("TDesktopProtocol.IsObjectAlignedWithCell");
}

CGRect TDesktopProtocol::FindCascadedFrameFromObject(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.FindCascadedFrameFromObject");
}

// TDesktop and TScreen each define a search of this form over their own object table. Both return
// null when no group holds the object, so null is an ordinary answer.
TDesktopObjectProtocol * TDesktopProtocol::FindGroupForObject(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.FindGroupForObject");
}

void TDesktopProtocol::UpdateImage() {
  SCGlobals::AbstractError("TDesktopProtocol.UpdateImage");
}

void TDesktopProtocol::Update() {
  SCGlobals::AbstractError("TDesktopProtocol.Update");
}

// This does not wait and then call the plain Update: the two are separate operations that report
// the same name.
void TDesktopProtocol::Update(double delay) {
  (void)delay;
  SCGlobals::AbstractError("TDesktopProtocol.Update");
}

void TDesktopProtocol::DrawBackground(CGContextRef context, CGRect rect) {
  (void)context, (void)rect;
  SCGlobals::AbstractError("TDesktopProtocol.DrawBackground");
}

TDesktopObjectProtocol * TDesktopProtocol::FindObject(CFStringRef path, const TObjectClass *cls) {
  (void)path, (void)cls;
  SCGlobals::AbstractError("TDesktopProtocol.FindObject");
}

// TDesktop's version matches the start of visible titles and returns null when none fits. The
// object it returns is not retained for the caller.
TDesktopObjectProtocol * TDesktopProtocol::FindObjectWithFilter(CFStringRef filter) {
  (void)filter;
  SCGlobals::AbstractError("TDesktopProtocol.FindObjectWithFilter");
}

TDesktopObjectProtocol * TDesktopProtocol::FindObjectForOperation(TFileOperationProtocol *operation) {
  (void)operation;
  SCGlobals::AbstractError("TDesktopProtocol.FindObjectForOperation");
}

TDesktopObjectProtocol * TDesktopProtocol::FindObjectWithPromisedSource(CFStringRef source) {
  (void)source;
  SCGlobals::AbstractError("TDesktopProtocol.FindObjectWithPromisedSource");
}

bool TDesktopProtocol::ContainsFile(CFStringRef path) {
  (void)path;
  SCGlobals::AbstractError("TDesktopProtocol.ContainsFile");
}

// The path form does not convert and forward to this one, or the reverse; a descendant overrides
// both.
bool TDesktopProtocol::ContainsFile(const FSRef &file) {
  (void)file;
  SCGlobals::AbstractError("TDesktopProtocol.ContainsFile");
}

// TDesktop's version ignores a null path and removes the path from every container that holds it,
// not just from the first one FindContainer would give.
void TDesktopProtocol::RemovePathFromContainers(CFStringRef path) {
  (void)path;
  SCGlobals::AbstractError("TDesktopProtocol.RemovePathFromContainers");
}

bool TDesktopProtocol::IsPathContained(CFStringRef path) {
  (void)path;
  SCGlobals::AbstractError("TDesktopProtocol.IsPathContained");
}

// A bare nullptr argument fits this overload and the next equally well and does not compile; pass
// a typed pointer.
TDesktopObjectProtocol * TDesktopProtocol::FindContainer(CFStringRef path) {
  (void)path;
  SCGlobals::AbstractError("TDesktopProtocol.FindContainer");
}

// TDesktop's version accepts only file system objects that have a path, and passes that path to
// the other overload. Anything else gives null.
TDesktopObjectProtocol * TDesktopProtocol::FindContainer(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.FindContainer");
}

// The result is a plain TObject, so a caller that needs the arranger's own methods has to cast it
// down. TDesktop returns null for an object outside any container.
TObject * TDesktopProtocol::FindObjectArranger(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TDesktopProtocol.FindObjectArranger");
}

// ---- TDesktopObjectProtocol ----

void TDesktopObjectProtocol::SetSelected(bool flag) {
  (void)flag;
  SCGlobals::AbstractError("TDesktopObjectProtocol.SetSelected");
}

bool TDesktopObjectProtocol::IsSelectable() {
  SCGlobals::AbstractError("TDesktopObjectProtocol.IsSelectable");
}

bool TDesktopObjectProtocol::SelectionTest(CGRect rect) {
  (void)rect;
  SCGlobals::AbstractError("TDesktopObjectProtocol.SelectionTest");
}

TDesktopProtocol * TDesktopObjectProtocol::GetDesktop() {
  SCGlobals::AbstractError("TDesktopObjectProtocol.GetDesktop");
}

void TDesktopObjectProtocol::Fade(bool fadeIn) {
  (void)fadeIn;
  SCGlobals::AbstractError("TDesktopObjectProtocol.Fade");
}

void TDesktopObjectProtocol::MoveTo(CGPoint point, bool animated) {
  (void)point, (void)animated;
  SCGlobals::AbstractError("TDesktopObjectProtocol.MoveTo");
}

// ---- TScreenProtocol ----

void TScreenProtocol::SetDesktop(TDesktopProtocol *desktop) {
  (void)desktop;
  SCGlobals::AbstractError("TScreenProtocol.SetDesktop");
}

TDesktopProtocol * TScreenProtocol::GetDesktop() {
  SCGlobals::AbstractError("TScreenProtocol.GetDesktop");
}

// TDesktop::FindObjectWithFilter calls this once to test for null and again to reach the table, so
// an override must give the same layer to both calls.
TSpriteLayer * TScreenProtocol::GetMainLayer() {
  SCGlobals::AbstractError("TScreenProtocol.GetMainLayer");
}

TSpriteLayer * TScreenProtocol::GetGUILayer() {
  SCGlobals::AbstractError("TScreenProtocol.GetGUILayer");
}

TArray * TScreenProtocol::GetSelection() {
  SCGlobals::AbstractError("TScreenProtocol.GetSelection");
}

bool TScreenProtocol::IsTrackingSelection() {
  SCGlobals::AbstractError("TScreenProtocol.IsTrackingSelection");
}

// Not worked out from GetSelection or the count: an override of each has to agree with the others.
bool TScreenProtocol::IsSelectionEmpty() {
  SCGlobals::AbstractError("TScreenProtocol.IsSelectionEmpty");
}

// The count is 32 bits wide, while the arrays are walked with CFIndex, which is 64 bits on 64-bit
// systems, so an override may have to narrow it.
int32_t TScreenProtocol::GetSelectionObjectCount() {
  SCGlobals::AbstractError("TScreenProtocol.GetSelectionObjectCount");
}

void TScreenProtocol::ClearSelection() {
  SCGlobals::AbstractError("TScreenProtocol.ClearSelection");
}

void TScreenProtocol::AppendSelection(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TScreenProtocol.AppendSelection");
}

// TScreen::NewGroupWithSelection removes each selected file this way before the group takes it. It
// loops over a copy, because removal would otherwise change the selection under the loop.
void TScreenProtocol::RemoveSelection(TDesktopObjectProtocol *object) {
  (void)object;
  SCGlobals::AbstractError("TScreenProtocol.RemoveSelection");
}

void TScreenProtocol::ExtendSelection(TArray *objects) {
  (void)objects;
  SCGlobals::AbstractError("TScreenProtocol.ExtendSelection");
}

void TScreenProtocol::NavigateSelection(int32_t direction) {
  (void)direction;
  SCGlobals::AbstractError("TScreenProtocol.NavigateSelection");
}

void TScreenProtocol::SetSelection(TArray *objects) {
  (void)objects;
  SCGlobals::AbstractError("TScreenProtocol.SetSelection");
}

void TScreenProtocol::CleanUp(TArray *objects) {
  (void)objects;
  SCGlobals::AbstractError("TScreenProtocol.CleanUp");
}

void TScreenProtocol::DeleteSelection() {
  SCGlobals::AbstractError("TScreenProtocol.DeleteSelection");
}

void TScreenProtocol::PreviewSelection() {
  SCGlobals::AbstractError("TScreenProtocol.PreviewSelection");
}

// Does not pass the current selection on to CleanUp; a screen overrides both.
void TScreenProtocol::CleanUpSelection() {
  SCGlobals::AbstractError("TScreenProtocol.CleanUpSelection");
}

// ---- TFileOperationProtocol ----

FSRef TFileOperationProtocol::GetPromisedDestination() {
  SCGlobals::AbstractError("TFileOperationProtocol.GetPromisedDestination");
}

// The path is not derived from the FSRef of GetPromisedDestination, so an operation that supplies
// only one of them ends the program when asked for the other.
CFStringRef TFileOperationProtocol::GetPromisedDestinationPath() {
  SCGlobals::AbstractError("TFileOperationProtocol.GetPromisedDestinationPath");
}
