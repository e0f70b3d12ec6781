#pragma once

// The stand-alone mode: the main window with its desktop browser and the
// program's own desktop list. Start-up runs the program as the dock's agent
// and never takes this road; it is started in-process.

class TMainWindowController;
class TDesktopList;

namespace StandAlone {

// Makes the main window and the desktop list, reads the list (ending the
// program with a failure code when its data folder is unusable), shows a
// desktop and the window. The window when started, or the one already running.
TMainWindowController *Start();
// The tray's icon in window mode 4 (opening and closing the window under
// it); none in the other modes.
void updateStatusItem();
// Saves the list, lets go of the desktops and closes the window.
void Stop();
TMainWindowController *MainWindow();
TDesktopList *List();

}  // namespace StandAlone
