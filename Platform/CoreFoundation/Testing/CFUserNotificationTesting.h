// For tests alone, no part of the platform's interface: a presenter that
// records what it shows and answers each wait with the next scripted
// response (kCFUserNotificationCancelResponse when none is left); with
// failNextShow set, the next notification cannot be shown. It is the
// presenter from its making to its end.
#pragma once

#include <CoreFoundation/CFUserNotification.h>

#include <deque>
#include <vector>

class CFUserNotificationScriptedPresenter : public CFUserNotificationPresenter {
public:
  CFUserNotificationScriptedPresenter() : previous_(CFUserNotificationSetPresenter(this)) {}
  ~CFUserNotificationScriptedPresenter() override {
    CFUserNotificationSetPresenter(previous_);
    for (CFDictionaryRef dictionary : shown) CFRelease(dictionary);
  }
  bool Show(CFUserNotificationRef, CFOptionFlags flags, CFDictionaryRef dictionary) override {
    if (failNextShow) {
      failNextShow = false;
      return false;
    }
    shown.push_back(static_cast<CFDictionaryRef>(CFRetain(dictionary)));
    shownFlags.push_back(flags);
    return true;
  }
  void Wait(CFUserNotificationRef notification, CFTimeInterval) override {
    if (responses.empty()) return;
    CFUserNotificationSetResponse(notification, responses.front());
    responses.pop_front();
  }
  void Dismiss(CFUserNotificationRef) override { ++dismissed; }

  std::deque<CFOptionFlags> responses;
  bool failNextShow = false;
  // Every dictionary shown (owned) and its flags, in order.
  std::vector<CFDictionaryRef> shown;
  std::vector<CFOptionFlags> shownFlags;
  int dismissed = 0;

private:
  CFUserNotificationPresenter *previous_;
};
