/*
 * Stores and reads strings, integers, booleans and raw data as resources in one resource file,
 * keyed by type and id or by type and name. The setters go through Write, which overwrites a
 * resource that Find returns or adds a new one; the getters look a handle up and pass it to Read,
 * which copies and releases it. Open must succeed first and Close ends the session. Lookups use
 * the Get1 calls, which search only the current resource file. The typed getters and setters leave
 * their result in error_ and mirror it in CarbonUtilities::Err.
 */
#include "TBinaryResourceUnit.h"

#include <Foundation/Diagnostics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CFUtilities.h"
#include "CarbonUtilities.h"

TOBJECT_IMPLEMENT(TBinaryResource)

namespace {

constexpr ResType kUTF8TextType = FOUR_CHAR_CODE("utf8");

// The resource name of a short string: Mac Roman as the format expects, or
// the UTF-8 bytes when Mac Roman cannot hold the text.
void ResourceName(const ShortString &name, Str255 out) {
  // A zero length byte makes an empty Pascal string, so AddResource adds the resource without a
  // name.
  out[0] = 0;
  if (name.empty()) return;
  CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(name.data()), name.length(),
                                             kCFStringEncodingUTF8, false);
  // The length byte counts encoded bytes. An accented e fits Mac Roman and gives length 1,
  // although it takes two bytes in UTF-8; a Chinese character does not fit and is stored as its
  // three UTF-8 bytes.
  const bool roman = text && CFStringGetPascalString(text, out, 256, kCFStringEncodingMacRoman);
  if (text) CFRelease(text);
  if (!roman) {
    out[0] = UInt8(name.length());
    std::memcpy(out + 1, name.data(), name.length());
  }
}

}  // namespace

TBinaryResource *TBinaryResource::Create(const FSRef &file, OSErr &error) {
  TBinaryResource *object = new TBinaryResource();
  // The object is returned even when opening failed, so the caller must check error and still owns
  // the object.
  error = object->Open(file);
  object->Initialize();
  return object;
}

OSErr TBinaryResource::Open(const FSRef &file) {
  file_ = file;
  FSRef parent{};
  HFSUniStr255 name{};
  // Gets the parent folder and Unicode name that FSCreateResourceFile needs below, and fills spec_
  // on the way.
  FSGetCatalogInfo(&file_, kFSCatInfoNone, nullptr, &name, &spec_, &parent);

  ResFileRefNum open = 0;
  if (FSResourceFileAlreadyOpen(&file_, nullptr, &open)) {
    // Someone else opened it: count our open, so that our Close leaves it
    // open for them, and leave the current file as it is.
    previousResourceFile_ = CurResFile();
    if (FSOpenResourceFile(&file_, 0, nullptr, fsRdWrPerm, &resourceFile_) != noErr) return ResError();
    // Opening makes the file current, so the earlier choice is put back.
    UseResFile(previousResourceFile_);
    foundOpen_ = true;
    return noErr;
  }
  const OSErr created = FSCreateResourceFile(&parent, name.length, name.unicode, kFSCatInfoNone, nullptr, 0,
                                             nullptr, nullptr, nullptr);
  // A failure, such as the file already existing, is only logged; the result of the open below
  // decides.
  if (created != noErr) diagnostics::OutputFormat("FSCreateResourceFile: %d", created);
  // Must be read before the open, which makes the new file current. On success that file stays
  // current until Close.
  previousResourceFile_ = CurResFile();
  // A local variable, so that a failed open leaves resourceFile_ unchanged.
  ResFileRefNum opened = 0;
  const OSErr err = FSOpenResourceFile(&file_, 0, nullptr, fsRdWrPerm, &opened);
  if (err != noErr) {
    UseResFile(previousResourceFile_);
    return err;
  }
  resourceFile_ = opened;
  foundOpen_ = false;
  return noErr;
}

void TBinaryResource::Close() {
  // Makes a second Close, or one after a failed first Open, do nothing.
  if (resourceFile_ <= 0) return;
  CloseResFile(resourceFile_);
  resourceFile_ = 0;
  // Only an open that left our file current has a previous file to restore.
  if (!foundOpen_) UseResFile(previousResourceFile_);
  foundOpen_ = false;
}

