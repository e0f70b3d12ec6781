/*
 * Answers questions about the running process from the kernel, the C library and the environment,
 * reading afresh on each call and wrapping the results in Foundation objects. Two free functions
 * act on the process as a whole: one trims the heap, the other settles XDG_RUNTIME_DIR with the
 * help of IsPrivateFolder.
 */
#include <Foundation/NSProcessInfo.h>

#include <malloc.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFClock.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

extern char **environ;

NSProcessInfo *NSProcessInfo::processInfo() {
  // Made at the first call and kept until the process ends, so callers do not release it.
  static NSProcessInfo *info = new NSProcessInfo();
  return info;
}

int NSProcessInfo::processIdentifier() const { return static_cast<int>(getpid()); }

NSString *NSProcessInfo::processName() const { return NSString::stringWithUTF8String(program_invocation_short_name); }

NSArray *NSProcessInfo::arguments() const {
  // The kernel's copy: NUL-separated, exactly as the program was started.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  NSMutableArray *arguments = NSMutableArray::array();
  size_t start = 0;
  // For "ls\0-l\0" the first pass takes 0 to 2, the second 3 to 5, and start then equals the size,
  // 6. An empty argument is still a piece of its own. Text that gives no string is left out, which
  // moves later arguments down.
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    const std::string argument = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (NSString *text = NSString::stringWithUTF8String(argument.c_str())) arguments->addObject(text);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

NSDictionary *NSProcessInfo::environment() const {
  NSMutableDictionary *environment = NSMutableDictionary::dictionary();
  for (char **entry = environ; entry && *entry; ++entry) {
    // Splits at the first equals sign, so "A=b=c" gives the key A and the value b=c. An entry
    // without one is skipped.
    const char *equals = strchr(*entry, '=');
    if (!equals) continue;
    // The key has no NUL after it, so its length is passed explicitly.
    NSString *key = NSString::stringWithBytesLengthEncoding(*entry, static_cast<NSUInteger>(equals - *entry),
                                                            NSUTF8StringEncoding);
    NSString *value = NSString::stringWithUTF8String(equals + 1);
    if (key && value) environment->setObjectForKey(value, key);
  }
  return environment;
}

NSString *NSProcessInfo::hostName() const {
  char name[256] = {};
  // The last byte stays zero, so a name cut short is still terminated.
  gethostname(name, sizeof name - 1);
  return NSString::stringWithUTF8String(name);
}

NSString *NSProcessInfo::globallyUniqueString() const {
  // One generator per thread, so that concurrent calls need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const unsigned long long a = random(), b = random();
  // Shaped like a random UUID followed by the process id. The third group keeps 12 random bits
  // behind a leading 4. In the fourth, b >> 50 leaves 14 bits, so it runs from 8000 to BFFF.
  return NSString::stringWithFormat("%08llX-%04llX-%04llX-%04llX-%012llX-%d", a >> 32, (a >> 16) & 0xFFFF,
                                    0x4000 | (a & 0x0FFF), 0x8000 | (b >> 50), b & 0xFFFFFFFFFFFFULL,
                                    processIdentifier());
}

NSUInteger NSProcessInfo::processorCount() const {
  const long count = sysconf(_SC_NPROCESSORS_CONF);
  // sysconf answers -1 on failure; callers can count on at least 1.
  return count > 0 ? static_cast<NSUInteger>(count) : 1;
}

NSUInteger NSProcessInfo::activeProcessorCount() const {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

unsigned long long NSProcessInfo::physicalMemory() const {
  return static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

NSTimeInterval NSProcessInfo::systemUptime() const { return CFClockGetMonotonicTime(); }

NSString *NSProcessInfo::operatingSystemVersionString() const {
  utsname name{};
  uname(&name);
  return NSString::stringWithFormat("%s %s", name.sysname, name.release);
}

void NSProcessReturnFreedMemory() { malloc_trim(0); }

namespace {

// lstat does not follow a symbolic link, so a link to a suitable folder is refused. The mask
// includes the set-id and sticky bits, so mode 01700 fails as well as 0755.
bool IsPrivateFolder(const char *path) {
  struct stat status;
  return path && path[0] == '/' && lstat(path, &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid() && (status.st_mode & 07777) == 0700;
}

}  // namespace

void NSProcessSettleRuntimeFolder() {
  if (IsPrivateFolder(std::getenv("XDG_RUNTIME_DIR"))) return;
  // The per-user folder in the temporary folder ($TMPDIR when it is a
  // whole path, else /tmp), placed and named as the toolkit places and
  // names its own stand-in, so that every library of the process agrees on
  // one.
  const char *temporary = std::getenv("TMPDIR");
  const struct passwd *user = getpwuid(geteuid());
  // Without a password entry the numeric id is used: user 1000 gets /tmp/runtime-1000.
  const std::string fallback = std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") + "/runtime-" +
                               (user && user->pw_name ? std::string(user->pw_name) : std::to_string(geteuid()));
  // The result is ignored because the folder often exists already; the check that follows decides
  // for both a new folder and an old one.
  mkdir(fallback.c_str(), 0700);
  if (IsPrivateFolder(fallback.c_str()))
    setenv("XDG_RUNTIME_DIR", fallback.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");  // someone else's: the libraries keep to their own folders
}
