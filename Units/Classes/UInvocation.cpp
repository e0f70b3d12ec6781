/*
 * Keeps a call for later and makes it on request. The constructors store either a target with a
 * method or method name, or a callback; SetArguments adds the argument with its ownership, and
 * Invoke picks the route. Target and argument are held until Deallocate, so the caller may let go
 * of both once they are stored.
 */
#include "UInvocation.h"

#include <CoreFoundation/CFBase.h>

TOBJECT_IMPLEMENT(TInvocation)

TInvocation *TInvocation::Create(TMethod method, TObject *target) {
  TInvocation *invocation = Create();
  invocation->method_ = method;
  TObjectUnit::RetainObject(invocation->target_, target);
  return invocation;
}

TInvocation *TInvocation::Create(const ShortString &methodName, TObject *target) {
  TInvocation *invocation = Create();
  invocation->methodName_ = methodName;
  TObjectUnit::RetainObject(invocation->target_, target);
  return invocation;
}

TInvocation *TInvocation::Create(TInvocationCallback callback) {
  TInvocation *invocation = Create();
  invocation->callback_ = callback;
  return invocation;
}

TInvocation *TInvocation::Instance(TInvocationCallback callback, void *argument, int32_t kind) {
  TInvocation *invocation = Create(callback);
  invocation->SetArguments(argument, kind);
  return static_cast<TInvocation *>(invocation->Autorelease());
}

TInvocation *TInvocation::Instance(TMethod method, TObject *target, void *argument, int32_t kind) {
  TInvocation *invocation = Create(method, target);
  invocation->SetArguments(argument, kind);
  return static_cast<TInvocation *>(invocation->Autorelease());
}

TInvocation *TInvocation::Instance(const ShortString &methodName, TObject *target, void *argument, int32_t kind) {
  TInvocation *invocation = Create(methodName, target);
  invocation->SetArguments(argument, kind);
  return static_cast<TInvocation *>(invocation->Autorelease());
}

// Goes by heldKind_, not argumentKind_: after SetArguments(a, 2) and SetArguments(b, 7) the kind
// reads 7, but a is still held as kind 2 and must be released that way. The pointer itself stays,
// so callers overwrite it right after.
void TInvocation::LetGoOfArgument() {
  if (argument_ && heldKind_ == kPlatformObjectArgument) CFRelease(argument_);
  if (argument_ && heldKind_ == kObjectArgument) static_cast<TObject *>(argument_)->Release();
  heldKind_ = kPlainArgument;
}

void TInvocation::SetArguments(void *argument, int32_t kind) {
  argumentKind_ = kind;
  if (kind != kPlainArgument && kind != kPlatformObjectArgument && kind != kObjectArgument) return;
  // Take hold of the new argument before letting go of the old one: they
  // may be the same object.
  if (argument && kind == kPlatformObjectArgument) CFRetain(argument);
  if (argument && kind == kObjectArgument) static_cast<TObject *>(argument)->Retain();
  LetGoOfArgument();
  argument_ = argument;
  heldKind_ = kind;
}

void *TInvocation::Invoke(void *argument) {
  // The target decides the route: without one, a stored method or name is ignored and the answer
  // is null. With one, a set method goes before the name.
  if (!target_) {
    if (callback_) callback_(argument);
    return nullptr;
  }
  if (method_) return target_->InvokeMethod(method_, argument);
  return target_->InvokeMethod(methodName_, argument);
}

void TInvocation::Deallocate() {
  LetGoOfArgument();
  argument_ = nullptr;
  TObjectUnit::ReleaseObject(target_);
  inherited::Deallocate();
}
