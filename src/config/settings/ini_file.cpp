#include "config/settings/ini_file.h"

#include <algorithm>

#include "base/files/file_utils.h"
#include "base/os/threads.h"
#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "locale/install/placement.h"
#include "locale/install/search.h"

namespace admintool {
namespace {

constexpr mode_t kSettingsFileMode = 0660;
constexpr int kUpdate = O_RDWR;
constexpr int kCreate = O_RDWR | O_CREAT;
constexpr int kTruncate = O_RDWR | O_CREAT | O_TRUNC;

constexpr unsigned kRetryDelayMs = 1000;
// How often to reload a file that keeps changing before making do with what was read.
constexpr int kMaxRefills = 10;

// A section that cannot be read has no name, not even an empty one.
auto IsNamed(std::string_view name) {
  return [name](const c_cfg_section& section) {
    return section.is_readable() && EqualsIgnoreCase(section.get_name(), name);
  };
}

// Drops the oldest sections that can be read until no more than `limit` are left. The others are
// lines that could not be read, which a rewrite keeps.
void KeepNewest(std::vector<c_cfg_section>& sections, size_t limit) {
  size_t readable = std::ranges::count_if(sections, &c_cfg_section::is_readable);
  for (auto section = sections.begin(); readable > limit && section != sections.end();) {
    if (section->is_readable()) {
      section = sections.erase(section);
      --readable;
    } else {
      ++section;
    }
  }
}

}  // namespace

class c_cfg_inifile_base::Guard {
 public:
  explicit Guard(c_cfg_inifile_base& file) : file_(file) { file_.mutexGet(); }
  ~Guard() { file_.mutexGive(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  c_cfg_inifile_base& file_;
};

c_cfg_inifile_base::c_cfg_inifile_base(std::string_view filename, const IniFileOptions& options)
    : options_(options) {
  set_filename(filename);
}

void c_cfg_inifile_base::set_filename(std::string_view filename) {
  fname_ = filename;
  if (!options_.do_search || filename.empty()) return;
  if (FileExists(fname_) || IsFullyQualifiedPathname(filename)) return;

  const bool has_settings_dir = options_.docSettingsDir != CFG_NOT_DOC_SETTING_DIR;
  fname_ = has_settings_dir && !options_.isFileDSN ? LS_QualifyIniFile(filename) : "";
  if (fname_.empty()) fname_ = LS_QualifyQuenFile(kSettingsFile, filename);
  if (fname_.empty() && has_settings_dir) fname_ = LS_PlaceIniFile(filename);
  if (fname_.empty()) fname_ = LS_PlaceQuenFile(filename);
}

bool c_cfg_inifile_base::open() { return OpenWaiting(kCreate); }
bool c_cfg_inifile_base::open_no_create() { return OpenWaiting(kUpdate); }
bool c_cfg_inifile_base::open_truncate() { return OpenWaiting(kTruncate); }

bool c_cfg_inifile_base::open_read_only() {
  const Guard guard(*this);
  return cfg_open(fname_, O_RDONLY) && cache_init();
}

bool c_cfg_inifile_base::open_retry(unsigned num) {
  return OpenRetrying(kCreate, kShareDenyReadWrite, num);
}

bool c_cfg_inifile_base::open_no_create_retry(unsigned num) {
  return OpenRetrying(kUpdate, kShareDenyReadWrite, num);
}

bool c_cfg_inifile_base::open_truncate_retry(unsigned num) {
  return OpenRetrying(kTruncate, kShareDenyReadWrite, num);
}

bool c_cfg_inifile_base::open_read_only_retry(unsigned num) {
  return OpenRetrying(O_RDONLY, kShareDenyWrite, num);
}

bool c_cfg_inifile_base::OpenWaiting(int flags) {
  const Guard guard(*this);
  // Until the lock is held the file is another writer's: it may be neither emptied nor read.
  if (!cfg_open(fname_, flags & ~O_TRUNC, kSettingsFileMode)) return false;
  if (cfg_lockf(F_LOCK, 0) == 0 && (!(flags & O_TRUNC) || file_truncate(0))) return cache_init();
  cfg_close();
  return false;
}

bool c_cfg_inifile_base::OpenRetrying(int flags, ShareMode share, unsigned tries) {
  for (unsigned attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) delay(kRetryDelayMs);
    const Guard guard(*this);
    if (cfg_openex(fname_, flags, share, kSettingsFileMode) && cache_init()) return true;
  }
  return false;
}

bool c_cfg_inifile_base::close() {
  const Guard guard(*this);
  const bool cut = cut_to_written_length();
  return cfg_close() && cut;
}

std::optional<c_cfg_section> c_cfg_inifile_base::read_section(std::string_view name) {
  const Guard guard(*this);
  validate_cache();
  if (const c_cfg_section* section = find_section_in_cache(name)) return *section;
  return std::nullopt;
}

std::vector<std::string> c_cfg_inifile_base::list_sections() {
  const Guard guard(*this);
  validate_cache();
  std::vector<std::string> names;
  for (const c_cfg_section& section : cached_sections) {
    if (section.is_readable() && !section.get_name().empty()) names.push_back(section.get_name());
  }
  return names;
}

std::optional<std::string> c_cfg_inifile_base::damaged_header_naming(std::string_view name) {
  const Guard guard(*this);
  validate_cache();
  for (const c_cfg_section& section : cached_sections) {
    if (!section.is_readable() && EqualsIgnoreCase(section.damaged_name(), name)) {
      const std::string& lines = section.unread_lines();
      return lines.substr(0, lines.find('\n'));
    }
  }
  return std::nullopt;
}

bool c_cfg_inifile_base::write_section(const c_cfg_section& section) {
  if (!begin_change()) return false;
  remove_sections_from_cache(section.get_name());
  cached_sections.push_back(section);
  return write_cache();
}

bool c_cfg_inifile_base::delete_section(std::string_view name) {
  return begin_change() && remove_sections_from_cache(name) && write_cache();
}

bool c_cfg_inifile_base::was_replaced() const {
  a_posix_statbuf opened;
  a_posix_statbuf named;
  return cfg_fstat(opened) != 0 || _posix_stat(fname_, &named) != 0 ||
         opened.pst_dev != named.pst_dev || opened.pst_ino != named.pst_ino;
}

bool c_cfg_inifile_base::begin_change() {
  const Guard guard(*this);
  if (!is_writable()) return false;
  validate_cache();
  return cache_valid();
}

c_cfg_section* c_cfg_inifile_base::find_section_in_cache(std::string_view name) {
  const auto found = std::ranges::find_if(cached_sections, IsNamed(name));
  return found == cached_sections.end() ? nullptr : &*found;
}

bool c_cfg_inifile_base::remove_sections_from_cache(std::string_view name) {
  return std::erase_if(cached_sections, IsNamed(name)) > 0;
}

bool c_cfg_inifile_base::write_cache() {
  const Guard guard(*this);
  if (!is_writable() || !cache_valid()) return false;
  if (options_.max_sections != 0) KeepNewest(cached_sections, options_.max_sections);
  std::optional<std::string> text = FormatIniText(cached_sections);
  if (!text) return false;

  const bool written = write_file(std::move(*text), options_.encrypt);
  cache_stamp_ = CurrentStamp();  // the object's own writing is no reason to reload
  return written;
}

// Always reads: two rewrites within one tick of the file system's clock can leave the same stamp,
// and a writer must not miss the second.
bool c_cfg_inifile_base::cache_init() {
  if (fill_cache() || !is_writable()) return true;
  cfg_close();
  return false;
}

bool c_cfg_inifile_base::fill_cache() {
  cached_sections.clear();
  cache_stamp_.reset();
  const std::optional<Stamp> stamp = CurrentStamp();  // first, so that a change meanwhile shows
  const std::optional<std::string> text = stamp ? read_file() : std::nullopt;
  if (!text) return false;
  cached_sections = ParseIniText(*text);
  cache_stamp_ = stamp;
  return true;
}

void c_cfg_inifile_base::validate_cache() {
  for (int refill = 0; refill < kMaxRefills; ++refill) {
    if (cache_stamp_ && cache_stamp_ == CurrentStamp()) return;
    fill_cache();
  }
  cache_stamp_.reset();
}

std::optional<c_cfg_inifile_base::Stamp> c_cfg_inifile_base::CurrentStamp() const {
  a_posix_statbuf status;
  if (cfg_fstat(status) != 0) return std::nullopt;
  return Stamp{status.pst_mtime, status.pst_mtime_nsec, status.pst_size};
}

}  // namespace admintool
