#pragma once

// String, path and data categories of the Cocoa unit, as free functions that
// take the receiver: NSString(NSStringUtilities), (NSStringDrawingAdditions),
// (NSStringPathUtilities), (NSStringBookmarkUtilities),
// (NSStringRegularExpressionUtilities), NSMutableString(NSMutableStringUtilities),
// NSURL(NSURLUtilities), (NSURLBookmarkUtilities) and
// NSData(NSDataUtilities), (NSDataBookmarkUtilities). Results are autoreleased.
//
// There is no sandbox here: bookmark data records a folder's path and its
// identity on disk (device and inode), and resolves to the path while the
// same item is there. Access started through a bookmark is only counted.

#include <Carbon/Files.h>
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>

#include <cstdint>
#include <string>

#include "ShortString.h"

class NSColor;
class NSFont;

namespace NSStringUtilities {

NSString *stringWithFloat(double value);
NSString *stringWithInteger(int32_t value);
bool isInteger(const NSString *s);
bool isReturnKey(const NSString *s);
const NSString *stringWithMaximumLength(const NSString *s, NSUInteger length);
// The part after the separator when it splits the string in exactly two.
NSString *component(const NSString *s, const ShortString &separator);
const NSString *stringByTrimmingSuffix(const NSString *s, const NSString *suffix);
const NSString *stringByTrimmingPrefix(const NSString *s, const NSString *prefix);
CGSize sizeWithFont(const NSString *s, NSFont *font);
// Position 0 cuts the end, 1 the middle, 2 the start; nullptr for another.
NSString *stringByTruncatingWithFont(const NSString *s, NSFont *font, CGFloat maximumWidth, int position);
NSString *stringByTruncating(const NSString *s, const NSDictionary *attributes, CGFloat maximumWidth, int position);
NSString *stringByTruncatingWithBounds(const NSString *s, const NSDictionary *attributes, CGSize bounds);
const NSString *stringByTruncatingCharacters(const NSString *s, NSUInteger length);
// A name as a one-line label shows it: control characters (C0, DEL, C1) and
// the line and paragraph separators, which would break or hide the line,
// each become a visible replacement mark. The string itself when it has none.
NSString *stringByMarkingControlCharacters(NSString *s);
CFStringRef cfType(const NSString *s);

}  // namespace NSStringUtilities

namespace NSStringDrawingAdditions {

CGRect boundingRectWithSize(const NSString *s, CGSize size, NSFont *font, int alignment);
void drawInRect(const NSString *s, CGRect rect, NSFont *font, NSColor *color, int alignment);

}

namespace NSMutableStringUtilities {

void deleteAllCharacters(NSMutableString *s);

}

namespace NSStringPathUtilities {

NSURL *fileURL(const NSString *path);
NSString *fileKind(const NSString *path);
NSString *fileUTI(const NSString *path);
NSString *humanReadableFileType(const NSString *path);
NSString *preferredIdentifier(const NSString *path);
// A leading "~" becomes the home folder from the password database.
const NSString *stringByExpandingTildeOutsideContainer(const NSString *path);
bool isMountedRemovableMedia(const NSString *path);
// The same file system object (device and inode).
bool comparePaths(const NSString *path, const NSString *other);
// A single, safe path component: the ten unsafe characters removed, control
// characters (line ends, tabs) made spaces, leading dots stripped, at most 128 characters and 255
// UTF-8 bytes; the empty string when nothing usable is left.
NSString *fileSystemSafeName(const NSString *name);
ShortString pascalExtension(const NSString *path);
NSString *displayName(const NSString *path);
bool hasExtension(const NSString *path);
NSString *extension(const NSString *path);
NSString *lastPathComponentWithoutExtension(const NSString *path);
NSString *lastPathComponentWitExtension(const NSString *path, const NSString *extension);
NSString *stringByReplacingExtension(const NSString *path, const NSString *extension);
// Metadata attributes (Metadata/MDItem.h); nullptr when the item cannot be had.
NSObject *metaData(const NSString *path, const NSString *attributeName);
NSDictionary *metaDataWithAttributes(const NSString *path, const NSArray *attributeNames);
NSDictionary *fileAttributes(const NSString *path);
NSObject *fileAttribute(const NSString *path, const NSString *key);
bool setFileAttribute(const NSString *path, const NSString *key, NSObject *value, NSError **error);
bool doesFileExist(const NSString *path);

// The login name and home folder of the user running the program, from the
// password database.
NSString *loginName();
NSString *homeFolder();

}  // namespace NSStringPathUtilities

namespace NSStringBookmarkUtilities {

NSData *bookmarkData(const NSString *path);

}

namespace NSStringRegularExpressionUtilities {

// Case-insensitive; every group of every match (NSNull for a group that took
// no part). Option 4 anchors the match at the start of the string.
bool matchesWithExpression(const NSString *s, const NSString *pattern, NSUInteger options, NSArray **matches);
bool matchesWithExpression(const NSString *s, const ShortString &pattern, NSArray **matches);

}

namespace NSURLUtilities {

NSURL *fileURLWithFSRef(const FSRef &ref);
CFURLRef cfType(const NSURL *url);

}

namespace NSURLBookmarkUtilities {

// nullptr for a URL that is not a file URL of an existing item.
NSData *bookmarkData(const NSURL *url);

}

namespace NSDataBookmarkUtilities {

// The URL of the recorded item while the same item is at its path; nullptr
// otherwise.
NSURL *startAccessingBookmarkURL(const NSData *bookmark);
NSURL *stopAccessingBookmarkURL(const NSData *bookmark);
// How many times access through bookmarks to the path was started and not
// yet stopped.
int accessCount(const NSString *path);

}

namespace NSDataUtilities {

CFDataRef cfType(const NSData *data);

}
