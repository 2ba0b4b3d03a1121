// Reading the path of an out-of-band message.
#include "replication/message/format.h"
#include "replication/oob/out_of_band.h"

namespace admintool {
namespace {

constexpr size_t kNameLengthDigits = 4;

// The names of an "A" record's entries: each name after its 4-digit length.
std::optional<std::vector<std::string>> PathNames(std::string_view entries) {
  std::vector<std::string> names;
  while (!entries.empty()) {
    if (entries.size() < kNameLengthDigits) return std::nullopt;
    const std::optional<uint64_t> name_length = ParseHexField(entries.substr(0, kNameLengthDigits));
    entries.remove_prefix(kNameLengthDigits);
    if (!name_length || *name_length > entries.size()) return std::nullopt;
    names.emplace_back(entries.substr(0, *name_length));
    entries.remove_prefix(*name_length);
  }
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> OOBPath(std::string_view body) {
  std::optional<std::vector<std::string>> path;
  MessageRecord record;
  while (!body.empty()) {
    if (!NextOutOfBandRecord(body, record)) return std::nullopt;
    if (record.opcode != OP_CODE_USER_PATH || path) continue;
    path = PathNames(record.text);
    if (!path) return std::nullopt;
  }
  return path ? path : std::vector<std::string>{};
}

std::string OOBGetSender(std::string_view body, size_t max_len) {
  const std::optional<std::vector<std::string>> path = OOBPath(body);
  if (!path || path->empty()) return {};
  return path->back().substr(0, max_len);
}

}  // namespace admintool
