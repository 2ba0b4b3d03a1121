#include "sync/client/options/command_line.h"

#include <string_view>

#include "sync/client/options/option_table.h"
#include "sync/client/options/store_option.h"
#include "sync/client/options/upload_defs.h"

namespace admintool::sync {
namespace {

// The letters of "-v..." and the verbosity words they stand for.
struct VerbosityLetter {
  char letter;
  std::string_view word;
};
constexpr VerbosityLetter kVerbosityLetters[] = {
    {'+', "HIGH"},     {'c', "CONNECT_STR"}, {'d', "DOWNLOAD"}, {'e', "SERVER"},
    {'i', "MSGID"},    {'n', "ROW_CNT"},     {'o', "OPTIONS"},  {'p', "TV_PASSWORD"},
    {'r', "ROW_DATA"}, {'s', "HOOK"},        {'u', "UPLOAD"},   {'x', "PROTOCOL"},
};

bool StoreVerbosityLetters(a_sync_db& record, std::string_view letters) {
  StoreVerbosity(record, "BASIC");
  for (char letter : letters) {
    const VerbosityLetter* found = nullptr;
    for (const VerbosityLetter& entry : kVerbosityLetters) {
      if (entry.letter == letter) found = &entry;
    }
    if (!found || !StoreVerbosity(record, found->word)) return false;
  }
  return true;
}

bool TakesValue(OptDataType type) {
  switch (type) {
    case OptDataType::kBool:
    case OptDataType::kSkipBool:
    case OptDataType::kCustomBool:
      return false;
    default:
      return true;
  }
}

void Remember(const char*& first, const char* argument) {
  if (!first) first = argument;
}

}  // namespace

CmdLineResult ParseCommandLine(a_sync_db& record, char** argv, DbsyncParseCmdlineInfo& info) {
  info = {};
  const auto bad = [](size_t index) { return CmdLineResult{SYNC_PARSE_BAD_PARAMETER, index}; };
  for (size_t i = 1; argv[i]; ++i) {
    char* argument = argv[i];
    if (argument[0] != '-') {
      if (record.offline_dir) return bad(i);
      record.offline_dir = argument;
      continue;
    }
    std::string_view name(argument + 1);
    auto id = FindDbsyncOption(name, /*cmdline_only=*/true);
    if (!id) {
      if (name.starts_with('v') && StoreVerbosityLetters(record, name.substr(1))) continue;
      return bad(i);
    }
    const OptData& row = Option(*id);
    Remember(row.scope == OptType::kSync ? info.sync_opt : info.startup_opt, argument);

    if (*id == OPTID_L) return {SYNC_PARSE_LIST_SWITCH, static_cast<size_t>(-1)};
    if (*id == OPTID_LOGRENAMESIZE) {
      // The size may be left out; a following switch is not taken as one.
      char none[] = "0";
      bool given = argv[i + 1] && argv[i + 1][0] != '-';
      if (!StoreOption(record, *id, given ? argv[i + 1] : none)) return bad(i + 1);
      if (given) ++i;
      continue;
    }
    if (!TakesValue(row.data)) {
      char truth[] = "TRUE";
      StoreOption(record, *id, truth);
      continue;
    }
    if (!argv[i + 1]) return bad(i);
    ++i;
    if (!StoreOption(record, *id, argv[i])) return bad(i);
  }
  record.sync_opt = const_cast<char*>(info.sync_opt);
  return {SYNC_PARSE_OK, 0};
}

}  // namespace admintool::sync

using namespace admintool::sync;

int DbtvsyncParseCmdline(a_sync_db* record, char** argv, unsigned* badparm,
                         DbsyncParseCmdlineInfo* info) {
  if (badparm) *badparm = 0;
  if (!record || !argv || !argv[0]) return SYNC_PARSE_BAD_PARAMETER;
  try {
    DbsyncParseCmdlineInfo local{};
    CmdLineResult result = ParseCommandLine(*record, argv, info ? *info : local);
    if (badparm) *badparm = static_cast<unsigned>(result.badparm);
    return result.code;
  } catch (...) {  // nothing may reach a C caller
    return SYNC_PARSE_BAD_PARAMETER;
  }
}

void DbtvsyncInitCmdObj(a_sync_db* record) {
  if (!record) return;
  *record = a_sync_db{};
  record->hide_conn_str = 1;
  record->hide_tv_pwd = 1;
  record->est_upld_row_cnt = kDefaultUploadRowCount;
}

a_bool DbtvsyncStoreSub(a_sync_db* record, const char* subscription) {
  if (!record || !subscription) return 0;
  return AppendUploadDef(*record, UploadName::kSubscription, subscription);
}

void DbtvsyncFreeUploadDefs(a_sync_db* record) {
  if (record) FreeUploadDefs(*record);
}

void DbtvsyncFreeCmdMem(a_sync_db* record) { DbtvsyncFreeUploadDefs(record); }
