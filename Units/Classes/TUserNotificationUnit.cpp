/*
 * Builds alerts and questions from keys or given strings, shows them and reads the answer. The
 * constructors that take texts all end in Make, which fills the texts dictionary, creates the
 * notification from it and autoreleases the object. The caller then either blocks in GetResponse
 * or GetQuestionResponse, or hands the alert to ShowUntilAnswered, which keeps it alive in a list
 * shared by the whole class. The texts must be in the dictionary before the notification is
 * created, since the later setters change the dictionary alone.
 */
#include "TUserNotificationUnit.h"

#include <AppKit/UserNotificationPanels.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>

#include <algorithm>
#include <vector>

#include "CFUtilities.h"
#include "TDictionaryUnit.h"

TOBJECT_IMPLEMENT(TUserNotification)

namespace {

constexpr CFOptionFlags kQuestionFlags = kCFUserNotificationCautionAlertLevel;

// Both titles are constant strings, so no caller releases them. They are used as they stand,
// without a lookup in the localized strings.
CFStringRef YesTitle() { return CFSTR("Yes"); }
CFStringRef NoTitle() { return CFSTR("No"); }

// The alerts left up until answered, each held once.
std::vector<TUserNotification *> &Unanswered() {
  // Built at the first call. The pointers are plain, but each stands for one Retain taken in
  // ShowUntilAnswered, so an entry may only be removed together with a Release. No lock guards the
  // list, so calls that use it must not overlap on several threads.
  static std::vector<TUserNotification *> alerts;
  return alerts;
}

}  // namespace

// Looks the key up, then replaces one placeholder per pass. With the arguments "3" and "9", "Copy
// ^1 of ^2" becomes "Copy 3 of ^2" and then "Copy 3 of 9". The answer is null only when the lookup
// gives nothing.
CFStringRef TUserNotification::CopyLocalizedText(const ShortString &key, CFArrayRef arguments) {
  CFStringRef keyString = CFUtilities::CFSTR(key);
  // The key is also passed as the fallback value, so a key missing from the table shows up as its
  // own name instead of an empty text.
  CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), keyString, keyString, nullptr);
  if (!text) return nullptr;
  const CFIndex count = arguments ? CFArrayGetCount(arguments) : 0;
  // Without arguments the text is returned unchanged, with its placeholders still in it.
  if (count == 0) return text;
  CFMutableStringRef replaced = CFStringCreateMutableCopy(nullptr, 0, text);
  CFRelease(text);
  // Each pass runs over the result of the one before, in order: ^1 also
  // matches the start of ^10, as the string tables expect.
  for (CFIndex i = 1; i <= count; ++i) {
    // Placeholders count from 1 and the array from 0. With ten arguments and "a" as the first,
    // "^10" turns into "a0" in the first pass, so the tenth finds nothing to replace. In the same
    // way a first argument that itself reads "^2" is replaced by the second one.
    CFStringRef placeholder = CFUtilities::CFSTR(ShortString("^") + std::to_string(i));
    CFTypeRef argument = CFArrayGetValueAtIndex(arguments, i - 1);
    // A null entry is caught before its type is asked for. Null and anything but a string, a
    // number object for instance, appear as "nil", so numbers have to be turned into strings by
    // the caller.
    CFStringRef replacement = argument && CFGetTypeID(argument) == CFStringGetTypeID()
                                  ? static_cast<CFStringRef>(argument)
                                  : CFSTR("nil");
    // The range is measured anew in each pass because a replacement changes the length: "report"
    // in place of "^1" adds four characters.
    CFStringFindAndReplace(replaced, placeholder, replacement, CFRangeMake(0, CFStringGetLength(replaced)), 0);
  }
  return replaced;
}

void TUserNotification::SetLocalizedString(const ShortString &key, CFStringRef entry) {
  SetLocalizedString(key, entry, nullptr);
}

void TUserNotification::SetLocalizedString(const ShortString &key, CFStringRef entry, CFArrayRef arguments) {
  CFStringRef text = CopyLocalizedText(key, arguments);
  // With no text, the entry keeps whatever value it had.
  if (!text) return;
  texts_->SetValue(entry, text);
  CFRelease(text);
}

void TUserNotification::SetApplicationIcon() {
  CFURLRef icon = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("app.icns"), nullptr, nullptr);
  // A bundle without this icon file leaves the icon entry untouched, and the alert is still made.
  if (!icon) return;
  texts_->SetValue(kCFUserNotificationIconURLKey, icon);
  CFRelease(icon);
}

