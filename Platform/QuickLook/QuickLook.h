#pragma once

#include <QuickLook/QLThumbnailImage.h>
