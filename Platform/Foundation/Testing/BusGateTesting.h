// For tests alone, no part of the platform's interface: what waits at the
// gate of the bus's messages (Foundation/Private/BusGate.h).
#pragma once

namespace busgate {

// How many messages wait for the main thread now (the peer's included),
// their senders known: what the main thread may serve.
int Waiting();

// The counts the bounds are checked against: the peer's messages waiting,
// and all the others'. Waits for the gate's thread to take what was handed
// to it before.
struct WaitingCounts {
  int peer = 0;
  int strangers = 0;
};
WaitingCounts CountedWaiting();

// Whether a flood was told of and the senders have not been quiet since
// (a new one is told of only then).
bool Flooded();

// How many passes over a runtime folder for the line folders of killed
// programs have ended (one starts as each line opens, on a thread).
int LineFolderPassesEnded();

}  // namespace busgate
