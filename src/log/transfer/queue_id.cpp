#include "log/transfer/queue_id.h"

#include <admintool/log_transfer.h>

#include <charconv>

#include "base/text/ascii.h"
#include "locale/messages/output.h"
#include "messages/log_output.h"

namespace admintool::ltl {
namespace {

constexpr uint8_t kOlderForm = 0;
constexpr uint8_t kCurrentForm = 1;

constexpr size_t kTypeOffset = 8;
constexpr size_t kPositionOffset = 28;
constexpr size_t kBlobIndexOffset = 44;
constexpr size_t kBlobOffsetOffset = 52;
constexpr size_t kOpTypeOffset = 62;
constexpr size_t kOlderPositionOffset = 48;

// A field has two hexadecimal digits for each byte of its type.
template <typename T>
void PutField(a_log_bytes& text, T value) {
  text.PutHex(value, 2 * sizeof value, kLowerHexDigits);
}

template <typename T>
bool ReadField(std::string_view text, size_t offset, T& value) {
  if (text.size() < offset + 2 * sizeof value) return false;
  const std::string_view digits = text.substr(offset, 2 * sizeof value);
  return std::from_chars(digits.begin(), digits.end(), value, 16).ptr == digits.end();
}

}  // namespace

void PutQueueId(a_log_bytes& text, const a_qid& qid) {
  PutField(text, qid.generation);
  PutField(text, uint16_t{0});
  PutField(text, kCurrentForm);
  PutField(text, uint8_t{0});
  PutField(text, a_redo_pos{0});
  PutField(text, qid.op_pos);
  PutField(text, qid.blob_index);
  PutField(text, qid.blob_offset);
  PutField(text, uint8_t{0});
  PutField(text, qid.op_type);
}

bool IsBlankQueueId(std::string_view text) {
  return text.find_first_not_of('0') == std::string_view::npos;
}

std::optional<a_qid> ltm_extract_qid(std::string_view text, MSG_CALLBACK errorrtn) {
  a_qid qid;
  uint8_t type = 0;
  if (ReadField(text, kTypeOffset, type)) {
    qid.older_form = type == kOlderForm;
    if (qid.older_form && ReadField(text, kOlderPositionOffset, qid.op_pos)) return qid;
    if (type == kCurrentForm && ReadField(text, kPositionOffset, qid.op_pos) &&
        ReadField(text, kBlobIndexOffset, qid.blob_index) &&
        ReadField(text, kBlobOffsetOffset, qid.blob_offset)) {
      // An id cut short before its type is taken for that of an operation or a chunk.
      if (!ReadField(text, kOpTypeOffset, qid.op_type)) qid.op_type = LTL_NORMAL;
      return qid;
    }
  }
  MessageByID(errorrtn, msg::kBadQueueId, unsigned{type});
  return std::nullopt;
}

}  // namespace admintool::ltl
