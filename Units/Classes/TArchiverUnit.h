#pragma once

// The keyed archive: one dictionary per archived object, naming its class
// under "system.class", written to disk as an XML property list. Workspaces
// archives and desktop documents are files of this kind, so the layout and
// the value encodings are an interchange format, not a private one.

#include <Carbon/Files.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGGeometry.h>

#include <cstddef>
#include <cstdint>

#include "CGUtilities.h"
#include "ShortString.h"

// Keys of the archive layout.
inline constexpr const char *kArchiveClassKey = "system.class";
inline constexpr const char *kArchiveObjectsKey = "system.objects";
inline constexpr const char *kArchiveObjectPropertiesKey = "system.objectProperties";

class TArchiver {
 public:
  // Every constructor answers an archiver with a dictionary (empty when there
  // is nothing to read), owned by the caller and ended with Release.
  static TArchiver *Create();
  static TArchiver *CreateWithPath(CFStringRef path);
  // The path of the file reference (none when it names no file).
  static TArchiver *CreateWithFile(const FSRef &file);
  // Reads XML or binary property-list data; an empty dictionary when the data
  // does not parse or its root is not a dictionary.
  static TArchiver *CreateWithXMLData(CFDataRef data);
  // A mutable copy of the dictionary's top level: nested arrays and
  // dictionaries are shared with it.
  static TArchiver *CreateWithDictionary(CFDictionaryRef dictionary);
  void Release();

  void SetPath(CFStringRef path);
  CFStringRef GetPath() const { return path_; }
  // The reference of the file at the path; all zero when there is no path or
  // no such file.
  FSRef GetFile() const;

  // 0 written; -1 the write failed; -2 no XML data could be made (a value that
  // is no property-list value); -3 no path; kArchiveTooLarge: neither the
  // XML text nor the compact binary form fits in what Load (and every reader
  // of archives) takes, and nothing was written. The XML text is written
  // when it fits, else the binary form, which the readers take as well (see
  // WritePropertyListFile). The data always goes to a temporary file in the
  // same folder that replaces the old file, so a failed save never leaves a
  // damaged file behind; `atomically` is kept for callers that say which
  // behaviour they rely on.
  OSStatus Save(CFStringRef path, bool atomically);
  OSStatus Save(CFStringRef path) { return Save(path, false); }
  OSStatus Save(bool atomically) { return Save(path_, atomically); }
  OSStatus Save() { return Save(path_, false); }
  // -3 when the reference names no file.
  OSStatus Save(const FSRef &file);
  // Reads the file at the path: 0 read, -1 otherwise. A file that cannot be
  // read leaves the dictionary as it was; one that does not parse empties it.
  OSStatus Load();
  CFDataRef CopyXMLData() const;
  // What Save would write, kept in memory: the XML text, or the binary form
  // when the text would be too long to read back; nil when neither fits (or
  // the archive holds a value that is no property-list value).
  CFDataRef CopyFileData() const;

  CFMutableDictionaryRef CFType() const { return dictionary_; }
  void Show() const;
  void SetContext(void *context) { context_ = context; }
  void *GetContext() const { return context_; }

  // Values. A nil value leaves the key as it was.
  void SetValue(const ShortString &key, CFTypeRef value);
  void SetStringValue(const ShortString &key, const ShortString &text);
  void SetIntegerValue(const ShortString &key, int32_t value);
  void SetFloatValue(const ShortString &key, float value);
  void SetBooleanValue(const ShortString &key, bool value);
  void SetDataValue(const ShortString &key, size_t length, const void *bytes);
  // Two integers under key + ".location" and key + ".length", each the low 32
  // bits of the field.
  void SetRangeValue(const ShortString &key, CFRange range);
  // Geometry and colours as 32-bit reals under component keys: key + ".x" and
  // ".y"; ".width" and ".height"; ".origin" and ".size" of those; ".red",
  // ".green", ".blue" and ".alpha".
  void SetPointValue(const ShortString &key, CGPoint point);
  void SetSizeValue(const ShortString &key, CGSize size);
  void SetRectValue(const ShortString &key, CGRect rect);
  void SetColorValue(const ShortString &key, const ATSURGBAlphaColor &color);
  // Data holding the image encoded as one PNG image; nothing is stored for a
  // nil image or when the encoding does not finish.
  void SetImageValue(const ShortString &key, CGImageRef image);

