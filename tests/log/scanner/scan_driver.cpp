// Runs the log scanner on commands from standard input; support/scanning.py is the other end. The
// answer to a command is lines of events and then "= <results>". A line break within an event is
// sent as \x1f.
#include <admintool/library.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <variant>

#include "locale/messages/output.h"
#include "log/scanner/scanner.h"
#include "recording_back_end.h"
#include "served_log.h"
#include "storage/temp/stores/store_admin.h"

namespace admintool::test {
namespace {

void Print(std::string line) {
  std::replace(line.begin(), line.end(), '\n', '\x1f');
  std::cout << line << '\n';
}

// The callbacks get nothing but the text, so the kind is built into the function: an error with id
// 12 prints "E 12 " and the text.
template <char kind>
short PrintMessage(const char* text) {
  Print(std::string{kind, ' '} + std::to_string(GetLastMessageId()) + " " + text);
  return 0;
}

using Field = std::variant<std::string*, bool*, uint32_t*, uint64_t*, uint8_t*>;

// Holds one scan and the settings for it. The settings are to be sent first, then init, then the
// commands that use scan_, which init must have made; fini gives the scan away, after which init
// can make another. sinfo_ keeps pointers into this object, so it must not be moved.
class Driver {
 public:
  Driver() {
    sinfo_.app_type = APP_DUDIDI;
    sinfo_.read_mode = OFFLINE_MODE;
    sinfo_.log_interface = &back_end_;
    sinfo_.errorrtn = PrintMessage<'E'>;
    sinfo_.msgrtn = PrintMessage<'M'>;
    sinfo_.logrtn = PrintMessage<'L'>;
    sinfo_.warningrtn = PrintMessage<'W'>;
    sinfo_.blob_threshold_len = UINT32_MAX;
    sinfo_.date_format = "yyyy-mm-dd hh:nn";
    sinfo_.time_format = "hh:nn:ss.Ssssss";
    sinfo_.datetime_format = "yyyy-mm-dd hh:nn:ss.Ssssss";
    sinfo_.datetimeoffset_format = "yyyy-mm-dd hh:nn:ss.Ssssss+hh:nn";
    // Counts down to one stop: with stop_after_ at 3 the calls give false, false, true and then
    // false. At 0 the first test keeps the counter from wrapping round.
    sinfo_.yield_callback = [this] { return stop_after_ != 0 && --stop_after_ == 0; };
    sinfo_.update_gui = [this](a_gui_status status, uint64_t where, uint64_t end) {
      if (!progress_) return;
      Print("P " + std::to_string(status) + " " + std::to_string(where) + " " +
            std::to_string(end));
      // A routine with a quiet step wants no indicator update for that much after one it had.
      if (status == UPDATE_GUI_UPD_INDICATOR && quiet_step_ != 0) {
        // With a step of 100, an update at 5000 sets the limit to 5100. Without progress_ this is
        // not reached and the limit stays put.
        quiet_below_ = where + quiet_step_;
      }
    };
  }

  std::string Run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "set") return Set(words);
    // The rest of the line goes on as it is, blanks included; the blank after the word must be
    // there, or substr throws.
    if (command == "range") return Range(line.substr(command.size() + 1));
    if (command == "init") return Init();

    int64_t first = 0;
    int64_t second = 0;
    // A number that is missing stays 0, so "poll 500" polls with 500 and 0.
    words >> first >> second;
    const auto code = static_cast<short>(first);
    if (command == "start") {
      a_redo_pos start = first;
      const short result = DBScanLogSetStart(*scan_, start);
      // Read after the call, so the answer shows any change that it made to start.
      return Results(result, start);
    }
    if (command == "poll") return Results(DBScanLogPoll(*scan_, 0, first, second));
    if (command == "stop") return Results(DBScanLogSetStop(*scan_, code));
    if (command == "reset") return Results(DBScanLogReset(scan_.get(), code));
    if (command == "fini") return Results(DBScanLogFini(std::move(scan_), code, true));
    if (command == "trunc") {
      return Results(DBScanLogSetTrunc(*scan_, static_cast<TruncationKind>(first), second));
    }
    if (command == "answer") {
      // Used up one per db_backup call while a served log is set: "answer 0" and then "answer -5"
      // let one call through and fail the next.
      served_log.codes.push_back(code);
      return Results(0);
    }
    if (command == "get_sent") return Results(DBScanLogGetSentPos(*scan_));
    if (command == "set_sent") return Results(DBScanLogSetSentPos(*scan_, first));
    // A misspelt command ends the driver rather than passing for an answer.
    std::abort();
  }

