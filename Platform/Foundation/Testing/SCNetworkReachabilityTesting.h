// For tests alone, no part of the platform's interface: a change of the
// network on demand.
#pragma once

// Makes the network monitor announce a change, as it does when the network
// goes up or down.
void SCNetworkReachabilitySimulateChangeForTesting(void);
