/*
 * Answers questions about uniform type identifiers: which type an extension or MIME type names,
 * what a type conforms to, and which extension, description and icons suit it. A fixed table of
 * declared types is indexed once into a shared registry, and GLib's MIME database is asked where
 * the table has no answer. A tag that still has no declared type gets a dynamic type, which is
 * recorded in the registry so that later questions about its parents and tags can be answered.
 * Conformance is found by walking parent names upwards, declared and dynamic alike. The registry's
 * lock covers the dynamic types alone, as the indexes of the table do not change once built.
 */
#include <LaunchServices/TypeTable.h>

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace launchservices {

namespace {

// One row of the table. The strings are literals, so plain pointers to them stay valid for the
// life of the process.
struct TypeRecord {
  const char *identifier;
  // Direct parents only; more distant ones are found by walking. A name here needs a row of its
  // own for the walk to go on past it.
  std::vector<const char *> conformsTo;
  // The first one is the preferred extension; the rest are still recognised in lookups.
  std::vector<const char *> extensions;
  // The first one is the preferred MIME type. They are written in lower case, because lookups
  // lower their key but the index takes these as they stand.
  std::vector<const char *> mimeTypes;
  const char *description;
  // An icon theme name, used after any names derived from the MIME type. TypeIconNames stops at
  // the first declared type it meets, so this must not be left null.
  const char *genericIcon;
};

// The common types. Identifiers are the platform's own names for them, so
// that documents, pasteboards and archives written elsewhere mean the same.
const std::vector<TypeRecord> &Declared() {
  // The registry keeps pointers to these rows, so the vector must not change after it is built.
  // Rows may name parents that come further down, since names are looked up later. If two rows
  // claimed the same extension or MIME type, the earlier would be tried first, as a multimap keeps
  // equal keys in the order they were inserted.
  static const std::vector<TypeRecord> table = {
      {"public.item", {}, {}, {}, "Item", "text-x-generic"},
      {"public.content", {}, {}, {}, "Content", "text-x-generic"},
      {"public.composite-content", {"public.content"}, {}, {}, "Composite content", "x-office-document"},
      {"public.data", {"public.item"}, {}, {"application/octet-stream"}, "Document", "text-x-generic"},
      {"public.directory", {"public.item"}, {}, {"inode/directory"}, "Folder", "folder"},
      {"public.folder", {"public.directory"}, {}, {}, "Folder", "folder"},
      {"public.volume", {"public.folder"}, {}, {}, "Volume", "drive-harddisk"},
      {"public.symlink", {"public.item"}, {}, {"inode/symlink"}, "Alias", "emblem-symbolic-link"},
      {"com.apple.alias-file", {"public.data"}, {}, {}, "Alias", "emblem-symbolic-link"},
      {"com.apple.package", {"public.directory"}, {}, {}, "Package", "package-x-generic"},
      {"com.apple.bundle", {"public.directory"}, {"bundle"}, {}, "Bundle", "package-x-generic"},
      {"public.executable", {"public.item"}, {}, {}, "Executable", "application-x-executable"},
      {"public.unix-executable", {"public.data", "public.executable"}, {}, {"application/x-executable"},
       "Unix executable", "application-x-executable"},
      {"com.apple.application", {"public.data"}, {}, {}, "Application", "application-x-executable"},
      {"com.apple.application-bundle",
       {"com.apple.application", "com.apple.bundle", "com.apple.package"}, {"app"}, {}, "Application",
       "application-x-executable"},
      {"org.freedesktop.desktop-entry", {"com.apple.application"}, {"desktop"},
       {"application/x-desktop"}, "Application", "application-x-executable"},
      {"public.url", {"public.data"}, {}, {"text/uri-list"}, "URL", "text-html"},
      {"public.file-url", {"public.url"}, {}, {}, "File URL", "text-html"},
      // A drag's promise of a file: the address of a file the drop makes.
      {"com.apple.pasteboard.promised-file-url", {"public.url"}, {}, {}, "Promised file", "text-x-generic"},
      {"public.url-name", {"public.utf8-plain-text"}, {}, {}, "URL name", "text-x-generic"},
      {"public.text", {"public.data", "public.content"}, {}, {}, "Text", "text-x-generic"},
      {"public.plain-text", {"public.text"}, {"txt", "text"}, {"text/plain"}, "Plain text document",
       "text-x-generic"},
      {"public.utf8-plain-text", {"public.plain-text"}, {}, {"text/plain;charset=utf-8"}, "Unicode text",
       "text-x-generic"},
      {"public.utf16-plain-text", {"public.plain-text"}, {}, {}, "Unicode text", "text-x-generic"},
      {"public.rtf", {"public.text"}, {"rtf"}, {"text/rtf", "application/rtf"}, "Rich text document",
       "x-office-document"},
      {"com.apple.rtfd", {"com.apple.package", "public.composite-content"}, {"rtfd"}, {},
       "Rich text document with attachments", "x-office-document"},
      {"com.apple.flat-rtfd", {"public.data", "public.composite-content"}, {}, {},
       "Rich text document with attachments", "x-office-document"},
      {"public.html", {"public.text"}, {"html", "htm"}, {"text/html"}, "HTML document", "text-html"},
      {"public.xml", {"public.text"}, {"xml"}, {"application/xml", "text/xml"}, "XML document", "text-x-generic"},
      {"com.apple.property-list", {"public.data"}, {"plist"}, {"application/x-plist"}, "Property list",
       "text-x-generic"},
      {"public.json", {"public.text"}, {"json"}, {"application/json"}, "JSON document", "text-x-generic"},
      {"public.comma-separated-values-text", {"public.plain-text"}, {"csv"}, {"text/csv"},
       "Comma-separated values", "x-office-spreadsheet"},
      {"public.source-code", {"public.plain-text"}, {}, {}, "Source code", "text-x-script"},
      {"public.c-source", {"public.source-code"}, {"c"}, {"text/x-csrc"}, "C source", "text-x-script"},
      {"public.c-header", {"public.source-code"}, {"h"}, {"text/x-chdr"}, "C header", "text-x-script"},
      {"public.c-plus-plus-source", {"public.source-code"}, {"cpp", "cc", "cxx"}, {"text/x-c++src"},
       "C++ source", "text-x-script"},
      {"public.script", {"public.source-code"}, {}, {}, "Script", "text-x-script"},
      {"public.shell-script", {"public.script"}, {"sh", "command"}, {"application/x-shellscript"},
       "Shell script", "text-x-script"},
      {"public.python-script", {"public.script"}, {"py"}, {"text/x-python", "text/x-python3"}, "Python script",
       "text-x-script"},
      {"public.image", {"public.data", "public.content"}, {}, {}, "Image", "image-x-generic"},
      {"public.png", {"public.image"}, {"png"}, {"image/png"}, "PNG image", "image-x-generic"},
      {"public.jpeg", {"public.image"}, {"jpg", "jpeg", "jpe"}, {"image/jpeg"}, "JPEG image", "image-x-generic"},
      {"com.compuserve.gif", {"public.image"}, {"gif"}, {"image/gif"}, "GIF image", "image-x-generic"},
      {"public.tiff", {"public.image"}, {"tiff", "tif"}, {"image/tiff"}, "TIFF image", "image-x-generic"},
      {"com.microsoft.bmp", {"public.image"}, {"bmp"}, {"image/bmp"}, "BMP image", "image-x-generic"},
      {"com.microsoft.ico", {"public.image"}, {"ico"}, {"image/vnd.microsoft.icon"}, "Windows icon",
       "image-x-generic"},
      {"com.apple.icns", {"public.image"}, {"icns"}, {"image/x-icns"}, "Icon image", "image-x-generic"},
      {"public.svg-image", {"public.image", "public.xml"}, {"svg"}, {"image/svg+xml"}, "SVG image",
       "image-x-generic"},
      {"org.webmproject.webp", {"public.image"}, {"webp"}, {"image/webp"}, "WebP image", "image-x-generic"},
      {"public.heic", {"public.image"}, {"heic"}, {"image/heic"}, "HEIC image", "image-x-generic"},
      {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}, {"application/pdf"},
       "PDF document", "x-office-document"},
      {"public.audiovisual-content", {"public.data", "public.content"}, {}, {}, "Audiovisual content",
       "video-x-generic"},
      {"public.audio", {"public.audiovisual-content"}, {}, {}, "Audio", "audio-x-generic"},
      {"public.mp3", {"public.audio"}, {"mp3"}, {"audio/mpeg"}, "MP3 audio", "audio-x-generic"},
      {"public.mpeg-4-audio", {"public.audio"}, {"m4a"}, {"audio/mp4"}, "MPEG-4 audio", "audio-x-generic"},
      {"com.microsoft.waveform-audio", {"public.audio"}, {"wav"}, {"audio/x-wav", "audio/wav"}, "Waveform audio",
       "audio-x-generic"},
      {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}, {"audio/x-aiff"}, "AIFF audio", "audio-x-generic"},
      {"org.xiph.flac", {"public.audio"}, {"flac"}, {"audio/flac"}, "FLAC audio", "audio-x-generic"},
      {"org.xiph.ogg-audio", {"public.audio"}, {"ogg", "oga"}, {"audio/ogg"}, "Ogg audio", "audio-x-generic"},
      {"public.movie", {"public.audiovisual-content"}, {}, {}, "Movie", "video-x-generic"},
      {"public.video", {"public.movie"}, {}, {}, "Video", "video-x-generic"},
      {"public.mpeg-4", {"public.movie"}, {"mp4", "m4v"}, {"video/mp4"}, "MPEG-4 movie", "video-x-generic"},
      {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}, {"video/quicktime"}, "QuickTime movie",
       "video-x-generic"},
      {"public.avi", {"public.movie"}, {"avi"}, {"video/x-msvideo"}, "AVI movie", "video-x-generic"},
      {"public.mpeg", {"public.movie"}, {"mpg", "mpeg"}, {"video/mpeg"}, "MPEG movie", "video-x-generic"},
      {"org.matroska.mkv", {"public.movie"}, {"mkv"}, {"video/x-matroska"}, "Matroska movie", "video-x-generic"},
      {"org.webmproject.webm", {"public.movie"}, {"webm"}, {"video/webm"}, "WebM movie", "video-x-generic"},
      {"public.archive", {"public.data"}, {}, {}, "Archive", "package-x-generic"},
      {"public.zip-archive", {"public.archive"}, {"zip"}, {"application/zip"}, "ZIP archive", "package-x-generic"},
      {"org.gnu.gnu-zip-archive", {"public.archive"}, {"gz", "gzip"}, {"application/gzip"}, "Gzip archive",
       "package-x-generic"},
      {"public.tar-archive", {"public.archive"}, {"tar"}, {"application/x-tar"}, "Tar archive",
       "package-x-generic"},
      {"org.gnu.gnu-zip-tar-archive", {"public.archive"}, {"tgz"}, {"application/x-compressed-tar"},
       "Gzip tar archive", "package-x-generic"},
      {"public.bzip2-archive", {"public.archive"}, {"bz2"}, {"application/x-bzip"}, "Bzip2 archive",
       "package-x-generic"},
      {"com.apple.disk-image", {"public.archive"}, {"dmg"}, {"application/x-apple-diskimage"}, "Disk image",
       "media-optical"},
      {"public.iso-image", {"public.data"}, {"iso"}, {"application/x-cd-image"}, "Disc image", "media-optical"},
      {"public.font", {"public.data", "public.content"}, {}, {}, "Font", "font-x-generic"},
      {"public.truetype-ttf-font", {"public.font"}, {"ttf"}, {"font/ttf", "application/x-font-ttf"},
       "TrueType font", "font-x-generic"},
      {"public.opentype-font", {"public.font"}, {"otf"}, {"font/otf", "application/x-font-otf"}, "OpenType font",
       "font-x-generic"},
      {"public.contact", {"public.content"}, {}, {}, "Contact", "x-office-address-book"},
      {"public.vcard", {"public.text", "public.contact"}, {"vcf", "vcard"}, {"text/vcard", "text/x-vcard"},
       "vCard", "x-office-address-book"},
      {"public.message", {"public.data", "public.content"}, {}, {}, "Message", "mail-message"},
      {"com.apple.mail.email", {"public.message", "public.data"}, {"eml"}, {"message/rfc822"}, "Email message",
       "mail-message"},
      {"public.calendar-event", {"public.content"}, {}, {}, "Calendar event", "x-office-calendar"},
      {"com.apple.ical.ics", {"public.data", "public.calendar-event"}, {"ics"}, {"text/calendar"},
       "Calendar document", "x-office-calendar"},
      {"com.apple.webarchive", {"public.data", "public.composite-content"}, {"webarchive"},
       {"application/x-webarchive"}, "Web archive", "text-html"},
      {"com.apple.web-internet-location", {"public.data"}, {"webloc"}, {}, "Web location", "text-html"},
      {"com.apple.finder.textclipping", {"public.data"}, {"textClipping"}, {}, "Text clipping", "text-x-generic"},
      {"com.apple.log", {"public.plain-text"}, {"log"}, {"text/x-log"}, "Log file", "text-x-generic"},
  };
  return table;
}

