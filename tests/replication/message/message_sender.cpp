// message_sender DIRECTORY COMPRESSION: sends one message whose only long value is the input.
#include <iostream>
#include <iterator>

#include "replication/message/layer.h"

using namespace admintool;

int main(int /*argc*/, char** argv) {
  // Text that does not begin with a number makes std::stoi throw, which ends the program before
  // anything is sent.
  const int compression = std::stoi(argv[2]);
  RegistrySettingsFactory factory;
  const a_link_init link{"File", "", argv[1]};
  const auto layer = a_message_layer::MessageInit({.max_len = 50'000, .compression = compression},
                                                  factory, {&link, 1});
  const auto message = layer->MessageNew(compression);
  // Stream buffer iterators keep the whitespace and newlines of standard input, which formatted
  // reading would skip.
  const MessageRecord records[] = {
      {OP_CODE_USER, "hq"},
      {OP_CODE_SQL, "delete from \"t?\" where a = '?' -- why?"},
      escape_text("a?b", /*is_piece=*/false),
      escape_text(std::string(std::istreambuf_iterator<char>(std::cin), {}), /*is_piece=*/true),
      {OP_CODE_RESEND, ResendRequest{2, 0x1234}.Format()},
  };
  for (const auto& [opcode, text] : records) layer->MessageAppend(*message, opcode, text, false);

  // The revision follows the sign: -1 gives kPieces, while 0 and 6 both give kCompressed.
  MessageHeader header{compression < 0 ? message_revision::kPieces : message_revision::kCompressed,
                       MSG_OPERATIONS_WITH_COMMIT, 1, 0x100000010, 3};
  // The same body goes out twice, as serial 0 and serial 1, and the first send that fails ends the
  // program with 1.
  for (header.serial = 0; header.serial < 2; ++header.serial) {
    if (layer->MessageSend("branch", "file", argv[1], header, *message, 0) != MSG_SUCCESS) return 1;
  }
}
