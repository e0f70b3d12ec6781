// The XML property-list reader: expat streams the document and the handlers
// build Core Foundation objects as the elements close, so no intermediate tree
// exists and nesting is bounded while parsing, not after.
#include "CFPropertyListReading.h"

#include "CFUnicode.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace cfplist {

namespace {

enum class Kind { kPlist, kArray, kDict, kKey, kString, kInteger, kReal, kDate, kData, kTrue, kFalse };

struct ElementName {
  std::string_view name;  // of a literal, so also NUL-terminated
  Kind kind;
};
// In the order of Kind.
constexpr ElementName kElements[] = {
    {"plist", Kind::kPlist},     {"array", Kind::kArray}, {"dict", Kind::kDict}, {"key", Kind::kKey},
    {"string", Kind::kString},   {"integer", Kind::kInteger}, {"real", Kind::kReal}, {"date", Kind::kDate},
    {"data", Kind::kData},       {"true", Kind::kTrue},   {"false", Kind::kFalse},
};

bool ElementKind(std::string_view name, Kind &kind) {
  for (const ElementName &element : kElements)
    if (element.name == name) {
      kind = element.kind;
      return true;
    }
  return false;
}

bool IsLeaf(Kind kind) { return kind != Kind::kPlist && kind != Kind::kArray && kind != Kind::kDict; }

std::string_view KindName(Kind kind) { return kElements[static_cast<size_t>(kind)].name; }

// ---- What the quick reading accepts ----------------------------------------------------
// (see XMLReader::FeedQuick)

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view SkipSpace(std::string_view text) {
  while (!text.empty() && IsTagSpace(text.front())) text.remove_prefix(1);
  return text;
}

// An ASCII XML name at the start of the text (nothing else is needed here).
std::string_view NameAt(std::string_view text) {
  size_t end = 0;
  while (end < text.size()) {
    const char c = text[end];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    const bool more = end > 0 && ((c >= '0' && c <= '9') || c == '.' || c == '-');
    if (!letter && !more) break;
    ++end;
  }
  return text.substr(0, end);
}

// `name="value"` (or with single quotes) at the start of the text, the value
// printable ASCII without '<' and '&'; the text after it.
bool AttributeAt(std::string_view &text, std::string_view &name, std::string_view &value) {
  name = NameAt(text);
  if (name.empty()) return false;
  text = SkipSpace(text.substr(name.size()));
  if (text.empty() || text.front() != '=') return false;
  text = SkipSpace(text.substr(1));
  if (text.empty() || (text.front() != '"' && text.front() != '\'')) return false;
  const char quote = text.front();
  const size_t close = text.find(quote, 1);
  if (close == std::string_view::npos) return false;
  value = text.substr(1, close - 1);
  for (char c : value)
    if (c < 0x20 || c > 0x7E || c == '<' || c == '&') return false;
  text.remove_prefix(close + 1);
  return true;
}

// The XML declaration as property lists carry it: version 1.0, UTF-8 if an
// encoding is named, standalone yes or no.
bool QuickDeclaration(std::string_view tag) {
  if (!tag.starts_with("<?xml") || !tag.ends_with("?>")) return false;
  std::string_view rest = tag.substr(5, tag.size() - 7), name, value;
  static constexpr std::string_view kOrder[] = {"version", "encoding", "standalone"};
  size_t next = 0;
  while (!rest.empty()) {
    if (!IsTagSpace(rest.front())) return false;
    rest = SkipSpace(rest);
    if (rest.empty()) break;
    if (!AttributeAt(rest, name, value)) return false;
    if (next == 0 && name != "version") return false;
    while (next < 3 && kOrder[next] != name) ++next;
    if (next == 3) return false;
    if (name == "version" && value != "1.0") return false;
    if (name == "encoding" && value != "UTF-8" && value != "utf-8") return false;
    if (name == "standalone" && value != "yes" && value != "no") return false;
    ++next;
  }
  return next > 0;
}

bool IsPublicIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\r' ||
         c == '\n' || (c != 0 && std::strchr("-'()+,./:=?;!*#@$_%", c) != nullptr);
}

