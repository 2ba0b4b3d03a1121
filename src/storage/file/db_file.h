// Opens a database or transaction-log file without a server:
//
//   a_headpage_info hdi;
//   if (OpenDB(name, hdi, {.encryption_key = key, .errorrtn = errorrtn}).is_error()) return ...;
//   PageBuffer page(hdi.page_size);
//   if (!ReadDBPage(hdi, page, 1, errorrtn)) return ...;   // page_io.h
#pragma once

#include <admintool/files.h>

#include <memory>
#include <optional>
#include <string>

#include "base/failure/error_code.h"
#include "base/files/unique_fd.h"
#include "base/types.h"
#include "storage/store/tool_support.h"

namespace admintool {

class StoreIF;

// One open file, which is closed with the record at the latest. Closing keeps what was learnt from
// the first page, and the record can then be opened again.
struct a_headpage_info {
  a_headpage_info() = default;
  a_headpage_info(const a_headpage_info&) = delete;
  a_headpage_info& operator=(const a_headpage_info&) = delete;
  ~a_headpage_info();

  a_dezudid_vars DB;
  StoreIF* store = nullptr;
  std::unique_ptr<IQDTools> qdtools;
  IQDToolSupport* ts = nullptr;  // the file's page format; null when closed
  a_db_store_version store_version = STORE_VER_PRE_80;
  int page_bits = 0;
  uint32_t page_size = 0;
  UniqueFd file;
  a_page_id origin;              // the id on the first page
  bool page_size_known = false;  // set it to have the next open read the whole first page
  PageBuffer first_page;         // as stored; else only its first MaxDefPageSize() bytes
  std::string db_charset_label;  // both are empty up to STORE_VER_90
  std::string nchar_charset_label;
};

// What to do about an encrypted file without its key. The library never asks for one, so the first
// two both fail. With the last the header fields are valid, but no further page can be read.
enum an_encrypt_init { ENCRYPT_INIT_PROMPT = 0, ENCRYPT_INIT_NOPROMPT = 1, ENCRYPT_INIT_NONE = 2 };

struct OpenOptions {
  const char* encryption_key = nullptr;
  an_encrypt_init encrypt_info = ENCRYPT_INIT_PROMPT;
  a_db_store_version oldest = STORE_VER_PRE_80;  // an older file is FILE_NO_DB
  int access = O_RDONLY;
  MSG_CALLBACK errorrtn = nullptr;  // null to be quiet
};

// OpenAndReadDefPage, then OpenDefPage. A failure is reported and leaves the record closed.
[[nodiscard]] UTErrorCode OpenDB(ZString dbfilename, a_headpage_info& hdi,
                                 const OpenOptions& options = {});

// Opens `file` and fills `first_page`. A failure is reported and leaves the file closed.
[[nodiscard]] UTErrorCode OpenAndReadDefPage(ZString dbfilename, a_headpage_info& hdi,
                                             const OpenOptions& options = {});

// Chooses the page format for `first_page`, which may as well have come from a server, and fills in
// the rest of the record. Reports nothing.
[[nodiscard]] UTErrorCode OpenDefPage(a_headpage_info& hdi, const OpenOptions& options = {});

// Just the choice, which gives `ts`, `store_version` and an unchecked `page_bits`.
a_db_file_result OpenStoreInterfaceForDB(a_headpage_info& hdi, a_db_store_version oldest);
void CloseStoreInterfaceForDB(a_headpage_info& hdi);

// After writing, use CommitDBFile (page_io.h) first: these do not notice a failure.
inline void CloseDBFile(a_headpage_info& hdi) { hdi.file.reset(); }
inline void CloseDefPage(a_headpage_info& hdi) { CloseStoreInterfaceForDB(hdi); }
void CloseDB(a_headpage_info& hdi);

// ---- Questions about an open file ----

// The id that a page carries, and the log page of the position in a definition page.
a_page_id GetPageId(const a_headpage_info& hdi, ByteView page);
a_page_id GetRedoLogPageId(const a_headpage_info& hdi, ByteView defpage);

bool DBIsDBLog(const a_headpage_info& hdi);

// Whether the database needs recovery. If so, `msgrtn` is told.
bool DBHasRollback(const a_headpage_info& hdi, ByteView defpage, MSG_CALLBACK msgrtn);

// False, after a report, when the file has a capability that these tools do not know.
bool CheckCapabilities(const a_headpage_info& hdi, MSG_CALLBACK errorrtn);

// Opens a file of the newest store just for this. Nothing after a reported failure.
std::optional<uint32_t> GetPageSizeFromDB(ZString dbname, MSG_CALLBACK errorrtn,
                                          const char* encryption_key);

}  // namespace admintool
