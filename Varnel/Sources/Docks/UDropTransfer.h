// Files dropped on a dock moved into a folder, or into the Trash, without
// holding the dock: the layer's file operations move them one after another,
// each on a thread of its own, while the dock goes on drawing. A transfer
// that takes a while shows a window with its progress and a button that
// stops it. A move to another volume (the Trash of one included) copies and
// then removes the original, only once the copy is whole: a transfer that
// fails or is stopped leaves the original as it was and no partial copy
// behind. The other files go on after a failure; once the transfer ends,
// one alert names every file that did not go and why (a full disk says that
// there is not enough room). The sound "copy" ("trash") plays once when any
// arrived.
#pragma once

#include <CoreServices/FSFileOperation.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class NSButton;
class NSProgressIndicator;
class NSString;
class NSTextField;
class NSWindow;

class TDropTransferTestAccess;

class TDropTransfer : public NSObject {
 public:
  // Told on the main thread once the transfer ended, with how many arrived.
  using Finished = std::function<void(int32_t moved)>;

  // Starts moving the files at the paths into the folder. Each file is
  // checked first (there, not the folder itself or inside it, its name free
  // in the folder); those that fail are logged at once. Answers whether
  // any was taken; finished then follows when the last has moved.
  static bool MoveIntoFolder(const std::vector<std::string> &paths, NSString *folder, Finished finished = nullptr);
  // Starts moving the files at the paths into the Trash; those that are
  // gone already are logged at once. Answers whether any was taken.
  static bool MoveToTrash(const std::vector<std::string> &paths, Finished finished = nullptr);
  // For a program that ends: every transfer under way stops where it is,
  // silently (what was copied of the file on its way goes), and the call
  // waits a few seconds at most for their threads to have cleaned up.
  static void StopAll();

  // The window's button: the file on its way is put back (what was copied
  // goes) and the rest stays where it is.
  void Stop(NSObject *sender = nullptr);
  NSWindow *GetWindow() const { return window_; }

  TDropTransfer(const TDropTransfer &) = delete;
  TDropTransfer &operator=(const TDropTransfer &) = delete;

 protected:
  ~TDropTransfer() override;

 private:
  friend class TDropTransferTestAccess;

  // The transfers under way.
  static size_t RunningCount();
  // The transfer under way that shows its window, if any (tests press its
  // button).
  static TDropTransfer *Shown();

  // Shown when the transfer still runs after this long.
  static constexpr double kProgressDelay = 1.0;
  // How long a program that ends waits for its transfers to clean up.
  static constexpr double kStopWait = 5.0;

  // A file that did not go: why, and whether it went to the Trash whole
  // although its original could not be removed entirely.
  struct Failure {
    std::string path;
    OSStatus error;
    bool leftover;
  };

  static bool Start(const std::vector<std::string> &paths, const std::string &folder, Finished finished);
  TDropTransfer(std::vector<std::string> paths, std::string folder, Finished finished);
  bool IsToTrash() const { return folder_.empty(); }
  void StartNext();
  void TookStatus(const FSRef *item, FSFileOperationStage stage, OSStatus error, CFDictionaryRef status);
  void Failed(const std::string &path, OSStatus error, bool leftover = false);
  void Finish();
  void ShowFailures();
  void ShowWindow();
  void UpdateWindow();
  static void StatusCallback(FSFileOperationRef operation, const FSRef *item, FSFileOperationStage stage,
                             OSStatus error, CFDictionaryRef status, void *info);

  std::vector<std::string> paths_;  // those taken, in order
  std::string folder_;              // empty: the Trash
  Finished finished_;
  size_t next_ = 0;           // the next path to start
  int32_t moved_ = 0;
  FSFileOperationRef operation_ = nullptr;  // the one under way
  double currentDone_ = 0;    // of the file under way, 0 to 1
  bool stopped_ = false;
  bool quiet_ = false;  // stopped as the program ends: nothing shown or played
  bool ended_ = false;
  std::vector<Failure> failures_;
  uint64_t generation_ = 0;   // of the delayed window
  NSWindow *window_ = nullptr;
  NSTextField *message_ = nullptr;
  NSProgressIndicator *bar_ = nullptr;
  NSButton *stopButton_ = nullptr;
};
