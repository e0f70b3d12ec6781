/*
 * Wraps Carbon, Core Foundation and Launch Services calls in free functions that take C++ strings
 * and references and signal failure through null, zero, false or a status; StringToNumber throws
 * instead. Small private helpers do the shared work: icon loaders end in a registration from an
 * FSRef, process searches go through one walk over the process list, and launches with a chosen
 * application meet in OpenWith. Memory helpers rely on the Memory Manager knowing a block's size,
 * which the text conversions also use to find a string's length. State kept between calls is
 * small: Err, the seeded random generator and a cache of two volume icons.
 */
#include "CarbonUtilities.h"

#include <Carbon/CFFiles.h>
#include <Carbon/Folders.h>
#include <Carbon/Gestalt.h>
#include <Carbon/RunTimeRandom.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>
#include <LaunchServices/LSOpen.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "CFUtilities.h"
#include "FSUtilities.h"

namespace CarbonUtilities {

// Of the functions here, only GetSystemIcon writes this. It holds the status of that function's
// latest call, success included.
int32_t Err = 0;

namespace {

// The unit's initialisation seeds the generator from the clock.
const bool seeded = [] {
  // Runs during static initialisation, so a GetRandomNumber call made by another unit's static
  // initialiser may come before it.
  RunTimeRandomize();
  return true;
}();

// The function passed in must follow the Copy rule, because the URL it returns is released here. A
// missing bundle, a missing URL and a path too long for the buffer all come back as the same empty
// string.
std::string BundlePath(CFURLRef (*copy)(CFBundleRef)) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef url = bundle ? copy(bundle) : nullptr;
  if (!url) return "";
  UInt8 path[8192];
  const bool ok = CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
  CFRelease(url);
  return ok ? reinterpret_cast<const char *>(path) : "";
}

// An empty path is refused before the file system is asked. The caller receives the reference made
// by the registration.
IconRef RegisterPath(const std::string &path) {
  FSRef ref;
  IconRef icon = nullptr;
  if (path.empty() || FSPathMakeRefFromString(path, &ref) != noErr) return nullptr;
  if (RegisterIconRefFromFSRef(kUnknownType, kUnknownType, &ref, &icon) != noErr) return nullptr;
  return icon;
}

IconRef RegisterResource(const ShortString63 &name, const ShortString63 &folder) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return nullptr;
  CFStringRef n = CFStringCreateWithStdString(name.view());
  // A null folder makes the bundle search the top level of its resources, which is what an empty
  // folder name asks for here.
  CFStringRef f = folder.empty() ? nullptr : CFStringCreateWithStdString(folder.view());
  CFURLRef url = CFBundleCopyResourceURL(bundle, n, nullptr, f);
  CFRelease(n);
  if (f) CFRelease(f);
  if (!url) return nullptr;
  FSRef ref;
  IconRef icon = nullptr;
  if (CFURLGetFSRef(url, &ref)) RegisterIconRefFromFSRef(kUnknownType, kUnknownType, &ref, &icon);
  CFRelease(url);
  return icon;
}

CFDictionaryRef CopyInfo(const ProcessSerialNumber &process) {
  return ProcessInformationCopyDictionary(&process, kProcessDictionaryIncludeAllInformationMask);
}

// The type is checked before the cast, so a missing key, or a value stored as a number or string,
// reads as false.
bool BooleanValue(CFDictionaryRef info, const char *key) {
  CFTypeRef value = info ? CFDictionaryGetValue(info, ::CFSTR(key)) : nullptr;
  return value && CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

// Calls match for each process until it answers true.
template <class Match>
bool Walk(ProcessSerialNumber &process, Match match) {
  // GetNextProcess advances psn in place, and starting from kNoProcess gives the first process.
  // The caller's process is assigned only on a match, so it keeps its old value when the walk
  // fails.
  ProcessSerialNumber psn{0, kNoProcess};
  if (GetNextProcess(&psn) != noErr) return false;
  do {
    if (match(psn)) {
      process = psn;
      return true;
    }
  } while (GetNextProcess(&psn) == noErr);
  return false;
}

}

// ---- Memory ----

void BlockZero(void *block, Size length) { ::BlockZero(block, length); }

// The leading :: reaches the global function. Unqualified, the name would resolve to this wrapper
// and call itself without end.
void BlockMove(const void *source, void *destination, Size length) { ::BlockMove(source, destination, length); }

