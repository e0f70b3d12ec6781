/*
 * Packs items into a zip on a worker task while the main thread shows progress. Run picks the
 * names and starts a task that works in PerformCompress and finishes in CleanUp, which gives the
 * archive its final name, closes the window and reports a failure. The worker and the main thread
 * share stop_, percent_ and progressPending_ as atomics; result_ and error_ are plain, written by
 * the worker and read in CleanUp. References keep the compressor alive: one from Run to CleanUp,
 * and one for each queued progress report.
 */
#include "UCompressor.h"

#include <CoreFoundation/CFUserNotification.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>

#include <cstdio>
#include <malloc.h>
#include <set>
#include <unistd.h>

#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "NSStringUtilities.h"
#include "TProgressWindowController.h"
#include "TTaskUnit.h"
#include "TUserNotificationUnit.h"

TOBJECT_IMPLEMENT(TCompressor);
TOBJECT_REGISTER(TCompressor);

namespace {

std::string Text(CFStringRef string) {
  return string ? NSString::fromCF(string)->UTF8String() : std::string();
}

// The caller owns the result and must release it; null stays null.
CFStringRef CopyCF(const NSString *string) {
  return string ? static_cast<CFStringRef>(CFRetain(string->cf())) : nullptr;
}

// Retains the new value before releasing the old, so a field can be given the string it already
// holds. The field takes its own reference, so a caller that created the value still releases it;
// null empties the field.
void Replace(CFStringRef &field, CFStringRef value) {
  if (value) CFRetain(value);
  if (field) CFRelease(field);
  field = value;
}

// The name, or "name 2.ext", "name 3.ext", ... when it is taken.
std::string FreeEntryName(const std::string &name, std::set<std::string> &taken) {
  std::string candidate = name;
  const size_t dot = name.rfind('.');
  // A leading dot starts no extension: a second ".profile" becomes ".profile 2", while a second
  // "a.txt" becomes "a 2.txt".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  // Numbered names are checked too: after "a.txt" and "a 2.txt", another "a.txt" becomes "a
  // 3.txt".
  for (int n = 2; taken.count(candidate); ++n)
    candidate = hasExtension ? name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot)
                             : name + " " + std::to_string(n);
  taken.insert(candidate);
  return candidate;
}

// A name of the destination for the archive being written: hidden, and
// distinct from every other archive this program writes there.
NSString *TemporaryName(const NSString *finalName) {
  // The process id separates running programs and the counter separates archives within one:
  // "a.zip" in process 512 first gives ".a.zip.compressing-512-1".
  static std::atomic<unsigned> serial{0};
  return NSString::stringWithFormat(".%@.compressing-%d-%u", finalName, int(getpid()), unsigned(++serial));
}

}  // namespace

void TCompressor::KeepStreamMemory() {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Setting these thresholds also turns off glibc's own adjustment of the mmap threshold, so the
  // values stay as given.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

TCompressor *TCompressor::Create(CFStringRef path, CFStringRef destinationFolder) {
  TTypeArray *paths = TTypeArray::Create();
  // A null path leaves the list empty, and Run then returns without starting.
  if (path) paths->AppendValue(path);
  TCompressor *compressor = Create(paths, destinationFolder);
  paths->Release();
  return compressor;
}

TCompressor *TCompressor::Create(TArray *paths, CFStringRef destinationFolder) {
  TCompressor *compressor = new TCompressor();
  Replace(compressor->destination_, destinationFolder);
  compressor->SetItems(paths);
  compressor->Initialize();
  return compressor;
}

void TCompressor::SetItems(TArray *paths) {
  std::set<std::string> taken;
  for (CFIndex i = 0; paths && i < paths->Count(); ++i) {
    auto path = static_cast<CFStringRef>(paths->GetValue(i));
    const std::string name = NSString::fromCF(path)->lastPathComponent()->UTF8String();
    items_.push_back({Text(path), FreeEntryName(name, taken)});
  }
  // For a single item message_ stays null, which tells Run to build a message from the item's
  // name.
  if (items_.size() > 1) {
    CFStringRef message = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Compressing %d files..."),
                                                   int(items_.size()));
    Replace(message_, message);
    CFRelease(message);
  }
}

void TCompressor::Deallocate() {
  CloseProgressWindow();
  for (CFStringRef *field : {&destination_, &message_, &temporaryArchive_, &finalArchive_}) Replace(*field, nullptr);
  inherited::Deallocate();
}

// ---- Start ----------------------------------------------------------------------------------

