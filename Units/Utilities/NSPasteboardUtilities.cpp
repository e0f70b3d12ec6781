/*
 * Moves program objects, images, text and file URLs onto pasteboards and back. The board-level
 * writers declare a type, take the board's first item and pass it to the item-level code, so both
 * levels store a value in the same form. An object is written as a token and read back through a
 * table held by this process. Questions about content types go to the pasteboard's own type
 * matching, while questions about a file go from the stored URL to its path and are judged there.
 */
#include "NSPasteboardUtilities.h"

#include <Foundation/Foundation.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <LaunchServices/UTType.h>

#include <algorithm>

#include "CGUtilities.h"
#include "NSStringFileObjectUtilities.h"

namespace {

// The value stored under this type is itself a type identifier, that of the file being promised;
// both promised-file readers below use it.
NSString *const kPromisedContentType = NSSTR("com.apple.pasteboard.promised-file-content-type");

NSString *TypeName(const ShortString &type) { return NSString::stringWithUTF8String(type.str().c_str()); }
NSString *CF(CFStringRef type) { return NSString::fromCF(type); }

// The token of a live object: it resolves while the object lives.
NSData *TokenFor(TObject *object) {
  if (!object) return nullptr;
  // The resolver captures a weak reference rather than the raw pointer, so a token left on a board
  // after the object is gone resolves to null instead of a stale address.
  TWeak<TObject> weak(object);
  return NSPasteboardObjectTokens::tokenForObject(object, [weak]() -> void * { return weak.Get(); });
}

bool ReadToken(const NSPasteboardItem *item, TObject **address, const ShortString &type) {
  // The origin check comes before the lookup, because a token means something only in the table of
  // the process that made it.
  if (!item || !address || !item->isWrittenByThisProcess()) return false;
  // The cast must name the type that TokenFor's resolver returns, TObject. A subclass pointer put
  // through void * could come back shifted under multiple inheritance.
  auto *object = static_cast<TObject *>(NSPasteboardObjectTokens::objectForToken(item->dataForType(TypeName(type))));
  if (!object) return false;
  *address = object;
  return true;
}

// Gives the name under which the item offers the type, or null. Callers read with this returned
// name, not with the one they asked for.
NSString *OfferedType(const NSPasteboardItem *item, const NSString *type) {
  return item && type ? item->availableTypeFromArray(NSArray::arrayWithObject(const_cast<NSString *>(type))) : nullptr;
}

// The encoded data is handed on autoreleased, so callers must not release it. A null image gives
// null without calling the encoder.
NSData *TIFFData(CGImageRef image) {
  CFDataRef data = image ? CGUtilities::CGImageCopyData(image, kUTTypeTIFF) : nullptr;
  return data ? NSData::fromCF(data)->autorelease() : nullptr;
}

// The URL must parse, have a path and name an existing file before its type is considered. The
// type then comes from the extension alone: a text file saved as a.png passes for an image, while
// a missing b.png fails.
bool FileConforms(NSString *urlString, const NSString *typeIdentifier) {
  NSURL *url = urlString ? NSURL::URLWithString(urlString) : nullptr;
  NSString *path = url ? url->path() : nullptr;
  return path && NSFileManager::defaultManager()->fileExistsAtPath(path) &&
         NSStringFileObjectUtilities::conformsToUTIdentifier(path, typeIdentifier);
}

NSArray *One(NSString *type) { return NSArray::arrayWithObject(type); }

}  // namespace

