#pragma once

// Alerts and yes/no questions, shown at once through the platform's user
// notifications, with texts from the main bundle's localized strings by key.
// A text may carry the placeholders ^1, ^2, ... for the argument strings.
// Every constructor answers an autoreleased object; GetResponse and
// GetQuestionResponse wait for the user, ShowUntilAnswered does not.

#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/CoreFoundation.h>

#include "ShortString.h"
#include "TObjectUnit.h"

class TTypeDictionary;

class TUserNotification : public TObject {
  TOBJECT_CLASS(TUserNotification, TObject)
 public:
  // Questions: "Yes" default, "No" alternate, caution level.
  static TUserNotification *CreateWithQuestion(const ShortString &headerKey, const ShortString &messageKey);
  static TUserNotification *CreateWithQuestion(const ShortString &headerKey, const ShortString &messageKey,
                                               CFArrayRef arguments);
  static TUserNotification *CreateWithQuestion(const ShortString &baseKey, CFArrayRef arguments);
  static TUserNotification *CreateWithQuestion(CFStringRef header, CFStringRef message, CFStringRef defaultTitle,
                                               CFStringRef alternateTitle);
  static TUserNotification *CreateWithQuestion(CFStringRef header, CFStringRef message);
  // A question whose "Yes" gives something up (moves files to the trash):
  // "No" is the default button, the answer Return gives, and "Yes" a button
  // of its own, which only a deliberate choice reaches. GetQuestionResponse
  // is true for "Yes" alone.
  static TUserNotification *CreateWithQuestionKeepingByDefault(const ShortString &headerKey,
                                                              const ShortString &messageKey, CFArrayRef arguments);

  // Alerts from localized keys; the base-key forms use base + "Header" and
  // base + "Message". Titles are used when not nil.
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                const ShortString &messageKey);
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &key);
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                const ShortString &messageKey, CFArrayRef arguments);
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                const ShortString &messageKey, CFStringRef defaultTitle,
                                                CFStringRef alternateTitle, CFStringRef otherTitle,
                                                CFArrayRef arguments);
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                const ShortString &messageKey, CFStringRef defaultTitle,
                                                CFStringRef alternateTitle, CFArrayRef arguments);
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &baseKey,
                                                CFStringRef defaultTitle, CFStringRef alternateTitle,
                                                CFStringRef otherTitle, CFArrayRef arguments);
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &baseKey,
                                                CFStringRef defaultTitle, CFStringRef alternateTitle,
                                                CFArrayRef arguments);
  static TUserNotification *CreateWithLocalized(CFOptionFlags flags, const ShortString &baseKey,
                                                CFArrayRef arguments);

  // Alerts from given strings.
  static TUserNotification *Create(CFOptionFlags flags, CFStringRef header, CFStringRef message);
  static TUserNotification *Create(CFOptionFlags flags, CFStringRef header, CFStringRef message,
                                   CFStringRef defaultTitle);
  static TUserNotification *Create(CFOptionFlags flags, CFStringRef header, CFStringRef message,
                                   CFStringRef defaultTitle, CFStringRef alternateTitle);

  // 0 default, 1 alternate, 2 other button. A notification that could not be
  // shown answers 1, so that no question reads as "Yes".
  virtual CFOptionFlags GetResponse();
  // True for the "Yes" button (the default one, but for the questions that
  // keep by default).
  virtual bool GetQuestionResponse();
  // Keeps the alert up until the user answers it, without waiting for that:
  // the program goes on meanwhile. An alert that is only let go closes with
  // its turn of the event loop, before anyone could read it.
  void ShowUntilAnswered();
  virtual void SetLocalizedString(const ShortString &key, CFStringRef entry);
  virtual void SetLocalizedString(const ShortString &key, CFStringRef entry, CFArrayRef arguments);
  virtual void SetApplicationIcon();
  void Deallocate() override;

  CFUserNotificationRef GetNotification() const { return notification_; }
  TTypeDictionary *GetTexts() const { return texts_; }

  // The text of a localized key with its placeholders replaced (owned).
  static CFStringRef CopyLocalizedText(const ShortString &key, CFArrayRef arguments);

 private:
  struct Text {
    enum Kind { kNone, kKey, kString } kind = kNone;
    ShortString key;
    CFStringRef string = nullptr;
  };
  static Text Key(const ShortString &key) { return Text{Text::kKey, key, nullptr}; }
  static Text String(CFStringRef s) { return Text{s ? Text::kString : Text::kNone, ShortString(), s}; }
  static TUserNotification *Make(CFOptionFlags flags, const Text &header, const Text &message,
                                 CFStringRef defaultTitle, CFStringRef alternateTitle, CFStringRef otherTitle,
                                 CFArrayRef arguments);
  void Store(const Text &text, CFStringRef entry, CFArrayRef arguments);

  TTypeDictionary *texts_ = nullptr;
  CFUserNotificationRef notification_ = nullptr;
  CFOptionFlags yesResponse_ = kCFUserNotificationDefaultResponse;  // the response of the "Yes" button
};
