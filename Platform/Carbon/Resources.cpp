/*
 * Keeps resource files in memory and converts them from and to the classic big-endian resource
 * layout. Opening a file parses its whole fork into a list of resources; handles are made from
 * that data when a resource is first asked for. Changes through handles enter the data with
 * AddResource or ChangedResource, and reach the disk with UpdateResFile or the last CloseResFile.
 * The calls named with a 1 look in the current file alone. Nearly every public call leaves its
 * result in one shared error that ResError returns, and the tables have no locking.
 */
#include <Carbon/Resources.h>

#include "Private/AppleDouble.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Where the parts of a file lie: data from 256 on, after the header and the
// 240 bytes that the format reserves; the map after the data.
constexpr UInt32 kHeaderSize = 16;
constexpr UInt32 kDataStart = 256;
constexpr UInt32 kMapHeaderSize = 28;  // header copy, next map, file ref, attributes, two offsets
// Four bytes of type, two for the count less one, two for the offset of its references.
constexpr UInt32 kTypeEntrySize = 8;
// Two bytes of id, two of name offset, one of attributes, three of data offset and four for a
// handle.
constexpr UInt32 kReferenceSize = 12;
// A mark for use in memory: it is masked out both when a file is read and when it is written.
constexpr UInt8 kResChanged = 0x02;

// Holds two copies of the content: data is what gets saved, handle is what the caller edits. They
// can differ until ChangedResource copies the handle into data. The handle is null until the
// resource is loaded.
struct Resource {
  ResType type = 0;
  ResID id = 0;
  std::string name;  // Pascal bytes without the length byte
  UInt8 attributes = 0;
  std::string data;
  Handle handle = nullptr;
};

struct ResourceFile {
  FSRef ref{};
  std::string path;
  SInt8 permission = fsRdWrPerm;
  // Opening the same file again raises this count instead of adding a second entry; the file is
  // closed when it returns to 0.
  int opens = 0;
  UInt16 attributes = 0;
  bool changed = false;
  std::vector<Resource> resources;
};

std::map<ResFileRefNum, ResourceFile> gFiles;
// Says which file becomes current when the current one is closed: the one opened last among those
// left.
std::vector<ResFileRefNum> gOpenOrder;
// 0 stands for no current file, so it is not given out as a reference number.
ResFileRefNum gCurrent = 0;
ResFileRefNum gNextRefNum = 100;
OSErr gResError = noErr;

OSErr Done(OSErr err) {
  gResError = err;
  return err;
}

// ---- Reading the classic layout ----

class Reader {
 public:
  // Keeps a reference, so the bytes must outlive the reader. The accessors do not check their
  // range; callers do that first.
  explicit Reader(const std::string &bytes) : bytes_(bytes) {}
  // Sums are made in 64 bits: offset 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass.
  bool Has(UInt64 offset, UInt64 count) const { return offset + count <= bytes_.size(); }
  UInt32 U32(UInt64 at) const { return (UInt32(U16(at)) << 16) | U16(at + 2); }
  UInt16 U16(UInt64 at) const { return UInt16((U8(at) << 8) | U8(at + 1)); }
  UInt8 U8(UInt64 at) const { return static_cast<UInt8>(bytes_[at]); }
  std::string Slice(UInt64 at, UInt64 count) const { return bytes_.substr(at, count); }

 private:
  const std::string &bytes_;
};

