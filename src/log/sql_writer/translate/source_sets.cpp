/*
 * Parses lists of set names into a bit mask with optional site and publication lists, and tests
 * entries against them. ParseSources fills the members, and Passes reads them for each entry, so
 * parsing comes first. An empty site or publication list sets no limit within its set.
 */
#include "log/sql_writer/translate/source_sets.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/text/ascii.h"
#include "base/text/split.h"
#include "storage/temp/stores/store.h"

namespace admintool::translation {
namespace {

constexpr uint16_t kNoSet = 0;
constexpr uint16_t kLocal = 0x1;
constexpr uint16_t kMessageReplication = 0x2;
constexpr uint16_t kReplicationServer = 0x4;
constexpr uint16_t kSynchronization = 0x8;
constexpr uint16_t kAllSets = 0xFFFF;

struct SetName {
  std::string_view name;
  uint16_t bits;
};
// Both spellings of a set share one bit, and BitsOf ignores case. A new name needs non-zero bits,
// since kNoSet means that the name is unknown.
constexpr std::array<SetName, 8> kSetNames = {{
    {"all", kAllSets},
    {"local", kLocal},
    {"CO", kMessageReplication},
    {"Courion", kMessageReplication},
    {"DV", kReplicationServer},
    {"Dravel", kReplicationServer},
    {"TV", kSynchronization},
    {"Tarvos", kSynchronization},
}};

uint16_t BitsOf(std::string_view name) {
  for (const SetName& set : kSetNames) {
    if (EqualsIgnoreCase(name, set.name)) return set.bits;
  }
  return kNoSet;
}

}  // namespace

bool SourceSets::ParseSources(std::string_view text) {
  for (const std::string_view item : SplitItems(text, ',')) {
    const size_t opening = item.find('(');
    const uint16_t bits = BitsOf(item.substr(0, opening));
    if (bits == kNoSet) return false;
    mask_ |= bits;
    if (opening == std::string_view::npos) continue;
    // The closing parenthesis also keeps the length below from wrapping around. For "CO(1;2)" the
    // opening is at 2 and the size is 7, so 3 characters are taken: "1;2".
    if (!item.ends_with(')')) return false;

    const std::string_view parameter = item.substr(opening + 1, item.size() - opening - 2);
    if (bits == kMessageReplication && !AddSites(parameter)) return false;
    if (bits != kSynchronization) continue;
    for (const std::string_view name : SplitItems(parameter, ';')) tv_site_list_.emplace_back(name);
  }
  return mask_ != kNoSet;
}

bool SourceSets::CheckDestinations(std::string_view text) {
  return std::ranges::none_of(SplitItems(text, ','),
                              [](std::string_view name) { return BitsOf(name) == kNoSet; });
}

bool SourceSets::NamesReplicationServer() const {
  // kAllSets contains this bit too, but "all" is no request by name, so it is ruled out first.
  return mask_ != kAllSets && (mask_ & kReplicationServer) != 0;
}

bool SourceSets::Passes(const a_output_data& entry) const {
  if (!entry.pub_name.empty()) {
    return (mask_ & kSynchronization) != 0 &&
           (tv_site_list_.empty() || std::ranges::count(tv_site_list_, entry.pub_name) != 0);
  }
  if (entry.filtered != kNoFilterUser) {
    return (mask_ & kMessageReplication) != 0 && (site_list_.empty() || HasSite(entry.filtered));
  }
  return (mask_ & kLocal) != 0 || (entry.op_type == OP_COMMENT && HasSite(entry.id));
}

bool SourceSets::AddSites(std::string_view list) {
  for (const std::string_view digits : SplitItems(list, ';')) {
    uint32_t site = 0;
    // Zero also stands for failure here. An overflowing number such as 4294967296 is consumed to
    // its end but leaves site at 0, as does an empty item, so both are refused. "12a" stops before
    // its end.
    if (std::from_chars(digits.begin(), digits.end(), site).ptr != digits.end() || site == 0) {
      return false;
    }
    site_list_.insert(site);
  }
  return true;
}

}  // namespace admintool::translation
