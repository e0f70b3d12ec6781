/*
 * Cuts an HTML text into tokens and makes three things from them: a reduced page of listed
 * elements and attributes, the page's title, and its icon links. The tokenizer hands out views
 * into the caller's text, so that text has to stay alive and unchanged while the work runs. After
 * the start tag of an element that holds raw text, the reader must ask the tokenizer for that
 * content at once, or it would be read as markup. The reducer keeps a stack of the elements it has
 * written and not yet closed, so that its output is balanced however the input is nested. Text is
 * decoded first and escaped again on writing, and its counters hold the output to the caller's
 * limits.
 */
#include <AppKit/Private/OutsideHTML.h>

#include <CoreFoundation/CFStringStd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

namespace outsidehtml {

namespace {

// ---- Characters ----

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// This test and the ones below know ASCII only and do not depend on the locale. The bytes of a
// multi-byte UTF-8 character answer false to all of them, so such characters pass through as plain
// content.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsLetter(c) || IsDigit(c); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// ---- Character references ----

// The names of U+00A0 to U+00FF, in order; these also stand without ";".
constexpr const char *kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The Greek letters from U+0391 and from U+03B1 (U+03A2 has no letter).
constexpr const char *kGreekNames[25] = {"Alpha", "Beta",  "Gamma",   "Delta", "Epsilon", "Zeta",  "Eta",
                                         "Theta", "Iota",  "Kappa",   "Lambda", "Mu",     "Nu",    "Xi",
                                         "Omicron", "Pi",  "Rho",     nullptr,  "Sigma",  "Tau",   "Upsilon",
                                         "Phi",   "Chi",   "Psi",     "Omega"};

struct NamedCharacter {
  const char *name;
  char32_t character;
};

constexpr NamedCharacter kOtherNames[] = {
    {"quot", 34},      {"amp", 38},       {"apos", 39},      {"lt", 60},         {"gt", 62},
    {"OElig", 338},    {"oelig", 339},    {"Scaron", 352},   {"scaron", 353},    {"Yuml", 376},
    {"fnof", 402},     {"circ", 710},     {"tilde", 732},    {"sigmaf", 962},    {"thetasym", 977},
    {"upsih", 978},    {"piv", 982},      {"ensp", 8194},    {"emsp", 8195},     {"thinsp", 8201},
    {"zwnj", 8204},    {"zwj", 8205},     {"lrm", 8206},     {"rlm", 8207},      {"ndash", 8211},
    {"mdash", 8212},   {"lsquo", 8216},   {"rsquo", 8217},   {"sbquo", 8218},    {"ldquo", 8220},
    {"rdquo", 8221},   {"bdquo", 8222},   {"dagger", 8224},  {"Dagger", 8225},   {"bull", 8226},
    {"hellip", 8230},  {"permil", 8240},  {"prime", 8242},   {"Prime", 8243},    {"lsaquo", 8249},
    {"rsaquo", 8250},  {"oline", 8254},   {"frasl", 8260},   {"euro", 8364},     {"image", 8465},
    {"weierp", 8472},  {"real", 8476},    {"trade", 8482},   {"alefsym", 8501},  {"larr", 8592},
    {"uarr", 8593},    {"rarr", 8594},    {"darr", 8595},    {"harr", 8596},     {"crarr", 8629},
    {"lArr", 8656},    {"uArr", 8657},    {"rArr", 8658},    {"dArr", 8659},     {"hArr", 8660},
    {"forall", 8704},  {"part", 8706},    {"exist", 8707},   {"empty", 8709},    {"nabla", 8711},
    {"isin", 8712},    {"notin", 8713},   {"ni", 8715},      {"prod", 8719},     {"sum", 8721},
    {"minus", 8722},   {"lowast", 8727},  {"radic", 8730},   {"prop", 8733},     {"infin", 8734},
    {"ang", 8736},     {"and", 8743},     {"or", 8744},      {"cap", 8745},      {"cup", 8746},
    {"int", 8747},     {"there4", 8756},  {"sim", 8764},     {"cong", 8773},     {"asymp", 8776},
    {"ne", 8800},      {"equiv", 8801},   {"le", 8804},      {"ge", 8805},       {"sub", 8834},
    {"sup", 8835},     {"nsub", 8836},    {"sube", 8838},    {"supe", 8839},     {"oplus", 8853},
    {"otimes", 8855},  {"perp", 8869},    {"sdot", 8901},    {"lceil", 8968},    {"rceil", 8969},
    {"lfloor", 8970},  {"rfloor", 8971},  {"lang", 9001},    {"rang", 9002},     {"loz", 9674},
    {"spades", 9824},  {"clubs", 9827},   {"hearts", 9829},  {"diams", 9830},
};

// The character of a name, and whether the name may stand without ";";
// 0 for a name not known.
char32_t NamedReference(std::string_view name, bool &legacy) {
  // Set anew on each call, so a caller that tries several names in turn sees the answer for the
  // last one tried.
  legacy = false;
  // The place in the table gives the character: "copy" is at index 9, so it is 0xA0 + 9 = U+00A9.
  for (size_t i = 0; i < 96; ++i)
    if (name == kLatin1Names[i]) {
      legacy = true;
      return char32_t(0xA0 + i);
    }
  // One table serves both cases: "Pi" is at index 15, which gives U+03A0, and "pi" gives 0x3B1 +
  // 15 = U+03C0.
  for (size_t i = 0; i < 25; ++i) {
    // The gap keeps the later letters at their right offset. It has to be passed over before the
    // comparison, which would read through the null pointer.
    if (!kGreekNames[i]) continue;
    if (name == kGreekNames[i]) return char32_t(0x391 + i);
    // The small letters' names start with a small letter.
    std::string small(kGreekNames[i]);
    // Only the first letter is lowered, so "ALPHA" matches neither form: names are told apart by
    // case.
    small[0] = Lower(small[0]);
    if (name == small) return char32_t(0x3B1 + i);
  }
  for (const NamedCharacter &named : kOtherNames)
    if (name == named.name) {
      // Of this table only the quotation mark, the ampersand and the two angle brackets may stand
      // without ";". The apostrophe, 39, may not.
      legacy = named.character == 34 || named.character == 38 || named.character == 60 || named.character == 62;
      return named.character;
    }
  // Zero can mean "not known" because no name in the tables stands for U+0000.
  return 0;
}

// What a browser makes of a numeric reference: the Windows Latin 1 meaning
// of 0x80 to 0x9F, U+FFFD for what is no character.
char32_t NumericReference(unsigned long long value) {
  // Indexed by the value less 0x80. The five places where Windows 1252 has no character hold their
  // own value, so those references come out unchanged.
  static constexpr char16_t kWindows1252[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // Surrogates and values past the end of Unicode have no UTF-8 form, so they are replaced before
  // anything is encoded.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  // For example "&#150;" is 0x96, index 22, and becomes U+2013, the en dash.
  if (value >= 0x80 && value <= 0x9F) return kWindows1252[value - 0x80];
  return char32_t(value);
}

// Decodes the reference at text[at] ('&'); answers the bytes it took, 0 when
// it is not one (the '&' is then text).
size_t DecodeReference(std::string_view text, size_t at, bool inAttribute, std::string &out) {
  // Nothing is appended to the output on any path that answers 0, so the caller can still copy the
  // '&' as it stands.
  size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const size_t start = i;
    unsigned long long value = 0;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) : IsDigit(text[i]))) {
      // Once the value has passed 0x10FFFF it is no longer added to, so any number of digits
      // cannot overflow it. The remaining digits are still consumed as part of the reference,
      // which then becomes U+FFFD.
      if (value <= 0x10FFFF) {
        const char c = Lower(text[i]);
        value = value * (hex ? 16 : 10) + unsigned(c >= 'a' ? c - 'a' + 10 : c - '0');
      }
      ++i;
    }
    // "&#" or "&#x" with no digit after it is text.
    if (i == start) return 0;
    // The ";" is optional after a number: "&#65 " takes four bytes and leaves the space.
    if (i < text.size() && text[i] == ';') ++i;
    CFAppendUTF8(out, NumericReference(value));
    return i - at;
  }
  // Ten characters are enough to look at, since the longest name in the tables, "thetasym", has
  // eight.
  size_t end = i;
  while (end < text.size() && end - i < 10 && IsAlnum(text[end])) ++end;
  if (end == i) return 0;
  const bool terminated = end < text.size() && text[end] == ';';
  bool legacy = false;
  // The longest name that is one, as "&notin" and "&not" show.
  for (size_t length = end - i; length > 0; --length) {
    // In "&notit;" the names "notit" and "noti" are not known, but "not" is and may stand alone.
    // The reference then takes four bytes, and "it;" stays as text.
    const char32_t c = NamedReference(text.substr(i, length), legacy);
    if (!c) continue;
    const bool whole = length == end - i;
    if (whole && terminated) {
      CFAppendUTF8(out, c);
      // The two extra bytes are the '&' and the ';'.
      return length + 2;
    }
    if (!legacy) return 0;
    const char after = i + length < text.size() ? text[i + length] : '\0';
    if (inAttribute && (IsAlnum(after) || after == '=')) return 0;
    CFAppendUTF8(out, c);
    return length + 1;
  }
  return 0;
}

