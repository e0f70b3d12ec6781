// SVG documents from outside, looked through before the SVG reader sees
// them. That reader opens every file a document names while it parses (an
// <image>, a <use> of another document), whatever the file is (a pipe it
// then waits on for good), so it is given only documents that refer to
// nothing outside themselves: references within the document ("#id") and
// pictures inline ("data:" PNG, JPEG and the like, of bounded size).
//
// The look is a real XML parse (expat), so entity and character references,
// blanks and quoting are read as any XML reader reads them. A document
// that declares markup of its own (a document type with an internal subset:
// entities) is refused whole, as are style sheets that import or escape.
#include "Private/ImageIOPrivate.h"

#include <QBuffer>
#include <QImageReader>

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

namespace {

constexpr char kNamesOutside[] = "an SVG picture that refers to files or pages outside itself";
constexpr char kDeclares[] = "an SVG picture that declares entities or other markup of its own";
constexpr char kMalformed[] = "an SVG picture that is not well-formed";
constexpr char kTooLarge[] = "an SVG picture larger than 64 MiB unpacked";
constexpr char kTooManyPixels[] = "an SVG picture whose inline pictures hold too many pixels";

bool StartsWithGzip(std::string_view bytes) { return bytes.substr(0, 2) == "\x1f\x8b"; }

// Inflates a gzip stream, at most `limit` bytes of it; `whole` says whether
// its end came within them (a damaged stream never ends).
std::string Inflate(std::string_view packed, size_t limit, bool *whole) {
  *whole = false;
  std::string out;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return out;
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
  stream.avail_in = uInt(std::min<size_t>(packed.size(), UINT_MAX));
  int status = Z_OK;
  while (status == Z_OK && out.size() < limit) {
    const size_t at = out.size();
    out.resize(std::min(limit, std::max<size_t>(at * 2, 4096)));
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + at);
    stream.avail_out = uInt(out.size() - at);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
  }
  *whole = status == Z_STREAM_END;
  inflateEnd(&stream);
  return out;
}

// ASCII alone, whatever the locale.
char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerLetter(x) == LowerLetter(y); });
}

// A name without its namespace prefix ("xlink:href" is "href").
std::string_view Local(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) c = LowerLetter(c);
  return lower;
}

// Whether every url(...) in the text names a part of the document ("#id").
bool URLsStayInside(std::string_view text) {
  const std::string lower = Lower(text);
  for (size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
    size_t i = at + 4;
    while (i < lower.size() && std::string_view(" \t\r\n\f\"'").find(lower[i]) != std::string_view::npos) ++i;
    if (i >= lower.size() || lower[i] != '#') return false;
  }
  return true;
}

// Style sheet text: no import, no escape (which could spell either), and
// only references within the document.
bool StyleStaysInside(std::string_view css) {
  return Lower(css).find("@import") == std::string::npos && css.find('\\') == std::string_view::npos &&
         URLsStayInside(css);
}

struct Look {
  XML_Parser parser = nullptr;
  const char *refusal = nullptr;
  int styleDepth = 0;  // inside a <style> element
  std::string style;
  qint64 inlinePixels = 0;

  void Refuse(const char *why) {
    if (!refusal) refusal = why;
    XML_StopParser(parser, XML_FALSE);
  }

