#include "DesktopModelSupport.h"

#include <Foundation/NSThread.h>

#include "TTaskUnit.h"

namespace desktoptest {

TOBJECT_IMPLEMENT(TestDesktop);
TOBJECT_IMPLEMENT(TestScreen);

void WaitForPreviews() {
  if (TTask *task = TTask::FindTask("GenerateFileImage")) NSMainThreadWaitUntil([task] { return !task->IsQueueRunning(); });
}

}  // namespace desktoptest
