/*
 * Moves schema text between the server, the temporary script files and the caller's one script.
 * UnloadSchemaText asks the server for named sections and puts them into the files, MergeFiles
 * joins the files behind a header, and SplitScript deals a script back out to them. Marker lines
 * tie the two directions together: they are written for a generated script and are what the split
 * looks for, so both depend on kSections.
 */
#include "tools/unload/script/reload_script.h"

#include <algorithm>

#include "base/files/file_utils.h"
#include "base/text/trim.h"
#include "locale/messages/banner.h"
#include "locale/messages/cant_open.h"
#include "messages/errors.h"
#include "messages/locale.h"
#include "messages/unload.h"
#include "sql/quoting.h"
#include "storage/file/file_ops.h"
#include "tools/unload/queries.h"
#include "tools/unload/script/file_scan.h"

namespace admintool::unload {
namespace {

constexpr char kVersion[] = "16.0.0.428";

// The server's text for one script file. In a single script a marker line stands before it.
struct Section {
  const char* name;
  a_file_num fid;
  std::string_view marker;
};

// The first section has no marker, since it starts with the script. CopySections steps through
// this table, so its order is the one required of the markers.
constexpr Section kSections[] = {
    {"preload", F_BEFORE_DATA_LOAD, ""},
    {"indexes", F_INDEX, "-- @post_load_line"},
    {"postload", F_AFTER_DATA_AND_INDEXES, "-- @post_index_line"},
};

// Writes the first column of the first row after a line feed, or nothing if there is no row or the
// value is null. The line feed is what puts a marker, and the text that follows it, on a line of
// its own. A long value comes in pieces: what the field holds, then the rest.
void UnloadLongDefn(an_unload_info& ui, a_file_num fid, ZString stmt) {
  a_cursor_state& cs = *ui.cs;
  OpenCursor(cs, C_LONGDEFN, stmt);
  if (NextRow(cs, C_LONGDEFN) && !IsNullField(cs, C_LONGDEFN, 0)) {
    ui.fia.OutputStr(fid, "\n");
    ui.fia.OutputStr(fid, VCField(cs, C_LONGDEFN, 0));
    ReadRestOfField(cs, C_LONGDEFN, 0,
                    [&](std::string_view piece) { ui.fia.OutputStr(fid, piece); });
  }
  CloseCursor(cs, C_LONGDEFN);
}

void UnloadSection(an_unload_info& ui, a_file_num fid, std::string_view name) {
  UnloadLongDefn(ui, fid, "select f_unload_script(" + QuoteLiteral(name) + ")");
}

void ReloadHeader(const an_unload_info& ui, UTOStream& script) {
  const char* tool = ui.uinfo.extract ? "zadiravo" : "vqunload";
  script << "--\n" << OSLangString.Format(msg::kUnloadScriptHead, tool) << "\n--\n";
  script << "-- (" << Trim(OSLangString.GetString(msg::kBannerSeparator), " ") << ":  "
         << GetBanner_ver(OSLangString, kVersion) << ")\n--\n\n";
  if (ui.encrypted_output()) script << "PARAMETERS encryption_key;\n";
}

// A failed write is left for the closing of `script` to report.
bool MergeOneFile(const an_unload_info& ui, a_file_num fid, UTOStream& script) {
  // The data phase has no file, and its empty name could not be opened.
  if (fid == F_RELOAD) return true;
  PosixIStream file;
  if (!file.open(ui.fia.fullname(fid), O_RDONLY, 0)) {
    CantOpenUTError(ui.fia.fullname(fid), FileRole::kOther, file.get_last_error(),
                    ui.uinfo.errorrtn);
    return false;
  }
  file.safe_append_to(script);
  if (file.is_error()) MessageByID(ui.uinfo.errorrtn, msg::kUnloadCannotReadScript);
  return !file.is_error();
}

bool MayReplaceScript(const an_unload_db& uinfo) {
  if (!PathExists(uinfo.reload_filename)) return true;
  if (!uinfo.no_confirm &&
      MessageByID(uinfo.confirmrtn, msg::kUnloadReplaceScript, uinfo.reload_filename) == 0) {
    return false;
  }
  // Not for something like /dev/stdout, whose permissions are not ours to change.
  if (S_ISREG(GetFilePerms(uinfo.reload_filename))) {
    // MergeFiles could otherwise not open a read-only script for writing.
    _posix_chmod(uinfo.reload_filename, kOwnerReadWrite);
  }
  return true;
}

// The section that the line begins, if it is a marker.
const Section* MarkedSection(std::string_view line) {
  // GetLine ends each line with a line feed, even the last, so there is always a byte to remove.
  line.remove_suffix(1);
  for (const Section& section : kSections) {
    if (!section.marker.empty() && line == section.marker) return &section;
  }
  return nullptr;
}

// False if the markers are not each there once, and in their order.
bool CopySections(FileScan& scan, const a_file_info_array& fia) {
  const Section* current = std::begin(kSections);
  for (std::string line; scan.GetLine(line);) {
    if (const Section* next = MarkedSection(line)) {
      // A marker must belong to the next section in the table. A second "-- @post_load_line" fails
      // because current has moved on to the third section, and a marker after the last section
      // meets the end of the table.
      if (next != ++current) return false;
    } else {
      fia.OutputStr(current->fid, line);
    }
  }
  // A missing marker leaves current short of the last section.
  return current + 1 == std::end(kSections);
}

}  // namespace

void UnloadSchemaText(an_unload_info& ui) {
  if (ui.schema_only()) return UnloadSection(ui, F_BEFORE_DATA_LOAD, "all");
  if (ui.uinfo.genscript) {
    // Here the sections share one file, with the markers between them for SplitScript to find.
    for (const Section& section : kSections) {
      if (!section.marker.empty()) {
        UnloadLongDefn(ui, F_BEFORE_DATA_LOAD, "select " + QuoteLiteral(section.marker));
      }
      UnloadSection(ui, F_BEFORE_DATA_LOAD, section.name);
    }
  } else if (ui.schema_reload()) {
    for (const Section& section : kSections) UnloadSection(ui, section.fid, section.name);
  } else if (!ui.reloading()) {
    UnloadSection(ui, F_BEFORE_DATA_LOAD, "all");
  }
}

bool MergeFiles(an_unload_info& ui) {
  const char* name = ui.uinfo.reload_filename;
  if (!MayReplaceScript(ui.uinfo)) return false;
  auto file = std::make_unique<PosixOStream>();
  if (!file->open(name, O_WRONLY | O_CREAT | O_TRUNC, kOwnerReadWrite)) {
    CantOpenUTError(name, FileRole::kOutput, file->get_last_error(), ui.uinfo.errorrtn);
    return false;
  }
  StreamHolder streams;
  streams.setFileStream(std::move(file));
  UTOStream& script = streams.Buffer(*streams.getFileStream());

  ReloadHeader(ui, script);
  const bool copied = std::ranges::all_of(
      kReloadOrder, [&](a_file_num fid) { return MergeOneFile(ui, fid, script); });
  // The closing stands first in the condition, so that it happens even after a failed copy.
  return CloseAndReport(streams, name, ui.uinfo.errorrtn) && copied;
}

bool SplitScript(an_unload_info& ui) {
  const an_unload_db& uinfo = ui.uinfo;
  if (!ui.fia.OpenFiles()) return false;
  FileScan scan(uinfo.reload_filename, uinfo.errorrtn, uinfo.unload_type == UNLOAD_DATA);
  if (scan.Error()) {
    MessageByID(uinfo.errorrtn, msg::kDbInitFileNotFound, uinfo.reload_filename);
    return false;
  }
  const bool marked = CopySections(scan, ui.fia);
  // Checked before `marked`, since a read error also cuts the markers short and has been reported
  // already.
  if (scan.Error()) return false;
  if (!marked) MessageByID(uinfo.errorrtn, msg::kReloadBadScript, uinfo.reload_filename);
  return marked && ui.fia.CloseFiles();
}

}  // namespace admintool::unload
