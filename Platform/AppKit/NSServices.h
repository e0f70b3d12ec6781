// Services that applications offer to others on the pasteboard. The desktops
// this layer runs on keep no registry of such services, so none can be
// performed: the call says so in the log and answers false.
#pragma once

class NSPasteboard;
class NSString;

// NSPerformService: the service of that menu title with the pasteboard.
bool NSPerformService(const NSString *itemName, NSPasteboard *pboard);
