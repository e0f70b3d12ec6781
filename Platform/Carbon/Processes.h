// The Process Manager over /proc: every process of the user is a process
// here, with a serial number that wraps its process id. Which of them show
// windows, which is in front and which are hidden comes from the window
// manager (EWMH on X11); without a display no process has windows.
#pragma once

#include <Carbon/Files.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

#include <string>
#include <sys/types.h>

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};
typedef ProcessSerialNumber *ProcessSerialNumberPtr;

enum { kNoProcess = 0, kSystemProcess = 1, kCurrentProcess = 2 };
enum { kProcessDictionaryIncludeAllInformationMask = 0xFFFFFFFF };

OSErr GetCurrentProcess(ProcessSerialNumber *PSN);
// The next process after PSN in process-id order (kNoProcess starts the
// walk); procNotFound after the last.
OSErr GetNextProcess(ProcessSerialNumber *PSN);
// The process that owns the active window; procNotFound when none is known.
OSErr GetFrontProcess(ProcessSerialNumber *PSN);
OSErr SameProcess(const ProcessSerialNumber *PSN1, const ProcessSerialNumber *PSN2, Boolean *result);
// procNotFound when the process has ended.
OSStatus GetProcessPID(const ProcessSerialNumber *psn, pid_t *pid);
OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber *psn);
// The bundle of the process's executable (X.app when it runs from
// X.app/Contents/MacOS), otherwise the executable itself.
OSStatus GetProcessBundleLocation(const ProcessSerialNumber *psn, FSRef *location);
// The path of the executable the process runs, as it was started (also when
// that file was replaced since); empty when the process has ended or is not
// the user's.
std::string GetProcessExecutablePath(pid_t pid);
OSStatus CopyProcessName(const ProcessSerialNumber *psn, CFStringRef *name);
// "pid", "CFBundleName", "CFBundleExecutable", "BundlePath" (when it has a
// bundle), "LSBackgroundOnly" (true for a process without windows),
// "LSUIElement" (true for an agent: its windows are all docks, desktops or
// left off the task bar) and "IsHiddenAttr". NULL when the process has ended.
CFDictionaryRef ProcessInformationCopyDictionary(const ProcessSerialNumber *PSN, UInt32 infoToReturn);
// Hides (minimises) or shows and raises the process's windows.
OSErr ShowHideProcess(const ProcessSerialNumber *psn, Boolean visible);
Boolean IsProcessVisible(const ProcessSerialNumber *psn);
OSErr SetFrontProcess(const ProcessSerialNumber *PSN);
// Asks the process to quit (SIGTERM): what a quit request means on Linux.
OSStatus QuitProcessPolitely(const ProcessSerialNumber *psn);
