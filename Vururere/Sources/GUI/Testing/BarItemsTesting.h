// For tests alone, no part of the program: where the file bar's files open.
#pragma once

#include <cstdint>

class NSString;

// While set, files open through the opener instead of the system.
using NSFileBarItemOpener = int32_t (*)(NSString *path);
void NSFileBarItemSetOpener(NSFileBarItemOpener opener);
