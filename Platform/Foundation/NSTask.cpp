/*
 * Runs child processes and moves bytes through file descriptors and pipes. A task is configured
 * through its setters first, because launch reads the settings once when it spawns the child. A
 * detached thread then waits for the child, records the result under lock_, wakes waitUntilExit
 * and hands the notification to the main thread. The task keeps a reference to itself from launch
 * until that notification has been posted, so it outlives both steps.
 */
#include <Foundation/NSTask.h>
#include <Foundation/ProcessSpawn.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


// ---- NSFileHandle ----

NSFileHandle::NSFileHandle(int descriptor, bool closeOnDealloc)
    : descriptor_(descriptor), closeOnDealloc_(closeOnDealloc) {}

// A handle that does not own its descriptor leaves it open. An earlier closeFile is harmless,
// since it leaves -1 behind.
NSFileHandle::~NSFileHandle() {
  if (closeOnDealloc_) closeFile();
}

NSFileHandle *NSFileHandle::fileHandleWithNullDevice() {
  // Opened for both directions, so the handle can serve as a child's input or as its output.
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  return fd < 0 ? nullptr : static_cast<NSFileHandle *>((new NSFileHandle(fd, true))->autorelease());
}

NSFileHandle *NSFileHandle::fileHandleForReadingAtPath(const NSString *path) {
  const int fd = path ? open(path->fileSystemRepresentation(), O_RDONLY | O_CLOEXEC) : -1;
  return fd < 0 ? nullptr : static_cast<NSFileHandle *>((new NSFileHandle(fd, true))->autorelease());
}

NSFileHandle *NSFileHandle::fileHandleForWritingAtPath(const NSString *path) {
  // Without O_CREAT or O_TRUNC the file must already exist, and writing starts at its beginning: 3
  // bytes written over a 10-byte file leave the last 7 in place.
  const int fd = path ? open(path->fileSystemRepresentation(), O_WRONLY | O_CLOEXEC) : -1;
  return fd < 0 ? nullptr : static_cast<NSFileHandle *>((new NSFileHandle(fd, true))->autorelease());
}

// Collects chunks until read reports the end. On a pipe this blocks until every copy of the
// writing end is closed. An error ends the loop too, and the bytes gathered so far are returned.
NSData *NSFileHandle::readDataToEndOfFile() {
  std::string bytes;
  char buffer[65536];
  while (descriptor_ >= 0) {
    const ssize_t n = read(descriptor_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, size_t(n));
  }
  return NSData::dataWithBytesLength(bytes.data(), bytes.size());
}

// Makes one successful read at most, so it returns what is there now, up to 65536 bytes, and
// blocks while an open pipe is empty. Empty data means the end, an error or a closed handle.
NSData *NSFileHandle::availableData() {
  char buffer[65536];
  ssize_t n;
  do n = descriptor_ >= 0 ? read(descriptor_, buffer, sizeof buffer) : 0;
  while (n < 0 && errno == EINTR);
  return NSData::dataWithBytesLength(buffer, n > 0 ? size_t(n) : 0);
}

