// Icon Services over the freedesktop icon theme. An icon reference names an
// icon by theme names (most specific first) or by an image file; the drawing
// layer turns it into an image through IconRefCopyImagePath.
#pragma once

#include <Carbon/Files.h>

#include <string>

struct OpaqueIconRef;
typedef OpaqueIconRef *IconRef;

typedef UInt32 IconServicesUsageFlags;
enum { kIconServicesNormalUsageFlag = 0 };

enum : OSType {
  kSystemIconsCreator = FOUR_CHAR_CODE("macs"),
  kGenericApplicationIcon = FOUR_CHAR_CODE("APPL"),
  kGenericDocumentIcon = FOUR_CHAR_CODE("docu"),
  kGenericFolderIcon = FOUR_CHAR_CODE("fldr"),
  kOpenFolderIcon = FOUR_CHAR_CODE("ofld"),
  kGenericHardDiskIcon = FOUR_CHAR_CODE("hdsk"),
  kGenericRemovableMediaIcon = FOUR_CHAR_CODE("rmov"),
  kGenericCDROMIcon = FOUR_CHAR_CODE("cddr"),
  kGenericNetworkIcon = FOUR_CHAR_CODE("gnet"),
  kGenericFileServerIcon = FOUR_CHAR_CODE("srvr"),
  kGenericURLIcon = FOUR_CHAR_CODE("gurl"),
  kGenericQueryDocumentIcon = FOUR_CHAR_CODE("qery"),
  kGenericStationeryIcon = FOUR_CHAR_CODE("sdoc"),
  kUnknownFSObjectIcon = FOUR_CHAR_CODE("unfs"),
  kTrashIcon = FOUR_CHAR_CODE("trsh"),
  kFullTrashIcon = FOUR_CHAR_CODE("ftrh"),
  kDesktopIcon = FOUR_CHAR_CODE("desk"),
  kApplicationsFolderIcon = FOUR_CHAR_CODE("apps"),
  kDocumentsFolderIcon = FOUR_CHAR_CODE("docs"),
  kDownloadsFolderIcon = FOUR_CHAR_CODE("dwnf"),
  kPublicFolderIcon = FOUR_CHAR_CODE("pubf"),
  kSystemFolderIcon = FOUR_CHAR_CODE("macs"),
  kToolbarHomeIcon = FOUR_CHAR_CODE("thom"),
  kEjectMediaIcon = FOUR_CHAR_CODE("ejec"),
  kAlertNoteIcon = FOUR_CHAR_CODE("note"),
  kAlertCautionIcon = FOUR_CHAR_CODE("caut"),
  kAlertStopIcon = FOUR_CHAR_CODE("stop"),
  kHelpIcon = FOUR_CHAR_CODE("help"),
  kGenericWindowIcon = FOUR_CHAR_CODE("gwin"),
  kClipboardIcon = FOUR_CHAR_CODE("CLIP"),
  kClippingTextType = FOUR_CHAR_CODE("clpt"),
  kFavoritesFolderIcon = FOUR_CHAR_CODE("favs"),
};

// The icon of an item: its own (an application bundle's or a desktop entry's
// icon) or its type's. Owned (release with ReleaseIconRef).
OSErr GetIconRefFromFileInfo(const FSRef *inRef, UniCharCount inFileNameLength, const UniChar *inFileName,
                             FSCatalogInfoBitmap inWhichInfo, const FSCatalogInfo *inCatalogInfo,
                             IconServicesUsageFlags inUsageFlags, IconRef *outIconRef, SInt16 *outLabel);
// A system icon by type; noErr for a type the theme has an icon for,
// fnfErr otherwise.
OSErr GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef *theIconRef);
// An icon from an image file (PNG, SVG, ICNS, ...).
OSErr RegisterIconRefFromFSRef(OSType creator, OSType iconType, const FSRef *iconFile, IconRef *theIconRef);
OSErr AcquireIconRef(IconRef theIconRef);
OSErr ReleaseIconRef(IconRef theIconRef);
OSErr GetIconRefOwners(IconRef theIconRef, UInt16 *owners);
Boolean IsValidIconRef(IconRef theIconRef);

// The image file that draws the icon at about pixelSize pixels; false when
// the theme has none. Images themselves come from the drawing layer.
bool IconRefCopyImagePath(IconRef theIconRef, int pixelSize, std::string &path);

// An item's own icon: image bytes (PNG) kept in the item's extended attribute
// "user.varnel.icon", marked by the custom-icon Finder flag. An image too
// large for an attribute is written (atomically) to a per-user store under
// $XDG_DATA_HOME, and the attribute names it; the image it replaces there is
// deleted. Empty bytes remove the icon. noErr, or the code of the step that failed (file systems without
// extended attributes answer errFSOperationNotSupported).
OSErr SetCustomIconForFSRef(const FSRef *item, const void *imageBytes, size_t length);
extern const char *const kCustomIconAttributeName;