// A quoted literal at the start of the text: public identifier characters,
// or printable ASCII for a system literal.
bool LiteralAt(std::string_view &text, bool publicId) {
  if (text.empty() || (text.front() != '"' && text.front() != '\'')) return false;
  const char quote = text.front();
  const size_t close = text.find(quote, 1);
  if (close == std::string_view::npos) return false;
  for (char c : text.substr(1, close - 1))
    if (publicId ? !IsPublicIdCharacter(c) : (c < 0x20 || c > 0x7E)) return false;
  text.remove_prefix(close + 1);
  return true;
}

// A document type declaration naming an external identifier, without an
// internal subset.
bool QuickDocumentType(std::string_view tag) {
  if (!tag.starts_with("<!DOCTYPE")) return false;
  std::string_view rest = tag.substr(9, tag.size() - 10);
  if (rest.empty() || !IsTagSpace(rest.front())) return false;
  rest = SkipSpace(rest);
  const std::string_view name = NameAt(rest);
  if (name.empty()) return false;
  rest.remove_prefix(name.size());
  if (!rest.empty() && IsTagSpace(rest.front())) {
    rest = SkipSpace(rest);
    const bool isPublic = rest.starts_with("PUBLIC"), isSystem = rest.starts_with("SYSTEM");
    if (isPublic || isSystem) {
      rest.remove_prefix(6);
      if (rest.empty() || !IsTagSpace(rest.front())) return false;
      rest = SkipSpace(rest);
      if (isPublic) {
        if (!LiteralAt(rest, true) || rest.empty() || !IsTagSpace(rest.front())) return false;
        rest = SkipSpace(rest);
      }
      if (!LiteralAt(rest, false)) return false;
      rest = SkipSpace(rest);
    }
  }
  return rest.empty();
}