// Clearing the caller's pointer makes a second call harmless. A pointer that the Memory Manager
// does not recognise is neither disposed nor cleared.
void ReleasePtr(Ptr &block) {
  if (block && IsPointerValid(block)) {
    DisposePtr(block);
    block = nullptr;
  }
}

void ReleaseHandle(Handle &handle) {
  if (handle && IsHandleValid(handle)) {
    DisposeHandle(handle);
    handle = nullptr;
  }
}

bool IsPointerAllocated(const void *block) { return block && IsPointerValid(static_cast<Ptr>(const_cast<void *>(block))); }

// Tests for null alone, whereas IsPointerAllocated also asks the Memory Manager about the block.
bool IsObjectValid(const void *pointer) { return pointer != nullptr; }

// The offset counts from zero here, unlike in WriteByteRange and CopyByteRange, where 0 and 1 both
// mean the start. The caller owns the new block; a null result means the allocation failed.
Ptr NewPtrCopyRange(const void *source, Size offset, Size length) {
  Ptr block = NewPtr(length);
  if (block && length > 0) std::memcpy(block, static_cast<const char *>(source) + offset, size_t(length));
  return block;
}

void WriteByteRange(void *destination, const void *source, Size offset, Size length) {
  // Offsets of 1 or less mean the first byte; larger ones are added as they stand, so 2 starts at
  // the third byte. The destination must have room for length bytes from there.
  char *target = static_cast<char *>(destination) + (offset <= 1 ? 0 : offset);
  ::BlockMove(source, target, length);
}

void CopyByteRange(Ptr source, Size offset, Size length, void *destination) {
  const Size start = offset <= 1 ? 0 : offset;
  // Never read past the block: what it holds from the start of the copy.
  const Size available = GetPtrSize(source) - start;
  if (length > available) length = available;
  // With a 10-byte block, offset 4 and length 20, six bytes are available and six are copied.
  // Offset 12 makes available -2, so length turns negative and this test stops the move.
  if (length > 0) ::BlockMove(source + start, destination, length);
}

// The size comes from the block itself, so it must be one that NewPtr allocated.
Ptr CloneObject(Ptr block) { return NewPtrCopy(block, GetPtrSize(block)); }

Ptr CopyPointer(Ptr block) { return CloneObject(block); }

Ptr NewPtrCopy(const void *block, Size length) { return NewPtrCopyRange(block, 0, length); }

// A pointer that is already a Memory Manager block stays as it is. Any other is replaced by a copy
// of length bytes, which must be readable; the old storage is not released.
void SwapPointer(Ptr &pointer, Size length) {
  if (!IsPointerValid(pointer)) pointer = NewPtrCopy(pointer, length);
}

// ---- Numbers and text ----

int32_t GetRandomNumber(int32_t low, int32_t high) {
  // The sums are done in 64 bits because a range across zero can exceed 32: -1 to INT32_MAX makes
  // top 2147483648. The draw is then capped at INT32_MAX to fit the generator's argument.
  int64_t top = high;
  if (low < 0 && high > 0) top = int64_t(high) + std::llabs(int64_t(low));
  // The generator has no values below 1: such a range answers 0.
  if (top <= 0) return 0;
  const int64_t r = RunTimeRandom(int32_t(std::min<int64_t>(top, INT32_MAX)));
  // For 1 to 6 the modulus is 6: a draw of 5 answers 1 + 5 = 6, and a draw of 6 leaves remainder 0
  // and answers 1.
  const int64_t m = std::llabs(r % (top - int64_t(low) + 1));
  return int32_t(int64_t(low) + m);
}

