#pragma once

#include <admintool/message_link.h>

#include <string>
#include <string_view>

#include "replication/message/format.h"

namespace admintool {

// What the outgoing messages of one layer have in common.
struct OutgoingForm {
  bool printable = false;
  size_t limit = 0;  // of a message before it is encoded
  size_t size = 0;   // the memory that they all hold
};

// An outgoing message, which its layer makes, fills and sends (layer.h) and must outlive. The
// records since the last one that ended a block are its partial block.
class a_send_message {
 public:
  a_send_message(OutgoingForm& form, int compression) : form_(form), compression_(compression) {}
  a_send_message(const a_send_message& other);
  a_send_message& operator=(const a_send_message&) = delete;
  ~a_send_message() { form_.size -= accounted_; }

  // Both give MSG_TOO_LONG for what does not fit, and MSG_FAILURE once the message has been sent.
  // A failure changes nothing.
  MSGRET Append(an_op_code opcode, std::string_view text, bool ends_block);
  MSGRET TakePartialBlock(a_send_message& source);

  size_t partial_block_length() const { return finished_ ? 0 : total_.plain - complete_.plain; }

  // The bytes for a link, valid until the next call. The body is compressed only the first time.
  MSGRET Finish(std::string_view header, std::string_view& stored);

 private:
  struct Extent {
    size_t plain = 0;
    size_t kept = 0;   // in `body_`
    uint16_t sum = 0;  // of the printable form
  };

  bool Fits(const Extent& addition) const;
  void Grow(const Extent& addition);
  void Account();

  OutgoingForm& form_;
  int compression_;
  std::string body_;  // the records, in the printable form already substituted; then what is stored
  Extent total_;
  Extent complete_;  // up to the partial block
  bool finished_ = false;
  size_t accounted_ = 0;
};

}  // namespace admintool
