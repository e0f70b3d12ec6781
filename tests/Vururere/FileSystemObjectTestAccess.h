#pragma once

// A file object's preview, name and busy state, the class a path calls for
// and the file's removal, which its own code alone uses otherwise.

#include "UFileSystemObject.h"

class TFileSystemObjectTestAccess {
 public:
  // The name of the class the path calls for, registered or not.
  static ShortString ClassNameForPath(CFStringRef path) { return TFileSystemObject::ClassNameForPath(path); }
  // The file manager's attribute of the path itself (a link is not
  // followed); nil when there is none.
  static NSObject *GetFileAttribute(const TFileSystemObject *o, const NSString *key) { return o->GetFileAttribute(key); }
  static CGSize GetPreviewIconSize(const TFileSystemObject *o) { return o->previewIconSize_; }
  // A new thumbnail of the file at most maxSize big, or nil. Runs on the
  // thumbnail worker: it reads only its arguments.
  static CGImageRef HandleGeneratePreview(TFileSystemObject *o, CFURLRef url, CGSize maxSize) { return o->HandleGeneratePreview(url, maxSize); }
  static bool IsPreviewMode(const TFileSystemObject *o) { return o->previewMode_; }
  static bool IsPromised(const TFileSystemObject *o) { return o->promised_; }
  static void SetBusy(TFileSystemObject *o, bool flag) { o->busy_ = flag; }
  static void SetPreviewMode(TFileSystemObject *o, bool flag) { o->previewMode_ = flag; }
  // Removes the file at once and the object from the canvas; a failure is
  // written as a line and leaves both.
  static void DeleteImmediately(TFileSystemObject *o) { o->DeleteImmediately(); }
  static void ReloadName(TFileSystemObject *o) { o->ReloadName(); }
};
