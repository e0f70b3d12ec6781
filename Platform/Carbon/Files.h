// The File Manager: file references, catalog information, folder iteration,
// forks, and creating, copying, renaming, moving and deleting items.
//
// An FSRef is an 80-byte value; all zero names no item. It names an item by
// identity (device, inode and birth time), not by path: it keeps naming the
// item across renames and moves made through these routines, and answers
// fnfErr once the item is gone or something else took its path.
//
// The resource fork of a file lives in an AppleDouble sidecar "._name" in the
// same folder; the sidecars are not reported as items and travel with their
// files. Finder information (type, creator, flags, label) lives in the
// extended attribute "user.varnel.FinderInfo" and is quietly absent where the
// file system has no extended attributes.
#pragma once

#include <Carbon/MacTypes.h>

#include <string>

struct FSRef {
  UInt8 hidden[80];
};
typedef FSRef *FSRefPtr;

struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
};

// Seconds since 1904-01-01 00:00 UTC in 48 bits, and 1/65536 seconds.
struct UTCDateTime {
  UInt16 highSeconds;
  UInt32 lowSeconds;
  UInt16 fraction;
};

struct FSPermissionInfo {
  UInt32 userID;
  UInt32 groupID;
  UInt8 reserved1;
  UInt8 userAccess;
  UInt16 mode;
  UInt32 reserved2;
};

struct FSCatalogInfo {
  UInt16 nodeFlags;
  FSVolumeRefNum volume;
  UInt32 parentDirID;
  UInt32 nodeID;
  UInt8 sharingFlags;
  UInt8 userPrivileges;
  UInt8 reserved1;
  UInt8 reserved2;
  UTCDateTime createDate;
  UTCDateTime contentModDate;
  UTCDateTime attributeModDate;
  UTCDateTime accessDate;
  UTCDateTime backupDate;
  FSPermissionInfo permissions;
  UInt8 finderInfo[16];
  UInt8 extFinderInfo[16];
  UInt64 dataLogicalSize;
  UInt64 dataPhysicalSize;
  UInt64 rsrcLogicalSize;
  UInt64 rsrcPhysicalSize;
  UInt32 valence;
  TextEncoding textEncodingHint;
};
typedef FSCatalogInfo *FSCatalogInfoPtr;

// The legacy file specification.
struct FSSpec {
  FSVolumeRefNum vRefNum;
  SInt32 parID;
  Str63 name;
};
typedef FSSpec *FSSpecPtr;

typedef UInt32 FSCatalogInfoBitmap;
enum {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoTextEncoding = 0x00000001,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoCreateDate = 0x00000020,
  kFSCatInfoContentMod = 0x00000040,
  kFSCatInfoAttrMod = 0x00000080,
  kFSCatInfoAccessDate = 0x00000100,
  kFSCatInfoBackupDate = 0x00000200,
  kFSCatInfoPermissions = 0x00000400,
  kFSCatInfoFinderInfo = 0x00000800,
  kFSCatInfoFinderXInfo = 0x00001000,
  kFSCatInfoValence = 0x00002000,
  kFSCatInfoDataSizes = 0x00004000,
  kFSCatInfoRsrcSizes = 0x00008000,
  kFSCatInfoSharingFlags = 0x00010000,
  kFSCatInfoUserPrivs = 0x00020000,
  kFSCatInfoUserAccess = 0x00080000,
  kFSCatInfoAllDates = 0x000003E0,
  kFSCatInfoGettableInfo = 0x0003FFFF,
  kFSCatInfoSettableInfo = 0x00001FE3,
};

// Node flags.
enum {
  kFSNodeLockedMask = 0x0001,
  kFSNodeResOpenMask = 0x0004,
  kFSNodeDataOpenMask = 0x0008,
  kFSNodeIsDirectoryMask = 0x0010,
  kFSNodeForkOpenMask = 0x0080,
};

// Finder flags (big-endian UInt16 at offset 8 of finderInfo) and extended
// Finder flags (at offset 8 of extFinderInfo).
enum {
  kIsOnDesk = 0x0001,
  kColor = 0x000E,
  kHasCustomIcon = 0x0400,
  kIsStationery = 0x0800,
  kNameLocked = 0x1000,
  kHasBundle = 0x2000,
  kIsInvisible = 0x4000,
  kIsAlias = 0x8000,
};
enum {
  kExtendedFlagExtensionIsHidden = 0x0010,
  kExtendedFlagObjectIsBusy = 0x0080,
  kExtendedFlagsAreInvalid = 0x8000,
};

// The unknown type or creator, four question marks.
enum { kUnknownType = 0x3F3F3F3F };

// Permissions for opening forks.
enum { fsCurPerm = 0x00, fsRdPerm = 0x01, fsWrPerm = 0x02, fsRdWrPerm = 0x03 };