// Goes byte by byte through unsigned char, because std::tolower is undefined for the negative
// values a plain char can hold.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Two lower-case digits for a byte, high half first: "txt" becomes "747874". The unsigned char
// keeps the shift within 0 to 15 for bytes above 127. The output has no dot, so a dot can mark
// where the tag ends in a dynamic identifier.
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The inverse of Hex: "747874" gives "txt". It expects Hex's own output: an odd last digit is
// dropped, and std::stoi throws on a pair that does not start as a number.
std::string Unhex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Dynamic types made for tags no declared type claims. Their identifier
// encodes the tag, so the tag can be had back from it.
struct Dynamic {
  // Spelled as in the lookup that first made the type, while the identifier encodes it in lower
  // case. Empty for a type made from a MIME type.
  std::string extension;
  // Empty when the type was made from an extension and the MIME database was not asked or could
  // not tell.
  std::string mimeType;
  // Direct parents; MakeDynamic sees to it that a stored type has at least one.
  std::vector<std::string> conformsTo;
};

struct Registry {
  // Guards the dynamic map alone. It is not recursive, so nothing that may call FindDynamic, such
  // as TypeConformsTo, can run while it is held.
  std::mutex lock;
  // This and the two multimaps are filled before the registry is first handed out and only read
  // afterwards, which is why they are read without the lock.
  std::map<std::string, const TypeRecord *> byIdentifier;
  std::multimap<std::string, const TypeRecord *> byExtension;
  std::multimap<std::string, const TypeRecord *> byMIMEType;
  // Keyed by the whole "dyn." identifier. Entries are added but not changed or removed.
  std::map<std::string, Dynamic> dynamic;
};