// Writes changed resources to disk while the file stays open. Until this or Close, a write may
// exist only in memory.
void TBinaryResource::Update() {
  if (resourceFile_ > 0) UpdateResFile(resourceFile_);
}

void TBinaryResource::Synchronize() { Update(); }

// ---------------------------------------------------------------------------
// Low-level operations

Handle TBinaryResource::Find(ResType type, ResID id, const ShortString &name) {
  // A name takes precedence and the id is then ignored. Without a name an id of 0 means none was
  // given, so nothing is found and Write adds a resource under a new id.
  if (!name.empty()) {
    Str255 pascal;
    ResourceName(name, pascal);
    return Get1NamedResource(type, pascal);
  }
  return id != 0 ? Get1Resource(type, id) : nullptr;
}

OSErr TBinaryResource::Write(const void *data, size_t size, ResType type, ResID id, const ShortString &name) {
  // By name for named values, by type and id otherwise, so that a second id
  // of a type gets a resource of its own.
  Handle resource = Find(type, id, name);
  if (!resource) {
    Handle fresh = NewHandle(Size(size));
    if (!fresh) return MemError();
    if (size) std::memcpy(*fresh, data, size);
    // Reached for a new named value or an unnumbered one; Unique1ID picks an id not yet used for
    // this type in the current file.
    if (id == 0) id = Unique1ID(type);
    Str255 pascal;
    ResourceName(name, pascal);
    AddResource(fresh, type, id, pascal);
    const OSErr err = ResError();
    // Ownership depends on the result. If AddResource failed, the handle is still ours to dispose
    // of; otherwise it belongs to the Resource Manager. ReleaseResource keeps a resource marked as
    // changed in memory, so the new data still reaches the file.
    if (err != noErr) DisposeHandle(fresh);
    else ReleaseResource(fresh);
    return err;
  }
  OSErr err = noErr;
  if (GetResourceSizeOnDisk(resource) != long(size)) {
    SetHandleSize(resource, Size(size));
    err = MemError();
  }
  if (err == noErr) {
    if (size) std::memcpy(*resource, data, size);
    ChangedResource(resource);
    err = ResError();
  }
  ReleaseResource(resource);
  return err;
}

OSErr TBinaryResource::Read(Handle resource, size_t size, void *buffer, long &actualSize) {
  // A lookup can give nil while ResError reports no error, so a missing resource becomes
  // resNotFound. No other Resource Manager call may come between the lookup and this line, or its
  // error would be read instead.
  if (!resource) return ResError() != noErr ? ResError() : OSErr(resNotFound);
  actualSize = GetResourceSizeOnDisk(resource);
  const size_t held = size_t(GetHandleSize(resource));
  // A size of 0 asks for everything held, otherwise the smaller amount is copied. A 10-byte
  // resource read with size 4 yields 4 bytes, while actualSize comes from the size on disk and can
  // be larger than the copy.
  const size_t count = size == 0 ? held : std::min(size, held);
  if (buffer && count) std::memcpy(buffer, *resource, count);
  ReleaseResource(resource);
  return noErr;
}

OSErr TBinaryResource::GetIndexed(ResType type, ResID id, size_t size, void *buffer, long &actualSize) {
  return Read(Get1Resource(type, id), size, buffer, actualSize);
}

OSErr TBinaryResource::GetNamed(ResType type, const ShortString &name, size_t size, void *buffer, long &actualSize) {
  Str255 pascal;
  ResourceName(name, pascal);
  return Read(Get1NamedResource(type, pascal), size, buffer, actualSize);
}

// Returns a separate block that the caller frees with DisposePtr, or nil when there is no resource
// or no memory. The resource is released in both cases where it exists, and error_ is not touched.
Ptr TBinaryResource::CopyHandle(Handle resource) {
  if (!resource) return nullptr;
  const Size size = GetHandleSize(resource);
  Ptr copy = NewPtr(size);
  if (copy && size) std::memcpy(copy, *resource, size_t(size));
  ReleaseResource(resource);
  return copy;
}

Ptr TBinaryResource::CopyIndexed(ResType type, ResID id) { return CopyHandle(Get1Resource(type, id)); }

