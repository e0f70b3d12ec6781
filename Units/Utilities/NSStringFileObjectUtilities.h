#pragma once

// Paths as files: the category NSString(NSStringFileObjectUtilities), as free
// functions that take the path. Every call asks the file system, Launch
// Services or the type table again; only fileImage keeps the icons it has
// decoded (by image file, size and scale, a few megabytes at most).

#include <Carbon/Files.h>
#include <LaunchServices/IconServices.h>

#include <CoreGraphics/CGGeometry.h>

class NSArray;
class NSImage;
class NSString;

namespace NSStringFileObjectUtilities {

// Only the extension is looked at, not the file.
bool conformsToUTIdentifier(const NSString *path, const NSString *typeIdentifier);
// With all, every identifier must match (an empty array does); otherwise one.
bool conformsToUTIdentifiersMatchAll(const NSString *path, const NSArray *typeIdentifiers, bool all);
bool isFound(const NSString *path);
bool isDirectory(const NSString *path);
bool isPackage(const NSString *path);
bool isFolder(const NSString *path);
bool isHidden(const NSString *path);
bool isBusy(const NSString *path);
bool isAlias(const NSString *path);
// The end of the alias chain; the path itself when it is no alias or the
// alias is broken.
NSString *pathWithResolvedAlias(const NSString *path);
bool isExtensionHidden(const NSString *path);
// No effect when nothing is at the path.
void setExtensionHidden(const NSString *path, bool flag);

// All zero when the item does not exist.
FSRef fsRef(const NSString *path);
// Autoreleased; nullptr when the reference names nothing.
NSString *stringWithFSRef(const FSRef &ref);
NSString *stringWithFSObjectName(const FSRef &ref);
// Owned by the caller (ReleaseIconRef); nullptr when nothing is at the path.
IconRef copyFileIcon(const NSString *path);
// An autoreleased image of the item's icon, size by size points on a clear
// background; nullptr when there is no icon.
NSImage *fileImage(const NSString *path, CGFloat size);
// The same for an icon's image file (as fileImagePath finds it); nullptr
// when it cannot be read.
NSImage *fittedImage(const NSString *imageFile, CGFloat size);
// The image file of the item's icon at about size pixels; nullptr when there
// is no icon.
NSString *fileImagePath(const NSString *path, int size);

}