// Built on the first call. The language lets one thread run a static's initialiser while others
// wait, so no caller sees a half-filled index.
Registry &TheRegistry() {
  static Registry *registry = [] {
    auto *r = new Registry;
    for (const TypeRecord &record : Declared()) {
      r->byIdentifier[record.identifier] = &record;
      // Lowered because lookups lower their key: "textClipping" is found under "textclipping",
      // while the record keeps its own spelling for PreferredExtension.
      for (const char *extension : record.extensions) r->byExtension.emplace(Lower(extension), &record);
      for (const char *mime : record.mimeTypes) r->byMIMEType.emplace(mime, &record);
    }
    return r;
  }();
  return *registry;
}

// Null for a dynamic or unknown identifier. The match is exact, case included.
const TypeRecord *FindDeclared(const std::string &type) {
  const Registry &r = TheRegistry();
  auto found = r.byIdentifier.find(type);
  return found == r.byIdentifier.end() ? nullptr : found->second;
}

// Copies the entry out under the lock, so the caller can go on without holding it. On false the
// caller's object is left as it was.
bool FindDynamic(const std::string &type, Dynamic &dynamic) {
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto found = r.dynamic.find(type);
  if (found == r.dynamic.end()) return false;
  dynamic = found->second;
  return true;
}

// One step up only. An unknown type and a root such as "public.item" both give an empty list, and
// that is what ends the walks upwards.
std::vector<std::string> Parents(const std::string &type) {
  std::vector<std::string> parents;
  if (const TypeRecord *record = FindDeclared(type)) {
    for (const char *parent : record->conformsTo) parents.push_back(parent);
  } else {
    Dynamic dynamic;
    if (FindDynamic(type, dynamic)) parents = dynamic.conformsTo;
  }
  return parents;
}

