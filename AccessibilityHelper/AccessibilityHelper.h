#pragma once

// Whether the process may watch the user's input globally, asking the user to
// allow it when it may not.
bool checkAccessibility();
