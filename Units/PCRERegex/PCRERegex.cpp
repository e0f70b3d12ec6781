/*
 * Compiles a pattern with PCRE, runs it over the subject's bytes and turns the byte offsets of
 * captured groups into ranges of UTF-16 units. A matcher keeps the compiled pattern, a copy of the
 * subject and its bytes, and matching gives false while either is missing. Options count only at
 * the next compilation and the encoding at the next conversion, so both must be set beforehand.
 * The Regex routines share one matcher, on which they set the pattern before each match.
 */
#include "PCRERegex.h"

#include <Foundation/Diagnostics.h>
#include <PCRE/PCRE.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

TOBJECT_IMPLEMENT(TPCRERegex)

TPCRERegex *TPCRERegex::Create(const ShortString &pattern) {
  TPCRERegex *regex = new TPCRERegex();
  // Initialize compiles whatever pattern_ holds, so it is set first. A pattern that fails to
  // compile still gives an object, whose matches are false.
  regex->pattern_ = pattern;
  regex->Initialize();
  return regex;
}

TPCRERegex *TPCRERegex::Create(const ShortString &pattern, CFStringRef subject) {
  TPCRERegex *regex = Create(pattern);
  regex->SetSubject(subject);
  return regex;
}

void TPCRERegex::Initialize() {
  inherited::Initialize();
  encoding_ = kCFStringEncodingUTF8;
  options_ = kDefaultOptions;
  findAll_ = false;
  SetExpression(pattern_);
}

void TPCRERegex::Deallocate() {
  ReleaseExpression();
  ReleaseSubject();
  vector_.clear();
  PCREFreeStudy(extra_);
  extra_ = nullptr;
  inherited::Deallocate();
}

void TPCRERegex::SetExpression(const ShortString &pattern) {
  pattern_ = pattern;
  ReleaseExpression();
  // Study data belongs to the pattern it was made for.
  PCREFreeStudy(extra_);
  extra_ = nullptr;
  const char *message = nullptr;
  int offset = 0;
  code_ = PCRECompile(pattern_.str().c_str(), options_, &message, &offset);
  if (!code_)
    diagnostics::WarningFormat("PCRE failed: %s (%s)", pattern_.str().c_str(), message ? message : "unknown error");
}

// A subject already held is not replaced: it must be released first, as PrepareSubject does. The
// copy keeps the bytes valid, since they may lie inside the string's own storage. On failure both
// fields end up nil.
void TPCRERegex::SetSubject(CFStringRef subject) {
  if (subject_ || !subject) return;
  subject_ = CFStringCreateCopy(nullptr, subject);
  subjectBytes_ = subject_ ? PCRERegex::CFStringCopyCString(subject_, encoding_, subjectBytesOwned_) : nullptr;
  if (!subjectBytes_) {
    diagnostics::Warning("PCRE failed to copy subject string.");
    ReleaseSubject();
  }
}

void TPCRERegex::SetEncoding(CFStringEncoding encoding) { encoding_ = encoding; }

void TPCRERegex::SetOptions(int32_t options) { options_ = options; }

bool TPCRERegex::Match() {
  // Keeps PrepareSubject from releasing the held subject and converting it again.
  keepSubject_ = true;
  const bool result = MatchWithSubject(subject_);
  keepSubject_ = false;
  return result;
}

bool TPCRERegex::Match(PCREMatchesArray &matches) {
  keepSubject_ = true;
  const bool result = MatchWithSubject(subject_, matches);
  keepSubject_ = false;
  return result;
}

bool TPCRERegex::Match(const ShortString &pattern, CFStringRef subject, PCREMatchesArray &matches) {
  keepSubject_ = false;
  SetExpression(pattern);
  return MatchWithSubject(subject, matches);
}

bool TPCRERegex::Match(const ShortString &pattern, CFStringRef subject) {
  keepSubject_ = false;
  SetExpression(pattern);
  return MatchWithSubject(subject);
}

bool TPCRERegex::PrepareSubject(CFStringRef subject) {
  if (!keepSubject_) {
    // The caller's string may be the one we hold; keep it alive across the swap.
    if (subject) CFRetain(subject);
    ReleaseSubject();
    SetSubject(subject);
    if (subject) CFRelease(subject);
  }
  return subjectBytes_ != nullptr;
}

