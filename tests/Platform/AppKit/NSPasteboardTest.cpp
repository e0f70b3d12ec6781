#include <AppKit/NSPasteboard.h>
#include <AppKit/Private/PasteboardBridge.h>
#include <Foundation/Foundation.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalBlocker>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

NSString *S(const char *text) { return NSString::stringWithUTF8String(text); }

std::string Str(const NSString *text) { return text ? std::string(text->UTF8String()) : std::string("(nil)"); }

NSPasteboardItem *ItemWith(std::initializer_list<std::pair<const char *, const char *>> entries) {
  NSPasteboardItem *item = NSPasteboardItem::item();
  for (const auto &[type, text] : entries) item->setStringForType(S(text), S(type));
  return item;
}

TEST(NSPasteboardItemTest, TypesKeepOrderAndAvailableTypeFollowsTheAskedOrder) {
  NSPasteboardItem *item = ItemWith({{"public.html", "<b>x</b>"}, {"public.utf8-plain-text", "x"}});
  item->setStringForType(S("y"), S("public.utf8-plain-text"));
  ASSERT_EQ(item->types()->count(), 2u);
  EXPECT_EQ(Str(static_cast<NSString *>(item->types()->objectAtIndex(0))), "public.html");
  EXPECT_EQ(Str(item->stringForType(S("public.utf8-plain-text"))), "y");
  EXPECT_EQ(Str(item->availableTypeFromArray(NSArray::arrayWithObjects({S("public.png"), S("public.utf8-plain-text"),
                                                                         S("public.html")}))),
            "public.utf8-plain-text");
  EXPECT_EQ(item->availableTypeFromArray(NSArray::arrayWithObject(S("public.png"))), nullptr);
  // A type that conforms to the asked one answers for it.
  EXPECT_EQ(Str(item->availableTypeFromArray(NSArray::arrayWithObject(S("public.text")))), "public.html");
  EXPECT_EQ(item->dataForType(S("public.png")), nullptr);
  EXPECT_FALSE(item->setDataForType(nullptr, S("public.png")));
}

TEST(NSPasteboardTest, NamedBoardsAreSharedAndDeclaredTypesWithoutDataAreAbsent) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  EXPECT_EQ(NSPasteboard::pasteboardWithName(board->name()), board);
  const NSInteger before = board->changeCount();
  board->declareTypesOwner(NSArray::arrayWithObject(NSPasteboardTypeString), nullptr);
  EXPECT_GT(board->changeCount(), before);
  EXPECT_EQ(board->availableTypeFromArray(NSArray::arrayWithObject(NSPasteboardTypeString)), nullptr);
  EXPECT_TRUE(board->setStringForType(S("hello"), NSPasteboardTypeString));
  EXPECT_EQ(Str(board->stringForType(NSPasteboardTypeString)), "hello");
  board->clearContents();
  EXPECT_EQ(board->pasteboardItems()->count(), 0u);
  EXPECT_EQ(board->stringForType(NSPasteboardTypeString), nullptr);
}

TEST(NSPasteboardTest, AnItemBelongsToOneBoard) {
  NSPasteboard *first = NSPasteboard::pasteboardWithUniqueName();
  NSPasteboard *second = NSPasteboard::pasteboardWithUniqueName();
  NSPasteboardItem *item = ItemWith({{"public.utf8-plain-text", "a"}});
  EXPECT_TRUE(first->writeObjects(NSArray::arrayWithObject(item)));
  EXPECT_FALSE(second->writeObjects(NSArray::arrayWithObject(item)));
  EXPECT_FALSE(second->writeObjects(NSArray::arrayWithObject(S("not an item"))));
  EXPECT_EQ(second->pasteboardItems()->count(), 0u);
}

