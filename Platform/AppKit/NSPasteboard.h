// Pasteboards: named boards of several items, each item holding data under
// uniform type identifiers. The general pasteboard is the desktop clipboard
// and the drag pasteboard carries drags; at the Qt boundary every item's types
// become MIME types through the type table (text, URLs and file lists, images,
// RTF, HTML, vCard, calendar data), and the whole board also travels in a
// private format so that another copy of our programs gets every item back.
//
// Other named pasteboards live in this process only. A file that another
// program promises in a drag is asked for at the drop (NSDraggingInfo).
//
// Data is given when it is set: an owner is recorded but never asked to
// provide data later.
#pragma once

#include <AppKit/NSPasteboardItem.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NSArray;
class NSData;
class NSString;

extern NSString *const NSPasteboardNameGeneral;
extern NSString *const NSPasteboardNameDrag;

extern NSString *const NSPasteboardTypeString;  // public.utf8-plain-text
extern NSString *const NSPasteboardTypeTIFF;    // public.tiff
extern NSString *const NSPasteboardTypePNG;     // public.png
extern NSString *const NSPasteboardTypeRTF;     // public.rtf
extern NSString *const NSPasteboardTypeHTML;    // public.html
extern NSString *const NSPasteboardTypeURL;     // public.url
extern NSString *const NSPasteboardTypeFileURL; // public.file-url
// File managers' clipboard list of files: "copy" or "cut", then one file URL
// a line. The general board offers it beside its files, and keeps what
// another program offers of it on its first item.
extern NSString *const NSPasteboardTypeCopiedFiles; // x-special/gnome-copied-files

// Bounds of a reading of the general pasteboard in the background.
struct NSPasteboardReadLimits {
  NSUInteger bytes = NSUInteger(64) << 20;  // over all the data read
  NSUInteger items = 1000;
  // For each answer of the program that holds the clipboard: one silent
  // longer is taken for hung.
  NSTimeInterval answerSeconds = 10;
  NSTimeInterval seconds = 60;  // until the whole reading is over
  // Of one form of text (plain or rich): a longer one is left unread, no
  // more of it than this ever held, and the reading tells (textLeftOut).
  NSUInteger textBytes = bytes;
};

// What a reading of the general pasteboard in the background found, by value.
struct NSPasteboardReading {
  enum Status {
    kRead,          // items holds the board's items
    kEmpty,         // nothing on the board that content is made of
    kTooLarge,      // more bytes than the limit; offered is a lower bound
    kTooManyItems,  // more items than the limit; offered is a lower bound
    kTimedOut,      // the program that holds the clipboard did not answer in time
    kTooSlow,       // it answered, but did not hand everything over before the reading's end
    kOwnerGone,     // that program went away while it handed it over
  };
  Status status = kEmpty;
  // The caller's number, handed back as given.
  uint64_t generation = 0;
  NSUInteger offered = 0;
  // How many bytes (at least) a form of text left unread for passing
  // textBytes held; 0 when none was. The other forms are read all the same.
  NSUInteger textLeftOut = 0;
  // Whether this process wrote the items (its object tokens resolve).
  bool ours = false;
  // Each item's types and data, in order.
  std::vector<std::vector<std::pair<std::string, std::string>>> items;

  // New autoreleased pasteboard items with the reading's data (main thread).
  NSArray *pasteboardItems() const;
};

class NSPasteboard : public NSObject {
public:
  // The shared boards; they live as long as the process.
  static NSPasteboard *generalPasteboard();
  static NSPasteboard *pasteboardWithName(const NSString *name);
  static NSPasteboard *pasteboardWithUniqueName();

  NSString *name() const;
  // Grows by one at every change of the board's contents.
  NSInteger changeCount() const;

  // Empties the board and answers the new change count.
  NSInteger clearContents();
  // Empties the board and declares the types on one new item.
  NSInteger declareTypesOwner(const NSArray *types, NSObject *owner);
  // Declares more types on the first item (made when there is none). A type
  // declared without data reads as absent.
  NSInteger addTypesOwner(const NSArray *types, NSObject *owner);
  // Appends NSPasteboardItem objects; false for anything else or an item
  // that already belongs to a board.
  bool writeObjects(const NSArray *items);

  // The items, in order (an autoreleased array, empty when there are none).
  NSArray *pasteboardItems() const;
  // The types of every item, each once, in order of first appearance.
  NSArray *types() const;
  // The first of the types that some item carries with data, in the array's
  // order, as the item answers it (a conforming type counts); nullptr when none.
  NSString *availableTypeFromArray(const NSArray *types) const;

  // On the first item (a declared type must exist for the setters).
  bool setDataForType(const NSData *data, const NSString *type);
  bool setStringForType(const NSString *string, const NSString *type);
  NSData *dataForType(const NSString *type) const;
  NSString *stringForType(const NSString *type) const;

  // True when this process wrote the contents (for a drag: it began in one
  // of our own views).
  bool isWrittenByThisProcess() const;

  // Reads the general board's items without waiting for another program:
  // what another X client holds is read on a worker with a connection of its
  // own (the types content is made of: file and address lists, a file
  // manager's copied files, text, rich text, an image, our own programs'
  // boards), within the limits; what this process holds, or a clipboard off
  // X11, is taken at once. `done` runs later on the main thread, from the
  // event loop, with the reading and the generation given. One reading at a
  // time: false, and `done` never runs, while one is under way.
  static bool readGeneralPasteboardInBackground(uint64_t generation, const NSPasteboardReadLimits &limits,
                                                std::function<void(const NSPasteboardReading &)> done);

  // Internal state, shared with the Qt bridge.
  struct Impl;
  Impl &impl() const { return *impl_; }

protected:
  explicit NSPasteboard(const NSString *name);
  ~NSPasteboard() override;

private:
  std::unique_ptr<Impl> impl_;
};

// Object tokens. A pasteboard type that carries one of the program's own
// objects holds a token, never the object's address: this process's random
// identity and a serial, which a registry of live objects resolves. Readers
// resolve a token only from a pasteboard or drag that this process wrote
// (isWrittenByThisProcess); a token from another process, of an object that
// is gone or of the wrong size resolves to nullptr.
namespace NSPasteboardObjectTokens {

// Answers the object while it lives and nullptr once it is gone.
using Resolver = std::function<void *()>;

// The token bytes for the object (autoreleased); the same object registered
// again while it lives gets the same token.
NSData *tokenForObject(const void *object, Resolver resolve);
void *objectForToken(const NSData *token);
// The size of a token in bytes.
constexpr NSUInteger kTokenLength = 24;

}
