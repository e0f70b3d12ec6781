/*
 * Exercises pasteboard items and boards in memory, then the general board against Qt's clipboard
 * in both directions, and last-mile helpers for drags and object tokens. A typical test writes on
 * one side, as board items or as a QMimeData, and reads the result on the other. The general board
 * and the clipboard are shared by the whole process and keep their contents between tests, so a
 * test that uses them first clears the board or sets clipboard data of its own. Data handed to the
 * clipboard with setMimeData belongs to it from then on, which is why those objects are created
 * with new and not deleted here.
 */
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

#include <map>
#include <memory>
#include "TestStrings.h"

namespace {


// Turns null into "(nil)", so an absent string shows up as a readable mismatch in EXPECT_EQ
// instead of a dereferenced null pointer.
std::string Str(const NSString *text) { return text ? std::string(text->UTF8String()) : std::string("(nil)"); }

// Sets the entries in the order of the list, and the item keeps that order, so a test that expects
// a certain first type depends on how its list is written.
NSPasteboardItem *ItemWith(std::initializer_list<std::pair<const char *, const char *>> entries) {
  NSPasteboardItem *item = NSPasteboardItem::item();
  for (const auto &[type, text] : entries) item->setStringForType(S(text), S(type));
  return item;
}

// Both stored types conform to public.text, and the one expected for it is public.html, which
// stands first in the item.
TEST(NSPasteboardItemTest, TypesKeepOrderAndAvailableTypeFollowsTheAskedOrder) {
  NSPasteboardItem *item = ItemWith({{"public.html", "<b>x</b>"}, {"public.utf8-plain-text", "x"}});
  // Setting a type that is already there replaces its text and keeps its place: the count stays 2
  // and public.html stays first.
  item->setStringForType(S("y"), S("public.utf8-plain-text"));
  ASSERT_EQ(item->types()->count(), 2u);
  EXPECT_EQ(Str(static_cast<NSString *>(item->types()->objectAtIndex(0))), "public.html");
  EXPECT_EQ(Str(item->stringForType(S("public.utf8-plain-text"))), "y");
  // public.png is absent, so the next asked type answers. Plain text wins although public.html was
  // stored before it.
  EXPECT_EQ(Str(item->availableTypeFromArray(NSArray::arrayWithObjects({S("public.png"), S("public.utf8-plain-text"),
                                                                         S("public.html")}))),
            "public.utf8-plain-text");
  EXPECT_EQ(item->availableTypeFromArray(NSArray::arrayWithObject(S("public.png"))), nullptr);
  // A type that conforms to the asked one answers for it.
  EXPECT_EQ(Str(item->availableTypeFromArray(NSArray::arrayWithObject(S("public.text")))), "public.html");
  EXPECT_EQ(item->dataForType(S("public.png")), nullptr);
  // Null data is turned down through the return value, so callers can tell that nothing was
  // accepted.
  EXPECT_FALSE(item->setDataForType(nullptr, S("public.png")));
}

TEST(NSPasteboardTest, NamedBoardsAreSharedAndDeclaredTypesWithoutDataAreAbsent) {
  // A board with a unique name stays apart from the clipboard and from the boards of other tests.
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  EXPECT_EQ(NSPasteboard::pasteboardWithName(board->name()), board);
  const NSInteger before = board->changeCount();
  // Declaring is a change in itself: the count rises before there is any data. With a null owner
  // nobody supplies the data later, so the type becomes available only through the
  // setStringForType call below.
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
  // The item already belongs to the first board. The refusal comes as false, and neither this
  // write nor the next one, of a plain string, may leave anything on the second board.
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
  // The single text of the MIME data comes from the first item, while the URL list gathers the
  // URLs of the other two in item order. The file URL's %20 is decoded to a space in the local
  // path.
  EXPECT_EQ(mime->text().toStdString(), "Grüße");
  EXPECT_EQ(mime->data("text/html").toStdString(), "<i>Grüße</i>");
  ASSERT_EQ(mime->urls().size(), 2);
  EXPECT_EQ(mime->urls()[0].toLocalFile().toStdString(), "/tmp/A B.txt");
  EXPECT_EQ(mime->urls()[1].toString().toStdString(), "https://example.org/x");

  EXPECT_TRUE(board->isWrittenByThisProcess());

  // Another owner replays the very same bytes: the board reads them back item
  // by item, but they are not ours, so no token on them resolves.
  auto *copy = new QMimeData;
  // Every format has to be copied before setMimeData below, because mime belongs to the clipboard
  // and may be gone once the copy replaces it.
  for (const QString &format : mime->formats()) copy->setData(format, mime->data(format));
  QGuiApplication::clipboard()->setMimeData(copy);
  NSArray *items = board->pasteboardItems();
  // Three items can only come from the private format. Read from the common types, one text and
  // two URLs would make two items, as in the next test, and the URL's name would be lost.
  ASSERT_EQ(items->count(), 3u);
  auto item = [&](NSUInteger i) { return static_cast<NSPasteboardItem *>(items->objectAtIndex(i)); };
  EXPECT_EQ(Str(item(0)->stringForType(S("public.html"))), "<i>Grüße</i>");
  EXPECT_EQ(Str(item(1)->stringForType(S("public.file-url"))), "file:///tmp/A%20B.txt");
  EXPECT_EQ(Str(item(2)->stringForType(S("public.url-name"))), "Example");
  EXPECT_FALSE(board->isWrittenByThisProcess());
  EXPECT_FALSE(item(0)->isWrittenByThisProcess());
}

TEST(NSPasteboardTest, ForeignClipboardBecomesItemsByMimeType) {
  auto *mime = new QMimeData;
  // The number of URLs decides the number of items: two here. The text, the image and the other
  // formats all go to the first item.
  mime->setUrls({QUrl::fromLocalFile("/tmp/one"), QUrl("https://example.org/two")});
  mime->setText("plain");
  mime->setData("text/rtf", "{\\rtf1 hi}");
  mime->setData("text/vcard", "BEGIN:VCARD\r\nEND:VCARD\r\n");
  mime->setData("text/calendar", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  mime->setData("application/x-unknown-thing", "?");
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(Qt::red);
  // Set as a QImage, not as PNG bytes, so the board has to encode it before it can answer for
  // public.png.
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
  // The bytes have no terminator, so the length is given: the first four bytes of the PNG
  // signature are enough to show the encoding.
  EXPECT_EQ(std::string(static_cast<const char *>(png->bytes()), 4), "\x89PNG");
  // The six are the file URL, plain text, RTF, vCard, calendar and PNG.
  EXPECT_EQ(first->types()->count(), 6u);  // the unknown type is left out
  EXPECT_FALSE(board->isWrittenByThisProcess());
  EXPECT_FALSE(first->isWrittenByThisProcess());
}

// A file manager's copied or cut files: a URL list beside the copied-files
// format, or that format alone; each file becomes an item, and the board
// tells a cut from a copy.
TEST(NSPasteboardTest, AFileManagersCopiedFilesBecomeOneItemEach) {
  const QByteArray copied = "copy\nfile:///tmp/one%20two\nfile:///tmp/three";
  // The first line is the verb and each further line a URL. The line break at the end must not
  // become a third, empty item.
  const QByteArray cut = "cut\nfile:///tmp/one%20two\nfile:///tmp/three\n";
  struct Case {
    const char *name;
    bool uriList;
    QByteArray copiedFiles;
  } cases[] = {
      {"list and copy", true, copied},
      {"list and cut", true, cut},
      {"copy alone", false, copied},
      {"cut alone, a last line break", false, cut},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto *mime = new QMimeData;
    // With the list present both files are named twice on the clipboard, yet the count below must
    // still be 2.
    if (c.uriList) mime->setUrls({QUrl::fromLocalFile("/tmp/one two"), QUrl::fromLocalFile("/tmp/three")});
    mime->setData("x-special/gnome-copied-files", c.copiedFiles);
    QGuiApplication::clipboard()->setMimeData(mime);
    NSPasteboard *board = NSPasteboard::generalPasteboard();
    NSArray *items = board->pasteboardItems();
    ASSERT_EQ(items->count(), 2u);
    EXPECT_EQ(Str(static_cast<NSPasteboardItem *>(items->objectAtIndex(0))->stringForType(S("public.file-url"))),
              "file:///tmp/one%20two");
    EXPECT_EQ(Str(static_cast<NSPasteboardItem *>(items->objectAtIndex(1))->stringForType(S("public.file-url"))),
              "file:///tmp/three");
    // The text comes back unchanged, verb and last line break included, because the verb is what
    // tells a cut from a copy.
    EXPECT_EQ(Str(board->stringForType(NSPasteboardTypeCopiedFiles)), c.copiedFiles.toStdString());
  }
}

// An object whose end can be staged: resetting alive makes the resolver answer null while the
// storage is still there to be compared with. The resolver holds only a weak reference, so it does
// not keep the object alive, but it also captures this, so a Tracked must not be copied or moved
// after its resolver is handed out.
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
  // Asking again for the same live object gives an equal token, so tokens can be compared in place
  // of the objects.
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
  // Flips the bits of one byte and keeps the length, so the token has to be rejected for its
  // content and not for its size.
  static_cast<unsigned char *>(forged->mutableBytes())[0] ^= 0xFF;
  EXPECT_EQ(NSPasteboardObjectTokens::objectForToken(forged), nullptr);
  // mutableCopy hands its result to the caller, who has to release it.
  forged->release();
}

// A board in the private format that does not come whole is not read.
TEST(NSPasteboardTest, ACutOffPrivateBoardIsNotRead) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  board->writeObjects(NSArray::arrayWithObject(ItemWith({{"com.example.private", "token"}})));
  QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data("application/x-varnel-pasteboard");
  // Makes sure that bytes remain after three are cut off below, so the board meets a damaged
  // format and not an empty one.
  ASSERT_GT(bytes.size(), 8);
  auto *cut = new QMimeData;
  // This is the only format offered, so the board has no common type to fall back on, and zero
  // items means that no part of the cut data was taken.
  cut->setData("application/x-varnel-pasteboard", bytes.left(bytes.size() - 3));
  QGuiApplication::clipboard()->setMimeData(cut);
  EXPECT_EQ(board->pasteboardItems()->count(), 0u);
}

