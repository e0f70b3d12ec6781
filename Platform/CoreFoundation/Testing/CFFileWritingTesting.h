// For tests alone, no part of the platform's interface: the atomic writer
// as on a file system that makes no unnamed files.
#pragma once

// With true, every write makes its file under its temporary name from the
// start, as where unnamed files cannot be made; false goes back.
void CFFileWriteWithoutUnnamedFilesForTesting(bool without);