// Several items through Qt's clipboard and back: the private format carries
// every item; the common MIME types carry what other programs read.
TEST(NSPasteboardTest, GeneralBoardRoundTripsSeveralItemsThroughTheClipboard) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  NSPasteboardItem *text = ItemWith({{"public.utf8-plain-text", "Grüße"}, {"public.html", "<i>Grüße</i>"}});
  NSPasteboardItem *file = ItemWith({{"public.file-url", "file:///tmp/A%20B.txt"}});
  NSPasteboardItem *web = ItemWith({{"public.url", "https://example.org/x"}, {"public.url-name", "Example"}});
  ASSERT_TRUE(board->writeObjects(NSArray::arrayWithObjects({text, file, web})));

  const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->text().toStdString(), "Grüße");
  EXPECT_EQ(mime->data("text/html").toStdString(), "<i>Grüße</i>");
  ASSERT_EQ(mime->urls().size(), 2);
  EXPECT_EQ(mime->urls()[0].toLocalFile().toStdString(), "/tmp/A B.txt");
  EXPECT_EQ(mime->urls()[1].toString().toStdString(), "https://example.org/x");

  // The clipboard set again with the same bytes (as after a round trip through
  // the system): the board reads them back item by item, still ours.
  auto *copy = new QMimeData;
  for (const QString &format : mime->formats()) copy->setData(format, mime->data(format));
  QGuiApplication::clipboard()->setMimeData(copy);
  NSArray *items = board->pasteboardItems();
  ASSERT_EQ(items->count(), 3u);
  auto item = [&](NSUInteger i) { return static_cast<NSPasteboardItem *>(items->objectAtIndex(i)); };
  EXPECT_EQ(Str(item(0)->stringForType(S("public.html"))), "<i>Grüße</i>");
  EXPECT_EQ(Str(item(1)->stringForType(S("public.file-url"))), "file:///tmp/A%20B.txt");
  EXPECT_EQ(Str(item(2)->stringForType(S("public.url-name"))), "Example");
  EXPECT_TRUE(board->isWrittenByThisProcess());
}

TEST(NSPasteboardTest, ForeignClipboardBecomesItemsByMimeType) {
  auto *mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile("/tmp/one"), QUrl("https://example.org/two")});
  mime->setText("plain");
  mime->setData("text/rtf", "{\\rtf1 hi}");
  mime->setData("text/vcard", "BEGIN:VCARD\r\nEND:VCARD\r\n");
  mime->setData("text/calendar", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  mime->setData("application/x-unknown-thing", "?");
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(Qt::red);
  mime->setImageData(image);
  QGuiApplication::clipboard()->setMimeData(mime);

  NSPasteboard *board = NSPasteboard::generalPasteboard();
  NSArray *items = board->pasteboardItems();
  ASSERT_EQ(items->count(), 2u);
  auto *first = static_cast<NSPasteboardItem *>(items->objectAtIndex(0));
  auto *second = static_cast<NSPasteboardItem *>(items->objectAtIndex(1));
  EXPECT_EQ(Str(first->stringForType(S("public.file-url"))), "file:///tmp/one");
  EXPECT_EQ(Str(second->stringForType(S("public.url"))), "https://example.org/two");
  EXPECT_EQ(Str(first->stringForType(S("public.utf8-plain-text"))), "plain");
  EXPECT_EQ(Str(first->stringForType(S("public.rtf"))), "{\\rtf1 hi}");
  EXPECT_NE(first->dataForType(S("public.vcard")), nullptr);
  EXPECT_NE(first->dataForType(S("com.apple.ical.ics")), nullptr);
  NSData *png = first->dataForType(S("public.png"));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(png->bytes()), 4), "\x89PNG");
  EXPECT_EQ(first->types()->count(), 6u);  // the unknown type is left out
  EXPECT_FALSE(board->isWrittenByThisProcess());
  EXPECT_FALSE(first->isWrittenByThisProcess());
}

struct Tracked {
  std::shared_ptr<int> alive = std::make_shared<int>(1);
  NSPasteboardObjectTokens::Resolver resolver() {
    std::weak_ptr<int> weak = alive;
    return [weak, this]() -> void * { return weak.lock() ? this : nullptr; };
  }
};

TEST(NSPasteboardObjectTokensTest, TokensResolveWhileTheObjectLives) {
  Tracked object;
  NSData *token = NSPasteboardObjectTokens::tokenForObject(&object, object.resolver());
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->length(), NSPasteboardObjectTokens::kTokenLength);
  EXPECT_TRUE(token->isEqualToData(NSPasteboardObjectTokens::tokenForObject(&object, object.resolver())));
  EXPECT_EQ(NSPasteboardObjectTokens::objectForToken(token), &object);
  object.alive.reset();
  EXPECT_EQ(NSPasteboardObjectTokens::objectForToken(token), nullptr);

  // The bytes of an object's address, or a token of another process.
  const void *address = &object;
  EXPECT_EQ(NSPasteboardObjectTokens::objectForToken(NSData::dataWithBytesLength(&address, sizeof address)), nullptr);
  Tracked other;
  NSData *live = NSPasteboardObjectTokens::tokenForObject(&other, other.resolver());
  NSMutableData *forged = live->mutableCopy();
  static_cast<unsigned char *>(forged->mutableBytes())[0] ^= 0xFF;
  EXPECT_EQ(NSPasteboardObjectTokens::objectForToken(forged), nullptr);
  forged->release();
}

