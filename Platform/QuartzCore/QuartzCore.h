#pragma once

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAMediaTimingFunction.h>
#include <QuartzCore/CATextLayer.h>
#include <QuartzCore/CATransaction.h>