bool TPCRERegex::MatchWithSubject(CFStringRef subject) {
  if (!code_) return false;
  if (!PrepareSubject(subject)) return false;
  const int length = static_cast<int>(std::strlen(subjectBytes_));
  // Without a vector PCRE answers 0 for a match, as it has no room for offsets, and a negative
  // number for no match or an error.
  return PCREExec(code_, extra_, subjectBytes_, length, 0, 0, nullptr, 0) >= 0;
}

// The array stays untouched when there is no compiled pattern or no subject; a search that finds
// nothing leaves element 0 alone. Earlier elements are dropped without releasing their strings, so
// RegexMatchesRelease must come first.
bool TPCRERegex::MatchWithSubject(CFStringRef subject, PCREMatchesArray &matches) {
  if (!code_) return false;
  if (!PrepareSubject(subject)) return false;
  AllocateVectors();
  matches.assign(1, PCREMatchInfo());
  const int length = static_cast<int>(std::strlen(subjectBytes_));
  int start = 0;
  bool answer = false;
  for (;;) {
    int result = PCREExec(code_, extra_, subjectBytes_, length, start, 0, vector_.data(), kVectorCount);
    // 0: a match with more groups than the vector holds; it holds the first 32.
    if (result == 0) result = kVectorCount / 3;
    if (result > 0) answer = true;
    const int previousStart = start;
    // Each group has a pair of byte offsets, start and end. For (\d+) on a two-byte letter
    // followed by 12, the pair is 2 and 4, which gives the range {1, 2}. PCRE counts only up to
    // the last group that took part: (a)(b)? on a gives 2, so group 2 gets no element.
    for (int g = 1; g < result; ++g) {
      const int from = vector_[2 * g];
      const int to = vector_[2 * g + 1];
      PCREMatchInfo info;
      if (from < 0) {
        // A group that took no part keeps its element, so later groups keep their numbers.
        info.range = CFRangeMake(kCFNotFound, 0);
      } else {
        const CFIndex location = CharacterPosition(from);
        info.range = CFRangeMake(location, CharacterPosition(to) - location);
        info.text = ShortString(std::string_view(subjectBytes_ + from, to - from));
        start = to;
      }
      matches.push_back(info);
    }
    // A search that would not advance ends here rather than finding the same groups forever.
    if (!findAll_ || result <= 1 || start <= previousStart) break;
  }
  return answer;
}

// Counts the UTF-16 units before a byte offset, from the start on each call. In UTF-8,
// continuation bytes add nothing: offset 7, after a one-byte, a two-byte and a four-byte
// character, gives 1 + 1 + 2 = 4.
CFIndex TPCRERegex::CharacterPosition(int byteOffset) const {
  if (encoding_ == kCFStringEncodingUTF8) {
    CFIndex units = 0;
    for (int i = 0; i < byteOffset; ++i) {
      const unsigned char c = static_cast<unsigned char>(subjectBytes_[i]);
      if ((c & 0xC0) == 0x80) continue;
      units += c >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
    }
    return units;
  }
  // Other encodings are decoded up to the offset and measured; if that fails, one unit per byte is
  // assumed.
  CFStringRef prefix = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(subjectBytes_), byteOffset,
                                               encoding_, false);
  const CFIndex units = prefix ? CFStringGetLength(prefix) : byteOffset;
  if (prefix) CFRelease(prefix);
  return units;
}

void TPCRERegex::Study() {
  if (extra_ || !code_) return;
  const char *message = nullptr;
  extra_ = PCREStudy(code_, 0, &message);
}

void TPCRERegex::AllocateVectors() {
  // 600 bytes: the 99 integers handed to the matcher, and room for ShowVectors.
  if (vector_.empty()) vector_.assign(150, 0);
}

void TPCRERegex::ReleaseExpression() {
  PCREFree(code_);
  code_ = nullptr;
}

