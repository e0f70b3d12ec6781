// The dock's side of its settings popover: opening it, the interface it
// shows, the palette's drag types, and deletion.

#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <cstdio>

#include "Globals.h"
#include "TDockInfoController.h"
#include "UDock.h"

namespace UDock {

NSString *DragFlavorItemClass() {
  static NSString *type = NSString::stringWithUTF8String("com.quorvane.Varnel.itemClass")->retain();
  return type;
}

NSString *DragFlavorParameter() {
  static NSString *type = NSString::stringWithUTF8String("com.quorvane.Varnel.parameter")->retain();
  return type;
}

}  // namespace UDock

void TDock::Edit(CGRect frame) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  NSView *view = canvas ? canvas->GetView() : nullptr;
  if (!view) return;
  auto *controller = new TDockInfoController(this);
  controller->showRelativeToRect(frame, view, NSRectEdge(Globals::CGRectEdgeForOrientation(GetOrientation())));
  controller->release();
}

NSString *TDock::GetInfoNibName() { return NSString::stringWithUTF8String("DockInfo"); }

void TDock::HandleWillDelete() {
  // Only a folder that exists: asking GetDataFolder would make one.
  NSFileManager *files = NSFileManager::defaultManager();
  if (!dataFolder_ || !files->fileExistsAtPath(dataFolder_)) return;
  NSError *error = nullptr;
  if (!files->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(dataFolder_), nullptr, &error)) {
    std::printf("Warning: the dock's data folder %s could not be moved to the Trash\n", dataFolder_->UTF8String());
    std::fflush(stdout);
  }
}
