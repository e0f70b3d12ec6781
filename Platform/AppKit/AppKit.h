#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSShadow.h>
#include <AppKit/NSStringDrawing.h>
