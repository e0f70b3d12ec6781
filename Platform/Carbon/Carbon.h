// The Carbon services in one include, Launch Services among them as on the
// original platform.
#pragma once

#include <Carbon/CFFiles.h>
#include <Carbon/CarbonEvents.h>
#include <Carbon/DateFormatting.h>
#include <Carbon/DriverServices.h>
#include <Carbon/Files.h>
#include <Carbon/Folders.h>
#include <Carbon/Gestalt.h>
#include <Carbon/KeyCodes.h>
#include <Carbon/MacMemory.h>
#include <Carbon/MacTypes.h>
#include <Carbon/Processes.h>
#include <Carbon/Resources.h>
#include <Carbon/RunTimeRandom.h>
#include <LaunchServices/LaunchServices.h>
