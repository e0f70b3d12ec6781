// For tests alone, no part of the platform's interface: an exit observer
// without process handles.
#pragma once

// Observers made afterwards poll as if the kernel had no process handles.
void NSProcessExitObserverSetHandlesUnavailableForTesting(bool unavailable);
