// NSTask runs a program with an argument vector (no shell), with pipes or file
// handles for its standard streams; NSPipe and NSFileHandle are those pipes
// and handles. When a task ends, "NSTaskDidTerminateNotification" is posted
// on the main thread with the task as object.
#pragma once

#include <Foundation/NSObject.h>

#include <condition_variable>
#include <mutex>
#include <sys/types.h>

class NSArray;
class NSData;
class NSDictionary;
class NSString;

#define NSTaskDidTerminateNotification NSString::fromCF(CFSTR("NSTaskDidTerminateNotification"))

// Why a task ended: it exited, or a signal ended it.
enum NSTaskTerminationReason { NSTaskTerminationReasonExit = 1, NSTaskTerminationReasonUncaughtSignal = 2 };

class NSFileHandle : public NSObject {
public:
  // Owned handles over a descriptor; closeOnDealloc closes it with the handle.
  NSFileHandle(int descriptor, bool closeOnDealloc);
  static NSFileHandle *fileHandleWithNullDevice();
  static NSFileHandle *fileHandleForReadingAtPath(const NSString *path);
  static NSFileHandle *fileHandleForWritingAtPath(const NSString *path);

  int fileDescriptor() const { return descriptor_; }
  // Reads until the end of the data (for a pipe, until every writer closed it).
  NSData *readDataToEndOfFile();
  // What can be read now, blocking until at least one byte or the end.
  NSData *availableData();
  void writeData(const NSData *data);
  void closeFile();

protected:
  ~NSFileHandle() override;

private:
  int descriptor_;
  bool closeOnDealloc_;
};

class NSPipe : public NSObject {
public:
  static NSPipe *pipe();  // autoreleased; nullptr when no pipe can be made
  NSFileHandle *fileHandleForReading() const { return reading_; }
  NSFileHandle *fileHandleForWriting() const { return writing_; }

protected:
  ~NSPipe() override;

private:
  NSPipe(NSFileHandle *reading, NSFileHandle *writing) : reading_(reading), writing_(writing) {}
  NSFileHandle *reading_;
  NSFileHandle *writing_;
};

class NSTask : public NSObject {
public:
  NSTask() = default;
  static NSTask *launchedTaskWithLaunchPathArguments(const NSString *path, const NSArray *arguments);

  void setLaunchPath(const NSString *path);
  NSString *launchPath() const { return launchPath_; }
  void setArguments(const NSArray *arguments);
  NSArray *arguments() const { return arguments_; }
  void setEnvironment(const NSDictionary *environment);
  void setCurrentDirectoryPath(const NSString *path);
  // An NSPipe or an NSFileHandle; nullptr inherits ours.
  void setStandardInput(NSObject *input);
  void setStandardOutput(NSObject *output);
  void setStandardError(NSObject *error);
  NSObject *standardInput() const { return standardInput_; }
  NSObject *standardOutput() const { return standardOutput_; }
  NSObject *standardError() const { return standardError_; }

  // Starts the program; false when it cannot be started (the original raises).
  bool launch();
  void waitUntilExit();
  bool isRunning() const;
  int terminationStatus() const;
  NSTaskTerminationReason terminationReason() const;
  pid_t processIdentifier() const { return pid_; }
  void terminate();
  void interrupt();

protected:
  ~NSTask() override;

private:
  void watch();
  void finished(int status);

  NSString *launchPath_ = nullptr;
  NSArray *arguments_ = nullptr;
  NSDictionary *environment_ = nullptr;
  NSString *directory_ = nullptr;
  NSObject *standardInput_ = nullptr;
  NSObject *standardOutput_ = nullptr;
  NSObject *standardError_ = nullptr;
  pid_t pid_ = 0;
  mutable std::mutex lock_;
  std::condition_variable exited_;
  bool running_ = false;
  bool done_ = false;
  int status_ = 0;
  NSTaskTerminationReason reason_ = NSTaskTerminationReasonExit;
};
