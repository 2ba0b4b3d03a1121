// The header fields of an open database or log file: checking its definition page, reading the
// fields from there, and writing the log position back. A check changes nothing on the page.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/page/definition_page.h"
#include "storage/page/page_cipher.h"

namespace admintool {

// `Version` of every file in this layout.
inline constexpr uint16_t kFileVersion = 41;

// All that is needed to turn the file's pages between their stored and working forms. Because of
// its cipher it serves one thread at a time. A position of all ones means "none".
struct a_dezudid_vars {
  uint32_t Creation_date = 0;
  uint32_t Page_size = 0;
  uint32_t Endpage_offset = 0;  // the bytes between a page's header and its footer
  uint16_t Version = 0;
  uint32_t Options = 0;
  uint16_t Generation = 0;
  a_redo_pos LTM_trunc = 0;
  a_redo_pos Remote_trunc = 0;
  a_redo_pos Redo_begin = 0;
  a_redo_pos Redo_end = 0;    // not in the definition page: set by whoever knows it
  bool IsCompressed = false;  // pages are found through a table of offsets
  a_redo_pos Last_checkpoint = 0;
  a_redo_pos DBSync_trunc = 0;
  DBCapabilities capabilities;
  int32_t encryption_info = 0;  // the cipher's algorithm
  std::unique_ptr<DBEngBlockEncrypter> encrypt;
  a_redo_pos OldestIncompleteTxnStart = 0;
  a_redo_pos LastIncompleteTxnEnd = 0;
  a_redo_pos LTM_sent = 0;
  uint32_t Foot_size = kPageFootSize;
  bool _has_checksums = false;
  uint16_t encryption_scope = cipher_scope::kNone;
  bool _temporary_checksums = false;
  bool is_log = false;

  void SetHasChecksums(bool on) { _has_checksums = on; }
  bool HasChecksums() const { return _has_checksums; }
  void SetTemporaryChecksums(bool on) { _temporary_checksums = on; }
  bool HasTemporaryChecksums() const { return _temporary_checksums; }
  bool IsEncrypted() const { return encryption_scope == cipher_scope::kEveryPage; }
  bool SupportsEncryptedTables() const { return encryption_scope == cipher_scope::kMarkedPages; }
  bool HasOption(uint32_t mask) const { return (Options & mask) != 0; }

  template <typename Byte>
  std::span<Byte> GetFooter(std::span<Byte> page) const {
    return page.last(Foot_size);
  }
};

// Checks the page, which must carry the `expected` id, then fills `vars` and sets its cipher up.
// `key` is null when there is none. When only the cipher fails, every other field is valid.
a_db_file_result GetDBAttributesWithPageId(a_dezudid_vars& vars, const a_definition_page& page,
                                           a_page_id expected, const char* key);

// Whether the signature and the store version are ours. `is_new` asks for a file being created.
a_db_file_result CheckVersion(const a_definition_page& page, bool is_new);

// CheckVersion, then the page's id. Given the fields of an open database, also whether the page
// belongs to it: its key, and for a log where it begins.
a_db_file_result DoVerifyDefPage(const a_dezudid_vars* vars, const a_definition_page& page,
                                 a_page_id expected, bool is_new_db);

// CopyCommonHeaderInfo, then InitEncryption.
a_db_file_result DoGetDbAttributes(a_dezudid_vars& vars, const a_definition_page& page,
                                   const char* key, DBQDCIError& error);

// All fields but the cipher's. FILE_BAD_DB for an impossible page size. The first form takes a file
// of any store version, the second only one of version 10 or later.
a_db_file_result CopyHeaderFields(a_dezudid_vars& vars, const a_definition_page& page);
a_db_file_result CopyCommonHeaderInfo(a_dezudid_vars& vars, const a_definition_page& page);

// The log page of the present log position.
a_page_id RedoPageId(const a_definition_page& page);

// Stores the present log position, and from `vars` the log's start, its generation and the
// truncation points.
void SetLogPositionWithPageId(const a_dezudid_vars& vars, a_definition_page& page,
                              a_page_id redo_page, a_page_offset redo_offset);

}  // namespace admintool
