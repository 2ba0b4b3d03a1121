// The names of the source's files, and of those that a reload makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sql/cursors/properties.h"

namespace admintool::unload {

struct an_unload_info;

enum a_name_charset {
  FC_DB = 0,  // for statements
  FC_OS = 1,  // for files and messages
};

// A name is asked of the source's server when it is first wanted, and then kept. With
// `reload_db_filename` the three files are those of the new database from the start. In a
// replacement they are the source's, and `rename` gives the name that the new file has meanwhile.
class zarezava_names {
 public:
  using Name = std::optional<std::string>;

  // Needs the source connection. Only the first call acts.
  void init(an_unload_info& ui);

  Name get_db_file(a_name_charset charset, bool rename = false) {
    return get_name(charset, rename, "File", _db);
  }
  Name get_log_file(a_name_charset charset, bool rename = false) {
    return get_name(charset, rename, "LogName", _log);
  }
  Name get_mlog_file(a_name_charset charset, bool rename = false) {
    return get_name(charset, rename, "LogMirrorName", _mlog);
  }
  std::string get_server_name() {
    return get_name(FC_OS, false, "Name", _server, PROPERTY_ENGINE).value_or("");
  }
  std::string get_db_name() { return get_name(FC_OS, false, "Name", _dbname).value_or(""); }

  // Always the source's, and known after its connection has ended.
  const std::string& source_file() const { return source_file_; }
  bool is_replacing() const;

 private:
  struct NamePack {
    Name name_db;
    Name name_os;
  };

  Name get_name(a_name_charset charset, bool rename, const char* prop, NamePack& files,
                a_property_id id = PROPERTY_DATABASE);
  void gen_log_names();
  void Assign(NamePack& files, const std::string& os_name);

  NamePack _db, _log, _mlog, _server, _dbname;
  std::string source_file_;
  an_unload_info* _ui = nullptr;
};

// Marks a new file that stands beside an old one of the same purpose.
inline constexpr char kNewFileSuffix = 'R';

// The file that a server means by `name` (MakeDBFullPath): for the database that the run makes,
// or else for the source.
std::string GetFullyQualifiedFileName(an_unload_info& ui, std::string_view name);

}  // namespace admintool::unload
