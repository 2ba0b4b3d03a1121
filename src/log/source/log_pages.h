// One open transaction log, be it a file or the server's active log: its header and its pages.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/text/redo_pos.h"
#include "storage/file/db_file.h"

namespace admintool {

// Neither the beginning, which is written as 0, nor no position.
constexpr bool IsRealPosition(a_redo_pos pos) { return pos != 0 && pos != kNoRedoPos; }

// Where a log begins, and the transactions that were open when it did.
struct LogOrigin {
  // Where to read from in order to see every transaction whole that ends behind `pos`, a position
  // in this log; `otherwise` if no such transaction began in an earlier one.
  a_redo_pos StartOfOpenWork(a_redo_pos pos, a_redo_pos otherwise) const {
    const bool open = IsRealPosition(oldest_incomplete_txn_start) && pos < last_incomplete_txn_end;
    return open ? oldest_incomplete_txn_start : otherwise;
  }

  a_redo_pos redo_begin = 0;
  a_redo_pos oldest_incomplete_txn_start = 0;
  a_redo_pos last_incomplete_txn_end = 0;
};

LogOrigin OriginOf(const a_dezudid_vars& vars);

// What a reader needs to know of a log.
struct LogHeader : LogOrigin {
  uint16_t version = 0;
  uint16_t generation = 0;
  a_redo_pos last_checkpoint = 0;
  uint32_t page_size = 0;
  uint32_t empty_offset = 0;  // a page's data lies between these two
  uint32_t full_offset = 0;
  bool rl_readlong = false;  // table ids and other system numbers have four bytes, not two
  bool rl_readprocidlong = false;
  bool spanning_logs = false;  // a transaction can go on in the next log
  bool wide_definitions = false;
  std::string nchar_charset;
};

class LogPages {
 public:
  LogPages() = default;
  LogPages(const LogPages&) = delete;
  LogPages& operator=(const LogPages&) = delete;
  virtual ~LogPages() = default;

  // Fetches a page as it is stored. False when the log has no such page, or none yet; any other
  // failure is reported and leaves the exit frame.
  virtual bool FetchPage(MutableByteView page, uint32_t page_no) = 0;

  // Brings it into working form. False when it is damaged or is another page.
  bool Decipher(MutableByteView page, uint32_t page_no) const;
  uint32_t GetFree(ByteView page) const { return hdinfo_.ts->GetFree(page); }

  const a_dezudid_vars& vars() const { return hdinfo_.DB; }
  LogHeader MakeHeader() const;

 protected:
  // Whether this reader understands the log, which without capabilities it does from
  // `oldest_version` on. If not, that is reported.
  bool CheckFormat(uint16_t oldest_version, MSG_CALLBACK errorrtn) const;

  a_headpage_info hdinfo_;
};

}  // namespace admintool
