// The distributed notification center: notifications between the processes
// of the user's session, sent as D-Bus signals on the session bus.
//
// Any process of the session can post; a receiver that acts on a sender
// checks it (senderProcessIdentifier). Only a string object and a
// property-list user info travel; a user info that is no property list is
// dropped from the post with a warning. Observers, in the posting process
// too, are called in a later turn of the main event loop, over a snapshot of
// the observations as in the local center.
//
// When the desktop turns from a light to a dark style or back (see
// NSUserDefaults' "AppleInterfaceStyle"), the center tells its observers of
// "AppleInterfaceThemeChangedNotification" (no object, sender 0); the
// desktop's change reaches every process itself, so nothing is sent on the
// bus.
#pragma once

#include <Foundation/NSNotification.h>

class NSDistributedNotificationCenter : public NSNotificationCenter {
public:
  static NSDistributedNotificationCenter *defaultCenter();

  void postNotification(NSNotification *notification) override;
  // postNotificationName:object:userInfo:deliverImmediately: (delivery is
  // always as soon as the receiver's event loop turns).
  void postNotificationNameObjectUserInfoDeliverImmediately(const NSString *name, const NSString *object,
                                                            NSDictionary *userInfo, bool deliverImmediately);

  // Whether the session bus could be reached.
  bool isConnected() const;

  // Delivers only what the program that takes requests as the bus name
  // service posts (nil: what anyone posts, as at first). The bus itself
  // leaves everybody else's notifications out, this process's too. A program
  // posts over its peer line (Foundation/Private/BusGate.h), past the answers
  // its main connection owes a flood, and here they come over this one's.
  void setDeliversOnlyFrom(NSString *service);

  struct Private;

protected:
  NSDistributedNotificationCenter();
  ~NSDistributedNotificationCenter() override;

private:
  friend struct NSDistributedNotificationCenterAccess;
  std::unique_ptr<Private> d_;
};

// A notification received from the bus: it knows who sent it.
class NSDistributedNotification : public NSNotification {
public:
  // The process id of the sender, or 0 when the bus cannot tell.
  int senderProcessIdentifier() const;

protected:
  friend struct NSDistributedNotificationCenterAccess;
  NSDistributedNotification(const NSString *name, NSObject *object, NSDictionary *userInfo, int senderPid);

private:
  int senderPid_;
};