  // Getters. A key that begins with "/" is a path through nested dictionaries
  // and arrays ("/workspaces/system.objects/0/system.class").
  CFTypeRef GetValue(const ShortString &key) const;
  CFTypeRef CopyValue(const ShortString &key) const;
  ShortString GetStringValue(const ShortString &key) const;
  CFStringRef CopyStringValue(const ShortString &key) const;
  CFMutableStringRef CopyMutableStringValue(const ShortString &key) const;
  // 0 (0.0) when missing or when the stored value does not convert exactly.
  int32_t GetIntegerValue(const ShortString &key) const;
  float GetFloatValue(const ShortString &key) const;
  // True when present and not the false value.
  bool GetBooleanValue(const ShortString &key) const;
  // Copies the stored bytes into the buffer when they fit in its capacity; a
  // missing value, a value of another kind or one longer than the capacity
  // reads False and leaves the buffer alone.
  bool GetDataValue(const ShortString &key, void *buffer, size_t capacity) const;
  CFRange GetRangeValue(const ShortString &key) const;
  // A missing component reads 0.
  CGPoint GetPointValue(const ShortString &key) const;
  CGSize GetSizeValue(const ShortString &key) const;
  CGRect GetRectValue(const ShortString &key) const;
  ATSURGBAlphaColor GetColorValue(const ShortString &key) const;
  // A new image decoded from the first image of the stored data, owned by the
  // caller; nil when missing, not data or not decodable.
  CGImageRef CopyImageValue(const ShortString &key) const;
  bool IsStringValue(const ShortString &key) const;
  bool IsNumberValue(const ShortString &key) const;
  bool IsDataValue(const ShortString &key) const;
  bool ContainsKey(const ShortString &key) const;
  void Remove(const ShortString &key);
  CFIndex Count() const;

  // Children.
  void SetArchive(const ShortString &key, TArchiver *archive);
  // False, and nothing appended, when "system.objects" holds something other
  // than an array.
  bool AppendArchive(TArchiver *archive);
  // A new archiver over the dictionary under the key, or at the index of
  // "system.objects"; nil when there is no dictionary there.
  TArchiver *CopyArchive(const ShortString &key) const;
  TArchiver *CopyArchive(CFIndex index) const;
  void SetIndexedValue(CFArrayRef array);
  CFArrayRef GetIndexedObjects() const;
  CFTypeRef GetIndexedValue(CFIndex index) const;
  // The last index of "system.objects", -1 when there is no such array.
  CFIndex Limit() const;
  void RemoveArchivedObjects();

 private:
  explicit TArchiver(CFMutableDictionaryRef dictionary) : dictionary_(dictionary) {}
  ~TArchiver();
  TArchiver(const TArchiver &) = delete;
  TArchiver &operator=(const TArchiver &) = delete;

  CFTypeRef GetPathValue(const ShortString &key) const;
  CFNumberRef GetNumber(const ShortString &key) const;

  CFMutableDictionaryRef dictionary_;
  void *context_ = nullptr;
  CFStringRef path_ = nullptr;
};

namespace TArchiverUnit {

// The property list in the data when its root is a dictionary, with mutable
// containers and leaves; nil otherwise. Owned by the caller.
CFMutableDictionaryRef CreateDictionaryFromData(CFDataRef data);
// XML property-list data of the value, or nil when it holds anything that is
// not a property-list value. Owned by the caller.
CFDataRef CreateXMLData(CFPropertyListRef value);
// What the writers answer for a file longer than maxLength, the most its
// reader takes (by default, what CreateDictionaryFromFile takes): nothing is
// written, so that the file on disk, which can be read, stays.
constexpr OSStatus kArchiveTooLarge = -4;

// Writes the data to the file at the path through a temporary file in the same
// folder; 0, kArchiveTooLarge, or the writer's error code (an errno value). The file is the
// program's own (an archive, a document, a list): a link in its place is
// followed only to a regular file of this user; any other is refused with a
// warning and left alone.
OSStatus WriteFile(CFStringRef path, CFDataRef data, size_t maxLength = kCFFileReadDefaultLimit);
// The same for the value, which its file's reader gets back whatever its
// size: its XML text, written as it is made (a large archive's text is never
// held whole), when the text fits in maxLength; else its binary form, which
// the readers take as well and which is far shorter for archives (their keys
// repeat in every object); else nothing. The text that passes the bound
// stops as it comes, and the binary form's length is known before it is
// made. Answers 0, kArchiveTooLarge
// (no form fits), the writer's error code, or -1 when the value holds
// anything that is not a property-list value (nothing is written then).
OSStatus WritePropertyListFile(CFStringRef path, CFPropertyListRef value,
                               size_t maxLength = kCFFileReadDefaultLimit);
// The bytes WritePropertyListFile would write, in memory; nil when no form
// fits or the value is no property list. Owned by the caller.
CFDataRef CreateFileData(CFPropertyListRef value, size_t maxLength = kCFFileReadDefaultLimit);
// The property list in the file at the path, as CreateDictionaryFromData
// reads it. Only a regular file of at most maxLength bytes is read. `opened`
// (when given) says whether the file could be read at all, and readError
// (when given) why not: an errno value as CFFileReadRegular answers it.
CFMutableDictionaryRef CreateDictionaryFromFile(CFStringRef path, bool *opened = nullptr,
                                                size_t maxLength = kCFFileReadDefaultLimit, int *readError = nullptr);
// The POSIX path of the file reference, or nil. Owned by the caller.
CFStringRef CopyPathOfFile(const FSRef &file);
// The reference of the item at the path; False (and an all-zero reference)
// when there is none.
bool GetFileOfPath(CFStringRef path, FSRef &file);

}  // namespace TArchiverUnit