// False for a map that does not fit the bytes: a damaged or foreign file.
bool ParseResourceFile(const std::string &bytes, ResourceFile &file) {
  Reader in(bytes);
  if (!in.Has(0, kHeaderSize)) return false;
  const UInt32 dataOffset = in.U32(0), mapOffset = in.U32(4), dataLength = in.U32(8), mapLength = in.U32(12);
  if (!in.Has(dataOffset, dataLength) || !in.Has(mapOffset, mapLength) || mapLength < kMapHeaderSize) return false;
  // Attributes follow 16 bytes of header copy, 4 for the next map and 2 for the file reference,
  // which makes 22.
  file.attributes = in.U16(mapOffset + 22);
  const UInt64 typeList = UInt64(mapOffset) + in.U16(mapOffset + 24);
  const UInt64 nameList = UInt64(mapOffset) + in.U16(mapOffset + 26);
  const UInt64 mapEnd = UInt64(mapOffset) + mapLength;
  if (typeList + 2 > mapEnd) return false;
  // Counts are stored less one. An empty file holds 0xFFFF, which has to be read as -1 to give 0
  // types.
  const int typeCount = SInt16(in.U16(typeList)) + 1;
  if (typeList + 2 + UInt64(typeCount) * kTypeEntrySize > mapEnd) return false;
  for (int t = 0; t < typeCount; ++t) {
    const UInt64 entry = typeList + 2 + UInt64(t) * kTypeEntrySize;
    const ResType type = in.U32(entry);
    const int count = SInt16(in.U16(entry + 4)) + 1;
    // Counted from the start of the type list, unlike the two list offsets above, which count from
    // the start of the map.
    const UInt64 references = typeList + in.U16(entry + 6);
    if (count < 0 || references + UInt64(count) * kReferenceSize > mapEnd) return false;
    for (int r = 0; r < count; ++r) {
      const UInt64 at = references + UInt64(r) * kReferenceSize;
      Resource resource;
      resource.type = type;
      resource.id = SInt16(in.U16(at));
      const UInt16 nameOffset = in.U16(at + 2);
      resource.attributes = in.U8(at + 4) & ~kResChanged;
      // Attributes and offset share one 32-bit word: 0x20000100 means attributes 0x20 and data at
      // 0x100.
      const UInt64 dataAt = UInt64(dataOffset) + (in.U32(at + 4) & 0x00FFFFFF);
      // Each resource is a 4-byte length and then its bytes, so the room for the length is checked
      // before the length is read.
      if (dataAt + 4 > UInt64(dataOffset) + dataLength) return false;
      const UInt32 length = in.U32(dataAt);
      if (dataAt + 4 + length > UInt64(dataOffset) + dataLength) return false;
      resource.data = in.Slice(dataAt + 4, length);
      if (nameOffset != 0xFFFF) {
        const UInt64 nameAt = nameList + nameOffset;
        // The first test guards the read of the length byte in the second.
        if (nameAt >= mapEnd || nameAt + 1 + in.U8(nameAt) > mapEnd) return false;
        resource.name = in.Slice(nameAt + 1, in.U8(nameAt));
      }
      file.resources.push_back(std::move(resource));
    }
  }
  return true;
}

// ---- Writing the classic layout ----

void Put32(std::string &out, UInt64 at, UInt32 value) {
  // Overwrites bytes in place, highest first; the string must already reach to at + 4.
  for (int i = 0; i < 4; ++i) out[at + i] = char(value >> (24 - 8 * i));
}
void Put16(std::string &out, UInt64 at, UInt16 value) {
  out[at] = char(value >> 8);
  out[at + 1] = char(value);
}
void Append32(std::string &out, UInt32 value) {
  out.append(4, '\0');
  Put32(out, out.size() - 4, value);
}
void Append16(std::string &out, UInt16 value) {
  out.append(2, '\0');
  Put16(out, out.size() - 2, value);
}

// False when the resources do not fit the format's offsets.
bool BuildResourceFile(const ResourceFile &file, std::string &out) {
  std::vector<ResType> types;
  for (const Resource &r : file.resources)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);

  std::string data, references, names;
  std::string typeList;
  // With no types this wraps to 0xFFFF, the form that ParseResourceFile reads as zero.
  Append16(typeList, UInt16(types.size() - 1));
  // Two types take 2 + 2 * 8 = 18 bytes, so the first reference list is at 18. If it has 3 entries
  // of 12 bytes, the second is at 54.
  const UInt64 referencesStart = 2 + types.size() * kTypeEntrySize;
  for (ResType type : types) {
    int count = 0;
    const UInt64 listOffset = referencesStart + references.size();
    for (const Resource &r : file.resources) {
      if (r.type != type) continue;
      ++count;
      // The offset has 24 bits in the reference. The start of the data must fit them, not its end.
      if (data.size() > 0x00FFFFFF) return false;
      Append16(references, UInt16(r.id));
      if (r.name.empty()) {
        Append16(references, 0xFFFF);
      } else {
        // 0xFFFF marks a resource without a name and cannot be an offset.
        if (names.size() > 0xFFFE) return false;
        Append16(references, UInt16(names.size()));
        // One byte holds the length, so longer names are cut to 255 bytes.
        names += char(std::min<size_t>(r.name.size(), 255));
        names += r.name.substr(0, 255);
      }
      Append32(references, (UInt32(r.attributes & ~kResChanged) << 24) | UInt32(data.size()));
      // The place of the handle, which has no meaning on disk.
      Append32(references, 0);
      Append32(data, UInt32(r.data.size()));
      data += r.data;
    }
    if (listOffset > 0xFFFF) return false;
    Append32(typeList, type);
    Append16(typeList, UInt16(count - 1));
    Append16(typeList, UInt16(listOffset));
  }
  const UInt64 nameListOffset = kMapHeaderSize + typeList.size() + references.size();
  if (nameListOffset > 0xFFFF || UInt64(kDataStart) + data.size() > 0xFFFFFFFFull) return false;

  std::string map(kMapHeaderSize, '\0');
  Put16(map, 22, file.attributes);
  Put16(map, 24, UInt16(kMapHeaderSize));
  Put16(map, 26, UInt16(nameListOffset));
  map += typeList + references + names;

  out.assign(kDataStart, '\0');
  const UInt32 mapOffset = UInt32(kDataStart + data.size());
  // The file and the map begin with the same 16 bytes. The map has to be complete by now, since
  // its length is one of them.
  for (std::string *header : {&out, &map}) {
    Put32(*header, 0, kDataStart);
    Put32(*header, 4, mapOffset);
    Put32(*header, 8, UInt32(data.size()));
    Put32(*header, 12, UInt32(map.size()));
  }
  out += data;
  out += map;
  return true;
}

