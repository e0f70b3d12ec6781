/*
 * Turns the promise carried by a drop's pasteboard item into an object the program can ask for its
 * file once. Receivers made for one item work on the same ticket, so its asked mark holds across
 * them. A request either goes to the ticket, whose answer becomes a file URL or an error, or is
 * turned down here with an error that names the reason.
 */
#include <AppKit/NSFilePromiseReceiver.h>

#include <AppKit/NSPasteboardItem.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>

#include "Private/DirectSave.h"

namespace {

NSError *Failure(const std::string &proposed, const std::string &why) {
  NSString *text = NSString::stringWithUTF8String(("“" + proposed + "” did not come: " + why).c_str());
  return NSError::errorWithDomainCodeUserInfo(NSCocoaErrorDomain, 4,
                                              NSDictionary::dictionaryWithObjectForKey(text, NSLocalizedDescriptionKey));
}

}  // namespace

NSFilePromiseReceiver::NSFilePromiseReceiver(std::shared_ptr<appkit::PromiseTicket> ticket)
    : ticket_(std::move(ticket)) {}

NSFilePromiseReceiver::~NSFilePromiseReceiver() = default;

NSFilePromiseReceiver *NSFilePromiseReceiver::receiverForItem(const NSPasteboardItem *item) {
  if (!item || !item->promise()) return nullptr;
  auto *receiver = new NSFilePromiseReceiver(item->promise());
  receiver->autorelease();
  return receiver;
}

NSString *NSFilePromiseReceiver::proposedName() const {
  return NSString::stringWithUTF8String(ticket_->proposedName.c_str());
}

void NSFilePromiseReceiver::receivePromisedFilesAtDestination(const NSURL *destination,
                                                              std::function<void(NSURL *, NSError *)> reader) {
  const std::string proposed = ticket_->proposedName;
  NSString *path = destination && destination->isFileURL() ? destination->path() : nullptr;
  const bool again = ticket_->asked;
  // Only a request with a folder uses up the promise; one without a usable file URL leaves it open
  // for a later call. The earlier value is read first, since the mark would otherwise make this
  // very request look like a repeat.
  ticket_->asked = ticket_->asked || path;
  const bool asked = path && !again && ticket_->receive(path->UTF8String(), [reader, folder = std::string(path->UTF8String())](
                                                                      appkit::directsave::Received received) {
    if (received.name.empty()) return reader(nullptr, Failure(received.proposed, received.why));
    reader(NSURL::fileURLWithPath(NSString::stringWithUTF8String((folder + "/" + received.name).c_str())), nullptr);
  });
  if (asked) return;
  const std::string why = again ? "it was asked for already" : path ? "the drop is over" : "it has no folder to go to";
  // Posted rather than called, so a refusal also reaches the reader from the event loop and not
  // from inside this method.
  NSPerformOnMainThread([reader, proposed, why] { reader(nullptr, Failure(proposed, why)); }, false);
}
