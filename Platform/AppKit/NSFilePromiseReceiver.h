// A file that another program's drag promises to write where it is dropped:
// read from an item of the drop's pasteboard while the drop is performed,
// and asked for once. The source writes the file on its own time, so the
// answer comes later: the program goes on meanwhile, and the source hears
// that its drop is finished only once its file came or did not.
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <memory>

class NSError;
class NSPasteboardItem;
class NSString;
class NSURL;

namespace appkit {
struct PromiseTicket;
}

class NSFilePromiseReceiver : public NSObject {
public:
  // The promise the item carries (autoreleased): an item of the pasteboard
  // of another program's drop being performed now, whose promise was not
  // asked for yet. nullptr for any other item.
  static NSFilePromiseReceiver *receiverForItem(const NSPasteboardItem *item);

  // The name the source proposes for its file (autoreleased).
  NSString *proposedName() const;

  // Has the source write its file into the folder of the file URL. `reader`
  // runs on the main thread, from the event loop, once the file is in the
  // folder, whole (its URL there, under its name or a free one like it), or
  // once it did not come (an error whose description tells the user why:
  // "“big.bin” did not come: its data stopped coming"). It runs once, also
  // when the promise cannot be asked for any more (asked already, or the
  // drop is over).
  void receivePromisedFilesAtDestination(const NSURL *destination,
                                         std::function<void(NSURL *file, NSError *error)> reader);

protected:
  explicit NSFilePromiseReceiver(std::shared_ptr<appkit::PromiseTicket> ticket);
  ~NSFilePromiseReceiver() override;

private:
  std::shared_ptr<appkit::PromiseTicket> ticket_;
};
