// The Resource Manager: resource files in the classic layout (header, data,
// and a map of types, references and names), kept in a file's resource fork,
// which lives in its AppleDouble sidecar (see Files.h).
//
// An open resource file is held in memory; changes reach the disk on
// UpdateResFile or CloseResFile, written whole to a new sidecar that replaces
// the old one. Only the calls on the current file (the "1" variants) exist.
// Opening a file that is already open answers the same reference number and
// counts the open; the file closes when every open was closed.
//
// Main thread only: the current resource file is process-wide.
#pragma once

#include <Carbon/Files.h>
#include <Carbon/MacMemory.h>
#include <Carbon/MacTypes.h>

#include <cstddef>

typedef SInt16 ResID;
typedef SInt16 ResAttributes;
typedef SInt16 ResFileRefNum;
typedef SInt16 ResourceCount;
typedef SInt16 ResourceIndex;
typedef const unsigned char *ConstStr255Param;

// Result codes of the Resource Manager.
enum {
  resNotFound = -192,
  resFNotFound = -193,
  addResFailed = -194,
  rmvResFailed = -196,
  resAttrErr = -198,
  mapReadErr = -199,
};

// The largest resource fork a file keeps. A fork lives in the file's sidecar
// (see Files.h), which is read only up to this size and the sidecar's own
// header: a fork larger than this is never written (errFSQuotaExceeded, the
// sidecar left as it was), so that every fork written reads back whole.
constexpr size_t kResourceForkSizeLimit = size_t(16) << 20;

// The result of the last Resource Manager call.
OSErr ResError();

// Creates the file named name in the folder parentRef when it does not exist,
// and gives it an empty resource map. dupFNErr when its resource fork already
// holds something. The fork name must be empty or the resource fork's.
OSErr FSCreateResourceFile(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                           UniCharCount forkNameLength, const UniChar *forkName, FSRef *newRef, FSSpecPtr newSpec);
// Opens the file's resource map and makes it the current resource file.
// eofErr for a file without resources, mapReadErr for a damaged map.
OSErr FSOpenResourceFile(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                         ResFileRefNum *refNum);
Boolean FSResourceFileAlreadyOpen(const FSRef *resourceFileRef, Boolean *inChain, ResFileRefNum *refNum);
// Closing writes the changes (when this was the last open) and disposes of
// the file's resource handles.
void CloseResFile(ResFileRefNum refNum);
void UpdateResFile(ResFileRefNum refNum);
// The current resource file; 0 when none is open.
ResFileRefNum CurResFile();
void UseResFile(ResFileRefNum refNum);

// Resources of the current file. The handle of a resource is its in-memory
// copy, the same handle on every get until it is released.
ResourceCount Count1Resources(ResType type);
// Index from 1, in the order of the file's map.
Handle Get1IndResource(ResType type, ResourceIndex index);
Handle Get1Resource(ResType type, ResID resID);
Handle Get1NamedResource(ResType type, ConstStr255Param name);
// The smallest id from 128 on that the type does not use.
ResID Unique1ID(ResType type);
// Makes the handle a resource of the current file (which needs write permission).
void AddResource(Handle data, ResType type, ResID resID, ConstStr255Param name);
// Takes the handle's bytes as the resource's new contents.
void ChangedResource(Handle resource);
// Removes the resource from its file; the handle becomes the caller's.
void RemoveResource(Handle resource);
// Disposes of the handle; the resource stays in its file.
void ReleaseResource(Handle resource);
long GetResourceSizeOnDisk(Handle resource);
// Type, id and name (a Pascal string, empty for none) of a resource handle.
void GetResInfo(Handle resource, ResID *resID, ResType *type, unsigned char *name);