// Appends the text, references decoded, until maxCharacters characters were
// appended in all (counted in `count`); answers whether all of it fitted.
bool AppendDecoded(std::string_view text, bool inAttribute, std::string &out, size_t &count, size_t maxCharacters) {
  // The count is the caller's and is not reset here, so one limit can run over several calls. A
  // decoded reference counts as one character, however many bytes it took.
  size_t i = 0;
  while (i < text.size()) {
    // Tested only while text is left, so a text that exactly fills the limit still answers true.
    // What was appended before the limit stays in `out`.
    if (count >= maxCharacters) return false;
    if (text[i] == '&') {
      const size_t taken = DecodeReference(text, i, inAttribute, out);
      if (taken) {
        ++count;
        i += taken;
        continue;
      }
    }
    // One whole character.
    size_t end = i + 1;
    while (end < text.size() && IsContinuation(text[end])) ++end;
    // At least one byte is taken even when it is a stray continuation byte, so the loop moves on
    // over malformed UTF-8 and copies it unchanged.
    out.append(text.substr(i, end - i));
    ++count;
    i = end;
  }
  return true;
}

// ---- Tokens ----

struct Token {
  // Other is what a comment, a declaration or a cut tag leaves behind. Its name and raw text are
  // empty, so a reader can pass it by.
  enum Kind { Text, Start, End, Other } kind = Other;
  std::string_view raw;         // the text, or the tag's attributes
  std::string name;             // lowercased
  bool selfClosing = false;
};

