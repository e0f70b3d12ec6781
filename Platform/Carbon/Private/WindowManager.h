// What the window manager knows of processes (EWMH on X11). Every answer is
// empty or false when there is no display.
#pragma once

#include <sys/types.h>
#include <vector>

namespace carbon {

std::vector<pid_t> ProcessesWithWindows();
// The processes of the managed windows that an application shows: those the
// task bar lists, neither docks nor desktops. A process with windows but
// none of these is an agent of the desktop (a panel, a dock).
std::vector<pid_t> ProcessesWithApplicationWindows();
pid_t ActiveWindowProcess();            // 0 when unknown
bool ProcessWindowsAllHidden(pid_t pid);  // false without windows
bool SetProcessWindowsHidden(pid_t pid, bool hidden);
bool ActivateProcessWindow(pid_t pid);
// Asks each window of the process to close, as its close button would: the
// window manager's _NET_CLOSE_WINDOW, or WM_DELETE_WINDOW to the window
// itself where no window manager runs. False when it has no such window.
bool CloseProcessWindows(pid_t pid);

}
