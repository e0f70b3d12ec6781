#pragma once

// Small routines over the Carbon and Core Foundation services: Memory
// Manager blocks, random numbers, four-character codes, number and
// short-string conversions, the system version, opening URLs and documents,
// icon references and Process Manager queries.

#include <Carbon/Files.h>
#include <Carbon/MacMemory.h>
#include <Carbon/Processes.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFString.h>
#include <CoreGraphics/CGQuickDraw.h>
#include <LaunchServices/IconServices.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "CGUtilities.h"
#include "ShortString.h"

namespace CarbonUtilities {

// The status of the last call that records one (GetSystemIcon).
extern int32_t Err;

// ---- Memory ----

void BlockZero(void *block, Size length);
void BlockMove(const void *source, void *destination, Size length);
// Disposes of a valid Memory Manager block and clears the variable; anything
// else is left alone.
void ReleasePtr(Ptr &block);
void ReleaseHandle(Handle &handle);
bool IsPointerAllocated(const void *block);
bool IsObjectValid(const void *pointer);
Ptr NewPtrCopyRange(const void *source, Size offset, Size length);
// Offsets of 1 or less mean the block's start.
void WriteByteRange(void *destination, const void *source, Size offset, Size length);
// Copies from source + offset, at most the bytes the source block has from
// there (its size less the offset).
void CopyByteRange(Ptr source, Size offset, Size length, void *destination);
Ptr CloneObject(Ptr block);
Ptr CopyPointer(Ptr block);
Ptr NewPtrCopy(const void *block, Size length);
void SwapPointer(Ptr &pointer, Size length);

// ---- Numbers and text ----

// From low to high (see the unit's notes); 0 when high is 0 or less after
// a negative low has been added to it.
int32_t GetRandomNumber(int32_t low, int32_t high);
// 0 for the empty text; the number at the start of the text otherwise (at
// most 31 bytes are read).
float StringToFloat(const ShortString &text);
float RoundDown(float x);
bool FloatEquals(double a, double b, double epsilon);
ShortString NStr(int32_t n);
// Text that is no integer throws std::invalid_argument.
int32_t StringToNumber(const ShortString &text);
int32_t StrN(const ShortString &text);
ShortString GetMemoryString(int32_t n);
void WriteLog(const ShortString &text);
CFStringRef CFSTR(const ShortString &text);
CFRange CFDataGetRange(CFDataRef data);
// The UTF-16 characters of a Memory Manager block as a short string.
ShortString UnicodeStringToPascal(const UniChar *characters);
ShortString USTRP(const UniChar *characters);
// The string's own UTF-16 storage when it can be had directly (it lives as
// long as the string), otherwise a new Memory Manager block (ReleasePtr
// frees only that kind).
const UniChar *CreateUnicodeString(CFStringRef string);
const UniChar *USTR(CFStringRef string);
// The text's bytes read in the encoding, as UTF-16 in a new Memory Manager block.
UniChar *CreateUnicodeStringP(const ShortString &text, CFStringEncoding encoding);

// ---- Four-character codes ----

uint32_t FCC(const ShortString &text);
uint32_t FCCToInteger(const ShortString &text);
ShortString FCCToString(uint32_t code);

// ---- Colours ----

ATSURGBAlphaColor RGBColorToATSUColor(const RGBColor &colour);
RGBColor ATSUColorToRGBColor(const ATSURGBAlphaColor &colour);
bool CompareRGBColor(const RGBColor &a, const RGBColor &b);

// ---- System version ----

int32_t MacOSVersion();
int32_t MacOSFullVersion();
int32_t MacOSVersion(int16_t major, int16_t minor);

// ---- Launch Services ----

int32_t LSOpenURL(CFStringRef text);
int32_t LSOpenURL(const ShortString &text);
int32_t LSOpenWithApplication(const FSRef &item, const FSRef &application);
// 0 for nullptr; -1 for a text that is no URL.
int32_t LSOpenURLWithApplication(CFStringRef text, const FSRef &application);
int32_t LSGetLoginItemFSRef(const ShortString &name, FSRef &reference);

// ---- Icons ----

IconRef GetSystemIcon(uint32_t type);
// The system's generic floppy or removable-media icon, fetched once for the
// program and kept (the caller does not own it); nullptr where the system has
// none.
IconRef GenericVolumeIcon(bool floppy);
IconRef RetainIconRef(IconRef icon);
IconRef LoadIconRef(const FSRef &file);
IconRef LoadIconRef(CFStringRef path);
IconRef LoadIconFromResource(const ShortString &name);
IconRef LoadIconFromResource(const ShortString63 &name, const ShortString63 &folder);
IconRef RegisterIconRef(uint32_t creator, uint32_t type, const ShortString63 &name, const ShortString63 &folder);

// ---- Processes ----

ProcessSerialNumber GetCurrentProcess();
bool CompareProcess(const ProcessSerialNumber &a, const ProcessSerialNumber &b);
ProcessSerialNumber FindProcessWithPID(pid_t pid);
bool ProcessIsFront(const ProcessSerialNumber &process);
bool ProcessIsRunning(const ProcessSerialNumber &process);
bool ProcessIsBackground(const ProcessSerialNumber &process);
bool ProcessIsHidden(const ProcessSerialNumber &process);
CFStringRef CopyProcessBundlePath(const ProcessSerialNumber &process);
bool FindProcessWithBundle(const FSRef &bundle, ProcessSerialNumber &process);
bool FindProcessWithName(CFStringRef name, ProcessSerialNumber &process);
void ProcessHideOthers(const ProcessSerialNumber &process);
// Asks the process to quit; the status of sending the request.
int32_t QuitProcess(const ProcessSerialNumber &process);

}
