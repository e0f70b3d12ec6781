#pragma once

#include <functional>
#include <memory>
#include <vector>

// The completion block of one transaction, waiting for the animations that
// were added while the transaction was open.
struct CATransactionCompletion {
  std::function<void()> block;
  int pending = 0;
  bool committed = false;

  void animationEnded() {
    --pending;
    settle();
  }
  void settle() {
    if (!committed || pending > 0 || !block) return;
    auto run = std::move(block);
    block = nullptr;
    run();
  }
};

// The completions of the open transactions, each counting one more animation.
std::vector<std::shared_ptr<CATransactionCompletion>> CATransactionRetainCompletionsForNewAnimation();
