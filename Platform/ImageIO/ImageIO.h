#pragma once

#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageSource.h>
