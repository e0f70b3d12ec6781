#pragma once

// The dock program's side of showing a folder as a desktop: the desktop
// program of the bundle is started as a child with the first request in its
// environment, and later requests go to it as "desktops://open?..." URLs
// over the session bus. Its popover notifications come back as distributed
// notifications; its end counts as a closed popover.

#include <CoreGraphics/CGGeometry.h>

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "ShortString.h"

class NSDictionary;
class NSNotification;
class NSString;
class NSTask;
class TDockProtocol;

namespace Vururere {

// The one running desktop program, or nullptr.
extern NSTask *DesktopTask;

// The bus name under which the desktop program takes requests.
extern const char kServiceName[];

// The desktop document of the identifier: the data folder's "Vururere"
// folder, made with its parents when missing, then name + ".qvdesktop".
// nullptr, after the error on standard error, when the folder cannot be made;
// nullptr after a warning line when the identifier is no plain file name
// (empty, ".", "..", or holding "/"), so that no document lies outside the
// folder.
NSString *GetDesktopFile(const ShortString &name);

// Moves the identifier's document to the Trash ("cleaned desktop: " and the
// path on standard output); the error on standard error when that fails. A
// missing document does nothing.
void CleanDesktops(const ShortString &name);

// Shows the folder as a desktop next to rect (canvas coordinates of the
// dock's canvas) on the edge: starts the desktop program, or sends the
// running one a request. False, launching and sending nothing, when the
// desktop's document cannot be placed or the program cannot be started.
bool LaunchDesktops(NSString *path, const ShortString &name, TDockProtocol *dock, CGRect rect, int edge);

// The desktop program's end (the task-termination notification): the next
// request starts it again, and the dock behaves as after a closed popover.
void DesktopsTerminated(NSNotification *notification);

// A notification of the desktop program's popover. Only the running child's
// are taken: will-show and will-close are posted again as the local popover
// notifications; did-show and did-close have no effect.
void DesktopsNotification(NSNotification *notification);

// The item's rectangle on screen: canvas coordinates through the shared
// canvas's window, mirrored inside the dock canvas's view.
CGRect ScreenRectForItem(TDockProtocol *dock, CGRect rect);

}  // namespace Vururere
