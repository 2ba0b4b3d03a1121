#include "storage/page/header_fields.h"

#include "crypto/error.h"

namespace admintool {
namespace {

constexpr uint16_t kLastDevVersionOfOlderLayout = 66;
constexpr uint16_t kPageBitsMask = 0x1F;

bool IsStore10OrLater(const a_definition_page& page) {
  const DBCapabilities capabilities = page.GetCapabilities();
  return capabilities.Has(capability::kStore10) || capabilities.Has(capability::kStore11);
}

a_db_file_result CheckLogStart(const a_dezudid_vars& database, a_redo_pos log_begin) {
  if (log_begin == database.Redo_begin || log_begin == database.Redo_end) return FILE_OKAY;
  if (log_begin < database.Redo_begin) return FILE_LOG_OLDER_THAN_DB;
  return log_begin > database.Redo_end ? FILE_LOG_NEWER_THAN_DB : FILE_LOG_OFFSETS_DONT_MATCH;
}

}  // namespace

a_db_file_result GetDBAttributesWithPageId(a_dezudid_vars& vars, const a_definition_page& page,
                                           a_page_id expected, const char* key) {
  const a_db_file_result result = DoVerifyDefPage(nullptr, page, expected, /*is_new_db=*/false);
  if (result != FILE_OKAY) return result;
  DBQDCIError error;
  return DoGetDbAttributes(vars, page, key, error);
}

a_db_file_result CheckVersion(const a_definition_page& page, bool is_new) {
  if (page.signature != kSignature && page.signature != kNewDatabaseSignature) return FILE_NOT_DB;
  const bool ours = page.signature == (is_new ? kNewDatabaseSignature : kSignature) &&
                    IsStore10OrLater(page) && page.store_dev_version > kLastDevVersionOfOlderLayout;
  return ours ? FILE_OKAY : FILE_WRONG_VERSION;
}

a_db_file_result DoVerifyDefPage(const a_dezudid_vars* vars, const a_definition_page& page,
                                 a_page_id expected, bool is_new_db) {
  if (const auto result = CheckVersion(page, is_new_db); result != FILE_OKAY) return result;
  if (page.head.id() != expected || expected._file_no == kMapFile) return FILE_NOT_DB;
  if (vars == nullptr) return FILE_OKAY;

  if (vars->encrypt && vars->encrypt->GetAlgorithmID() != kOlderCipher) {
    const auto result = vars->encrypt->VerifyKey(page.encryption_key_check, page.creation_date);
    if (result != FILE_OKAY) return result;
  }
  return expected._file_no == kLogFile ? CheckLogStart(*vars, page.redo_begin) : FILE_OKAY;
}

a_db_file_result DoGetDbAttributes(a_dezudid_vars& vars, const a_definition_page& page,
                                   const char* key, DBQDCIError& error) {
  if (page.head._file_no == kMapFile) return FILE_BAD_DB;
  if (const auto result = CopyCommonHeaderInfo(vars, page); result != FILE_OKAY) return result;
  return InitEncryption(vars, page, key, error);
}

a_db_file_result CopyHeaderFields(a_dezudid_vars& vars, const a_definition_page& page) {
  const int page_bits = page.page_bits & kPageBitsMask;
  if (!IsValidPageBits(page_bits)) return FILE_BAD_DB;

  vars.Version = kFileVersion;
  vars.Creation_date = page.creation_date;
  vars.Options = page.options;
  vars.capabilities = page.GetCapabilities();
  vars.is_log = page.head._file_no == kLogFile;

  vars.Page_size = uint32_t{1} << page_bits;
  vars.Foot_size = kPageFootSize;
  vars.Endpage_offset = vars.Page_size - kPageHeadSize - kPageFootSize;
  vars.SetHasChecksums(vars.capabilities.Has(capability::kChecksums));

  vars.Redo_begin = page.redo_begin;
  vars.Generation = page.generation;
  vars.LTM_trunc = page.ltm_trunc;
  vars.LTM_sent = page.ltm_sent;
  vars.Remote_trunc = page.remote_trunc;
  vars.DBSync_trunc = page.dbsync_trunc;
  vars.Last_checkpoint = page.last_checkpoint_pos;
  vars.OldestIncompleteTxnStart = page.redo_oldest_incomplete_start;
  vars.LastIncompleteTxnEnd = page.redo_last_incomplete_end;
  return FILE_OKAY;
}

a_db_file_result CopyCommonHeaderInfo(a_dezudid_vars& vars, const a_definition_page& page) {
  return IsStore10OrLater(page) ? CopyHeaderFields(vars, page) : FILE_WRONG_VERSION;
}

a_page_id RedoPageId(const a_definition_page& page) {
  if (!page.GetCapabilities().Has(capability::kStore11)) return Unpack(page.redo_page);
  return {page.redo_page, kLogFile};
}

void SetLogPositionWithPageId(const a_dezudid_vars& vars, a_definition_page& page,
                              a_page_id redo_page, a_page_offset redo_offset) {
  page.redo_page = redo_page._page_no;
  page.redo_offset = redo_offset;
  page.redo_begin = vars.Redo_begin;
  page.old_redo_begin = static_cast<uint32_t>(vars.Redo_begin);
  page.generation = vars.Generation;
  page.ltm_trunc = vars.LTM_trunc;
  page.ltm_sent = vars.LTM_sent;
  page.remote_trunc = vars.Remote_trunc;
  page.dbsync_trunc = vars.DBSync_trunc;
}

}  // namespace admintool
