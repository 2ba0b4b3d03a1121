// Settings (.ini) files: read into a cache of sections, and rewritten whole from it.
//
// Writers in different processes exclude each other by a lock that lasts from an update open to
// close. Readers take none; their cache follows the file. Nothing here reports a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/mutex.h"
#include "config/settings/ini_file_ops.h"
#include "config/settings/ini_section.h"

namespace admintool {

// A store of sections, whose names are compared without regard to case.
class c_cfg {
 public:
  virtual ~c_cfg() = default;

  // For update: creates the store if need be, and waits for other writers.
  virtual bool open() = 0;
  virtual bool open_read_only() = 0;
  virtual bool close() = 0;

  // A copy of the first section of that name.
  virtual std::optional<c_cfg_section> read_section(std::string_view name) = 0;
  // The names, in order, of the sections that have one.
  virtual std::vector<std::string> list_sections() = 0;

  // Puts a copy last, in place of every section of its name.
  virtual bool write_section(const c_cfg_section& section) = 0;
  // Removes every section of that name; false if there was none.
  virtual bool delete_section(std::string_view name) = 0;

  virtual const std::string& full_filename() const = 0;
};

// Whose settings directory is searched.
enum e_cfg_ds_dir { CFG_DS_ALLUSER_DIR = 0, CFG_DS_CURRUSER_DIR = 1, CFG_NOT_DOC_SETTING_DIR = 2 };

struct IniFileOptions {
  bool isFileDSN = false;     // never looked for in the settings directory
  unsigned max_sections = 0;  // if not 0, a rewrite drops the oldest sections beyond this many
  // A relative name that cannot be read is looked for in the settings directory and in the
  // installation, and else placed among the user's files.
  bool do_search = false;
  e_cfg_ds_dir docSettingsDir = CFG_NOT_DOC_SETTING_DIR;
  bool encrypt = false;  // write the scrambled form; both forms are always read
};

// A failed rewrite leaves the file as it was. The cache keeps the change until the file is closed,
// so a later rewrite includes it.
class c_cfg_inifile_base : public c_cfg, public c_cfg_fileops {
 public:
  // Resolves the name and opens nothing.
  explicit c_cfg_inifile_base(std::string_view filename, const IniFileOptions& options = {});

  // An update open fails if the file cannot be read, since a rewrite would lose its sections.
  bool open() override;
  bool open_no_create();
  bool open_truncate();
  bool open_read_only() override;

  // The same with share-mode locks, which do not wait: up to `num` tries, a second apart.
  bool open_retry(unsigned num);
  bool open_no_create_retry(unsigned num);
  bool open_truncate_retry(unsigned num);
  bool open_read_only_retry(unsigned num);

  bool close() override;
  std::optional<c_cfg_section> read_section(std::string_view name) override;
  std::vector<std::string> list_sections() override;
  bool write_section(const c_cfg_section& section) override;
  bool delete_section(std::string_view name) override;
  const std::string& full_filename() const override { return fname_; }
  // The first line of a header that could not be read and that a lenient reader takes for this
  // name, as "[two" or "[two] ; note" for "two"; nothing if there is none.
  std::optional<std::string> damaged_header_naming(std::string_view name);

  // Whether the name no longer leads to the file that is open.
  bool was_replaced() const;
  // False if the file could not be read, which to a reader looks like an empty one.
  bool cache_valid() const { return cache_stamp_.has_value(); }

 protected:
  virtual void mutexGet() = 0;
  virtual void mutexGive() = 0;

  // To change the file: begin_change, then edit the cache, then write_cache. False from the first
  // means that the file is not open for update or cannot be read.
  bool begin_change();
  c_cfg_section* find_section_in_cache(std::string_view name);
  bool remove_sections_from_cache(std::string_view name);  // false if there was none
  bool write_cache();

  std::vector<c_cfg_section> cached_sections;

 private:
  class Guard;

  // Tells one state of the file from another.
  struct Stamp {
    int64_t seconds;
    int64_t nanoseconds;
    uint64_t size;

    bool operator==(const Stamp&) const = default;
  };

  void set_filename(std::string_view filename);
  bool OpenWaiting(int flags);
  bool OpenRetrying(int flags, ShareMode share, unsigned tries);
  bool cache_init();
  bool fill_cache();
  void validate_cache();
  std::optional<Stamp> CurrentStamp() const;

  const IniFileOptions options_;
  std::string fname_;
  std::optional<Stamp> cache_stamp_;  // what the cache was filled from; nothing if it is invalid
};

// For one thread.
class c_cfg_inifile : public c_cfg_inifile_base {
 public:
  using c_cfg_inifile_base::c_cfg_inifile_base;

 protected:
  void mutexGet() override {}
  void mutexGive() override {}
};

// Several threads may read; one at a time may use an object that is written to.
class c_odbc_inifile : public c_cfg_inifile {
 public:
  using c_cfg_inifile::c_cfg_inifile;

 protected:
  void mutexGet() override { mutex_.lock(); }
  void mutexGive() override { mutex_.unlock(); }

 private:
  Mutex mutex_;
};

}  // namespace admintool