// Position modes for reading and writing forks.
enum { fsAtMark = 0, fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3 };

typedef UInt32 FSIteratorFlags;
enum { kFSIterateFlat = 0, kFSIterateSubtree = 1 };

// Options of FSPathMakeRefWithOptions. The leaf of a path is never followed
// (a symbolic link is an alias file, which FSResolveAliasFile follows).
enum { kFSPathMakeRefDefaultOptions = 0, kFSPathMakeRefDoNotFollowLeafSymlink = 1 };

typedef UInt32 OptionBits;
enum {
  kFSFileOperationDefaultOptions = 0,
  kFSFileOperationOverwrite = 0x01,
  kFSFileOperationSkipSourcePermissionErrors = 0x02,
  kFSFileOperationDoNotMoveAcrossVolumes = 0x04,
  kFSFileOperationSkipPreflight = 0x08,
};

enum { kFSInvalidVolumeRefNum = 0 };

// Iterators.
struct OpaqueFSIterator;
typedef OpaqueFSIterator *FSIterator;

// ---- References and paths ----

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);
OSStatus FSPathMakeRefWithOptions(const UInt8 *path, OptionBits options, FSRef *ref, Boolean *isDirectory);
// The POSIX path in UTF-8; errFSPathTooLong when it does not fit with its NUL.
OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);
// noErr when both name the same item (two all-zero references are the same),
// diffVolErr or errFSRefsDifferent otherwise, paramErr for a value that is no
// reference.
OSErr FSCompareFSRefs(const FSRef *ref1, const FSRef *ref2);
// The child of parent with the UTF-16 name; fnfErr when there is none.
OSErr FSMakeFSRefUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                         TextEncoding textEncodingHint, FSRef *newRef);

// ---- Looking at items once ----

// While one lives on a thread, the thread's queries about items (the making
// and resolution of references, catalog information, Launch Services'
// information and icons) read each item's status and Finder information
// once: for a batch of queries about the same items at one moment, such as
// the objects made for a folder's listing. Changes the thread makes through
// the File Manager meanwhile are seen; other changes show after it ends.
class FSItemLooks {
 public:
  FSItemLooks();
  ~FSItemLooks();
  FSItemLooks(const FSItemLooks &) = delete;
  FSItemLooks &operator=(const FSItemLooks &) = delete;
};

// ---- Catalog information ----

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpecPtr fsSpec, FSRef *parentRef);
// Sets the dates, the permissions' mode and the Finder information.
OSErr FSSetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo);

// ---- Folder iteration (flat; items in name order) ----

OSErr FSOpenIterator(const FSRef *container, FSIteratorFlags iteratorFlags, FSIterator *iterator);
OSErr FSCloseIterator(FSIterator iterator);
// Up to maximumObjects items; errFSNoMoreItems once the folder is exhausted,
// possibly together with the last items. containerChanged turns true when the
// folder was modified since the iterator was opened.
OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount *actualObjects,
                           Boolean *containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfos,
                           FSRef *refs, FSSpecPtr specs, HFSUniStr255 *names);

// ---- Forks ----

OSErr FSGetDataForkName(HFSUniStr255 *dataForkName);
OSErr FSGetResourceForkName(HFSUniStr255 *resourceForkName);
// A fork opened for writing is written to a copy that replaces the file when
// the fork is closed, so a failed or interrupted write leaves the old file.
OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                 FSIORefNum *forkRefNum);
OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void *buffer, ByteCount *actualCount);
OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                  const void *buffer, ByteCount *actualCount);
OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64 *forkSize);
OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64 *position);
OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
// The result of committing the fork's bytes (writing the replacement file).
OSErr FSCloseFork(FSIORefNum forkRefNum);
// Deletes the file's resource fork (its sidecar; Finder information in it
// stays); errFSForkNotFound when it has none. The data fork is not deleted
// (errFSBadForkName).
OSErr FSDeleteFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName);

// ---- Creating, renaming, moving, copying and deleting ----

OSErr FSCreateFileUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                          FSSpecPtr newSpec);
OSErr FSCreateDirectoryUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                               FSSpecPtr newSpec, UInt32 *newDirID);
// dupFNErr when the parent already holds an item of the new name.
OSErr FSRenameUnicode(const FSRef *ref, UniCharCount nameLength, const UniChar *name, TextEncoding textEncodingHint,
                      FSRef *newRef);
