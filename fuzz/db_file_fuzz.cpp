// The first pages of a database or log file, through every operation that reads or changes one.
#include <admintool/files.h>
#include <admintool/library.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "storage/file/page_io.h"
#include "storage/store/store_library.h"

namespace admintool {
namespace {

constexpr char kKey[] = "key";

// Removed at exit, with the audit file that an input may have caused.
struct Workplace {
  Workplace() {
    directory = std::filesystem::temp_directory_path() / "db_file_fuzz.XXXXXX";
    if (mkdtemp(directory.data()) == nullptr || DEZudidInit(nullptr) != 0) std::abort();
    // The fuzzer cannot cope with a library that goes away.
    if (StoreIF::For(STORE_VER_90).Acquire() != FILE_OKAY) std::abort();
  }
  ~Workplace() {
    DEZudidFini(nullptr);
    std::filesystem::remove_all(directory);
  }

  std::string directory;
};

short Discard(const char* /*text*/) { return 0; }

void DescribePages(const std::string& path) {
  a_headpage_info hdi;
  if (OpenDB(path, hdi, {.encryption_key = kKey}).is_error()) return;
  PageBuffer page(hdi.page_size);
  for (a_physical_page page_no = 0; page_no < 8; ++page_no) {
    if (ReadAndUncompressDBPage(hdi, page, page_no)) hdi.ts->GetCheckpointLogInfo(page);
    if (!ReadDBPage(hdi, page, page_no, Discard)) continue;
    const unsigned rows = hdi.ts->GetPageInfo(page)._common.count;
    for (unsigned row = 0; row < rows; row += 1 + row) {
      hdi.ts->GetRowInfo(hdi.ts->AccessRow(page, row).row);
    }
  }
}

void Exercise(const std::string& path) {
  a_db_version_info created{ADMINTOOL_VERSION, Discard, nullptr, path.c_str()};
  DBCreatedVersion(&created);
  IsDBLogFile(path.c_str(), Discard);
  a_offset_info offsets;
  GetDBOffsetInfo(path.c_str(), &offsets, Discard);
  DescribePages(path);

  a_change_log change{.version = ADMINTOOL_VERSION,
                      .errorrtn = Discard,
                      .msgrtn = Discard,
                      .dbname = path.c_str(),
                      .logname = "/fuzzed.log",
                      .zap_current_offset = "5000",
                      .encryption_key = kKey,
                      .query_only = 1,
                      .change_logname = 1};
  DBChangeLogName(&change);
  change.query_only = 0;
  const bool changed = DBChangeLogName(&change) == 0;

  // What was changed must be found again, unless the file is refused for another reason.
  char log[64];
  const a_log_file_info info{ADMINTOOL_VERSION, Discard, path.c_str(), kKey, log, sizeof log};
  if (DBLogFileInfo(&info) == 0 && changed && strcasecmp(log, change.logname) != 0) std::abort();
}

}  // namespace
}  // namespace admintool

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool;
  static const Workplace workplace;
  const std::string path = workplace.directory + "/a.db";
  unlink(path.c_str());
  UniqueFd file(_posix_open(path, O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR));
  if (!file.WriteAll(data, size) || !file.Close()) std::abort();
  Exercise(path);
  return 0;
}
