#include "dsnadmin/commands.h"

#include <algorithm>

#include "config/data_sources/data_source.h"
#include "config/settings/scrambler.h"
#include "dsnadmin/console.h"
#include "dsnadmin/display.h"
#include "dsnadmin/odbc_inifile.h"
#include "dsnadmin/usage.h"
#include "locale/install/placement.h"
#include "messages/dsnadmin.h"

namespace admintool::dsnadmin {
namespace {

void ScramblePassword(c_cfg_section& section) {
  std::optional<std::string_view> password = section.get_value("Password");
  if (!password) password = section.get_value("PWD");
  if (!password) return;
  section.set_value("EncryptedPassword", IniEncryptBlock(*password));
  section.delete_entry("Password");
  section.delete_entry("PWD");
}

// The operations on the data-source file. Each opens it as it needs to.
class FileCommand {
 public:
  // The file is taken as named: another search could settle on one that no reader looks at.
  FileCommand(const Request& request, const std::string& filename)
      : request_(request), name_(request.DSN_Name), file_(filename) {}

  ExitStatus List() {
    if (!OpenToRead()) return CannotOpen();
    if (!request_.GetCmd) {
      SayText(OSLangString.GetString(msg::kDsnListOwner) + ' ' +
              OSLangString.GetString(msg::kDsnListHeading));
    }
    for (const std::string& name : file_.list_sections()) {
      const std::optional<c_cfg_section> section = file_.read_section(name);
      if (!section || GetDSNType(*section) == DSN_OTHER || IsIndexSection(name)) continue;
      if (request_.Verbose == Verbosity::kPlain) {
        SayText(name);
      } else {
        ListSection(request_, name, section);
      }
    }
    return kExitOkay;
  }

  ExitStatus Get() {
    if (!OpenToRead()) return CannotOpen();
    const std::optional<c_cfg_section> section = file_.read_section(name_);
    const bool unchecked = request_.GetCmd || (section && request_.DSN_Type == DSN_ALL);
    if (!unchecked && !RequireOurs(section)) return kExitNoSuchDataSource;
    ListSection(request_, name_, section);
    return kExitOkay;
  }

  ExitStatus Write() {
    c_cfg_section section = request_.section;
    if (request_.EncryptPassword) ScramblePassword(section);
    if (request_.DSN_Type == DSN_ORACLE) section.set_value(kDriverEntry, kOracleDriverFile);
    // Checked before opening, which would create the file.
    if (!CanStoreDataSource(section)) return Report(msg::kDsnCannotWrite, kExitFailed);

    if (!file_.open()) return CannotOpen();
    if (NamedByDamagedHeader()) return kExitFailed;
    if (file_.read_section(name_) && !Confirm(msg::kDsnConfirmReplace)) return kExitFailed;
    if (!file_.write_section(section) || !file_.close()) {
      return Report(msg::kDsnCannotWrite, kExitFailed);
    }
    if (request_.Verbose != Verbosity::kPlain) ListSection(request_, name_, section);
    return Report(msg::kDsnWritten, kExitOkay);
  }

  ExitStatus Delete() {
    if (!file_.open_no_create()) return CannotOpen();
    if (IsIndexSection(name_)) return Report(msg::kDsnCannotDelete, kExitFailed);
    if (NamedByDamagedHeader()) return kExitFailed;
    const std::optional<c_cfg_section> section = file_.read_section(name_);
    if (!RequireOurs(section)) return kExitNoSuchDataSource;

    if (request_.Verbose != Verbosity::kPlain) ListSection(request_, name_, section);
    if (!Confirm(msg::kDsnConfirmDelete)) return kExitFailed;
    if (!file_.delete_section(name_) || !file_.close()) {
      return Report(msg::kDsnCannotDelete, kExitFailed);
    }
    return Report(msg::kDsnDeleted, kExitOkay);
  }

 private:
  bool OpenToRead() { return file_.open_read_only() && file_.cache_valid(); }

  // Other readers may take a damaged header for a data source of this name, so writing or deleting
  // one here would leave them another; the user mends the line first.
  bool NamedByDamagedHeader() {
    std::optional<std::string> line = file_.damaged_header_naming(name_);
    if (!line) return false;
    std::ranges::replace_if(
        *line, [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    SayError(msg::kDsnDamagedHeader, name_, *line, file_.full_filename());
    return true;
  }

  // Reports a data source that is absent or another driver's.
  bool RequireOurs(const std::optional<c_cfg_section>& section) const {
    if (section && GetDSNType(*section) != DSN_OTHER) return true;
    SayError(section ? msg::kDsnOtherDriver : msg::kDsnNotFound, name_);
    return false;
  }

  bool Confirm(uint32_t question) const {
    return !request_.Ask_for_confirmation || Ask(question, name_);
  }

  ExitStatus Report(uint32_t outcome, ExitStatus status) const {
    Say(outcome, name_, file_.full_filename());
    return status;
  }

  ExitStatus CannotOpen() const {
    Say(msg::kDsnCannotOpenFile, file_.full_filename());
    return kExitFailed;
  }

  const Request& request_;
  const std::string& name_;
  c_cfg_odbc_inifile file_;
};

}  // namespace

std::string FindDataSourceFile(bool search) {
  const std::string found = LS_QualifyOdbcIniFile(kOdbcIniName, search);
  return found.empty() ? LS_PlaceOdbcIniFile(kOdbcIniName) : found;
}

ExitStatus ProcessCmd(const Request& request) {
  if (!request.quietheader) ShowBanner();
  const Operation operation = request.operation;
  if (operation == Operation::kListParameters || operation == Operation::kListAllParameters) {
    ListParameters(request);
    return kExitOkay;
  }

  const std::string filename = FindDataSourceFile(request.SearchForFile);
  if (request.DisplayFilename) Say(msg::kDsnFileName, filename);
  FileCommand command(request, filename);
  if (operation == Operation::kGet) return command.Get();
  if (operation == Operation::kWrite) return command.Write();
  if (operation == Operation::kDelete) return command.Delete();
  return command.List();
}

}  // namespace admintool::dsnadmin