  // "data:<type>;base64," and a picture of a raster format the layer
  // reads, its size told by its header. The form is held to exactly that
  // (one comma, nothing but base64 after it), so that every way of reading
  // a data reference (after the last "base64,", after the first comma)
  // comes to the same bytes. A document inline is refused: it would be
  // read with no look of its own.
  bool InlinePicture(std::string_view reference) {
    const size_t comma = reference.find(',');
    if (reference.substr(0, 5) != "data:" || comma == std::string_view::npos || comma < 7 ||
        reference.substr(comma - 7, 8) != ";base64,")
      return false;
    const std::string_view encoded = reference.substr(comma + 1);
    const bool base64 = std::all_of(encoded.begin(), encoded.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
             c == '=' || c == ' ';
    });
    if (!base64) return false;
    QByteArray picture = QByteArray::fromBase64(QByteArray(encoded.data(), qsizetype(encoded.size())));
    const imageio::FormatName *format = imageio::FormatOfSignature(picture.constData(), size_t(picture.size()));
    if (!format || std::string_view(format->qt) == "svg") return false;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format->qt);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid()) return false;
    inlinePixels += qint64(size.width()) * size.height();
    if (inlinePixels > imageio::kMaxImagePixels) Refuse(kTooManyPixels);
    return true;
  }

  static void Start(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *look = static_cast<Look *>(data);
    const std::string_view element = Local(name);
    // Pictures are looked for by file name even for "#id".
    const bool picture = SameLetters(element, "image") || SameLetters(element, "feImage");
    for (const XML_Char **a = attributes; *a && !look->refusal; a += 2) {
      const std::string_view attribute = Local(a[0]), value = a[1];
      bool inside = true;
      if (SameLetters(attribute, "href") || SameLetters(attribute, "src"))
        inside = (!picture && value.substr(0, 1) == "#") || look->InlinePicture(value);
      else if (SameLetters(attribute, "style"))
        inside = StyleStaysInside(value);
      else
        inside = URLsStayInside(value);
      if (!inside) look->Refuse(kNamesOutside);
    }
    if (look->styleDepth > 0 || SameLetters(element, "style")) ++look->styleDepth;
  }

  static void End(void *data, const XML_Char *) {
    auto *look = static_cast<Look *>(data);
    if (look->styleDepth == 0 || --look->styleDepth > 0) return;
    if (!StyleStaysInside(look->style)) look->Refuse(kNamesOutside);
    look->style.clear();
  }

  static void Text(void *data, const XML_Char *text, int length) {
    auto *look = static_cast<Look *>(data);
    if (look->styleDepth > 0) look->style.append(text, size_t(length));
  }

  static void DocumentType(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int internalSubset) {
    if (internalSubset) static_cast<Look *>(data)->Refuse(kDeclares);
  }

  // An entity that the document uses and does not declare (a document type
  // that names an outside one may declare it there).
  static void SkippedEntity(void *data, const XML_Char *, int) { static_cast<Look *>(data)->Refuse(kDeclares); }

  // <?xml-stylesheet href=...?> names an outside style sheet.
  static void Instruction(void *data, const XML_Char *target, const XML_Char *) {
    if (SameLetters(target, "xml-stylesheet")) static_cast<Look *>(data)->Refuse(kNamesOutside);
  }
};

}  // namespace

namespace imageio {

std::string InflatedHead(std::string_view head) {
  bool whole = false;
  return StartsWithGzip(head) ? Inflate(head, kSignatureBytes, &whole) : std::string();
}

QByteArray SelfContainedSVG(QByteArray document, const char **why) {
  *why = nullptr;
  if (StartsWithGzip(std::string_view(document.constData(), size_t(document.size())))) {
    bool whole = false;
    const std::string text =
        Inflate(std::string_view(document.constData(), size_t(document.size())), size_t(kMaxImageBytes) + 1, &whole);
    if (text.size() > size_t(kMaxImageBytes)) *why = kTooLarge;
    else if (!whole) *why = kMalformed;
    if (*why) return {};
    document = QByteArray(text.data(), qsizetype(text.size()));
  }
  Look look;
  look.parser = XML_ParserCreate(nullptr);
  if (!look.parser) {
    *why = kMalformed;
    return {};
  }
  XML_SetUserData(look.parser, &look);
  XML_SetElementHandler(look.parser, &Look::Start, &Look::End);
  XML_SetCharacterDataHandler(look.parser, &Look::Text);
  XML_SetStartDoctypeDeclHandler(look.parser, &Look::DocumentType);
  XML_SetSkippedEntityHandler(look.parser, &Look::SkippedEntity);
  XML_SetProcessingInstructionHandler(look.parser, &Look::Instruction);
  const bool parsed = XML_Parse(look.parser, document.constData(), int(document.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(look.parser);
  *why = look.refusal ? look.refusal : parsed ? nullptr : kMalformed;
  return *why ? QByteArray() : document;
}

}  // namespace imageio
