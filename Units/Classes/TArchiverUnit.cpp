/*
 * Keeps values and trees of objects in a property-list dictionary and moves them to and from
 * files. An archiver owns one mutable dictionary: setters turn values into Core Foundation
 * objects, and getters check the stored type and fall back to zero, empty or null. Files are
 * written as XML text, or in the binary form when the text exceeds the length bound. Objects nest
 * by placing a child's dictionary in its parent's, under a key or in the indexed array; the
 * allocation functions reverse this by reading the class name, allocating and decoding. Load
 * replaces the dictionary, so values borrowed from a getter need a retain to outlive it.
 */
#include "TArchiverUnit.h"

#include <CoreFoundation/CFFileWriting.h>
#include <Foundation/Diagnostics.h>
#include <cerrno>

#include <charconv>
#include <climits>
#include <cstring>
#include <vector>
#include <string_view>

#include "CFUtilities.h"
#include "TObjectUnit.h"

namespace {

CFStringRef Key(const ShortString &key) { return CFUtilities::CFSTR(key); }

// The null test comes first because CFGetTypeID can't take null.
bool IsOfType(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

CFMutableDictionaryRef CreateEmptyDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// A path element names an array index when it holds nothing but digits, "-"
// and "." (the empty element included, which reads as 0).
bool IsIndexElement(std::string_view element) {
  for (char c : element)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  return true;
}

// The integer at the start of the element; false when it is out of range.
bool ReadIndex(std::string_view element, long long &index) {
  // Stays 0 when no digits can be read, which gives "", "-" and "." the index 0. Only an overflow
  // is a failure: "1.5" reads as 1 because parsing stops at the point, while a number too big for
  // long long is refused.
  index = 0;
  const auto [end, error] = std::from_chars(element.data(), element.data() + element.size(), index);
  (void)end;
  return error != std::errc::result_out_of_range;
}

// One step of a path walk at an array: the entry at the element's index, or
// nil when the element is no index within the array.
CFTypeRef StepIntoArray(CFArrayRef array, std::string_view element) {
  long long index = 0;
  if (!IsIndexElement(element) || !ReadIndex(element, index)) return nullptr;
  // "-1" parses as a valid number, so negative values have to be turned away here.
  if (index < 0 || index >= CFArrayGetCount(array)) return nullptr;
  return CFArrayGetValueAtIndex(array, static_cast<CFIndex>(index));
}

// One step at a dictionary: the value under the element, or nil. Path
// elements are not interned: a path is read once, its keys are arbitrary.
CFTypeRef StepIntoDictionary(CFDictionaryRef dictionary, std::string_view element) {
  CFStringRef key = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(element.data()),
                                            static_cast<CFIndex>(element.size()), kCFStringEncodingUTF8, false);
  // Bytes that are not valid UTF-8 make no key and count as not found.
  if (!key) return nullptr;
  CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  // The value belongs to the dictionary, not to the key, so it stays valid after this release.
  CFRelease(key);
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading and writing property-list data

namespace TArchiverUnit {

// Gives an owned dictionary or null. Nested containers are made mutable too, which AppendArchive
// relies on when it adds to an array that came from a file.
CFMutableDictionaryRef CreateDictionaryFromData(CFDataRef data) {
  if (!data) return nullptr;
  CFErrorRef error = nullptr;
  CFPropertyListRef list =
      CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainersAndLeaves, nullptr, &error);
  if (error) CFRelease(error);
  if (!list) return nullptr;
  // A well-formed list whose top level is an array or a plain value is no archive.
  if (CFGetTypeID(list) != CFDictionaryGetTypeID()) {
    CFRelease(list);
    return nullptr;
  }
  return static_cast<CFMutableDictionaryRef>(const_cast<void *>(list));
}

CFDataRef CreateXMLData(CFPropertyListRef value) {
  if (!value) return nullptr;
  CFErrorRef error = nullptr;
  CFDataRef data = CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, &error);
  if (error) CFRelease(error);
  return data;
}

namespace {

// The path's bytes as the file system takes them; empty when it has none.
std::string FileSystemPath(CFStringRef path) {
  // The extra byte also keeps the buffer from being empty.
  std::vector<char> name(size_t(CFStringGetMaximumSizeOfFileSystemRepresentation(path)) + 1);
  if (!CFStringGetFileSystemRepresentation(path, name.data(), CFIndex(name.size()))) return std::string();
  return name.data();
}

// Writes what `produce` makes to the file at the path, unless it makes more
// than maxLength bytes, what the file's reader takes: what is written is
// read back.
OSStatus WriteArchiveFile(CFStringRef path, size_t maxLength,
                          const std::function<int(const CFFileWriteFunction &write)> &produce) {
  const std::string file = FileSystemPath(path);
  if (file.empty()) return -1;
  // The text past the bound is refused as it comes: the writer stops there.
  bool past = false;
  // The count is local to each call of the producer, so a repeated call would start again from
  // zero.
  const auto bounded = [&produce, &past, maxLength](const CFFileWriteFunction &write) {
    size_t written = 0;
    return produce([&](const void *bytes, size_t length) {
      // Compared by subtraction, which can't wrap because written never exceeds maxLength. With a
      // bound of 100 and 90 bytes written, a piece of 10 passes and one of 11 is refused.
      if (length > maxLength - written) {
        past = true;
        return EFBIG;
      }
      written += length;
      return write(bytes, length);
    });
  };
  // Archives are the program's own files, which the user may keep elsewhere
  // behind a link of their own; a link to anything else is left alone.
  const int error = CFFileWriteAtomically(file, bounded, kCFFileFollowLinkToOwnFile);
  if (CFFileWriteRefused(error)) diagnostics::Warning(file + " was not written: " + CFFileWriteErrorText(error));
  // The flag, not the error code, decides: the file system can answer EFBIG for reasons of its
  // own, and that must not read as an archive past the bound.
  return past ? kArchiveTooLarge : error;
}

}  // namespace

OSStatus WriteFile(CFStringRef path, CFDataRef data, size_t maxLength) {
  if (!path || !data) return -1;
  // Checked up front so that data too long never starts a file write.
  if (size_t(CFDataGetLength(data)) > maxLength) return kArchiveTooLarge;
  return WriteArchiveFile(path, maxLength, [data](const CFFileWriteFunction &write) {
    return write(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
  });
}

namespace {

// Returns the writer's code, 0 for success; the error object is released because callers use only
// the code.
int WriteXML(CFPropertyListRef value, const CFFileWriteFunction &write) {
  CFErrorRef error = nullptr;
  const int written = CFPropertyListWriteXML(value, write, &error);
  if (error) CFRelease(error);
  return written;
}

// The binary form is written only within the bound: past it, EFBIG before a
// byte is handed on.
int WriteBinary(CFPropertyListRef value, size_t maxLength, const CFFileWriteFunction &write) {
  CFErrorRef error = nullptr;
  const int written = CFPropertyListWriteBinary(value, maxLength, write, &error);
  if (error) CFRelease(error);
  return written;
}

}  // namespace

// Tries the XML text first and turns to the binary form only when the text passes the bound. Any
// other outcome, success or a failing disk, is returned as it is.
OSStatus WritePropertyListFile(CFStringRef path, CFPropertyListRef value, size_t maxLength) {
  if (!path || !value) return -1;
  const OSStatus text = WriteArchiveFile(path, maxLength, [value](const CFFileWriteFunction &write) {
    return WriteXML(value, write);
  });
  if (text != kArchiveTooLarge) return text;
  // Refused before a byte is written, when even this form is too long.
  bool refused = false;
  const OSStatus compact = WriteArchiveFile(path, maxLength, [&](const CFFileWriteFunction &write) {
    // Tells two kinds of EFBIG apart. If WriteBinary refuses before handing on a byte, the bounded
    // writer never sees the excess and would report a plain EFBIG, so this case is turned into
    // kArchiveTooLarge at the end. An EFBIG after bytes were handed on came from writing.
    bool handed = false;
    const int written = WriteBinary(value, maxLength, [&](const void *bytes, size_t length) {
      handed = true;
      return write(bytes, length);
    });
    refused = written == EFBIG && !handed;
    return written;
  });
  return refused ? kArchiveTooLarge : compact;
}

// The in-memory counterpart of WritePropertyListFile, with the same order of forms and the same
// bound. The caller owns the result; null means that neither form could be made within the bound.
CFDataRef CreateFileData(CFPropertyListRef value, size_t maxLength) {
  if (!value) return nullptr;
  std::vector<UInt8> bytes;
  const auto keep = [&bytes, maxLength](const void *piece, size_t length) {
    if (length > maxLength - bytes.size()) return EFBIG;
    bytes.insert(bytes.end(), static_cast<const UInt8 *>(piece), static_cast<const UInt8 *>(piece) + length);
    return 0;
  };
  int written = WriteXML(value, keep);
  if (written == EFBIG) {
    // Swapping with an empty vector frees the partial text before the second attempt and also sets
    // the size that keep measures against back to zero.
    std::vector<UInt8>().swap(bytes);
    written = WriteBinary(value, maxLength, keep);
  }
  if (written != 0) return nullptr;
  return CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
}

// The caller owns the result. A null result with opened true means that the file was read but
// holds no dictionary; with opened false it was not read, and readError says why.
CFMutableDictionaryRef CreateDictionaryFromFile(CFStringRef path, bool *opened, size_t maxLength, int *readError) {
  if (opened) *opened = false;
  // Stands for a null path or one without a file-system form, which return before any read.
  if (readError) *readError = ENOENT;
  if (!path) return nullptr;
  const std::string name = FileSystemPath(path);
  if (name.empty()) return nullptr;
  CFDataRef data = nullptr;
  const int error = CFFileReadRegular(name, maxLength, &data);
  if (readError) *readError = error;
  if (error) return nullptr;
  if (opened) *opened = true;
  CFMutableDictionaryRef dictionary = CreateDictionaryFromData(data);
  CFRelease(data);
  return dictionary;
}

// The caller releases the string; null when the reference has no path or the path is too long for
// the buffer.
CFStringRef CopyPathOfFile(const FSRef &file) {
  std::vector<UInt8> path(PATH_MAX + 1);
  if (FSRefMakePath(&file, path.data(), static_cast<UInt32>(path.size())) != noErr) return nullptr;
  return CFStringCreateWithBytes(nullptr, path.data(), static_cast<CFIndex>(std::strlen(reinterpret_cast<char *>(path.data()))),
                                 kCFStringEncodingUTF8, false);
}

bool GetFileOfPath(CFStringRef path, FSRef &file) {
  // Cleared here and again after a failed conversion, so the caller never sees a partly filled
  // reference.
  std::memset(&file, 0, sizeof file);
  if (!path) return false;
  std::vector<char> bytes(static_cast<size_t>(CFStringGetMaximumSizeOfFileSystemRepresentation(path)));
  if (bytes.empty() || !CFStringGetFileSystemRepresentation(path, bytes.data(), static_cast<CFIndex>(bytes.size())))
    return false;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(bytes.data()), &file, nullptr) == noErr) return true;
  std::memset(&file, 0, sizeof file);
  return false;
}

}  // namespace TArchiverUnit

