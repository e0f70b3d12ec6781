#pragma once

// The drawing tests' pixel probes, shared with the Platform tests.
#include "../../Platform/CoreGraphics/PixelProbe.h"
