#include "sync/client/options/option_table.h"

#include <algorithm>
#include <array>

#include "base/text/ascii.h"

namespace admintool::sync {
namespace {

using enum OptDataType;
constexpr OptType kSync = OptType::kSync;
constexpr OptType kStartup = OptType::kStartup;
constexpr OptType kEither = OptType::kEither;

// In OptId order.
constexpr OptData kOptions[] = {
    {{}, "a", kCustomBool, kStartup},
    {"AuthParms", "ap", kStr, kSync},
    {"ApplyDnldFile", "ba", kStr, kSync},
    {"CreateDnldFile", "bc", kStr, kSync},
    {"DnldFileExtra", "be", kStr, kSync},
    {"UpdateGenNum", "bg", kBool, kSync},
    {"Background", "bk", kBool, kSync},
    {"BackgroundRetry", "bkr", kInt, kSync},
    {{}, "c", kSubList, kStartup},
    {"CacheInit", "ci", kCustom, kStartup},
    {"CacheMin", "cl", kCustom, kStartup},
    {"CacheMax", "cm", kCustom, kStartup},
    {"KillConnections", "d", kBool, kSync},
    {"ContinueDownload", "dc", kBool, kSync},
    {{}, "dl", kSkipBool, kStartup},
    {{}, "do", kBool, kStartup},
    {"DownloadReadSize", "drs", kInt, kSync},
    {"DownloadOnly", "ds", kBool, kSync},
    {"ExtOpt", "e", kSubList, kSync},
    {"IgnoreHookErrors", "eh", kBool, kSync},
    {{}, "ek", kStr, kStartup},
    {{}, "ep", kBool, kStartup},
    {{}, "eu", kCustom, kSync},
    {{}, "hcv", kBool, kStartup},
    {{}, "hd", kBool, kStartup},
    {{}, "hdp", kStr, kStartup},
    {"DnldFailLen", "hdf", kInt, kSync},
    {{}, "heo", kStr, kStartup},
    {{}, "hf", kSkipBool, kStartup},
    {"FixedCache", "hfc", kBool, kStartup},
    {{}, "hir", kStr, kStartup},
    {{}, "hj", kCustomBool, kStartup},
    {{}, "hn", kSkipBool, kStartup},
    {"NoStreamCompress", "hnc", kBool, kSync},
    {"NoSchemaCache", "hnsc", kBool, kSync},
    {"UploadOutputFile", "hob", kCustom, kSync},
    {{}, "hp", kCustomBool, kStartup},
    {{}, "hpccx", kBool, kStartup},
    {{}, "hpccb", kBool, kStartup},
    {{}, "hpcsx", kBool, kStartup},
    {{}, "hpcsb", kBool, kStartup},
    {{}, "hpssx", kBool, kStartup},
    {{}, "hpssb", kBool, kStartup},
    {{}, "hr", kBool, kStartup},
    {{}, "hs", kSkipBool, kStartup},
    {{}, "hsfm", kBool, kStartup},
    {"StrictlyIgnoreTrigger", "ht", kBool, kSync},
    {"UploadFailLen", "huf", kInt, kSync},
    {"InsertWidth", "hw", kInt, kSync},
    {{}, "hx", kBool, kStartup},
    {"IgnoreScheduling", "is", kBool, kSync},
    {{}, "k", kSkipBool, kStartup},
    {{}, "l", kSkipBool, kStartup},
    {"NewTarvosPwd", "mn", kCustom, kSync},
    {"TarvosPwd", "mp", kStr, kSync},
    {"publication", "n", kCustom, kSync},
    {{}, "o", kSkipStr, kStartup},
    {{}, "os", kSkipInt, kStartup},
    {{}, "ot", kSkipStr, kStartup},
    {{}, "p", kBool, kStartup},
    {"PcPlus", "pc+", kBool, kStartup},
    {"PcMinus", "pc-", kCustomBool, kStartup},
    {{}, "pd", kStr, kStartup},
    {"Ping", "pi", kBool, kSync},
    {{}, "po", kInt, kStartup},
    {{}, "pp", kCustom, kStartup},
    {"BigQ", "Q", kSkipBool, kStartup},
    {"LittleQ", "q", kSkipBool, kStartup},
    {{}, "qi", kSkipBool, kStartup},
    {{}, "qc", kSkipBool, kStartup},
    {{}, "r", kBool, kSync},
    {"RemoteProgressGreater", "ra", kBool, kSync},
    {"RemoteProgressLess", "rb", kBool, kSync},
    {"Subscription", "s", kCustom, kSync},
    {{}, "sc", kBool, kStartup},
    {{}, "sg", kBool, kStartup},
    {{}, "sm", kBool, kStartup},
    {{}, "sp", kStr, kStartup},
    {"TransactionalUpload", "tu", kBool, kSync},
    {"TVUser", "u", kStr, kSync},
    {{}, "uc", kSkipBool, kStartup},
    {{}, "ud", kSkipBool, kStartup},
    {{}, "ui", kSkipBool, kStartup},
    {{}, "um", kSkipBool, kStartup},
    {{}, "un", kSkipBool, kStartup},
    {"UploadOnly", "uo", kBool, kSync},
    {"UploadRowCnt", "urc", kInt, kSync},
    {{}, "ux", kSkipBool, kStartup},
    {"Verbosity", {}, kCustom, kEither},
    {{}, "wc", kSkipBool, kStartup},
    {{}, "wh", kSkipBool, kStartup},
    {"LogRenameSize", "x", kCustom, kSync},
    {"NoCheckProfileOpts", {}, kSkipBool, kEither},
};
static_assert(std::size(kOptions) == OPTID_COUNT);

constexpr bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return AsciiToLower(x) < AsciiToLower(y);
  });
}

