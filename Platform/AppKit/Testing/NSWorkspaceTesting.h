// For tests alone, no part of the platform's interface: volumes a test has
// without mounting any.
#pragma once

class NSString;

// What a volume is, given in place of the mount table and GIO.
struct NSWorkspaceVolumeFacts {
  bool removable = false;
  bool writable = true;
  bool unmountable = true;
};
// While noted, the folder counts as a mounted local volume with these facts,
// and unmounting it forgets them and tells of the unmount. nullptr forgets
// them.
void NSWorkspaceNoteVolumeFactsForTesting(const NSString *mountPoint, const NSWorkspaceVolumeFacts *facts);
// Starts the worker that makes GIO's volume monitor, as the first volume
// shown or asked about does.
void NSWorkspaceStartVolumeMonitorForTesting();
