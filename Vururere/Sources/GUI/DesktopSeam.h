#pragma once

// SEAM: what the desktop view controller and the document popover need of a
// desktop's life cycle, until the desktop's folder contents (creation for a
// folder, Load, the UI delegate, favourites and stored frame) are part of
// TDesktop. Each routine here becomes the TDesktop call of the same name.

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>

class NSArray;
class NSObject;
class NSString;
class TDesktop;
class TSpriteCanvasView;

namespace DesktopSeam {

// A new desktop for the folder (owned by the caller), marked dirty.
TDesktop *Create(const NSString *folder);
// Makes the canvas and lists the folder; once per desktop.
void Load(TDesktop *desktop);
bool IsLoaded(TDesktop *desktop);
// Opening shows the desktop (it becomes the shared desktop); closing lets it go.
bool Open(TDesktop *desktop);
void Close(TDesktop *desktop);
bool IsOpen(TDesktop *desktop);
// The canvas view; nullptr while the desktop has no canvas.
TSpriteCanvasView *GetScreenView(TDesktop *desktop);
// The background under the objects.
void DrawBackground(TDesktop *desktop, CGContextRef context, CGRect rect);
// The stored frame of the desktop's view; zero when none was stored.
CGRect GetFrame(TDesktop *desktop);
// The user-interface delegate (nullptr clears it).
void SetUIDelegate(TDesktop *desktop, NSObject *delegate);
NSObject *GetUIDelegate(TDesktop *desktop);
// The favourites bar's list (paths), autoreleased; nullptr when none.
NSArray *GetFavorites(TDesktop *desktop);
void SetFavorites(TDesktop *desktop, NSArray *favorites);

}  // namespace DesktopSeam
