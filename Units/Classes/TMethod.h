#pragma once

// A method as a value: a member function of some TObject class, type-erased so
// that it can be stored in tables, registered under a name and invoked later on
// any receiver of a compatible class. Two values compare equal when they name
// the same member function.

#include <cstring>
#include <type_traits>

class TObject;

class TMethod {
 public:
  constexpr TMethod() = default;

  // Methods with no argument or one pointer argument, answering nothing or a pointer.
  template <class T, class R>
  TMethod(R (T::*method)()) { Store(method, &InvokeNoArgument<T, R>); }
  template <class T, class R, class A>
  TMethod(R (T::*method)(A)) { Store(method, &InvokeOneArgument<T, R, A>); }

  explicit operator bool() const { return invoker_ != nullptr; }
  bool IsNil() const { return invoker_ == nullptr; }

  // Calls the method on the receiver. With a nil argument a one-argument method
  // gets nil; with a non-nil one a no-argument method ignores it. The answer is
  // the method's pointer result, nil for methods that answer nothing. A receiver
  // of the wrong class is not called (nil answer).
  void *Invoke(TObject *receiver, void *argument, bool hasArgument) const {
    if (!invoker_ || !receiver) return nullptr;
    return invoker_(bits_, receiver, argument, hasArgument);
  }

  friend bool operator==(const TMethod &a, const TMethod &b) {
    return a.invoker_ == b.invoker_ && std::memcmp(a.bits_, b.bits_, sizeof a.bits_) == 0;
  }

 private:
  using Invoker = void *(*)(const unsigned char *bits, TObject *receiver, void *argument, bool hasArgument);
  static constexpr size_t kMaxBits = 2 * sizeof(void *);

  template <class M>
  void Store(M method, Invoker invoker) {
    static_assert(sizeof(M) <= kMaxBits, "member function pointer too large");
    std::memcpy(bits_, &method, sizeof(M));
    invoker_ = invoker;
  }

  template <class T>
  static T *Receiver(TObject *receiver);

  template <class A>
  static A Argument(void *argument) {
    if constexpr (std::is_pointer_v<A>) {
      using Pointee = std::remove_cv_t<std::remove_pointer_t<A>>;
      if constexpr (std::is_base_of_v<TObject, Pointee>)
        return dynamic_cast<A>(static_cast<TObject *>(argument));
      else
        return static_cast<A>(argument);
    } else {
      static_assert(std::is_pointer_v<A>, "method arguments are pointers");
    }
  }

  template <class R>
  static void *Result(R value) {
    if constexpr (std::is_pointer_v<R>)
      return const_cast<void *>(static_cast<const void *>(value));
    else if constexpr (std::is_integral_v<R>)
      return reinterpret_cast<void *>(static_cast<intptr_t>(value));
    else
      return nullptr;
  }

  template <class T, class R>
  static void *InvokeNoArgument(const unsigned char *bits, TObject *receiver, void *, bool) {
    R (T::*method)();
    std::memcpy(&method, bits, sizeof method);
    T *self = Receiver<T>(receiver);
    if (!self) return nullptr;
    if constexpr (std::is_void_v<R>) {
      (self->*method)();
      return nullptr;
    } else {
      return Result<R>((self->*method)());
    }
  }

  template <class T, class R, class A>
  static void *InvokeOneArgument(const unsigned char *bits, TObject *receiver, void *argument, bool hasArgument) {
    R (T::*method)(A);
    std::memcpy(&method, bits, sizeof method);
    T *self = Receiver<T>(receiver);
    if (!self) return nullptr;
    A a = hasArgument ? Argument<A>(argument) : A{};
    if constexpr (std::is_void_v<R>) {
      (self->*method)(a);
      return nullptr;
    } else {
      return Result<R>((self->*method)(a));
    }
  }

  unsigned char bits_[kMaxBits] = {};
  Invoker invoker_ = nullptr;
};

template <class T>
T *TMethod::Receiver(TObject *receiver) {
  return dynamic_cast<T *>(receiver);
}
