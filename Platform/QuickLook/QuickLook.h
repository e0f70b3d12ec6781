#pragma once

#include <QuickLook/QLThumbnailImage.h>
#include <QuickLook/QLPreviewPanel.h>
