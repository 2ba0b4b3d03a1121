#include "tools/unload/file_names.h"

#include "base/paths/split.h"
#include "storage/file/file_names.h"
#include "tools/unload/queries.h"

namespace admintool::unload {

void zarezava_names::init(an_unload_info& ui) {
  if (_ui != nullptr) return;
  _ui = &ui;
  source_file_ = get_db_file(FC_OS).value_or("");
  if (is_replacing()) return;
  if (ui.uinfo.reload_db_filename != nullptr) Assign(_db, ui.uinfo.reload_db_filename);
  gen_log_names();
}

bool zarezava_names::is_replacing() const { return _ui->uinfo.replace_db; }

zarezava_names::Name zarezava_names::get_name(a_name_charset charset, bool rename, const char* prop,
                                              NamePack& files, a_property_id id) {
  Name& name = charset == FC_OS ? files.name_os : files.name_db;
  if (!name) {
    name =
        Text(GetDBProperty(*_ui->cs, id, prop, charset == FC_OS ? OsCharsetLabel(*_ui) : nullptr));
  }
  if (name->empty()) return std::nullopt;
  return rename && is_replacing() ? *name + kNewFileSuffix : *name;
}

void zarezava_names::gen_log_names() {
  if (!get_log_file(FC_OS)) return;
  const std::string database = Text(get_db_file(FC_OS));
  const std::string stem(ut_splitpath2(database).fname);
  const char* given = _ui->uinfo.reload_db_logname;
  Assign(_log, given != nullptr ? AddDefaultExtension(given, ".log") : stem + ".log");
  if (get_mlog_file(FC_OS)) Assign(_mlog, stem + ".mlg");
}

void zarezava_names::Assign(NamePack& files, const std::string& os_name) {
  files = {.name_db = FromOsCharset(*_ui, os_name), .name_os = os_name};
}

std::string GetFullyQualifiedFileName(an_unload_info& ui, std::string_view name) {
  return MakeDBFullPath(name, Text(ui.names.get_db_file(FC_OS)));
}

}  // namespace admintool::unload
