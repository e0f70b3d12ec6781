/*
 * Keeps the state of one alert and leaves the display to an installed presenter. Create builds the
 * object and has the presenter show it. ReceiveResponse lets the presenter wait, during which the
 * presenter reports the answer through CFUserNotificationSetResponse, and then reads that answer
 * from the object. The presenter pointer is shared by all notifications and is looked up at each
 * call, so one must be installed before Create.
 */
#include <CoreFoundation/CFUserNotification.h>

#include <CoreFoundation/CFRuntime.h>

#include <atomic>

class CFUserNotification : public CFRuntimeBase {
public:
  explicit CFUserNotification(CFDictionaryRef dictionary)
      : dictionary_(static_cast<CFDictionaryRef>(CFRetain(dictionary))) {}
  CFTypeID GetTypeID() const override { return CFUserNotificationGetTypeID(); }

  CFDictionaryRef dictionary_;
  bool shown_ = false;
  // Set after response_ is written, so a thread that sees true here also sees the response that
  // goes with it.
  std::atomic<bool> answered_{false};
  CFOptionFlags response_ = kCFUserNotificationCancelResponse;

protected:
  ~CFUserNotification() override { CFRelease(dictionary_); }
  void Deallocate() const override;
};

namespace {
CFUserNotificationPresenter *gPresenter = nullptr;
}

void CFUserNotification::Deallocate() const {
  auto *self = const_cast<CFUserNotification *>(this);
  // Dismisses only what is still on screen: shown_ is false when Show failed or after a cancel.
  if (self->shown_ && gPresenter) gPresenter->Dismiss(self);
  delete this;
}

CFTypeID CFUserNotificationGetTypeID(void) {
  static const CFTypeID type = CFRuntimeRegisterClass("CFUserNotification");
  return type;
}

CFUserNotificationRef CFUserNotificationCreate(CFAllocatorRef, CFTimeInterval, CFOptionFlags flags, SInt32 *error,
                                               CFDictionaryRef dictionary) {
  // Failure is assumed first, so each early return already reports -1; only the success path
  // changes it to 0.
  if (error) *error = -1;
  if (!gPresenter || !dictionary || CFGetTypeID(dictionary) != CFDictionaryGetTypeID()) return nullptr;
  auto *notification = new CFUserNotification(dictionary);
  if (!gPresenter->Show(notification, flags, dictionary)) {
    // shown_ is still false here, so this release frees the object without asking the presenter to
    // dismiss it.
    CFRelease(notification);
    return nullptr;
  }
  notification->shown_ = true;
  if (error) *error = 0;
  return notification;
}

SInt32 CFUserNotificationReceiveResponse(CFUserNotificationRef userNotification, CFTimeInterval timeout,
                                         CFOptionFlags *responseFlags) {
  if (!userNotification) return -1;
  // An answer that is already in skips the wait, so asking again returns the same response at
  // once.
  if (!userNotification->answered_ && userNotification->shown_ && gPresenter)
    gPresenter->Wait(userNotification, timeout);
  const bool answered = userNotification->answered_;
  if (responseFlags) *responseFlags = answered ? userNotification->response_ : kCFUserNotificationCancelResponse;
  return answered ? 0 : -1;
}

SInt32 CFUserNotificationCancel(CFUserNotificationRef userNotification) {
  if (!userNotification) return -1;
  if (userNotification->shown_ && gPresenter) gPresenter->Dismiss(userNotification);
  userNotification->shown_ = false;
  // Has no effect when the user has already answered, because the first response wins.
  CFUserNotificationSetResponse(userNotification, kCFUserNotificationCancelResponse);
  return 0;
}

CFDictionaryRef CFUserNotificationGetResponseDictionary(CFUserNotificationRef userNotification) {
  // Borrowed: no reference is added, and the notification drops its own when it is destroyed.
  return userNotification ? userNotification->dictionary_ : nullptr;
}

CFUserNotificationPresenter *CFUserNotificationSetPresenter(CFUserNotificationPresenter *presenter) {
  CFUserNotificationPresenter *previous = gPresenter;
  gPresenter = presenter;
  return previous;
}

CFUserNotificationPresenter *CFUserNotificationGetPresenter(void) { return gPresenter; }

void CFUserNotificationSetResponse(CFUserNotificationRef notification, CFOptionFlags response) {
  if (!notification || notification->answered_) return;
  notification->response_ = response;
  notification->answered_ = true;
}

Boolean CFUserNotificationHasResponse(CFUserNotificationRef notification) {
  return notification && notification->answered_;
}
