#pragma once

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
