#include "storage/page/new_pages.h"

#include <algorithm>
#include <bit>

#include "crypto/error.h"

namespace admintool {
namespace {

constexpr unsigned kStore12Extensions = 71;
constexpr DBCapabilities kNewestCapabilities = {capability::kChecksums, capability::kStore10,
                                                capability::kStore11, capability::kStore12,
                                                kStore12Extensions};

}  // namespace

void FormatPage(MutableByteView page, a_page_id id, a_page_type type) {
  std::ranges::fill(page, 0);
  a_page_head& head = MutablePageHead(page);
  head._page_no = id._page_no;
  head._file_no = id._file_no;
  head._page_type = type;
  // The first page of a log too, since the search for the log's end may come down to it.
  if (id._file_no == kLogFile) head._avail2 = kPageHeadSize;
}

a_db_file_result FormatDefinitionPage(MutableByteView page, const NewFile& file,
                                      a_dezudid_vars& vars) {
  const int page_bits = std::countr_zero(page.size());
  if (!std::has_single_bit(page.size()) || !IsValidPageBits(page_bits)) return FILE_BAD_DB;

  FormatPage(page, {0, file.file_no}, DEFINE_PAGE);
  a_definition_page& definition = MutableDefinitionPage(page);
  definition.signature = kSignature;
  definition.store_dev_version = kStoreDevVersion;
  definition.page_bits = page_bits;
  definition.creation_date = file.creation_date;
  definition.SetCapabilities(kNewestCapabilities);
  definition.ltm_trunc = definition.ltm_sent = kNoRedoPos;
  definition.remote_trunc = definition.dbsync_trunc = kNoRedoPos;
  definition.redo_oldest_incomplete_start = definition.redo_last_incomplete_end = kNoRedoPos;
  if (file.file_no == kMainFile) {
    definition.options |= file_option::kLogNamePage;
    definition.log.page = kLogNamePageNo;
  }
  if (file.algorithm != kNoCipher) {
    definition.encryption_info.encryption_algorithm = file.algorithm;
    definition.encryption_info.encryption_scope = file.scope;
  }

  vars = {};
  const a_db_file_result result = CopyCommonHeaderInfo(vars, definition);
  if (result != FILE_OKAY) return result;
  DBQDCIError error;
  return InitNewEncryption(vars, definition, file.key, error);
}

}  // namespace admintool