// A drag is ours only when Qt knows its source; the bytes it carries do not
// decide it.
TEST(NSPasteboardTest, ADragIsOursOnlyWhenItsSourceIsKnown) {
  NSPasteboard *drag = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  drag->clearContents();
  drag->writeObjects(NSArray::arrayWithObjects({ItemWith({{"com.example.sprite", "token"}}),
                                                ItemWith({{"public.file-url", "file:///tmp/a"}})}));
  // The caller owns the returned data, hence the unique_ptr. Only the second item has a URL; the
  // sprite type travels without a common counterpart.
  std::unique_ptr<QMimeData> mime(appkit::MimeDataFromPasteboard(drag));
  EXPECT_EQ(mime->urls().size(), 1);

  NSPasteboard *dropped = NSPasteboard::pasteboardWithUniqueName();
  for (bool ours : {true, false}) {
    // The same data is loaded twice and only the flag differs, so the flag alone decides the
    // ownership. The second load must replace the first: adding to it would give four items, not
    // two.
    appkit::LoadPasteboardFromMimeData(dropped, mime.get(), ours);
    ASSERT_EQ(dropped->pasteboardItems()->count(), 2u);
    EXPECT_EQ(dropped->isWrittenByThisProcess(), ours);
    EXPECT_EQ(Str(dropped->stringForType(S("com.example.sprite"))), "token");
  }
}

