// Selects the work of a translation by where it came from.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/temp/stores/output_data.h"

namespace admintool::translation {

class SourceSets {
 public:
  // Each takes a list of set names, and is false when one is bad. No entry of a log says where it
  // was meant to go, so the destinations are only checked.
  bool ParseSources(std::string_view text);
  static bool CheckDestinations(std::string_view text);

  // Whether the work of the replication server's maintenance users was asked for by name.
  bool NamesReplicationServer() const;

  bool HasSite(uint32_t user) const { return site_list_.contains(user); }
  bool Passes(const a_output_data& entry) const;

 private:
  bool AddSites(std::string_view list);

  uint16_t mask_ = 0;
  std::set<uint32_t> site_list_;
  std::vector<std::string> tv_site_list_;
};

}  // namespace admintool::translation
