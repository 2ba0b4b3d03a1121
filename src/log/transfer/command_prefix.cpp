/*
 * Writes a command's fixed-width opening with filler where the time and the commit position
 * belong, and overwrites that filler at delivery. The names are encoded once, on construction, and
 * Put copies them behind the transaction's position. Complete finds its places by offsets worked
 * out from the same constants that Put writes, so the two must change together.
 */
#include "log/transfer/command_prefix.h"

#include <admintool/log_transfer.h>

#include "base/text/ascii.h"
#include "config/data_sources/client_parms.h"
#include "locale/datetime/clock.h"
#include "locale/datetime/jdate.h"

namespace admintool::ltl {
namespace {

constexpr size_t kMaxNameLength = 30;

constexpr std::string_view kBeforeTime = "distribute @origin_time='";
constexpr std::string_view kTimePicture = "yyyy-mm-dd hh:nn";
constexpr std::string_view kBeforeQueueId = "', @origin_qid=0x";
constexpr std::string_view kBeforeTransaction = ", @tran_id=0x";

constexpr size_t kTimeOffset = kBeforeTime.size();
// 25 characters before the time, 16 of time and 17 behind it put the first digit of the queue id
// at 58.
constexpr size_t kQueueIdOffset = kTimeOffset + kTimePicture.size() + kBeforeQueueId.size();
constexpr size_t kTransactionOffset = kQueueIdOffset + LTL_QID_SIZE - 1 + kBeforeTransaction.size();

}  // namespace

CommandPrefix::CommandPrefix(std::string_view conn_parms) {
  // Parameters that cannot be read give empty names; only a connection needs them to be good.
  a_string_parms parms;
  static_cast<void>(ParseDBClientStringParms(conn_parms, parms));
  a_log_bytes text({});
  for (const size_t slot : {client_key::kServerName, client_key::kDatabaseName}) {
    std::string name = parms.get(slot).substr(0, kMaxNameLength);
    // The cut to 30 bytes above keeps this subtraction from wrapping. "ab" gets 28 zero bytes in
    // front and becomes 56 zeros and then 6162.
    name.insert(0, kMaxNameLength - name.size(), '\0');
    for (const unsigned char byte : name) text.PutHex(byte, 2, kLowerHexDigits);
  }
  encoded_names_ = text.Take();
}

void CommandPrefix::Put(a_log_bytes& text, const a_qid& qid) const {
  text.Put(kBeforeTime);
  text.Put(kTimePicture);
  text.Put(kBeforeQueueId);
  PutQueueId(text, qid);
  text.Put(kBeforeTransaction);
  text.PutDecimal(0, a_qid::kPositionDigits);
  text.Put(encoded_names_);
  text.Put(' ');
}

void CommandPrefix::Complete(std::string& command, a_redo_pos commit_pos) {
  // The offsets used below hold only while the formatted time is as long as the picture it
  // replaces.
  command.replace(kTimeOffset, kTimePicture.size(), OSJDate.Format(timenow(), kTimePicture));
  a_log_bytes text({});
  text.PutHex(commit_pos, a_qid::kPositionDigits, kLowerHexDigits);
  const std::string digits = text.Take();
  command.replace(kQueueIdOffset + a_qid::kCommitOffset, digits.size(), digits);
  command.replace(kTransactionOffset, digits.size(), digits);
}

}  // namespace admintool::ltl
