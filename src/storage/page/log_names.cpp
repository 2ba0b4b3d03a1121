#include "storage/page/log_names.h"

#include <algorithm>
#include <string>

namespace admintool {
namespace {

// Fills `field` with the text and zeros. False when that leaves no room for a terminator.
bool StoreName(std::span<uint8_t> field, std::string_view text) {
  if (text.size() >= field.size()) return false;
  std::fill(std::ranges::copy(text, field.begin()).out, field.end(), 0);
  return true;
}

}  // namespace

std::optional<a_physical_page> LogNamePageNo(const a_definition_page& page) {
  if ((page.options & file_option::kLogNamePage) == 0) return std::nullopt;
  return Unpack(page.log.page)._page_no;
}

std::optional<LogNameViews> DoGetLogNamesFromPage(ByteView names_page) {
  const std::string_view region = AsText(PageBody(names_page));
  const size_t log_end = region.find('\0');
  if (log_end == std::string_view::npos) return std::nullopt;
  const std::string_view rest = region.substr(log_end + 1);
  const size_t mirror_end = rest.find('\0');
  if (mirror_end == std::string_view::npos) return std::nullopt;
  return LogNameViews{region.substr(0, log_end), rest.substr(0, mirror_end)};
}

a_db_file_result DoGetAndChangeLogName(MutableByteView names_page, std::string_view new_name,
                                       a_log_name_change_type which) {
  std::optional<LogNameViews> names = DoGetLogNamesFromPage(names_page);
  if (!names) return FILE_LOG_NAME_NOT_FOUND;
  (which == REPLACE_LOG_NAME ? names->log : names->mirror) = new_name;
  const std::string both = std::string(names->log).append(1, '\0').append(names->mirror);
  return StoreName(PageBody(names_page), both) ? FILE_OKAY : FILE_LOG_NAME_TOO_LONG;
}

a_db_file_result DoSetLogNames(a_definition_page& page, const char* name, const char* mirror,
                               MutableByteView names_page) {
  if (!LogNamePageNo(page)) {
    const MutableByteView field(reinterpret_cast<uint8_t*>(page.log.name), sizeof page.log.name);
    return name == nullptr || StoreName(field, name) ? FILE_OKAY : FILE_LOG_NAME_TOO_LONG;
  }
  if (names_page.empty()) return FILE_LOG_NAME_NOT_FOUND;

  a_db_file_result result = FILE_OKAY;
  if (name != nullptr) result = DoGetAndChangeLogName(names_page, name, REPLACE_LOG_NAME);
  if (mirror == nullptr || result != FILE_OKAY) return result;
  return DoGetAndChangeLogName(names_page, mirror, REPLACE_MIRROR);
}

}  // namespace admintool
