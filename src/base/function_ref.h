#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace admintool {

template <typename Signature>
class FunctionRef;

// A callback parameter: refers to a lambda or function without copying it or allocating. It owns
// nothing, so pass it down a call and never store it.
template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  template <typename Callable>
  requires(std::is_object_v<std::remove_reference_t<Callable>> &&
           !std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
           std::is_invocable_r_v<Result, Callable&, Args...>)
      FunctionRef(Callable&& callable)  // NOLINT(bugprone-forwarding-reference-overload)
      : target_{.object = std::addressof(callable)}, call_([](Target target, Args... args) {
          using Pointer = std::remove_reference_t<Callable>*;
          auto* object = static_cast<Pointer>(const_cast<void*>(target.object));
          return static_cast<Result>((*object)(std::forward<Args>(args)...));
        }) {}

  FunctionRef(Result (*function)(Args...))
      : target_{.function = function}, call_([](Target target, Args... args) {
          return target.function(std::forward<Args>(args)...);
        }) {}

  Result operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  union Target {
    const void* object;
    Result (*function)(Args...);
  };

  Target target_;
  Result (*call_)(Target, Args...);
};

}  // namespace admintool