// ---- Bookkeeping ----

ResourceFile *CurrentFile() {
  auto it = gFiles.find(gCurrent);
  return it == gFiles.end() ? nullptr : &it->second;
}

// The pointers reach into the tables and hold until a resource is added or removed or the file is
// closed.
struct Located {
  ResourceFile *file = nullptr;
  Resource *resource = nullptr;
};

Located FindHandle(Handle h) {
  // Resources not yet loaded have a null handle, so a null argument would match one of them.
  if (!h) return {};
  for (auto &[refNum, file] : gFiles)
    for (Resource &r : file.resources)
      if (r.handle == h) return {&file, &r};
  return {};
}

// Makes the handle on first use and returns the same one afterwards, so callers share it. It sets
// the shared error itself in each outcome.
Handle Load(Resource *resource) {
  if (!resource) {
    gResError = resNotFound;
    return nullptr;
  }
  if (!resource->handle) {
    resource->handle = NewHandle(Size(resource->data.size()));
    if (!resource->handle) {
      gResError = memFullErr;
      return nullptr;
    }
    if (!resource->data.empty()) std::memcpy(*resource->handle, resource->data.data(), resource->data.size());
  }
  gResError = noErr;
  return resource->handle;
}

// Tests the write bit alone, so write-only and read-write permission both pass.
bool Writable(const ResourceFile &file) { return (file.permission & fsWrPerm) != 0; }

OSErr Save(ResourceFile &file) {
  if (!file.changed) return noErr;
  std::string bytes;
  // On failure here or in the write, changed stays true and a later UpdateResFile tries again.
  if (!BuildResourceFile(file, bytes)) return addResFailed;
  const OSErr err = carbon::WriteResourceFork(file.path, bytes);
  if (err == noErr) file.changed = false;
  return err;
}

bool IsResourceForkName(UniCharCount length, const UniChar *name) {
  // No name means the resource fork. A given name must equal the one the File Manager reports.
  if (length == 0) return true;
  HFSUniStr255 rsrc;
  FSGetResourceForkName(&rsrc);
  return name && length == rsrc.length && std::equal(name, name + length, rsrc.unicode);
}

// Gives 286 bytes: 256 up to the data, a map header of 28 and the 2-byte type count. This makes a
// fork that FSOpenResourceFile accepts, as it refuses an empty one.
std::string EmptyResourceFile() {
  ResourceFile empty;
  empty.changed = true;
  std::string bytes;
  BuildResourceFile(empty, bytes);
  return bytes;
}

}  // namespace

OSErr ResError() { return gResError; }

OSErr FSCreateResourceFile(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                           UniCharCount forkNameLength, const UniChar *forkName, FSRef *newRef, FSSpecPtr newSpec) {
  if (!IsResourceForkName(forkNameLength, forkName)) return Done(errFSBadForkName);
  FSRef file;
  OSErr err = FSMakeFSRefUnicode(parentRef, nameLength, name, 0, &file);
  // A file that exists already is kept and just gains the fork. Other errors than a missing file
  // are returned.
  if (err == fnfErr) err = FSCreateFileUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, &file, nullptr);
  if (err != noErr) return Done(err);
  std::string path;
  if (!FSRefCopyPathString(&file, path)) return Done(fnfErr);
  // A fork with content is left untouched.
  if (carbon::ResourceForkLength(path) > 0) return Done(dupFNErr);
  err = carbon::WriteResourceFork(path, EmptyResourceFile());
  if (err != noErr) return Done(err);
  if (newRef) *newRef = file;
  if (newSpec) FSGetCatalogInfo(&file, kFSCatInfoNone, nullptr, nullptr, newSpec, nullptr);
  return Done(noErr);
}

