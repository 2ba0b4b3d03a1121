// The input as a stored message of either form, and as a body; and the printable form's round trip.
#include <cstdlib>

#include "base/bytes.h"
#include "replication/message/compressed_form.h"
#include "replication/message/printable_form.h"

// Feeds the input to the message readers, bare and behind a valid header, and walks it as a
// message body with two record iterators. Then it wraps the input in a printable message and
// requires the reader to return header and input unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool;
  constexpr size_t kLimit = 1 << 20;
  const std::string_view input = AsText({data, size});
  const std::string header = *MessageHeader().Format();
  std::string message;

  std::string stored = header + std::string(input);
  ReadPrintableForm(input, 1000, message);
  ReadPrintableForm(stored, 1000, message);
  if (stored.size() >= kCompressedPrefixSize) StampHeader(header, stored);
  ReadCompressedForm(stored, kLimit, message);

  MessageHeader::Parse(input);
  MessageRecord record;
  for (const auto next : {next_operation, NextOutOfBandRecord}) {
    // The iterator advances this copy of the view, so the second one starts again from the whole
    // input.
    for (std::string_view body = input; next(body, record);) ResendRequest::Parse(record.text);
  }

  stored = header;
  AppendPrintable(input, stored);
  // The trailer covers the unencoded text, and the sums of the two parts add up to that of the
  // whole.
  stored += HexField(PrintableSum(header) + PrintableSum(input), kPrintableSumSize);
  if (ReadPrintableForm(stored, kLimit, message) != MSG_SUCCESS ||
      message != header + std::string(input)) {
    std::abort();
  }
  return 0;
}
