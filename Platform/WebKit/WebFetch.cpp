/*
 * Loads the network module with dlopen and passes each fetch to the entry point found in it. The
 * search runs on first use, and both public methods share its one result. A failed search is kept
 * too, so later starts return null without looking again.
 */
#include <WebKit/Private/WebFetch.h>

#include <Foundation/Diagnostics.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string ExecutableFolder() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  const std::string exe(path, size_t(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

WebFetchStarter LoadStarter() {
  std::vector<std::string> candidates;
  // The bundle: Contents/MacOS/<program> beside Contents/Frameworks.
  const std::string folder = ExecutableFolder();
  if (!folder.empty()) candidates.push_back(folder + "/../Frameworks/libVarnelWebFetch.so");
#ifdef VARNEL_WEB_FETCH_MODULE
  candidates.push_back(VARNEL_WEB_FETCH_MODULE);
#endif
  std::string errors;
  for (const std::string &candidate : candidates) {
    // RTLD_NOW makes a module with unresolved functions fail here, where the next candidate can
    // still be tried.
    void *handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      errors += std::string("\n  ") + dlerror();
      continue;
    }
    // The handle stays open on success, since the returned pointer leads into the module's code.
    if (auto starter = reinterpret_cast<WebFetchStarter>(dlsym(handle, VARNEL_WEB_FETCH_ENTRY))) return starter;
    errors += "\n  " + candidate + " has no " VARNEL_WEB_FETCH_ENTRY;
    dlclose(handle);
  }
  diagnostics::WarningFormat("web pages cannot be fetched: the network module could not be loaded.%s", errors.c_str());
  return nullptr;
}

WebFetchStarter Starter() {
  static const WebFetchStarter starter = LoadStarter();
  return starter;
}

}  // namespace

bool WebFetch::available() { return Starter() != nullptr; }

WebFetch *WebFetch::start(const Request &request, Events events) {
  const WebFetchStarter starter = Starter();
  return starter ? starter(request, std::move(events)) : nullptr;
}