bool IsXMLCharacter(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the valid UTF-8 sequence of an XML character at text[at]
// (not ASCII); 0 when invalid, -1 when the text ends inside it.
int SequenceAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  int length;
  char32_t c;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07;
  else return 0;
  for (int k = 1; k < length; ++k) {
    if (at + k >= text.size()) return -1;
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
  return IsXMLCharacter(c) ? length : 0;
}

struct Frame {
  Kind kind;
  size_t firstItem = 0;       // where a container's items start in the reader's item stack
  CFStringRef key = nullptr;  // a dictionary's key waiting for its value (owned)
};

// Characters that XML cannot carry even as references (controls other than
// tab, line feed and carriage return, and U+FFFE, U+FFFF). Writers of
// property lists write them as references anyway, so that strings holding
// them survive; the reader hands expat an allowed character in their place and
// puts the real one back where that reference is reported.
bool IsForbiddenReference(unsigned long c) {
  return (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF;
}

struct Substitution {
  size_t offset;  // of the '&' in the text handed to expat
  char32_t character;
};

// Text is scanned only where a whole token lies ahead: the longest one looked
// at ("<![CDATA[", "&#x0000FFFF;") fits in this many bytes.
constexpr size_t kHold = 16;

// The character reference at text[at] (an '&') when it names a forbidden
// character; `end` receives the offset after its ';'.
bool ForbiddenReferenceAt(std::string_view text, size_t at, size_t &end, char32_t &character) {
  size_t digits = at + 1;
  if (digits >= text.size() || text[digits] != '#') return false;
  ++digits;
  const bool hex = digits < text.size() && text[digits] == 'x';
  if (hex) ++digits;
  const size_t semicolon = text.find(';', digits);
  if (semicolon == std::string_view::npos || semicolon == digits || semicolon - digits > 8) return false;
  unsigned long value = 0;
  for (size_t i = digits; i < semicolon; ++i) {
    const char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : -1;
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
  }
  if (!IsForbiddenReference(value)) return false;
  end = semicolon + 1;
  character = static_cast<char32_t>(value);
  return true;
}

// Where "<!" (a comment, CDATA or declaration) starts at or after `at`. '!'
// is rare in property lists, so looking for it alone is quicker than for the
// pair.
size_t FindMarkup(std::string_view text, size_t at) {
  for (size_t from = at + 1; from < text.size();) {
    const void *found = std::memchr(text.data() + from, '!', text.size() - from);
    if (!found) break;
    const size_t bang = static_cast<size_t>(static_cast<const char *>(found) - text.data());
    if (text[bang - 1] == '<') return bang - 1;
    from = bang + 1;
  }
  return std::string_view::npos;
}

class XMLReader {
 public:
  XMLReader(ReadContext &context, bool quick) : context_(context), quick_(quick) {
    if (quick) return;
    parser_ = XML_ParserCreate(nullptr);
    if (!parser_) return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XMLReader::Start, &XMLReader::End);
    XML_SetCharacterDataHandler(parser_, &XMLReader::Characters);
    // Entities would let a small file expand into a huge one; property lists
    // need none beyond the predefined ones.
    XML_SetEntityDeclHandler(parser_, &XMLReader::EntityDeclaration);
    // An entity that nothing declares would otherwise drop out of the text.
    XML_SetSkippedEntityHandler(parser_, &XMLReader::SkippedEntity);
  }
  ~XMLReader() {
    for (Frame &frame : stack_)
      if (frame.key) CFRelease(frame.key);
    ReadContext::ReleaseItems(items_.data(), items_.size());
    if (root_) CFRelease(root_);
    if (parser_) XML_ParserFree(parser_);
  }

  // Looks at the start of the document: UTF-16 documents go to expat as they
  // are; UTF-8 ones may start with a byte-order mark and blank lines, which
  // are dropped from `text`. False when the text cannot start a document.
  bool Begin(std::string_view &text) {
    if (!parser_ && !quick_) return context_.Fail("out of memory");
    const auto *bytes = reinterpret_cast<const UInt8 *>(text.data());
    const bool utf16 = text.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0 || (bytes[0] == 0xFE && bytes[1] == 0xFF) ||
                                            (bytes[0] == 0xFF && bytes[1] == 0xFE));
    scan_ = !utf16;
    if (utf16) return true;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
      text.remove_prefix(1);
    if (text.empty() || text.front() != '<')
      return context_.Fail("the data is not a property list in XML or binary format");
    return true;
  }

  // Hands expat the text from its start up to where a token may continue in
  // the next piece (all of it when `final`), with every forbidden reference
  // outside comments and CDATA replaced by a reference to a space. Answers
  // how much was handed over: the rest must come again at the start of the
  // next piece.
  size_t Feed(std::string_view text, bool final) {
    if (!scan_) {
      Parse(text);
      return text.size();
    }
    const size_t limit = final ? text.size() : text.size() > kHold ? text.size() - kHold : 0;
    size_t at = 0, fed = 0;
    size_t amp = 0, bang = 0;
    bool ampKnown = false, bangKnown = false;
    while (at < limit && ok_) {
      if (literal_ != Literal::kNone) {
        const size_t close = text.find(literal_ == Literal::kComment ? "-->" : "]]>", at);
        if (close >= limit) {
          at = limit;
          break;
        }
        at = close + 3;
        literal_ = Literal::kNone;
        continue;
      }
      if (!ampKnown || amp < at) amp = text.find('&', at), ampKnown = true;
      if (!bangKnown || bang < at) bang = FindMarkup(text, at), bangKnown = true;
      const size_t next = std::min(amp, bang);
      if (next >= limit) {
        at = limit;
        break;
      }
      if (next == bang) {
        const std::string_view rest = text.substr(bang);
        if (rest.starts_with("<!--")) {
          literal_ = Literal::kComment, at = bang + 4;
        } else if (rest.starts_with("<![CDATA[")) {
          literal_ = Literal::kCDATA, at = bang + 9;
        } else {
          at = bang + 2;
        }
        continue;
      }
      size_t end = 0;
      char32_t character = 0;
      if (!ForbiddenReferenceAt(text, amp, end, character)) {
        at = amp + 1;
        continue;
      }
      Parse(text.substr(fed, amp - fed));
      substitutions_.push_back({handed_, character});
      Parse("&#32;");
      fed = at = end;
    }
    Parse(text.substr(fed, at - fed));
    return at;
  }

  // Ends the document; the root value (owned), or NULL with the problem in
  // the context.
  CFTypeRef Finish() {
    if (ok_) ok_ = XML_Parse(parser_, nullptr, 0, true) == XML_STATUS_OK;
    if (!ok_ && !context_.failed()) {
      // A document cut off only after its root value closed still reads.
      const XML_Error error = XML_GetErrorCode(parser_);
      const bool onlyUnclosed = (error == XML_ERROR_NO_ELEMENTS || error == XML_ERROR_UNCLOSED_TOKEN) && root_ &&
                                stack_.size() == 1 && stack_[0].kind == Kind::kPlist;
      if (!onlyUnclosed) {
        context_.Fail(XML_ErrorString(error));
        context_.AddLocation("at line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
                             std::to_string(XML_GetCurrentColumnNumber(parser_)));
      }
    }
    if (context_.failed()) return nullptr;
    if (!root_) {
      context_.Fail("the document holds no value");
      return nullptr;
    }
    return std::exchange(root_, nullptr);
  }

  bool ok() const { return ok_ && !context_.failed(); }

  // ---- The quick reading ----
  // Documents as property-list writers write them (UTF-8; an XML declaration
  // and a document type naming an external identifier at most; elements with
  // at most one attribute; text without carriage returns, comments, CDATA or
  // processing instructions) are read without expat, several times faster.
  // Whatever else the quick reading meets, and every problem, makes it give
  // up (bailed()): the caller then reads the document with expat from its
  // start, so what is refused, and every problem with its line and column,
  // stay expat's. The quick reading accepts nothing that expat refuses.
  static constexpr size_t kGaveUp = std::string_view::npos;
  bool usable() const { return scan_; }  // UTF-16 documents go to expat
  bool bailed() const { return bailed_; }

  // Reads the complete tokens at the start of the text (all of it when
  // `final`): how much was read (the rest must come again at the start of the
  // next piece), or kGaveUp.
  size_t FeedQuick(std::string_view text, bool final) {
    size_t at = 0;
    while (at < text.size() && !bailed_) {
      const char c = text[at];
      if (c == '<') {
        constexpr size_t kLongestTag = 1024;
        const size_t window = std::min(text.size() - at, kLongestTag);
        const void *found = std::memchr(text.data() + at, '>', window);
        if (!found) {
          if (final || window == kLongestTag) return GiveUp();
          return at;
        }
        const size_t close = static_cast<size_t>(static_cast<const char *>(found) - text.data());
        if (!QuickTag(text.substr(at, close + 1 - at))) return GiveUp();
        at = close + 1;
        continue;
      }
      if (where_ != Where::kContent) {
        if (!IsTagSpace(c)) return GiveUp();
        if (where_ == Where::kStart) where_ = Where::kProlog;  // no declaration after this
        ++at;
        continue;
      }
      if (c == '&') {
        const size_t window = std::min(text.size() - at, size_t(12));
        const void *found = std::memchr(text.data() + at, ';', window);
        if (!found) {
          if (final || window == 12) return GiveUp();
          return at;
        }
        const size_t semicolon = static_cast<size_t>(static_cast<const char *>(found) - text.data());
        if (!QuickReference(text.substr(at + 1, semicolon - at - 1))) return GiveUp();
        at = semicolon + 1;
        continue;
      }
      // Text up to the next markup or reference.
      size_t end = at;
      bool cut = false;
      while (end < text.size()) {
        const auto b = static_cast<unsigned char>(text[end]);
        if (b >= 0x20 && b < 0x80) {
          if (b == '<' || b == '&') break;
          // "]]>" may not stand in text.
          if (b == '>' && end - at >= 2 && text[end - 1] == ']' && text[end - 2] == ']') return GiveUp();
          ++end;
        } else if (b == '\t' || b == '\n') {
          ++end;
        } else if (b < 0x20) {
          return GiveUp();  // controls, and carriage returns (which expat turns into line feeds)
        } else {
          const int length = SequenceAt(text, end);
          if (length == 0 || (length < 0 && final)) return GiveUp();
          if (length < 0) {
            cut = true;
            break;
          }
          end += static_cast<size_t>(length);
        }
      }
      if (end == text.size() && !final) cut = true;
      if (cut) {
        // The rest comes again with the next piece; "]]" is kept with it so
        // that "]]>" is seen whole.
        for (int kept = 0; kept < 2 && end > at && text[end - 1] == ']'; ++kept) --end;
      }
      if (end > at) CharacterData(text.substr(at, end - at));
      if (cut) return bailed_ ? kGaveUp : end;
      at = end;
    }
    return bailed_ ? kGaveUp : at;
  }

  // The root value (owned) once the whole document was read quickly; NULL
  // when the quick reading gave up.
  CFTypeRef FinishQuick() {
    if (bailed_ || context_.failed() || where_ != Where::kEpilog || !root_) return nullptr;
    return std::exchange(root_, nullptr);
  }

 private:
  enum class Literal { kNone, kComment, kCDATA };
  enum class Where { kStart, kProlog, kContent, kEpilog };

  size_t GiveUp() {
    bailed_ = true;
    return kGaveUp;
  }

  // A whole tag, "<" to ">".
  bool QuickTag(std::string_view tag) {
    if (tag.size() < 3) return false;
    if (tag[1] == '?') {
      if (where_ != Where::kStart || !QuickDeclaration(tag)) return false;
      where_ = Where::kProlog;
      return true;
    }
    if (tag[1] == '!') {
      if (where_ == Where::kContent || where_ == Where::kEpilog || doctype_ || !QuickDocumentType(tag)) return false;
      doctype_ = true;
      where_ = Where::kProlog;
      return true;
    }
    if (tag[1] == '/') {
      if (where_ != Where::kContent || stack_.empty()) return false;
      std::string_view rest = tag.substr(2, tag.size() - 3);
      const std::string_view name = NameAt(rest);
      if (name != KindName(stack_.back().kind) || !SkipSpace(rest.substr(name.size())).empty()) return false;
      EndElement();
      if (stack_.empty()) where_ = Where::kEpilog;
      return !bailed_;
    }
    if (where_ == Where::kEpilog) return false;
    std::string_view rest = tag.substr(1, tag.size() - 2);
    const bool empty = rest.ends_with('/');
    if (empty) rest.remove_suffix(1);
    const std::string_view name = NameAt(rest);
    rest.remove_prefix(name.size());
    if (!rest.empty()) {
      // One attribute at most (so none can come twice).
      std::string_view attribute, value;
      if (!IsTagSpace(rest.front())) return false;
      rest = SkipSpace(rest);
      if (!rest.empty() && (!AttributeAt(rest, attribute, value) || !SkipSpace(rest).empty())) return false;
    }
    Kind kind;
    if (!ElementKind(name, kind)) return false;
    where_ = Where::kContent;
    StartElement(kind);
    if (empty && !bailed_) {
      EndElement();
      if (stack_.empty()) where_ = Where::kEpilog;
    }
    return !bailed_;
  }

  // The name of a reference, between "&" and ";".
  bool QuickReference(std::string_view name) {
    std::string character;
    if (name == "lt") character = "<";
    else if (name == "gt") character = ">";
    else if (name == "amp") character = "&";
    else if (name == "quot") character = "\"";
    else if (name == "apos") character = "'";
    else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return false;
      unsigned long value = 0;
      for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : -1;
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
      }
      // Characters XML cannot carry are read as the writer meant them (as
      // the expat reading does through its substitutions).
      if (!IsXMLCharacter(value) && !IsForbiddenReference(value)) return false;
      std::u16string units;
      cfunicode::AppendCodePoint(units, static_cast<char32_t>(value));
      character = cfunicode::EncodeUTF8Lenient(units.data(), units.size());
    } else {
      return false;
    }
    CharacterData(character);
    return !bailed_;
  }

  // Expat takes the text in pieces of at most kChunk bytes.
  void Parse(std::string_view text) {
    for (size_t at = 0; ok_ && at < text.size(); at += kChunk) {
      const size_t length = std::min(kChunk, text.size() - at);
      ok_ = XML_Parse(parser_, text.data() + at, static_cast<int>(length), false) == XML_STATUS_OK;
      handed_ += length;
    }
  }

  void Fail(const std::string &problem) {
    context_.Fail(problem);
    Stop();
  }

  // Stops at the first problem, which the context holds; says where it is.
  // The quick reading gives up instead (expat then finds the problem again
  // and says where).
  void Stop() {
    if (quick_) {
      bailed_ = true;
      return;
    }
    context_.AddLocation("at line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
                         std::to_string(XML_GetCurrentColumnNumber(parser_)));
    XML_StopParser(parser_, XML_FALSE);
  }

  static void EntityDeclaration(void *self, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                const XML_Char *, const XML_Char *, const XML_Char *) {
    static_cast<XMLReader *>(self)->Fail("entity declarations are not allowed");
  }

  static void SkippedEntity(void *self, const XML_Char *name, int) {
    static_cast<XMLReader *>(self)->Fail(std::string("undefined entity &") + name + ";");
  }

  static void Start(void *self, const XML_Char *name, const XML_Char **) {
    static_cast<XMLReader *>(self)->StartElement(name);
  }
  static void End(void *self, const XML_Char *) { static_cast<XMLReader *>(self)->EndElement(); }
  static void Characters(void *self, const XML_Char *text, int length) {
    static_cast<XMLReader *>(self)->CharacterData(std::string_view(text, static_cast<size_t>(length)));
  }

  void StartElement(const char *name) {
    if (context_.failed()) return;
    Kind kind;
    if (!ElementKind(name, kind)) return Fail(std::string("unknown element <") + name + ">");
    StartElement(kind);
  }

  void StartElement(Kind kind) {
    if (context_.failed()) return;

    if (!stack_.empty() && IsLeaf(stack_.back().kind))
      return Fail("element <" + std::string(KindName(kind)) + "> inside a value");
    if (kind == Kind::kPlist) {
      if (!stack_.empty() || root_) return Fail("misplaced <plist>");
    } else if (!stack_.empty()) {
      const Frame &parent = stack_.back();
      if (parent.kind == Kind::kPlist && root_) return Fail("more than one value in <plist>");
      if (parent.kind == Kind::kDict && (kind == Kind::kKey) != (parent.key == nullptr))
        return Fail(kind == Kind::kKey ? "<key> without a value before it" : "value without a <key> in <dict>");
      if (parent.kind != Kind::kDict && kind == Kind::kKey) return Fail("<key> outside <dict>");
    } else if (root_ || kind == Kind::kKey) {
      return Fail("misplaced value");
    }
    Frame frame{kind, items_.size()};
    if (kind == Kind::kArray || kind == Kind::kDict) {
      if (++depth_ > kMaxDepth) return Fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    text_.clear();
    stack_.push_back(frame);
  }

  void EndElement() {
    if (context_.failed()) return;
    Frame frame = stack_.back();
    stack_.pop_back();
    CFTypeRef value = nullptr;
    switch (frame.kind) {
      case Kind::kPlist:
        if (!root_) Fail("empty <plist>");
        return;
      case Kind::kArray:
      case Kind::kDict: {
        --depth_;
        if (frame.key) {
          CFRelease(frame.key);
          return Fail("<key> without a value at the end of <dict>");
        }
        const ReadContext::Item *items = items_.data() + frame.firstItem;
        const size_t count = items_.size() - frame.firstItem;
        value = frame.kind == Kind::kArray ? context_.MakeArray(items, count) : context_.MakeDictionary(items, count);
        items_.resize(frame.firstItem);
        break;
      }
      case Kind::kKey: {
        CFStringRef key = context_.KeyFromUTF8(text_);
        if (!key) return Stop();
        stack_.back().key = key;
        return;
      }
      case Kind::kString: value = context_.StringFromUTF8(text_); break;
      case Kind::kInteger: value = ReadInteger(text_, context_); break;
      case Kind::kReal: value = ReadReal(text_, context_); break;
      case Kind::kDate: value = ReadDate(text_, context_); break;
      case Kind::kData: value = ReadBase64(text_, context_); break;
      case Kind::kTrue:
      case Kind::kFalse:
        if (text_.find_first_not_of(" \t\r\n") != std::string::npos) return Fail("text inside a boolean");
        value = frame.kind == Kind::kTrue ? kCFBooleanTrue : kCFBooleanFalse;
        break;
    }
    if (!value) return Stop();
    if (!context_.CountNode()) {
      CFRelease(value);
      return Stop();
    }
    Place(value);
  }

  // Hands the finished value (owned) to the element around it.
  void Place(CFTypeRef value) {
    if (stack_.empty() || stack_.back().kind == Kind::kPlist) {
      root_ = value;
      return;
    }
    Frame &parent = stack_.back();
    items_.push_back({std::exchange(parent.key, nullptr), value});
  }

  void CharacterData(std::string_view text) {
    if (context_.failed()) return;
    if (stack_.empty() || !IsLeaf(stack_.back().kind)) {
      if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) Fail("text outside a value");
      return;
    }
    if (!substitutions_.empty()) {
      const auto offset = static_cast<size_t>(XML_GetCurrentByteIndex(parser_));
      const auto found = std::lower_bound(substitutions_.begin(), substitutions_.end(), offset,
                                          [](const Substitution &s, size_t o) { return s.offset < o; });
      if (found != substitutions_.end() && found->offset == offset) {
        // Forbidden characters are all below U+10000: one UTF-16 unit, and the
        // same value in UTF-8 as the reference named.
        std::u16string unit(1, static_cast<char16_t>(found->character));
        text_ += cfunicode::EncodeUTF8Lenient(unit.data(), 1);
        return;
      }
    }
    text_.append(text);
  }

  ReadContext &context_;
  bool quick_ = false;
  bool bailed_ = false;
  bool doctype_ = false;
  Where where_ = Where::kStart;
  XML_Parser parser_ = nullptr;
  bool ok_ = true;
  bool scan_ = true;  // UTF-8 documents are scanned for forbidden references
  Literal literal_ = Literal::kNone;
  size_t handed_ = 0;  // bytes handed to expat so far
  // In the order of their offsets.
  std::vector<Substitution> substitutions_;
  std::vector<Frame> stack_;
  // The items of every open container, innermost last.
  std::vector<ReadContext::Item> items_;
  std::string text_;
  CFTypeRef root_ = nullptr;
  int depth_ = 0;
};

}  // namespace

