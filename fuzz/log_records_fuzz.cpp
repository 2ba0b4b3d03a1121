// Any bytes as the records of a log whose pages are sound, translated with and without forced
// recovery. Two bytes choose the options, and two more the start position.
#include <admintool/library.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

#include "base/files/unique_fd.h"
#include "log/scanner/scanner.h"
#include "log/sql_writer/sql_backend.h"
#include "log/transfer/ltl_backend.h"
#include "storage/page/new_pages.h"
#include "storage/page/page_codec.h"

namespace admintool {
namespace {

// Wraps arbitrary bytes in well-formed log pages, so that the input reaches the record scanner
// instead of failing at the page checks. WriteLog puts a definition page and the filled log pages
// into a memory file, Describe turns option bits into scan settings, and Translate runs the scan
// over that file through either the SQL or the LTL back end. The output is discarded and only its
// length is counted, against a limit both back ends share.
constexpr size_t kPageSize = 1024;

// An input can stand for far more than it holds, as a run of zero bits does. Such a value fills the
// temporary files long before it reaches the output, so they are bounded too: a full disk ends the
// scan like any other.
constexpr size_t kOutputLimit = 1 << 20;
constexpr rlim_t kTemporaryFileLimit = 16 << 20;

struct StartedLibrary {
  StartedLibrary() {
    // By default this signal kills a process that writes past its file size limit. Ignored, it
    // leaves the write to fail with an error that the scan can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
    // Only the soft limit changes, and it may not exceed the hard one.
    limit.rlim_cur = std::min(limit.rlim_max, kTemporaryFileLimit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || DEZudidInit(nullptr) != 0) std::abort();
  }
  ~StartedLibrary() { DEZudidFini(nullptr); }
};

short Discard(const char* /*text*/) { return 0; }

// Pages are written at the current file position, so callers must pass them in the order of their
// numbers, starting at 0.
void WritePage(const UniqueFd& file, const a_dezudid_vars& vars, PageBuffer& page,
               uint32_t number) {
  if (!DoEncrypt(vars, page, number)) std::abort();
  if (write(file.get(), page.data(), page.size()) != kPageSize) std::abort();
}

// Cuts the records wherever a page body ends, so one record may span pages. Empty input leaves
// just the definition page.
UniqueFd WriteLog(ByteView records, a_redo_pos last_checkpoint) {
  UniqueFd file(memfd_create("log", 0));
  PageBuffer page(kPageSize);
  a_dezudid_vars vars;
  // Fills vars, which the encryption of every page needs, so this page has to come first.
  FormatDefinitionPage(page, {.file_no = kLogFile}, vars);
  MutableDefinitionPage(page).last_checkpoint_pos = last_checkpoint;
  WritePage(file, vars, page, 0);

  for (uint32_t number = 1; !records.empty(); ++number) {
    FormatPage(page, {number, kLogFile}, TRANSACTION_LOG_PAGE);
    const MutableByteView body = PageBody(MutableByteView(page));
    const size_t count = std::min(records.size(), body.size());
    std::copy_n(records.begin(), count, body.begin());
    records = records.subspan(count);
    // Moves the page's mark past the bytes just copied; the last page may be only partly filled.
    MutablePageHead(page)._avail2 += count;
    WritePage(file, vars, page, number);
  }
  return file;
}

a_scan_log Describe(uint16_t options) {
  // Takes the lowest bit and shifts the rest down. With options 5 (binary 101), force_recovery is
  // true, recovery_ops becomes 5 and remove_rollback is true. The calls below use all 16 bits, so
  // a further one would always get false, and reordering them changes what an existing input
  // means.
  const auto next_option = [&] { return (std::exchange(options, options >> 1) & 1) != 0; };
  a_scan_log sinfo;
  sinfo.app_type = APP_DUZODERU;
  sinfo.read_mode = OFFLINE_MODE;
  sinfo.errorrtn = sinfo.msgrtn = sinfo.logrtn = sinfo.warningrtn = Discard;
  sinfo.date_format = sinfo.time_format = "yyyy-mm-dd Mmm Ddd hh:nn";
  sinfo.datetime_format = sinfo.datetimeoffset_format = "yyyy-mm-dd hh:nn:ss.Ssssss+hh:nn";
  sinfo.blob_threshold_len = 16;
  sinfo.include_audit = sinfo.extra_audit = sinfo.debug_dump_hex = true;
  sinfo.debug_dump_size = 8;
  sinfo.force_recovery = next_option();
  sinfo.recovery_ops = next_option() ? 0 : 5;
  for (bool* flag : {&sinfo.remove_rollback, &sinfo.chronological_order, &sinfo.blob_support,
                     &sinfo.check_datatype, &sinfo.use_binary_values, &sinfo.generate_reciprocals,
                     &sinfo.debug, &sinfo.debug_courion, &sinfo.force_chaining, &sinfo.match_mode,
                     &sinfo.scan_range, &sinfo.comment_trigger_trans}) {
    *flag = next_option();
  }
  if (next_option()) sinfo.include_tables = "items";
  if (next_option()) sinfo.app_type = APP_DBTLTM;
  return sinfo;
}

void Translate(ByteView input) {
  ByteReader reader(input);
  a_scan_log sinfo = Describe(reader.Read<uint16_t>());
  a_redo_pos start = reader.Read<uint16_t>();
  // The checkpoint is the start position rounded down to a multiple of 4, so 1027 gives 1024,
  // while the scan itself starts at the unrounded value.
  const UniqueFd file = WriteLog(reader.ReadBytes(reader.remaining()), start & ~a_redo_pos{3});
  // This path works only while the descriptor is open, so file must outlive the scan.
  sinfo.logname = "/proc/self/fd/" + std::to_string(file.get());

  LogSQL back_end;
  size_t written = 0;
  ltl::LogLTL transfer([&](const a_ltl_info& command, a_redo_pos /*commit_pos*/) {
    return (written += command.command_buffer_size) <= kOutputLimit;
  });
  sinfo.log_interface = &back_end;
  if (sinfo.app_type == APP_DBTLTM) sinfo.log_interface = &transfer;
  sinfo.output_func = [&](const a_output_data& piece) {
    if ((written += piece.length) > kOutputLimit) _log_suicide(kScanOutputFailed);
    return static_cast<int>(piece.length);
  };

  short code = 0;
  ScanHandle scan = DBScanLogInit(sinfo, code);
  if (!scan) std::abort();
  code = DBScanLogSetStart(*scan, start);
  // Polls only if the start position was accepted. The scan is finished in either case, with the
  // code of the last step.
  if (code == kScanOk) code = DBScanLogPoll(*scan, 0, start);
  DBScanLogFini(std::move(scan), code, true);
}

}  // namespace
}  // namespace admintool

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the library starts once per process, on the first input, and the file size limit
  // stays in force for all later ones.
  static const admintool::StartedLibrary library;
  admintool::Translate({data, size});
  return 0;
}
