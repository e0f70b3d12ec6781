// Launch Services and uniform type identifiers in one include.
#pragma once

#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/LSSharedFileList.h>
#include <LaunchServices/UTType.h>
