// Renaming a file object's file: through the in-place editor or by name,
// with the questions about extensions, and moving the file on disk.

#include "UFileSystemObject.h"

#include <AppKit/NSTextView.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>

#include <unistd.h>

#include <vector>

#include "NSFileManagerUtilities.h"
#include "FSUtilities.h"
#include "NSStringUtilities.h"
#include "TDictionaryUnit.h"
#include "TResponderUnit.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"

namespace {

using NSStringFileSystemExtensions::fileSystemPathExtension;

CFArrayRef Arguments(std::initializer_list<const NSString *> texts) {
  std::vector<const void *> values;
  for (const NSString *text : texts) values.push_back(text ? text->cf() : CFSTR(""));
  CFArrayRef array = CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
  return static_cast<CFArrayRef>(TObjectUnit::CFAutorelease(array));
}

// The alert stays until the user has read it.
void ShowError(const ShortString &key, CFArrayRef arguments) {
  if (TUserNotification *alert =
          TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error", key, arguments))
    alert->GetResponse();
}

// The answer to a question with two buttons: 0 the first, 1 the second.
CFOptionFlags Ask(const ShortString &key, CFStringRef first, CFStringRef second, CFArrayRef arguments) {
  TUserNotification *question =
      TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, key, first, second, arguments);
  return question ? question->GetResponse() : 1;
}

NSString *WithExtension(const NSString *name, const NSString *extension) {
  return NSString::stringWithFormat("%@.%@", name, extension);
}

}  // namespace

void TFileSystemObject::HandleContextualEditorWillShow(NSTextView *textView) {
  inherited::HandleContextualEditorWillShow(textView);
  const NSString *title = NSString::fromCF(GetTitle());
  NSUInteger length = title ? title->length() : 0;
  // The name is selected without its extension, ready to be typed over.
  if (!extensionHidden_ && title) {
    const NSString *extension = fileSystemPathExtension(title);
    if (extension->length() > 0 && extension->length() < length) length -= extension->length() + 1;
  }
  textView->setSelectedRange(NSMakeRange(0, length));
}

void TFileSystemObject::HandleContextualEditorWillClose(NSTextView *textView) {
  NSString *text = textView ? textView->string() : nullptr;
  inherited::HandleContextualEditorWillClose(textView);
  if (!text) return;
  // The editor is going away in the middle of a turn of the event loop: the
  // rename, and the questions or alerts it may show, come right after it.
  if (pendingName_) CFRelease(pendingName_);
  pendingName_ = CFStringCreateCopy(nullptr, text->cf());
  TTimer::InvokeMethod(0, TMethod(&TFileSystemObject::HandlePendingRename), this);
}

void TFileSystemObject::HandlePendingRename(TObject *) {
  CFStringRef name = pendingName_;
  pendingName_ = nullptr;
  if (!name) return;
  Rename(name);
  CFRelease(name);
}

