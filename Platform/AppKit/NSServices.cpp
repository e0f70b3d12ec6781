#include <AppKit/NSServices.h>

#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSString.h>

bool NSPerformService(const NSString *itemName, NSPasteboard *) {
  NSLog("Warning: the service \"%s\" is not available on this desktop", itemName ? itemName->UTF8String() : "");
  return false;
}
