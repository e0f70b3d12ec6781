// Signals that end the program as a quit request does: the delegate is asked,
// the will-terminate notification runs (and with it the final saves), and the
// event loop ends with status 0.
#pragma once

// Installs the handling of the signal (SIGTERM, SIGHUP); the signal is taken
// in the event loop, never inside the signal handler.
void NSApplicationTerminateOnSignal(int signal);

// Whether the termination being decided now was asked for by such a signal
// (no user to answer a question stands behind it).
bool NSApplicationIsTerminatingOnSignal();
