#pragma once

// Scalar types shared by the drawing layer. CGFloat is double in both programs.

#include <cstddef>
#include <cstdint>

#include <CoreFoundation/CFBase.h>

typedef double CGFloat;
#define CGFLOAT_IS_DOUBLE 1
#define CGFLOAT_MIN 2.2250738585072014e-308
#define CGFLOAT_MAX 1.7976931348623157e+308
