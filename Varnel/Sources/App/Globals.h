#pragma once

// The dock program's unit Globals: program-wide flags, and routines that
// docks, items and windows share (sounds, scale conversions, the popover edge
// of a dock orientation, the notification that a dock changed), with the dock
// program's additions to the application object.

#include <AppKit/NSApplication.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGGeometry.h>

#include "ShortString.h"

#include <string>

#include <Carbon/Files.h>
#include <Carbon/MacTypes.h>

#include <AppKit/NSControl.h>

class NSArray;
class NSColorList;
class NSDictionary;
class NSImage;
class NSMenu;
class NSString;
class TSpriteCanvasProtocol;
class TSpriteCoreAnimation;

namespace Globals {

// Program-wide flags (main thread only).
extern bool ResetPreferences;        // the switch "-reset" was given; cleared once done
extern bool DesktopsAvailable;       // the AppKit version offers desktops
extern bool ApplicationTerminating;  // termination has begun
extern bool ApplicationHidden;
extern bool DebugDockFrames;
extern bool DebugItemFrames;

// The one overlay of animated layers (tags, magnified items, sliding docks);
// nullptr until SetupSpriteAnimation makes it, then kept for good.
extern TSpriteCoreAnimation *SpriteAnimation;
// Makes the overlay for the canvas once: above the dock window, transparent
// while the docks are faded out, shown. Answers it.
TSpriteCoreAnimation *SetupSpriteAnimation(TSpriteCanvasProtocol *canvas);

// The system sound of that name at full volume.
void PlaySound(const ShortString &name);
// The system beep.
void Beep();

CGSize CGSizeForBackingScaleFactor(CGSize size);
CGSize CGSizeForBackingScaleFactor(CGFloat width, CGFloat height);

// The popover edge (0 min-x, 1 min-y, 2 max-x, 3 max-y) that faces away from
// a dock of the orientation (0 left, 1 right, 2 top, 3 bottom).
int CGRectEdgeForOrientation(int orientation);

// Posts "Globals.dockModified": the dock canvas saves a moment later.
void DockModified();

// A path as a workspaces archive holds it, made absolute: a leading "~" is
// the home folder, and a relative path lies in the data folder. The shipped
// workspaces name the files they bring along that way, so the items find the
// copies in the data folder wherever that folder is. Nil stays nil.
NSString *ExpandArchivedPath(NSString *path);

// New autoreleased copies of the icon tables of the dock settings popover,
// name to image: folders ("Generic Folder", "Smart Folder", "Applications",
// ...), and other places and states ("Favorites", "Home", "Network", ...).
// Names whose image the system lacks are left out.
NSDictionary *DefaultSystemFolderIcons();
NSDictionary *DefaultSystemIcons();

// A script of the bundle's "Scripts" folder. This desktop runs no scripts:
// each one the dock program uses stands for a call that does the same.
class TBundleScript : public NSObject {
 public:
  enum class Kind { OpenTrash, EmptyTrash };
  explicit TBundleScript(Kind kind) : kind_(kind) {}
  // Carries the script out; false, with the reason in error when given, when
  // it failed.
  bool executeAndReturnError(std::string *error) const;
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The script of that file name: "Open Trash.scpt" shows the trash, "Empty
// Trash.scpt" empties the user's trash. Writes the script's path in the
// bundle to standard error. Autoreleased; nullptr for any other name.
TBundleScript *GetScriptByName(const ShortString &name);

// A new autoreleased menu of the list's colours, in the list's order: each
// item titled with the colour's name, a swatch as its image, the colour as its
// represented object and the action and target given; with noColor, first a
// "No Color" item (the clear colour) and a separator. A colour whose swatch
// cannot be drawn is left out.
NSMenu *DefaultColorMenu(const NSColorList *list, bool noColor, const SEL &action, NSObject *target);

// Opens the file with its application; on failure tells the user (an
// application in the Trash; no application, with a choice of one; anything
// else, with a way to show the file) and answers the last status.
OSStatus OpenDocument(const FSRef &file);

// Opens a web address in the user's browser; when none opens it, tells the
// user so (no browser set, or one that would not start) and answers the
// status.
OSStatus OpenWebAddress(CFURLRef address);

}  // namespace Globals

namespace NSTransparentImageHelper {
// An autoreleased copy of the image at that opacity (0 to 1): the image
// drawn over itself with the copy operation at that fraction.
NSImage *imageWithOpacity(const NSImage *image, CGFloat opacity);
}  // namespace NSTransparentImageHelper

// The dock program's additions to the application object.
namespace NSApplicationUtilities {
// Ask the application's delegate: whether a drag from another application is
// under way; whether the dock window shows. Without the dock program's
// controller (a bare canvas in a tool or a bench) no drag is under way and
// the canvas counts as shown.
bool isDragTrackingFromSystem();
bool isVisible();
// The main screen's backing scale factor.
double backingScaleFactor();
// The preference "hideApplications" with the web plug-in service added, so
// that it never counts as an application that shows the docks. Autoreleased.
NSArray *hideApplications();
// "NSAppleScriptEntitlement" of the bundle's information dictionary.
bool isAppleScriptEntitlementEnabled();
// "AppleInterfaceStyle" of the global domain is "dark", ignoring case.
bool isInterfaceStyleDark();
}  // namespace NSApplicationUtilities