// A text of kind kNone writes nothing, so its entry stays absent from the dictionary. The
// arguments matter for keys alone: given strings are stored with any ^1 left in them.
void TUserNotification::Store(const Text &text, CFStringRef entry, CFArrayRef arguments) {
  if (text.kind == Text::kKey) SetLocalizedString(text.key, entry, arguments);
  else if (text.kind == Text::kString) texts_->SetValue(entry, text.string);
}

// A null title leaves its button entry out. The arguments serve header and message alike, so ^1
// means the same string in both.
TUserNotification *TUserNotification::Make(CFOptionFlags flags, const Text &header, const Text &message,
                                           CFStringRef defaultTitle, CFStringRef alternateTitle,
                                           CFStringRef otherTitle, CFArrayRef arguments) {
  TUserNotification *object = Create();
  object->texts_ = TTypeDictionary::Create(nullptr, nullptr);
  object->Store(header, kCFUserNotificationAlertHeaderKey, arguments);
  object->Store(message, kCFUserNotificationAlertMessageKey, arguments);
  if (defaultTitle) object->texts_->SetValue(kCFUserNotificationDefaultButtonTitleKey, defaultTitle);
  if (alternateTitle) object->texts_->SetValue(kCFUserNotificationAlternateButtonTitleKey, alternateTitle);
  if (otherTitle) object->texts_->SetValue(kCFUserNotificationOtherButtonTitleKey, otherTitle);
  object->SetApplicationIcon();
  CFUserNotificationUseQtPanels();
  SInt32 error = 0;
  // The first 0 is the timeout and means no limit, so the alert does not expire by itself. A
  // failure is seen later as a null notification_, which GetResponse and ShowUntilAnswered test
  // for; the error number is not passed on.
  object->notification_ = CFUserNotificationCreate(nullptr, 0, flags, &error, object->texts_->CFType());
  // Gives up the reference from Create. A caller that needs the alert beyond the current pool must
  // retain it or call ShowUntilAnswered.
  object->Autorelease();
  return object;
}

void TUserNotification::Deallocate() {
  if (notification_) CFRelease(notification_);
  notification_ = nullptr;
  TObjectUnit::ReleaseObject(texts_);
  inherited::Deallocate();
}

CFOptionFlags TUserNotification::GetResponse() {
  // Answers 1 at once, without waiting. "Yes" is 0 in an ordinary question and 2 in one that keeps
  // by default, so 1 matches neither.
  if (!notification_) return kCFUserNotificationAlternateResponse;
  // Starts as the cancel value, 3, so a wait that writes no response is not taken for the default
  // button, which is 0.
  CFOptionFlags response = kCFUserNotificationCancelResponse;
  // The wait runs a nested loop, whose turns may drain the pool that holds us.
  Retain();
  CFUserNotificationReceiveResponse(notification_, 0, &response);
  Release();
  // The two low bits tell the button, while higher bits can carry other state such as ticked
  // checkboxes: 0x102 gives 2. A cancelled alert gives 3. Only the local is read here, as the
  // Release before it may have been the last.
  return response & 3;
}

void TUserNotification::ShowUntilAnswered() {
  // Those answered since the last call are let go now.
  std::erase_if(Unanswered(), [](TUserNotification *alert) {
    // The notification is not null for alerts in the list, because the test further down turns
    // such objects away before they are added.
    if (!CFUserNotificationHasResponse(alert->notification_)) return false;
    alert->Release();
    return true;
  });
  // An alert that was never created or is already answered needs no keeping.
  if (!notification_ || CFUserNotificationHasResponse(notification_)) return;
  // A second call for the same alert adds no second Retain, which the single Release at its
  // removal would not balance.
  if (std::find(Unanswered().begin(), Unanswered().end(), this) != Unanswered().end()) return;
  Retain();
  Unanswered().push_back(this);
}

// Compares with the button that means "Yes" for this object. In an ordinary question "Yes" gives 0
// and is true, while "No" with 1 and a cancel with 3 are both false.
bool TUserNotification::GetQuestionResponse() { return GetResponse() == yesResponse_; }

// ---------------------------------------------------------------------------
// Constructors

TUserNotification *TUserNotification::CreateWithQuestion(const ShortString &headerKey, const ShortString &messageKey) {
  return Make(kQuestionFlags, Key(headerKey), Key(messageKey), YesTitle(), NoTitle(), nullptr, nullptr);
}

TUserNotification *TUserNotification::CreateWithQuestion(const ShortString &headerKey, const ShortString &messageKey,
                                                         CFArrayRef arguments) {
  return Make(kQuestionFlags, Key(headerKey), Key(messageKey), YesTitle(), NoTitle(), nullptr, arguments);
}

TUserNotification *TUserNotification::CreateWithQuestion(const ShortString &baseKey, CFArrayRef arguments) {
  return Make(kQuestionFlags, Key(baseKey + "Header"), Key(baseKey + "Message"), YesTitle(), NoTitle(), nullptr,
              arguments);
}