// ---------------------------------------------------------------------------
// TArchiver: construction and persistence

TArchiver *TArchiver::Create() { return new TArchiver(CreateEmptyDictionary()); }

// Only records the path; nothing is read until Load.
TArchiver *TArchiver::CreateWithPath(CFStringRef path) {
  TArchiver *archiver = Create();
  archiver->SetPath(path);
  return archiver;
}

// When the reference has no path the archiver is still made, without one, and Load then fails with
// -1.
TArchiver *TArchiver::CreateWithFile(const FSRef &file) {
  TArchiver *archiver = Create();
  if (CFStringRef path = TArchiverUnit::CopyPathOfFile(file)) {
    archiver->SetPath(path);
    CFRelease(path);
  }
  return archiver;
}

// Unreadable data gives an empty archiver, not null. The new dictionary is handed over to the
// archiver without another retain.
TArchiver *TArchiver::CreateWithXMLData(CFDataRef data) {
  CFMutableDictionaryRef dictionary = TArchiverUnit::CreateDictionaryFromData(data);
  return new TArchiver(dictionary ? dictionary : CreateEmptyDictionary());
}

TArchiver *TArchiver::CreateWithDictionary(CFDictionaryRef dictionary) {
  if (!IsOfType(dictionary, CFDictionaryGetTypeID())) return Create();
  // The copy is shallow: nested dictionaries and arrays are shared with the source, so a change
  // made inside one shows in both.
  return new TArchiver(CFDictionaryCreateMutableCopy(nullptr, 0, dictionary));
}