float StringToFloat(const ShortString &text) {
  if (text.empty()) return 0;
  // The number is read from a bounded copy of at most 31 bytes.
  std::string_view digits = text.view().substr(0, 31);
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  float value = 0;
  // The result is not checked: text that is no number, or is out of range, leaves value at 0, and
  // anything after the number is ignored, so "1.5x" gives 1.5.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Doubling, rounding to a whole number and halving gives the nearest multiple of 0.5: 1.3 becomes
// 2.6, then 3, then 1.5. In the default rounding mode ties go to even, so 1.25 gives 1.0.
float RoundDown(float x) { return std::nearbyint(2.0f * x) * 0.5f; }

// The comparison is strict, so an epsilon of 0 makes even identical values unequal. A NaN on
// either side gives false.
bool FloatEquals(double a, double b, double epsilon) { return std::fabs(a - b) < epsilon; }

ShortString NStr(int32_t n) { return ShortString(std::to_string(n)); }

int32_t StringToNumber(const ShortString &text) {
  std::string_view digits = text.view();
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check demands that the whole text is used, so "12x" and "12 " throw just as empty or
  // overflowing text does. Callers must be ready for the exception.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw std::invalid_argument("\"" + text.str() + "\" is an invalid integer");
  return value;
}

int32_t StrN(const ShortString &text) { return StringToNumber(text); }

ShortString GetMemoryString(int32_t n) {
  if (n < 1024) return ShortString(std::to_string(n) + "b");
  int32_t v = n / 1024;
  ShortString text(std::to_string(v) + "k");
  // Divisions truncate, so 1536 gives "1k". The test is strict: 1048576 bytes stay "1024k", while
  // 2097152 become 2048 and then "2M".
  if (v > 1024) {
    v /= 1024;
    text = ShortString(std::to_string(v) + "M");
  }
  return text;
}

void WriteLog(const ShortString &text) { CFShow(CFSTR(text)); }

CFStringRef CFSTR(const ShortString &text) { return CFUtilities::CFSTR(text); }

CFRange CFDataGetRange(CFDataRef data) { return CFRangeMake(0, data ? CFDataGetLength(data) : 0); }

ShortString UnicodeStringToPascal(const UniChar *characters) {
  Ptr block = reinterpret_cast<Ptr>(const_cast<UniChar *>(characters));
  if (!characters || !IsPointerValid(block)) return ShortString();
  // The length is half the block's size in bytes, not the position of a terminator. That is why a
  // pointer which is not a Memory Manager block was turned away above.
  CFStringRef string = CFStringCreateWithCharacters(nullptr, characters, GetPtrSize(block) / 2);
  if (!string) return ShortString();
  ShortString result = CFUtilities::PCFStr(string);
  CFRelease(string);
  return result;
}

ShortString USTRP(const UniChar *characters) { return UnicodeStringToPascal(characters); }

const UniChar *CreateUnicodeString(CFStringRef string) {
  if (!string) return nullptr;
  // This pointer is the string's own storage: it must not be disposed and lasts no longer than the
  // string. The path below instead returns a new block that the caller owns. Neither promises a
  // terminating zero.
  if (const UniChar *direct = CFStringGetCharactersPtr(string)) return direct;
  const CFIndex length = CFStringGetLength(string);
  Ptr block = NewPtr(Size(2 * length));
  if (block) CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar *>(block));
  return reinterpret_cast<const UniChar *>(block);
}

const UniChar *USTR(CFStringRef string) { return CreateUnicodeString(string); }

UniChar *CreateUnicodeStringP(const ShortString &text, CFStringEncoding encoding) {
  CFStringRef string = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()), text.length(),
                                               encoding, false);
  if (!string) return nullptr;
  const CFIndex length = CFStringGetLength(string);
  // The block is exactly two bytes per UTF-16 unit, with no terminator, so UnicodeStringToPascal
  // can recover the length from its size. Unlike CreateUnicodeString, this always allocates, and
  // the caller disposes of the block.
  Ptr block = NewPtr(Size(2 * length));
  if (block) CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar *>(block));
  CFRelease(string);
  return reinterpret_cast<UniChar *>(block);
}

// ---- Four-character codes ----

uint32_t FCCToInteger(const ShortString &text) {
  // The first character ends in the highest byte: "abcd" gives 0x61626364 and "ab" gives
  // 0x61620000. The unsigned cast keeps bytes above 127 from spreading sign bits over those
  // already placed.
  uint32_t code = 0;
  // A text shorter than four bytes leaves the low bytes zero.
  for (int i = 1; i <= 4; ++i) code = code << 8 | static_cast<unsigned char>(text.at(i));
  return code;
}

uint32_t FCC(const ShortString &text) { return FCCToInteger(text); }

ShortString FCCToString(uint32_t code) {
  const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  // The explicit length is needed because the array has no terminator and a code may contain zero
  // bytes.
  return ShortString(std::string_view(bytes, 4));
}

// ---- Colours ----

ATSURGBAlphaColor RGBColorToATSUColor(const RGBColor &colour) {
  return ATSURGBAlphaColor{colour.red / 65535.0f, colour.green / 65535.0f, colour.blue / 65535.0f, 1.0f};
}

RGBColor ATSUColorToRGBColor(const ATSURGBAlphaColor &colour) {
  // The product is truncated, so 0.5 gives 32767. Components must lie between 0 and 1, since a
  // larger product does not fit 16 bits. Alpha is dropped.
  auto component = [](float value) { return uint16_t(value * 65535.0f); };
  return RGBColor{component(colour.red), component(colour.green), component(colour.blue)};
}

