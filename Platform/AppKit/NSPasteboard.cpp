#include <AppKit/NSPasteboard.h>

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"
#include "Private/PasteboardBridge.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <LaunchServices/TypeTable.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

NSString *const NSPasteboardNameGeneral = NSSTR("Apple CFPasteboard general");
NSString *const NSPasteboardNameDrag = NSSTR("Apple CFPasteboard drag");
NSString *const NSPasteboardTypeString = NSSTR("public.utf8-plain-text");
NSString *const NSPasteboardTypeTIFF = NSSTR("public.tiff");
NSString *const NSPasteboardTypePNG = NSSTR("public.png");
NSString *const NSPasteboardTypeRTF = NSSTR("public.rtf");
NSString *const NSPasteboardTypeHTML = NSSTR("public.html");
NSString *const NSPasteboardTypeURL = NSSTR("public.url");
NSString *const NSPasteboardTypeFileURL = NSSTR("public.file-url");
NSString *const NSPasteboardTypeCopiedFiles = NSSTR("x-special/gnome-copied-files");

namespace {

const char kMagic[] = "VPB2";
const std::string kPlainText = "public.utf8-plain-text";
const std::string kFileURL = "public.file-url";
const std::string kCopiedFiles = "x-special/gnome-copied-files";
const std::string kURL = "public.url";
const std::string kURLName = "public.url-name";

std::string TypeString(const NSString *type) { return type ? std::string(type->UTF8String()) : std::string(); }

}  // namespace

struct NSPasteboard::Impl {
  std::string name;
  std::vector<NSPasteboardItem *> items;  // retained
  NSObject *owner = nullptr;              // recorded, never retained or asked
  NSInteger changeCount = 0;
  bool clipboard = false;   // the general board mirrors Qt's clipboard
  bool stale = false;       // the clipboard changed under us
  const void *seen = nullptr;  // the clipboard's data when we last wrote or read it
  unsigned generation = 0;  // grows whenever another owner's contents arrive
  bool unread = false;      // another owner's items are still to be read
  bool publishing = false;  // we are setting the clipboard ourselves
  bool loading = false;     // items are being read from MIME data

  void removeAll() {
    for (NSPasteboardItem *item : items) {
      item->attachToPasteboard(nullptr);
      item->release();
    }
    items.clear();
  }
  void append(NSPasteboardItem *item, NSPasteboard *board) {
    item->retain();
    item->attachToPasteboard(board);
    items.push_back(item);
  }
};

