#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace admintool::esqlprep {

// Memory that is given back all at once, such as that of one statement. What it hands out stays
// valid until Release and is never destroyed, so the parser can drop its values at any point.
class Arena {
 public:
  template <typename T>
  using List = std::pmr::vector<T>;

  std::string_view Join(std::initializer_list<std::string_view> pieces) {
    size_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    char* const text = allocator_.allocate_object<char>(size);
    char* end = text;
    for (const std::string_view piece : pieces) end = std::copy(piece.begin(), piece.end(), end);
    return {text, size};
  }

  std::string_view Copy(std::string_view text) { return Join({text}); }

  std::string_view Decimal(int32_t number) {
    std::array<char, std::numeric_limits<int32_t>::digits10 + 2> digits;
    return Copy({digits.begin(), std::to_chars(digits.begin(), digits.end(), number).ptr});
  }

  template <typename T>
  T* Make(const T& value) {
    return allocator_.new_object<T>(value);
  }

  template <typename T>
  List<T>* MakeList() {
    return allocator_.new_object<List<T>>();
  }

  std::pmr::memory_resource* resource() { return &memory_; }
  void Release() { memory_.release(); }

 private:
  static constexpr size_t kUsualStatementSize = 4096;

  std::array<std::byte, kUsualStatementSize> first_piece_;
  std::pmr::monotonic_buffer_resource memory_{first_piece_.data(), first_piece_.size()};
  std::pmr::polymorphic_allocator<> allocator_{&memory_};
};

}  // namespace admintool::esqlprep
