/*
 * Logs the requested service as unavailable and returns false; a null name is logged as empty.
 */
#include <AppKit/NSServices.h>

#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>

bool NSPerformService(const NSString *itemName, NSPasteboard *) {
  diagnostics::WarningFormat("the service \"%s\" is not available on this desktop",
                             itemName ? itemName->UTF8String() : "");
  return false;
}
