// User notifications: an alert with a header, a message, up to three buttons
// and an icon, shown by a presenter that the user-interface layer installs
// (Qt message boxes, see AppKit/UserNotificationPanels.h). Without a
// presenter, creating a notification fails.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

class CFUserNotification;
typedef CFUserNotification *CFUserNotificationRef;

// Alert levels (the low two bits of the flags).
enum : CFOptionFlags {
  kCFUserNotificationStopAlertLevel = 0,
  kCFUserNotificationNoteAlertLevel = 1,
  kCFUserNotificationCautionAlertLevel = 2,
  kCFUserNotificationPlainAlertLevel = 3,
};

// Responses (the low two bits of the response flags).
enum : CFOptionFlags {
  kCFUserNotificationDefaultResponse = 0,
  kCFUserNotificationAlternateResponse = 1,
  kCFUserNotificationOtherResponse = 2,
  kCFUserNotificationCancelResponse = 3,
};

#define kCFUserNotificationIconURLKey CFSTR("IconURL")
#define kCFUserNotificationAlertHeaderKey CFSTR("AlertHeader")
#define kCFUserNotificationAlertMessageKey CFSTR("AlertMessage")
#define kCFUserNotificationDefaultButtonTitleKey CFSTR("DefaultButtonTitle")
#define kCFUserNotificationAlternateButtonTitleKey CFSTR("AlternateButtonTitle")
#define kCFUserNotificationOtherButtonTitleKey CFSTR("OtherButtonTitle")

CFTypeID CFUserNotificationGetTypeID(void);
// Shows the notification at once. NULL, with a non-zero error, when it
// cannot be shown.
CFUserNotificationRef CFUserNotificationCreate(CFAllocatorRef allocator, CFTimeInterval timeout, CFOptionFlags flags,
                                               SInt32 *error, CFDictionaryRef dictionary);
// Waits for the answer (timeout 0: as long as it takes): 0 with the response
// in responseFlags, or -1 with kCFUserNotificationCancelResponse when the
// time ran out or the notification was cancelled.
SInt32 CFUserNotificationReceiveResponse(CFUserNotificationRef userNotification, CFTimeInterval timeout,
                                         CFOptionFlags *responseFlags);
// Takes the notification off screen; a wait ends with the cancel response.
SInt32 CFUserNotificationCancel(CFUserNotificationRef userNotification);
// The dictionary the notification was made with.
CFDictionaryRef CFUserNotificationGetResponseDictionary(CFUserNotificationRef userNotification);

// ---- The presenter seam ----

class CFUserNotificationPresenter {
public:
  virtual ~CFUserNotificationPresenter() = default;
  // Puts the notification on screen; false when it cannot be shown.
  virtual bool Show(CFUserNotificationRef notification, CFOptionFlags flags, CFDictionaryRef dictionary) = 0;
  // Returns once CFUserNotificationSetResponse was called for the
  // notification, or when the timeout (0: none) has passed.
  virtual void Wait(CFUserNotificationRef notification, CFTimeInterval timeout) = 0;
  // Takes it off screen (the notification is cancelled or released).
  virtual void Dismiss(CFUserNotificationRef notification) = 0;
};

// Installs the presenter (not owned; NULL: none) and answers the previous one.
CFUserNotificationPresenter *CFUserNotificationSetPresenter(CFUserNotificationPresenter *presenter);
CFUserNotificationPresenter *CFUserNotificationGetPresenter(void);
// For presenters: the user's answer.
void CFUserNotificationSetResponse(CFUserNotificationRef notification, CFOptionFlags response);
Boolean CFUserNotificationHasResponse(CFUserNotificationRef notification);
