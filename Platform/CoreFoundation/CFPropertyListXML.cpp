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
  const char *name;
  Kind kind;
};
constexpr ElementName kElements[] = {
    {"plist", Kind::kPlist},     {"array", Kind::kArray}, {"dict", Kind::kDict}, {"key", Kind::kKey},
    {"string", Kind::kString},   {"integer", Kind::kInteger}, {"real", Kind::kReal}, {"date", Kind::kDate},
    {"data", Kind::kData},       {"true", Kind::kTrue},   {"false", Kind::kFalse},
};

// Element names are told apart by their first letter, then compared whole.
bool ElementKind(const char *name, Kind &kind) {
  for (const ElementName &element : kElements)
    if (element.name[0] == name[0] && std::strcmp(element.name, name) == 0) {
      kind = element.kind;
      return true;
    }
  return false;
}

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
  explicit XMLReader(ReadContext &context) : context_(context) {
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
    if (!parser_) return context_.Fail("out of memory");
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

 private:
  enum class Literal { kNone, kComment, kCDATA };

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
    Kind kind;
    if (!ElementKind(name, kind)) return Fail(std::string("unknown element <") + name + ">");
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
  XMLReader reader(context);
  std::string_view text(reinterpret_cast<const char *>(bytes), length);
  if (!reader.Begin(text)) return nullptr;
  reader.Feed(text, true);
  return reader.Finish();
}

CFTypeRef ReadXML(std::vector<UInt8> &buffer, size_t filled, const MoreBytes &more, ReadContext &context) {
  XMLReader reader(context);
  if (buffer.size() < kChunk) buffer.resize(kChunk);
  std::string_view text(reinterpret_cast<const char *>(buffer.data()), filled);
  if (!reader.Begin(text)) return nullptr;
  bool atEnd = filled == 0;
  while (true) {
    if (!atEnd) {
      // Fill the buffer behind what is left of the text, so that what expat
      // gets comes in pieces of the buffer's size.
      const size_t left = text.size();
      std::memmove(buffer.data(), text.data(), left);
      size_t got = left;
      while (got < buffer.size()) {
        const long n = more(buffer.data() + got, buffer.size() - got);
        if (n < 0) return nullptr;
        if (n == 0) {
          atEnd = true;
          break;
        }
        got += static_cast<size_t>(n);
      }
      text = std::string_view(reinterpret_cast<const char *>(buffer.data()), got);
    }
    text.remove_prefix(reader.Feed(text, atEnd));
    if (atEnd || !reader.ok()) break;
  }
  return reader.Finish();
}

}  // namespace cfplist