TArchiver::~TArchiver() {
  // Never null: each factory supplies a dictionary and Load always puts another in its place. The
  // path is optional.
  CFRelease(dictionary_);
  if (path_) CFRelease(path_);
}

// Archivers are not reference counted: this deletes at once, so each has exactly one owner.
void TArchiver::Release() { delete this; }

void TArchiver::SetPath(CFStringRef path) {
  // Retained before the old path is released, so setting the current path again does not free it.
  if (path) CFRetain(path);
  if (path_) CFRelease(path_);
  path_ = path;
}

FSRef TArchiver::GetFile() const {
  FSRef file;
  TArchiverUnit::GetFileOfPath(path_, file);
  return file;
}

OSStatus TArchiver::Save(const FSRef &file) {
  CFStringRef path = TArchiverUnit::CopyPathOfFile(file);
  if (!path) return -3;
  const OSStatus result = Save(path);
  CFRelease(path);
  return result;
}

// Gives 0 on success, -3 without a path, -2 when the dictionary holds something a property list
// can't, kArchiveTooLarge when both forms pass the bound, and -1 for other write errors. The
// unnamed flag has no effect.
OSStatus TArchiver::Save(CFStringRef path, bool) {
  if (!path) return -3;
  // Written as it is made: a large archive's text is never held whole.
  if (!CFPropertyListIsValid(dictionary_, kCFPropertyListXMLFormat_v1_0)) return -2;
  const OSStatus status = TArchiverUnit::WritePropertyListFile(path, dictionary_);
  return status == 0 || status == TArchiverUnit::kArchiveTooLarge ? status : -1;
}

