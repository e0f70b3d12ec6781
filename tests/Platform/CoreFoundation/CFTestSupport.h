// Small helpers for the Core Foundation tests.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFStringStd.h>

#include <string>
#include <utility>

// Releases the owned object at the end of the scope.
template <typename Ref>
class Owned {
public:
  Owned() = default;
  explicit Owned(Ref ref) : ref_(ref) {}
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  Owned(Owned &&other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  ~Owned() {
    if (ref_) CFRelease(ref_);
  }
  Ref get() const { return ref_; }
  operator Ref() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

private:
  Ref ref_ = nullptr;
};

inline std::string Utf8(CFStringRef s) {
  return CFStringToStdString(s);
}

inline Owned<CFStringRef> Str(const std::string &utf8) {
  return Owned<CFStringRef>(CFStringCreateWithStdString(utf8));
}

inline std::u16string Units(CFStringRef s) {
  std::u16string out(static_cast<size_t>(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar *>(out.data()));
  return out;
}

inline std::string Describe(CFTypeRef cf) {
  CFStringRef d = CFCopyDescription(cf);
  std::string text = Utf8(d);
  if (d) CFRelease(d);
  return text;
}

// The list's XML text; empty, with the error's description in `problem`,
// when it cannot be written.
inline std::string WriteXML(CFPropertyListRef list, std::string &problem) {
  CFErrorRef error = nullptr;
  Owned<CFDataRef> data(CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, &error));
  if (error) {
    problem = Describe(error);
    CFRelease(error);
  }
  return data ? std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)))
              : std::string();
}
