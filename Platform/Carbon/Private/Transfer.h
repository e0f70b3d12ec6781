// Copies and moves of whole items that report their progress and can be
// stopped: the File Manager's own calls and the asynchronous file operations
// both go through them, so the two keep one set of rules (an existing item is
// never replaced unless asked, symbolic links are copied as links, a failed or
// stopped copy leaves no partial item behind, sidecars travel along).
#pragma once

#include <Carbon/Files.h>

#include <string>

namespace carbon {

// Told of a transfer's progress on the thread that runs it.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // Asked between items and between pieces of a file; true stops the
  // transfer with userCanceledErr.
  virtual bool Canceled() = 0;
  // An item (file, folder or link) is about to be copied.
  virtual void WillCopyItem(const std::string &path) = 0;
  virtual void DidCopyBytes(UInt64 count) = 0;
  virtual void DidCopyItem() = 0;
};

// The paths of a transfer of source into destDir under destName (the
// source's own name when empty): fnfErr, dirNFErr for a destination that is
// no folder, bdNamErr for "." or "..", paramErr for a folder into itself.
OSStatus PrepareTransfer(const FSRef *source, const FSRef *destDir, const std::string &destName, std::string &from,
                         std::string &to);

// Copies from to the free path to; with kFSFileOperationOverwrite an item at
// to is replaced only once the copy is complete beside it.
OSStatus CopyPath(const std::string &from, const std::string &to, OptionBits options, TransferObserver *observer);
// Moves from to to (renaming, or copying and deleting across volumes unless
// kFSFileOperationDoNotMoveAcrossVolumes); with kFSFileOperationOverwrite an
// item at to is replaced. A move into the user's trash under the item's own
// name trashes it.
OSStatus MovePath(const std::string &from, const std::string &to, OptionBits options, TransferObserver *observer);

// Whether from and the folder of to are on one file system (a move is then a
// rename).
bool OnSameVolume(const std::string &from, const std::string &to);

// The bytes of files and the items (files, folders, links) in the tree at
// path, not following links; stops early when the observer cancels.
void MeasureTree(const std::string &path, UInt64 &bytes, UInt64 &items, TransferObserver *observer);

}
