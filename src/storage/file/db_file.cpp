#include "storage/file/db_file.h"

#include "base/files/file_utils.h"
#include "locale/messages/cant_open.h"
#include "messages/storage.h"
#include "report/reports.h"
#include "storage/file/page_io.h"
#include "storage/store/recognition.h"
#include "storage/store/store_library.h"

namespace admintool {
namespace {

bool HasFullPageIds(const a_headpage_info& hdi) {
  return hdi.DB.capabilities.Has(capability::kStore11);
}

bool CanBeFirstPage(a_page_id id) {
  return id._file_no < kLogFile ? id._page_no == 0 : id._file_no <= kMapFile;
}

a_db_file_result ReadHeaderFields(a_headpage_info& hdi, const char* key) {
  const ByteView page = hdi.first_page;
  const bool full_ids = hdi.store_version >= STORE_VER_11;
  hdi.origin = full_ids ? hdi.ts->GetPageId(page) : Unpack(hdi.ts->GetPageNo(page));
  if (!CanBeFirstPage(hdi.origin)) return FILE_INTERNAL_ERROR;

  hdi.DB = {};
  return full_ids ? hdi.ts->GetDBAttributesWithPageId(hdi.DB, page, hdi.origin, key)
                  : hdi.ts->GetDBAttributes(hdi.DB, page, Pack(hdi.origin), key);
}

}  // namespace

a_headpage_info::~a_headpage_info() { CloseDB(*this); }

UTErrorCode OpenDB(ZString dbfilename, a_headpage_info& hdi, const OpenOptions& options) {
  CloseDB(hdi);
  UTErrorCode error = OpenAndReadDefPage(dbfilename, hdi, options);
  if (error.is_error()) return error;

  error = OpenDefPage(hdi, options);
  if (error.is_error()) {
    CantOpenUTError(dbfilename.c_str(), FileRole::kDatabase, error, options.errorrtn);
    CloseDB(hdi);
  }
  return error;
}

UTErrorCode OpenAndReadDefPage(ZString dbfilename, a_headpage_info& hdi,
                               const OpenOptions& options) {
  CloseDBFile(hdi);
  if (!FileExists(dbfilename)) {
    MessageByID(options.errorrtn, msg::kDatabaseFileNotFound, dbfilename.c_str());
    return {UTErrorType::ET_POSIX, ENOENT};
  }

  // Without O_NONBLOCK, a named pipe in a log directory would hold the caller up for ever.
  UniqueFd file(_posix_open(dbfilename, options.access | O_NONBLOCK));
  if (!file) {
    const UTErrorCode error = UTErrorCode::FromErrno();
    CantOpenUTError(dbfilename.c_str(), FileRole::kDatabase, error, options.errorrtn);
    return error;
  }

  hdi.first_page.resize(hdi.page_size_known ? hdi.page_size : MaxDefPageSize());
  const int64_t count = _posix_read(file.get(), hdi.first_page.data(), hdi.first_page.size());
  if (count != std::ssize(hdi.first_page)) {
    const UTErrorCode error = count < 0 ? UTErrorCode::FromErrno() : UTErrorCode(FILE_NOT_DB);
    BadReadSize(count, options.errorrtn);
    return error;
  }
  hdi.file = std::move(file);
  return {};
}

UTErrorCode OpenDefPage(a_headpage_info& hdi, const OpenOptions& options) {
  a_db_file_result result = OpenStoreInterfaceForDB(hdi, options.oldest);
  if (result != FILE_OKAY) return UTErrorCode(result);
  if (!IsValidPageBits(hdi.page_bits)) return UTErrorCode(FILE_BAD_DB);
  hdi.page_size = uint32_t{1} << hdi.page_bits;

  result = ReadHeaderFields(hdi, options.encryption_key);
  if (result == FILE_MISSING_ENCRYPTION_KEY && options.encrypt_info == ENCRYPT_INIT_NONE) {
    result = FILE_OKAY;
  }

  CharsetLabels labels;
  if (hdi.store_version > STORE_VER_90) labels = hdi.ts->GetCharsetLabels(hdi.first_page);
  hdi.db_charset_label = std::move(labels.db_charset);
  hdi.nchar_charset_label = std::move(labels.nchar_charset);
  return UTErrorCode(result);
}

a_db_file_result OpenStoreInterfaceForDB(a_headpage_info& hdi, a_db_store_version oldest) {
  CloseStoreInterfaceForDB(hdi);
  const std::optional<RecognizedFile> file = IsPellarDB50(hdi.first_page);
  if (!file || !file->store_version || *file->store_version < oldest) return FILE_NO_DB;
  hdi.store_version = *file->store_version;
  hdi.page_bits = file->page_bits;

  StoreIF& store = StoreIF::For(hdi.store_version);
  if (const a_db_file_result result = store.Acquire(); result != FILE_OKAY) return result;
  hdi.store = &store;
  hdi.qdtools = std::make_unique<QDTools>(hdi);
  hdi.ts = store.Create(*hdi.qdtools);
  if (hdi.ts != nullptr) return FILE_OKAY;
  CloseStoreInterfaceForDB(hdi);
  return FILE_NO_DLL_ENTRY;
}

void CloseStoreInterfaceForDB(a_headpage_info& hdi) {
  if (IQDToolSupport* ts = std::exchange(hdi.ts, nullptr)) {
    ts->FiniEncryption(hdi.DB);
    ts->release();
  }
  hdi.qdtools.reset();
  if (StoreIF* store = std::exchange(hdi.store, nullptr)) store->Release();
}

void CloseDB(a_headpage_info& hdi) {
  CloseDBFile(hdi);
  CloseDefPage(hdi);
}

a_page_id GetPageId(const a_headpage_info& hdi, ByteView page) {
  return HasFullPageIds(hdi) ? hdi.ts->GetPageId(page) : Unpack(hdi.ts->GetPageNo(page));
}

a_page_id GetRedoLogPageId(const a_headpage_info& hdi, ByteView defpage) {
  return HasFullPageIds(hdi) ? hdi.ts->redo_page_id(defpage) : Unpack(hdi.ts->redo_page(defpage));
}

bool DBIsDBLog(const a_headpage_info& hdi) {
  return GetPageId(hdi, hdi.first_page)._file_no == kLogFile;
}

bool DBHasRollback(const a_headpage_info& hdi, ByteView defpage, MSG_CALLBACK msgrtn) {
  if (!hdi.ts->GetActiveBit(defpage, kLogFile)) return false;
  MessageByID(msgrtn, msg::kDatabaseNeedsRecovery);
  return true;
}

bool CheckCapabilities(const a_headpage_info& hdi, MSG_CALLBACK errorrtn) {
  const std::optional<unsigned> unknown = hdi.DB.capabilities.FirstUnknown();
  if (unknown) MessageByID(errorrtn, msg::kUnknownCapability, *unknown);
  return !unknown;
}

std::optional<uint32_t> GetPageSizeFromDB(ZString dbname, MSG_CALLBACK errorrtn,
                                          const char* encryption_key) {
  a_headpage_info hdi;
  const OpenOptions options{
      .encryption_key = encryption_key, .oldest = STORE_VER_12, .errorrtn = errorrtn};
  if (OpenDB(dbname, hdi, options).is_error()) return std::nullopt;
  return hdi.page_size;
}

}  // namespace admintool
