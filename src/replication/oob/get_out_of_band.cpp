// Appending the output logs that remote agents send to the remote output file.
#include <fcntl.h>

#include "base/files/unique_fd.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/message/format.h"
#include "replication/oob/out_of_band.h"

namespace admintool {
namespace {

constexpr size_t kMaxWriterName = 128;
constexpr size_t kMaxHeading = 256;
constexpr mode_t kFileMode = 0600;

}  // namespace

GetOutOfBand::GetOutOfBand(std::string file_name, bool truncate, MSG_CALLBACK errorrtn)
    : file_name_(std::move(file_name)), errorrtn_(errorrtn) {
  if (!truncate) return;
  UniqueFd file(_posix_open(file_name_, O_WRONLY | O_CREAT | O_TRUNC, kFileMode));
  if (!file || !file.Close()) MessageByID(errorrtn_, msg::kReplOobCannotWrite, file_name_);
}

bool GetOutOfBand::Write(std::string_view body) {
  const std::string writer = OOBGetSender(body, kMaxWriterName);
  std::string text;
  MessageRecord record;
  while (!body.empty()) {
    if (!NextOutOfBandRecord(body, record)) {
      MessageByID(errorrtn_, msg::kReplCorruptMessageDropped);
      return false;
    }
    if (record.opcode == OP_CODE_USER_PATH) {
      text += OSLangString.Format(msg::kReplOobHeading, writer).substr(0, kMaxHeading);
      text += '\n';
    } else if (record.opcode == OP_CODE_ERR_LOG) {
      text += record.text;
      if (!record.text.ends_with('\n')) text += '\n';
    }
  }
  UniqueFd file(_posix_open(file_name_, O_WRONLY | O_CREAT | O_APPEND, kFileMode));
  if (file && file.WriteAll(text) && file.Close()) return true;
  MessageByID(errorrtn_, msg::kReplOobCannotWrite, file_name_);
  return false;
}

}  // namespace admintool