// The declared types a MIME type is, by the shared MIME database's own
// hierarchy ("text/x-foo" is a "text/plain"); the most specific first.
std::vector<std::string> DeclaredTypesForMIMEType(const std::string &mime) {
  // An exact match in the table wins outright, and the database's hierarchy is not consulted.
  std::vector<std::string> types;
  const Registry &r = TheRegistry();
  auto range = r.byMIMEType.equal_range(mime);
  for (auto it = range.first; it != range.second; ++it) types.push_back(it->second->identifier);
  if (!types.empty()) return types;
  for (const auto &[known, record] : r.byMIMEType) {
    // The shared MIME database counts practically every file type as a kind of this one, so it
    // would match nearly always and say nothing. MakeDynamic supplies "public.data" where no
    // better parent is found.
    if (known == "application/octet-stream") continue;
    if (g_content_type_is_mime_type(mime.c_str(), known.c_str())) types.push_back(record->identifier);
  }
  // Keep only the most specific: drop any type another one already conforms to.
  std::vector<std::string> specific;
  // With "public.python-script" and "public.plain-text" both matched, the second is dropped, as
  // the script reaches it through source code. "public.xml" and "public.plain-text" would both
  // stay, since XML conforms to "public.text" and not to plain text. One record can match through
  // two of its MIME types, hence the check for repeats.
  for (const std::string &type : types) {
    bool covered = false;
    for (const std::string &other : types)
      if (other != type && TypeConformsTo(other, type)) covered = true;
    if (!covered && std::find(specific.begin(), specific.end(), type) == specific.end()) specific.push_back(type);
  }
  // Nothing related is declared, so the part before the slash decides: "audio/x-foo" gives
  // "public.audio". Other families leave the list empty.
  if (specific.empty()) {
    if (mime.rfind("image/", 0) == 0) specific.push_back("public.image");
    else if (mime.rfind("audio/", 0) == 0) specific.push_back("public.audio");
    else if (mime.rfind("video/", 0) == 0) specific.push_back("public.movie");
    else if (mime.rfind("text/", 0) == 0) specific.push_back("public.text");
  }
  return specific;
}

