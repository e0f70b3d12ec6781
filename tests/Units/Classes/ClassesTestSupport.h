// Small helpers for the object-framework tests.
#pragma once

#include <Carbon/Files.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstring>
#include <string>
#include <utility>

#include "TArchiverUnit.h"
#include "TObjectUnit.h"

// Releases the owned Core Foundation object at the end of the scope.
template <typename Ref>
class CFOwned {
 public:
  CFOwned() = default;
  explicit CFOwned(Ref ref) : ref_(ref) {}
  CFOwned(const CFOwned &) = delete;
  CFOwned &operator=(const CFOwned &) = delete;
  ~CFOwned() {
    if (ref_) CFRelease(ref_);
  }
  Ref get() const { return ref_; }
  operator Ref() const { return ref_; }

 private:
  Ref ref_ = nullptr;
};

// Releases the owned TObject at the end of the scope.
template <typename T>
class TOwned {
 public:
  explicit TOwned(T *object = nullptr) : object_(object) {}
  TOwned(const TOwned &) = delete;
  TOwned &operator=(const TOwned &) = delete;
  ~TOwned() {
    if (object_) object_->Release();
  }
  T *get() const { return object_; }
  T *operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T *object_;
};

// Ends the archiver at the end of the scope.
class ArchiverScope {
 public:
  explicit ArchiverScope(TArchiver *archiver) : archiver_(archiver) {}
  ArchiverScope(const ArchiverScope &) = delete;
  ArchiverScope &operator=(const ArchiverScope &) = delete;
  ~ArchiverScope() {
    if (archiver_) archiver_->Release();
  }
  TArchiver *get() const { return archiver_; }
  TArchiver *operator->() const { return archiver_; }

 private:
  TArchiver *archiver_;
};

inline CFStringRef CreateString(const std::string &utf8) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()),
                                 static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

inline std::string Utf8Of(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "<not a string>";
  CFStringRef string = static_cast<CFStringRef>(value);
  const CFRange all = CFRangeMake(0, CFStringGetLength(string));
  CFIndex used = 0;
  CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  std::string text(static_cast<size_t>(used), '\0');
  CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8 *>(text.data()), used,
                   nullptr);
  return text;
}

inline FSRef FileOf(const std::string &path) {
  CFOwned<CFStringRef> string(CreateString(path));
  FSRef file;
  TArchiverUnit::GetFileOfPath(string, file);
  return file;
}

inline bool IsNullFile(const FSRef &file) {
  static const FSRef zero{};
  return std::memcmp(&file, &zero, sizeof file) == 0;
}

// Takes over an object re-created from an archive when it is of the class
// asked for, and releases it otherwise.
template <typename T>
T *TakeAs(TObject *object) {
  T *typed = dynamic_cast<T *>(object);
  if (!typed && object) object->Release();
  return typed;
}
