/*
 * Turns the variables of an opened log into the header that a reader works from, and judges
 * whether the log's format and its pages can be read. A log with capabilities is judged by these,
 * one without them by its version number. The offsets in the header bound the data of a page, and
 * the stream checks the free offset of a page against them.
 */
#include "log/source/log_pages.h"

#include "locale/messages/output.h"
#include "messages/log_scan.h"
#include "storage/store/tool_support.h"

namespace admintool {
namespace {

// The capabilities by which logs before store version 10 announce what later ones always have.
constexpr unsigned kLongIds = 1;
constexpr unsigned kLongIdsToo = 3;
constexpr unsigned kLongProcedureIds = 12;
constexpr unsigned kSpanningTransactions = 16;

constexpr unsigned kWideDefinitions = 71;

// The one version above kFileVersion, and the only one without capabilities that has long ids.
constexpr uint16_t kLongIdVersion = 1007;

void SetIdWidths(const a_dezudid_vars& vars, LogHeader& header) {
  // Without capabilities only `rl_readlong` can be set; the other flags keep their default of
  // false.
  if (!vars.HasOption(file_option::kCapabilities)) {
    header.rl_readlong = vars.Version >= kLongIdVersion;
    return;
  }
  const DBCapabilities& has = vars.capabilities;
  const bool recent = has.Has(capability::kStore10) || has.Has(capability::kStore11);
  header.rl_readlong = recent || has.Has(kLongIds) || has.Has(kLongIdsToo);
  header.rl_readprocidlong = recent || has.Has(kLongProcedureIds);
  header.spanning_logs = recent || has.Has(kSpanningTransactions);
  // Unlike the flags above, this one is not implied by a recent store and needs its own
  // capability.
  header.wide_definitions = has.Has(kWideDefinitions);
}

}  // namespace

LogOrigin OriginOf(const a_dezudid_vars& vars) {
  return {vars.Redo_begin, vars.OldestIncompleteTxnStart, vars.LastIncompleteTxnEnd};
}

bool LogPages::Decipher(MutableByteView page, uint32_t page_no) const {
  // The order matters: the page id is compared in the decrypted page. The comparison turns away a
  // page that decrypts well but belongs at another place.
  return hdinfo_.ts->Decrypt(vars(), page, page_no, true) &&
         GetPageId(hdinfo_, page) == a_page_id{page_no, kLogFile};
}

LogHeader LogPages::MakeHeader() const {
  LogHeader header;
  static_cast<LogOrigin&>(header) = OriginOf(vars());
  header.version = vars().Version;
  header.generation = vars().Generation;
  header.last_checkpoint = vars().Last_checkpoint;
  header.page_size = hdinfo_.page_size;
  header.empty_offset = hdinfo_.ts->GetLogFreeForEmptyPage();
  // With an empty offset of 8 and an Endpage_offset of 4000, a page's data runs from 8 up to, but
  // not including, 4008.
  header.full_offset = header.empty_offset + vars().Endpage_offset;
  header.nchar_charset = hdinfo_.nchar_charset_label;
  SetIdWidths(vars(), header);
  return header;
}

bool LogPages::CheckFormat(uint16_t oldest_version, MSG_CALLBACK errorrtn) const {
  // `oldest_version` plays no part for a log with capabilities.
  if (vars().HasOption(file_option::kCapabilities)) return CheckCapabilities(hdinfo_, errorrtn);
  const uint16_t version = vars().Version;
  if ((version >= oldest_version && version <= kFileVersion) || version == kLongIdVersion) {
    return true;
  }
  MessageByID(errorrtn, msg::kLogUnknownVersion, version);
  return false;
}

}  // namespace admintool