OSErr FSOpenResourceFile(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                         ResFileRefNum *refNum) {
  if (!IsResourceForkName(forkNameLength, forkName)) return Done(errFSBadForkName);
  ResFileRefNum open = 0;
  if (FSResourceFileAlreadyOpen(ref, nullptr, &open)) {
    ResourceFile &file = gFiles[open];
    ++file.opens;
    // Opening again can add the right to write but does not take it away, since all users share
    // this entry.
    if (permissions & fsWrPerm) file.permission |= fsWrPerm;
    gCurrent = open;
    if (refNum) *refNum = open;
    return Done(noErr);
  }
  ResourceFile file;
  if (!FSRefCopyPathString(ref, file.path)) return Done(fnfErr);
  std::string bytes;
  if (!carbon::ReadResourceFork(file.path, bytes) || bytes.empty()) return Done(eofErr);
  // Parsed into a local object, so a damaged file leaves the tables and the current file as they
  // were.
  if (!ParseResourceFile(bytes, file)) return Done(mapReadErr);
  file.ref = *ref;
  file.permission = permissions == fsCurPerm ? SInt8(fsRdWrPerm) : permissions;
  file.opens = 1;
  while (gFiles.count(gNextRefNum) || gNextRefNum <= 0) gNextRefNum = ResFileRefNum(gNextRefNum + 1);
  // The loop above has skipped numbers in use and those not above zero.
  const ResFileRefNum number = gNextRefNum;
  gNextRefNum = ResFileRefNum(gNextRefNum + 1);
  gFiles.emplace(number, std::move(file));
  gOpenOrder.push_back(number);
  gCurrent = number;
  if (refNum) *refNum = number;
  return Done(noErr);
}

Boolean FSResourceFileAlreadyOpen(const FSRef *resourceFileRef, Boolean *inChain, ResFileRefNum *refNum) {
  for (auto &[number, file] : gFiles) {
    if (FSCompareFSRefs(&file.ref, resourceFileRef) == noErr) {
      if (inChain) *inChain = true;
      if (refNum) *refNum = number;
      gResError = noErr;
      return true;
    }
  }
  if (inChain) *inChain = false;
  gResError = noErr;
  return false;
}

void UpdateResFile(ResFileRefNum refNum) {
  auto it = gFiles.find(refNum);
  if (it == gFiles.end()) {
    Done(resFNotFound);
    return;
  }
  Done(Save(it->second));
}

void CloseResFile(ResFileRefNum refNum) {
  auto it = gFiles.find(refNum);
  if (it == gFiles.end()) {
    Done(resFNotFound);
    return;
  }
  ResourceFile &file = it->second;
  // Earlier opens still use the file, so it is neither saved nor made inactive yet.
  if (--file.opens > 0) {
    Done(noErr);
    return;
  }
  const OSErr err = Save(file);
  // The file owns the handles of its resources, so those that callers still keep become invalid
  // here. Saving comes first but works from data: edits not reported to ChangedResource are not
  // written.
  for (Resource &r : file.resources)
    if (r.handle) DisposeHandle(r.handle);
  gFiles.erase(it);
  gOpenOrder.erase(std::remove(gOpenOrder.begin(), gOpenOrder.end(), refNum), gOpenOrder.end());
  // The number has just left gOpenOrder, so back() is another open file.
  if (gCurrent == refNum) gCurrent = gOpenOrder.empty() ? 0 : gOpenOrder.back();
  Done(err);
}

ResFileRefNum CurResFile() { return gCurrent; }

void UseResFile(ResFileRefNum refNum) {
  // 0 is accepted and leaves no file current.
  if (refNum == 0 || gFiles.count(refNum)) {
    gCurrent = refNum;
    Done(noErr);
  } else {
    Done(resFNotFound);
  }
}

ResourceCount Count1Resources(ResType type) {
  ResourceFile *file = CurrentFile();
  Done(file ? OSErr(noErr) : OSErr(resFNotFound));
  if (!file) return 0;
  return ResourceCount(std::count_if(file->resources.begin(), file->resources.end(),
                                     [&](const Resource &r) { return r.type == type; }));
}

Handle Get1IndResource(ResType type, ResourceIndex index) {
  ResourceFile *file = CurrentFile();
  // Indexes start at 1. The comma sets the error and then returns null. In the loop below the type
  // is tested first, so the index counts down for matching resources alone: index 2 passes over
  // the first match.
  if (!file || index < 1) return Done(resNotFound), nullptr;
  for (Resource &r : file->resources)
    if (r.type == type && --index == 0) return Load(&r);
  return Done(resNotFound), nullptr;
}