 private:
  static std::string Results(int64_t first, int64_t second = 0) {
    return std::to_string(first) + " " + std::to_string(second);
  }

  static std::string Range(const std::string& text) {
    a_redo_pos start = 0;
    a_redo_pos stop = 0;
    DBSetScanRange(PrintMessage<'M'>, text, start, stop);
    return Results(start, stop);
  }

  std::string Init() {
    short result = 0;
    // Gives the scan a pointer, not a number, so that it can see the limit that update_gui moves.
    if (quiet_step_ != 0) sinfo_.quiet_indicator_below = &quiet_below_;
    scan_ = DBScanLogInit(sinfo_, result);
    if (scan_ && own_admin_) {
      admin_.init({}, {});
      DBScanLogUseAdmin(*scan_, admin_);
    }
    return Results(result);
  }

  std::string Set(std::istream& words) {
    std::string name;
    std::string value;
    // Takes the rest of the line, so a path may contain blanks. With no value it stays empty,
    // which suits a text but makes stoull throw for a number.
    std::getline(words >> name >> std::ws, value);
    if (name == "user") sinfo_.userlist.push_back(value);
    if (name == "user") return Results(0);
    // at throws for an unknown name, so a misspelt setting is not passed over.
    std::visit([&](auto* field) { Assign(*field, value); }, Fields().at(name));
    return Results(0);
  }

  static void Assign(std::string& field, const std::string& value) { field = value; }
  template <typename Number>
  static void Assign(Number& field, const std::string& value) {
    field = static_cast<Number>(std::stoull(value));
  }

  std::map<std::string, Field> Fields() {
#define FIELD(name) \
  { #name, &sinfo_.name }
// For members whose type Field cannot hold. They are written through as a single byte, so the type
// must be exactly one byte wide.
#define BYTE_FIELD(name) \
  { #name, reinterpret_cast < uint8_t*>(&sinfo_.name) }
    return {BYTE_FIELD(app_type),
            BYTE_FIELD(read_mode),
            BYTE_FIELD(userlisttype),
            FIELD(conn_parms),
            FIELD(logname),
            FIELD(directory_name),
            FIELD(encryption_key),
            FIELD(mirror_path_name),
            FIELD(util_name),
            FIELD(vq_disabled),
            FIELD(zero_is_soal),
            FIELD(latest_backup),
            FIELD(rename_log),
            FIELD(log_size),
            FIELD(min_confirmed_pos),
            FIELD(quiet),
            FIELD(include_tables),
            FIELD(remove_rollback),
            FIELD(chronological_order),
            FIELD(generate_reciprocals),
            FIELD(scan_range),
            FIELD(match_mode),
            FIELD(match_pos),
            FIELD(force_chaining),
            FIELD(force_recovery),
            FIELD(recovery_ops),
            FIELD(recovery_bytes),
            FIELD(use_binary_values),
            FIELD(blob_support),
            FIELD(check_datatype),
            FIELD(blob_threshold_len),
            FIELD(extra_audit),
            FIELD(use_hex_offsets),
            FIELD(debug),
            FIELD(debug_dump_size),
            FIELD(debug_dump_hex),
            FIELD(debug_dump_char),
            FIELD(long_way),
            {"failing_call", &back_end_.failing_call},
            {"skips_values", &back_end_.skips_values},
            {"notes_rows", &back_end_.notes_rows},
            {"served_log", &served_log.path},
            {"stop_after", &stop_after_},
            {"progress", &progress_},
            {"quiet_step", &quiet_step_},
            {"own_admin", &own_admin_}};
#undef FIELD
#undef BYTE_FIELD
  }

  RecordingBackEnd back_end_{Print};
  // Stands before scan_ so that it is destroyed after the scan that may use it.
  VAdmin admin_;
  a_scan_log sinfo_;
  ScanHandle scan_;
  uint32_t stop_after_ = 0;
  bool progress_ = false;
  uint64_t quiet_step_ = 0;
  uint64_t quiet_below_ = 0;
  bool own_admin_ = false;
};

}  // namespace
}  // namespace admintool::test

int main() {
  if (DEZudidInit(nullptr) != 0) return EXIT_FAILURE;
  {
    // The block ends the driver, and with it a scan still open, before DEZudidFini runs.
    admintool::test::Driver driver;
    for (std::string line; std::getline(std::cin, line);) {
      const std::string results = driver.Run(line);
      // endl flushes the events along with the results; the other end may be waiting for them.
      std::cout << "= " << results << std::endl;
    }
  }
  DEZudidFini(nullptr);
}
