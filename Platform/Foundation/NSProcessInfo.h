// The running process: its identity, arguments, environment and machine.
#pragma once

#include <Foundation/NSObject.h>

class NSArray;
class NSDictionary;
class NSString;

class NSProcessInfo : public NSObject {
public:
  static NSProcessInfo *processInfo();

  int processIdentifier() const;
  NSString *processName() const;
  // The command line, the program first.
  NSArray *arguments() const;
  // A snapshot of the environment as it is now.
  NSDictionary *environment() const;
  NSString *hostName() const;
  NSString *globallyUniqueString() const;
  NSUInteger processorCount() const;
  NSUInteger activeProcessorCount() const;
  unsigned long long physicalMemory() const;
  // Seconds since an arbitrary fixed moment, on the one clock (CFClock.h).
  NSTimeInterval systemUptime() const;
  NSString *operatingSystemVersionString() const;

private:
  NSProcessInfo() = default;
};

// Hands the memory the program freed back to the system: the C library keeps
// what was freed for later allocations, counted as the program's memory, until
// asked. Worth it once a large amount has gone (a large document read, a
// flood of requests served); any thread.
void NSProcessReturnFreedMemory();

// Settles the runtime folder that the process and its libraries keep their
// sockets and runtime files in, before anything reads it: the one the login
// made (XDG_RUNTIME_DIR) when it is this user's own folder with mode 0700;
// else the user's folder under /tmp ("runtime-" + the user's name, made when
// missing), so that no library makes a runtime path that the login did not
// make (with its parents), nor uses one that others may write into. First
// thing in main, before any thread starts: it changes the environment.
void NSProcessSettleRuntimeFolder();