// Elements whose content is text up to their end tag, never markup.
bool HoldsRawText(std::string_view name) {
  // Compares with lowercase names, which is how the tokenizer gives them.
  return name == "script" || name == "style" || name == "title" || name == "textarea" || name == "xmp" ||
         name == "iframe" || name == "noembed" || name == "noframes";
}

// Where an attribute list that starts at `at` ends: at its '>' (or the end
// of the text); quoted values may hold '>'.
size_t EndOfAttributes(std::string_view in, size_t at) {
  // A quote opens a value only after '=', with white space allowed between. In `<p don't>` the
  // apostrophe therefore hides nothing and the tag ends at the first '>', while in `<a title=">">`
  // the first '>' is part of the value.
  size_t i = at;
  bool afterEquals = false;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '>') return i;
    if (afterEquals && (c == '"' || c == '\'')) {
      const size_t close = in.find(c, i + 1);
      // A quoted value that never closes runs to the end of the text, which tag() takes as a tag
      // that was cut off.
      if (close == std::string_view::npos) return in.size();
      i = close + 1;
      afterEquals = false;
      continue;
    }
    if (c == '=') afterEquals = true;
    else if (!IsSpace(c)) afterEquals = false;
    ++i;
  }
  return in.size();
}

// A single forward pass over the text. Each call of next() that answers true moves pos_ ahead by
// at least one byte, so a loop over it ends for any input.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view in) : in_(in) {}

  bool next(Token &token) {
    // Starts from an empty Other token, so the branches for comments and declarations need only
    // move the position.
    token = Token();
    if (pos_ >= in_.size()) return false;
    if (in_[pos_] != '<') return text(in_.find('<', pos_), token);
    const char c = pos_ + 1 < in_.size() ? in_[pos_ + 1] : '\0';
    if (IsLetter(c)) return tag(pos_ + 1, Token::Start, token);
    // "</" needs a letter after it to be an end tag. Otherwise it falls to the branch below that
    // passes over everything up to the next '>'.
    if (c == '/' && pos_ + 2 < in_.size() && IsLetter(in_[pos_ + 2])) return tag(pos_ + 2, Token::End, token);
    // The end is looked for from the opening's own dashes on: in "<!-->" the "-->" stands at
    // offset 2, so pos_ moves on by 5. A comment with no end takes the rest of the text.
    if (c == '!' && in_.substr(pos_, 4) == "<!--") {
      // "<!-->" and "<!--->" end at once.
      const size_t close = in_.find("-->", std::min(in_.size(), pos_ + 2));
      pos_ = close == std::string_view::npos ? in_.size() : close + 3;
      return true;
    }
    // Doctypes, processing instructions and malformed end tags end at the first '>', with no
    // regard for quotes.
    if (c == '!' || c == '?' || c == '/') {
      const size_t close = in_.find('>', pos_ + 1);
      pos_ = close == std::string_view::npos ? in_.size() : close + 1;
      return true;
    }
    // A '<' that starts nothing is text.
    return text(in_.find('<', pos_ + 1), token);
  }

  std::string_view rest() {
    const std::string_view all = in_.substr(pos_);
    pos_ = in_.size();
    return all;
  }

  // The content of the element whose start tag was just read, up to its end
  // tag (which goes with it), or to the end of the text.
  std::string_view rawText(std::string_view name) {
    // Relies on next() having just given the start tag, which leaves pos_ at the first byte of the
    // content. The name must be lowercase, as only the text's side of the comparison is lowered.
    const size_t start = pos_;
    size_t at = start;
    while ((at = in_.find("</", at)) != std::string_view::npos) {
      const std::string_view candidate = in_.substr(at + 2, name.size());
      bool same = candidate.size() == name.size();
      for (size_t k = 0; same && k < name.size(); ++k) same = Lower(candidate[k]) == name[k];
      // The end of the text counts as '>', so a page that breaks off right after "</title" still
      // has its title ended there.
      const char after = at + 2 + name.size() < in_.size() ? in_[at + 2 + name.size()] : '>';
      // The name has to end here too: "</titles>" does not close a title and stays part of its
      // content.
      if (same && (IsSpace(after) || after == '>' || after == '/')) {
        // An end tag may carry attributes, which are passed over with the same quote rules as
        // those of a start tag.
        const size_t close = EndOfAttributes(in_, at + 2 + name.size());
        pos_ = close < in_.size() ? close + 1 : in_.size();
        return in_.substr(start, at - start);
      }
      at += 2;
    }
    pos_ = in_.size();
    return in_.substr(start);
  }

 private:
  bool text(size_t end, Token &token) {
    if (end == std::string_view::npos) end = in_.size();
    token.kind = Token::Text;
    token.raw = in_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

  bool tag(size_t nameStart, Token::Kind kind, Token &token) {
    size_t i = nameStart;
    while (i < in_.size() && !IsSpace(in_[i]) && in_[i] != '/' && in_[i] != '>') ++i;
    const size_t close = EndOfAttributes(in_, i);
    // The token is still of kind Other here, so the unfinished tag's name and attributes reach no
    // reader.
    if (close >= in_.size()) {
      // A tag cut by the end of the text is no tag.
      pos_ = in_.size();
      return true;
    }
    token.kind = kind;
    token.name.reserve(std::min<size_t>(i - nameStart, 16));
    // Names are cut at 32 bytes, which bounds the copy. The names compared with are all shorter,
    // so a cut name matches none of them.
    for (size_t k = nameStart; k < i && k - nameStart < 32; ++k) token.name += Lower(in_[k]);
    token.raw = in_.substr(i, close - i);
    // Only the last byte before '>' is looked at, so the '/' that ends an unquoted value, as in
    // `<a href=x/>`, counts as well.
    token.selfClosing = close > i && in_[close - 1] == '/';
    pos_ = close + 1;
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
};

// The attributes of a tag in order, values as written (not yet decoded).
template <class Visit>
void ForEachAttribute(std::string_view raw, Visit visit) {
  // The visitor gets the name lowercased and the value as a view into `raw`. An attribute without
  // a value comes with an empty one, and a repeated attribute is visited each time, so a caller
  // that wants the first must see to it.
  size_t i = 0;
  while (i < raw.size()) {
    while (i < raw.size() && (IsSpace(raw[i]) || raw[i] == '/')) ++i;
    const size_t nameStart = i;
    while (i < raw.size() && !IsSpace(raw[i]) && raw[i] != '=' && raw[i] != '/') ++i;
    // No name was read, because a stray '=' stands here or the end was reached. Stepping over one
    // byte keeps the loop from standing still.
    if (i == nameStart) {
      ++i;
      continue;
    }
    std::string name;
    for (size_t k = nameStart; k < i && k - nameStart < 32; ++k) name += Lower(raw[k]);
    // A second index looks ahead for the '='. If there is none, `i` stays at the end of the name,
    // and the next round starts on the following attribute.
    size_t j = i;
    while (j < raw.size() && IsSpace(raw[j])) ++j;
    std::string_view value;
    if (j < raw.size() && raw[j] == '=') {
      ++j;
      while (j < raw.size() && IsSpace(raw[j])) ++j;
      if (j < raw.size() && (raw[j] == '"' || raw[j] == '\'')) {
        const size_t close = raw.find(raw[j], j + 1);
        const size_t end = close == std::string_view::npos ? raw.size() : close;
        value = raw.substr(j + 1, end - j - 1);
        j = end + 1;
      } else {
        // An unquoted value ends only at white space, so the slashes of an address such as a/b/
        // belong to it.
        const size_t start = j;
        while (j < raw.size() && !IsSpace(raw[j])) ++j;
        value = raw.substr(start, j - start);
      }
      i = j;
    }
    visit(name, value);
  }
}

// White space collapsed to one space, none at either end.
std::string Collapsed(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (const char c : text) {
    if (IsSpace(c)) {
      // A space is only noted here and written before the next visible character. Leading white
      // space is never noted, and trailing white space is never written: "  a \n b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Unlike Collapsed, this leaves white space inside the text as it is.
std::string Trimmed(const std::string &text) {
  size_t start = 0, end = text.size();
  while (start < end && IsSpace(text[start])) ++start;
  while (end > start && IsSpace(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// ---- The reduced page ----

enum class Kind { DropWithContent, Void, Block, Inline, List, ListItem, DefinitionItem, Table, TableRow,
                  TableCell, TablePart, Quote, Paragraph, Heading };

// `shownAs` replaces the element in the output: a "section" is written as a "div". The replacement
// is also the name kept on the stack, so end tags are matched by it.
struct ElementRule {
  const char *name;
  Kind kind;
  const char *shownAs;  // nullptr: its own name
};

// An element that is not listed loses its tags but keeps its content: the words in a "form" stay.
// To drop the content too, the element needs an entry with DropWithContent.
constexpr ElementRule kRules[] = {
    {"p", Kind::Paragraph, nullptr},       {"div", Kind::Block, nullptr},          {"h1", Kind::Heading, nullptr},
    {"h2", Kind::Heading, nullptr},        {"h3", Kind::Heading, nullptr},         {"h4", Kind::Heading, nullptr},
    {"h5", Kind::Heading, nullptr},        {"h6", Kind::Heading, nullptr},         {"ul", Kind::List, nullptr},
    {"ol", Kind::List, nullptr},           {"dl", Kind::List, nullptr},            {"li", Kind::ListItem, nullptr},
    {"dt", Kind::DefinitionItem, nullptr}, {"dd", Kind::DefinitionItem, nullptr},  {"pre", Kind::Block, nullptr},
    {"blockquote", Kind::Quote, nullptr},  {"center", Kind::Block, nullptr},       {"address", Kind::Block, nullptr},
    {"section", Kind::Block, "div"},       {"article", Kind::Block, "div"},        {"header", Kind::Block, "div"},
    {"footer", Kind::Block, "div"},        {"nav", Kind::Block, "div"},            {"main", Kind::Block, "div"},
    {"aside", Kind::Block, "div"},         {"figure", Kind::Block, "div"},         {"figcaption", Kind::Block, "div"},
    {"details", Kind::Block, "div"},       {"summary", Kind::Block, "div"},        {"hr", Kind::Void, nullptr},
    {"br", Kind::Void, nullptr},           {"table", Kind::Table, nullptr},        {"caption", Kind::TablePart, nullptr},
    {"thead", Kind::TablePart, nullptr},   {"tbody", Kind::TablePart, nullptr},    {"tfoot", Kind::TablePart, nullptr},
    {"tr", Kind::TableRow, nullptr},       {"td", Kind::TableCell, nullptr},       {"th", Kind::TableCell, nullptr},
    {"b", Kind::Inline, nullptr},          {"i", Kind::Inline, nullptr},           {"u", Kind::Inline, nullptr},
    {"s", Kind::Inline, nullptr},          {"strike", Kind::Inline, nullptr},      {"em", Kind::Inline, nullptr},
    {"strong", Kind::Inline, nullptr},     {"small", Kind::Inline, nullptr},       {"big", Kind::Inline, nullptr},
    {"sub", Kind::Inline, nullptr},        {"sup", Kind::Inline, nullptr},         {"code", Kind::Inline, nullptr},
    {"tt", Kind::Inline, nullptr},         {"kbd", Kind::Inline, nullptr},         {"samp", Kind::Inline, nullptr},
    {"var", Kind::Inline, nullptr},        {"cite", Kind::Inline, nullptr},        {"q", Kind::Inline, nullptr},
    {"abbr", Kind::Inline, nullptr},       {"font", Kind::Inline, nullptr},        {"span", Kind::Inline, nullptr},
    {"del", Kind::Inline, nullptr},        {"ins", Kind::Inline, nullptr},         {"a", Kind::Inline, "span"},
    {"mark", Kind::Inline, "span"},        {"label", Kind::Inline, "span"},        {"time", Kind::Inline, "span"},
    // Gone with what they hold: what runs, what is embedded, what is only
    // for a form or a document's head.
    {"script", Kind::DropWithContent, nullptr},
    {"style", Kind::DropWithContent, nullptr},  {"title", Kind::DropWithContent, nullptr},
    {"template", Kind::DropWithContent, nullptr}, {"iframe", Kind::DropWithContent, nullptr},
    {"object", Kind::DropWithContent, nullptr}, {"applet", Kind::DropWithContent, nullptr},
    {"svg", Kind::DropWithContent, nullptr},    {"math", Kind::DropWithContent, nullptr},
    {"canvas", Kind::DropWithContent, nullptr}, {"video", Kind::DropWithContent, nullptr},
    {"audio", Kind::DropWithContent, nullptr},  {"select", Kind::DropWithContent, nullptr},
    {"datalist", Kind::DropWithContent, nullptr}, {"textarea", Kind::DropWithContent, nullptr},
    {"map", Kind::DropWithContent, nullptr},    {"noembed", Kind::DropWithContent, nullptr},
    {"xmp", Kind::DropWithContent, nullptr},    {"noframes", Kind::DropWithContent, nullptr},
};

// The map is built on the first call. Its keys and values point into kRules, so the answer stays
// valid for the whole run of the program.
const ElementRule *RuleOf(std::string_view name) {
  static const std::unordered_map<std::string_view, const ElementRule *> rules = [] {
    std::unordered_map<std::string_view, const ElementRule *> all;
    for (const ElementRule &rule : kRules) all.emplace(rule.name, &rule);
    return all;
  }();
  const auto found = rules.find(name);
  return found == rules.end() ? nullptr : found->second;
}

// What is not listed is dropped, so "href", "src", "id" and event attributes such as "onclick" do
// not reach the reduced page.
bool KeepsAttribute(std::string_view name) {
  static constexpr const char *kKept[] = {"align",   "valign",      "color",       "face",  "size",
                                          "colspan", "rowspan",     "bgcolor",     "border", "cellpadding",
                                          "cellspacing", "width",   "start",       "type",  "style",
                                          "class",   "dir"};
  for (const char *kept : kKept)
    if (name == kept) return true;
  return false;
}

// A style sheet that reaches nothing outside: a url() or an @import is
// spoilt so that the rule holding it is not understood.
void AppendStyle(std::string_view style, std::string &out) {
  // Only what this call appends is changed. Each replacement is one byte for one byte, so the
  // length added equals the length of the style given, and the caller can count its limit by the
  // size of the result.
  const size_t start = out.size();
  out.append(style);
  for (size_t i = start; i < out.size(); ++i) {
    // "URL(a)" becomes "xRL(a)", which no longer names the function. The word without its
    // parenthesis is left alone.
    if (Lower(out[i]) == 'u' && i + 3 < out.size() && Lower(out[i + 1]) == 'r' && Lower(out[i + 2]) == 'l' &&
        out[i + 3] == '(')
      out[i] = 'x';
    // This takes every at-rule, so "@media" and "@font-face" blocks are lost along with imports.
    if (out[i] == '@') out[i] = '-';
    // Backslash escapes could spell either again.
    if (out[i] == '\\') out[i] = ' ';
  }
}

// Expects decoded text, or references would be escaped twice. "&amp;lt;" is decoded to "&lt;" and
// written as "&amp;lt;" again, so it still shows as the four characters the page meant.
void AppendEscaped(std::string_view text, std::string &out, bool inAttribute) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // The reducer writes its attribute values between double quotes, so this is the quote that
      // would end one early. In text it needs no escape.
      case '"':
        if (inAttribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

// Good for one run, as the counters and the output are never reset. It holds the limits by
// reference, so they must outlive it.
class Reducer {
 public:
  Reducer(std::string_view html, const Limits &limits) : tokens_(html), limits_(limits) {}

  std::string run() {
    Token token;
    // room_ turns false when the text limit is passed. Reading then stops, and the elements still
    // open are closed below, so a page that was cut is balanced too.
    while (room_ && tokens_.next(token)) {
      switch (token.kind) {
        case Token::Text: text(token.raw); break;
        case Token::Start: start(token); break;
        case Token::End: end(token.name); break;
        case Token::Other: break;
      }
    }
    while (!open_.empty()) close();
    std::string page = "<html><head>";
    // The contents of the page's style elements are gathered into this single one in the head,
    // wherever they stood.
    if (!styles_.empty()) page += "<style>" + styles_ + "</style>";
    page += "</head><body>";
    page += body_;
    page += "</body></html>";
    return page;
  }

 private:
  struct Open {
    // Points to a literal in kRules, so nothing here is owned. It is the name as written out, not
    // the one read.
    const char *name;
    Kind kind;
  };

  void text(std::string_view raw) {
    std::string decoded;
    // characters_ runs over the whole page, so the limit is for all its text together. The part
    // that fitted is still written before the run ends.
    room_ = AppendDecoded(raw, false, decoded, characters_, limits_.textCharacters);
    AppendEscaped(decoded, body_, false);
  }

  void start(const Token &token) {
    const ElementRule *rule = RuleOf(token.name);
    if (token.name == "plaintext") {
      // The rest of the page is its text.
      text(tokens_.rest());
      return;
    }
    // Handled before closeImplied, so a dropped element closes no paragraph, counts toward no
    // element limit and never enters the stack.
    if (rule && rule->kind == Kind::DropWithContent) {
      if (token.name == "style") {
        const std::string_view style = tokens_.rawText("style");
        // The inner min keeps the unsigned subtraction from wrapping: once the sheets fill the
        // limit, the room is 0 and later ones add nothing. They are still read through, so their
        // content does not show up as text.
        const size_t room = limits_.styleCharacters - std::min(limits_.styleCharacters, styles_.size());
        AppendStyle(style.substr(0, room), styles_);
      } else if (HoldsRawText(token.name)) {
        tokens_.rawText(token.name);
      } else if (!token.selfClosing) {
        skipElement(token.name);
      }
      return;
    }
    if (!rule) return;  // unknown or dropped markup: its content stays
    // Done before the limits are tested, so an element that is then refused has still ended the
    // paragraph or item before it.
    closeImplied(rule->kind);
    // Past this limit further tags are left out, while their text goes on being written.
    if (elements_ >= limits_.elements) return;
    if (rule->kind != Kind::Void) {
      // Void elements have no content and no end tag, so they take no place on the stack and no
      // depth is checked for them.
      if (int(open_.size()) >= limits_.depth || !withinNesting(rule->kind)) return;
    }
    ++elements_;
    const char *shown = rule->shownAs ? rule->shownAs : rule->name;
    body_ += '<';
    body_ += shown;
    ForEachAttribute(token.raw, [&](const std::string &name, std::string_view value) {
      if (!KeepsAttribute(name)) return;
      std::string decoded;
      // A fresh count for each attribute makes the limit one per value. A value that is too long
      // is cut, not dropped.
      size_t count = 0;
      AppendDecoded(value, true, decoded, count, limits_.attributeCharacters);
      body_ += ' ';
      body_ += name;
      body_ += "=\"";
      if (name == "style") {
        std::string style;
        // Works on the decoded value, because a reference could spell the same thing: "&#117;rl("
        // is "url(" only after decoding.
        AppendStyle(decoded, style);
        AppendEscaped(style, body_, true);
      } else {
        AppendEscaped(decoded, body_, true);
      }
      body_ += '"';
    });
    body_ += '>';
    if (rule->kind != Kind::Void) open_.push_back({shown, rule->kind});
  }

  // The element's content is passed over: nested elements of the same name
  // are counted, so that the right end tag ends it.
  void skipElement(const std::string &name) {
    // The start tag already read counts as the first level: in
    // `<object><object></object></object>` the depth goes 1, 2, 1, 0. If the end tags are missing,
    // everything to the end of the page is passed over.
    int depth = 1;
    Token token;
    while (depth > 0 && tokens_.next(token)) {
      // Text, comments and cut tags have an empty name, so they are passed over here as well.
      if (token.name != name) continue;
      if (token.kind == Token::Start && !token.selfClosing) ++depth;
      if (token.kind == Token::End) --depth;
    }
  }

  // Looks only at what is open now, so lists side by side do not add up, only lists within lists.
  // With a list depth of 2, a list inside two open ones is refused.
  bool withinNesting(Kind kind) const {
    int lists = 0, quotes = 0, tables = 0;
    for (const Open &open : open_) {
      lists += open.kind == Kind::List;
      quotes += open.kind == Kind::Quote;
      tables += open.kind == Kind::Table;
    }
    if (kind == Kind::List) return lists < limits_.listDepth;
    if (kind == Kind::Quote) return quotes < limits_.quoteDepth;
    if (kind == Kind::Table) return tables < limits_.tableDepth;
    // A table's parts stand only inside a table that is kept.
    if (kind == Kind::TableRow || kind == Kind::TableCell || kind == Kind::TablePart) return tables > 0;
    return true;
  }

  // The open element of one of the kinds nearest the top, stopping at any
  // of the boundaries; -1 for none.
  int nearest(std::initializer_list<Kind> kinds, std::initializer_list<Kind> boundaries) const {
    for (int i = int(open_.size()) - 1; i >= 0; --i) {
      // The kinds are tested before the boundaries, so a kind named in both would be found and
      // would not stop the search.
      if (std::find(kinds.begin(), kinds.end(), open_[size_t(i)].kind) != kinds.end()) return i;
      if (std::find(boundaries.begin(), boundaries.end(), open_[size_t(i)].kind) != boundaries.end()) return -1;
    }
    return -1;
  }

  // What a start tag ends by itself: a paragraph before a block, an item
  // before the next item, a cell before the next cell or row.
  void closeImplied(Kind kind) {
    int at = -1;
    switch (kind) {
      case Kind::Paragraph:
      case Kind::Block:
      case Kind::Heading:
      case Kind::List:
      case Kind::Quote:
      case Kind::Table:
        // A paragraph outside the current cell, table, item or quote is left open. Without these
        // boundaries, a block inside a table cell would close the table itself when that stands in
        // a paragraph.
        at = nearest({Kind::Paragraph}, {Kind::TableCell, Kind::Table, Kind::ListItem, Kind::Quote});
        // A heading right inside another one ends it: `<h1>a<h2>b` closes the h1 first.
        if (kind == Kind::Heading && !open_.empty() && open_.back().kind == Kind::Heading) at = int(open_.size()) - 1;
        break;
      // In `<ul><li>a<li>b` the second item closes the first. In `<ul><li>a<ul><li>b` the search
      // meets the inner list first, so the outer item stays open around it.
      case Kind::ListItem: at = nearest({Kind::ListItem}, {Kind::List, Kind::Table}); break;
      case Kind::DefinitionItem: at = nearest({Kind::DefinitionItem}, {Kind::List, Kind::Table}); break;
      // Closing the old row closes its open cell too, as closeTo takes everything above it on the
      // stack.
      case Kind::TableRow: at = nearest({Kind::TableRow}, {Kind::Table}); break;
      case Kind::TableCell: at = nearest({Kind::TableCell}, {Kind::TableRow, Kind::Table}); break;
      case Kind::TablePart: at = nearest({Kind::TableRow, Kind::TablePart}, {Kind::Table}); break;
      default: break;
    }
    if (at >= 0) closeTo(size_t(at));
  }

  void end(const std::string &name) {
    const ElementRule *rule = RuleOf(name);
    if (!rule || rule->kind == Kind::DropWithContent) return;
    const char *shown = rule->shownAs ? rule->shownAs : rule->name;
    // An end tag with nothing to match is dropped. One that matches further down closes what lies
    // above it: in `<b><i>x</b></i>` the "</b>" closes both, and the later "</i>" finds nothing.
    for (size_t i = open_.size(); i-- > 0;) {
      // Tested before the boundary below, so that "</table>" and "</td>" can close the table or
      // cell they belong to. Names are compared as shown, so "</section>" closes the nearest open
      // "div".
      if (std::strcmp(open_[i].name, shown) == 0) {
        closeTo(i);
        return;
      }
      // An end tag does not reach out of a table or a cell.
      if (open_[i].kind == Kind::Table || open_[i].kind == Kind::TableCell) return;
    }
  }

  // The element at `index` is closed as well, innermost first.
  void closeTo(size_t index) {
    while (open_.size() > index) close();
  }

  // The stack must not be empty. This is the only place that takes an element off it, so every pop
  // has written its end tag.
  void close() {
    body_ += "</";
    body_ += open_.back().name;
    body_ += '>';
    open_.pop_back();
  }

  Tokenizer tokens_;
  const Limits &limits_;
  std::vector<Open> open_;
  std::string body_;
  std::string styles_;
  size_t characters_ = 0;
  size_t elements_ = 0;
  bool room_ = true;
};

}  // namespace

std::string DecodeReferences(std::string_view text, bool inAttribute) {
  std::string out;
  out.reserve(text.size());
  size_t count = 0;
  // With no limit in force the whole text always fits, so the answer is not looked at.
  AppendDecoded(text, inAttribute, out, count, SIZE_MAX);
  return out;
}

// The first title element decides, even when it is empty. A page without one also gives an empty
// string.
std::string Title(std::string_view html, size_t maxCharacters) {
  Tokenizer tokens(html);
  Token token;
  while (tokens.next(token)) {
    if (token.kind != Token::Start) continue;
    if (token.name == "title") {
      // A few more characters than shown: white space collapses.
      std::string decoded;
      size_t count = 0;
      const std::string_view raw = tokens.rawText("title");
      // Bounds the work on a very long title: for 100 characters at most 1664 bytes are read and
      // at most 464 characters decoded, before white space is collapsed.
      AppendDecoded(raw.substr(0, std::min(raw.size(), maxCharacters * 16 + 64)), false, decoded, count,
                    maxCharacters * 4 + 64);
      std::string title = Collapsed(decoded);
      // At most maxCharacters characters, cut before a character.
      size_t characters = 0, i = 0;
      for (; i < title.size(); ++i) {
        // Continuation bytes are not counted, so the cut falls just before the first byte of a
        // character and never splits one.
        if (IsContinuation(title[i])) continue;
        if (characters++ == maxCharacters) break;
      }
      title.resize(i);
      // The cut can leave a space at the end: "ab cd" cut to 3 characters is "ab ", which becomes
      // "ab".
      return Collapsed(title);
    }
    // Passes over the content of scripts and the like, so a "<title>" written inside one is not
    // taken for the page's own.
    if (HoldsRawText(token.name)) tokens.rawText(token.name);
  }
  return std::string();
}

// The links come in page order with repeats kept, and the addresses are as the page wrote them,
// not resolved against its own address.
std::vector<std::string> IconLinks(std::string_view html, size_t maxLinks) {
  std::vector<std::string> links;
  Tokenizer tokens(html);
  Token token;
  while (links.size() < maxLinks && tokens.next(token)) {
    if (token.kind != Token::Start) continue;
    if (HoldsRawText(token.name)) {
      tokens.rawText(token.name);
      continue;
    }
    if (token.name != "link") continue;
    std::string rel, href;
    bool hasHref = false;
    ForEachAttribute(token.raw, [&](const std::string &name, std::string_view value) {
      // Both values are cut in bytes before decoding, which bounds the work for a huge attribute.
      if (name == "rel" && rel.empty()) rel = Collapsed(DecodeReferences(value.substr(0, 256), true));
      if (name == "href" && !hasHref) {
        // The flag makes the first href count even when it is empty. A later one on the same tag
        // does not replace it.
        hasHref = true;
        href = Trimmed(DecodeReferences(value.substr(0, 8192), true));
      }
    });
    for (char &c : rel) c = Lower(c);
    // The added spaces let a whole word be found at either end: "shortcut icon" matches, while
    // "apple-touch-icon" does not, having no space before its "icon".
    const std::string words = " " + rel + " ";
    if (!href.empty() && words.find(" icon ") != std::string::npos) links.push_back(href);
  }
  return links;
}

// The reducer lives only for this expression, within the life of both arguments, and the page it
// returns is a string of its own.
std::string Reduced(std::string_view html, const Limits &limits) { return Reducer(html, limits).run(); }

}  // namespace outsidehtml
