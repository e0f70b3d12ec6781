/*
 * Presents Linux processes as Process Manager entries. Serial numbers are converted to process ids
 * at the edge of each call; names, paths and the process list are then read from /proc, while
 * windows, focus and visibility come from the window manager functions. Most calls check that the
 * process is alive before they go on. The list of the current walk in GetNextProcess is the one
 * piece of state kept between calls, and a mutex guards it.
 */
#include <Carbon/Processes.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/WindowManager.h>

#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace carbon;

namespace {

// The high word 1 keeps wrapped ids apart from the special serials, whose high word is 0: {1, 2}
// is process 2, {0, 2} the current process.
constexpr UInt32 kProcessHigh = 1;  // marks a serial number that wraps a process id

ProcessSerialNumber SerialFor(pid_t pid) { return ProcessSerialNumber{kProcessHigh, UInt32(pid)}; }

// Signal 0 sends nothing and tests for existence; EPERM means the process exists but belongs to
// someone else. The test for pid > 0 comes first because kill takes 0 and negative numbers as
// process groups. It also makes the 0 from PidOf count as dead.
bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The process id a serial number stands for; 0 for none.
pid_t PidOf(const ProcessSerialNumber *psn) {
  if (!psn) return 0;
  if (psn->highLongOfPSN == 0 && psn->lowLongOfPSN == kCurrentProcess) return getpid();
  // {0, kSystemProcess} ends here too, so it stands for no process.
  if (psn->highLongOfPSN != kProcessHigh) return 0;
  return pid_t(psn->lowLongOfPSN);
}

// The user's own processes with an executable (kernel threads have none).
std::vector<pid_t> UserProcesses() {
  std::vector<pid_t> pids;
  DIR *proc = opendir("/proc");
  if (!proc) return pids;
  const uid_t uid = getuid();
  while (struct dirent *entry = readdir(proc)) {
    char *end;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not plain numbers, such as "self", where the conversion stops before
    // the end of the name.
    if (*end || pid <= 0) continue;
    struct stat st;
    const std::string base = std::string("/proc/") + entry->d_name;
    // A process can end between readdir and this call; the failing stat then just drops it.
    if (stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
    char exe[4096];
    if (readlink((base + "/exe").c_str(), exe, sizeof exe) <= 0) continue;
    pids.push_back(pid_t(pid));
  }
  closedir(proc);
  // GetNextProcess searches this list by bisection, so the order is required.
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string ExecutablePath(pid_t pid) {
  char exe[4096];
  // readlink adds no terminating zero; the string is built from the returned length.
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, size_t(n));
  // Linux appends this to the link when the file was removed or replaced: "/usr/bin/foo (deleted)"
  // yields "/usr/bin/foo".
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

// X.app for an executable in X.app/Contents/MacOS; empty otherwise.
std::string BundlePath(const std::string &executable) {
  const std::string marker = "/Contents/MacOS/";
  const auto at = executable.rfind(marker);
  // The executable must lie directly in the folder: /opt/Foo.app/Contents/MacOS/Foo gives
  // /opt/Foo.app, while /opt/Foo.app/Contents/MacOS/tools/x gives an empty string.
  if (at == std::string::npos || executable.find('/', at + marker.size()) != std::string::npos) return "";
  return executable.substr(0, at);
}

std::string ProcessName(pid_t pid) {
  const std::string executable = ExecutablePath(pid);
  if (executable.empty()) return "";
  const std::string bundle = BundlePath(executable);
  std::string name = LastComponent(bundle.empty() ? executable : bundle);
  // Foo.app becomes Foo. A plain executable keeps its full name, even one that ends in .app.
  if (!bundle.empty() && name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
  return name;
}

bool Holds(const std::vector<pid_t> &pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

void SetBoolean(CFMutableDictionaryRef dictionary, const char *key, bool value) {
  CFDictionarySetValue(dictionary, CFSTR(key), value ? kCFBooleanTrue : kCFBooleanFalse);
}

void SetString(CFMutableDictionaryRef dictionary, const char *key, const std::string &value) {
  CFStringRef string = CFStringCreateWithStdString(value);
  CFDictionarySetValue(dictionary, CFSTR(key), string);
  // The dictionary retains its values through the CFType callbacks, so our reference is given up
  // here.
  CFRelease(string);
}

}

OSErr GetCurrentProcess(ProcessSerialNumber *PSN) {
  if (!PSN) return paramErr;
  *PSN = SerialFor(getpid());
  return noErr;
}

OSErr GetNextProcess(ProcessSerialNumber *PSN) {
  if (!PSN) return paramErr;
  // {0, kNoProcess} also maps to process id 0, so the start must be told from an invalid serial
  // before PidOf is used.
  const bool start = PSN->highLongOfPSN == 0 && PSN->lowLongOfPSN == kNoProcess;
  const pid_t after = start ? 0 : PidOf(PSN);
  if (after == 0 && !start) return paramErr;
  // A walk reads /proc once, at its start, not once per step.
  static std::mutex lock;
  static std::vector<pid_t> walk;
  std::lock_guard guard(lock);
  // Reads the list again when the given process is not in it. In a walk over 100, 200, 300 the
  // call with 200 returns 300. A process that began after the list was read is not seen, and one
  // that has ended since may still be returned.
  if (start || !std::binary_search(walk.begin(), walk.end(), after)) walk = UserProcesses();
  const auto next = std::upper_bound(walk.begin(), walk.end(), after);
  if (next != walk.end()) {
    *PSN = SerialFor(*next);
    return noErr;
  }
  *PSN = ProcessSerialNumber{0, kNoProcess};
  // The serial is back at kNoProcess, so calling again with it starts a new walk.
  return procNotFound;
}

OSErr GetFrontProcess(ProcessSerialNumber *PSN) {
  if (!PSN) return paramErr;
  const pid_t pid = ActiveWindowProcess();
  if (pid == 0) return procNotFound;
  *PSN = SerialFor(pid);
  return noErr;
}

// The result is written before the error is decided: an invalid serial gives false together with
// paramErr. Comparing process ids makes {0, kCurrentProcess} equal to our own wrapped serial.
OSErr SameProcess(const ProcessSerialNumber *PSN1, const ProcessSerialNumber *PSN2, Boolean *result) {
  if (!PSN1 || !PSN2 || !result) return paramErr;
  const pid_t a = PidOf(PSN1), b = PidOf(PSN2);
  *result = a != 0 && a == b;
  return (a == 0 || b == 0) ? OSErr(paramErr) : OSErr(noErr);
}

OSStatus GetProcessPID(const ProcessSerialNumber *psn, pid_t *pid) {
  // A null serial becomes 0, which Alive rejects, so it yields procNotFound.
  const pid_t found = PidOf(psn);
  if (!Alive(found)) return procNotFound;
  if (pid) *pid = found;
  return noErr;
}

OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber *psn) {
  if (!psn) return paramErr;
  if (!Alive(pid)) return procNotFound;
  *psn = SerialFor(pid);
  return noErr;
}

OSStatus GetProcessBundleLocation(const ProcessSerialNumber *psn, FSRef *location) {
  if (!location) return paramErr;
  // Cleared first, so that a failure does not leave an old location behind.
  std::memset(location, 0, sizeof *location);
  const pid_t pid = PidOf(psn);
  if (!Alive(pid)) return procNotFound;
  const std::string executable = ExecutablePath(pid);
  if (executable.empty()) return procNotFound;
  const std::string bundle = BundlePath(executable);
  return MakeRef(bundle.empty() ? executable : bundle, location);
}

OSStatus CopyProcessName(const ProcessSerialNumber *psn, CFStringRef *name) {
  if (!name) return paramErr;
  *name = nullptr;
  const pid_t pid = PidOf(psn);
  if (!Alive(pid)) return procNotFound;
  const std::string text = ProcessName(pid);
  if (text.empty()) return procNotFound;
  *name = CFStringCreateWithStdString(text);
  return noErr;
}

std::string GetProcessExecutablePath(pid_t pid) { return ExecutablePath(pid); }

// The caller owns the result and must release it. The information mask is ignored: the dictionary
// has the same content for any value.
CFDictionaryRef ProcessInformationCopyDictionary(const ProcessSerialNumber *PSN, UInt32) {
  const pid_t pid = PidOf(PSN);
  if (!Alive(pid)) return nullptr;
  const std::string executable = ExecutablePath(pid);
  if (executable.empty()) return nullptr;
  CFMutableDictionaryRef info =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  SInt32 pidValue = pid;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &pidValue);
  CFDictionarySetValue(info, CFSTR("pid"), number);
  CFRelease(number);
  SetString(info, "CFBundleName", ProcessName(pid));
  SetString(info, "CFBundleExecutable", executable);
  if (const std::string bundle = BundlePath(executable); !bundle.empty()) SetString(info, "BundlePath", bundle);
  // Our own process is an application even before its first window maps.
  const bool windows = Holds(ProcessesWithWindows(), pid);
  // A panel has windows but none on the task bar: LSBackgroundOnly is false and LSUIElement true.
  // Our own process without a window has both false.
  SetBoolean(info, "LSBackgroundOnly", pid != getpid() && !windows);
  SetBoolean(info, "LSUIElement", windows && !Holds(ProcessesWithApplicationWindows(), pid));
  SetBoolean(info, "IsHiddenAttr", ProcessWindowsAllHidden(pid));
  return info;
}

OSErr ShowHideProcess(const ProcessSerialNumber *psn, Boolean visible) {
  const pid_t pid = PidOf(psn);
  if (!Alive(pid)) return procNotFound;
  // The outcome is not passed on: noErr says that the process was alive, not that a window
  // changed.
  SetProcessWindowsHidden(pid, !visible);
  return noErr;
}

Boolean IsProcessVisible(const ProcessSerialNumber *psn) {
  const pid_t pid = PidOf(psn);
  // A living process without windows counts as visible, because ProcessWindowsAllHidden is false
  // for it.
  return Alive(pid) && !ProcessWindowsAllHidden(pid);
}

OSErr SetFrontProcess(const ProcessSerialNumber *PSN) {
  const pid_t pid = PidOf(PSN);
  if (!Alive(pid)) return procNotFound;
  ActivateProcessWindow(pid);
  return noErr;
}

// noErr means that the request was made, not that the process has ended. A process of another user
// passes Alive but may refuse the signal, which is reported as procNotFound.
OSStatus QuitProcessPolitely(const ProcessSerialNumber *psn) {
  const pid_t pid = PidOf(psn);
  if (!Alive(pid)) return procNotFound;
  // Many programs end on SIGTERM without asking to save their documents:
  // one with windows is asked to close them, as the user would, and may ask
  // its own questions. Only a program with no window gets the signal.
  if (CloseProcessWindows(pid)) return noErr;
  return kill(pid, SIGTERM) == 0 ? OSStatus(noErr) : OSStatus(procNotFound);
}
