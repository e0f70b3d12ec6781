/*
 * Opens a text file for editing so that saving changes the bytes of what was edited and keeps the
 * others as they were read. read() loads the bytes and picks an encoding, and decode() turns them
 * into UTF-16 text with "\n" line ends, plus a map from each unit to its byte offset. The editor
 * reports its changes to replaceCharacters, which keeps a list of original and typed pieces.
 * bytesForText joins those pieces with the final text, checks that the result reads back the same,
 * and returns it; saved() then makes those bytes the new original.
 */
#include <Foundation/NSEditedTextFile.h>

#include <CoreFoundation/CFFileReading.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>

#include <algorithm>
#include <cstdio>

namespace {

using Encoding = NSEditedTextFile::Encoding;
using Token = NSEditedTextFile::Token;

// Windows Latin 1 from 0x80 to 0x9F; 0 where it leaves a byte undefined.
constexpr char16_t kWindows1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Strict UTF-8 from the given offset on. A sequence cut off by the end counts as invalid, which
// read() allows for when it holds a mere prefix of the file.
bool ValidUTF8(const std::string &bytes, size_t from) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t i = from;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char c = p[i];
    size_t length = 0;
    char32_t value = 0;
    if (c < 0x80) length = 1, value = c;
    else if ((c & 0xE0) == 0xC0) length = 2, value = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, value = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, value = c & 0x07;
    else return false;
    if (i + length > n) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      value = value << 6 | (p[i + k] & 0x3F);
    }
    // The smallest value that needs each length, which refuses overlong forms: C0 AF decodes to
    // 0x2F, below the 0x80 that two bytes start at.
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The characters of the bytes (from the end of the byte-order mark), each
// with its bytes; CRLF, CR, LF, U+2028 and U+2029 each show as one "\n".
// Bytes of valid text only (see read()).
template <class Visit>
void Tokenize(const std::string &bytes, size_t from, Encoding kind, Visit visit) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  const bool wide = kind == Encoding::UTF16LittleEndian || kind == Encoding::UTF16BigEndian;
  const size_t step = wide ? 2 : 1;
  auto unitAt = [&](size_t i) -> char32_t {
    if (kind == Encoding::UTF16LittleEndian) return char32_t(p[i] | p[i + 1] << 8);
    if (kind == Encoding::UTF16BigEndian) return char32_t(p[i] << 8 | p[i + 1]);
    return p[i];
  };
  size_t i = from;
  // An odd last byte of UTF-16 forms no unit and is not visited; decode() looks for it separately.
  while (i + step <= n) {
    Token token{i, i + step, {0, 0}, 1};
    const char32_t first = unitAt(i);
    if (first == '\r') {
      // CR and LF together make one token that spans both, so the pair is later kept or replaced
      // as a whole.
      if (i + 2 * step <= n && unitAt(i + step) == '\n') token.end = i + 2 * step;
      token.units[0] = u'\n';
    } else if (first == '\n' || first == 0x2028 || first == 0x2029) {
      token.units[0] = u'\n';
    } else if (wide) {
      // Surrogate halves pass through as separate tokens, and even a lone half survives unchanged.
      token.units[0] = char16_t(first);
    } else if (kind == Encoding::UTF8 && first >= 0x80) {
      const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
      // The mask strips the length bits of the lead byte. For E2 82 AC the length is 3 and the
      // mask 0x0F, giving 2, then 0x82, then 0x20AC.
      char32_t value = first & (0x7F >> length);
      for (size_t k = 1; k < length && i + k < n; ++k) value = value << 6 | (p[i + k] & 0x3F);
      // A shown prefix can end inside a character, so the token stops at the last byte there is.
      token.end = std::min(n, i + length);
      if (value == 0x2028 || value == 0x2029) {
        token.units[0] = u'\n';
      } else if (value >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600, whose upper ten bits give D83D and lower ten DE00.
        token.units[0] = char16_t(0xD800 + ((value - 0x10000) >> 10));
        token.units[1] = char16_t(0xDC00 + ((value - 0x10000) & 0x3FF));
        token.count = 2;
      } else {
        token.units[0] = char16_t(value);
      }
    } else if (kind == Encoding::Windows1252 && first >= 0x80 && first <= 0x9F) {
      // A byte without a meaning would come out as 0 here; read() chooses Latin 1 for a file that
      // holds one.
      token.units[0] = kWindows1252[first - 0x80];
    } else {
      token.units[0] = char16_t(first);
    }
    visit(token);
    i = token.end;
  }
}