// Clipboard data of another owner that counts what was asked of it.
class CountingMimeData : public QMimeData {
public:
  // Mutable because retrieveData, which does the counting, is const.
  mutable std::map<QString, int> fetched;

protected:
  // QMimeData's data() and text() end up here, but formats() and hasFormat() do not, so an empty
  // map means that only the names of the formats were looked at.
  QVariant retrieveData(const QString &format, QMetaType type) const override {
    ++fetched[format];
    return QMimeData::retrieveData(format, type);
  }
};

// Another owner's clipboard is counted and typed from its formats alone; each
// format's data moves only when it is read.
TEST(NSPasteboardTest, ChangeCountAndTypesFetchNoData) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  const NSInteger before = board->changeCount();
  auto *mime = new CountingMimeData;
  mime->setText("plain");
  mime->setData("text/html", "<b>big</b>");
  mime->setData("text/rtf", "{\\rtf1 big}");
  mime->setData("image/png", "\x89PNG big");
  QGuiApplication::clipboard()->setMimeData(mime);

  EXPECT_GT(board->changeCount(), before);
  EXPECT_TRUE(mime->fetched.empty());
  NSArray *types = board->types();
  EXPECT_EQ(types->count(), 4u);
  EXPECT_EQ(Str(board->availableTypeFromArray(NSArray::arrayWithObject(S("public.rtf")))), "public.rtf");
  // The message is built only when the check fails. The map then has an entry, so begin() can be
  // dereferenced.
  EXPECT_TRUE(mime->fetched.empty()) << mime->fetched.begin()->first.toStdString();
  EXPECT_EQ(Str(board->stringForType(S("public.rtf"))), "{\\rtf1 big}");
  EXPECT_EQ(mime->fetched, (std::map<QString, int>{{"text/rtf", 1}}));
  EXPECT_EQ(Str(board->stringForType(S("public.rtf"))), "{\\rtf1 big}");
  // Still 1 after two reads: the second is answered from what the item kept.
  EXPECT_EQ(mime->fetched["text/rtf"], 1) << "read once";
  EXPECT_FALSE(board->isWrittenByThisProcess());

  // The owner's data changed before the rest was read: the old item's data is gone.
  auto *item = static_cast<NSPasteboardItem *>(board->pasteboardItems()->firstObject());
  // The board may drop this item once the clipboard changes, so the test holds it until the last
  // check.
  item->retain();
  auto *next = new QMimeData;
  next->setText("next");
  QGuiApplication::clipboard()->setMimeData(next);
  // The HTML was never read while its owner had the clipboard. The item answers null and does not
  // pick up data from the new owner.
  EXPECT_EQ(item->dataForType(S("public.html")), nullptr);
  item->release();
}

