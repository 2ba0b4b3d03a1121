/*
 * Copies the server's message rows into a report file, opened once a query returns rows, and
 * repeats the marked ones to the user. OutputMsgs drives it: TextOfRow turns a row into a line,
 * WriteLine stores it, and the returned kind tells errors from warnings. The file stays open
 * between calls, so several tables can share it until Close or CloseAndMention.
 */
#include "tools/unload/run_report.h"

#include "locale/messages/lang_string.h"
#include "messages/unload.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

constexpr char kReportName[] = "vqunload_output.txt";
constexpr mode_t kReportMode = 0666;
constexpr size_t kMaxFormattedLine = 4096;

// The columns of a message table.
enum : size_t { kNumber = 1, kFirstArgument = 2, kShown = 12, kIsError = 13, kColumns = 14 };

// With a number in column 1, columns 2 to 11 are its ten arguments. Without one, column 2 is the
// text itself and may be null.
Value TextOfRow(an_unload_info& ui, Row row) {
  std::vector<MessageArg> arguments;
  for (size_t i = kFirstArgument; i < kShown; ++i) {
    if (row[i]) row[i] = ToOsCharset(ui, *row[i]);
    arguments.push_back(row[i] ? MessageArg(*row[i]) : MessageArg());
  }
  if (!row[kNumber]) return row[kFirstArgument];
  std::string text(kMaxFormattedLine, '\0');
  text.resize(OSLangString.VFormatMiscLangStr(Number(row[kNumber]), text, arguments));
  return text;
}

}  // namespace

bool RunReport::CreateOutputFile() {
  if (!file_) file_.reset(_posix_open(kReportName, O_WRONLY | O_CREAT | O_TRUNC, kReportMode));
  if (!file_) MessageByID(errorrtn_, msg::kUnloadCannotCreateReport, kReportName);
  return is_open();
}

void RunReport::WriteLine(std::string_view text) {
  if (!file_ || file_.WriteAll(std::string(text) + '\n')) return;
  // Reported before the reset, whose close could change errno. With the file gone, later lines are
  // dropped without another message.
  ReportWriteFailure();
  file_.reset();
}

void RunReport::Close() {
  if (!file_.Close()) ReportWriteFailure();
}

void RunReport::CloseAndMention() {
  if (!file_) return;
  Close();
  MessageByID(errorrtn_, msg::kUnloadSeeReport, kReportName);
}

void RunReport::ReportWriteFailure() const {
  MessageByID(errorrtn_, msg::kUnloadCannotWrite, kReportName, OSLangString.Strerror(errno));
}

an_output_kind OutputMsgs(an_unload_info& ui, a_cursor_state& cs, const char* query) {
  std::vector<Row> rows = SelectRows(cs, query);
  if (!rows.empty()) ui.report.CreateOutputFile();

  unsigned kind = OUTPUT_NO_MSGS;
  for (Row& row : rows) {
    row.resize(kColumns);
    kind |= row[kIsError] == "1" ? OUTPUT_ERRORS_ONLY : OUTPUT_WARNINGS_ONLY;
    // With no file and both kinds seen, the result can no longer change. Until then the loop goes
    // on, to show marked rows.
    if (kind == OUTPUT_WARNINGS_AND_ERRORS && !ui.report.is_open()) break;
    const Value text = TextOfRow(ui, row);
    if (!text) continue;
    ui.report.WriteLine(*text);
    // Passed as an argument, so that a percent sign in the text is not read as a placeholder.
    if (row[kShown] == "1") Message(ui.uinfo.errorrtn, "%1", *text);
  }
  return static_cast<an_output_kind>(kind);
}

}  // namespace admintool::unload
