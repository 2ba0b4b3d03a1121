#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace admintool {

// What the owner of a stream stack lends it: memory for the layers and their buffers, and a say in
// whether to go on waiting for the network.
class CSSCallbacks {
 public:
  using MallocCB = void* (*)(void* context, size_t size);
  using ReallocCB = void* (*)(void* context, void* block, size_t size);
  using FreeCB = void (*)(void* context, void* block);
  // Called about once a second, on the thread that waits. False cancels.
  using IsBlockingCB = bool (*)(void* context);
  enum class callback_id { MallocCB = 0, ReallocCB = 1, FreeCB = 2, IsBlockingCB = 3 };

  void SetCallback(MallocCB function, void* context) { malloc_ = {function, context}; }
  void SetCallback(ReallocCB function, void* context) { realloc_ = {function, context}; }
  void SetCallback(FreeCB function, void* context) { free_ = {function, context}; }
  void SetCallback(IsBlockingCB function, void* context) { blocking_ = {function, context}; }

  bool IsCallbackAvailable(callback_id id) const {
    switch (id) {
      case callback_id::MallocCB:
        return malloc_.function != nullptr;
      case callback_id::ReallocCB:
        return realloc_.function != nullptr;
      case callback_id::FreeCB:
        return free_.function != nullptr;
      case callback_id::IsBlockingCB:
        return blocking_.function != nullptr;
    }
    return false;
  }

  void* Malloc(size_t size) const { return malloc_(size); }
  void* Realloc(void* block, size_t size) const { return realloc_(block, size); }
  void Free(void* block) const { free_(block); }

  // True when nobody can cancel, so that a wait need not be cut into steps.
  bool IsBlocking() const { return blocking_.function == nullptr; }
  bool ContinueWaiting() const { return IsBlocking() || blocking_(); }

 private:
  template <typename Function>
  struct Slot {
    Function function;
    void* context;

    template <typename... Arguments>
    auto operator()(Arguments... arguments) const -> decltype(function(context, arguments...)) {
      return function(context, arguments...);
    }
  };

  static void* CSSDefaultMalloc(void*, size_t size) { return std::malloc(size); }
  static void* CSSDefaultRealloc(void*, void* block, size_t size) {
    return std::realloc(block, size);
  }
  static void CSSDefaultFree(void*, void* block) { std::free(block); }

  Slot<MallocCB> malloc_{CSSDefaultMalloc, nullptr};
  Slot<ReallocCB> realloc_{CSSDefaultRealloc, nullptr};
  Slot<FreeCB> free_{CSSDefaultFree, nullptr};
  Slot<IsBlockingCB> blocking_{nullptr, nullptr};
};

// Uninitialized bytes from the callbacks. Empty when there was no memory.
class CSSBlock {
 public:
  CSSBlock() = default;
  CSSBlock(const CSSCallbacks& callbacks, size_t size)
      : bytes_(static_cast<uint8_t*>(callbacks.Malloc(size)), {&callbacks}), size_(size) {}

  explicit operator bool() const { return bytes_ != nullptr; }
  uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return bytes_ ? size_ : 0; }
  std::span<uint8_t> view() const { return {data(), size()}; }

 private:
  struct Release {
    const CSSCallbacks* callbacks;
    void operator()(uint8_t* bytes) const { callbacks->Free(bytes); }
  };

  std::unique_ptr<uint8_t, Release> bytes_;
  size_t size_ = 0;
};

}  // namespace admintool
