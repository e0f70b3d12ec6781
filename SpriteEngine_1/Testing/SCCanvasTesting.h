// For tests and benches alone, no part of the sprite engine's interface:
// the clock that a canvas's first frames count their budget on.
#pragma once

// The platform's monotonic clock unless replaced (NULL restores it): a test
// runs the budget on a clock of its own, and a benchmark that moves its
// timers on the virtual clock counts the frames' work on the machine's.
using TSpriteCanvasBudgetClock = double (*)();
void TSpriteCanvasSetBudgetClock(TSpriteCanvasBudgetClock clock);
