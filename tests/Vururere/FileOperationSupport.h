#pragma once

// What the file-operation tests watch: the operations' notifications and what
// their holders hear, in one log so that their order shows; and a gate that
// holds a copy's thread midway.

#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreServices/FSFileOperation.h>
#include <CoreServices/Testing/FSFileOperationTesting.h>
#include <Foundation/NSThread.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FSUtilities.h"
#include "HeldTransfer.h"
#include "TestFolder.h"
#include "TResponderUnit.h"
#include "UFileOperation.h"
#include "UFileOperationList.h"

namespace fileoperationtest {

struct Heard {
  std::string name;  // a notification's name, or "holder.<call>"
  std::string path;
  std::string destination;
  int32_t error = 0;
  uint64_t bytesCompleted = 0;
  uint64_t totalBytes = 0;
  void *operation = nullptr;
};

inline std::vector<Heard> &Log() {
  static std::vector<Heard> log;
  return log;
}

inline int Count(const std::string &name) {
  int count = 0;
  for (const Heard &heard : Log()) count += heard.name == name;
  return count;
}

inline std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const Heard &heard : Log()) names.push_back(heard.name);
  return names;
}

inline std::string Text(CFStringRef string) { return string ? CFStringToStdString(string) : std::string(); }

inline uint64_t Number(TNotification *notification, const char *key) {
  uint64_t value = 0;
  if (auto number = static_cast<CFNumberRef>(notification->GetValue(key)))
    CFNumberGetValue(number, kCFNumberSInt64Type, &value);
  return value;
}

// Observes every notification of the file operations while it lives.
class OperationEvents : public TResponder {
  TOBJECT_CLASS(OperationEvents, TResponder)
 public:
  void Initialize() override {
    inherited::Initialize();
    for (const char *name : {"TFileOperation.Queued", "TFileOperation.Moving", "TFileOperation.Copying",
                             "TFileOperation.Completed", "TFileOperation.Canceled", "TFileOperation.Error"})
      ObserveNotification(name, TMethod(&OperationEvents::Heard));
  }
  void Heard(TNotification *notification) {
    fileoperationtest::Heard heard;
    heard.name = notification->GetName().str();
    heard.path = Text(static_cast<CFStringRef>(notification->GetValue("path")));
    heard.destination = Text(static_cast<CFStringRef>(notification->GetValue("destination")));
    heard.error = notification->ContainsKey("error") ? notification->GetIntegerValue("error") : 0;
    heard.bytesCompleted = Number(notification, "bytesCompleted");
    heard.totalBytes = Number(notification, "totalBytes");
    heard.operation = notification->GetPointerValue("operation");
    Log().push_back(heard);
  }
};

// A holder that only listens.
class Holder : public TObject, public IFileOperationDelegate {
  TOBJECT_CLASS(Holder, TObject)
 public:
  void HandleFileOperationDelegateRunning(TFileOperation *operation, CFDictionaryRef) override {
    Log().push_back({"holder.running", {}, {}, 0, 0, 0, operation});
  }
  void HandleFileOperationDelegateCompleted(TFileOperation *operation) override {
    Log().push_back({"holder.completed", {}, {}, 0, 0, 0, operation});
  }
  void HandleFileOperationDelegateError(TFileOperation *operation, CFNumberRef code) override {
    int32_t value = 0;
    CFNumberGetValue(code, kCFNumberSInt32Type, &value);
    Log().push_back({"holder.error", {}, {}, value, 0, 0, operation});
  }
};

// Holds the copies made through it after their first file.
struct Gate : testsupport::TransferGate {
  // What make answers; the operations it makes are held.
  template <class Make>
  auto Holding(Make make) {
    FSFileOperationItemHookForTesting hook(Hook, this);
    return make();
  }
  // Opens from the main thread's call queue: a cancel, which waits for the
  // held copy's thread, opens it while it waits.
  void OpenWhileWaitedFor() { NSPerformOnMainThread([this] { Open(); }, false); }
};

inline FSRef Ref(const std::string &path) { return FSUtilities::FSGetPathRef(path); }

inline void WaitFor(const std::string &name, int count = 1) {
  NSMainThreadWaitUntil([&] { return Count(name) >= count; });
}

}  // namespace fileoperationtest
