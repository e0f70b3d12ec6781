// The run-time library's random generator, shared by the units that pile
// images and pick random values. Seedable, so that tests can repeat a run.
#pragma once

#include <Carbon/MacTypes.h>

// Seeds the generator from the clock.
void RunTimeRandomize();
void RunTimeSetRandomSeed(UInt32 seed);
// A value from 0 to range − 1; 0 for a range of 0 or less.
SInt32 RunTimeRandom(SInt32 range);
// A value from 0 (included) to 1 (excluded).
double RunTimeRandomFraction();
