/*
 * Checks how reachability flags become a status number, how the present status is read from the
 * system, and how the monitor reports changes. The first test feeds flag words straight to the
 * mapping; the second reads the system's flags itself and expects the class to give the status of
 * those same flags. The third starts and stops the monitor around simulated changes. Monitoring is
 * switched by static calls and outlives a single call, so the test that starts it also stops it.
 */
#include "NetworkReachability.h"

#include "AccessibilityHelper.h"

#include <Foundation/Foundation.h>
#include <Foundation/Testing/SCNetworkReachabilityTesting.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The rows show which bit outweighs which. Reachable with required, onTraffic and intervention
// gives 0, yet adding direct to the same word gives 2; direct without reachable gives 0 again.
TEST(NetworkReachability, StatusOfFlags) {
  const uint32_t reachable = kSCNetworkReachabilityFlagsReachable;
  const uint32_t required = kSCNetworkReachabilityFlagsConnectionRequired;
  const uint32_t onTraffic = kSCNetworkReachabilityFlagsConnectionOnTraffic;
  const uint32_t onDemand = kSCNetworkReachabilityFlagsConnectionOnDemand;
  const uint32_t intervention = kSCNetworkReachabilityFlagsInterventionRequired;
  const uint32_t direct = kSCNetworkReachabilityFlagsIsDirect;
  const struct {
    uint32_t flags;
    int32_t status;
  } cases[] = {
      {reachable, 1},
      {reachable | required, 0},
      {reachable | required | onTraffic, 1},
      {reachable | required | onDemand, 1},
      {reachable | required | onTraffic | intervention, 0},
      {reachable | direct, 2},
      {reachable | required | direct, 2},
      {reachable | required | onTraffic | intervention | direct, 2},
      {direct, 0},
      {required | onTraffic, 0},
      {0, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(NetworkReachability::GetReachabilityStatus(c.flags), c.status) << c.flags;
}

TEST(NetworkReachability, ReadsTheNetworkMonitor) {
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  SCNetworkReachabilityRef internet =
      SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr *>(&zero));
  ASSERT_NE(internet, nullptr);
  SCNetworkReachabilityFlags flags = 0;
  // The flags depend on the machine's connection, so the test limits which bits may be set and
  // maps whatever was read, instead of expecting one fixed status.
  EXPECT_TRUE(SCNetworkReachabilityGetFlags(internet, &flags));
  EXPECT_EQ(flags & ~(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
                      kSCNetworkReachabilityFlagsInterventionRequired),
            0u);
  EXPECT_EQ(NetworkReachability::GetNetworkReachability(), NetworkReachability::GetReachabilityStatus(flags));
  CFRelease(internet);
  EXPECT_EQ(NetworkReachability::GetReachabilityStatus(static_cast<SCNetworkReachabilityRef>(nullptr)), 0);
  EXPECT_EQ(NetworkReachability::GetNetworkReachabilityWithHostName(""), 0);
}

TEST(NetworkReachability, TheMonitorPostsChangesAndRunsOnce) {
  NSAutoreleasePool pool;
  int posts = 0;
  int status = -1;
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // The address of posts identifies the observer and must be given again to removeObserver. The
  // handler captures locals by reference, so it has to be removed before they go.
  center->addObserverHandlerNameObject(&posts, [&](NSNotification *n) {
    ++posts;
    status = static_cast<NSNumber *>(n->object())->intValue();
  }, NetworkReachability::SCNetworkReachabilityChangedNotification(), nullptr);

  testing::internal::CaptureStdout();
  NetworkReachability::StartMonitoringNetworkReachability();
  NetworkReachability::StartMonitoringNetworkReachability();
  EXPECT_TRUE(NetworkReachability::IsMonitoringNetworkReachability());
  SCNetworkReachabilitySimulateChangeForTesting();
  NetworkReachability::StopMonitoringNetworkReachability();
  SCNetworkReachabilitySimulateChangeForTesting();
  NetworkReachability::StopMonitoringNetworkReachability();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Already monitoring!\nNetwork reachability is not being monitored.\n");
  // Two changes are simulated, but the second comes after the stop, so one post is expected.
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(status, NetworkReachability::GetNetworkReachability());
  center->removeObserver(&posts);
}

TEST(AccessibilityHelper, TrustedOnX11) { EXPECT_TRUE(checkAccessibility()); }

}  // namespace