// The rows that have a name of the kind, sorted as the kind is searched.
template <size_t N, typename Has, typename Less>
constexpr std::array<OptId, N> SortedIndex(Has has, Less less) {
  std::array<OptId, N> index{};
  size_t n = 0;
  for (size_t id = 0; id < OPTID_COUNT; ++id) {
    if (has(kOptions[id])) index[n++] = static_cast<OptId>(id);
  }
  std::sort(index.begin(), index.end(),
            [&](OptId a, OptId b) { return less(kOptions[a], kOptions[b]); });
  return index;
}

constexpr auto kLongNameIndex = SortedIndex<43>(
    [](const OptData& row) { return row.has_long_name(); },
    [](const OptData& a, const OptData& b) { return LessIgnoringCase(a.long_name, b.long_name); });
constexpr auto kCmdLineIndex =
    SortedIndex<91>([](const OptData& row) { return row.has_switch(); },
                    [](const OptData& a, const OptData& b) { return a.cmd_switch < b.cmd_switch; });

constexpr size_t CountRows(bool (*has)(const OptData&)) {
  return static_cast<size_t>(std::count_if(std::begin(kOptions), std::end(kOptions), has));
}
static_assert(CountRows([](const OptData& row) { return row.has_long_name(); }) == 43);
static_assert(CountRows([](const OptData& row) { return row.has_switch(); }) == 91);

std::optional<OptId> FindLongName(std::string_view name) {
  auto it = std::lower_bound(
      kLongNameIndex.begin(), kLongNameIndex.end(), name,
      [](OptId id, std::string_view key) { return LessIgnoringCase(kOptions[id].long_name, key); });
  if (it == kLongNameIndex.end() || !EqualsIgnoreCase(kOptions[*it].long_name, name)) return {};
  return *it;
}

std::optional<OptId> FindSwitch(std::string_view name) {
  auto it = std::lower_bound(
      kCmdLineIndex.begin(), kCmdLineIndex.end(), name,
      [](OptId id, std::string_view key) { return kOptions[id].cmd_switch < key; });
  if (it == kCmdLineIndex.end() || kOptions[*it].cmd_switch != name) return {};
  return *it;
}

}  // namespace

const OptData& Option(OptId id) { return kOptions[id]; }

std::optional<OptId> FindDbsyncOption(std::string_view name, bool cmdline_only) {
  if (!cmdline_only) {
    std::string_view mapped = name;
    if (EqualsIgnoreCase(name, "TarvosUID")) mapped = "tvuser";
    if (EqualsIgnoreCase(name, "Publications")) mapped = "publication";
    if (auto id = FindLongName(mapped)) return id;
  }
  return FindSwitch(name);
}

std::string FormatOptionForMsg(OptId id) {
  const OptData& row = kOptions[id];
  if (row.has_long_name() && row.has_switch()) {
    return std::string(row.long_name) + '/' + std::string(row.cmd_switch);
  }
  if (row.has_long_name()) return std::string(row.long_name);
  return '-' + std::string(row.cmd_switch);
}

}  // namespace admintool::sync
