#pragma once

// Makes a zip archive of one item, or of several items side by side, in a
// destination folder while a progress window with a stop button shows. The
// archive is written on a worker under a hidden name in the destination and,
// once complete, renamed (never replacing anything) to a free name there:
// the item's name, or "Archive" for several, with "zip". A stopped or failed
// archive leaves nothing behind; a failure is told in an alert.

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <string>
#include <vector>

#include <Foundation/ZipArchive.h>

#include "TArrayUnit.h"
#include "TResponderUnit.h"

class TCompressorTestAccess;
class TProgressWindowController;
class TTask;

class TCompressor : public TResponder {
  TOBJECT_CLASS(TCompressor, TResponder)
 public:
  using TObject::Create;
  // The program's policy for the C library's heap, set once at its start:
  // every archive entry gets a compression stream of its own, some 400 KB that
  // the library allocates when the entry starts and frees when it ends. With
  // the default thresholds that memory went back to the system after each
  // entry and came back as fresh pages for the next: page faults, and a flush
  // of every processor's address cache per entry, which made 10,000 small
  // files take many times as long as their compression. Blocks up to 1 MiB
  // stay in the heap and up to 8 MiB of free heap is kept; larger blocks
  // (pictures, file contents) are still mapped and unmapped on their own.
  static void KeepStreamMemory();
  // One item.
  static TCompressor *Create(CFStringRef path, CFStringRef destinationFolder);
  // The paths (CFStrings, at least one) side by side at the archive's root;
  // two items of the same name get distinct names there.
  static TCompressor *Create(TArray *paths, CFStringRef destinationFolder);

  // Shows the progress window and starts the worker. The compressor keeps
  // itself alive until the archive is done.
  void Run();
  // The stop button: the worker stops at its next step.
  void HandleCancelCompress(void *sender);

  TProgressWindowController *GetProgressWindow() const { return progressWindow_; }
  bool IsRunning() const { return running_; }

  void Deallocate() override;

 private:
  friend class TCompressorTestAccess;
  void SetItems(TArray *paths);
  void PerformCompress(TTask *task);
  void CleanUp(TTask *task);
  void ShowProgress();
  void ReportFailure();
  void CloseProgressWindow();

  std::vector<ziparchive::Item> items_;
  CFStringRef destination_ = nullptr;       // owned
  CFStringRef message_ = nullptr;           // owned
  CFStringRef temporaryArchive_ = nullptr;  // owned
  CFStringRef finalArchive_ = nullptr;      // owned
  TProgressWindowController *progressWindow_ = nullptr;  // owned
  bool running_ = false;
  // Shared with the worker.
  std::atomic<bool> stop_{false};
  std::atomic<int> percent_{-1};
  std::atomic<bool> progressPending_{false};
  ziparchive::Result result_ = ziparchive::Result::Failed;
  std::string error_;
};
