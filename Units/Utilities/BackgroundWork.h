#pragma once

// Work done on a thread of its own whose result the main thread takes by
// value: the work runs now, and its result is handed to the main thread's
// call queue, where `done` takes it unless the work was cancelled first. A
// cancelled work still running goes on to its end unheard (it may look at
// its flag to stop early), so cancelling never waits.

#include <Foundation/NSThread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

template <class Result>
class BackgroundWork {
 public:
  using Work = std::function<Result(const std::atomic<bool> &cancelled)>;
  using Done = std::function<void(Result &result)>;

  static std::shared_ptr<BackgroundWork> Start(Work work, Done done) {
    auto background = std::make_shared<BackgroundWork>();
    background->done_ = std::move(done);
    auto run = [background, work = std::move(work)] {
      auto result = std::make_shared<Result>(work(background->cancelled_));
      NSPerformOnMainThread(
          [background, result] {
            if (background->cancelled_) return;
            // Heard once: the work is over.
            Done heard = std::move(background->done_);
            background->done_ = nullptr;
            background->cancelled_ = true;
            if (heard) heard(*result);
          },
          false);
      NSMainThreadConditionChanged();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error &) {
      // No thread to be had (a process at its limit): done here, heard the
      // same way.
      run();
    }
    return background;
  }

  // Main thread: done will not run, and is let go at once.
  void Cancel() {
    cancelled_ = true;
    done_ = nullptr;
  }

 private:
  std::atomic<bool> cancelled_{false};
  Done done_;  // main thread
};