// Records the type and returns its identifier. If the key is already there, emplace leaves the
// first entry in place, so what was answered about a type before stays true.
std::string MakeDynamic(const std::string &key, Dynamic dynamic) {
  if (dynamic.conformsTo.empty()) dynamic.conformsTo.push_back("public.data");
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.dynamic.emplace(key, std::move(dynamic));
  return key;
}

// The MIME type the shared database guesses from a file name alone; empty when
// it cannot tell.
std::string GuessMIMEType(const std::string &extension) {
  const std::string name = "file." + extension;
  gboolean uncertain = false;
  // No file contents are passed, so the name's ending alone decides.
  gchar *contentType = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  std::string mime;
  // An uncertain guess is discarded: it would otherwise give the new type parents that may not
  // fit.
  if (contentType && !uncertain) {
    if (gchar *m = g_content_type_get_mime_type(contentType)) {
      mime = m;
      g_free(m);
    }
  }
  g_free(contentType);
  // This is the database's answer for unknown data, so it counts as no answer.
  return mime == "application/octet-stream" ? "" : mime;
}

}

bool TypeIsDeclared(const std::string &type) { return FindDeclared(type) != nullptr; }

// Goes by the prefix alone, so it also holds for a dynamic identifier that this process has not
// registered.
bool TypeIsDynamic(const std::string &type) { return type.rfind("dyn.", 0) == 0; }

// A type conforms to itself, compared without regard to case; otherwise each parent is tried in
// turn, depth first. An empty name on either side conforms to nothing. The recursion ends because
// the table has no cycles, and a new row must not make one.
bool TypeConformsTo(const std::string &type, const std::string &conformsTo) {
  if (type.empty() || conformsTo.empty()) return false;
  if (Lower(type) == Lower(conformsTo)) return true;
  for (const std::string &parent : Parents(type))
    if (TypeConformsTo(parent, conformsTo)) return true;
  return false;
}

// The type itself, then its ancestors, nearest level first and without repeats. "public.png" gives
// public.png, public.image, public.data, public.content, public.item. An unknown type gives just
// itself.
std::vector<std::string> TypeConformances(const std::string &type) {
  std::vector<std::string> tree;
  if (type.empty()) return tree;
  tree.push_back(type);
  // The result doubles as the queue of types still to expand. It is walked by index because
  // push_back may move the elements and would invalidate an iterator.
  for (size_t next = 0; next < tree.size(); ++next)
    for (const std::string &parent : Parents(tree[next]))
      if (std::find(tree.begin(), tree.end(), parent) == tree.end()) tree.push_back(parent);
  return tree;
}

