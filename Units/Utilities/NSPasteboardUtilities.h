#pragma once

// The pasteboard categories NSPasteboard(NSPasteboardUtilities),
// NSPasteboard(NSPasteboardCommonTypes), NSPasteboardItem(NSPasteboardItemCommonTypes)
// and NSPasteboardItem(NSPasteboardItemUtilities), as free functions that take
// the board or item.
//
// The program's own objects travel as object tokens (AppKit/NSPasteboard.h),
// never as addresses: a reader gets the object back only from a board or drag
// that this process wrote and only while the object lives; anything else reads
// as absent.

#include <AppKit/NSPasteboard.h>
#include <Carbon/Files.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSString.h>

#include <type_traits>

#include "ShortString.h"
#include "TObjectUnit.h"

class NSArray;
class NSData;
class NSDictionary;
class NSURL;

namespace NSPasteboardItemCommonTypes {

// The token that names the object on a pasteboard this process writes
// (autoreleased); it resolves while the object lives. Nil for nil.
NSData *tokenForObject(TObject *object);

void setPointerAddress(NSPasteboardItem *item, TObject *const *address, const ShortString &type);
// The object when the item carries a token of a live object of this process;
// otherwise false and the variable is untouched.
bool getPointer(const NSPasteboardItem *item, TObject **address, const ShortString &type);
template <class T>
  requires std::is_base_of_v<TObject, T>
bool getPointer(const NSPasteboardItem *item, T **address, const ShortString &type) {
  TObject *object = nullptr;
  if (!getPointer(item, &object, type)) return false;
  T *typed = dynamic_cast<T *>(object);
  if (typed) *address = typed;
  return typed != nullptr;
}

void setImageType(NSPasteboardItem *item, CGImageRef image);
void setStringType(NSPasteboardItem *item, const NSString *string);
void setStringType(NSPasteboardItem *item, const NSString *string, NSStringEncoding encoding);
void setURLType(NSPasteboardItem *item, const NSURL *url);
void setFileURLType(NSPasteboardItem *item, const NSURL *url);
// Autoreleased.
NSPasteboardItem *itemWithFileURL(const NSURL *url);

NSURL *fileURLType(const NSPasteboardItem *item);
NSString *filePathType(const NSPasteboardItem *item);
FSRef fileRefType(const NSPasteboardItem *item);
ShortString promisedFileContentType(const NSPasteboardItem *item);
bool promisedFileContentConformsTo(const NSPasteboardItem *item, const NSString *typeIdentifier);
// Owned by the caller; nullptr without image data.
CGImageRef imageType(const NSPasteboardItem *item);
// Plain text when the item has it, else the text of another text type.
NSString *textType(const NSPasteboardItem *item);
NSData *dataWhichConformsTo(const NSPasteboardItem *item, const NSString *type);
bool conformsTo(const NSPasteboardItem *item, const NSString *type);
bool fileConformsToUTIdentifier(const NSPasteboardItem *item, const NSString *typeIdentifier);

}  // namespace NSPasteboardItemCommonTypes

namespace NSPasteboardItemUtilities {

// Each type to its string, or to "null" where it has none.
NSDictionary *typesAndStrings(const NSPasteboardItem *item);

}

namespace NSPasteboardCommonTypes {

void setPointerAddress(NSPasteboard *board, TObject *const *address, const ShortString &type, NSObject *owner);
// On the first item that carries the type.
bool getPointer(const NSPasteboard *board, TObject **address, const ShortString &type);
void setImageType(NSPasteboard *board, CGImageRef image, NSObject *owner);
void setStringType(NSPasteboard *board, const NSString *string, NSObject *owner);
void setStringType(NSPasteboard *board, const NSString *string, NSStringEncoding encoding, NSObject *owner);
void setURLType(NSPasteboard *board, const NSURL *url, NSObject *owner);
void setFileURLType(NSPasteboard *board, const NSURL *url, NSObject *owner);
bool conformsTo(const NSPasteboard *board, const NSString *type);
bool fileConformsToUTIdentifier(const NSPasteboard *board, const NSString *typeIdentifier);

}  // namespace NSPasteboardCommonTypes

namespace NSPasteboardUtilities {

bool containsType(const NSPasteboard *board, const NSString *type);
bool containsTypeOfClass(const NSPasteboard *board, const ShortString &type, const TObjectClass &cls);
bool containsTypeOfClassString(const NSPasteboard *board, const ShortString &type, const ShortString &className);
NSArray *itemTypesAndStrings(const NSPasteboard *board);

}