namespace appkit {

const std::string &PasteboardProcessIdentity() {
  static const std::string identity = [] {
    std::random_device device;
    std::string bytes(16, '\0');
    for (char &byte : bytes) byte = static_cast<char>(device() & 0xFF);
    return bytes;
  }();
  return identity;
}

namespace {

void PutLength(std::string &out, size_t length) {
  const uint32_t value = static_cast<uint32_t>(length);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutBytes(std::string &out, const std::string &bytes) {
  PutLength(out, bytes.size());
  out += bytes;
}

struct Reader {
  const std::string &in;
  size_t at = 0;
  bool failed = false;
  uint32_t length() {
    if (in.size() - at < 4) {
      failed = true;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 4;
    return value;
  }
  std::string bytes() {
    const uint32_t size = length();
    if (failed || in.size() - at < size) {
      failed = true;
      return {};
    }
    std::string out = in.substr(at, size);
    at += size;
    return out;
  }
};

std::string Serialize(const std::vector<NSPasteboardItem *> &items) {
  std::string out(kMagic);
  PutLength(out, items.size());
  for (const NSPasteboardItem *item : items) {
    PutLength(out, item->entries().size());
    for (const auto &[type, bytes] : item->entries()) {
      PutBytes(out, type);
      PutBytes(out, bytes);
    }
  }
  return out;
}

// False when the bytes are not a whole board in the private format. The bytes
// say nothing of who wrote them: any program can offer them.
bool Deserialize(const std::string &in, std::vector<NSPasteboardItem *> &items) {
  const size_t header = std::strlen(kMagic);
  if (in.size() < header || in.compare(0, header, kMagic) != 0) return false;
  Reader reader{in, header};
  const uint32_t count = reader.length();
  std::vector<NSPasteboardItem *> made;
  for (uint32_t i = 0; i < count && !reader.failed; ++i) {
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    made.push_back(item);
    const uint32_t entries = reader.length();
    for (uint32_t e = 0; e < entries && !reader.failed; ++e) {
      std::string type = reader.bytes();
      std::string bytes = reader.bytes();
      if (!reader.failed && !type.empty()) item->setEntry(type, bytes);
    }
  }
  if (reader.failed) {
    for (NSPasteboardItem *item : made) item->release();
    return false;
  }
  items = std::move(made);
  return true;
}

QByteArray Bytes(const std::string &bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The Qt form of a type's data: the table's MIME type for it.
std::string MimeTypeForType(const std::string &type) {
  if (type == kPlainText || type == kURL || type == kFileURL || type == kURLName || type == kCopiedFiles) return {};
  return launchservices::PreferredMIMEType(type);
}

// Drags from browsers name the link in this form: UTF-16 "address\ntitle".
// Only the first title counts, and only when its address is the link's.
std::string TitleFromMozURL(const QByteArray &bytes, const std::string &address) {
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() < 2) return {};
  if (QUrl(lines[0].trimmed()) != QUrl(QString::fromStdString(address))) return {};
  return lines[1].trimmed().toStdString();
}

}  // namespace

QMimeData *MimeDataFromPasteboard(const NSPasteboard *board) {
  auto *mime = new QMimeData;
  const auto &items = board->impl().items;
  mime->setData(QString::fromLatin1(kPasteboardPrivateFormat), Bytes(Serialize(items)));
  QList<QUrl> urls;
  QByteArray copiedFiles("copy");
  for (const NSPasteboardItem *item : items) {
    for (const auto &[type, bytes] : item->entries()) {
      if (type == kFileURL) copiedFiles += '\n' + Bytes(bytes);
      if (type == kFileURL || type == kURL) {
        urls.append(QUrl(QString::fromStdString(bytes)));
      } else if (type == kPlainText) {
        if (!mime->hasText()) mime->setText(QString::fromStdString(bytes));
      } else if (const std::string mimeType = MimeTypeForType(type); !mimeType.empty()) {
        if (!mime->hasFormat(QString::fromStdString(mimeType)))
          mime->setData(QString::fromStdString(mimeType), Bytes(bytes));
      }
    }
  }
  if (!urls.isEmpty()) mime->setUrls(urls);
  // File managers paste files from the clipboard by their own list.
  if (board->impl().clipboard && copiedFiles.contains('\n'))
    mime->setData(QString::fromStdString(kCopiedFiles), copiedFiles);
  return mime;
}

QMimeData *MimeDataFromFormats(std::vector<std::pair<std::string, std::string>> formats) {
  auto *mime = new QMimeData;
  for (auto &[format, bytes] : formats) {
    mime->setData(QString::fromStdString(format), QByteArray(bytes.data(), qsizetype(bytes.size())));
    std::string().swap(bytes);
  }
  // Qt reads text from its plain form.
  const QString utf8 = QStringLiteral("text/plain;charset=utf-8"), plain = QStringLiteral("text/plain");
  if (mime->hasFormat(utf8) && !mime->hasFormat(plain)) mime->setData(plain, mime->data(utf8));
  return mime;
}

namespace {

std::string StdBytes(const QByteArray &bytes) { return std::string(bytes.constData(), size_t(bytes.size())); }

// How an entry's data is read from the MIME data.
using Convert = std::function<std::optional<std::string>(const QMimeData &)>;

Convert FormatData(const QString &format) {
  return [format](const QMimeData &mime) -> std::optional<std::string> {
    if (!mime.hasFormat(format)) return std::nullopt;
    return StdBytes(mime.data(format));
  };
}

std::optional<std::string> TextData(const QMimeData &mime) {
  if (!mime.hasText()) return std::nullopt;
  return mime.text().toStdString();
}

std::optional<std::string> ImageAsPNG(const QMimeData &mime) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!qvariant_cast<QImage>(mime.imageData()).save(&buffer, "PNG")) return std::nullopt;
  return StdBytes(png);
}

// The title that a browser gives the one link it drags; a title for another
// address is none.
Convert MozURLTitle(const std::string &address) {
  return [address](const QMimeData &mime) -> std::optional<std::string> {
    const std::string title = TitleFromMozURL(mime.data(QStringLiteral("text/x-moz-url")), address);
    if (title.empty()) return std::nullopt;
    return title;
  };
}

}  // namespace

void LoadPasteboardFromMimeData(NSPasteboard *board, const QMimeData *mime, bool ours, const LiveMimeData &live,
                                bool pending) {
  NSPasteboard::Impl &impl = board->impl();
  impl.removeAll();
  ++impl.changeCount;
  if (!mime) return;
  // What we read is not ours to publish again.
  impl.loading = true;
  struct Done {
    NSPasteboard::Impl &impl;
    ~Done() { impl.loading = false; }
  } done{impl};
  auto adopt = [&](NSPasteboardItem *item) {
    if (!ours) item->markForeign();
    impl.append(item, board);
    item->release();
  };
  // Payload formats are read when someone reads them; the item structure (the
  // private format, the URL list) is read now.
  auto put = [&](NSPasteboardItem *item, const std::string &type, Convert convert) {
    if (pending) return item->setPendingEntry(type);
    if (!live) {
      if (std::optional<std::string> bytes = convert(*mime)) item->setEntry(type, *bytes);
      return;
    }
    item->setDeferredEntry(type, [live, convert]() -> std::optional<std::string> {
      const QMimeData *now = live();
      return now ? convert(*now) : std::nullopt;
    });
  };
  const QStringList formats = mime->formats();
  const QString privateFormat = QString::fromLatin1(kPasteboardPrivateFormat);
  if (formats.contains(privateFormat)) {
    std::vector<NSPasteboardItem *> items;
    if (Deserialize(StdBytes(mime->data(privateFormat)), items)) {
      for (NSPasteboardItem *item : items) adopt(item);
      return;
    }
  }
  // Another program's data: one item per URL, the rest on the first item.
  auto first = [&]() -> NSPasteboardItem * {
    if (impl.items.empty()) adopt(NSPasteboardItem::allocInit());
    return impl.items.front();
  };
  std::string webAddress;  // the last link's address
  if (formats.contains(QStringLiteral("text/uri-list"))) {
    for (const QUrl &url : mime->urls()) {
      NSPasteboardItem *item = NSPasteboardItem::allocInit();
      const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
      item->setEntry(url.isLocalFile() ? kFileURL : kURL, address);
      if (!url.isLocalFile()) webAddress = address;
      adopt(item);
    }
  }
  const QString copiedFiles = QString::fromStdString(kCopiedFiles);
  if (!formats.contains(QStringLiteral("text/uri-list")) && formats.contains(copiedFiles)) {
    // A file manager that names its files in this format alone: "copy" or
    // "cut" on the first line, a URL on each of the others.
    const QList<QByteArray> lines = mime->data(copiedFiles).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QUrl url(QString::fromUtf8(lines[i].trimmed()), QUrl::StrictMode);
      if (!url.isValid() || url.isEmpty() || url.isRelative()) continue;
      NSPasteboardItem *item = NSPasteboardItem::allocInit();
      item->setEntry(url.isLocalFile() ? kFileURL : kURL, url.toString(QUrl::FullyEncoded).toStdString());
      adopt(item);
    }
  }
  // Whether a file manager's files were cut or copied.
  if (formats.contains(copiedFiles) && !impl.items.empty())
    put(impl.items.front(), kCopiedFiles, FormatData(copiedFiles));
  if (impl.items.size() == 1 && !webAddress.empty()) put(impl.items.front(), kURLName, MozURLTitle(webAddress));
  if (std::any_of(formats.begin(), formats.end(),
                  [](const QString &format) { return format.startsWith(QLatin1String("text/plain")); }))
    put(first(), kPlainText, TextData);
  bool hasImage = false;
  for (const QString &format : formats) {
    if (format.startsWith(QLatin1String("text/plain")) || format == QLatin1String("text/uri-list") ||
        format.startsWith(QLatin1String("application/x-qt")) || format == QLatin1String("text/x-moz-url") ||
        format.toStdString() == kCopiedFiles)
      continue;
    const std::string type = launchservices::PreferredTypeForMIMEType(format.toStdString());
    if (launchservices::TypeIsDynamic(type)) continue;
    hasImage = hasImage || launchservices::TypeConformsTo(type, "public.image");
    put(first(), type, FormatData(format));
  }
  if (!hasImage && formats.contains(QStringLiteral("application/x-qt-image"))) put(first(), "public.png", ImageAsPNG);
}

