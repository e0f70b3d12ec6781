// The search command of smart folders: prints the path of every item under
// the given folders that matches a query expression, one a line, each as
// soon as it is found.
//
//   mdfind [-onlyin <folder>]... <expression>
//
// Without -onlyin it searches from "/". The expression is one argument, in
// the query language of the metadata layer (MDQuery.h); nothing passes
// through a shell. Exit status 0, or 2 for a malformed command or
// expression (the reason on standard error).
#include <Metadata/MDQuery.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  std::vector<std::string> folders;
  std::string expression;
  bool haveExpression = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-onlyin") == 0 && i + 1 < argc) {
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
    std::fprintf(stderr, "usage: mdfind [-onlyin folder]... expression\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<mdquery::Query> query = mdquery::Query::Parse(expression, &error);
  if (!query) {
    std::fprintf(stderr, "mdfind: %s\n", error.c_str());
    return 2;
  }
  if (folders.empty()) folders.push_back("/");
  // Whoever reads a line gets it at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  query->Walk(folders, [](const std::string &path) { return std::printf("%s\n", path.c_str()) >= 0; });
  return 0;
}
