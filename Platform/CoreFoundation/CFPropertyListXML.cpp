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

// Expat reads the document in pieces of this size, so that it never holds a
// second copy of a large file.
constexpr size_t kChunk = 256 * 1024;

enum class Kind { kPlist, kArray, kDict, kKey, kString, kInteger, kReal, kDate, kData, kTrue, kFalse };

struct ElementName {
  const char *name;
  Kind kind;
};
constexpr ElementName kElements[] = {
    {"plist", Kind::kPlist},     {"array", Kind::kArray}, {"dict", Kind::kDict}, {"key", Kind::kKey},
    {"string", Kind::kString},   {"integer", Kind::kInteger}, {"real", Kind::kReal}, {"date", Kind::kDate},
    {"data", Kind::kData},       {"true", Kind::kTrue},   {"false", Kind::kFalse},
};

bool IsLeaf(Kind kind) { return kind != Kind::kPlist && kind != Kind::kArray && kind != Kind::kDict; }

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

// The spans of comments and CDATA sections, where "&#" is plain text.
std::vector<std::pair<size_t, size_t>> LiteralSpans(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2)) {
    const std::string_view rest = text.substr(at);
    const char *close = rest.starts_with("<!--") ? "-->" : rest.starts_with("<![CDATA[") ? "]]>" : nullptr;
    if (!close) continue;
    const size_t end = text.find(close, at);
    spans.emplace_back(at, end == std::string_view::npos ? text.size() : end);
    if (end == std::string_view::npos) break;
    at = end;
  }
  return spans;
}

// Finds the forbidden references; when there are any, `rewritten` receives
// the document with each replaced by a reference to a space.
std::vector<Substitution> FindForbiddenReferences(std::string_view text, std::string &rewritten) {
  std::vector<Substitution> found;
  std::vector<std::pair<size_t, size_t>> literal;
  bool spansKnown = false;
  size_t copied = 0;
  for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 1)) {
    size_t digits = at + 2;
    const bool hex = digits < text.size() && text[digits] == 'x';
    if (hex) ++digits;
    const size_t semicolon = text.find(';', digits);
    if (semicolon == std::string_view::npos || semicolon == digits || semicolon - digits > 8) continue;
    unsigned long value = 0;
    bool valid = true;
    for (size_t i = digits; i < semicolon && valid; ++i) {
      const char c = text[i];
      int digit = c >= '0' && c <= '9' ? c - '0' : -1;
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      valid = digit >= 0;
      value = value * (hex ? 16 : 10) + static_cast<unsigned long>(std::max(digit, 0));
    }
    if (!valid || !IsForbiddenReference(value)) continue;
    if (!spansKnown) {
      literal = LiteralSpans(text);
      spansKnown = true;
    }
    const auto span = std::upper_bound(literal.begin(), literal.end(), std::make_pair(at, text.size()));
    if (span != literal.begin() && std::prev(span)->second > at) continue;
    rewritten.append(text.substr(copied, at - copied));
    found.push_back({rewritten.size(), static_cast<char32_t>(value)});
    rewritten += "&#32;";
    copied = semicolon + 1;
  }
  if (!found.empty()) rewritten.append(text.substr(copied));
  return found;
}

class XMLReader {
 public:
  XMLReader(ReadContext &context, std::vector<Substitution> substitutions)
      : context_(context), substitutions_(std::move(substitutions)) {
    parser_ = XML_ParserCreate(nullptr);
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
    XML_ParserFree(parser_);
  }

  CFTypeRef Read(std::string_view text) {
    if (!parser_) {
      context_.Fail("out of memory");
      return nullptr;
    }
    bool ok = true;
    for (size_t at = 0; ok && (at < text.size() || at == 0); at += kChunk) {
      const size_t length = std::min(kChunk, text.size() - at);
      const bool final = at + length >= text.size();
      ok = XML_Parse(parser_, text.data() + at, static_cast<int>(length), final) == XML_STATUS_OK;
      if (final) break;
    }
    if (!ok && !context_.failed()) {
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

 private:
  void Fail(const std::string &problem) {
    context_.Fail(problem);
    Stop();
  }

  // Stops at the first problem, which the context holds; says where it is.
  void Stop() {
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
    const auto element = std::find_if(std::begin(kElements), std::end(kElements),
                                      [&](const ElementName &e) { return std::strcmp(e.name, name) == 0; });
    if (element == std::end(kElements)) return Fail(std::string("unknown element <") + name + ">");
    const Kind kind = element->kind;
    if (!stack_.empty() && IsLeaf(stack_.back().kind)) return Fail(std::string("element <") + name + "> inside a value");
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
        std::u16string key;
        if (!cfunicode::DecodeUTF8(text_, key)) return Fail("invalid UTF-8 in a key");
        stack_.back().key = context_.Key(std::move(key));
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
  std::vector<Substitution> substitutions_;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> stack_;
  // The items of every open container, innermost last.
  std::vector<ReadContext::Item> items_;
  std::string text_;
  CFTypeRef root_ = nullptr;
  int depth_ = 0;
};

}  // namespace

CFTypeRef ReadXML(const UInt8 *bytes, size_t length, ReadContext &context) {
  std::string_view text(reinterpret_cast<const char *>(bytes), length);
  // UTF-16 documents go to expat as they are; UTF-8 ones may start with a
  // byte-order mark and blank lines.
  const bool utf16 = length >= 2 && (bytes[0] == 0 || bytes[1] == 0 || (bytes[0] == 0xFE && bytes[1] == 0xFF) ||
                                     (bytes[0] == 0xFF && bytes[1] == 0xFE));
  std::string rewritten;
  std::vector<Substitution> substitutions;
  if (!utf16) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
      text.remove_prefix(1);
    if (text.empty() || text.front() != '<') {
      context.Fail("the data is not a property list in XML or binary format");
      return nullptr;
    }
    substitutions = FindForbiddenReferences(text, rewritten);
    if (!substitutions.empty()) text = rewritten;
  }
  XMLReader reader(context, std::move(substitutions));
  return reader.Read(text);
}

}  // namespace cfplist