std::u16string Units(const NSString *text) {
  std::u16string units(text ? text->length() : 0, u'\0');
  if (!units.empty()) text->getCharactersRange(reinterpret_cast<UniChar *>(units.data()), NSMakeRange(0, units.size()));
  return units;
}

// Takes whole code points: encodeTyped joins surrogate pairs and replaces lone halves before
// calling.
void AppendUTF8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

// A megabyte is a million bytes here, so 2500000 shows as "2.5 MB".
std::string NSEditedTextFile::whyTooLarge(unsigned long long bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / 1e6);
  return std::string("it is too large to be edited here (") + size + ")";
}

// Returns 0 or an errno value. The object is reset first, so nothing of an earlier file or its
// edits remains.
int NSEditedTextFile::read(const NSString *path) {
  *this = NSEditedTextFile();
  if (!path) return ENOENT;
  bool whole = false;
  unsigned long long size = 0;
  const int error = CFFileReadRegularPrefix(path->fileSystemRepresentation(), kMaxEditableBytes, bytes_, &whole, &size);
  if (error) return error;
  if (!whole) {
    // A reason in why_ makes decode() take its read-only path, and being set first it wins over
    // the reasons found there.
    why_ = whyTooLarge(size);
    bytes_.resize(kMaxShownBytes);
  }
  const auto *p = reinterpret_cast<const unsigned char *>(bytes_.data());
  const size_t n = bytes_.size();
  // The mark stays in bytes_ and bom_ is the offset where the text begins, so that saving can put
  // the mark back.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    bom_ = 3;
  } else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    bom_ = 2;
    kind_ = p[0] == 0xFF ? Encoding::UTF16LittleEndian : Encoding::UTF16BigEndian;
    encoding_ = NSUnicodeStringEncoding;
  }
  if (kind_ == Encoding::UTF8 && !ValidUTF8(bytes_, bom_)) {
    // A prefix may end inside a character: that is no reason for another
    // encoding.
    const bool cut = !whole && ValidUTF8(bytes_.substr(0, n - std::min<size_t>(n, 3)), bom_);
    if (!cut) {
      // One undefined byte, such as 0x81, turns the whole file to Latin 1, where each byte has a
      // character. Without one, 0x80 reads as the euro sign.
      const bool undefined = std::any_of(bytes_.begin() + long(bom_), bytes_.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b >= 0x80 && b <= 0x9F && kWindows1252[b - 0x80] == 0;
      });
      kind_ = undefined ? Encoding::Latin1 : Encoding::Windows1252;
      encoding_ = undefined ? NSISOLatin1StringEncoding : NSWindowsCP1252StringEncoding;
    }
  }
  decode();
  return 0;
}