Ptr TBinaryResource::CopyNamed(ResType type, const ShortString &name) {
  Str255 pascal;
  ResourceName(name, pascal);
  return CopyHandle(Get1NamedResource(type, pascal));
}

OSErr TBinaryResource::Remove(Handle resource) {
  if (!resource) return ResError();
  // Takes the entry out of the resource map but does not free its memory, which is why
  // DisposeHandle follows rather than ReleaseResource.
  RemoveResource(resource);
  const OSErr err = ResError();
  DisposeHandle(resource);
  return err;
}

OSErr TBinaryResource::Remove(ResType type, ResID id) { return Remove(Get1Resource(type, id)); }

OSErr TBinaryResource::RemoveNamed(ResType type, const ShortString &name) {
  Str255 pascal;
  ResourceName(name, pascal);
  return Remove(Get1NamedResource(type, pascal));
}

OSErr TBinaryResource::RemoveAll(ResType type) {
  OSErr err = noErr;
  // Counts down because a removal shifts the later indexes. Going up through three resources,
  // removing 1 would turn the old 2 into 1, and index 2 would then hit the old 3.
  for (ResourceIndex i = Count1Resources(type); i >= 1; --i) err = Remove(Get1IndResource(type, i));
  return err;
}

// ---------------------------------------------------------------------------
// Values by type and id

void TBinaryResource::SetStringValue(ResType type, ResID id, const ShortString &value) {
  // Writes the characters alone, with no length byte or terminator; the resource's size gives the
  // length.
  error_ = Write(value.data(), size_t(value.length()), type, id, ShortString());
  CarbonUtilities::Err = error_;
}

void TBinaryResource::SetStringValue(ResType type, ResID id, CFStringRef value) {
  // Only the utf8 type keeps the full Unicode text; the other types are written as Mac Roman.
  const CFStringEncoding encoding = type == kUTF8TextType ? kCFStringEncodingUTF8 : kCFStringEncodingMacRoman;
  char *bytes = CFUtilities::CFStringCopyCString(value, encoding);
  // Nothing is written in this case, and error_ keeps the result of an earlier call.
  if (!bytes) return;
  // strlen leaves the terminator out of the resource and would end the text at an embedded zero
  // character.
  error_ = Write(bytes, std::strlen(bytes), type, id, ShortString());
  CarbonUtilities::Err = error_;
  std::free(bytes);
}

void TBinaryResource::SetIntegerValue(ResType type, ResID id, int32_t value) {
  // The four bytes are passed on as they lie in memory, in the byte order of the machine.
  error_ = Write(&value, sizeof value, type, id, ShortString());
  CarbonUtilities::Err = error_;
}

void TBinaryResource::SetBooleanValue(ResType type, ResID id, bool value) {
  // Normalised to one byte of 1 or 0; the getter takes any nonzero byte as true.
  const UInt8 byte = value ? 1 : 0;
  error_ = Write(&byte, 1, type, id, ShortString());
  CarbonUtilities::Err = error_;
}

void TBinaryResource::SetDataValue(ResType type, ResID id, const void *data, size_t size) {
  error_ = Write(data, size, type, id, ShortString());
  CarbonUtilities::Err = error_;
}

void TBinaryResource::SetDataValue(ResType type, ResID id, CFDataRef data) {
  if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return;
  error_ = Write(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), type, id, ShortString());
  CarbonUtilities::Err = error_;
}

ShortString TBinaryResource::GetStringValue(ResType type, ResID id) {
  char buffer[ShortString::kCapacity];
  long actual = 0;
  error_ = GetIndexed(type, id, sizeof buffer, buffer, actual);
  CarbonUtilities::Err = error_;
  if (error_ != noErr) return ShortString();
  // The reported size can exceed the buffer, since Read copies no more than was asked for, and can
  // be negative when the size lookup fails. The clamp keeps the length within the buffer; a longer
  // resource reads cut. The bytes are not converted from Mac Roman.
  return ShortString(std::string_view(buffer, size_t(std::clamp<long>(actual, 0, sizeof buffer))));
}