// Our items added to another owner's board: the other owner's data is read
// before the clipboard becomes ours, and stays readable.
TEST(NSPasteboardTest, ItemsAddedToAnotherOwnersBoardKeepItsData) {
  auto *mime = new QMimeData;
  mime->setText("theirs");
  QGuiApplication::clipboard()->setMimeData(mime);
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  ASSERT_EQ(board->pasteboardItems()->count(), 1u);
  // The write adds to the board and does not clear it: their item stays at index 0 and ours
  // follows.
  ASSERT_TRUE(board->writeObjects(NSArray::arrayWithObject(ItemWith({{"public.html", "<b>ours</b>"}}))));
  NSArray *items = board->pasteboardItems();
  ASSERT_EQ(items->count(), 2u);
  EXPECT_EQ(Str(static_cast<NSPasteboardItem *>(items->objectAtIndex(0))->stringForType(NSPasteboardTypeString)),
            "theirs");
  // The published data draws on both items, the text from theirs and the HTML from ours.
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text().toStdString(), "theirs");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("text/html").toStdString(), "<b>ours</b>");
}

// Changing an item of the board we published changes what readers get,
// without publishing the board again.
TEST(NSPasteboardTest, ChangingAnItemKeepsTheClipboardAndShowsTheChange) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  NSPasteboardItem *item = ItemWith({{"public.utf8-plain-text", "first"}});
  board->writeObjects(NSArray::arrayWithObject(item));
  // Kept to compare identity: the same pointer after the edits shows that nothing was published
  // again, and reading through it shows that the published data follows the item.
  const QMimeData *published = QGuiApplication::clipboard()->mimeData();
  const NSInteger count = board->changeCount();
  item->setStringForType(S("second"), S("public.utf8-plain-text"));
  item->setStringForType(S("<i>second</i>"), S("public.html"));
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData(), published);
  EXPECT_EQ(published->text().toStdString(), "second");
  EXPECT_EQ(published->data("text/html").toStdString(), "<i>second</i>");
  // Each set counts as one change, whether it replaces a type, like the text, or adds one, like
  // the HTML.
  EXPECT_EQ(board->changeCount(), count + 2);
  EXPECT_TRUE(board->isWrittenByThisProcess());
}

// Another owner's data is seen at once, before Qt reports the change on a
// later turn of the event loop; our own board is not read back in between.
TEST(NSPasteboardTest, AnotherOwnersDataIsSeenBeforeQtReportsIt) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  board->writeObjects(NSArray::arrayWithObject(ItemWith({{"public.utf8-plain-text", "ours"}})));
  NSObject *item = board->pasteboardItems()->firstObject();
  const NSInteger count = board->changeCount();
  // The same item object comes back and the count stands still, so the board did not rebuild its
  // items from the clipboard.
  EXPECT_EQ(board->pasteboardItems()->firstObject(), item);
  EXPECT_EQ(board->changeCount(), count);

  auto *mime = new QMimeData;
  mime->setText("theirs");
  {
    // Holds back the clipboard's change signal, so the board has to notice the new data when it is
    // asked. The block ends before the reads, but the signal that was held back is not sent
    // afterwards.
    QSignalBlocker quiet(QGuiApplication::clipboard());
    QGuiApplication::clipboard()->setMimeData(mime);
  }
  EXPECT_EQ(Str(board->stringForType(NSPasteboardTypeString)), "theirs");
  EXPECT_GT(board->changeCount(), count);
  EXPECT_FALSE(board->isWrittenByThisProcess());
}

}  // namespace