Handle Get1Resource(ResType type, ResID resID) {
  ResourceFile *file = CurrentFile();
  if (!file) return Done(resNotFound), nullptr;
  for (Resource &r : file->resources)
    if (r.type == type && r.id == resID) return Load(&r);
  return Done(resNotFound), nullptr;
}

Handle Get1NamedResource(ResType type, ConstStr255Param name) {
  ResourceFile *file = CurrentFile();
  if (!file || !name) return Done(resNotFound), nullptr;
  // A Pascal string: the first byte is the length. Names are compared byte for byte, and a
  // resource without a name does not match even an empty one.
  const std::string wanted(reinterpret_cast<const char *>(name + 1), name[0]);
  for (Resource &r : file->resources)
    if (r.type == type && !r.name.empty() && r.name == wanted) return Load(&r);
  return Done(resNotFound), nullptr;
}

ResID Unique1ID(ResType type) {
  ResourceFile *file = CurrentFile();
  Done(noErr);
  // Ids below 128 are not offered. With no current file the answer is 128; with the whole range
  // taken it is 0.
  for (int id = 128; id <= 32767; ++id) {
    const bool used = file && std::any_of(file->resources.begin(), file->resources.end(),
                                          [&](const Resource &r) { return r.type == type && r.id == id; });
    if (!used) return ResID(id);
  }
  return 0;
}

void AddResource(Handle data, ResType type, ResID resID, ConstStr255Param name) {
  ResourceFile *file = CurrentFile();
  // A handle that already belongs to a resource is refused, or two entries would both dispose of
  // it.
  if (!file || !Writable(*file) || !IsHandleValid(data) || FindHandle(data).resource) {
    Done(addResFailed);
    return;
  }
  Resource resource;
  resource.type = type;
  resource.id = resID;
  if (name) resource.name.assign(reinterpret_cast<const char *>(name + 1), name[0]);
  resource.data.assign(*data, size_t(GetHandleSize(data)));
  // The file takes over the handle; the caller must not dispose of it while the resource stays in
  // the file. The content was copied above, so later edits need ChangedResource.
  resource.handle = data;
  resource.attributes = kResChanged;
  file->resources.push_back(std::move(resource));
  file->changed = true;
  Done(noErr);
}

void ChangedResource(Handle resource) {
  Located found = FindHandle(resource);
  if (!found.resource) {
    Done(resNotFound);
    return;
  }
  if (!Writable(*found.file)) {
    Done(resAttrErr);
    return;
  }
  // The size is taken from the handle again, because it may have been resized. Nothing goes to
  // disk yet.
  found.resource->data.assign(*resource, size_t(GetHandleSize(resource)));
  found.resource->attributes |= kResChanged;
  found.file->changed = true;
  Done(noErr);
}

void RemoveResource(Handle resource) {
  Located found = FindHandle(resource);
  if (!found.resource || !Writable(*found.file)) {
    Done(rmvResFailed);
    return;
  }
  auto &list = found.file->resources;
  // Turns the pointer into an index for erase. The handle is not disposed of: it passes back to
  // the caller, as the file no longer knows it.
  list.erase(list.begin() + (found.resource - list.data()));
  found.file->changed = true;
  Done(noErr);
}

void ReleaseResource(Handle resource) {
  Located found = FindHandle(resource);
  if (!found.resource) {
    Done(resNotFound);
    return;
  }
  // Edits that were not reported to ChangedResource are lost here. The data stays, and the next
  // request builds a new handle from it.
  DisposeHandle(resource);
  found.resource->handle = nullptr;
  Done(noErr);
}

long GetResourceSizeOnDisk(Handle resource) {
  Located found = FindHandle(resource);
  if (!found.resource) return Done(resNotFound), -1;
  Done(noErr);
  // Measures the stored data, not the handle: a 12-byte resource whose handle was grown to 20
  // still gives 12 until ChangedResource.
  return long(found.resource->data.size());
}

void GetResInfo(Handle resource, ResID *resID, ResType *type, unsigned char *name) {
  Located found = FindHandle(resource);
  if (!found.resource) {
    Done(resNotFound);
    return;
  }
  if (resID) *resID = found.resource->id;
  if (type) *type = found.resource->type;
  if (name) {
    // Written as a Pascal string, so the buffer needs room for up to 256 bytes. Null output
    // pointers are skipped.
    name[0] = UInt8(std::min<size_t>(found.resource->name.size(), 255));
    std::memcpy(name + 1, found.resource->name.data(), name[0]);
  }
  Done(noErr);
}