// Bytes that are not owned lie inside subject_, so they are forgotten before it goes. Clearing the
// fields makes a second call do nothing.
void TPCRERegex::ReleaseSubject() {
  if (subjectBytesOwned_) std::free(const_cast<char *>(subjectBytes_));
  subjectBytes_ = nullptr;
  subjectBytesOwned_ = false;
  if (subject_) CFRelease(subject_);
  subject_ = nullptr;
}

void TPCRERegex::ShowVectors(int count) {
  AllocateVectors();
  // Each integer is read as two 16-bit halves, so the 150 hold 300. The loop includes its upper
  // end: 4 * 74 = 296 stays within them, while 75 would read entry 300.
  if (count > 74) count = 74;
  diagnostics::OutputFormat("matches: %d", count - 1);
  const auto *entries = reinterpret_cast<const int16_t *>(vector_.data());
  for (int i = 0; i <= 4 * count; ++i) diagnostics::OutputFormat("#%d: %d", i, entries[i]);
}

// ---------------------------------------------------------------------------

namespace PCRERegex {

bool GThreadSafe = false;

namespace {

TPCRERegex *GPCRE = nullptr;
std::mutex GRegexCriticalRegion;

template <class Call>
bool WithSharedMatcher(Call call) {
  static std::once_flag once;
  // The matcher is made at first use, once even when threads race, and is kept from then on. The
  // lock, when switched on, lasts through the whole call, because pattern, subject and vector are
  // shared.
  std::call_once(once, [] { GPCRE = TPCRERegex::Create(ShortString()); });
  std::unique_lock<std::mutex> region(GRegexCriticalRegion, std::defer_lock);
  if (GThreadSafe) region.lock();
  return call(GPCRE);
}

// An empty subject counts as no match even where the pattern, such as a*, could match nothing.
bool IsEmpty(CFStringRef subject) { return !subject || CFStringGetLength(subject) == 0; }

}  // namespace

bool Regex(const ShortString &pattern, CFStringRef subject) {
  if (IsEmpty(subject)) return false;
  return WithSharedMatcher([&](TPCRERegex *matcher) {
    matcher->SetExpression(pattern);
    return matcher->MatchWithSubject(subject);
  });
}

bool Regex(const ShortString &pattern, CFStringRef subject, PCREMatchesArray &matches) {
  if (IsEmpty(subject)) return false;
  return WithSharedMatcher([&](TPCRERegex *matcher) {
    matcher->SetExpression(pattern);
    return matcher->MatchWithSubject(subject, matches);
  });
}

// The subject must be the string that was matched, since the ranges index into it. Earlier strings
// are released first, so the call may be repeated. Element 0 has range {0, 0} and gets an empty
// string.
PCREMatchesArray &RegexMatchesCopyStrings(CFStringRef subject, PCREMatchesArray &matches) {
  for (PCREMatchInfo &info : matches) {
    if (info.string) CFRelease(info.string);
    info.string = info.range.location == kCFNotFound || !subject
                      ? CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8)
                      : CFStringCreateWithSubstring(nullptr, subject, info.range);
  }
  return matches;
}

void RegexMatchesRelease(PCREMatchesArray &matches) {
  for (PCREMatchInfo &info : matches) {
    info.range = CFRangeMake(0, 0);
    info.text.clear();
    if (info.string) CFRelease(info.string);
    info.string = nullptr;
  }
}

void RegexMatchesShow(const PCREMatchesArray &matches) {
  if (matches.size() <= 1) {
    diagnostics::Output("No matches");
    return;
  }
  for (size_t g = 1; g < matches.size(); ++g) diagnostics::OutputFormat("#%zu: %s", g, matches[g].text.str().c_str());
}

const char *CFStringCopyCString(CFStringRef string, CFStringEncoding encoding, bool &owned) {
  owned = false;
  if (!string) return nullptr;
  if (const char *storage = CFStringGetCStringPtr(string, encoding)) return storage;
  // Room for the widest form: a character may take several bytes in the encoding.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), encoding) + 1;
  char *copy = static_cast<char *>(std::malloc(size));
  if (!copy) return nullptr;
  if (!CFStringGetCString(string, copy, size, encoding)) {
    std::free(copy);
    return nullptr;
  }
  // Set only once the copy has succeeded, so a nil result never asks to be freed.
  owned = true;
  return copy;
}

}  // namespace PCRERegex
