#include "replication/message/send_message.h"

#include <algorithm>
#include <utility>

#include "replication/message/compressed_form.h"
#include "replication/message/printable_form.h"

namespace admintool {

a_send_message::a_send_message(const a_send_message& other)
    : form_(other.form_),
      compression_(other.compression_),
      body_(other.body_),
      total_(other.total_),
      complete_(other.complete_),
      finished_(other.finished_) {
  Account();
}

MSGRET a_send_message::Append(an_op_code opcode, std::string_view text, bool ends_block) {
  if (finished_) return MSG_FAILURE;
  std::string record;
  record.reserve(text.size() + 3);
  record += static_cast<char>(opcode);
  record += text;
  // A comment would swallow the terminator and every record behind it.
  if ((opcode == OP_CODE_SQL || opcode == OP_CODE_OPEN) && EndsInLineComment(text)) record += '\n';
  record += kRecordTerminator;

  Extent addition{record.size(), record.size()};
  if (form_.printable) {
    addition.sum = PrintableSum(record);
    AppendPrintable(std::exchange(record, {}), record);
    addition.kept = record.size();
  }
  if (!Fits(addition)) return MSG_TOO_LONG;
  body_ += record;
  Grow(addition);
  if (ends_block) complete_ = total_;
  return MSG_SUCCESS;
}

MSGRET a_send_message::TakePartialBlock(a_send_message& source) {
  if (finished_ || source.finished_) return MSG_FAILURE;
  const Extent block{source.total_.plain - source.complete_.plain,
                     source.total_.kept - source.complete_.kept,
                     static_cast<uint16_t>(source.total_.sum - source.complete_.sum)};
  if (!Fits(block)) return MSG_TOO_LONG;
  body_.append(source.body_, source.complete_.kept);
  Grow(block);
  source.body_.resize(source.complete_.kept);
  source.total_ = source.complete_;
  return MSG_SUCCESS;
}

bool a_send_message::Fits(const Extent& addition) const {
  const size_t plain = total_.plain + addition.plain;
  if (form_.printable) {  // the reader has the same limit for what it decodes
    const size_t longer = std::max(plain, total_.kept + addition.kept);
    return kMessageHeaderSize + longer + kPrintableSumSize < form_.limit;
  }
  // Room for a body that deflating makes longer.
  constexpr size_t kDeflateOverhead = 12;
  return kCompressedPrefixSize + plain + kDeflateOverhead <= form_.limit * 99 / 100;
}

void a_send_message::Grow(const Extent& addition) {
  total_.plain += addition.plain;
  total_.kept += addition.kept;
  total_.sum += addition.sum;
  Account();
}

void a_send_message::Account() {
  form_.size += body_.capacity() - accounted_;
  accounted_ = body_.capacity();
}

MSGRET a_send_message::Finish(std::string_view header, std::string_view& stored) {
  if (header.size() != kMessageHeaderSize) return MSG_FAILURE;
  if (!finished_) {
    std::string framed;
    if (form_.printable) {
      framed.append(header).append(body_).append(kPrintableSumSize + 1, '\0');
    } else if (!CompressBody(body_, compression_, form_.limit, framed)) {
      return MSG_NO_MEMORY;
    }
    body_ = std::move(framed);
    finished_ = true;
    Account();
  }

  if (form_.printable) {  // hexadecimal digits stand for themselves
    header.copy(body_.data(), header.size());
    HexField(total_.sum + PrintableSum(header), kPrintableSumSize)
        .copy(&body_[header.size() + total_.kept], kPrintableSumSize);
  } else {
    StampHeader(header, body_);
  }
  stored = body_;
  return MSG_SUCCESS;
}

}  // namespace admintool
