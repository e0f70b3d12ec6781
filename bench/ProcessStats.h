#pragma once

// What the benches read of a process from /proc.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

// A field of /proc/<pid>/<file> ("status", "smaps_rollup"), in KiB for
// memory; -1 when there is none or the process is gone.
inline long long ProcessField(pid_t pid, const char *file, const char *field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.substr(key.size()).c_str());
  return -1;
}

// The CPU time of every thread of the process so far, in seconds.
inline double CPUSeconds(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The context switches of every thread of the process so far (its wake-ups,
// give or take the ones it caused itself); -1 when the process is gone.
inline long long ContextSwitches(pid_t pid) {
  long long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(tasks.c_str());
  if (!dir) return -1;
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atoll(line.substr(line.find(':') + 1).c_str());
  }
  closedir(dir);
  return total;
}

// The context switches of each thread of the process so far, by thread id.
inline std::map<std::string, long long> ThreadContextSwitches(pid_t pid) {
  std::map<std::string, long long> counts;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(tasks.c_str());
  if (!dir) return counts;
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    std::string line;
    long long total = 0;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atoll(line.substr(line.find(':') + 1).c_str());
    counts[entry->d_name] = total;
  }
  closedir(dir);
  return counts;
}

// The context switches between two readings: those of the threads alive at
// both, plus all of those that started in between (a thread that ended in
// between is lost either way).
inline long long ContextSwitchesBetween(const std::map<std::string, long long> &before,
                                        const std::map<std::string, long long> &after) {
  long long total = 0;
  for (const auto &[thread, count] : after) {
    const auto earlier = before.find(thread);
    total += count - (earlier == before.end() ? 0 : earlier->second);
  }
  return total;
}

// Profiles only the measured part of a bench: under
// `perf record -D -1 --control fifo:CTL,ACK`, with BENCH_PERF_CONTROL=CTL in
// the environment, perf samples between PerfProfile(true) and
// PerfProfile(false) alone. Nothing happens without the variable.
inline void PerfProfile(bool on) {
  static std::ofstream control = [] {
    const char *path = std::getenv("BENCH_PERF_CONTROL");
    return path ? std::ofstream(path) : std::ofstream();
  }();
  if (!control.is_open()) return;
  control << (on ? "enable" : "disable") << std::endl;
}

// This process's resident memory, in MB.
inline double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}
