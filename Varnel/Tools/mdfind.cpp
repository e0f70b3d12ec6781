// The search command of smart folders: prints the path of every item under
// the given folders that matches a query expression, each as soon as it is
// found: one a line, or with -0 each followed by a NUL byte (a name may hold
// a line feed, never a NUL).
//
//   mdfind [-0] [-onlyin <folder>]... <expression>
//
// Without -onlyin it searches from "/". The expression is one argument, in
// the query language of the metadata layer (MDQuery.h); nothing passes
// through a shell. Exit status 0; 1 when none of the folders could be
// searched (each one that could not is named on standard error), so that a
// search of nothing is not taken for one that found nothing; 2 for a
// malformed command or expression (the reason on standard error).
#include <Metadata/MDQuery.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether the folder can be listed; says why not on standard error.
bool Searchable(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) {
    std::fprintf(stderr, "mdfind: cannot search %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  closedir(dir);
  return true;
}

// The program that reads the paths may end without a word (killed, or gone
// with its session): a search that finds nothing would write nothing, never
// hear of it, and walk on for minutes. A pipe's writer is told at once when
// its reader goes; the search ends then.
void EndWithTheReader() {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  std::thread([] {
    pollfd out{STDOUT_FILENO, 0, 0};
    while (poll(&out, 1, -1) < 0 && errno == EINTR) {
    }
    if (out.revents & (POLLERR | POLLHUP)) _exit(0);
  }).detach();
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> folders;
  std::string expression;
  bool haveExpression = false;
  char separator = '\n';
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-0") == 0) {
      separator = '\0';
    } else if (std::strcmp(argv[i], "-onlyin") == 0 && i + 1 < argc) {
      folders.push_back(argv[++i]);
    } else if (!haveExpression) {
      expression = argv[i];
      haveExpression = true;
    } else {
      std::fprintf(stderr, "mdfind: unexpected argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!haveExpression) {
    std::fprintf(stderr, "usage: mdfind [-0] [-onlyin folder]... expression\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<mdquery::Query> query = mdquery::Query::Parse(expression, &error);
  if (!query) {
    std::fprintf(stderr, "mdfind: %s\n", error.c_str());
    return 2;
  }
  if (folders.empty()) folders.push_back("/");
  EndWithTheReader();
  bool anySearchable = false;
  for (const std::string &folder : folders) anySearchable = Searchable(folder) || anySearchable;
  // Whoever reads gets each path at once.
  query->Walk(folders, [separator](const std::string &path) {
    return std::fwrite(path.data(), 1, path.size(), stdout) == path.size() && std::fputc(separator, stdout) != EOF &&
           std::fflush(stdout) == 0;
  });
  return anySearchable ? 0 : 1;
}
