#pragma once

// Launching a task and capturing its output: the category
// NSTask(NSTaskUtilities). The output is read while the task runs (a task
// that writes more than a pipe holds would otherwise never end) and decoded
// as UTF-8 once.

class NSString;
class NSTask;

namespace NSTaskUtilities {

// The task's standard output (autoreleased), nullptr when it is empty. Without
// a pipe, the line "no pipe available" and nullptr.
NSString *readStandardOutput(NSTask *task);
// Standard output and, when errors is given, standard error the same way.
NSString *launchAndReadStandardOutputWithErrors(NSTask *task, NSString **errors);

}