OSStatus TArchiver::Load() {
  bool opened = false;
  CFMutableDictionaryRef dictionary = TArchiverUnit::CreateDictionaryFromFile(path_, &opened);
  // An unread file leaves the present contents as they were.
  if (!opened) return -1;
  CFRelease(dictionary_);
  // A file that was read but holds no dictionary empties the archive and still gives -1, so after
  // a failure the old contents may or may not remain.
  dictionary_ = dictionary ? dictionary : CreateEmptyDictionary();
  return dictionary ? 0 : -1;
}

CFDataRef TArchiver::CopyXMLData() const { return TArchiverUnit::CreateXMLData(dictionary_); }

CFDataRef TArchiver::CopyFileData() const { return TArchiverUnit::CreateFileData(dictionary_); }

void TArchiver::Show() const { CFShow(dictionary_); }

// ---------------------------------------------------------------------------
// TArchiver: values

void TArchiver::SetValue(const ShortString &key, CFTypeRef value) {
  // A null value leaves an existing entry in place; use Remove to delete one. The dictionary
  // retains what it stores, which is why the typed setters release their own reference afterwards.
  if (value) CFDictionarySetValue(dictionary_, Key(key), value);
}

void TArchiver::SetStringValue(const ShortString &key, const ShortString &text) {
  SetValue(key, CFUtilities::CFSTR(text));
}

void TArchiver::SetIntegerValue(const ShortString &key, int32_t value) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
  SetValue(key, number);
  CFRelease(number);
}

void TArchiver::SetFloatValue(const ShortString &key, float value) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberFloat32Type, &value);
  SetValue(key, number);
  CFRelease(number);
}

