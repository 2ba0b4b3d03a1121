// The numbered features that a database or log file declares in its definition page.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace admintool {

namespace capability {
inline constexpr unsigned kStore8 = 6;
inline constexpr unsigned kStore9 = 31;
inline constexpr unsigned kChecksums = 33;
inline constexpr unsigned kTrailingHeader = 37;  // see swap_header_new
inline constexpr unsigned kStore10 = 48;
inline constexpr unsigned kStore11 = 64;  // also: trailing header, full page ids, sector cipher
inline constexpr unsigned kStore12 = 70;
}  // namespace capability

struct DBCapabilities {
  static constexpr unsigned kWords = 4;
  static constexpr unsigned kWordBits = 32;
  static constexpr unsigned kCount = kWords * kWordBits;

  constexpr DBCapabilities() = default;
  constexpr DBCapabilities(std::initializer_list<unsigned> numbers) {
    for (const unsigned number : numbers) Add(number);
  }

  constexpr bool Has(unsigned number) const {
    return (_cap[number / kWordBits] & Bit(number)) != 0;
  }
  constexpr void Add(unsigned number) { _cap[number / kWordBits] |= Bit(number); }

  // The lowest capability that these tools do not understand. They must refuse such a file.
  std::optional<unsigned> FirstUnknown() const;

  std::array<uint32_t, kWords> _cap{};

 private:
  static constexpr uint32_t Bit(unsigned number) { return uint32_t{1} << number % kWordBits; }
};

}  // namespace admintool
