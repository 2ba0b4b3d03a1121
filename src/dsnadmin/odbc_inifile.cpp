#include "dsnadmin/odbc_inifile.h"

#include "base/os/environment.h"
#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "locale/collation/collation.h"

namespace admintool::dsnadmin {
namespace {

constexpr std::string_view kIndexSection = "ODBC Data Sources";
constexpr std::string_view ORV_VER_NAME = "Quendra 16.0";
constexpr std::string_view kDriverFile = "libodbcdrv16.so";

// An option loses the blanks around it when it is read, though the name of a section does not.
std::string_view IndexKey(std::string_view name) { return Trim(name); }

std::string DefaultDriver() {
  const char* root = ut_getenv2("VQ16");
  if (!root) root = ut_getenv2("VQ");
  const std::string directory = root && *root ? JoinPath(OSCollation, root, "lib64/") : "";
  return directory + std::string(kDriverFile);
}

// Other readers of the file drop the blanks around a section's name and end it at its first "]",
// and they take a line that begins with "[" for a section and one that begins with "#" or ";" for a
// comment. A name that they would read differently, in its section or in the index, is not stored.
bool ReadsTheSameElsewhere(std::string_view name) {
  return name == Trim(name) && name.find(']') == std::string_view::npos && !name.starts_with('[') &&
         !name.starts_with('#') && !name.starts_with(';');
}

}  // namespace

bool IsIndexSection(std::string_view name) { return EqualsIgnoreCase(Trim(name), kIndexSection); }

bool CanStoreDataSource(const c_cfg_section& section) {
  c_cfg_section index(kIndexSection);
  index.set_value(IndexKey(section.get_name()), ORV_VER_NAME);
  return !IsIndexSection(section.get_name()) && ReadsTheSameElsewhere(section.get_name()) &&
         section.is_storable() && index.is_storable();
}

DsnType GetDSNType(const c_cfg_section& section) {
  const std::optional<std::string_view> driver = section.get_value(kDriverEntry);
  if (!driver) return DSN_QD;
  const std::string_view file = FindFilename(OSCollation, *driver);
  if (file.starts_with("libodbcdrv") && file.ends_with(".so")) return DSN_QD;
  if (file.starts_with("liboradrv") && file.ends_with("_r.so")) return DSN_ORACLE;
  return DSN_OTHER;
}

bool c_cfg_odbc_inifile::write_section(const c_cfg_section& section) {
  if (!CanStoreDataSource(section) || !begin_change()) return false;

  c_cfg_section stored = section.clone();
  if (!stored.find(kDriverEntry)) stored.set_value(kDriverEntry, DefaultDriver());
  remove_sections_from_cache(section.get_name());
  cached_sections.push_back(std::move(stored));

  c_cfg_section* index = find_section_in_cache(kIndexSection);
  if (!index) index = &*cached_sections.emplace(cached_sections.begin(), kIndexSection);
  index->set_value(IndexKey(section.get_name()), ORV_VER_NAME);
  return write_cache();
}

bool c_cfg_odbc_inifile::delete_section(std::string_view name) {
  if (IsIndexSection(name) || !begin_change() || !remove_sections_from_cache(name)) return false;
  if (c_cfg_section* index = find_section_in_cache(kIndexSection)) {
    index->delete_entry(IndexKey(name));
  }
  return write_cache();
}

}  // namespace admintool::dsnadmin
