#pragma once

// A deferred call: a target with a method (a method value or the name of a
// method registered on the target) or a plain callback, with one argument and
// the way that argument is owned.

#include <cstdint>

#include "ShortString.h"
#include "TMethod.h"
#include "TObjectUnit.h"

using TInvocationCallback = void (*)(void *arguments);

class TInvocation : public TObject {
  TOBJECT_CLASS(TInvocation, TObject)
 public:
  // How the argument is held: plain pointer (not owned), a platform object
  // (CFRetain / CFRelease) or a library object (Retain / Release).
  enum : int32_t { kPlainArgument = 0, kPlatformObjectArgument = 1, kObjectArgument = 2 };

  // Owned, with no argument; the target is retained.
  static TInvocation *Create(TMethod method, TObject *target);
  static TInvocation *Create(const ShortString &methodName, TObject *target);
  static TInvocation *Create(TInvocationCallback callback);
  using TObject::Create;
  // Autoreleased, with the argument.
  static TInvocation *Instance(TInvocationCallback callback, void *argument, int32_t kind = kPlainArgument);
  static TInvocation *Instance(TMethod method, TObject *target, void *argument, int32_t kind = kPlainArgument);
  static TInvocation *Instance(const ShortString &methodName, TObject *target, void *argument,
                               int32_t kind = kPlainArgument);
  using TObject::Instance;

  // Stores the kind and, for the kinds above, the argument, holding it as its
  // kind says and letting go of the argument held before. Another kind is
  // stored but leaves the argument (and its hold) as it was.
  void SetArguments(void *argument, int32_t kind = kPlainArgument);
  TObject *GetTarget() const { return target_; }
  void *GetArguments() const { return argument_; }
  int32_t GetArgumentKind() const { return argumentKind_; }

  // Calls the callback, the method, or the method registered under the name;
  // answers the method's pointer result (nil for a callback).
  void *Invoke(void *argument);
  virtual void *Invoke() { return Invoke(argument_); }

  void Deallocate() override;

 protected:
  // For subclasses made through their own constructors.
  void SetCall(TMethod method, TObject *target) {
    method_ = method;
    TObjectUnit::RetainObject(target_, target);
  }

 private:
  void LetGoOfArgument();

  TObject *target_ = nullptr;  // retained
  TMethod method_;
  TInvocationCallback callback_ = nullptr;
  ShortString methodName_;
  void *argument_ = nullptr;
  int32_t argumentKind_ = kPlainArgument;
  int32_t heldKind_ = kPlainArgument;  // how argument_ is actually held
};
