/*
 * Keeps a stack of transaction frames: settings are read and written on the top one, while a new
 * animation counts against the completions of the whole stack. A completion settles at commit or
 * when its last animation ends, whichever is later.
 */
#include <QuartzCore/CATransaction.h>

#include <QuartzCore/Private/CATransactionPrivate.h>

#include <vector>

namespace {

struct Frame {
  bool disableActions = false;
  CFTimeInterval duration = 0.25;
  std::shared_ptr<CATransactionCompletion> completion;
};

// The bottom frame stands for the implicit transaction of the main thread and
// is never committed.
std::vector<Frame> &frames() {
  static std::vector<Frame> stack(1);
  return stack;
}

}  // namespace

void CATransaction::begin() {
  Frame frame;
  // Settings are inherited, the completion is not: a nested transaction waits on its own block.
  frame.disableActions = frames().back().disableActions;
  frame.duration = frames().back().duration;
  frames().push_back(frame);
}

void CATransaction::commit() {
  if (frames().size() < 2) return;
  std::shared_ptr<CATransactionCompletion> completion = frames().back().completion;
  // Popped before settling, so the block runs with the enclosing transaction's settings.
  frames().pop_back();
  if (completion) {
    completion->committed = true;
    completion->settle();
  }
}

bool CATransaction::disableActions() { return frames().back().disableActions; }
void CATransaction::setDisableActions(bool disable) { frames().back().disableActions = disable; }
CFTimeInterval CATransaction::animationDuration() { return frames().back().duration; }
void CATransaction::setAnimationDuration(CFTimeInterval duration) { frames().back().duration = duration; }

void CATransaction::setCompletionBlock(std::function<void()> block) {
  Frame &frame = frames().back();
  // A later block replaces the earlier one but keeps its pending count.
  if (!frame.completion) frame.completion = std::make_shared<CATransactionCompletion>();
  frame.completion->block = std::move(block);
}

std::vector<std::shared_ptr<CATransactionCompletion>> CATransactionRetainCompletionsForNewAnimation() {
  std::vector<std::shared_ptr<CATransactionCompletion>> open;
  for (Frame &frame : frames()) {
    if (!frame.completion) continue;
    // With two nested frames holding blocks, one animation raises both counts, and each needs its
    // own animationEnded().
    ++frame.completion->pending;
    open.push_back(frame.completion);
  }
  return open;
}
