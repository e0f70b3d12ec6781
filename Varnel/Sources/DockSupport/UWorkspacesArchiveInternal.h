#pragma once

// Reading a workspaces archive from bytes already in memory, for the
// archive unit itself and its bench.

#include "DockSupport/UWorkspacesArchive.h"

namespace UWorkspacesArchive {

// The same as Read from the file's bytes.
TObjectArray *ReadData(CFDataRef data, OSStatus &error, CFIndex &dropped);

}  // namespace UWorkspacesArchive