// One write may accept only part of the data, so the loop resumes at the first unwritten byte: if
// 65536 of 100000 bytes are taken, the next call offers 34464. An error other than EINTR ends the
// loop with the rest unwritten.
void NSFileHandle::writeData(const NSData *data) {
  if (!data || descriptor_ < 0) return;
  const char *bytes = static_cast<const char *>(data->bytes());
  size_t done = 0;
  while (done < data->length()) {
    const ssize_t n = write(descriptor_, bytes + done, data->length() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
}

void NSFileHandle::closeFile() {
  if (descriptor_ >= 0) close(descriptor_);
  // The system may give the same number to a later open, so forgetting it keeps a second close
  // from hitting an unrelated file.
  descriptor_ = -1;
}

// ---- NSPipe ----

NSPipe *NSPipe::pipe() {
  int fds[2];
  // Both ends are close-on-exec, so an unrelated child does not inherit a writing end and keep the
  // reader waiting for the end of the data.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  auto *p = new NSPipe(new NSFileHandle(fds[0], true), new NSFileHandle(fds[1], true));
  return static_cast<NSPipe *>(p->autorelease());
}

NSPipe::~NSPipe() {
  reading_->release();
  writing_->release();
}

// ---- NSTask ----

namespace {

void Replace(NSObject *&slot, NSObject *value) {
  // Retaining before releasing matters when the same object is set again: its only reference could
  // otherwise be dropped before it is stored.
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

// The descriptor the child gets for a stream, and the one the parent closes
// after the launch (the pipe's end that belongs to the child).
int ChildDescriptor(NSObject *stream, bool forReading, NSFileHandle **closeAfterLaunch) {
  *closeAfterLaunch = nullptr;
  if (!stream) return -1;
  if (auto *pipe = stream->as<NSPipe>()) {
    // The direction is the child's: for standard input the child reads, so it gets the reading end
    // and the parent keeps the writing one.
    NSFileHandle *end = forReading ? pipe->fileHandleForReading() : pipe->fileHandleForWriting();
    *closeAfterLaunch = end;
    return end->fileDescriptor();
  }
  // A plain file handle stays open in the parent, which may go on using it or give it to another
  // task.
  if (auto *handle = stream->as<NSFileHandle>()) return handle->fileDescriptor();
  return -1;
}

}

NSTask *NSTask::launchedTaskWithLaunchPathArguments(const NSString *path, const NSArray *arguments) {
  auto *task = new NSTask;
  task->setLaunchPath(path);
  task->setArguments(arguments);
  task->launch();
  return static_cast<NSTask *>(task->autorelease());
}

NSTask::~NSTask() {
  for (NSObject *object : {static_cast<NSObject *>(launchPath_), static_cast<NSObject *>(arguments_),
                           static_cast<NSObject *>(environment_), static_cast<NSObject *>(directory_), standardInput_,
                           standardOutput_, standardError_})
    if (object) object->release();
}

void NSTask::setLaunchPath(const NSString *path) {
  // A copy, so later changes to a mutable path do not reach the task. It is made before the
  // release, which keeps setting the current path again valid.
  NSString *copy = path ? path->copy() : nullptr;
  if (launchPath_) launchPath_->release();
  launchPath_ = copy;
}

void NSTask::setArguments(const NSArray *arguments) {
  // Replace needs a reference to an NSObject pointer, which a member of a derived pointer type
  // cannot bind to, hence the local slot. The array is retained, not copied, so changes made to it
  // before launch still count.
  NSObject *slot = arguments_;
  Replace(slot, const_cast<NSArray *>(arguments));
  arguments_ = static_cast<NSArray *>(slot);
}

void NSTask::setEnvironment(const NSDictionary *environment) {
  NSObject *slot = environment_;
  Replace(slot, const_cast<NSDictionary *>(environment));
  environment_ = static_cast<NSDictionary *>(slot);
}

void NSTask::setCurrentDirectoryPath(const NSString *path) {
  NSObject *slot = directory_;
  Replace(slot, const_cast<NSString *>(path));
  directory_ = static_cast<NSString *>(slot);
}

void NSTask::setStandardInput(NSObject *input) { Replace(standardInput_, input); }
void NSTask::setStandardOutput(NSObject *output) { Replace(standardOutput_, output); }
void NSTask::setStandardError(NSObject *error) { Replace(standardError_, error); }

bool NSTask::launch() {
  // A nonzero pid_ marks a task that has been launched, even after its child has ended, so a task
  // starts one process at most.
  if (!launchPath_ || pid_ != 0) return false;
  // The launch path is also the first argument: "/bin/ls" with the argument "-l" gives {"/bin/ls",
  // "-l"}.
  std::vector<std::string> argv = {launchPath_->UTF8String()};
  for (NSUInteger i = 0; arguments_ && i < arguments_->count(); ++i)
    argv.push_back(static_cast<NSString *>(arguments_->objectAtIndex(i))->UTF8String());
  std::vector<std::string> env;
  if (environment_) {
    NSArray *keys = environment_->allKeys();
    for (NSUInteger i = 0; i < keys->count(); ++i) {
      auto *key = static_cast<NSString *>(keys->objectAtIndex(i));
      auto *value = static_cast<NSString *>(environment_->objectForKey(key));
      env.push_back(std::string(key->UTF8String()) + "=" + value->UTF8String());
    }
  }
  NSFileHandle *closeIn, *closeOut, *closeErr;
  ProcessSpawnOptions options;
  options.input = ChildDescriptor(standardInput_, true, &closeIn);
  options.output = ChildDescriptor(standardOutput_, false, &closeOut);
  options.error = ChildDescriptor(standardError_, false, &closeErr);
  if (directory_) options.directory = directory_->fileSystemRepresentation();
  // An empty dictionary still passes an empty list, which is different from setting no environment
  // at all.
  if (environment_) options.environment = &env;
  pid_t pid = 0;
  const int error = ProcessSpawn(argv, options, pid);
  // pid_ is still 0 and the pipe ends are still open here, so the same task can be launched again.
  if (error != 0) return false;
  // The child's ends of the pipes are the child's now: our copies would keep
  // the readers from ever seeing the end of the output.
  for (NSFileHandle *handle : {closeIn, closeOut, closeErr})
    if (handle) handle->closeFile();
  {
    // This must come before the watcher starts; otherwise a child that ends at once could have its
    // finished state overwritten by running_ = true.
    std::lock_guard guard(lock_);
    pid_ = pid;
    running_ = true;
  }
  retain();  // until the watcher has seen the end
  std::thread([this] { watch(); }).detach();
  return true;
}

void NSTask::watch() {
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so EINTR tries again.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  finished(status);
}

void NSTask::finished(int status) {
  {
    std::lock_guard guard(lock_);
    running_ = false;
    done_ = true;
    // The number is an exit code or a signal number, and reason_ tells which: exit(3) gives 3 with
    // the Exit reason, while a child killed by SIGTERM gives 15 with the UncaughtSignal reason.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : status;
    reason_ = WIFSIGNALED(status) ? NSTaskTerminationReasonUncaughtSignal : NSTaskTerminationReasonExit;
  }
  exited_.notify_all();
  NSPerformOnMainThread(
      [this] {
        NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSTaskDidTerminateNotification, this);
        // Balances the retain in launch. It follows the post so that observers still receive a
        // live task.
        release();
      },
      false);
}

void NSTask::waitUntilExit() {
  std::unique_lock guard(lock_);
  if (pid_ == 0) return;
  // The predicate covers spurious wakeups and a child that has already ended. The wake comes from
  // the watcher thread before the notification is queued, so waiting on the main thread does not
  // block it.
  exited_.wait(guard, [this] { return done_; });
}

bool NSTask::isRunning() const {
  std::lock_guard guard(lock_);
  return running_;
}

int NSTask::terminationStatus() const {
  std::lock_guard guard(lock_);
  return status_;
}

NSTaskTerminationReason NSTask::terminationReason() const {
  std::lock_guard guard(lock_);
  return reason_;
}

void NSTask::terminate() {
  // The check also keeps pid 0 away from kill, where it would signal the caller's whole process
  // group.
  if (isRunning()) kill(pid_, SIGTERM);
}

void NSTask::interrupt() {
  if (isRunning()) kill(pid_, SIGINT);
}