bool CompareRGBColor(const RGBColor &a, const RGBColor &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// ---- System version ----

int32_t MacOSVersion() {
  SInt32 minor = 0;
  Gestalt(gestaltSystemVersionMinor, &minor);
  return minor;
}

int32_t MacOSFullVersion() {
  SInt32 major = 0, minor = 0;
  Gestalt(gestaltSystemVersionMajor, &major);
  Gestalt(gestaltSystemVersionMinor, &minor);
  return major + minor;
}

// Adds its parts just as MacOSFullVersion does, so 10 and 6 give 16 on both sides of a comparison.
// Change the two together.
int32_t MacOSVersion(int16_t major, int16_t minor) { return major + minor; }

// ---- Launch Services ----

int32_t LSOpenURL(CFStringRef text) {
  CFURLRef url = text ? CFURLCreateWithString(nullptr, text, nullptr) : nullptr;
  // -1 stands for null text or text that does not form a URL; other results come from Launch
  // Services.
  if (!url) return -1;
  const OSStatus status = LSOpenCFURLRef(url, nullptr);
  CFRelease(url);
  return status;
}

int32_t LSOpenURL(const ShortString &text) {
  CFStringRef string = CFStringCreateWithStdString(text.view());
  const int32_t status = LSOpenURL(string);
  CFRelease(string);
  return status;
}

namespace {

int32_t OpenWith(CFURLRef item, const FSRef &application) {
  CFURLRef app = CFURLCreateFromFSRef(nullptr, &application);
  if (!app) return fnfErr;
  CFArrayRef items = nullptr;
  // A null item leaves the array null, and the application is launched without a document. The
  // array retains the item, so the caller still releases its own reference.
  if (item) {
    const void *values[] = {item};
    items = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  }
  LSLaunchURLSpec spec{app, items, nullptr, 0, nullptr};
  const OSStatus status = LSOpenFromURLSpec(&spec, nullptr);
  if (items) CFRelease(items);
  CFRelease(app);
  return status;
}

}

int32_t LSOpenWithApplication(const FSRef &item, const FSRef &application) {
  CFURLRef url = CFURLCreateFromFSRef(nullptr, &item);
  const int32_t status = OpenWith(url, application);
  if (url) CFRelease(url);
  return status;
}

int32_t LSOpenURLWithApplication(CFStringRef text, const FSRef &application) {
  // Null text returns 0, the same value as noErr, without launching anything, whereas LSOpenURL
  // answers -1 for it.
  if (!text) return 0;
  CFURLRef url = CFURLCreateWithString(nullptr, text, nullptr);
  if (!url) return -1;
  const int32_t status = OpenWith(url, application);
  CFRelease(url);
  return status;
}

int32_t LSGetLoginItemFSRef(const ShortString &name, FSRef &reference) {
  // Clearing first gives the caller a zeroed reference when the bundle cannot be located.
  std::memset(&reference, 0, sizeof reference);
  const std::string bundle = BundlePath(CFBundleCopyBundleURL);
  FSRef bundleRef;
  if (bundle.empty() || FSPathMakeRefFromString(bundle, &bundleRef) != noErr) return fnfErr;
  // The name is appended as given, so it must include the item's extension.
  return FSPathMakeRefFromString(bundle + "/Contents/Library/LoginItems/" + name.str(), &reference);
}

// ---- Icons ----

IconRef GetSystemIcon(uint32_t type) {
  IconRef icon = nullptr;
  Err = GetIconRef(-32768, kSystemIconsCreator, type, &icon);
  return Err == noErr ? icon : nullptr;
}

IconRef GenericVolumeIcon(bool floppy) {
  static IconRef icons[2] = {nullptr, nullptr};
  static std::once_flag fetched[2];
  // Each kind is fetched once, even with several threads calling. A failed fetch also counts as
  // done, so null is then returned for the rest of the run. The cache keeps the reference; a
  // caller that means to release the icon should retain it first.
  std::call_once(fetched[floppy], [floppy] {
    GetIconRef(kOnSystemDisk, kSystemIconsCreator, floppy ? FOUR_CHAR_CODE("flpy") : kGenericRemovableMediaIcon,
               &icons[floppy]);
  });
  return icons[floppy];
}

IconRef RetainIconRef(IconRef icon) {
  AcquireIconRef(icon);
  return icon;
}

IconRef LoadIconRef(const FSRef &file) {
  IconRef icon = nullptr;
  return RegisterIconRefFromFSRef(kUnknownType, kUnknownType, &file, &icon) == noErr ? icon : nullptr;
}

IconRef LoadIconRef(CFStringRef path) { return path ? RegisterPath(CFStringToStdString(path)) : nullptr; }

// Joins the name to the resources directory directly, so localised folders are not searched as
// they are by the overload that takes a folder.
IconRef LoadIconFromResource(const ShortString &name) {
  const std::string resources = BundlePath(CFBundleCopyResourcesDirectoryURL);
  return resources.empty() ? nullptr : RegisterPath(resources + "/" + name.str());
}

IconRef LoadIconFromResource(const ShortString63 &name, const ShortString63 &folder) {
  return RegisterResource(name, folder);
}

// The two codes are ignored; the icon is registered under kUnknownType for both.
IconRef RegisterIconRef(uint32_t, uint32_t, const ShortString63 &name, const ShortString63 &folder) {
  return RegisterResource(name, folder);
}

// ---- Processes ----

ProcessSerialNumber GetCurrentProcess() {
  ProcessSerialNumber psn{0, 0};
  // A failure yields {0, 0}, which callers can test for as no process.
  if (::GetCurrentProcess(&psn) != noErr) psn = ProcessSerialNumber{0, 0};
  return psn;
}

bool CompareProcess(const ProcessSerialNumber &a, const ProcessSerialNumber &b) {
  Boolean same = false;
  // An error from the comparison counts as different processes.
  return SameProcess(&a, &b, &same) == noErr && same;
}

ProcessSerialNumber FindProcessWithPID(pid_t pid) {
  ProcessSerialNumber psn{0, 0};
  GetProcessForPID(pid, &psn);
  return psn;
}

bool ProcessIsFront(const ProcessSerialNumber &process) {
  ProcessSerialNumber front;
  return GetFrontProcess(&front) == noErr && CompareProcess(front, process);
}

bool ProcessIsRunning(const ProcessSerialNumber &process) {
  pid_t pid;
  // Being able to obtain a process ID is the whole test; the ID itself is not used.
  return GetProcessPID(&process, &pid) == noErr;
}

bool ProcessIsBackground(const ProcessSerialNumber &process) {
  CFDictionaryRef info = CopyInfo(process);
  if (!info) return false;
  // Either key is enough. The values belong to the dictionary, so both are read before it is
  // released.
  const bool background = BooleanValue(info, "LSBackgroundOnly") || BooleanValue(info, "LSUIElement");
  CFRelease(info);
  return background;
}

bool ProcessIsHidden(const ProcessSerialNumber &process) {
  CFDictionaryRef info = CopyInfo(process);
  if (!info) return false;
  const bool hidden = BooleanValue(info, "IsHiddenAttr");
  CFRelease(info);
  return hidden;
}

CFStringRef CopyProcessBundlePath(const ProcessSerialNumber &process) {
  FSRef location;
  if (GetProcessBundleLocation(&process, &location) != noErr) return nullptr;
  return FSUtilities::FSCopyPath(location);
}

bool FindProcessWithBundle(const FSRef &bundle, ProcessSerialNumber &process) {
  return Walk(process, [&](const ProcessSerialNumber &psn) {
    FSRef location;
    // File references are compared rather than paths. If several processes run from the bundle,
    // the first in the system's order is reported.
    return GetProcessBundleLocation(&psn, &location) == noErr && FSCompareFSRefs(&location, &bundle) == noErr;
  });
}

bool FindProcessWithName(CFStringRef name, ProcessSerialNumber &process) {
  return Walk(process, [&](const ProcessSerialNumber &psn) {
    CFStringRef processName = nullptr;
    // A process whose name cannot be read is passed over, and the walk goes on.
    if (CopyProcessName(&psn, &processName) != noErr || !processName) return false;
    const bool match = CFUtilities::CFStringCompare(processName, name);
    CFRelease(processName);
    return match;
  });
}

void ProcessHideOthers(const ProcessSerialNumber &process) {
  // psn is both the cursor and the process to hide, so the loop body must not change it. If the
  // given process matches none in the list, all of them are asked to hide.
  ProcessSerialNumber psn{0, kNoProcess};
  while (GetNextProcess(&psn) == noErr)
    if (!CompareProcess(psn, process)) ShowHideProcess(&psn, false);
}

int32_t QuitProcess(const ProcessSerialNumber &process) { return QuitProcessPolitely(&process); }

}