CFTypeRef ReadXML(const UInt8 *bytes, size_t length, ReadContext &context) {
  const std::string_view all(reinterpret_cast<const char *>(bytes), length);
  {
    XMLReader quick(context, true);
    std::string_view text = all;
    if (!quick.Begin(text)) return nullptr;
    if (quick.usable() && quick.FeedQuick(text, true) != XMLReader::kGaveUp)
      if (CFTypeRef root = quick.FinishQuick()) return root;
  }
  context.Restart();
  XMLReader reader(context, false);
  std::string_view text = all;
  if (!reader.Begin(text)) return nullptr;
  reader.Feed(text, true);
  return reader.Finish();
}

namespace {

// Reads the document from its start through the reader, the buffer refilled
// piece by piece; false when the quick reading gave up.
bool ReadPieces(XMLReader &reader, bool quick, std::vector<UInt8> &buffer, size_t filled, const MoreBytes &more) {
  std::string_view text(reinterpret_cast<const char *>(buffer.data()), filled);
  if (!reader.Begin(text)) return true;
  if (quick && !reader.usable()) return false;
  bool atEnd = filled == 0;
  while (true) {
    if (!atEnd) {
      // Fill the buffer behind what is left of the text, so that what the
      // reader gets comes in pieces of the buffer's size.
      const size_t left = text.size();
      std::memmove(buffer.data(), text.data(), left);
      size_t got = left;
      while (got < buffer.size()) {
        const long n = more(buffer.data() + got, buffer.size() - got);
        if (n < 0) return true;
        if (n == 0) {
          atEnd = true;
          break;
        }
        got += static_cast<size_t>(n);
      }
      text = std::string_view(reinterpret_cast<const char *>(buffer.data()), got);
    }
    if (quick) {
      const size_t read = reader.FeedQuick(text, atEnd);
      if (read == XMLReader::kGaveUp) return false;
      text.remove_prefix(read);
      if (atEnd) return true;
    } else {
      text.remove_prefix(reader.Feed(text, atEnd));
      if (atEnd || !reader.ok()) return true;
    }
  }
}

// The first piece of the document into the buffer: how many bytes.
size_t FirstPiece(std::vector<UInt8> &buffer, const MoreBytes &more) {
  size_t filled = 0;
  for (long n = 1; n > 0 && filled < buffer.size(); filled += static_cast<size_t>(std::max(n, 0L)))
    n = more(buffer.data() + filled, buffer.size() - filled);
  return filled;
}

}  // namespace

CFTypeRef ReadXML(std::vector<UInt8> &buffer, size_t filled, const MoreBytes &more, const Rewind &rewind,
                  ReadContext &context) {
  if (buffer.size() < kChunk) buffer.resize(kChunk);
  if (rewind) {
    {
      XMLReader quick(context, true);
      if (ReadPieces(quick, true, buffer, filled, more)) {
        if (CFTypeRef root = quick.FinishQuick()) return root;
        if (context.failed() && !quick.bailed()) return nullptr;  // the stream failed, or the start is no document
      }
    }
    // Again with expat, from the start.
    context.Restart();
    if (!rewind()) {
      context.Fail("the stream could not be read again");
      return nullptr;
    }
    filled = FirstPiece(buffer, more);
    if (context.failed()) return nullptr;
  }
  XMLReader reader(context, false);
  ReadPieces(reader, false, buffer, filled, more);
  return reader.Finish();
}

}  // namespace cfplist