// Rebuilds the text, the byte map and the pieces from bytes_. The encoding and bom_ must already
// be set, as they are not worked out again here.
void NSEditedTextFile::decode() {
  shown_.clear();
  unitBytes_.clear();
  bool sawLineEnd = false, nul = false;
  size_t line = 0, longest = 0;
  const bool wide = kind_ == Encoding::UTF16LittleEndian || kind_ == Encoding::UTF16BigEndian;
  Tokenize(bytes_, bom_, kind_, [&](const Token &token) {
    if (token.units[0] == u'\n') {
      // The first CR, LF or CRLF (not a Unicode separator) is the kind typed.
      const std::string bytes = bytes_.substr(token.begin, token.end - token.begin);
      const bool plain = bytes.find('\r') != std::string::npos || bytes.find('\n') != std::string::npos;
      if (!sawLineEnd && plain) {
        sawLineEnd = true;
        lineEnd_ = bytes;
      }
      line = 0;
    } else {
      // Counts tokens, so a four-byte UTF-8 character adds one although it shows as two units.
      longest = std::max(longest, ++line);
    }
    nul |= token.units[0] == 0;
    for (int k = 0; k < token.count; ++k) {
      // The bytes of "a", the euro sign, CRLF and "b" in UTF-8 show as four units with offsets 0,
      // 1, 4 and 6. Both halves of a pair get the same offset.
      unitBytes_.push_back(token.begin);
      shown_ += token.units[k];
    }
  });
  // The closing offset, 7 in that example, lets the last unit's bytes end at the next entry like
  // the others.
  unitBytes_.push_back(bytes_.size());
  // With no line end to copy, a typed one is LF in the file's encoding. The explicit length 2 is
  // needed because the literals hold a NUL.
  if (!sawLineEnd) lineEnd_ = wide ? (kind_ == Encoding::UTF16LittleEndian ? std::string("\n\0", 2) : std::string("\0\n", 2)) : "\n";
  if (wide && (bytes_.size() - bom_) % 2 != 0 && why_.empty()) why_ = "it holds bytes that are no text (it ends inside a character)";
  if (nul && why_.empty()) why_ = "it holds bytes that are no text (a NUL byte)";
  if (longest > kMaxEditableLine && why_.empty()) why_ = "its lines are too long to be edited here";
  if (why_.empty()) {
    // Freshly read text is one original piece covering all of it.
    pieces_ = {{true, 0, shown_.size()}};
    return;
  }
  // Read-only: what shows cannot be written back, so it may show more
  // plainly: NUL as a visible sign, long lines broken.
  std::u16string shown;
  shown.reserve(shown_.size() + shown_.size() / kLongestShownLine);
  size_t run = 0;
  for (const char16_t unit : shown_) {
    if (unit == u'\n') {
      run = 0;
    } else if (run >= kLongestShownLine && (unit & 0xFC00) != 0xDC00) {
      // A break is put off when the next unit is the low half of a pair, so a line may run one
      // unit over but no character is split.
      shown += u'\n';
      run = 0;
    }
    if (unit != u'\n') ++run;
    shown += unit == 0 ? u'\u2400' : unit;
  }
  shown_ = std::move(shown);
  // The added breaks no longer line up with byte offsets, so the map and the pieces go. The
  // methods that use them return early unless editable().
  unitBytes_.clear();
  pieces_.clear();
}

// Positions in this string are the ones replaceCharacters counts in.
NSString *NSEditedTextFile::text() const {
  return NSString::stringWithCharactersLength(reinterpret_cast<const UniChar *>(shown_.data()), shown_.size());
}

