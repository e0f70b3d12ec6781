#include <gtest/gtest.h>

#include <CoreFoundation/CFLazyLibrary.h>

#include <zlib.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

// Declared for its type only: no library defines it.
extern "C" int NoSuchFunctionInAnyLibrary(int);

namespace cflazylibrarytest {

// Functions of the compression library, which every test program maps
// anyway: a library that is there, with one name that it does not have.
#define PRESENT_FUNCTIONS(F) F(zlibVersion) F(crc32)
struct Present {
  PRESENT_FUNCTIONS(CF_LAZY_FUNCTION)
};

#define WITH_MISSING_FUNCTIONS(F) F(zlibVersion) F(NoSuchFunctionInAnyLibrary)
struct WithMissing {
  WITH_MISSING_FUNCTIONS(CF_LAZY_FUNCTION)
};

TEST(CFLazyLibraryTest, LoadsWhatIsThereAndRefusesWhatIsNot) {
  const Present *present = CFLazyLibrary::Load<Present>(
      "libz.so.1", [](Present &functions, void *handle) { return PRESENT_FUNCTIONS(CF_LAZY_RESOLVE) true; });
  ASSERT_NE(present, nullptr);
  EXPECT_STREQ(present->zlibVersion(), zlibVersion());
  const char text[] = "desktop";
  EXPECT_EQ(present->crc32(0, reinterpret_cast<const Bytef *>(text), uInt(std::strlen(text))),
            crc32(0, reinterpret_cast<const Bytef *>(text), uInt(std::strlen(text))));

  // A library that is not installed, and one without a function asked for:
  // no half-filled table, the caller takes it as missing.
  testing::internal::CaptureStdout();
  EXPECT_EQ((CFLazyLibrary::Load<Present>("libvarnel-not-installed.so.9",
                                           [](Present &functions, void *handle) {
                                             return PRESENT_FUNCTIONS(CF_LAZY_RESOLVE) true;
                                           })),
            nullptr);
  EXPECT_EQ((CFLazyLibrary::Load<WithMissing>("libz.so.1",
                                               [](WithMissing &functions, void *handle) {
                                                 return WITH_MISSING_FUNCTIONS(CF_LAZY_RESOLVE) true;
                                               })),
            nullptr);
  const std::string warnings = testing::internal::GetCapturedStdout();
  EXPECT_NE(warnings.find("libvarnel-not-installed.so.9 could not be loaded"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("NoSuchFunctionInAnyLibrary could not be found"), std::string::npos) << warnings;
}

// The programs start without the sound and archive libraries: they are
// opened with the first sound or archive (and so are the libraries they
// pull in, cryptography among them).
TEST(CFLazyLibraryTest, SoundAndArchiveLibrariesAreNotMappedAtStart) {
  for (const char *soname : {"libcanberra.so.0", "libzip.so.4"}) {
    void *handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr) << soname << " is linked into the program";
    if (handle) dlclose(handle);
  }
}

}  // namespace cflazylibrarytest
