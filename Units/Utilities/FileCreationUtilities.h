#pragma once

// New files from dropped content: a pasteboard item read into a small
// dictionary that says what kind of file to make, and the files themselves
// (text clippings, web locations, plain and rich text, data files, folders),
// each under a name that is unique in the target folder.
//
// Names that come from dropped content (a text's first words, a link's title
// or address, a promised name) are made one safe path component first
// (NSStringPathUtilities::fileSystemSafeName, "Untitled" when nothing is
// left), and a new file is made only when its path lies inside the folder.
// Every file is written through a temporary file renamed over the target, and
// a symbolic link in the way (a name taken by a link that leads nowhere, a
// sidecar "._name" planted as a link) is replaced, never followed: the
// folder may come from anywhere.

#include <Carbon/Files.h>
#include <Carbon/Resources.h>
#include <Foundation/Foundation.h>

#include "ShortString.h"

class NSError;
class NSPasteboardItem;
class TTypeArray;

namespace FileCreationUtilities {

// Keys of the file-creation dictionary.
extern NSString *const KFILECREATIONKEYTYPE;
extern NSString *const KFILECREATIONKEYPROMISEDCONTENT;
extern NSString *const KFILECREATIONKEYRICHTEXT;
extern NSString *const KFILECREATIONKEYPLAINTEXT;
extern NSString *const KFILECREATIONKEYEXTENSION;
extern NSString *const KFILECREATIONKEYFILENAME;
extern NSString *const KFILECREATIONKEYDATA;
extern NSString *const KFILECREATIONKEYURL;
// The pasteboard type of a web address's title.
extern NSString *const KUTTYPEURLNAME;

// Kinds (the "type" value).
enum : int32_t {
  kFileCreationText = 1,
  kFileCreationImage = 2,
  kFileCreationWebAddress = 3,
  kFileCreationMailMessage = 4,
  kFileCreationCalendarEvent = 5,
  kFileCreationContactCard = 6,
  kFileCreationPromisedFile = 7,
};

// A new autoreleased mutable dictionary; empty for an item of no known kind.
NSMutableDictionary *FileCreationAttributesForPasteboardItem(const NSPasteboardItem *item);

// A file name unique in the folder and not among the taken paths; an entry of
// any kind takes a name, a link that leads nowhere included.
NSString *UniqueFileNameForDirectory(const FSRef &folder, const NSString *name, const NSString *extension,
                                     bool copyMode, TTypeArray *takenNames);
NSString *UniqueFileNameForDirectory(const FSRef &folder, const NSString *name, const NSString *extension);

// "Untitled", or the text's first 24 characters trimmed, as a safe name.
NSString *GetPreviewNameFromText(const NSString *text);

// The name of a link that has no title: the last part of its address without
// its extension, as a safe name ("Untitled" for none).
NSString *NameForWebAddress(const NSString *address);
// Moves a web location to the unique name for the title in its folder (its
// resource fork with it; a full stop in the title is no extension); the new
// path, or nullptr (with a warning when the move failed).
NSString *RenameURLAfterTitle(const NSString *path, const NSString *title);

// A text clipping keeps its text in its resource fork, which holds at most
// kResourceForkSizeLimit bytes: a clipping whose resources would need more
// than this (the rest is room for the fork's header and map) is refused
// rather than written unreadable.
constexpr size_t kClippingSizeLimit = kResourceForkSizeLimit - 4096;
// The bytes a clipping of the text and RTF data keeps in its resource fork:
// the text as UTF-8 ('utf8'), as Mac Roman when it can be ('TEXT'), as UTF-16
// ('utxt'), and the RTF data ('RTF ').
size_t ClippingSize(const NSString *text, const NSData *rtf);
// Whether a clipping of the text and RTF data can be written whole.
bool ClippingFits(const NSString *text, const NSData *rtf);
// The longest web address that becomes a web location.
constexpr NSUInteger kWebAddressLimit = 4096;
// A web address that a browser is given to open: http or https with a host,
// in its encoded form (printable ASCII, no spaces), at most kWebAddressLimit
// characters. Other addresses (scripts, data, file shares, relative ones)
// make no web location.
bool IsOpenableWebAddress(const NSString *address);

// Each answers the new item's path, or nullptr. Write errors are shown to
// the user in an alert (see SetErrorPresenter).
NSString *CreateNewFolder(const FSRef &parent);
// A clipping that does not fit (ClippingFits) is refused before anything is
// written, and the user told why.
NSString *CreateNewClipping(const FSRef &folder, const NSString *text, const NSData *rtf, const NSData *unused,
                            const NSString *name);
// Without `resourceFork`, the web location is its property list alone: its
// address and title are kept in a resource fork too, for the programs that
// read them there, only where a side file beside it harms nobody (a folder
// the program keeps for itself); in the user's folder the side file would
// only be left behind when the file moves.
NSString *CreateNewURL(const FSRef &folder, const NSString *address, const NSString *name, bool resourceFork = true);
NSString *CreateNewFile(const FSRef &folder, const NSData *data, const NSString *name, const NSString *extension);
NSString *CreateNewTextFile(const FSRef &folder, const NSString *text, const NSString *name, NSStringEncoding encoding);
NSString *CreateNewRichTextFile(const FSRef &folder, const NSData *rtf, const NSString *name);

// Shows the error to the user the way the file-writing routines do.
void PresentError(NSError *error);

}  // namespace FileCreationUtilities
