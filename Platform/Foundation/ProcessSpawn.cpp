/*
 * Builds null-terminated argument and environment arrays, puts the options into posix_spawn's file
 * actions and attributes, and starts the child. Arguments are checked before those two objects are
 * set up, so the early returns have nothing to destroy.
 */
#include <Foundation/ProcessSpawn.h>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

int ProcessSpawn(const std::vector<std::string> &arguments, const ProcessSpawnOptions &options, pid_t &pid) {
  pid = 0;
  if (arguments.empty()) return EINVAL;
  std::vector<char *> argv, envp;
  for (const std::string &argument : arguments) {
    if (argument.find('\0') != std::string::npos) return EINVAL;
    argv.push_back(const_cast<char *>(argument.c_str()));
  }
  argv.push_back(nullptr);
  if (options.environment) {
    for (const std::string &entry : *options.environment) envp.push_back(const_cast<char *>(entry.c_str()));
    // A list without entries still gets this terminator, so the child then starts with an empty
    // environment, not ours.
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input >= 0) posix_spawn_file_actions_adddup2(&actions, options.input, STDIN_FILENO);
  if (options.output >= 0) posix_spawn_file_actions_adddup2(&actions, options.output, STDOUT_FILENO);
  if (options.error >= 0) posix_spawn_file_actions_adddup2(&actions, options.error, STDERR_FILENO);
  if (!options.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A blocked or ignored signal stays so across exec; without these flags the child could inherit
  // a signal it never sees.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means the child's own id: a child 4321 leads group 4321, so the returned pid also
    // names the group.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  char **environment = options.environment ? envp.data() : environ;
  const int error = options.searchPath ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment)
                                       : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn leaves pid unspecified when it fails.
  if (error != 0) pid = 0;
  return error;
}
