#pragma once

// Regular expressions over platform strings: the class TPCRERegex and plain
// routines that share one matcher. Patterns are short strings (UTF-8);
// matching runs over the subject's bytes in an encoding (UTF-8 by default)
// and reports ranges in the subject's characters (UTF-16 units).

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <vector>

#include "ShortString.h"
#include "TObjectUnit.h"

struct PCRECode;
struct PCREExtra;

// One captured group: its text (cut to 255 bytes), its range in the subject's
// characters and, once RegexMatchesCopyStrings filled it, its string (owned).
// A group that took no part in the match has the range {kCFNotFound, 0}.
struct PCREMatchInfo {
  ShortString text;
  CFRange range = {0, 0};
  CFStringRef string = nullptr;
};
// Element 0 is always present and empty; elements 1 onward are the groups.
using PCREMatchesArray = std::vector<PCREMatchInfo>;

class TPCRERegex : public TObject {
  TOBJECT_CLASS(TPCRERegex, TObject)
 public:
  static constexpr int32_t kDefaultOptions = 2049;  // caseless and UTF-8
  static constexpr int kVectorCount = 99;            // whole match and 32 groups, plus work space

  static TPCRERegex *Create(const ShortString &pattern);
  static TPCRERegex *Create(const ShortString &pattern, CFStringRef subject);

  virtual void SetExpression(const ShortString &pattern);
  virtual void SetSubject(CFStringRef subject);
  virtual void SetEncoding(CFStringEncoding encoding);
  virtual void SetOptions(int32_t options);
  virtual bool Match();
  virtual bool Match(PCREMatchesArray &matches);
  virtual bool Match(const ShortString &pattern, CFStringRef subject, PCREMatchesArray &matches);
  virtual bool Match(const ShortString &pattern, CFStringRef subject);
  virtual bool MatchWithSubject(CFStringRef subject);
  virtual bool MatchWithSubject(CFStringRef subject, PCREMatchesArray &matches);
  virtual void Study();
  virtual void AllocateVectors();
  virtual void ReleaseExpression();
  virtual void ReleaseSubject();
  virtual void ShowVectors(int count);

  void Initialize() override;
  void Deallocate() override;

  bool IsCompiled() const { return code_ != nullptr; }
  CFStringRef GetSubject() const { return subject_; }
  const ShortString &GetPattern() const { return pattern_; }

 private:
  bool PrepareSubject(CFStringRef subject);
  CFIndex CharacterPosition(int byteOffset) const;

  PCRECode *code_ = nullptr;
  PCREExtra *extra_ = nullptr;
  ShortString pattern_;
  CFStringRef subject_ = nullptr;
  const char *subjectBytes_ = nullptr;
  bool subjectBytesOwned_ = false;
  std::vector<int> vector_;
  bool keepSubject_ = false;
  CFStringEncoding encoding_ = kCFStringEncodingUTF8;
  int32_t options_ = kDefaultOptions;
  bool findAll_ = false;
};

namespace PCRERegex {

// Whether the shared matcher runs its calls inside a critical region; off
// unless a program that matches from several threads switches it on.
extern bool GThreadSafe;

// The shared matcher: caseless and UTF-8, the pattern compiled anew on every
// call. False without touching matches for a nil or empty subject.
bool Regex(const ShortString &pattern, CFStringRef subject);
bool Regex(const ShortString &pattern, CFStringRef subject, PCREMatchesArray &matches);

// Fills each element's string with the subject's characters in its range.
PCREMatchesArray &RegexMatchesCopyStrings(CFStringRef subject, PCREMatchesArray &matches);
// Empties every element and releases its string.
void RegexMatchesRelease(PCREMatchesArray &matches);
void RegexMatchesShow(const PCREMatchesArray &matches);

// The string's own NUL-terminated bytes in the encoding when it holds them
// (owned stays false: not to be freed), else a new copy freed with free()
// (owned true); nil when the string has no representation in the encoding.
const char *CFStringCopyCString(CFStringRef string, CFStringEncoding encoding, bool &owned);

}  // namespace PCRERegex
