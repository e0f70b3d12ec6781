// Apple events between our programs: a running program takes get-URL and
// open-documents requests as D-Bus methods on the session bus, under a bus
// name that is its bundle identifier:
//
//   service <identifier>, object "/", interface <identifier>
//   GetURL(s url), GetURLs(as urls), OpenFile(s path), OpenFiles(as paths)
//
// Each request becomes an event for the handler registered for its class and
// id ('GURL'/'GURL' for URLs, 'aevt'/'odoc' for files), with the text as its
// direct parameter and the caller's process id as the keySenderPIDAttr
// attribute, so that a receiver can check who sent it. A request for which no
// handler is registered yet waits until one is. Files without an 'odoc'
// handler go to the application delegate: applicationOpenFiles with all of
// an event's files, or applicationOpenFile for each when it does not take
// them so.
//
// Open-documents requests are answered as they are taken, and handled on
// the main thread after: those that come while one is handled (the
// delegate asking the user) wait, a few of each sender and a few hundred in
// all as at the gate (the rest are refused, "LimitsExceeded"), and are then
// handled together, in one event of all their files.
//
// Malformed requests (a URL without a scheme, a relative path, text over
// kAppleEventMaximumTextLength bytes, more than kAppleEventMaximumItems items,
// arguments of the wrong type) are refused with a "Warning: " line and a D-Bus
// error; the handler never sees them. Requests are checked as they arrive, on
// a thread of their own; only a few of each sender, and a few hundred of all
// senders, wait for the main thread, which serves the senders in turn; the
// requests past those are refused ("LimitsExceeded") until their senders
// wait for the answers (Foundation/Private/BusGate.h). The requests of the
// program's peer (SetBusPeer) are served before anyone else's.
#pragma once

#include <Foundation/NSObject.h>

#include <Carbon/MacTypes.h>

#include <functional>
#include <sys/types.h>

class NSArray;
class NSString;

typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef FourCharCode AEKeyword;

enum : FourCharCode {
  kInternetEventClass = FOUR_CHAR_CODE("GURL"),
  kAEGetURL = FOUR_CHAR_CODE("GURL"),
  kCoreEventClass = FOUR_CHAR_CODE("aevt"),
  kAEOpenDocuments = FOUR_CHAR_CODE("odoc"),
  keyDirectObject = FOUR_CHAR_CODE("----"),
  keySenderPIDAttr = FOUR_CHAR_CODE("spid"),
  // Set in the reply by a handler that refuses its event: the caller gets a
  // D-Bus error with this text.
  keyErrorString = FOUR_CHAR_CODE("errs"),
};

constexpr size_t kAppleEventMaximumTextLength = 4096;
constexpr int kAppleEventMaximumItems = 10000;

// An event or one of its parameters: a string, a process id, or a list of
// strings (the paths of an 'odoc' event).
class NSAppleEventDescriptor : public NSObject {
public:
  static NSAppleEventDescriptor *descriptorWithString(NSString *text);  // autoreleased
  static NSAppleEventDescriptor *descriptorWithInt32(SInt32 value);
  static NSAppleEventDescriptor *listDescriptor();
  // An event of the class and id from the given sender (0: this process).
  static NSAppleEventDescriptor *appleEventWithClass(AEEventClass eventClass, AEEventID eventID, pid_t sender);

  AEEventClass eventClass() const { return eventClass_; }
  AEEventID eventID() const { return eventID_; }
  NSString *stringValue() const { return string_; }
  SInt32 int32Value() const { return int32_; }

  // Lists: items count from 1, as in the original.
  NSInteger numberOfItems() const;
  NSAppleEventDescriptor *descriptorAtIndex(NSInteger index) const;
  void insertDescriptorAtIndex(NSAppleEventDescriptor *descriptor, NSInteger index);

  NSAppleEventDescriptor *paramDescriptorForKeyword(AEKeyword keyword) const;
  void setParamDescriptorForKeyword(NSAppleEventDescriptor *descriptor, AEKeyword keyword);
  // keySenderPIDAttr: the sender's process id.
  NSAppleEventDescriptor *attributeDescriptorForKeyword(AEKeyword keyword) const;

protected:
  NSAppleEventDescriptor() = default;
  ~NSAppleEventDescriptor() override;

private:
  AEEventClass eventClass_ = 0;
  AEEventID eventID_ = 0;
  NSString *string_ = nullptr;
  SInt32 int32_ = 0;
  pid_t sender_ = 0;
  NSArray *items_ = nullptr;                // list items
  NSAppleEventDescriptor *direct_ = nullptr;  // keyDirectObject
  NSAppleEventDescriptor *error_ = nullptr;   // keyErrorString
};

class NSAppleEventManager {
public:
  using Handler = std::function<void(NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply)>;