void TArchiver::SetBooleanValue(const ShortString &key, bool value) {
  SetValue(key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

void TArchiver::SetDataValue(const ShortString &key, size_t length, const void *bytes) {
  // Null bytes with length 0 store empty data; null bytes with a length are ignored and an earlier
  // value stays.
  if (!bytes && length) return;
  CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
  SetValue(key, data);
  CFRelease(data);
}

// Stored as PNG data. An image that can't be encoded leaves the entry unchanged.
void TArchiver::SetImageValue(const ShortString &key, CGImageRef image) {
  if (!image) return;
  CFDataRef data = CGUtilities::CGImageCopyData(image, CFSTR("public.png"));
  if (!data) return;
  SetValue(key, data);
  CFRelease(data);
}

// Both parts are stored as 32-bit integers, so they have to fit that range.
void TArchiver::SetRangeValue(const ShortString &key, CFRange range) {
  SetIntegerValue(key + ".location", static_cast<int32_t>(range.location));
  SetIntegerValue(key + ".length", static_cast<int32_t>(range.length));
}

void TArchiver::SetPointValue(const ShortString &key, CGPoint point) {
  SetFloatValue(key + ".x", static_cast<float>(point.x));
  SetFloatValue(key + ".y", static_cast<float>(point.y));
}

void TArchiver::SetSizeValue(const ShortString &key, CGSize size) {
  SetFloatValue(key + ".width", static_cast<float>(size.width));
  SetFloatValue(key + ".height", static_cast<float>(size.height));
}

// Suffixes add up: the key "frame" is stored as "frame.origin.x", "frame.origin.y",
// "frame.size.width" and "frame.size.height", and nothing is stored under "frame" itself.
void TArchiver::SetRectValue(const ShortString &key, CGRect rect) {
  SetPointValue(key + ".origin", rect.origin);
  SetSizeValue(key + ".size", rect.size);
}

void TArchiver::SetColorValue(const ShortString &key, const ATSURGBAlphaColor &color) {
  SetFloatValue(key + ".red", color.red);
  SetFloatValue(key + ".green", color.green);
  SetFloatValue(key + ".blue", color.blue);
  SetFloatValue(key + ".alpha", color.alpha);
}

CFTypeRef TArchiver::GetValue(const ShortString &key) const {
  // Positions count from 1, so this tests the first character. Only reads through GetValue follow
  // paths; the setters, ContainsKey and Remove take such a key literally. The result is borrowed
  // from the archive.
  if (key.at(1) == '/') return GetPathValue(key);
  return CFDictionaryGetValue(dictionary_, Key(key));
}

// Walks nested dictionaries and arrays. Elements that a dictionary does not
// hold are skipped; an element that is no index within an array ends the walk.
// A plain value met on the way is the answer unless a later element finds
// another; the last element's value is the answer whatever its kind.
CFTypeRef TArchiver::GetPathValue(const ShortString &key) const {
  const std::string_view text = key.view();
  if (CFDictionaryGetCount(dictionary_) == 0) return nullptr;
  CFTypeRef place = dictionary_;
  CFTypeRef result = nullptr;
  size_t start = 0;
  // For "/items/2/name" the leading slash gives an empty first element, which is skipped unless
  // the root has an empty key. "items" then moves place to the array, "2" to its third entry, and
  // "name" gives the result.
  while (true) {
    const size_t slash = text.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view element = text.substr(start, last ? std::string_view::npos : slash - start);
    CFTypeRef found = nullptr;
    if (IsOfType(place, CFArrayGetTypeID())) {
      found = StepIntoArray(static_cast<CFArrayRef>(place), element);
      if (!found) break;
    } else if (IsOfType(place, CFDictionaryGetTypeID())) {
      found = StepIntoDictionary(static_cast<CFDictionaryRef>(place), element);
    }
    if (found) {
      // Only a container moves place. With "/a/b" where a holds a number, the walk stays in the
      // same dictionary and looks for b there; if b is missing, a's number is the answer.
      if (last || !(IsOfType(found, CFArrayGetTypeID()) || IsOfType(found, CFDictionaryGetTypeID())))
        result = found;
      else
        place = found;
    }
    if (last) break;
    start = slash + 1;
  }
  return result;
}

CGImageRef TArchiver::CopyImageValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFDataGetTypeID())) return nullptr;
  return CGUtilities::CGImageCreateWithData(static_cast<CFDataRef>(value));
}

CFTypeRef TArchiver::CopyValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  return value ? CFRetain(value) : nullptr;
}

// A missing value or one of another type reads as an empty string, so the two can't be told from a
// stored empty string; IsStringValue can.
ShortString TArchiver::GetStringValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFStringGetTypeID())) return {};
  return CFUtilities::PCFStr(static_cast<CFStringRef>(value));
}