// The same bytes that this process wrote, arriving as another process's
// board, are not ours.
TEST(NSPasteboardTest, PrivateFormatOfAnotherProcessIsForeign) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  board->writeObjects(NSArray::arrayWithObject(ItemWith({{"com.example.private", "token"}})));
  QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data("application/x-varnel-pasteboard");
  ASSERT_GT(bytes.size(), 20);
  bytes[4] = static_cast<char>(bytes[4] ^ 0x5A);  // another process's identity
  auto *mime = new QMimeData;
  mime->setData("application/x-varnel-pasteboard", bytes);
  QGuiApplication::clipboard()->setMimeData(mime);
  ASSERT_EQ(board->pasteboardItems()->count(), 1u);
  EXPECT_EQ(Str(board->stringForType(S("com.example.private"))), "token");
  EXPECT_FALSE(board->isWrittenByThisProcess());

  // A cut-off board is not read as ours either.
  auto *cut = new QMimeData;
  cut->setData("application/x-varnel-pasteboard", bytes.left(bytes.size() - 3));
  QGuiApplication::clipboard()->setMimeData(cut);
  EXPECT_EQ(board->pasteboardItems()->count(), 0u);
}

// A drag carries the board in its MIME data: dropped on one of our own views
// it is ours; the same bytes from another process's drag are not.
TEST(NSPasteboardTest, DragsFromOurOwnViewsAreOurs) {
  NSPasteboard *drag = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  drag->clearContents();
  drag->writeObjects(NSArray::arrayWithObjects({ItemWith({{"com.example.sprite", "token"}}),
                                                ItemWith({{"public.file-url", "file:///tmp/a"}})}));
  std::unique_ptr<QMimeData> mime(appkit::MimeDataFromPasteboard(drag));
  EXPECT_EQ(mime->urls().size(), 1);

  NSPasteboard *dropped = NSPasteboard::pasteboardWithUniqueName();
  appkit::LoadPasteboardFromMimeData(dropped, mime.get());
  ASSERT_EQ(dropped->pasteboardItems()->count(), 2u);
  EXPECT_TRUE(dropped->isWrittenByThisProcess());
  EXPECT_EQ(Str(dropped->stringForType(S("com.example.sprite"))), "token");

  QByteArray bytes = mime->data("application/x-varnel-pasteboard");
  bytes[10] = static_cast<char>(bytes[10] ^ 0x20);
  QMimeData foreign;
  foreign.setData("application/x-varnel-pasteboard", bytes);
  appkit::LoadPasteboardFromMimeData(dropped, &foreign);
  ASSERT_EQ(dropped->pasteboardItems()->count(), 2u);
  EXPECT_FALSE(dropped->isWrittenByThisProcess());
}

// Another owner's data is seen at once, before Qt reports the change on a
// later turn of the event loop; our own board is not read back in between.
TEST(NSPasteboardTest, AnotherOwnersDataIsSeenBeforeQtReportsIt) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  board->writeObjects(NSArray::arrayWithObject(ItemWith({{"public.utf8-plain-text", "ours"}})));
  NSObject *item = board->pasteboardItems()->firstObject();
  const NSInteger count = board->changeCount();
  EXPECT_EQ(board->pasteboardItems()->firstObject(), item);
  EXPECT_EQ(board->changeCount(), count);

  auto *mime = new QMimeData;
  mime->setText("theirs");
  {
    QSignalBlocker quiet(QGuiApplication::clipboard());
    QGuiApplication::clipboard()->setMimeData(mime);
  }
  EXPECT_EQ(Str(board->stringForType(NSPasteboardTypeString)), "theirs");
  EXPECT_GT(board->changeCount(), count);
  EXPECT_FALSE(board->isWrittenByThisProcess());
}

}  // namespace
