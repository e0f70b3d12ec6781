/*
 * Turns the system's reachability flags into the three status values, either on request or through
 * one monitor for the whole process. The one-off queries create a target, read its flags and
 * release it. The monitor keeps its target scheduled on a run loop, and the callback posts each
 * change as a notification carrying the status.
 */
#include "NetworkReachability.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace NetworkReachability {

namespace {

// Owned while monitoring; being non-null is what marks the monitor as running.
SCNetworkReachabilityRef ReachabilityMonitor = nullptr;

// The zero IPv4 address stands for the internet in general.
SCNetworkReachabilityRef CreateForInternet() {
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  return SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr *>(&zero));
}

}  // namespace

NSString *SCNetworkReachabilityChangedNotification() { return NSSTR("SCNetworkReachabilityChangedNotification"); }

// Later tests override earlier ones. Reachable with ConnectionRequired alone gives 0; adding
// ConnectionOnDemand gives 1, since the connection comes up by itself; adding InterventionRequired
// as well gives 0 again. IsDirect is tested last and gives 2 whatever the connection flags say.
int32_t GetReachabilityStatus(uint32_t flags) {
  if (!(flags & kSCNetworkReachabilityFlagsReachable)) return kNotReachable;
  int32_t status = kNotReachable;
  if (!(flags & kSCNetworkReachabilityFlagsConnectionRequired)) status = kReachable;
  if ((flags & (kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsConnectionOnTraffic)) &&
      !(flags & kSCNetworkReachabilityFlagsInterventionRequired))
    status = kReachable;
  if (flags & kSCNetworkReachabilityFlagsIsDirect) status = kReachableDirect;
  return status;
}

int32_t GetReachabilityStatus(SCNetworkReachabilityRef target) {
  SCNetworkReachabilityFlags flags = 0;
  if (!target || !SCNetworkReachabilityGetFlags(target, &flags)) return kNotReachable;
  return GetReachabilityStatus(flags);
}

int32_t GetNetworkReachability() {
  SCNetworkReachabilityRef target = CreateForInternet();
  if (!target) return kNotReachable;
  const int32_t status = GetReachabilityStatus(target);
  CFRelease(target);
  return status;
}

int32_t GetNetworkReachabilityWithHostName(const char *host) {
  SCNetworkReachabilityRef target = SCNetworkReachabilityCreateWithName(nullptr, host);
  if (!target) return kNotReachable;
  const int32_t status = GetReachabilityStatus(target);
  CFRelease(target);
  return status;
}

void StartMonitoringNetworkReachability() {
  if (ReachabilityMonitor) {
    diagnostics::Output("Already monitoring!");
    return;
  }
  ReachabilityMonitor = CreateForInternet();
  if (!ReachabilityMonitor) return;
  // Left zeroed because the callback ignores its info argument.
  SCNetworkReachabilityContext context{};
  SCNetworkReachabilitySetCallback(ReachabilityMonitor, ReachabilityCallback, &context);
  // Uses the calling thread's run loop, so changes arrive only while that loop runs in the default
  // mode. Stop from the same thread: the unscheduling also uses the current run loop.
  SCNetworkReachabilityScheduleWithRunLoop(ReachabilityMonitor, CFRunLoopGetCurrent(),
                                           NSDefaultRunLoopMode->cf());
}

void StopMonitoringNetworkReachability() {
  if (!ReachabilityMonitor) {
    diagnostics::Output("Network reachability is not being monitored.");
    return;
  }
  SCNetworkReachabilityUnscheduleFromRunLoop(ReachabilityMonitor, CFRunLoopGetCurrent(), NSDefaultRunLoopMode->cf());
  CFRelease(ReachabilityMonitor);
  ReachabilityMonitor = nullptr;
}

bool IsMonitoringNetworkReachability() { return ReachabilityMonitor != nullptr; }

void ReachabilityCallback(SCNetworkReachabilityRef, SCNetworkReachabilityFlags flags, void *) {
  // Frees the autoreleased number and strings of each change when the callback returns.
  NSAutoreleasePool pool;
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(
      SCNetworkReachabilityChangedNotification(), NSNumber::numberWithInt(GetReachabilityStatus(flags)));
}

}  // namespace NetworkReachability
