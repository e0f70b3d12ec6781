// The dock's side of its settings popover: opening it, the interface it
// shows, and the palette's drag types.

#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>
#include <Foundation/NSString.h>

#include "App/Globals.h"
#include "Popovers/TDockInfoController.h"
#include "Docks/UDock.h"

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
