#include "dbserver/transfer/row_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dbserver/store/vfs/files.h"
#include "dbserver/transfer/field_spool.h"

namespace dbserver {
namespace {

// Gives a text in windows of a fixed size, as a file's chain of streams would.
class PieceStream final : public admintool::UTBufferedIStream {
 public:
  PieceStream(std::string_view text, size_t piece) : text_(text), piece_(piece) {}

  void refill() override {
    if (at_ == text_.size()) return set_eof();
    const size_t size = std::min(piece_, text_.size() - at_);
    const auto* start = reinterpret_cast<const uint8_t*>(text_.data() + at_);
    setp(start, start + size);
    at_ += size;
  }

 private:
  std::string_view text_;
  size_t piece_;
  size_t at_ = 0;
};

// What reading the first field of a text gives: its kind, bytes and end, or the failure.
std::string FirstField(std::string_view text, size_t piece, bool spooled) {
  PieceStream input(text, piece);
  RowReader reader(input, '\\');
  FieldSpool spool([] { return MakeScratchFile(/*enciphered=*/false); });
  RowReader::Field field;
  const Status status = reader.Read(field, spooled ? &spool : nullptr);
  if (!status.ok()) return Concat(static_cast<int>(status.code()), ' ', status.error().message);
  EXPECT_EQ(spooled, field.spooled);
  std::string bytes = field.bytes;
  if (field.spooled) {
    bytes.resize(spool.size());
    EXPECT_TRUE(spool.Read(0, bytes).ok());
  }
  return Concat(static_cast<int>(field.kind), field.ends_row ? " row " : " field ", bytes);
}

// A long field read into a spool gives what the same field read whole gives, wherever the windows
// of the input end: the CR of a CR LF, a digit pair and an escape may lie across them.
TEST(RowReader, ALongFieldReadIntoASpoolIsTheFieldReadWhole) {
  const size_t kLong = RowReader::kLongField + 5;
  const std::string digits = [&] {
    std::string pairs;
    for (size_t i = 0; pairs.size() <= kLong; ++i) pairs += "0123456789abcdefABCDEF"[i % 22];
    return pairs;
  }();
  std::string bad_digit = "0x" + digits + "\n";
  bad_digit[bad_digit.size() / 2] = 'g';
  const std::string texts[] = {
      "'" + std::string(kLong, 'q') + "\\x41''\\\\" + std::string(kLong, 'r') + "',",
      "'" + std::string(kLong, 'q') + "\\x4",
      std::string(kLong, 'b') + "\r\n",
      std::string(kLong, 'b') + "\r",
      "0x" + digits + "\r\n",
      "0x" + digits + "5,",
      "0x" + digits + "5",
      "0x" + digits,
      bad_digit,
      bad_digit.substr(0, bad_digit.size() - 1),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 8) + "..." + text.substr(text.size() - 4));
    const std::string whole = FirstField(text, text.size(), /*spooled=*/false);
    for (const size_t piece : {size_t{1} << 16, size_t{4093}, text.size() - 2, text.size()}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(whole, FirstField(text, piece, /*spooled=*/true));
    }
  }
}

// A spool that cannot take a field fails it, and the rest of the field is read past rather than
// gathered in memory, which a value far larger than memory would exhaust.
TEST(RowReader, ALongFieldThatItsSpoolRefusesFailsWithoutGatheringItInMemory) {
  const size_t kLong = 16 * RowReader::kLongField;
  for (const std::string& text :
       {"0x" + std::string(kLong, 'a') + "\n", std::string(kLong, 'b') + ",",
        "'" + std::string(kLong, 'c') + "'\n"}) {
    SCOPED_TRACE(text.substr(0, 3));
    PieceStream input(text, size_t{1} << 16);
    RowReader reader(input, '\\');
    FieldSpool spool([]() -> Result<std::unique_ptr<VirtualFile>> {
      return Fail(Code::kDiskFull, "The disk is full.");
    });
    RowReader::Field field;
    const Status status = reader.Read(field, &spool);
    EXPECT_EQ(Code::kDiskFull, status.code());
    EXPECT_LT(field.bytes.capacity(), 4 * RowReader::kLongField);
  }
}

}  // namespace
}  // namespace dbserver