void TCompressor::Run() {
  if (running_ || items_.empty() || !destination_) return;
  running_ = true;
  Retain();  // until the archive is done
  progressWindow_ = TProgressWindowController::CreateWithWindowNibName("Progress");
  progressWindow_->setCancelAction(TResponder::DefineAction(TMethod(&TCompressor::HandleCancelCompress), this));
  progressWindow_->setTitle(NSSTR("Compress"));
  // CloseProgressWindow gives up the controller itself, so closing must not release it as well.
  progressWindow_->setReleasedWhenClosed(false);
  progressWindow_->showWindow(nullptr);

  const NSString *folder = NSString::fromCF(destination_);
  const NSString *first = NSString::stringWithUTF8String(items_.front().path.c_str());
  const NSString *base =
      items_.size() > 1 ? NSSTR("Archive") : first->lastPathComponent()->stringByDeletingPathExtension();
  // This name is only free for now; CleanUp picks another if it is taken by the time the archive
  // is complete.
  const NSString *finalName =
      FileCreationUtilities::UniqueFileNameForDirectory(FSUtilities::FSGetPathRef(destination_), base, NSSTR("zip"));
  CFStringRef finalArchive = CopyCF(folder->stringByAppendingPathComponent(finalName));
  Replace(finalArchive_, finalArchive);
  CFRelease(finalArchive);
  CFStringRef temporary = CopyCF(folder->stringByAppendingPathComponent(TemporaryName(finalName)));
  Replace(temporaryArchive_, temporary);
  CFRelease(temporary);
  if (!message_) {
    const NSString *shown = NSStringUtilities::stringByTruncatingCharacters(first->lastPathComponent(), 48);
    CFStringRef message = CopyCF(NSString::stringWithFormat("Compressing \"%@\"...", shown));
    Replace(message_, message);
    CFRelease(message);
  }
  progressWindow_->setMessage(NSString::fromCF(message_));
  progressWindow_->setFile(first);

  TTask *task = TTask::Create(TMethod(&TCompressor::PerformCompress), TMethod(&TCompressor::CleanUp), this);
  task->Start();
  task->Release();  // it holds itself while it runs
}

// Only raises the flag the worker polls; the window stays until CleanUp closes it.
void TCompressor::HandleCancelCompress(void *) { stop_ = true; }

// ---- The worker -----------------------------------------------------------------------------

void TCompressor::PerformCompress(TTask *) {
  ziparchive::Progress progress;
  progress.stop = [this] { return stop_.load(); };
  progress.progress = [this](double done) {
    // Stored before the flag is tested, so a report already waiting shows this newer value. The
    // fraction is cut, not rounded: 0.429 gives 42.
    percent_ = int(done * 100);
    // One pending report at a time: the main thread reads the latest value.
    if (progressPending_.exchange(true)) return;
    // Holds the compressor for the queued call, which may run after CleanUp has dropped Run's
    // hold; ShowProgress releases it.
    Retain();
    NSPerformOnMainThread([this] { ShowProgress(); }, false);
  };
  result_ = ziparchive::Write(Text(temporaryArchive_), items_, progress, &error_);
}

void TCompressor::ShowProgress() {
  // Cleared before percent_ is read: a value stored after the read then queues a new report
  // instead of being lost.
  progressPending_ = false;
  // A late report can find the window already closed.
  if (progressWindow_ && percent_ >= 0) progressWindow_->setProgress(float(percent_.load()), 100);
  Release();
}

// ---- Completion (main thread) -----------------------------------------------------------------

void TCompressor::CleanUp(TTask *) {
  // A stopped archive skips both this block and the alert, and just closes the window.
  if (result_ == ziparchive::Result::Written) {
    // Never over a file of the same name that appeared meanwhile: the next free name then.
    NSFileManager *files = NSFileManager::defaultManager();
    const NSString *folder = NSString::fromCF(destination_);
    bool moved = false;
    for (int attempt = 0; attempt < 8 && !moved; ++attempt) {
      // Relies on the move failing when the target exists; that failure is what leads to another
      // name.
      moved = files->moveItemAtPathToPathError(NSString::fromCF(temporaryArchive_), NSString::fromCF(finalArchive_),
                                               nullptr);
      if (moved) break;
      // The next name is built from the one just refused, not from the item's name.
      const NSString *base = NSString::fromCF(finalArchive_)->lastPathComponent()->stringByDeletingPathExtension();
      CFStringRef next = CopyCF(folder->stringByAppendingPathComponent(FileCreationUtilities::UniqueFileNameForDirectory(
          FSUtilities::FSGetPathRef(destination_), base, NSSTR("zip"))));
      Replace(finalArchive_, next);
      CFRelease(next);
    }
    // After eight refused moves the finished archive is deleted and the result becomes a failure,
    // so the alert below reports it.
    if (!moved) {
      files->removeItemAtPathError(NSString::fromCF(temporaryArchive_), nullptr);
      result_ = ziparchive::Result::Failed;
      error_ = Text(temporaryArchive_) + ": the archive could not take its name";
    }
  }
  CloseProgressWindow();
  running_ = false;
  if (result_ == ziparchive::Result::Failed) ReportFailure();
  // Comes last because it may drop the final reference; no member may be used after it.
  Release();  // the hold Run took
}

void TCompressor::ReportFailure() {
  diagnostics::Output("TCompressor: " + error_);
  const NSString *name = NSString::stringWithUTF8String(items_.front().path.c_str())->lastPathComponent();
  // A plain array of borrowed strings; the CFArray retains its element, and the name is the
  // alert's one argument.
  const void *values[] = {items_.size() > 1 ? CFSTR("Archive") : name->cf()};
  CFArrayRef arguments = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  if (TUserNotification *alert = TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error",
                                                                        "CompressFailed", arguments))
    alert->GetResponse();
  CFRelease(arguments);
}

void TCompressor::CloseProgressWindow() {
  if (!progressWindow_) return;
  TProgressWindowController *window = progressWindow_;
  // Cleared before closing, so a repeated call, such as the one from Deallocate, finds nothing to
  // close.
  progressWindow_ = nullptr;
  window->close();
  // The stop button that got us here may still be on the stack.
  window->autorelease();
}
