// Starting a program: one way for the whole layer, always with an argument
// vector (never a command line for a shell to read).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessSpawnOptions {
  // Descriptors the child gets as its standard input, output and error
  // (-1: it keeps ours).
  int input = -1;
  int output = -1;
  int error = -1;
  // The child's working folder; empty: ours.
  std::string directory;
  // "NAME=value" entries; the child gets ours when this is not set.
  const std::vector<std::string> *environment = nullptr;
  // Looks a program name without a slash up in PATH.
  bool searchPath = false;
  // The child leads a process group of its own (so that the group can be
  // ended with it).
  bool newProcessGroup = false;
};

// Starts arguments[0] with the arguments; answers 0 and the child's id, or an
// errno value (EINVAL for no arguments or an argument holding a NUL byte).
// The child starts with no signal blocked and every signal handled as by
// default, whatever this process blocks or ignores.
int ProcessSpawn(const std::vector<std::string> &arguments, const ProcessSpawnOptions &options, pid_t &pid);
