// Stores one option value into the parameter record, whichever source it came from.
#pragma once

#include <admintool/sync.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "sync/client/options/option_table.h"

namespace admintool::sync {

// The widest insert that a download may ask for; a larger InsertWidth is cut to this.
inline constexpr uint32_t kMaxInsertWidth = 0xFFFF;
// The estimated upload row count of a new record.
inline constexpr uint32_t kDefaultUploadRowCount = 10003;
// What `-pp` gives for a time of 0, in seconds.
inline constexpr uint32_t kDefaultHoveringFrequency = 60;

// "TRUE", "ON", "1", "YES" and "FALSE", "OFF", "0", "NO", in any case; nothing for any other text.
std::optional<bool> ParseBool(std::string_view text);

// A C integer in any base, with nothing after it, that fits in 32 bits.
std::optional<uint32_t> ParseOptionNumber(std::string_view text);
std::optional<int32_t> ParseSignedOptionNumber(std::string_view text);

// A cache size: a number and nothing (bytes), K, M (bytes, scaled) or P (percent), in any case.
struct CacheSize {
  uint32_t value;
  char suffix;  // 'B' or 'P'
};
std::optional<CacheSize> ParseCacheSize(std::string_view text);

// Comma-separated verbosity words, each matched by its beginning; an empty text turns verbosity
// off and masking on. False for an unknown word, after the words before it took effect.
bool StoreVerbosity(a_sync_db& record, std::string_view words);

// `value` must stay alive and unchanged as long as the record; a sub-list value may be shortened in
// place. Upload definitions copy their names. False when the value is refused or, for `-n`, `-s`
// and `-eu`, when there is no memory or no definition to extend.
bool StoreOption(a_sync_db& record, OptId id, char* value);

}  // namespace admintool::sync