void TFileSystemObject::Rename(CFStringRef newName) {
  if (!path_ || !newName) return;
  const NSString *path = NSString::fromCF(path_);
  const NSString *folder = path->stringByDeletingLastPathComponent();
  if (!folder || folder->length() == 0) return;
  const NSString *typed = NSString::fromCF(newName);
  // An emptied title keeps the name.
  if (typed->length() == 0) return;
  const NSString *current = path->lastPathComponent();
  // A name is one path component: a slash would move the file elsewhere.
  if (typed->rangeOfString(NSSTR("/")).location != NSNotFound) {
    ShowError("RenameFailed", Arguments({current, typed}));
    return;
  }
  const NSString *oldExt = fileSystemPathExtension(path);
  const NSString *newExt = fileSystemPathExtension(typed);
  const NSString *name = newExt->length() > 0 ? typed->stringByDeletingPathExtension() : typed;
  if (name->hasPrefix(NSSTR("."))) {
    ShowError("DotPrefixedName", nullptr);
    return;
  }
  bool answered = false;
  if (newExt->length() == 0 && !extensionHidden_ && oldExt->length() > 0) {
    // Cancel renames nothing (the title shows the name it had), and is the
    // answer of the Return key: a file never loses its extension by a key
    // pressed once too often.
    if (Ask("RemoveExtension", CFSTR("Cancel"), CFSTR("Remove"), Arguments({oldExt})) != 1) return;
    answered = true;
  } else if (newExt->length() > 0 && newExt->caseInsensitiveCompare(oldExt) != NSOrderedSame) {
    CFOptionFlags answer;
    if (oldExt->length() > 0) {
      NSString *keep = NSString::stringWithFormat("Keep \".%@\"", oldExt);
      NSString *use = NSString::stringWithFormat("Use \".%@\"", newExt);
      answer = Ask("ChangeExtension", keep->cf(), use->cf(), Arguments({oldExt, newExt}));
    } else {
      const bool isFolder = FSUtilities::FSIsFolder(GetFileRef());
      answer = Ask(isFolder ? "AddFolderExtension" : "AddDocumentExtension", CFSTR("Don't Add"), CFSTR("Add"),
                   Arguments({newExt}));
    }
    if (answer == 0) {
      if (oldExt->length() > 0 && !name->hasSuffix(WithExtension(NSSTR(""), oldExt))) name = WithExtension(name, oldExt);
    } else {
      name = WithExtension(name, newExt);
    }
    answered = true;
  }
  // A hidden extension, or the same one typed in other letters, keeps its spelling.
  if (!answered && oldExt->length() > 0) name = WithExtension(name, oldExt);
  const NSString *newPath = folder->stringByAppendingPathComponent(name);
  if (newPath->isEqualToString(path)) return;
  if (NSFileManager::defaultManager()->fileExistsAtPath(newPath) && !NSStringPathUtilities::comparePaths(newPath, path)) {
    ShowError("NameAlreadyTaken", Arguments({name}));
    return;
  }
  Move(newPath->cf(), true);
}

bool TFileSystemObject::Move(CFStringRef newPath, bool showError) {
  if (!path_ || !newPath) return false;
  NSFileManager *manager = NSFileManager::defaultManager();
  CFStringRef oldPath = CFStringCreateCopy(nullptr, path_);
  const NSString *target = NSString::fromCF(newPath);
  const NSString *source = NSString::fromCF(oldPath);
  bool throughTemporary = false;
  if (NSStringPathUtilities::comparePaths(target, source)) {
    // Only the letters' case changes on a volume that ignores it: the file
    // goes through a fresh name beside it (the same volume, so a rename).
    NSString *folder = source->stringByDeletingLastPathComponent();
    NSString *temporary =
        folder->stringByAppendingPathComponent(NSString::stringWithFormat(".%@.renaming-%d", source->lastPathComponent(),
                                                                          int(getpid())));
    throughTemporary = manager->moveItemAtPathToPathError(source, temporary, nullptr);
    if (throughTemporary) source = temporary;
  }
  const bool moved = manager->moveItemAtPathToPathError(source, target, nullptr);
  if (!moved) {
    // The first step of a case-only rename is undone.
    if (throughTemporary) manager->moveItemAtPathToPathError(source, NSString::fromCF(oldPath), nullptr);
    if (showError)
      ShowError("RenameFailed", Arguments({NSString::fromCF(oldPath)->lastPathComponent(), target->lastPathComponent()}));
    CFRelease(oldPath);
    return false;
  }
  TTypeDictionary *info = TTypeDictionary::Create();
  info->SetValue(CFSTR("oldPath"), oldPath);
  info->SetValue(CFSTR("newPath"), newPath);
  TResponder::PostNotification(CFSTR("TFileSystemObject.ObjectWillMove"), this, info);
  info->Release();
  SetPath(newPath);
  MarkActedOn();
  ReloadName();
  ReloadIcon();
  SetNeedsComposite();
  CFRelease(oldPath);
  return true;
}
