// Synchronization profiles: option texts "name=value;..." that give the options of a
// synchronization by long name or switch.
#pragma once

#include <admintool/sync.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/options/option_list.h"

namespace admintool::sync {

// Parses `profile` into `list` and stores each option into the record. The record's texts point
// into `list`, which must outlive them. A start-up option, a name without a long name, an unknown
// name or a refused value gives SYNC_PARSE_BAD_PARAMETER with the name in `badparm`; so does a
// text that does not parse (with `badparm` empty).
int ParseSyncProfile(a_sync_db& record, OptionList& list, std::string_view profile,
                     std::string& badparm, DbsyncParseCmdlineInfo& info);

// Checks the names only. False with the last bad name, cut to `max_length`, in `bad_item`. A true
// "NoCheckProfileOpts" ends the checking with success.
bool ValidateSyncProfile(std::string_view profile, std::string& bad_item, size_t max_length);

// `profile` with each option of `overrides` in place of its entries under any of its names.
// Nothing when either text does not parse.
std::optional<std::string> OverrideSyncProfile(std::string_view profile,
                                               std::string_view overrides);

}  // namespace admintool::sync
