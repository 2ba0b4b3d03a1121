#include "sync/client/options/profile.h"

#include <string>
#include <vector>

#include "sync/client/options/option_table.h"
#include "sync/client/options/store_option.h"

namespace admintool::sync {
namespace {

// The option that a profile entry may name: one with a long name, of a synchronization's scope.
enum class ProfileName { kGood, kUnknown, kStartup };

ProfileName Classify(std::string_view name, std::optional<OptId>& id) {
  id = FindDbsyncOption(name, /*cmdline_only=*/false);
  if (!id || !Option(*id).has_long_name()) return ProfileName::kUnknown;
  return Option(*id).scope == OptType::kStartup ? ProfileName::kStartup : ProfileName::kGood;
}

std::string EntryText(const OptionListNode& node) {
  std::string text = node.name() + '=';
  if (node.quote_char()) text += node.quote_char();
  text += node.value();
  if (node.quote_char()) text += node.quote_char();
  return text;
}

}  // namespace

int ParseSyncProfile(a_sync_db& record, OptionList& list, std::string_view profile,
                     std::string& badparm, DbsyncParseCmdlineInfo& info) {
  badparm.clear();
  info = {};
  if (list.Parse(profile) != OptionResult::kOk) return SYNC_PARSE_BAD_PARAMETER;
  for (const OptionListNode& node : list) {
    std::optional<OptId> id;
    ProfileName kind = Classify(node.name(), id);
    if (id) {
      const char*& first = Option(*id).scope == OptType::kSync ? info.sync_opt : info.startup_opt;
      if (!first) first = node.name().c_str();
    }
    // The list owns the value and never reads it again, so the record may point into it and a
    // sub-list may be shortened in place.
    if (kind != ProfileName::kGood ||
        !StoreOption(record, *id, const_cast<char*>(node.value().c_str()))) {
      badparm = node.name();
      return SYNC_PARSE_BAD_PARAMETER;
    }
  }
  record.sync_opt = const_cast<char*>(info.sync_opt);
  return SYNC_PARSE_OK;
}

bool ValidateSyncProfile(std::string_view profile, std::string& bad_item, size_t max_length) {
  bad_item.clear();
  OptionList list;
  if (list.Parse(profile) != OptionResult::kOk) {
    bad_item = list.GetParseErrorLocation().substr(0, max_length);
    return false;
  }
  bool ok = true;
  for (const OptionListNode& node : list) {
    std::optional<OptId> id;
    if (Classify(node.name(), id) != ProfileName::kGood) {
      bad_item = node.name().substr(0, max_length);
      ok = false;
    } else if (*id == OPTID_NOCHECKPROFILEOPTS && ParseBool(node.value()).value_or(false)) {
      bad_item.clear();
      return true;
    }
  }
  return ok;
}

std::optional<std::string> OverrideSyncProfile(std::string_view profile,
                                               std::string_view overrides) {
  OptionList entries;
  OptionList changes;
  if (entries.Parse(profile) != OptionResult::kOk) return std::nullopt;
  if (changes.Parse(overrides) != OptionResult::kOk) return std::nullopt;
  for (const OptionListNode& change : changes) {
    auto id = FindDbsyncOption(change.name(), /*cmdline_only=*/false);
    if (id) {
      const OptData& row = Option(*id);
      if (row.has_long_name()) entries.Delete(row.long_name);
      if (row.has_switch()) entries.Delete(row.cmd_switch);
    } else {
      entries.Delete(std::string_view(change.name()));
    }
    if (entries.Append(change) != OptionResult::kOk) return std::nullopt;
  }
  std::string text;
  for (const OptionListNode& node : entries) {
    if (!text.empty()) text += ';';
    text += EntryText(node);
  }
  return text;
}

}  // namespace admintool::sync
