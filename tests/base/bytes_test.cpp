#include "base/bytes.h"

#include <gtest/gtest.h>

namespace admintool {
namespace {

TEST(Bytes, WritesAndReadsBothOrders) {
  std::vector<uint8_t> bytes;
  ByteWriter(bytes).Write<uint16_t>(0x0102);
  ByteWriter(bytes, std::endian::big).Write<int32_t>(-2);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 1, 0xFF, 0xFF, 0xFF, 0xFE}));

  ByteReader reader(bytes, std::endian::big);
  EXPECT_EQ(reader.Read<uint16_t>(), 0x0201);
  EXPECT_EQ(reader.Read<int32_t>(), -2);
  EXPECT_TRUE(reader.ok() && reader.at_end());
}

TEST(Bytes, AReadPastTheEndFailsTheReaderForGood) {
  ByteReader reader(AsBytes("abc"));
  EXPECT_EQ(reader.Read<uint32_t>(), 0u);
  reader.Seek(0);
  EXPECT_EQ(reader.ReadText(1), "");
  EXPECT_FALSE(reader.ok());
}

}  // namespace
}  // namespace admintool