namespace {

// Tries the table, then the MIME database, then makes a dynamic type, so the result is not empty.
// An empty conformingTo means no restriction.
std::string LookUpExtension(const std::string &extension, const std::string &conformingTo) {
  const std::string key = Lower(extension);
  const Registry &r = TheRegistry();
  auto range = r.byExtension.equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (conformingTo.empty() || TypeConformsTo(it->second->identifier, conformingTo)) return it->second->identifier;
  Dynamic dynamic;
  dynamic.extension = extension;
  // The database is asked only if no row claims the extension. Where rows claim it but none
  // conforms, as for "png" under "public.audio", the result is a dynamic type with the requested
  // parent and no MIME type.
  if (range.first == range.second && !key.empty()) {
    const std::string mime = GuessMIMEType(key);
    if (!mime.empty()) {
      // If the table lacks the guessed MIME type itself, the types found are merely its ancestors,
      // so they become parents of the dynamic type and are not returned as the answer.
      for (const std::string &type : DeclaredTypesForMIMEType(mime)) {
        // A MIME type the table knows exactly names its type.
        if (r.byMIMEType.count(mime) && (conformingTo.empty() || TypeConformsTo(type, conformingTo))) return type;
        dynamic.conformsTo.push_back(type);
      }
      dynamic.mimeType = mime;
    }
  }
  // The result must conform to what was asked for. The guessed parents stay if one of them leads
  // there; otherwise the requested type replaces them all.
  if (!conformingTo.empty()) {
    bool conforms = false;
    for (const std::string &parent : dynamic.conformsTo) conforms = conforms || TypeConformsTo(parent, conformingTo);
    if (!conforms) dynamic.conformsTo = {conformingTo};
  }
  // Built from the lowered key, so "FOO" and "foo" share one identifier, "dyn.e666f6f".
  std::string identifier = "dyn.e" + Hex(key);
  // The restriction is part of the identifier because it can change the parents: the same
  // extension under two restrictions must not share one entry.
  if (!conformingTo.empty()) identifier += ".c" + Hex(conformingTo);
  return MakeDynamic(identifier, std::move(dynamic));
}

}

// Asking the MIME database is slow next to the table: answers are kept.
std::string PreferredTypeForExtension(const std::string &extension, const std::string &conformingTo) {
  // Guards this cache alone, apart from the registry's lock.
  static std::mutex lock;
  static std::map<std::pair<std::string, std::string>, std::string> cache;
  const auto key = std::make_pair(Lower(extension), conformingTo);
  {
    std::lock_guard guard(lock);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  }
  // Done with the cache unlocked, so a slow database query does not hold up other callers. Two
  // threads may then look up the same key; emplace keeps the first answer.
  const std::string type = LookUpExtension(extension, conformingTo);
  std::lock_guard guard(lock);
  cache.emplace(key, type);
  return type;
}

// Like the extension lookup, but starting from the MIME type and without a cache. Types come back
// directly only for a MIME type in the table; for others they serve as the dynamic type's parents.
std::string PreferredTypeForMIMEType(const std::string &mimeType, const std::string &conformingTo) {
  const std::string key = Lower(mimeType);
  for (const std::string &type : DeclaredTypesForMIMEType(key)) {
    const Registry &r = TheRegistry();
    if (r.byMIMEType.count(key) && (conformingTo.empty() || TypeConformsTo(type, conformingTo))) return type;
  }
  Dynamic dynamic;
  dynamic.mimeType = key;
  dynamic.conformsTo = DeclaredTypesForMIMEType(key);
  if (!conformingTo.empty()) {
    bool conforms = false;
    for (const std::string &parent : dynamic.conformsTo) conforms = conforms || TypeConformsTo(parent, conformingTo);
    if (!conforms) dynamic.conformsTo = {conformingTo};
  }
  // The "m" keeps these apart from the extension types' "e", so PreferredExtension does not decode
  // a MIME type as an extension.
  std::string identifier = "dyn.m" + Hex(key);
  if (!conformingTo.empty()) identifier += ".c" + Hex(conformingTo);
  return MakeDynamic(identifier, std::move(dynamic));
}

