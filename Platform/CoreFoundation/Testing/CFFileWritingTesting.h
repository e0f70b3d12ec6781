// For tests alone, no part of the platform's interface: the atomic writer
// as on a file system that makes no unnamed files, and the removers of
// leftovers as on a kernel whose statx tells no mount.
#pragma once

// With true, every write makes its file under its temporary name from the
// start, as where unnamed files cannot be made; false goes back.
void CFFileWriteWithoutUnnamedFilesForTesting(bool without);

// With true, the removers of leftovers tell mounts apart as on kernels
// before 5.8, whose statx does not tell the mount; false goes back.
void CFFileLeftoversWithoutStatxMountForTesting(bool without);
