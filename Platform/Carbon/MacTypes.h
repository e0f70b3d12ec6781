// Basic types and result codes shared by the Carbon services (the integer
// types come from Core Foundation).
#pragma once

#include <CoreFoundation/CFBase.h>

typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef unsigned long ItemCount;
typedef unsigned long ByteCount;
typedef unsigned long UniCharCount;
typedef long Size;
typedef char *Ptr;
typedef Ptr *Handle;
typedef UInt32 TextEncoding;
typedef SInt16 FSVolumeRefNum;
typedef SInt32 FSIORefNum;

// A Pascal string of at most 63 bytes, as in the legacy file specification.
typedef unsigned char Str63[64];

// Result codes.
enum {
  noErr = 0,
  paramErr = -50,
  ioErr = -36,
  dirFulErr = -33,
  dskFulErr = -34,
  nsvErr = -35,
  bdNamErr = -37,
  fnOpnErr = -38,
  eofErr = -39,
  posErr = -40,
  tmfoErr = -42,
  fnfErr = -43,
  wPrErr = -44,
  fLckdErr = -45,
  vLckdErr = -46,
  fBsyErr = -47,
  dupFNErr = -48,
  opWrErr = -49,
  rfNumErr = -51,
  wrPermErr = -61,
  permErr = -54,
  userCanceledErr = -128,
  memFullErr = -108,
  nilHandleErr = -109,
  memWZErr = -111,
  dirNFErr = -120,
  procNotFound = -600,
  afpAccessDenied = -5000,
  afpObjectTypeErr = -5025,
  diffVolErr = -1303,
  errFSBadFSRef = -1401,
  errFSBadForkName = -1402,
  errFSBadBuffer = -1403,
  errFSBadForkRef = -1404,
  errFSBadInfoBitmap = -1405,
  errFSMissingCatInfo = -1406,
  errFSNotAFolder = -1407,
  errFSForkNotFound = -1409,
  errFSNameTooLong = -1410,
  errFSMissingName = -1411,
  errFSBadPosMode = -1412,
  errFSBadAllocFlags = -1413,
  errFSNoMoreItems = -1417,
  errFSBadItemCount = -1418,
  errFSBadSearchParams = -1419,
  errFSRefsDifferent = -1420,
  errFSForkExists = -1421,
  errFSBadIteratorFlags = -1422,
  errFSIteratorNotFound = -1423,
  errFSIteratorNotSupported = -1424,
  errFSQuotaExceeded = -1425,
  errFSOperationNotSupported = -1426,
  errFSPathTooLong = -2110,
  gestaltUndefSelectorErr = -5551,
  kLSApplicationNotFoundErr = -10814,
  kLSUnknownErr = -10810,
  kLSDataUnavailableErr = -10813,
  kLSNoLaunchPermissionErr = -10826,
};

// A four-character code from its text, most significant byte first.
constexpr FourCharCode FOUR_CHAR_CODE(const char (&text)[5]) {
  return (FourCharCode(UInt8(text[0])) << 24) | (FourCharCode(UInt8(text[1])) << 16) |
         (FourCharCode(UInt8(text[2])) << 8) | FourCharCode(UInt8(text[3]));
}
