// For tests alone, no part of the platform's interface: a spinner's timer
// and the step it shows.
#pragma once

class NSProgressIndicator;

// Whether the indicator's spinner has a timer running.
bool NSProgressIndicatorIsTicking(NSProgressIndicator *indicator);
// The spoke the spinner shows darkest, 0 to 11; -1 for a bar.
int NSProgressIndicatorSpinnerPhase(NSProgressIndicator *indicator);