namespace {

// What we put on the clipboard: the general board itself, rendered when a
// reader asks, so that changing an item needs no new clipboard contents. Qt
// hands this object back only while we own the clipboard, so holding it is
// what makes the clipboard ours; bytes that another program offers never are.
class BoardMimeData : public QMimeData {
public:
  explicit BoardMimeData(const NSPasteboard *board) : board_(board) {}
  QStringList formats() const override { return snapshot().formats(); }
  bool hasFormat(const QString &format) const override { return snapshot().hasFormat(format); }

protected:
  QVariant retrieveData(const QString &format, QMetaType) const override {
    const QMimeData &now = snapshot();
    return now.hasFormat(format) ? QVariant(now.data(format)) : QVariant();
  }

private:
  const QMimeData &snapshot() const {
    if (!cache_ || cachedCount_ != board_->impl().changeCount) {
      cache_.reset(MimeDataFromPasteboard(board_));
      cachedCount_ = board_->impl().changeCount;
    }
    return *cache_;
  }
  const NSPasteboard *board_;
  mutable std::unique_ptr<QMimeData> cache_;
  mutable NSInteger cachedCount_ = -1;
};

bool HoldsOurBoard(const QMimeData *mime) { return dynamic_cast<const BoardMimeData *>(mime) != nullptr; }

void Publish(NSPasteboard *board) {
  NSPasteboard::Impl &impl = board->impl();
  if (!impl.clipboard) return;
  QClipboard *clipboard = QGuiApplication::clipboard();
  // Still ours: readers see the change when they next read.
  if (HoldsOurBoard(clipboard->mimeData()) && !impl.stale) return;
  // Another owner's items kept on the board are read while that owner still
  // has the clipboard: after this, the clipboard is our own board.
  for (NSPasteboardItem *item : impl.items) item->entries();
  impl.publishing = true;
  auto *mime = new BoardMimeData(board);
  clipboard->setMimeData(mime);
  impl.publishing = false;
  impl.stale = false;
  impl.unread = false;
  impl.seen = mime;
}

// The general board notices that someone else set the clipboard (Qt says so
// between turns of the event loop, and the clipboard's data is another object
// as soon as another owner has it) without asking the owner anything: the
// board empties and counts a change.
void Notice(const NSPasteboard *board) {
  NSPasteboard::Impl &impl = board->impl();
  if (!impl.clipboard) return;
  const QMimeData *current = QGuiApplication::clipboard()->mimeData();
  if (!impl.stale && current == impl.seen) return;
  impl.stale = false;
  impl.seen = current;
  if (HoldsOurBoard(current)) return;
  impl.removeAll();
  ++impl.changeCount;
  ++impl.generation;
  impl.unread = true;
}

// Reads the other owner's items: their types now, their data when read.
void Refresh(const NSPasteboard *board) {
  Notice(board);
  NSPasteboard::Impl &impl = board->impl();
  if (!impl.unread) return;
  impl.unread = false;
  const NSInteger count = impl.changeCount;  // reading the items changes nothing
  LiveMimeData live = [&impl, generation = impl.generation]() -> const QMimeData * {
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    if (HoldsOurBoard(now)) return nullptr;
    return impl.generation == generation && !impl.stale && now == impl.seen ? now : nullptr;
  };
  LoadPasteboardFromMimeData(const_cast<NSPasteboard *>(board), QGuiApplication::clipboard()->mimeData(), false, live);
  impl.changeCount = count;
}

}  // namespace