// Moves within one volume (diffVolErr across volumes). Moving into the user's
// Trash folder trashes the item the freedesktop way (a unique name and a
// ".trashinfo" record of where it came from).
OSErr FSMoveObject(const FSRef *ref, const FSRef *destDirectory, FSRef *newRef);
// Deletes a file (with its sidecar) or an empty folder; fBsyErr for a folder
// that still holds items.
OSErr FSDeleteObject(const FSRef *ref);
// Copies an item, a folder with everything inside it, keeping permissions,
// dates, extended attributes and resource forks. destName (UTF-8) may be
// empty for the source's own name.
OSStatus FSCopyObjectSyncNamed(const FSRef *source, const FSRef *destDir, const std::string &destName, FSRef *target,
                               OptionBits options);
// Moves an item, across volumes too (copy, then delete).
OSStatus FSMoveObjectSyncNamed(const FSRef *source, const FSRef *destDir, const std::string &destName, FSRef *target,
                               OptionBits options);
// Moves an item into the user's trash (that of its own volume where it can
// have one). With kFSFileOperationDoNotMoveAcrossVolumes an item the trash
// could take only by a copy is refused with diffVolErr: the call is then a
// rename, quick wherever it runs.
OSStatus FSMoveObjectToTrashSync(const FSRef *source, FSRef *target, OptionBits options);

// ---- Aliases (symbolic links) ----

OSErr FSIsAliasFile(const FSRef *fileRef, Boolean *aliasFileFlag, Boolean *folderFlag);
// Follows the alias (and, with resolveAliasChains, the whole chain) in place.
// fnfErr for a broken alias, leaving theRef alone.
OSErr FSResolveAliasFile(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder, Boolean *wasAliased);

// ---- Volumes ----

struct FSVolumeInfo {
  UTCDateTime createDate;
  UTCDateTime modifyDate;
  UTCDateTime backupDate;
  UTCDateTime checkedDate;
  UInt32 fileCount;
  UInt32 folderCount;
  UInt64 totalBytes;
  UInt64 freeBytes;
  UInt32 blockSize;
  UInt32 totalBlocks;
  UInt32 freeBlocks;
  UInt32 nextAllocation;
  UInt32 rsrcClumpSize;
  UInt32 dataClumpSize;
  UInt32 nextCatalogID;
  UInt8 finderInfo[32];
  UInt16 flags;
  UInt16 filesystemID;
  UInt16 signature;
  UInt16 driveNumber;
  SInt16 driverRefNum;
};
typedef UInt32 FSVolumeInfoBitmap;
enum {
  kFSVolInfoNone = 0x0000,
  kFSVolInfoCreateDate = 0x0001,
  kFSVolInfoModDate = 0x0002,
  kFSVolInfoBackupDate = 0x0004,
  kFSVolInfoCheckedDate = 0x0008,
  kFSVolInfoFileCount = 0x0010,
  kFSVolInfoDirCount = 0x0020,
  kFSVolInfoSizes = 0x0040,
  kFSVolInfoBlocks = 0x0080,
  kFSVolInfoNextAlloc = 0x0100,
  kFSVolInfoRsrcClump = 0x0200,
  kFSVolInfoDataClump = 0x0400,
  kFSVolInfoNextID = 0x0800,
  kFSVolInfoFinderInfo = 0x1000,
  kFSVolInfoFlags = 0x2000,
  kFSVolInfoFSInfo = 0x4000,
  kFSVolInfoDriveInfo = 0x8000,
  kFSVolInfoGettableInfo = 0xFFFF,
};
enum { kFSVolFlagHardwareLockedMask = 0x0080, kFSVolFlagSoftwareLockedMask = 0x8000 };

// Information about the volume volume, or with volume kFSInvalidVolumeRefNum
// about the volumeIndex-th mounted volume (from 1; nsvErr past the last).
OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum *actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo *info, HFSUniStr255 *volumeName,
                      FSRef *rootDirectory);

// ---- Helpers of this layer (not of the original interface) ----

// The POSIX path of a reference; false when it names no existing item.
bool FSRefCopyPathString(const FSRef *ref, std::string &path);
// The reference of a POSIX path (not following a symbolic link at the leaf).
OSStatus FSPathMakeRefFromString(const std::string &path, FSRef *ref);
// The mount point and the URL (for example "file:///", "smb://host/share/")
// of a volume.
bool FSVolumeCopyMountPoint(FSVolumeRefNum volume, std::string &mountPoint);
bool FSVolumeCopyURLString(FSVolumeRefNum volume, std::string &url);
// UTF-16 and UTF-8 names.
std::string HFSUniStr255ToUTF8(const HFSUniStr255 &name);
std::string UniCharsToUTF8(const UniChar *chars, UniCharCount count);
void UTF8ToHFSUniStr255(const std::string &text, HFSUniStr255 *name);
// Seconds since 1970 (with fraction) and UTCDateTime.
double UTCDateTimeToUnixTime(const UTCDateTime &date);
UTCDateTime UnixTimeToUTCDateTime(double seconds);
// The attribute that holds the 32 bytes of Finder information.
extern const char *const kFinderInfoAttributeName;
