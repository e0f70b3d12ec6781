// For tests alone, no part of the platform's interface: a hook that holds a
// file operation midway.
#pragma once

#include <CoreServices/FSFileOperation.h>

// Told on an operation's thread after each item it copied, with the item's
// source path; it may hold the operation there so that a test can act
// midway.
typedef void (*FSFileOperationItemProcPtr)(const char *path, void *info);

// Every operation made from now on tells the hook, until it is set again
// (nullptr: none, as in the programs).
void FSFileOperationSetItemHookForTesting(FSFileOperationItemProcPtr hook, void *info);

// The hook set while it lives; none again after.
class FSFileOperationItemHookForTesting {
 public:
  FSFileOperationItemHookForTesting(FSFileOperationItemProcPtr hook, void *info) {
    FSFileOperationSetItemHookForTesting(hook, info);
  }
  ~FSFileOperationItemHookForTesting() { FSFileOperationSetItemHookForTesting(nullptr, nullptr); }
  FSFileOperationItemHookForTesting(const FSFileOperationItemHookForTesting &) = delete;
  FSFileOperationItemHookForTesting &operator=(const FSFileOperationItemHookForTesting &) = delete;
};
