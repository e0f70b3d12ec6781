// Volumes are the mounts of /proc/self/mountinfo; each mount point seen gets a
// volume reference number (negative, stable for the life of the process).
#pragma once

#include <Carbon/MacTypes.h>

#include <string>
#include <vector>

namespace carbon {

struct MountEntry {
  std::string mountPoint;
  std::string fileSystem;
  std::string source;
  UInt64 device = 0;  // major << 32 | minor
};

std::vector<MountEntry> ReadMounts();
// The mount that holds path (the longest mount point above it on its device).
bool MountForPath(const std::string &path, UInt64 device, MountEntry &mount);
FSVolumeRefNum VolumeRefNumForPath(const std::string &path, UInt64 device);
FSVolumeRefNum VolumeRefNumForMountPoint(const std::string &mountPoint);
bool MountPointForVolume(FSVolumeRefNum volume, std::string &mountPoint);

}