  static NSAppleEventManager *sharedAppleEventManager();

  // Replaces the handler of that event class and id; events that waited for
  // it are handed over on the next turn of the event loop.
  void setEventHandler(Handler handler, AEEventClass eventClass, AEEventID eventID);
  void removeEventHandler(AEEventClass eventClass, AEEventID eventID);
  bool hasEventHandler(AEEventClass eventClass, AEEventID eventID);

  // Claims the bus name (the main bundle's identifier when nil) and starts
  // taking requests, on the program's peer line too (under the name with
  // ".peer" after it, where the program's peer sends them). The name is
  // never given up to a later claim. False when another process owns the
  // name (the caller is a second instance) or there is no session bus (with
  // a warning line). A queued claim waits behind the process that owns the
  // name (a helper whose predecessor is still ending) and takes it once that
  // one lets it go; it answers true at once.
  bool registerBusName(NSString *name = nullptr, bool queued = false);
  // True once registerBusName succeeded (for a queued claim: once it is
  // queued; requests sent to the process's own connection arrive meanwhile).
  bool ownsBusName() const;
  // Takes requests from the program's peer (appkit::SetBusPeer) only: anyone
  // else's are refused ("AccessDenied") as they arrive, with one warning line
  // per flood, before the main thread sees them. Off at first.
  void setTakesRequestsOnlyFromPeer(bool only);

  // Hands the event to its handler now (or keeps it until one is registered);
  // the handler writes its answer into reply when one is given.
  void dispatchAppleEvent(NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply = nullptr);

  // The event being handled; nullptr outside a handler.
  NSAppleEventDescriptor *currentAppleEvent() const { return current_; }

private:
  NSAppleEventManager() = default;
  NSAppleEventDescriptor *current_ = nullptr;
  struct Private;
  Private *p_ = nullptr;
  Private &p();
};

namespace appkit {

// Sending to a program that takes requests: service is the receiver's bus
// name. With wait, blocks until the receiver answered (at most a few seconds)
// and answers whether it accepted every item; without, answers whether the
// request could be sent. A destination (a connection's unique name, found by
// ProcessIdentifierOwningBusName) sends to that connection alone, whoever
// owns the bus name by the time the request arrives. Requests and the bus
// questions below go over the program's peer line (Foundation/Private/
// BusGate.h), never behind a flood of the program's main connection.
bool SendGetURLs(NSString *service, NSArray *urls, bool wait, NSString *destination = nullptr);
bool SendOpenFiles(NSString *service, NSArray *paths, bool wait);

// The process id of the owner of a bus name, 0 when none owns it; with
// uniqueName, also the unique name of the connection to send that process
// requests to (autoreleased; nil when none owns it): its peer line when it
// took requests there too (registerBusName), else the owner's connection.
pid_t ProcessIdentifierOwningBusName(NSString *service, NSString **uniqueName = nullptr);

// Calls back with the new owner's process id and the unique name of the
// connection to send it requests to, as above (0 and nil when the name lost
// its owner), each time the owner of the name changes, until the answered
// token is passed to StopWatchingBusName.
int WatchBusName(NSString *service, std::function<void(pid_t owner, NSString *uniqueName)> changed);
void StopWatchingBusName(int token);

// The program this one works with (the dock for the desktop program it
// started, the dock that started it for the desktop program): the process,
// which owns the bus name service (0: none). Its requests and distributed
// notifications wait in a lane of their own and are served before anyone
// else's, so that no flood of other programs delays them; it finds this
// program's peer line by the same lookups. Replaces the peer named before.
// With directLine (the address its peer had from ListenForBusPeer), this
// program connects to it there: once both ends are ready, the requests to
// service and the distributed notifications between the two go over that
// line, which never passes through the bus, whatever floods it. A process
// of 0 (no peer) closes the direct line.
void SetBusPeer(pid_t process, NSString *service, NSString *directLine = nullptr);

// For a program about to start its peer: a direct line that waits for it,
// replacing any earlier one; the address to give the peer (autoreleased;
// nil when none could be opened, with a warning). It takes one connection,
// that of the process SetBusPeer names once the peer is started (its
// other end has that process, as the kernel tells it), and then listens no
// more; another process's connection is refused with a warning. The peer,
// in turn, keeps the line only when the process it names as its peer
// listens there.
NSString *ListenForBusPeer();

// Whether the direct line to the peer is open and ready at both ends.
bool HasDirectLineToBusPeer();

// Whether text is a URL that a get-URL request may carry: valid UTF-8 no
// longer than the limit, starting with a scheme (a letter, then letters,
// digits, "+", "-" or "."), then ":".
bool IsAcceptableRequestURL(const char *text, size_t length);

}  // namespace appkit