// The caller owns the copy; null when the value is no string.
CFStringRef TArchiver::CopyStringValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFStringGetTypeID())) return nullptr;
  return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
}

CFMutableStringRef TArchiver::CopyMutableStringValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFStringGetTypeID())) return nullptr;
  return CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(value));
}

// A CFBoolean has a type of its own, so a value stored with SetBooleanValue is no number here and
// reads as 0 through the integer and float getters.
CFNumberRef TArchiver::GetNumber(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  return IsOfType(value, CFNumberGetTypeID()) ? static_cast<CFNumberRef>(value) : nullptr;
}

int32_t TArchiver::GetIntegerValue(const ShortString &key) const {
  CFNumberRef number = GetNumber(key);
  int32_t value = 0;
  // CFNumberGetValue can leave an approximation in value when it reports failure, so 0 is returned
  // explicitly.
  if (!number || !CFNumberGetValue(number, kCFNumberSInt32Type, &value)) return 0;
  return value;
}

float TArchiver::GetFloatValue(const ShortString &key) const {
  CFNumberRef number = GetNumber(key);
  float value = 0;
  if (!number || !CFNumberGetValue(number, kCFNumberFloat32Type, &value)) return 0;
  return value;
}

bool TArchiver::GetBooleanValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  // Comparing pointers is enough because kCFBooleanFalse is a single shared object. Any other
  // stored value reads as true, the number 0 included; a missing one reads as false.
  return value && value != kCFBooleanFalse;
}

// Copies the whole data or nothing, and does not report the length. With a capacity of 16 and 12
// stored bytes, 12 are copied, the last 4 keep their contents and the answer is true; with 20
// stored bytes the buffer is untouched and the answer is false.
bool TArchiver::GetDataValue(const ShortString &key, void *buffer, size_t capacity) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFDataGetTypeID())) return false;
  CFDataRef data = static_cast<CFDataRef>(value);
  const size_t length = static_cast<size_t>(CFDataGetLength(data));
  if (length > capacity) return false;
  // Skipped for empty data, so a null buffer is fine then.
  if (length) CFDataGetBytes(data, CFRangeMake(0, static_cast<CFIndex>(length)), static_cast<UInt8 *>(buffer));
  return true;
}

// Like the point, size, rect and color getters, this reads each part on its own: a missing part
// gives 0, so a value never stored can't be told from one made of zeros.
CFRange TArchiver::GetRangeValue(const ShortString &key) const {
  return CFRangeMake(GetIntegerValue(key + ".location"), GetIntegerValue(key + ".length"));
}

CGPoint TArchiver::GetPointValue(const ShortString &key) const {
  return CGPointMake(GetFloatValue(key + ".x"), GetFloatValue(key + ".y"));
}

CGSize TArchiver::GetSizeValue(const ShortString &key) const {
  return CGSizeMake(GetFloatValue(key + ".width"), GetFloatValue(key + ".height"));
}

CGRect TArchiver::GetRectValue(const ShortString &key) const {
  return CGRect{GetPointValue(key + ".origin"), GetSizeValue(key + ".size")};
}

ATSURGBAlphaColor TArchiver::GetColorValue(const ShortString &key) const {
  return ATSURGBAlphaColor{GetFloatValue(key + ".red"), GetFloatValue(key + ".green"), GetFloatValue(key + ".blue"),
                           GetFloatValue(key + ".alpha")};
}

bool TArchiver::IsStringValue(const ShortString &key) const {
  return IsOfType(GetValue(key), CFStringGetTypeID());
}

bool TArchiver::IsNumberValue(const ShortString &key) const {
  return IsOfType(GetValue(key), CFNumberGetTypeID());
}

bool TArchiver::IsDataValue(const ShortString &key) const { return IsOfType(GetValue(key), CFDataGetTypeID()); }

// For a composite value ask for one of its parts, such as "frame.origin.x".
bool TArchiver::ContainsKey(const ShortString &key) const { return CFDictionaryContainsKey(dictionary_, Key(key)); }

void TArchiver::Remove(const ShortString &key) { CFDictionaryRemoveValue(dictionary_, Key(key)); }

CFIndex TArchiver::Count() const { return CFDictionaryGetCount(dictionary_); }

