#pragma once

// A system library opened on its first use instead of at the program's start:
// every library linked in is mapped and relocated before main, used or not, and
// a program that seldom writes an archive or plays a sound should not pay for
// those libraries (and theirs) each time it starts.
//
// The library's header stays the source of the functions' types:
//
//   #define ZIP_FUNCTIONS(F) F(zip_open) F(zip_close)
//   struct ZipFunctions { ZIP_FUNCTIONS(CF_LAZY_FUNCTION) };
//   const ZipFunctions *Zip() {
//     static const ZipFunctions *f = CFLazyLibrary::Load<ZipFunctions>(
//         "libzip.so.4", [](ZipFunctions &functions, void *handle) { return ZIP_FUNCTIONS(CF_LAZY_RESOLVE) true; });
//     return f;   // null: the library or one of its functions is missing
//   }

#include <dlfcn.h>

#include <Foundation/Diagnostics.h>

#include <cstdio>
#include <string>

#define CF_LAZY_FUNCTION(name) decltype(&::name) name = nullptr;
// Inside the resolver, whose parameters are named functions and handle.
#define CF_LAZY_RESOLVE(name) CFLazyLibrary::Resolve(handle, #name, functions.name) &&

namespace CFLazyLibrary {

template <typename Function>
bool Resolve(void *handle, const char *name, Function &function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function) diagnostics::WarningFormat("the function %s could not be found (%s)", name, dlerror());
  return function != nullptr;
}

// The library's functions, or null (with a warning once) when the library or
// one of them is missing. Call it once, from a function-local static.
template <typename Functions, typename Resolver>
const Functions *Load(const char *soname, Resolver resolve) {
  void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    diagnostics::WarningFormat("%s could not be loaded (%s)", soname, dlerror());
    return nullptr;
  }
  auto *functions = new Functions();
  if (!resolve(*functions, handle)) {
    delete functions;
    dlclose(handle);
    return nullptr;
  }
  return functions;  // kept, with the library, for the program's life
}

}  // namespace CFLazyLibrary
