/*
 * Runs a task and returns what it writes as strings. Both entry points attach pipes, launch the
 * task, let ReadBoth collect the bytes until the streams end, close the reading ends and then wait
 * for the exit. Reading must come before waiting, since a task blocked on a full pipe would not
 * exit.
 */
#include "NSTaskUtilities.h"

#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace NSTaskUtilities {

namespace {

NSString *Decode(const std::string &bytes) {
  if (bytes.empty()) return nullptr;
  return NSString::fromCF(CFStringCreateWithStdString(bytes))->autorelease();
}

// Reads both descriptors until each ends, whichever has data first, so that
// neither stream can fill up and stall the task.
void ReadBoth(int out, int err, std::string &outBytes, std::string &errBytes) {
  struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string *sinks[2] = {&outBytes, &errBytes};
  // A descriptor of -1 counts as already finished, and poll skips negative entries; this is how a
  // single stream is read.
  int open = (out >= 0) + (err >= 0);
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive while bytes are still in the pipe, so it leads to a read too; the end
      // is a read that returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}

NSString *readStandardOutput(NSTask *task) {
  NSPipe *pipe = NSPipe::pipe();
  if (!pipe) {
    diagnostics::Output("no pipe available");
    return nullptr;
  }
  task->setStandardOutput(pipe);
  if (!task->launch()) return nullptr;
  std::string bytes, unused;
  ReadBoth(pipe->fileHandleForReading()->fileDescriptor(), -1, bytes, unused);
  pipe->fileHandleForReading()->closeFile();
  task->waitUntilExit();
  return Decode(bytes);
}

// Standard error is drained even when errors is null. If a pipe or the launch fails, *errors is
// left as it was.
NSString *launchAndReadStandardOutputWithErrors(NSTask *task, NSString **errors) {
  NSPipe *out = NSPipe::pipe();
  if (!out) {
    diagnostics::Output("stdout file handle failed to allocate.");
    return nullptr;
  }
  NSPipe *err = NSPipe::pipe();
  if (!err) {
    diagnostics::Output("stderr file handle to allocate.");
    return nullptr;
  }
  task->setStandardOutput(out);
  task->setStandardError(err);
  if (!task->launch()) return nullptr;
  std::string outBytes, errBytes;
  ReadBoth(out->fileHandleForReading()->fileDescriptor(), err->fileHandleForReading()->fileDescriptor(), outBytes,
           errBytes);
  out->fileHandleForReading()->closeFile();
  err->fileHandleForReading()->closeFile();
  task->waitUntilExit();
  if (errors) *errors = Decode(errBytes);
  return Decode(outBytes);
}

}