std::string PreferredExtension(const std::string &type) {
  if (const TypeRecord *record = FindDeclared(type)) return record->extensions.empty() ? "" : record->extensions[0];
  Dynamic dynamic;
  if (FindDynamic(type, dynamic)) return dynamic.extension;
  // An identifier may come from another process and not be registered here, so the extension is
  // read out of it. In "dyn.e666f6f.c..." the ".c" is at 11, so 6 digits from position 5 give
  // "foo". With no ".c", npos less 5 is still past the end and substr takes the rest.
  if (type.rfind("dyn.e", 0) == 0) return Unhex(type.substr(5, type.find(".c", 5) - 5));
  return "";
}

// In the table's order, preferred first. A dynamic type has one at most, and a type without
// extensions gives an empty list.
std::vector<std::string> AllExtensions(const std::string &type) {
  std::vector<std::string> all;
  if (const TypeRecord *record = FindDeclared(type)) {
    for (const char *extension : record->extensions) all.push_back(extension);
  } else if (const std::string extension = PreferredExtension(type); !extension.empty()) {
    all.push_back(extension);
  }
  return all;
}

// Empty when a declared type lists none, or when the type is neither declared nor registered.
std::string PreferredMIMEType(const std::string &type) {
  if (const TypeRecord *record = FindDeclared(type)) return record->mimeTypes.empty() ? "" : record->mimeTypes[0];
  Dynamic dynamic;
  if (FindDynamic(type, dynamic)) return dynamic.mimeType;
  return "";
}

// Tries the table's own text, then the database's description of the MIME type, then the extension
// in capitals, so "foo" becomes "FOO document". Empty when none of these is known.
std::string TypeDescription(const std::string &type) {
  if (const TypeRecord *record = FindDeclared(type)) return record->description;
  const std::string mime = PreferredMIMEType(type);
  if (!mime.empty()) {
    std::string description;
    if (gchar *contentType = g_content_type_from_mime_type(mime.c_str())) {
      if (gchar *text = g_content_type_get_description(contentType)) {
        description = text;
        g_free(text);
      }
      g_free(contentType);
    }
    if (!description.empty()) return description;
  }
  const std::string extension = PreferredExtension(type);
  if (!extension.empty()) {
    std::string upper = extension;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return upper + " document";
  }
  return "";
}

// Names to try in an icon theme, best first: the exact MIME type, the database's generic name, the
// nearest declared type's icon, and last a plain document. The list is never empty.
std::vector<std::string> TypeIconNames(const std::string &type) {
  std::vector<std::string> names;
  const std::string mime = PreferredMIMEType(type);
  // The catch-all type has no telling icon, and one with a parameter, such as
  // "text/plain;charset=utf-8", would not make a usable icon name.
  if (!mime.empty() && mime != "application/octet-stream" && mime.find(';') == std::string::npos) {
    std::string name = mime;
    // Icon themes name MIME icons with a dash for the slash: "image/png" is "image-png".
    std::replace(name.begin(), name.end(), '/', '-');
    names.push_back(name);
    if (gchar *contentType = g_content_type_from_mime_type(mime.c_str())) {
      if (gchar *generic = g_content_type_get_generic_icon_name(contentType)) {
        names.push_back(generic);
        g_free(generic);
      }
      g_free(contentType);
    }
  }
  // The nearest declared type with an icon of its own.
  std::vector<std::string> pending = {type};
  // Breadth first, so the closest declared ancestor is met first. A declared type stops the loop
  // at once with its own icon; an unknown type without parents simply empties the queue.
  while (!pending.empty()) {
    const std::string current = pending.front();
    pending.erase(pending.begin());
    if (const TypeRecord *record = FindDeclared(current)) {
      names.push_back(record->genericIcon);
      break;
    }
    for (const std::string &parent : Parents(current)) pending.push_back(parent);
  }
  names.push_back("text-x-generic");
  // Repeats are common, as the database's generic name is often the table's too. Keeping the first
  // of each preserves the order of preference, which sorting would lose.
  std::vector<std::string> unique;
  for (const std::string &name : names)
    if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(name);
  return unique;
}

}
