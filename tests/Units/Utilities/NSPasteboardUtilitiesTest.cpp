/*
 * Exercises pasteboard helpers in three areas: object pointers passed between parts of one
 * process, file URLs, and text, image and promised-file data. A test writes through a setter, then
 * reads back through the board or through an item on it, so both forms are checked against the
 * same data. Pointers go onto a board as tokens that depend on the object still living and on this
 * process having written the board. File questions are answered from the file on disk at the
 * moment of asking, not from what was pasted. The refusal test uses the general pasteboard, which
 * the application shares with the Qt clipboard, and clears it first.
 */
#include "NSPasteboardUtilities.h"

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>
#include <LaunchServices/UTType.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "CGUtilities.h"
#include "TestFolder.h"
#include "TObjectUnit.h"
#include "TestStrings.h"

namespace {

class TPasteItem : public TObject {
  TOBJECT_CLASS(TPasteItem, TObject)
};
TOBJECT_IMPLEMENT(TPasteItem)
TOBJECT_REGISTER(TPasteItem);

// Derives from TPasteItem so that a stored object can be asked about through its own class and
// through an ancestor. Unlike the other two classes it is not registered, and the tests look it up
// by StaticClass, never by its name.
class TPasteFolderItem : public TPasteItem {
  TOBJECT_CLASS(TPasteFolderItem, TPasteItem)
};
TOBJECT_IMPLEMENT(TPasteFolderItem)

class TUnrelated : public TObject {
  TOBJECT_CLASS(TUnrelated, TObject)
};
TOBJECT_IMPLEMENT(TUnrelated)
TOBJECT_REGISTER(TUnrelated);

// Turns a null string into "(nil)", so a missing value shows up as a failed comparison instead of
// a null dereference.
std::string PasteboardText(const NSString *text) { return text ? std::string(text->UTF8String()) : std::string("(nil)"); }

// Compares raw bytes because FSRef is a plain struct without an equality operator. An all-zero
// FSRef is what the helpers return when there is no file to refer to.
bool IsZero(const FSRef &ref) {
  static const FSRef zero{};
  return std::memcmp(&ref, &zero, sizeof ref) == 0;
}

const ShortString kItemType("com.example.dock-item");

TEST(NSPasteboardPointerTest, PointersRoundTripInProcessAndTellTheirClass) {
  TPasteFolderItem *object = TPasteFolderItem::Create();
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  // The setter takes the address of a TObject pointer, so the derived pointer is first copied into
  // a variable of exactly that type.
  TObject *written = object;
  NSPasteboardCommonTypes::setPointerAddress(board, &written, kItemType, nullptr);

  TObject *read = nullptr;
  EXPECT_TRUE(NSPasteboardCommonTypes::getPointer(board, &read, kItemType));
  EXPECT_EQ(read, object);
  // The class test follows inheritance: the stored object is a TPasteFolderItem, so it also counts
  // as a TPasteItem, while TUnrelated shares nothing with it but the TObject root.
  EXPECT_TRUE(NSPasteboardUtilities::containsTypeOfClass(board, kItemType, TPasteFolderItem::StaticClass()));
  EXPECT_TRUE(NSPasteboardUtilities::containsTypeOfClass(board, kItemType, TPasteItem::StaticClass()));
  EXPECT_FALSE(NSPasteboardUtilities::containsTypeOfClass(board, kItemType, TUnrelated::StaticClass()));
  EXPECT_TRUE(NSPasteboardUtilities::containsTypeOfClassString(board, kItemType, "TPasteItem"));
  EXPECT_FALSE(NSPasteboardUtilities::containsTypeOfClassString(board, kItemType, "TUnrelated"));

  // A type the board does not carry leaves the variable as it was.
  TObject *untouched = reinterpret_cast<TObject *>(0x1234);
  EXPECT_FALSE(NSPasteboardCommonTypes::getPointer(board, &untouched, "com.example.other"));
  // The odd starting value tells "left alone" apart from "set to null"; it is compared and never
  // dereferenced.
  EXPECT_EQ(untouched, reinterpret_cast<TObject *>(0x1234));

  // The typed reader refuses an object of another class.
  auto *item = static_cast<NSPasteboardItem *>(board->pasteboardItems()->firstObject());
  TUnrelated *unrelated = nullptr;
  // The token is valid here, so the refusal comes from the class of the variable alone; the
  // TPasteItem read below succeeds on the same item.
  EXPECT_FALSE(NSPasteboardItemCommonTypes::getPointer(item, &unrelated, kItemType));
  TPasteItem *typed = nullptr;
  EXPECT_TRUE(NSPasteboardItemCommonTypes::getPointer(item, &typed, kItemType));
  EXPECT_EQ(typed, object);

  // Once the object is gone its token reads as absent.
  object->Release();
  // The variable still holds the address of the released object, so it is cleared before the next
  // read.
  read = nullptr;
  EXPECT_FALSE(NSPasteboardCommonTypes::getPointer(board, &read, kItemType));
  EXPECT_FALSE(NSPasteboardUtilities::containsTypeOfClass(board, kItemType, TPasteItem::StaticClass()));
}

// The same bytes arriving as another process's board are refused: a token
// is honoured only on a board this process wrote.
TEST(NSPasteboardPointerTest, PointersFromAnotherProcessAreRefused) {
  TPasteItem *object = TPasteItem::Create();
  NSPasteboard *general = NSPasteboard::generalPasteboard();
  general->clearContents();
  TObject *written = object;
  NSPasteboardCommonTypes::setPointerAddress(general, &written, kItemType, nullptr);
  TObject *read = nullptr;
  // Shows that the token is good before it is altered, so that the refusal below can be put down
  // to the changed byte.
  ASSERT_TRUE(NSPasteboardCommonTypes::getPointer(general, &read, kItemType));

  QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data("application/x-varnel-pasteboard");
  // Flips the lowest bit of the fifth byte. The rest of the data, the token included, stays as
  // this process wrote it.
  bytes[4] = static_cast<char>(bytes[4] ^ 0x01);
  auto *mime = new QMimeData;
  mime->setData("application/x-varnel-pasteboard", bytes);
  // The clipboard takes ownership of the mime object, so the test does not delete it.
  QGuiApplication::clipboard()->setMimeData(mime);
  read = nullptr;
  EXPECT_FALSE(NSPasteboardCommonTypes::getPointer(general, &read, kItemType));
  EXPECT_EQ(read, nullptr);
  EXPECT_FALSE(NSPasteboardUtilities::containsTypeOfClass(general, kItemType, TPasteItem::StaticClass()));

  // The raw address of the object, as a pointer-carrying writer would store it.
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->declareTypesOwner(NSArray::arrayWithObject(S(kItemType.str().c_str())), nullptr);
  // Stores the bytes of the pointer variable itself, which is the object's address. The object is
  // still alive at this point, so a dead object cannot be the cause of the refusal; the release
  // waits until after the check.
  board->setDataForType(NSData::dataWithBytesLength(&written, sizeof written), S(kItemType.str().c_str()));
  EXPECT_FALSE(NSPasteboardCommonTypes::getPointer(board, &read, kItemType));
  object->Release();
}

TEST(NSPasteboardCommonTypesTest, FileURLsKeepTheirEscapesAndAskTheFile) {
  const std::string folder = testsupport::MakeScratchFolder("paste");
  const std::string path = folder + "/Read Me.txt";
  testsupport::WriteFile(path, "x");
  NSURL *url = NSURL::fileURLWithPath(S(path.c_str()));
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  NSPasteboardCommonTypes::setFileURLType(board, url, nullptr);
  auto *item = static_cast<NSPasteboardItem *>(board->pasteboardItems()->firstObject());
  // The space in the file name stays escaped as %20 in the stored URL string, while the path read
  // below comes back with a plain space.
  EXPECT_NE(PasteboardText(item->stringForType(NSString::fromCF(kUTTypeFileURL))).find("Read%20Me.txt"), std::string::npos);
  EXPECT_TRUE(NSPasteboardItemCommonTypes::fileURLType(item)->isEqualToURL(url));
  EXPECT_EQ(PasteboardText(NSPasteboardItemCommonTypes::filePathType(item)), path);
  EXPECT_TRUE(NSPasteboardItemCommonTypes::fileConformsToUTIdentifier(item, NSString::fromCF(kUTTypePlainText)));
  EXPECT_TRUE(NSPasteboardCommonTypes::fileConformsToUTIdentifier(board, NSString::fromCF(kUTTypeText)));
  EXPECT_FALSE(NSPasteboardItemCommonTypes::fileConformsToUTIdentifier(item, NSString::fromCF(kUTTypeImage)));
  FSRef ref = NSPasteboardItemCommonTypes::fileRefType(item);
  EXPECT_FALSE(IsZero(ref));

  // The item still carries its URL after this, but the file behind it is gone. Even public.item,
  // the broadest of the types asked about, no longer matches, and the reference becomes all zero.
  std::remove(path.c_str());
  EXPECT_FALSE(NSPasteboardItemCommonTypes::fileConformsToUTIdentifier(item, NSString::fromCF(kUTTypeItem)));
  EXPECT_TRUE(IsZero(NSPasteboardItemCommonTypes::fileRefType(item)));

  NSPasteboardItem *empty = NSPasteboardItem::item();
  EXPECT_EQ(NSPasteboardItemCommonTypes::fileURLType(empty), nullptr);
  EXPECT_FALSE(NSPasteboardItemCommonTypes::fileConformsToUTIdentifier(empty, NSString::fromCF(kUTTypeItem)));
}

TEST(NSPasteboardCommonTypesTest, TextImagesPromisesAndTheDiagnosticView) {
  NSPasteboardItem *item = NSPasteboardItem::item();
  NSPasteboardItemCommonTypes::setStringType(item, S("café"), NSISOLatin1StringEncoding);
  // In Latin-1 "é" is one byte, so "café" takes 4 bytes; in UTF-8 it would take 5.
  EXPECT_EQ(item->dataForType(NSPasteboardTypeString)->length(), 4u);
  NSPasteboardItemCommonTypes::setStringType(item, S("café"));
  EXPECT_EQ(PasteboardText(NSPasteboardItemCommonTypes::textType(item)), "café");

  CGImageRef image = CGUtilities::CGImageCreateWithBytes(nullptr, 0);
  EXPECT_EQ(image, nullptr);
  uint8_t pixels[4 * 4 * 4] = {};
  // Makes all 16 pixels opaque red: byte 4*i is red and byte 4*i+3 is alpha, so pixel 2 sets bytes
  // 8 and 11.
  for (int i = 0; i < 16; ++i) pixels[4 * i] = pixels[4 * i + 3] = 255;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // A row is 4 pixels of 4 bytes, hence 16 bytes per row.
  CGContextRef context = CGBitmapContextCreate(pixels, 4, 4, 8, 16, space, kCGImageAlphaPremultipliedLast);
  image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  CGColorSpaceRelease(space);
  NSPasteboardItemCommonTypes::setImageType(item, image);
  // The test gives up its reference right after the write, so the later read depends on what the
  // item kept.
  CGImageRelease(image);
  EXPECT_TRUE(NSPasteboardItemCommonTypes::conformsTo(item, NSString::fromCF(kUTTypeImage)));
  CGImageRef back = NSPasteboardItemCommonTypes::imageType(item);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(CGImageGetWidth(back), 4u);
  // The reader hands back a reference that the caller must release.
  CGImageRelease(back);

  NSDictionary *view = NSPasteboardItemUtilities::typesAndStrings(item);
  EXPECT_EQ(PasteboardText(static_cast<NSString *>(view->objectForKey(NSPasteboardTypeString))), "café");
  // Data that is not text appears in the view as the word "null". A key missing from the view
  // would give "(nil)" here instead.
  EXPECT_EQ(PasteboardText(static_cast<NSString *>(view->objectForKey(NSPasteboardTypeTIFF))), "null");

  // Without a promise on the item the type is an empty short string, not an error.
  EXPECT_EQ(NSPasteboardItemCommonTypes::promisedFileContentType(item).str(), "");
  item->setStringForType(S("com.apple.ical.ics"), S("com.apple.pasteboard.promised-file-content-type"));
  EXPECT_EQ(NSPasteboardItemCommonTypes::promisedFileContentType(item).str(), "com.apple.ical.ics");
  EXPECT_TRUE(NSPasteboardItemCommonTypes::promisedFileContentConformsTo(item, S("public.calendar-event")));
  EXPECT_FALSE(NSPasteboardItemCommonTypes::promisedFileContentConformsTo(item, NSString::fromCF(kUTTypeImage)));
}

}  // namespace