// ---------------------------------------------------------------------------
// TArchiver: children

void TArchiver::SetArchive(const ShortString &key, TArchiver *archive) {
  // The child's dictionary is retained, not copied: the child archiver may be released afterwards,
  // but while it lives its changes also show in this archive, until a Load gives it another
  // dictionary.
  if (archive) SetValue(key, archive->dictionary_);
}

// Adds the child at the end of the indexed array, which is made on first use. If the key holds
// something other than an array, nothing is changed and the answer is false.
bool TArchiver::AppendArchive(TArchiver *archive) {
  if (!archive) return false;
  CFStringRef key = Key(kArchiveObjectsKey);
  CFTypeRef objects = CFDictionaryGetValue(dictionary_, key);
  if (!objects) {
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFDictionarySetValue(dictionary_, key, array);
    // The dictionary now holds the array, so the pointer stays valid after this release.
    CFRelease(array);
    objects = array;
  }
  if (!IsOfType(objects, CFArrayGetTypeID())) return false;
  // The cast needs an array that really is mutable. Those made above and those read from data are;
  // one given to SetIndexedValue has to be mutable as well if archives are to be appended later.
  CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void *>(objects)), archive->dictionary_);
  return true;
}

// The caller releases the new archiver. Its top level is a copy, so setting values there does not
// reach this archive, while containers further down are shared.
TArchiver *TArchiver::CopyArchive(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFDictionaryGetTypeID())) return nullptr;
  TArchiver *archive = CreateWithDictionary(static_cast<CFDictionaryRef>(value));
  // Passed on so that decoding a child sees the same context as its parent.
  archive->context_ = context_;
  return archive;
}

TArchiver *TArchiver::CopyArchive(CFIndex index) const {
  CFTypeRef value = GetIndexedValue(index);
  if (!IsOfType(value, CFDictionaryGetTypeID())) return nullptr;
  TArchiver *archive = CreateWithDictionary(static_cast<CFDictionaryRef>(value));
  archive->context_ = context_;
  return archive;
}

// Replaces the whole list of indexed objects; a null array leaves it as it was.
void TArchiver::SetIndexedValue(CFArrayRef array) { SetValue(kArchiveObjectsKey, array); }

CFArrayRef TArchiver::GetIndexedObjects() const {
  CFTypeRef value = CFDictionaryGetValue(dictionary_, Key(kArchiveObjectsKey));
  return IsOfType(value, CFArrayGetTypeID()) ? static_cast<CFArrayRef>(value) : nullptr;
}

CFTypeRef TArchiver::GetIndexedValue(CFIndex index) const {
  CFArrayRef objects = GetIndexedObjects();
  if (!objects || index < 0 || index >= CFArrayGetCount(objects)) return nullptr;
  return CFArrayGetValueAtIndex(objects, index);
}

// The last valid index, not the count: 2 for three objects and -1 for none, so a loop runs from 0
// to Limit() inclusive.
CFIndex TArchiver::Limit() const {
  CFArrayRef objects = GetIndexedObjects();
  return objects ? CFArrayGetCount(objects) - 1 : -1;
}

void TArchiver::RemoveArchivedObjects() { Remove(kArchiveObjectsKey); }

// ---------------------------------------------------------------------------
// TObject's archive operations

void TObject::EncodeData(TArchiver *archiver) {
  // Recreate finds the class by this entry; without it the archive can't be turned back into an
  // object.
  archiver->SetStringValue(kArchiveClassKey, ClassName());
  if (GetObjectPropertiesArchivable() && GetPropertyStore()) {
    // A snapshot: later property changes do not reach an archive already made.
    CFDictionaryRef properties = CFDictionaryCreateCopy(nullptr, GetPropertyStore());
    archiver->SetValue(kArchiveObjectPropertiesKey, properties);
    CFRelease(properties);
  }
}

void TObject::DecodeData(TArchiver *archiver) {
  CFTypeRef properties = archiver->GetValue(kArchiveObjectPropertiesKey);
  // An archive without properties leaves the object's present store alone.
  if (IsOfType(properties, CFDictionaryGetTypeID())) SetPropertyStore(static_cast<CFDictionaryRef>(properties));
}

