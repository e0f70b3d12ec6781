#pragma once

#include <string>

namespace testsupport {

// The fresh temporary folder that the test main made for this run; HOME and the
// XDG folders point inside it.
const std::string &TemporaryRoot();

// A new empty folder under the temporary root, unique per call.
std::string MakeScratchFolder(const std::string &hint = "scratch");

// Whole file contents, or an empty string when the file cannot be read.
std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &contents);

// The source tree, for fixtures under tests/.
std::string SourceDir();

// The folder of a test's source file, from its __FILE__; the compiler cache
// may have made that name relative to the build folder, and the tests run
// elsewhere, so a relative name is found under the source tree.
std::string SourceFolderOf(const char *file);

}