namespace NSPasteboardItemCommonTypes {

NSData *tokenForObject(TObject *object) { return TokenFor(object); }

void setPointerAddress(NSPasteboardItem *item, TObject *const *address, const ShortString &type) {
  if (!item || !address) return;
  // A null object has no token, so nothing is written and the item does not gain the type.
  if (NSData *token = TokenFor(*address)) item->setDataForType(token, TypeName(type));
}

bool getPointer(const NSPasteboardItem *item, TObject **address, const ShortString &type) {
  return ReadToken(item, address, type);
}

void setImageType(NSPasteboardItem *item, CGImageRef image) {
  if (NSData *data = TIFFData(image)) item->setDataForType(data, NSPasteboardTypeTIFF);
}

void setStringType(NSPasteboardItem *item, const NSString *string) { setStringType(item, string, NSUTF8StringEncoding); }

void setStringType(NSPasteboardItem *item, const NSString *string, NSStringEncoding encoding) {
  // The conversion gives null when the encoding cannot represent the text, such as an accented
  // letter in ASCII. The item is then left as it was.
  if (NSData *data = string ? string->dataUsingEncoding(encoding) : nullptr)
    item->setDataForType(data, NSPasteboardTypeString);
}

void setURLType(NSPasteboardItem *item, const NSURL *url) { setFileURLType(item, url); }

void setFileURLType(NSPasteboardItem *item, const NSURL *url) {
  if (item && url) item->setStringForType(url->absoluteString(), CF(kUTTypeFileURL));
}

NSPasteboardItem *itemWithFileURL(const NSURL *url) {
  // An item is returned even for a null URL; it then carries no type.
  NSPasteboardItem *item = NSPasteboardItem::item();
  setFileURLType(item, url);
  return item;
}

NSURL *fileURLType(const NSPasteboardItem *item) {
  NSString *text = item ? item->stringForType(CF(kUTTypeFileURL)) : nullptr;
  return text ? NSURL::URLWithString(text) : nullptr;
}

NSString *filePathType(const NSPasteboardItem *item) {
  NSURL *url = fileURLType(item);
  return url ? url->path() : nullptr;
}

FSRef fileRefType(const NSPasteboardItem *item) {
  NSString *path = filePathType(item);
  // Without a path the result is zeroed, the same value fsRef gives for a missing item, so callers
  // have one failure value to test.
  return path ? NSStringFileObjectUtilities::fsRef(path) : FSRef{};
}

ShortString promisedFileContentType(const NSPasteboardItem *item) {
  NSString *type = item ? item->stringForType(kPromisedContentType) : nullptr;
  return type ? ShortString(type->UTF8String()) : ShortString();
}

bool promisedFileContentConformsTo(const NSPasteboardItem *item, const NSString *typeIdentifier) {
  NSString *type = item ? item->stringForType(kPromisedContentType) : nullptr;
  // Works from the promised type, since the file itself may not exist yet. Equal identifiers also
  // conform, so asking for exactly the promised type succeeds.
  return type && typeIdentifier && UTTypeConformsTo(type->cf(), typeIdentifier->cf());
}

CGImageRef imageType(const NSPasteboardItem *item) {
  NSData *data = dataWhichConformsTo(item, CF(kUTTypeImage));
  // Empty data counts as no image and is not passed to the decoder.
  return data && data->length() ? CGUtilities::CGImageCreateWithBytes(data->bytes(), data->length()) : nullptr;
}

NSString *textType(const NSPasteboardItem *item) {
  // Plain text has to be tried first: kUTTypeText also covers formats such as RTF and HTML, whose
  // string would be markup.
  NSString *type = OfferedType(item, CF(kUTTypePlainText));
  if (!type) type = OfferedType(item, CF(kUTTypeText));
  return type ? item->stringForType(type) : nullptr;
}

NSData *dataWhichConformsTo(const NSPasteboardItem *item, const NSString *type) {
  NSString *offered = OfferedType(item, type);
  return offered ? item->dataForType(offered) : nullptr;
}

bool conformsTo(const NSPasteboardItem *item, const NSString *type) { return OfferedType(item, type) != nullptr; }

bool fileConformsToUTIdentifier(const NSPasteboardItem *item, const NSString *typeIdentifier) {
  return item && FileConforms(item->stringForType(CF(kUTTypeFileURL)), typeIdentifier);
}

}  // namespace NSPasteboardItemCommonTypes

namespace NSPasteboardItemUtilities {

NSDictionary *typesAndStrings(const NSPasteboardItem *item) {
  NSMutableDictionary *result = NSMutableDictionary::dictionary();
  if (!item) return result;
  for (NSObject *type : *item->types()) {
    // Binary data (not UTF-8, or holding zero bytes) is no string to show.
    NSData *data = item->dataForType(static_cast<NSString *>(type));
    const auto *bytes = static_cast<const char *>(data->bytes());
    // The search for a zero byte is needed besides the decoding, because zero is valid UTF-8: the
    // bytes 41 00 42 would decode to a three-character string. Empty data passes the search and
    // goes to the decoder.
    NSString *text = std::find(bytes, bytes + data->length(), '\0') == bytes + data->length()
                         ? NSString::stringWithDataEncoding(data, NSUTF8StringEncoding)
                         : nullptr;
    // A dictionary cannot hold null, so the word stands in for it and every type of the item keeps
    // an entry.
    result->setObjectForKey(text ? static_cast<NSObject *>(text) : NSSTR("null"), type);
  }
  return result;
}

}  // namespace NSPasteboardItemUtilities

