#include "StartupTrace.h"

#include <CoreFoundation/CFFileOperations.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace StartupTrace {

namespace {

int TraceFile() {
  static const int file = [] {
    const char *path = std::getenv("VARNEL_TRACE_FILE");
    return path && *path ? CFFileOpenForAppending(path, 0600) : -1;
  }();
  return file;
}

}  // namespace

bool Enabled() { return TraceFile() >= 0; }

void Mark(const char *what) {
  const int file = TraceFile();
  if (file < 0) return;
  timespec now{}, cpu{}, thread{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
  char line[256];
  // The process's CPU time beside the clock: a loaded machine stretches the
  // one, not the other. The marking thread's own tells its work from the
  // workers' meanwhile.
  // Pages first touched cost more than most drawing on a virtual machine:
  // the process's minor faults so far.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const int length = std::snprintf(line, sizeof line, "%.3f %s (cpu %.0f ms, thread %.0f ms, faults %ld)\n",
                                   double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, what,
                                   double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6,
                                   double(thread.tv_sec) * 1e3 + double(thread.tv_nsec) / 1e6, usage.ru_minflt);
  // One write per line: marks of several threads do not interleave.
  if (length > 0) (void)!write(file, line, size_t(length) < sizeof line ? size_t(length) : sizeof line - 1);
}

namespace {
std::mutex onceLock;
std::set<const char *> marked;
}  // namespace

void MarkOnce(const char *what) {
  if (!Enabled()) return;
  {
    std::lock_guard<std::mutex> guard(onceLock);
    if (!marked.insert(what).second) return;
  }
  Mark(what);
}

void Rearm() {
  std::lock_guard<std::mutex> guard(onceLock);
  marked.clear();
}

}  // namespace StartupTrace