void PasteboardItemChanged(NSPasteboard *board) {
  if (board->impl().loading) return;
  ++board->impl().changeCount;
  Publish(board);
}

}  // namespace appkit

NSPasteboard::NSPasteboard(const NSString *name) : impl_(std::make_unique<Impl>()) { impl_->name = TypeString(name); }

NSPasteboard::~NSPasteboard() { impl_->removeAll(); }

namespace {

std::mutex boardsLock;
std::map<std::string, NSPasteboard *> &Boards() {
  static auto *boards = new std::map<std::string, NSPasteboard *>;
  return *boards;
}

// The constructor is protected, as for every shared board.
class NamedPasteboard : public NSPasteboard {
public:
  explicit NamedPasteboard(const NSString *name) : NSPasteboard(name) {}
};

}  // namespace

NSPasteboard *NSPasteboard::pasteboardWithName(const NSString *name) {
  if (!name) return generalPasteboard();
  std::lock_guard guard(boardsLock);
  NSPasteboard *&board = Boards()[TypeString(name)];
  if (!board) {
    board = new NamedPasteboard(name);
    if (name->isEqualToString(NSPasteboardNameGeneral)) {
      appkit::EnsureQtApplication();
      Impl &impl = board->impl();
      impl.clipboard = true;
      impl.stale = true;
      QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&impl] {
        if (!impl.publishing) impl.stale = true;
      });
    }
  }
  return board;
}

