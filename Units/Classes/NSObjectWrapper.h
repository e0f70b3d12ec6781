#pragma once

// A Cocoa object that carries a TObject through platform collections,
// notifications and pasteboards. Meaningful only inside the process that made
// it: its coded form is a handle that this process's registry resolves.

#include <Foundation/Foundation.h>

#include <cstdint>

#include "ShortString.h"
#include "TObjectUnit.h"

class TObject;
class TObjectClass;

class NSObjectWrapper : public NSObject {
 public:
  // Autoreleased wrappers that retain the object.
  static NSObjectWrapper *wrapperWithObject(TObject *object);
  static NSObjectWrapper *wrapperWithWrapper(NSObjectWrapper *wrapper);
  // Owned wrappers: a strong one, and a weak one that does not retain the object.
  static NSObjectWrapper *allocInitWithObject(TObject *object);
  static NSObjectWrapper *allocInitWithWeakReferencedObject(TObject *object);

  TObject *wrappedObject() const;
  bool isWrappedObjectMember(const TObjectClass &cls) const;
  bool isWeakReference() const { return weakReference_; }
  // A copy is always strong.
  NSObjectWrapper *copy() const;

  // The coded form: a handle of this run of the process (a random number of
  // the run in the high half, a serial in the low half) for as long as the
  // wrapped object lives. Decoding a handle
  // that this process did not hand out, or whose object is gone, answers nil.
  int64_t encodeHandle() const;
  static NSObjectWrapper *wrapperWithCodedHandle(int64_t handle);

 protected:
  NSObjectWrapper(TObject *object, bool weak);
  ~NSObjectWrapper() override;

 private:
  TObject *object_;       // retained, for a strong wrapper
  TWeak<TObject> weak_;   // for a weak one
  bool weakReference_;
};

namespace NSObjectWrapperNotification {

// A one-entry dictionary (autoreleased) whose key is the short string and whose
// value is a strong wrapper of the object; a notification's user information.
NSDictionary *pascalUserObjectForKey(TObject *object, const ShortString &key);
// The object inside the wrapper stored under the key of the notification's user
// information, or nil.
TObject *pascalObjectForKey(NSNotification *notification, const ShortString &key);

}  // namespace NSObjectWrapperNotification