// The caller releases the archiver.
TArchiver *TObject::CopyArchive() {
  TArchiver *archiver = TArchiver::Create();
  EncodeData(archiver);
  return archiver;
}

void TObject::ArchiveObject(TArchiver *archiver, const ShortString &key) {
  // An object that does not allow archiving is left out silently, and the parent gets no entry for
  // it.
  if (!archiver || !AllowArchiving()) return;
  TArchiver *archive = CopyArchive();
  archiver->SetArchive(key, archive);
  // The parent's dictionary retains the child's, so only the archiver around it goes away.
  archive->Release();
}

void TObject::ArchiveObject(TArchiver *archiver) {
  if (!archiver || !AllowArchiving()) return;
  TArchiver *archive = CopyArchive();
  archiver->AppendArchive(archive);
  archive->Release();
}

CFDataRef TObject::GetArchivedData() {
  TArchiver *archive = CopyArchive();
  CFDataRef data = archive->CopyXMLData();
  archive->Release();
  // Autoreleased: a caller that keeps the data has to retain it.
  return static_cast<CFDataRef>(TObjectUnit::CFAutorelease(data));
}

// ---------------------------------------------------------------------------
// Re-creating objects from archives

namespace TObjectUnit {

namespace {

// The class named under "system.class", allocated, decoded and initialized.
// An archive that names no registered class gives nil: there is no object to
// decode into.
TObject *Recreate(TArchiver *archiver, void *parameters) {
  TObject *object = AllocateClass(archiver->GetStringValue(kArchiveClassKey));
  if (!object) return nullptr;
  object->DecodeAndInitializeFromArchive(archiver, parameters);
  return object;
}

// Takes over the archiver and releases it whatever the outcome. A null archiver, which CopyArchive
// gives for a missing or unsuitable entry, passes through as null.
TObject *RecreateAndRelease(TArchiver *archiver, void *parameters) {
  if (!archiver) return nullptr;
  TObject *object = Recreate(archiver, parameters);
  archiver->Release();
  return object;
}

}  // namespace

TObject *AllocateFromArchive(TArchiver *archiver, void *parameters) {
  return archiver ? Recreate(archiver, parameters) : nullptr;
}

TObject *AllocateFromArchive(TArchiver *archiver, const ShortString &key, void *parameters) {
  return archiver ? RecreateAndRelease(archiver->CopyArchive(key), parameters) : nullptr;
}

namespace {
// A running total for each thread. Nothing here sets it back to 0, so a caller compares the values
// before and after its own work: 3 before and 5 after means 2 left out.
thread_local CFIndex entriesLeftOut = 0;
}

void NoteEntriesLeftOut(CFIndex count) { entriesLeftOut += count; }

CFIndex EntriesLeftOut() { return entriesLeftOut; }

TObject *AllocateFromArchive(TArchiver *archiver, CFIndex index, void *parameters) {
  return archiver ? RecreateAndRelease(archiver->CopyArchive(index), parameters) : nullptr;
}

// A dictionary under the key is re-created as a child archive. Otherwise kArchiveClassKey asks for
// the file's top level itself, and any other key gives null. The error reports only the loading,
// so null with error 0 means that the key or the class did not lead to an object.
TObject *AllocateFromArchive(const FSRef &file, const ShortString &key, void *parameters, OSStatus &error) {
  TArchiver *archiver = TArchiver::CreateWithFile(file);
  error = archiver->Load();
  TObject *object = nullptr;
  if (error == 0) {
    if (IsOfType(archiver->GetValue(key), CFDictionaryGetTypeID()))
      object = AllocateFromArchive(archiver, key, parameters);
    else if (key == kArchiveClassKey)
      object = Recreate(archiver, parameters);
  }
  archiver->Release();
  return object;
}

// A null argument or one that is no dictionary becomes an empty archive, which names no class.
TObject *AllocateFromDictionary(CFDictionaryRef dictionary, void *parameters) {
  return RecreateAndRelease(TArchiver::CreateWithDictionary(dictionary), parameters);
}

TObject *AllocateFromXMLData(CFDataRef data, void *parameters) {
  return RecreateAndRelease(TArchiver::CreateWithXMLData(data), parameters);
}

}  // namespace TObjectUnit
