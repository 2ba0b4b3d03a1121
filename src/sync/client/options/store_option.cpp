#include "sync/client/options/store_option.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>

#include "base/text/ascii.h"
#include "base/text/brackets.h"
#include "base/text/number.h"
#include "config/options/value_parsers.h"
#include "sync/client/options/upload_defs.h"

namespace admintool::sync {
namespace {

// The number fields of the record, by option.
struct NumberField {
  OptId id;
  uint32_t a_sync_db::*field;
};
constexpr NumberField kNumberFields[] = {
    {OPTID_DOWNLOADREADSIZE, &a_sync_db::dnld_read_size},
    {OPTID_DNLDFAILLEN, &a_sync_db::dnld_fail_len},
    {OPTID_UPLOADFAILLEN, &a_sync_db::upld_fail_len},
    {OPTID_INSERTWIDTH, &a_sync_db::dl_insert_width},
    {OPTID_PO, &a_sync_db::server_port},
    {OPTID_UPLOADROWCNT, &a_sync_db::est_upld_row_cnt},
};

struct TextField {
  OptId id;
  char* a_sync_db::*field;
};
constexpr TextField kTextFields[] = {
    {OPTID_AUTHPARMS, &a_sync_db::sync_params},
    {OPTID_APPLYDNLDFILE, &a_sync_db::apply_dnld_file},
    {OPTID_CREATEDNLDFILE, &a_sync_db::create_dnld_file},
    {OPTID_DNLDFILEEXTRA, &a_sync_db::dnld_file_extra},
    {OPTID_C, &a_sync_db::connectparms},
    {OPTID_EXTOPT, &a_sync_db::extended_options},
    {OPTID_EK, &a_sync_db::encryption_key},
    {OPTID_HDP, &a_sync_db::preload_dlls},
    {OPTID_HEO, &a_sync_db::encrypted_stream_opts},
    {OPTID_HIR, &a_sync_db::include_scan_range},
    {OPTID_TARVOSPWD, &a_sync_db::tvpassword},
    {OPTID_PD, &a_sync_db::preload_dlls},
    {OPTID_SP, &a_sync_db::sync_profile},
    {OPTID_TVUSER, &a_sync_db::user_name},
};

// The one-bit options that store their truth value as it is.
void SetFlag(a_sync_db& r, OptId id, bool v) {
  switch (id) {
    case OPTID_UPDATEGENNUM:
      r.dnld_gen_num = v;
      break;
    case OPTID_BACKGROUND:
      r.background_sync = v;
      break;
    case OPTID_KILLCONNECTIONS:
      r.kill_other_connections = v;
      break;
    case OPTID_CONTINUEDOWNLOAD:
      r.continue_download = v;
      break;
    case OPTID_DOWNLOADONLY:
      r.download_only = v;
      break;
    case OPTID_IGNOREHOOKERRORS:
      r.ignore_hook_errors = v;
      break;
    case OPTID_EP:
      r.prompt_for_encrypt_key = v;
      break;
    case OPTID_HCV:
      r.cache_verbosity = v;
      break;
    case OPTID_HD:
      r.debug = v;
      break;
    case OPTID_FIXEDCACHE:
      r.use_fixed_cache = v;
      break;
    case OPTID_NOSTREAMCOMPRESS:
      r.no_stream_compress = v;
      break;
    case OPTID_NOSCHEMACACHE:
      r.no_schema_cache = v;
      break;
    case OPTID_HPCCX:
      r.protocol_add_cli_bit_to_cli_max = v;
      break;
    case OPTID_HPCCB:
      r.protocol_add_cli_bit_to_cli_both = v;
      break;
    case OPTID_HPCSX:
      r.protocol_add_serv_bit_to_cli_max = v;
      break;
    case OPTID_HPCSB:
      r.protocol_add_serv_bit_to_cli_both = v;
      break;
    case OPTID_HPSSX:
      r.protocol_add_serv_bit_to_serv_max = v;
      break;
    case OPTID_HPSSB:
      r.protocol_add_serv_bit_to_serv_both = v;
      break;
    case OPTID_HR:
      r.use_relative_offsets = v;
      break;
    case OPTID_HSFM:
      r.strictly_free_memory = v;
      break;
    case OPTID_STRICTLYIGNORETRIGGER:
      r.strictly_ignore_trigger_ops = v;
      break;
    case OPTID_HX:
      r.use_hex_offsets = v;
      break;
    case OPTID_IGNORESCHEDULING:
      r.ignore_scheduling = v;
      break;
    case OPTID_P:
      r.ignore_hovering = v;
      break;
    case OPTID_PCPLUS:
      r.persist_connection = v;
      break;
    case OPTID_PING:
      r.ping = v;
      break;
    case OPTID_R:
      r.retry_remote_behind = v;
      break;
    case OPTID_REMOTEPROGRESSGREATER:
      r.retry_remote_ahead = v;
      break;
    case OPTID_REMOTEPROGRESSLESS:
      r.retry_remote_behind = v;
      break;
    case OPTID_SC:
      r.allow_schema_change = v;
      break;
    case OPTID_SG:
      r.allow_outside_connect = v;
      break;
    case OPTID_SM:
      r.server_mode = v;
      break;
    case OPTID_TRANSACTIONALUPLOAD:
      r.trans_upload = v;
      break;
    case OPTID_UPLOADONLY:
      r.upload_only = v;
      break;
    case OPTID_DO:
      r.no_offline_logscan = v;
      break;
    default:
      break;
  }
}

// The truth values with effects of their own.
void SetCustomFlag(a_sync_db& r, OptId id, bool v) {
  switch (id) {
    case OPTID_A:
      r.prompt_again = !v;
      break;
    case OPTID_HJ:
      r.use_hex_offsets = r.use_relative_offsets = r.debug_page_offsets = r.debug = v;
      break;
    case OPTID_HP:
      r.debug_page_offsets = r.use_relative_offsets = v;
      break;
    case OPTID_PCMINUS:
      r.persist_connection = !v;
      break;
    default:
      break;
  }
}

// Drops one pair of brackets that encloses the whole value, in place.
char* WithoutEnclosingBrackets(char* value) {
  std::string_view text(value);
  if (text.size() < 2 || !IsOpeningBracket(text[0])) return value;
  if (FindPartner(text, 0, ClosingBracket(text[0])) != text.size() - 1) return value;
  value[text.size() - 1] = '\0';
  return value + 1;
}

bool StoreCacheSize(a_sync_db& r, OptId id, std::string_view value) {
  auto size = ParseCacheSize(value);
  if (!size) return false;
  auto store = [&](uint32_t& field, char& suffix) {
    field = size->value;
    suffix = size->suffix;
  };
  if (id == OPTID_CACHEINIT) store(r.init_cache, r.init_cache_suffix);
  if (id == OPTID_CACHEMIN) store(r.min_cache, r.min_cache_suffix);
  if (id == OPTID_CACHEMAX) store(r.max_cache, r.max_cache_suffix);
  return true;
}

bool StoreNumber(a_sync_db& r, OptId id, std::string_view value) {
  if (id == OPTID_BACKGROUNDRETRY) {
    auto number = ParseSignedOptionNumber(value);
    if (number) r.background_retry = *number;
    return number.has_value();
  }
  auto number = ParseOptionNumber(value);
  if (!number) return false;
  if (id == OPTID_INSERTWIDTH && *number > kMaxInsertWidth) number = kMaxInsertWidth;
  for (const NumberField& entry : kNumberFields) {
    if (entry.id == id) r.*entry.field = *number;
  }
  return true;
}

bool StoreCustom(a_sync_db& r, OptId id, char* value) {
  std::string_view text(value);
  switch (id) {
    case OPTID_CACHEINIT:
    case OPTID_CACHEMIN:
    case OPTID_CACHEMAX:
      return StoreCacheSize(r, id, text);
    case OPTID_EU:
      if (!r.last_upload_def || text.empty()) return false;
      r.last_upload_def->ext_opt = value;
      return true;
    case OPTID_UPLOADOUTPUTFILE:
      r.output_to_file = !text.empty();
      r.raw_file = text.empty() ? nullptr : value;
      return true;
    case OPTID_NEWTARVOSPWD:
      r.changing_pwd = 1;
      r.new_tvpassword = text.empty() ? nullptr : value;
      return true;
    case OPTID_PUBLICATION:
      return AppendUploadDef(r, UploadName::kPublication, text);
    case OPTID_SUBSCRIPTION:
      return AppendUploadDef(r, UploadName::kSubscription, text);
    case OPTID_PP: {
      uint32_t seconds = 0;
      ParseTimeValue(text, seconds);  // a time value is never refused
      r.hovering_frequency = seconds == 0 ? kDefaultHoveringFrequency : seconds;
      return true;
    }
    case OPTID_VERBOSITY:
      return StoreVerbosity(r, text);
    case OPTID_LOGRENAMESIZE: {
      uint32_t size = 0;
      if (!ParseMemoryValue(text, size)) return false;
      r.log_size = size;
      r.rename_log = 1;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view word : {"TRUE", "ON", "1", "YES"}) {
    if (EqualsIgnoreCase(text, word)) return true;
  }
  for (std::string_view word : {"FALSE", "OFF", "0", "NO"}) {
    if (EqualsIgnoreCase(text, word)) return false;
  }
  return {};
}

namespace {

// The digits of a C integer with its sign, read in 64 bits; nothing when no digit is read, when
// anything follows or when the value leaves 64 bits.
std::optional<int64_t> ParseWideNumber(std::string_view text) {
  char copy[72];  // the reader wants a terminated text; no 64-bit number is this long
  if (text.size() >= sizeof copy) return {};
  text.copy(copy, text.size());
  copy[text.size()] = '\0';
  const char* begin = copy;
  while (IsAsciiSpace(*begin)) ++begin;
  errno = 0;
  const char* stop = begin;
  int64_t value = strtoi64(begin, &stop, 0);
  bool digits = stop != begin && stop[-1] != '+' && stop[-1] != '-';
  bool overflow = errno == ERANGE;
  if (!digits || overflow || *stop != '\0') return {};
  return value;
}

}  // namespace

std::optional<uint32_t> ParseOptionNumber(std::string_view text) {
  auto value = ParseWideNumber(text);
  if (!value || *value < 0 || *value > std::numeric_limits<uint32_t>::max()) return {};
  return static_cast<uint32_t>(*value);
}

std::optional<int32_t> ParseSignedOptionNumber(std::string_view text) {
  auto value = ParseWideNumber(text);
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    return {};
  }
  return static_cast<int32_t>(*value);
}

std::optional<CacheSize> ParseCacheSize(std::string_view text) {
  if (text.empty()) return {};
  uint64_t scale = 1;
  char suffix = 'B';
  switch (AsciiToUpper(text.back())) {
    case 'K':
      scale = uint64_t{1} << 10;
      break;
    case 'M':
      scale = uint64_t{1} << 20;
      break;
    case 'P':
      suffix = 'P';
      break;
    default:
      break;
  }
  if (scale != 1 || suffix == 'P') text.remove_suffix(1);
  auto number = ParseOptionNumber(text);
  if (!number) return {};
  uint64_t bytes = *number * scale;
  if (bytes > std::numeric_limits<uint32_t>::max()) return {};
  return CacheSize{static_cast<uint32_t>(bytes), suffix};
}

bool StoreVerbosity(a_sync_db& r, std::string_view words) {
  if (words.empty()) {
    r.verbose_minimum = r.verbose_row_cnts = r.verbose_option_info = r.verbose_row_data = 0;
    r.verbose_hook = r.verbose_upload = r.verbose_download = r.verbose_protocol = 0;
    r.verbose_server = 0;
    r.hide_conn_str = r.hide_tv_pwd = 1;
    return true;
  }
  r.verbose_minimum = 1;
  using Effect = void (*)(a_sync_db&);
  struct Word {
    std::string_view keyword;
    Effect effect;
  };
  static constexpr Word kWords[] = {
      {"BASIC", [](a_sync_db&) {}},
      {"HIGH",
       [](a_sync_db& v) {
         v.verbose_hook = v.verbose_upload = v.verbose_download = 1;
         v.verbose_row_cnts = v.verbose_option_info = v.verbose_row_data = 1;
       }},
      {"CONNECT_STR", [](a_sync_db& v) { v.hide_conn_str = 0; }},
      {"DOWNLOAD", [](a_sync_db& v) { v.verbose_download = 1; }},
      {"SERVER", [](a_sync_db& v) { v.verbose_server = 1; }},
      {"ROW_CNT", [](a_sync_db& v) { v.verbose_row_cnts = 1; }},
      {"OPTIONS", [](a_sync_db& v) { v.verbose_option_info = 1; }},
      {"TV_PASSWORD", [](a_sync_db& v) { v.hide_tv_pwd = 0; }},
      {"ROW_DATA", [](a_sync_db& v) { v.verbose_row_data = 1; }},
      {"HOOK", [](a_sync_db& v) { v.verbose_hook = 1; }},
      {"UPLOAD", [](a_sync_db& v) { v.verbose_upload = 1; }},
      {"PROTOCOL", [](a_sync_db& v) { v.verbose_protocol = 1; }},
      {"MSGID", [](a_sync_db& v) { v.verbose_msgid = 1; }},
  };
  while (!words.empty()) {
    size_t comma = words.find(',');
    std::string_view word = words.substr(0, comma);
    words = comma == std::string_view::npos ? std::string_view{} : words.substr(comma + 1);
    if (word.empty()) continue;
    auto match = std::find_if(std::begin(kWords), std::end(kWords), [&](const Word& entry) {
      return StartsWithIgnoreCase(word, entry.keyword);
    });
    if (match == std::end(kWords)) return false;
    match->effect(r);
  }
  return true;
}

bool StoreOption(a_sync_db& record, OptId id, char* value) {
  const OptData& row = Option(id);
  switch (row.data) {
    case OptDataType::kBool:
    case OptDataType::kCustomBool: {
      auto truth = ParseBool(value);
      if (!truth) return false;
      if (row.data == OptDataType::kBool) SetFlag(record, id, *truth);
      if (row.data == OptDataType::kCustomBool) SetCustomFlag(record, id, *truth);
      return true;
    }
    case OptDataType::kSkipBool:
      return ParseBool(value).has_value();
    case OptDataType::kSkipStr:
      return true;
    case OptDataType::kSkipInt:
      return ParseOptionNumber(value).has_value();
    case OptDataType::kInt:
    case OptDataType::kMem:
      return StoreNumber(record, id, value);
    case OptDataType::kStr:
    case OptDataType::kSubList: {
      char* text = row.data == OptDataType::kSubList ? WithoutEnclosingBrackets(value) : value;
      for (const TextField& entry : kTextFields) {
        if (entry.id == id) record.*entry.field = text;
      }
      return true;
    }
    case OptDataType::kCustom:
      return StoreCustom(record, id, value);
  }
  return false;
}

}  // namespace admintool::sync
