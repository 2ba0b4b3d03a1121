#pragma once

#include <cstdint>

namespace admintool {

inline constexpr uint8_t kDefaultClientId = 25;

// What every connection of the library announces, through db_interface_option, before it connects.
// The host program can change it through DEZudidInit.
inline uint8_t dezudid_client_id = kDefaultClientId;

}  // namespace admintool