NSPasteboard *NSPasteboard::generalPasteboard() { return pasteboardWithName(NSPasteboardNameGeneral); }

NSPasteboard *NSPasteboard::pasteboardWithUniqueName() {
  static std::atomic<unsigned> serial{0};
  return pasteboardWithName(NSString::stringWithFormat("Pasteboard %u", ++serial));
}

NSString *NSPasteboard::name() const { return NSString::stringWithUTF8String(impl_->name.c_str()); }

NSInteger NSPasteboard::changeCount() const {
  appkit::Notice(this);
  return impl_->changeCount;
}

NSInteger NSPasteboard::clearContents() {
  impl_->removeAll();
  impl_->owner = nullptr;
  ++impl_->changeCount;
  appkit::Publish(this);
  return impl_->changeCount;
}

NSInteger NSPasteboard::declareTypesOwner(const NSArray *types, NSObject *owner) {
  clearContents();
  return addTypesOwner(types, owner);
}

NSInteger NSPasteboard::addTypesOwner(const NSArray *, NSObject *owner) {
  // Types take effect with their data; a declared type without data is absent.
  appkit::Refresh(this);
  if (impl_->items.empty()) {
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    impl_->append(item, this);
    item->release();
  }
  impl_->owner = owner;
  ++impl_->changeCount;
  return impl_->changeCount;
}

bool NSPasteboard::writeObjects(const NSArray *items) {
  if (!items) return false;
  for (NSObject *object : *items) {
    NSPasteboardItem *item = object->isKindOfClass<NSPasteboardItem>() ? static_cast<NSPasteboardItem *>(object) : nullptr;
    if (!item || item->pasteboard()) return false;
  }
  appkit::Refresh(this);
  for (NSObject *object : *items) impl_->append(static_cast<NSPasteboardItem *>(object), this);
  ++impl_->changeCount;
  appkit::Publish(this);
  return true;
}