namespace NSPasteboardCommonTypes {

namespace {

// Declares the type first and fetches the item afterwards, so that the writer receives an item of
// the board as it stands with the new type. Later items are not written to.
NSPasteboardItem *Declare(NSPasteboard *board, NSString *type, NSObject *owner) {
  board->addTypesOwner(One(type), owner);
  return static_cast<NSPasteboardItem *>(board->pasteboardItems()->firstObject());
}

}  // namespace

void setPointerAddress(NSPasteboard *board, TObject *const *address, const ShortString &type, NSObject *owner) {
  if (!board || !address) return;
  // The type is declared even when the object is null; only the token is left out then.
  NSPasteboardItemCommonTypes::setPointerAddress(Declare(board, TypeName(type), owner), address, type);
}

bool getPointer(const NSPasteboard *board, TObject **address, const ShortString &type) {
  if (!board) return false;
  NSString *name = TypeName(type);
  for (NSObject *object : *board->pasteboardItems()) {
    auto *item = static_cast<NSPasteboardItem *>(object);
    // The search ends at the first item with data for the type, even if its token no longer
    // resolves. Later items are not tried, unlike in AnyObject.
    if (item->dataForType(name)) return ReadToken(item, address, type);
  }
  return false;
}

void setImageType(NSPasteboard *board, CGImageRef image, NSObject *owner) {
  // Encoding comes before the declaration, so an image that cannot be encoded leaves the board
  // without a new type.
  NSData *data = TIFFData(image);
  if (board && data) Declare(board, NSPasteboardTypeTIFF, owner)->setDataForType(data, NSPasteboardTypeTIFF);
}

void setStringType(NSPasteboard *board, const NSString *string, NSObject *owner) {
  setStringType(board, string, NSUTF8StringEncoding, owner);
}

void setStringType(NSPasteboard *board, const NSString *string, NSStringEncoding encoding, NSObject *owner) {
  if (!board) return;
  NSPasteboardItemCommonTypes::setStringType(Declare(board, NSPasteboardTypeString, owner), string, encoding);
}

void setURLType(NSPasteboard *board, const NSURL *url, NSObject *owner) { setFileURLType(board, url, owner); }

void setFileURLType(NSPasteboard *board, const NSURL *url, NSObject *owner) {
  if (!board) return;
  NSPasteboardItemCommonTypes::setFileURLType(Declare(board, CF(kUTTypeFileURL), owner), url);
}

bool conformsTo(const NSPasteboard *board, const NSString *type) {
  return board && type && board->availableTypeFromArray(One(const_cast<NSString *>(type))) != nullptr;
}

bool fileConformsToUTIdentifier(const NSPasteboard *board, const NSString *typeIdentifier) {
  return board && FileConforms(board->stringForType(CF(kUTTypeFileURL)), typeIdentifier);
}

}  // namespace NSPasteboardCommonTypes

namespace NSPasteboardUtilities {

bool containsType(const NSPasteboard *board, const NSString *type) { return NSPasteboardCommonTypes::conformsTo(board, type); }

namespace {

// Runs the test on each item's object until one passes. Items without a live object of this
// process are skipped, so the test can use its argument without a null check.
template <class Test>
bool AnyObject(const NSPasteboard *board, const ShortString &type, Test test) {
  if (!board) return false;
  for (NSObject *item : *board->pasteboardItems()) {
    TObject *object = nullptr;
    if (NSPasteboardItemCommonTypes::getPointer(static_cast<NSPasteboardItem *>(item), &object, type) && test(object))
      return true;
  }
  return false;
}

}  // namespace

// Needs the live object to ask for its class, whereas containsType looks only at the offered
// types. A board from another process therefore answers false here even if it offers the type.
bool containsTypeOfClass(const NSPasteboard *board, const ShortString &type, const TObjectClass &cls) {
  return AnyObject(board, type, [&](TObject *object) { return object->IsMember(cls); });
}

bool containsTypeOfClassString(const NSPasteboard *board, const ShortString &type, const ShortString &className) {
  return AnyObject(board, type, [&](TObject *object) { return object->IsMember(className); });
}

NSArray *itemTypesAndStrings(const NSPasteboard *board) {
  NSMutableArray *result = NSMutableArray::array();
  if (board)
    for (NSObject *item : *board->pasteboardItems())
      result->addObject(NSPasteboardItemUtilities::typesAndStrings(static_cast<NSPasteboardItem *>(item)));
  return result;
}

}  // namespace NSPasteboardUtilities
