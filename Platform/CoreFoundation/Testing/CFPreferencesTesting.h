// For tests alone, no part of the platform's interface: preferences as a
// process that just started has them.
#pragma once

// Forgets every domain held in memory without saving it, and the turns
// counted, as if the process had just started.
void CFPreferencesDiscardDomainsForTesting(void);
