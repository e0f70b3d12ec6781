#pragma once

// Whether the network (the internet in general, or a host) can be reached,
// with a monitor that posts changes on the default notification center.

#include <Foundation/SCNetworkReachability.h>

#include <cstdint>

class NSString;

namespace NetworkReachability {

// 0 not reachable, 1 reachable, 2 reachable with a direct link.
enum : int32_t { kNotReachable = 0, kReachable = 1, kReachableDirect = 2 };

// The name under which changes are posted; the object is an NSNumber with
// the status.
NSString *SCNetworkReachabilityChangedNotification();

int32_t GetReachabilityStatus(uint32_t flags);
// 0 when the flags cannot be read.
int32_t GetReachabilityStatus(SCNetworkReachabilityRef target);
int32_t GetNetworkReachability();
int32_t GetNetworkReachabilityWithHostName(const char *host);

// At most one monitor runs: a second start writes "Already monitoring!"; a
// stop without one writes "Network reachability is not being monitored.".
void StartMonitoringNetworkReachability();
void StopMonitoringNetworkReachability();
bool IsMonitoringNetworkReachability();
void ReachabilityCallback(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags flags, void *info);

}  // namespace NetworkReachability
