#include "tools/unload/source/table_data.h"

#include "base/paths/split.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "messages/unload.h"
#include "sql/quoting.h"
#include "storage/data_file/output_chain.h"
#include "storage/data_file/row_writer.h"
#include "tools/unload/queries.h"
#include "tools/unload/source/table_statements.h"

namespace admintool::unload {
namespace {

constexpr mode_t kDataFileMode = 0770;
constexpr uint64_t kRowsPerProgressLine = 1000;

// The path of the table's data file, which is announced.
std::string MakeLoadCommand(an_unload_info& ui, const Table& table, bool internal_unload) {
  std::string path = ut_makepath(
      {.drive = {}, .dir = ui.unload_dir, .fname = std::to_string(table.id), .ext = ".dat"});
  if (ui.uinfo.verbose != UNLOAD_QUIET) {
    MessageByID(ui.uinfo.msgrtn,
                internal_unload ? msg::kUnloadingTableOnServer : msg::kUnloadingTable,
                ToOsCharset(ui, table.owner), ToOsCharset(ui, table.name), path);
  }
  return path;
}

std::string SelectOfTable(an_unload_info& ui, const Table& table) {
  std::string select = BuildSelect(ui, table, OrderingKey(ui, table), /*for_update=*/false);
  if (ui.uinfo.extract && ui.detailed() && !select.empty()) Message(ui.uinfo.msgrtn, "%1", select);
  return select;
}

void UnloadOnServer(an_unload_info& ui, const Table& table) {
  const std::string path = MakeLoadCommand(ui, table, /*internal_unload=*/true);
  const std::string select = ui.uinfo.extract ? SelectOfTable(ui, table) : "";
  if (ui.uinfo.extract && select.empty()) return;
  std::string stmt =
      MakeUnloadStatement(ui, table, EscapeFileName(FromOsCharset(ui, path)), select);
  const ScopedWipe wipe(stmt);
  ExecImmediate(*ui.cs, stmt);
}

DataFileEncoding EncodingOfRun(an_unload_info& ui) {
  DataFileEncoding encoding{.compress = ui.uinfo.compress_output != 0};
  if (!ui.encryption_key) return encoding;
  encoding.key = *ui.encryption_key;
  encoding.algorithm = ui.uinfo.encryption_algorithm;
  encoding.chunk_size = Number(SelectValue(*ui.cs, "SELECT db_property('pagesize')", C_REMOTE));
  return encoding;
}

void unload_field(a_cursor_state& cs, RowWriter& row, size_t colno) {
  if (IsNullField(cs, C_TABLEDATA, colno)) return row.Null();
  const std::string_view value = VCField(cs, C_TABLEDATA, colno);
  const bool binary = IsBinField(cs, C_TABLEDATA, colno);
  if (!IsTruncField(cs, C_TABLEDATA, colno)) return binary ? row.Binary(value) : row.Text(value);

  row.StartLongValue(value, binary);
  ReadRestOfField(cs, C_TABLEDATA, colno,
                  [&](std::string_view piece) { row.ContinueLongValue(piece); });
  row.EndLongValue();
}

void ShowRowProgress(const an_unload_info& ui, const std::string& table, uint64_t done) {
  constexpr uint64_t kPercent = 100;
  const auto total = static_cast<int32_t>(NBRows(*ui.cs, C_TABLEDATA));
  if (total < 1) {
    MessageByID(ui.uinfo.statusrtn, msg::kUnloadRowCount, table, done);
  } else {
    MessageByID(ui.uinfo.statusrtn, msg::kUnloadRowProgress, table, done, total,
                kPercent * done / total);
  }
}

void SwitchCharset(a_cursor_state& cs, ZString charset, std::string* previous = nullptr) {
  if (!ChangeCharset(cs, charset, previous)) SQLFatalError(cs, cs.errorrtn, /*do_suicide=*/true);
}

// Stops early when the output has ended.
void WriteRows(an_unload_info& ui, const Table& table, const std::string& select,
               UTOStream& output) {
  a_cursor_state& cs = *ui.cs;
  const std::string shown_name = ToOsCharset(ui, table.name);
  const std::string charset = GetTableCharset(cs, table.owner, table.name, /*authority=*/nullptr);
  OpenCursor(cs, C_TABLEDATA, select);
  const std::string previous_label = cs.charset;
  std::string previous_charset;
  SwitchCharset(cs, charset, &previous_charset);

  RowWriter row(output, ui.escape_char(), UTLocale::GetCharsetInfoFromLabel(charset));
  const size_t columns = NBFields(cs, C_TABLEDATA);
  uint64_t rows = 0;
  while (!output.eof() && NextRow(cs, C_TABLEDATA)) {
    for (size_t colno = 0; colno < columns; ++colno) unload_field(cs, row, colno);
    row.EndRow();
    if (++rows % kRowsPerProgressLine == 0 && ui.detailed()) ShowRowProgress(ui, shown_name, rows);
  }
  if (ui.detailed()) {
    Message(ui.uinfo.statusrtn, nullptr);
    MessageByID(ui.uinfo.msgrtn, msg::kUnloadRowsWritten, rows);
  }

  CloseCursor(cs, C_TABLEDATA);
  SwitchCharset(cs, previous_charset);
  cs.charset = previous_label;
}

ToolResult UnloadOnClient(an_unload_info& ui, const Table& table) {
  const MSG_CALLBACK errorrtn = ui.uinfo.errorrtn;
  const std::string path = MakeLoadCommand(ui, table, /*internal_unload=*/false);
  auto file = std::make_unique<PosixOStream>();
  if (!file->open(path, O_WRONLY | O_CREAT | O_TRUNC, kDataFileMode)) {
    MessageByID(errorrtn, msg::kUnloadCannotCreateDataFile, path,
                OSLangString.FormatErrorMessage(file->get_last_error()));
    return ToolResult::kFileError;
  }

  StreamHolder streams;
  DBQDCIError err;
  UTOStream* output = CreateOutputStream(std::move(file), EncodingOfRun(ui), streams, err);
  if (output == nullptr) {
    Message(errorrtn, "%1", err.GetString(OSLangString));
    return ToolResult::kFailed;
  }
  const std::string select = SelectOfTable(ui, table);
  if (!select.empty()) WriteRows(ui, table, select, *output);
  return CloseAndReport(streams, path, errorrtn) ? ToolResult::kOk : ToolResult::kFailed;
}

ToolResult UnloadData(an_unload_info& ui, const Table& table) {
  if (!ui.uinfo.use_internal_unload) return UnloadOnClient(ui, table);
  UnloadOnServer(ui, table);
  return ToolResult::kOk;
}

}  // namespace

ToolResult UnloadTableData(an_unload_info& ui) {
  if (ui.reloading() || !ui.with_data()) return ToolResult::kOk;

  ToolResult result = ToolResult::kOk;
  const std::vector<Table> tables = ListTables(ui, "qd_unload_data_with_mat", C_TABLELIST);
  for (size_t i = 0; i < tables.size(); ++i) {
    const ToolResult unloaded = UnloadData(ui, tables[i]);
    if (unloaded == ToolResult::kFailed) return unloaded;
    if (unloaded != ToolResult::kOk) result = unloaded;
    ReportTableProgress(ui, i + 1, tables.size());
    if (ui.interrupted()) return ToolResult::kStopped;
  }
  return result;
}

}  // namespace admintool::unload
