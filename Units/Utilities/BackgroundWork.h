#pragma once

// Work done on a thread of its own whose result the main thread takes by
// value: the work runs now, and its result is handed to the main thread's
// call queue, where `done` takes it unless the work was cancelled first. A
// cancelled work still running goes on to its end unheard (it may look at
// its flag to stop early), so cancelling never waits (unless asked to, at
// the program's end).

#include <Foundation/NSThread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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
      {
        std::lock_guard<std::mutex> lock(background->endLock_);
        background->ended_ = true;
      }
      background->end_.notify_all();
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

  // Main thread: cancels, and waits at most `most` for the work to end (one
  // that looks at its flag ends soon): whether it ended. For the program's
  // end, after which a work still running would stop wherever it was.
  bool CancelAndWait(std::chrono::milliseconds most) {
    Cancel();
    std::unique_lock<std::mutex> lock(endLock_);
    return end_.wait_for(lock, most, [this] { return ended_; });
  }

  // Whether the work has ended (its result may not have been heard yet).
  bool Ended() {
    std::lock_guard<std::mutex> lock(endLock_);
    return ended_;
  }

 private:
  std::atomic<bool> cancelled_{false};
  Done done_;  // main thread
  std::mutex endLock_;
  std::condition_variable end_;
  bool ended_ = false;  // under endLock_
};