int32_t TBinaryResource::GetIntegerValue(ResType type, ResID id) {
  // Starts at 0 because a resource shorter than four bytes fills only the first of them. A result
  // of 0 can also mean failure, which error_ tells apart.
  int32_t value = 0;
  long actual = 0;
  error_ = GetIndexed(type, id, sizeof value, &value, actual);
  CarbonUtilities::Err = error_;
  return error_ == noErr ? value : 0;
}

bool TBinaryResource::GetBooleanValue(ResType type, ResID id) {
  UInt8 value = 0;
  long actual = 0;
  error_ = GetIndexed(type, id, 1, &value, actual);
  CarbonUtilities::Err = error_;
  return error_ == noErr && value != 0;
}

void TBinaryResource::GetDataValue(ResType type, ResID id, void *buffer, size_t size) {
  // A size of 0 must stop here, since Read would take it as a request for the whole resource.
  if (!buffer || size == 0) return;
  long actual = 0;
  // Clears what the resource does not fill: 3 bytes read into a buffer of 8 leave five zeros, and
  // a failed read leaves only zeros.
  std::memset(buffer, 0, size);
  error_ = GetIndexed(type, id, size, buffer, actual);
  CarbonUtilities::Err = error_;
}

// ---------------------------------------------------------------------------
// Named values

bool TBinaryResource::ContainsValue(const ShortString &name, ResType type) {
  Str255 pascal;
  ResourceName(name, pascal);
  Handle resource = Get1NamedResource(type, pascal);
  if (!resource) return false;
  // The lookup may have loaded the data, which is not needed for the answer. error_ stays as it
  // was.
  ReleaseResource(resource);
  return true;
}

void TBinaryResource::SetStringValue(const ShortString &name, const ShortString &value) {
  // Named values pass id 0, so a new name gets an id from Unique1ID, while an existing resource is
  // overwritten and keeps its own.
  error_ = Write(value.data(), size_t(value.length()), kStringType, 0, name);
  CarbonUtilities::Err = error_;
}

void TBinaryResource::SetIntegerValue(const ShortString &name, int32_t value) {
  error_ = Write(&value, sizeof value, kIntegerType, 0, name);
  CarbonUtilities::Err = error_;
}

void TBinaryResource::SetBooleanValue(const ShortString &name, bool value) {
  const UInt8 byte = value ? 1 : 0;
  error_ = Write(&byte, 1, kBooleanType, 0, name);
  CarbonUtilities::Err = error_;
}

void TBinaryResource::SetDataValue(const ShortString &name, const void *data, size_t size) {
  error_ = Write(data, size, kDataType, 0, name);
  CarbonUtilities::Err = error_;
}

ShortString TBinaryResource::GetStringValue(const ShortString &name) {
  char buffer[ShortString::kCapacity];
  long actual = 0;
  error_ = GetNamed(kStringType, name, sizeof buffer, buffer, actual);
  CarbonUtilities::Err = error_;
  if (error_ != noErr) return ShortString();
  return ShortString(std::string_view(buffer, size_t(std::clamp<long>(actual, 0, sizeof buffer))));
}

int32_t TBinaryResource::GetIntegerValue(const ShortString &name) {
  int32_t value = 0;
  long actual = 0;
  error_ = GetNamed(kIntegerType, name, sizeof value, &value, actual);
  CarbonUtilities::Err = error_;
  return error_ == noErr ? value : 0;
}

bool TBinaryResource::GetBooleanValue(const ShortString &name) {
  UInt8 value = 0;
  long actual = 0;
  error_ = GetNamed(kBooleanType, name, 1, &value, actual);
  // An empty resource copies nothing and leaves the initial 0, so it reads false without an error.
  CarbonUtilities::Err = error_;
  return error_ == noErr && value != 0;
}

void TBinaryResource::GetDataValue(const ShortString &name, void *buffer, size_t size) {
  // The same guard as in the version by id: size 0 would ask Read for everything.
  if (!buffer || size == 0) return;
  long actual = 0;
  std::memset(buffer, 0, size);
  error_ = GetNamed(kDataType, name, size, buffer, actual);
  CarbonUtilities::Err = error_;
}

// Gives the whole value whatever its length, unlike GetDataValue; the caller frees the block with
// DisposePtr.
Ptr TBinaryResource::CopyDataValue(const ShortString &name) { return CopyNamed(kDataType, name); }