// Must be told of each change in the order made, with location and length counted in the text
// before that change. Only the length of typed text is kept; its characters come from the string
// given to bytesForText. Replacing 2 units at 3 by 4 in a text of 10 leaves original 0 to 3, 4
// typed, and original 5 to 10.
void NSEditedTextFile::replaceCharacters(NSUInteger location, NSUInteger length, NSUInteger newLength) {
  if (!editable()) return;
  // The pieces split where the change begins and ends.
  auto splitAt = [this](size_t at) {
    // Returns the index of the piece that starts at the position, cutting one in two if needed, or
    // the number of pieces at the end of the text.
    size_t position = 0;
    for (size_t i = 0; i < pieces_.size(); ++i) {
      Piece &piece = pieces_[i];
      if (position == at) return i;
      if (at < position + piece.length) {
        Piece rest = piece;
        const size_t head = at - position;
        piece.length = head;
        rest.length -= head;
        // A typed piece has no place in the original, so its start stays 0.
        if (rest.original) rest.start += head;
        pieces_.insert(pieces_.begin() + long(i) + 1, rest);
        return i + 1;
      }
      position += piece.length;
    }
    return pieces_.size();
  };
  // The earlier position is split first: the second split inserts behind it and leaves this index
  // valid.
  const size_t first = splitAt(location);
  const size_t last = splitAt(location + length);
  pieces_.erase(pieces_.begin() + long(first), pieces_.begin() + long(std::max(first, last)));
  if (newLength > 0) pieces_.insert(pieces_.begin() + long(first), Piece{false, 0, newLength});
  // Typed pieces side by side are one.
  std::vector<Piece> joined;
  for (const Piece &piece : pieces_) {
    // An empty file starts with a piece of length 0, which goes here after the first typing.
    if (piece.length == 0) continue;
    if (!joined.empty() && !piece.original && !joined.back().original) {
      joined.back().length += piece.length;
    } else {
      joined.push_back(piece);
    }
  }
  pieces_ = std::move(joined);
}