NSArray *NSPasteboard::pasteboardItems() const {
  appkit::Refresh(this);
  NSMutableArray *items = NSMutableArray::array();
  for (NSPasteboardItem *item : impl_->items) items->addObject(item);
  return items;
}

NSArray *NSPasteboard::types() const {
  appkit::Refresh(this);
  NSMutableArray *types = NSMutableArray::array();
  for (NSPasteboardItem *item : impl_->items)
    for (NSObject *type : *item->types())
      if (!types->containsObject(type)) types->addObject(type);
  return types;
}

NSString *NSPasteboard::availableTypeFromArray(const NSArray *types) const {
  appkit::Refresh(this);
  if (!types) return nullptr;
  for (NSObject *type : *types) {
    NSArray *one = NSArray::arrayWithObject(type);
    for (NSPasteboardItem *item : impl_->items)
      if (NSString *found = item->availableTypeFromArray(one)) return found;
  }
  return nullptr;
}

bool NSPasteboard::setDataForType(const NSData *data, const NSString *type) {
  appkit::Refresh(this);
  return !impl_->items.empty() && impl_->items.front()->setDataForType(data, type);
}

bool NSPasteboard::setStringForType(const NSString *string, const NSString *type) {
  appkit::Refresh(this);
  return !impl_->items.empty() && impl_->items.front()->setStringForType(string, type);
}

NSData *NSPasteboard::dataForType(const NSString *type) const {
  appkit::Refresh(this);
  return impl_->items.empty() ? nullptr : impl_->items.front()->dataForType(type);
}

NSString *NSPasteboard::stringForType(const NSString *type) const {
  appkit::Refresh(this);
  return impl_->items.empty() ? nullptr : impl_->items.front()->stringForType(type);
}

bool NSPasteboard::isWrittenByThisProcess() const {
  appkit::Refresh(this);
  for (const NSPasteboardItem *item : impl_->items)
    if (!item->isWrittenByThisProcess()) return false;
  return true;
}

namespace NSPasteboardObjectTokens {

namespace {

struct Registry {
  std::mutex lock;
  std::map<uint64_t, std::pair<const void *, Resolver>> objects;
  uint64_t serial = 0;
};

Registry &Objects() {
  static auto *registry = new Registry;
  return *registry;
}

}  // namespace

NSData *tokenForObject(const void *object, Resolver resolve) {
  if (!object || !resolve) return nullptr;
  Registry &registry = Objects();
  std::lock_guard guard(registry.lock);
  uint64_t serial = 0;
  for (const auto &[entrySerial, entry] : registry.objects)
    if (entry.first == object && entry.second() == object) serial = entrySerial;
  if (!serial) {
    std::erase_if(registry.objects, [](const auto &entry) { return entry.second.second() == nullptr; });
    serial = ++registry.serial;
    registry.objects.emplace(serial, std::make_pair(object, std::move(resolve)));
  }
  std::string bytes = appkit::PasteboardProcessIdentity();
  for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<char>((serial >> shift) & 0xFF));
  return NSData::dataWithBytesLength(bytes.data(), bytes.size());
}

void *objectForToken(const NSData *token) {
  if (!token || token->length() != kTokenLength) return nullptr;
  const auto *bytes = static_cast<const unsigned char *>(token->bytes());
  const std::string &identity = appkit::PasteboardProcessIdentity();
  if (std::memcmp(bytes, identity.data(), identity.size()) != 0) return nullptr;
  uint64_t serial = 0;
  for (int i = 0; i < 8; ++i) serial |= uint64_t(bytes[16 + i]) << (8 * i);
  Registry &registry = Objects();
  std::lock_guard guard(registry.lock);
  auto found = registry.objects.find(serial);
  if (found == registry.objects.end()) return nullptr;
  void *object = found->second.second();
  return object == found->second.first ? object : nullptr;
}

}  // namespace NSPasteboardObjectTokens
