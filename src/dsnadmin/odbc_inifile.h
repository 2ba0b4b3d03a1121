// The data-source file: a settings file with an index of its data sources, each of which names its
// driver.
#pragma once

#include <string_view>

#include "config/settings/ini_file.h"
#include "dsnadmin/request.h"

namespace admintool::dsnadmin {

inline constexpr std::string_view kDriverEntry = "Driver";
inline constexpr std::string_view kOracleDriverFile = "liboradrv16_r.so";

// Whether the name is that of the index, which is no data source.
bool IsIndexSection(std::string_view name);

// Whether the data source and its index entry would read back as they are.
bool CanStoreDataSource(const c_cfg_section& section);

// By the file name of its driver. A section that names none is ours.
DsnType GetDSNType(const c_cfg_section& section);

class c_cfg_odbc_inifile : public c_cfg_inifile {
 public:
  using c_cfg_inifile::c_cfg_inifile;

  // These keep the index up to date, and refuse to treat it as a data source. A section without a
  // driver is stored with ours.
  bool write_section(const c_cfg_section& section) override;
  bool delete_section(std::string_view name) override;
};

}  // namespace admintool::dsnadmin