// Appends to out. False means a character does not fit the encoding, and out then holds just a
// part, so the caller must drop it.
bool NSEditedTextFile::encodeTyped(const std::u16string &text, const std::string &lineEnd, std::string &out) const {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'\n') {
      out += lineEnd;
      continue;
    }
    switch (kind_) {
      case Encoding::UTF8: {
        char32_t c = unit;
        if ((unit & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
          // Advancing i here consumes the low half, so the loop does not meet it again.
          c = 0x10000 + (char32_t(unit - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if ((unit & 0xF800) == 0xD800) {
          c = 0xFFFD;  // half a pair
        }
        AppendUTF8(out, c);
        break;
      }
      case Encoding::UTF16LittleEndian:
        out += char(unit & 0xFF);
        out += char(unit >> 8);
        break;
      case Encoding::UTF16BigEndian:
        out += char(unit >> 8);
        out += char(unit & 0xFF);
        break;
      case Encoding::Windows1252: {
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
          out += char(unit);
          break;
        }
        const char16_t *found = std::find(std::begin(kWindows1252), std::end(kWindows1252), unit);
        if (unit == 0 || found == std::end(kWindows1252)) return false;
        // The table index gives the byte back: U+2019 is entry 18, so it becomes 0x92.
        out += char(0x80 + (found - std::begin(kWindows1252)));
        break;
      }
      case Encoding::Latin1:
        if (unit > 0xFF) return false;
        out += char(unit);
        break;
    }
  }
  return true;
}

// The bytes: original pieces as they were read; a run of typed pieces as
// what it replaced where it begins and ends the same way (an edit undone,
// a line end typed again), else encoded.
bool NSEditedTextFile::bytesFor(const std::u16string &shown, const std::string &lineEnd, std::string &out) const {
  out.assign(bytes_, 0, bom_);
  auto original = [&](size_t from, size_t to) { out.append(bytes_, unitBytes_[from], unitBytes_[to] - unitBytes_[from]); };
  // position counts in the new text, readUpTo in the text as it was read; deletions and typing
  // move the two apart.
  size_t position = 0, readUpTo = 0;
  for (size_t i = 0; i < pieces_.size();) {
    if (pieces_[i].original) {
      original(pieces_[i].start, pieces_[i].start + pieces_[i].length);
      readUpTo = pieces_[i].start + pieces_[i].length;
      position += pieces_[i].length;
      ++i;
      continue;
    }
    size_t typedLength = 0;
    for (; i < pieces_.size() && !pieces_[i].original; ++i) typedLength += pieces_[i].length;
    // What the typed run replaced reaches up to the next original piece, or to the end of the old
    // text.
    const size_t gapEnd = i < pieces_.size() ? pieces_[i].start : shown_.size();
    const std::u16string_view typed(shown.data() + position, typedLength);
    const std::u16string_view gap(shown_.data() + readUpTo, gapEnd - readUpTo);
    // Typing "color" over "colour" matches "colo" at the head and "r" at the tail, so both come
    // from the old bytes and nothing is encoded.
    size_t head = 0, tail = 0;
    while (head < typed.size() && head < gap.size() && typed[head] == gap[head]) ++head;
    // The tail takes from what the head left over, so no unit is written twice: for "aa" typed
    // over "aaa" the head is 2 and the tail 0.
    while (tail < typed.size() - head && tail < gap.size() - head &&
           typed[typed.size() - 1 - tail] == gap[gap.size() - 1 - tail])
      ++tail;
    original(readUpTo, readUpTo + head);
    if (!encodeTyped(std::u16string(typed.substr(head, typed.size() - head - tail)), lineEnd, out)) return false;
    original(gapEnd - tail, gapEnd);
    readUpTo = gapEnd;
    position += typedLength;
  }
  return true;
}

NSData *NSEditedTextFile::bytesForText(const NSString *shownText, NSError **error) const {
  if (error) *error = nullptr;
  if (!editable()) return nullptr;
  const std::u16string shown = Units(shownText);
  size_t total = 0;
  bool tracked = true;
  // Tests the pieces against the given text: each original piece must stand there unchanged at its
  // place, and the lengths must add up to the whole. The bounds are tested before the comparison
  // reads either string.
  for (const Piece &piece : pieces_) {
    if (piece.original)
      tracked = tracked && piece.start + piece.length <= shown_.size() &&
                total + piece.length <= shown.size() &&
                shown.compare(total, piece.length, shown_, piece.start, piece.length) == 0;
    total += piece.length;
  }
  NSEditedTextFile fallback;
  const NSEditedTextFile *file = this;
  if (!tracked || total != shown.size()) {
    // The changes were not all told: the text as one change, which keeps
    // what it begins and ends with.
    fallback = *this;
    fallback.pieces_ = {{false, 0, shown.size()}};
    file = &fallback;
  }
  // Written back, the bytes must read as what was shown; a line end typed
  // against one read could make one of two (CR then LF): then typed line
  // ends are CRLF, which never joins another.
  std::string out;
  // Tells the two failures apart: a character that does not fit, or bytes that read back
  // differently.
  bool encoded = false;
  for (const std::string &lineEnd : {lineEnd_, std::string(kind_ == Encoding::UTF16LittleEndian ? std::string("\r\0\n\0", 4)
                                                            : kind_ == Encoding::UTF16BigEndian ? std::string("\0\r\0\n", 4)
                                                                                               : std::string("\r\n"))}) {
    // Another line end would not help a character that the encoding lacks, so there is no second
    // try.
    if (!file->bytesFor(shown, lineEnd, out)) break;
    encoded = true;
    std::u16string back;
    // Decodes the result as the next opening would. An old CR followed by a typed LF reads back as
    // one line end instead of two, and the second round then writes CR CR LF, which reads as two.
    Tokenize(out, bom_, kind_, [&](const Token &token) { back.append(token.units, size_t(token.count)); });
    if (back == shown) return NSData::dataWithBytesLength(out.data(), out.size());
  }
  if (error)
    *error = NSError::errorWithDomainCodeUserInfo(
        NSCocoaErrorDomain, 517,
        NSDictionary::dictionaryWithObjectForKey(
            NSString::stringWithUTF8String(encoded ? "The text cannot be written back as it shows."
                                                   : "The text has characters that the file's encoding cannot hold."),
            NSString::stringWithUTF8String("NSLocalizedFailureReason")));
  return nullptr;
}

// The bytes must carry the same mark and encoding as the file read, as those from bytesForText do,
// because neither is detected again. decode() then starts over with one original piece and repeats
// its checks on the new text.
void NSEditedTextFile::saved(const NSString *, const NSData *bytes) {
  if (!bytes || !editable()) return;
  bytes_.assign(static_cast<const char *>(bytes->bytes()), bytes->length());
  decode();
}