TUserNotification *TUserNotification::CreateWithQuestion(CFStringRef header, CFStringRef message,
                                                         CFStringRef defaultTitle, CFStringRef alternateTitle) {
  // The answer counts as yes for the button with defaultTitle, whatever its words are. A null
  // header or message is left out of the alert.
  return Make(kQuestionFlags, String(header), String(message), defaultTitle, alternateTitle, nullptr, nullptr);
}

TUserNotification *TUserNotification::CreateWithQuestion(CFStringRef header, CFStringRef message) {
  return CreateWithQuestion(header, message, YesTitle(), NoTitle());
}

TUserNotification *TUserNotification::CreateWithQuestionKeepingByDefault(const ShortString &headerKey,
                                                                         const ShortString &messageKey,
                                                                         CFArrayRef arguments) {
  // "Yes" as the third button: the second is the one a dialog may take as
  // its cancelling answer.
  TUserNotification *question =
      Make(kQuestionFlags, Key(headerKey), Key(messageKey), NoTitle(), nullptr, YesTitle(), arguments);
  // Here "No" answers 0 and "Yes" answers 2, so the default value of yesResponse_ would take "No"
  // for consent. It has to be set before the caller asks for the answer.
  question->yesResponse_ = kCFUserNotificationOtherResponse;
  return question;
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                          const ShortString &messageKey) {
  // An empty key means no such text and its entry is left out. The overload with arguments has no
  // such test and looks up whatever key it gets.
  return Make(flags, headerKey.empty() ? Text() : Key(headerKey), messageKey.empty() ? Text() : Key(messageKey),
              nullptr, nullptr, nullptr, nullptr);
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &key) {
  // The key is used for the header as it is, with no suffix added, and there is no message.
  return Make(flags, Key(key), Text(), nullptr, nullptr, nullptr, nullptr);
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                          const ShortString &messageKey, CFArrayRef arguments) {
  return Make(flags, Key(headerKey), Key(messageKey), nullptr, nullptr, nullptr, arguments);
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                          const ShortString &messageKey, CFStringRef defaultTitle,
                                                          CFStringRef alternateTitle, CFStringRef otherTitle,
                                                          CFArrayRef arguments) {
  return Make(flags, Key(headerKey), Key(messageKey), defaultTitle, alternateTitle, otherTitle, arguments);
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &headerKey,
                                                          const ShortString &messageKey, CFStringRef defaultTitle,
                                                          CFStringRef alternateTitle, CFArrayRef arguments) {
  return Make(flags, Key(headerKey), Key(messageKey), defaultTitle, alternateTitle, nullptr, arguments);
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &baseKey,
                                                          CFStringRef defaultTitle, CFStringRef alternateTitle,
                                                          CFStringRef otherTitle, CFArrayRef arguments) {
  return Make(flags, Key(baseKey + "Header"), Key(baseKey + "Message"), defaultTitle, alternateTitle, otherTitle,
              arguments);
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &baseKey,
                                                          CFStringRef defaultTitle, CFStringRef alternateTitle,
                                                          CFArrayRef arguments) {
  return Make(flags, Key(baseKey + "Header"), Key(baseKey + "Message"), defaultTitle, alternateTitle, nullptr,
              arguments);
}

TUserNotification *TUserNotification::CreateWithLocalized(CFOptionFlags flags, const ShortString &baseKey,
                                                          CFArrayRef arguments) {
  return Make(flags, Key(baseKey + "Header"), Key(baseKey + "Message"), nullptr, nullptr, nullptr, arguments);
}

TUserNotification *TUserNotification::Create(CFOptionFlags flags, CFStringRef header, CFStringRef message) {
  // The message is built as kString directly, without the null test of String, so it reaches
  // SetValue even when null, while a null header is skipped. The two overloads below do the same.
  return Make(flags, String(header), Text{Text::kString, ShortString(), message}, nullptr, nullptr, nullptr, nullptr);
}

TUserNotification *TUserNotification::Create(CFOptionFlags flags, CFStringRef header, CFStringRef message,
                                              CFStringRef defaultTitle) {
  return Make(flags, String(header), Text{Text::kString, ShortString(), message}, defaultTitle, nullptr, nullptr,
              nullptr);
}

TUserNotification *TUserNotification::Create(CFOptionFlags flags, CFStringRef header, CFStringRef message,
                                              CFStringRef defaultTitle, CFStringRef alternateTitle) {
  return Make(flags, String(header), Text{Text::kString, ShortString(), message}, defaultTitle, alternateTitle,
              nullptr, nullptr);
}
