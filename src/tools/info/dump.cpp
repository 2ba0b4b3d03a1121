// DBInfoDump.
#include <admintool/info.h>

#include <algorithm>
#include <string>

#include "base/text/bounded.h"
#include "locale/messages/lang_string.h"
#include "messages/common.h"
#include "messages/info.h"
#include "report/exported.h"

namespace admintool {
namespace {

constexpr size_t kLineSize = 256;
constexpr uint32_t kNoLine = 0;

class Report {
 public:
  explicit Report(const a_db_info& info) : info_(info) {}

  void Print() const {
    Line(msg::kInfoDatabase, TextOrEmpty(info_.dbnamebuffer));
    Text(msg::kInfoLog, info_.lognamebuffer, msg::kInfoNoLog);
    Text(msg::kInfoMirror, info_.mirrornamebuffer, msg::kInfoNoMirror);
    if (info_.page_usage) {
      const bool known = info_.free_pages != ADMINTOOL_UNKNOWN_PAGES;
      Line(known ? msg::kInfoFreePages : msg::kInfoFreePagesUnknown, info_.free_pages);
    }
    if (info_.sysinfo.valid_data) {
      PrintSettings();
    } else {
      Line(msg::kInfoNoSettings);
    }
    if (info_.page_usage) PrintTables();
  }

 private:
  template <typename... Args>
  void Line(uint32_t id, const Args&... args) const {
    MessageByID(info_.msgrtn, id, args...);
  }
  void Finished(const char* line) const { Message(info_.msgrtn, "%1", line); }
  void Flag(uint32_t id, bool set) const {
    Line(id, OSLangString.Format(set ? msg::kYes : msg::kNo));
  }
  void Text(uint32_t id, const char* value, uint32_t id_if_empty = kNoLine) const {
    if (*TextOrEmpty(value) == '\0') id = id_if_empty;
    if (id != kNoLine) Line(id, value);
  }

  void PrintSettings() const {
    Line(msg::kInfoPageSize, info_.sysinfo.page_size);
    Flag(msg::kInfoEncrypted, info_.sysinfo.encryption);
    Flag(msg::kInfoBlankPadding, info_.sysinfo.blank_padding);
    Text(msg::kInfoCollation, info_.charcollationspecbuffer, msg::kInfoNoCollation);
    Text(msg::kInfoCharset, info_.charencodingbuffer);
    Text(msg::kInfoNCharCollation, info_.ncharcollationspecbuffer);
    Text(msg::kInfoNCharCharset, info_.ncharencodingbuffer);
    Flag(msg::kInfoChecksums, info_.checksum);
    Flag(msg::kInfoEncryptedTables, info_.encrypted_tables);
  }

  void PrintTable(const a_table_info& table) const {
    const long pages = long{table.table_pages} + table.index_pages;
    if (pages == 0) return;
    char line[kLineSize];
    ut_snprintf(line, sizeof line, "%10u %9u  (%3u) %9u  (%3u)    %3ld    %s", table.table_id,
                table.table_pages, table.table_used_pct, table.index_pages, table.index_used_pct,
                pages * 100 / std::max(info_.file_size, 1U), TextOrEmpty(table.table_name));
    Finished(line);
  }

  static std::string Column(uint32_t number) {
    char text[sizeof "4294967295"];
    ut_snprintf(text, sizeof text, "%9u", number);
    return text;
  }

  void PrintTables() const {
    Finished("");
    Finished("");
    Line(msg::kInfoTableHeading);
    Line(msg::kInfoTableHeadingBelow);
    Finished("     -----  --------  -----  --------  -----  -------  ----");
    uint32_t table_pages = 0, index_pages = 0;
    for (const a_table_info* table = info_.totals; table != nullptr; table = table->next) {
      PrintTable(*table);
      table_pages += table->table_pages;
      index_pages += table->index_pages;
    }
    Finished("            ========         ========");
    Line(msg::kInfoTotals, Column(table_pages), Column(index_pages), info_.free_pages,
         info_.bit_map_pages, info_.other_pages, info_.file_size);
  }

  const a_db_info& info_;
};

}  // namespace
}  // namespace admintool

short DBInfoDump(const a_db_info* iinfo) {
  if (iinfo == nullptr || iinfo->quiet) return ADMINTOOL_OK;
  return static_cast<short>(admintool::RunGuarded(iinfo->errorrtn, [iinfo] {
    admintool::Report(*iinfo).Print();
    return ADMINTOOL_OK;
  }));
}
