// What the wire tests in Python cannot see: the state records, the destinations and the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "sync/rows/packed_row.h"

namespace admintool {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PackedRowTest, BitsReservedPerDomain) {
  struct Case {
    a_defined_domain domain;
    rp_bit_index plain, nullable;
  };
  // Being nullable costs exactly one more bit in each row of the table. A nullable BIT takes 2, so
  // sixteen of them reserve 32 bits, or four bytes.
  for (const auto& [domain, plain, nullable] :
       {Case{DOMAIN_S_SHORT, 1, 2}, Case{DOMAIN_ST_GEOMETRY, 1, 2}, Case{DOMAIN_BIT, 1, 2},
        Case{DOMAIN_TIMESTAMP_ZONE, 1, 2}, Case{DOMAIN_NUMERIC, 0, 1}, Case{DOMAIN_JAVA, 0, 1},
        Case{DOMAIN_LONGVARCHAR, 0, 1}, Case{DOMAIN_RECORD_ID, 0, 1}, Case{DOMAIN_BIG, 0, 1}}) {
    EXPECT_EQ(RPBitsForDomain(domain, false), plain) << domain;
    EXPECT_EQ(RPBitsForDomain(domain, true), nullable) << domain;
  }
  for (const a_defined_domain domain :
       {DOMAIN_ANY, DOMAIN_BASE100, DOMAIN_TIMESTAMP_STRUCT, DOMAIN_VARIABLE, DOMAIN_TABLE,
        DOMAIN_BOOKMARK, DOMAIN_INTERNAL, LAST_DOMAIN}) {
    // These values are in the enumeration but cannot be the type of a column in a row.
    EXPECT_FALSE(RPIsColumnDomain(domain)) << domain;
  }
}

// Sixteen NULL bits use two of the four bytes that sixteen nullable BIT columns reserve; the
// other two must not keep what the buffer held before.
TEST(PackedRowTest, TheWholeBitAreaIsZeroed) {
  const std::array<uint8_t, 2> nulls{0xFF, 0xFF};
  Bytes row(4, 0xEE);
  rp_store_info info;
  RPStoreInit(info, 0, row, nulls.data(), 4);
  // The value 1 is ignored because each column is NULL. Only the null bits are stored, and sixteen
  // of them fill bytes 0 and 1.
  for (rp_bit_index rn = 0; rn < 16; ++rn) ASSERT_TRUE(RPStoreBitNulls(info, 1, rn));
  EXPECT_EQ(row, (Bytes{0xFF, 0xFF, 0, 0}));
  // The length starts with the bit area, and BIT columns add nothing behind it.
  EXPECT_EQ(info.len, 4U);
}

// Writes S_LONG -7, a nullable VARCHAR and a DOUBLE; the second value's null bit is bit 1.
bool WriteRow(rp_store_info& info) {
  RPStoreSLong(info, -7);
  RPStoreBinaryNulls2(info, AsBytes("abc"), 1);
  // Checking the last result is enough: once a write has failed, the later ones fail too.
  return RPStoreDouble(info, 0.5);
}

TEST(PackedRowTest, CountingSizesTheRowExactly) {
  const uint8_t nulls = 0;
  rp_store_info info;
  // An empty buffer selects counting: the writers advance len and bit_count but store nothing, so
  // a caller can size the row first.
  RPStoreInit(info, 0, {}, &nulls, 1);
  ASSERT_TRUE(WriteRow(info));
  // One byte of bit area, one for -7, a length byte with three letters, and eight for the DOUBLE:
  // 14 in all.
  EXPECT_EQ(info.len, 1U + 1 + 4 + 8);
  // The sign of the S_LONG and the null bit of the VARCHAR.
  EXPECT_EQ(info.bit_count, 2U);

  // One byte more than the row needs. The writer is not told about it, so the 0xEE in it must
  // survive.
  Bytes row(info.len + 1, 0xEE);
  RPStoreInit(info, 0, MutableByteView(row).first(row.size() - 1), &nulls, 1);
  ASSERT_TRUE(WriteRow(info));
  EXPECT_EQ(row.back(), 0xEE);
  EXPECT_EQ(row[0], 0x01);  // the sign of -7; the VARCHAR is not NULL

  // Now 13 bytes for a row of 14: the first two values fit and the DOUBLE does not.
  RPStoreInit(info, 0, MutableByteView(row).first(row.size() - 2), &nulls, 1);
  EXPECT_FALSE(WriteRow(info));
  // Byte 13 still holds the end of the DOUBLE from the complete write; 0.5 is 0x3FE0000000000000
  // and is stored high byte first, so that byte is 0.
  EXPECT_EQ(row[row.size() - 2], 0x00) << "the last byte of the DOUBLE was written";
  EXPECT_FALSE(RPStoreLong(info, 0)) << "a failed row stays failed";
}

TEST(PackedRowTest, WritersRefuseWhatNoReaderTakes) {
  const Bytes long_text(MAX_RP_ORV_STRING + 1);
  const uint8_t cut_number[] = {3, 0xC1, 1};
  auto uuid = std::make_unique<rp_dbt_binary>();
  uuid->len = 15;
  const std::function<bool(rp_store_info&)> writes[] = {
      [&](rp_store_info& info) { return RPStoreBinary2(info, long_text); },
      [&](rp_store_info& info) { return RPStoreNumeric(info, cut_number); },
      [&](rp_store_info& info) { return RPStoreUUID(info, *uuid); },
      [&](rp_store_info& info) { return RPStoreSLong(info, 1); },  // no room for the sign bit
  };
  for (const auto& write : writes) {
    rp_store_info info;
    // Counting mode has no buffer that could run full, so each refusal comes from the value itself
    // or from the missing bit area.
    RPStoreInit(info, 0, {}, nullptr, 0);
    EXPECT_FALSE(write(info));
  }
}

TEST(PackedRowTest, NullableReadersKeepTheNullBitmap) {
  // Columns 0 and 2 are NULL, column 1 is not.
  const uint8_t written_nulls = 0b101;
  Bytes row(2);
  rp_store_info store;
  RPStoreInit(store, 0, row, &written_nulls, 1);
  // The 5 is never stored, as bit 0 marks this column NULL. The row ends up as the bit area and
  // the single byte 6.
  RPStoreLongNulls(store, 5, 0);
  RPStoreLongNulls(store, 6, 1);
  RPStoreBlobIDNulls(store, 2);
  ASSERT_TRUE(store.ok());
  ASSERT_EQ(row, (Bytes{0b101, 6}));

  uint8_t nulls = 0xFF;
  uint32_t first = 99, second = 0;
  rp_retrieve_info info;
  RPRetrieveInit(info, 0, &nulls, row, 1);
  EXPECT_EQ(nulls, 0);
  // Wrong in all three positions on purpose: the readers must set bits 0 and 2 and clear bit 1 to
  // arrive at 0b101.
  nulls = 0b010;  // the readers set and clear their own bits
  ASSERT_TRUE(RPRetrieveLongNulls(info, first, 0));
  ASSERT_TRUE(RPRetrieveLongNulls(info, second, 1));
  ASSERT_TRUE(RPRetrieveBlobIDNulls(info, 2));
  EXPECT_EQ(nulls, 0b101);
  EXPECT_EQ(first, 99U) << "a NULL leaves the value alone";
  EXPECT_EQ(second, 6U);
}

TEST(PackedRowTest, ReadersStayInsideTheirDestination) {
  // A length of 4, its four letters, and one byte more that belongs to no string.
  const Bytes row{0x04, 'a', 'b', 'c', 'd', 0x01};
  std::array<uint8_t, 3> room{};
  size_t len = 7;
  rp_retrieve_info info;
  RPRetrieveInit(info, 0, nullptr, row, 0);
  // Four bytes do not fit into three. The reader refuses before copying, so neither the
  // destination nor len changes.
  EXPECT_FALSE(RPRetrieveBinary(info, room, len));
  EXPECT_EQ(room, (std::array<uint8_t, 3>{}));
  EXPECT_EQ(len, 7U);
  uint8_t tiny = 0;
  EXPECT_FALSE(RPRetrieveTiny(info, tiny)) << "a failed row stays failed";

  // Initialising again starts a new row and drops the failed state.
  RPRetrieveInit(info, 0, nullptr, row, 0);
  std::array<uint8_t, 16> uuid_room{};
  EXPECT_FALSE(RPRetrieveUUID(info, MutableByteView(uuid_room).first(15), len));
  RPRetrieveInit(info, 0, nullptr, ByteView(row).first(0), 1);
  EXPECT_FALSE(info.ok()) << "no room for the bit area";
}

// As a download stream does when a row straddles a refill: the bit area moves to the front of the
// new buffer, followed by the bytes not yet read.
TEST(PackedRowTest, AReaderFollowsItsRowIntoAnotherBuffer) {
  const uint8_t nulls = 0;
  Bytes row(64);
  rp_store_info store;
  RPStoreInit(store, 0, row, &nulls, 1);
  RPStoreSLong(store, -300);
  RPStoreBinary2(store, AsBytes("straddling"));
  RPStoreSBigNulls(store, INT64_MIN, 0);
  ASSERT_TRUE(store.ok());
  // Cut to the bytes really written, so that the end of the buffer is the end of the row.
  row.resize(store.len);

  rp_retrieve_info info;
  RPRetrieveInit(info, 0, nullptr, ByteView(row).first(6), 1);
  int32_t first = 0;
  ASSERT_TRUE(RPRetrieveSLong(info, first));
  std::array<uint8_t, 16> room{};
  size_t len = 0;
  // Failure is permanent for a reader, so the attempt is made on a copy and info can carry on from
  // the same position.
  rp_retrieve_info probe = info;
  EXPECT_FALSE(RPRetrieveBinary(probe, room, len)) << "cut off by the buffer";

  // Counts the bit area and the S_LONG. The string starts here and is read again from its length
  // byte.
  const size_t read = static_cast<size_t>(info.input - row.data());
  Bytes moved(row.begin(), row.begin() + 1);
  moved.insert(moved.end(), row.begin() + static_cast<ptrdiff_t>(read), row.end());
  // The input resumes behind the copied bit area, while the last argument tells the reader where
  // the bits now are; the sign and null bits of the third value are still to be read from there.
  RPRetrieveReinit(info, ByteView(moved).subspan(1), moved.data());
  int64_t third = 0;
  ASSERT_TRUE(RPRetrieveBinary(info, room, len));
  ASSERT_TRUE(RPRetrieveSBigNulls(info, third, 0));
  EXPECT_EQ(first, -300);
  EXPECT_EQ(AsText(ByteView(room).first(len)), "straddling");
  EXPECT_EQ(third, INT64_MIN);
  // All input is used up, so the move neither lost nor repeated a byte.
  EXPECT_EQ(info.input, info.end);
}

TEST(PackedRowTest, TheBlockScramblerUndoesItself) {
  const Bytes plain{0, 1, 2, 0xFF, 0x80};
  Bytes copy(plain.size()), in_place = plain;
  rp_obf_info state;
  // With false the block passes through unchanged.
  RPInitObfuscateBlock(state, false);
  RPObfuscateBlock(state, in_place);
  EXPECT_EQ(in_place, plain);

  RPInitObfuscateBlock(state, true);
  RPObfuscateBlockCpy(state, copy, plain);
  EXPECT_NE(copy, plain);
  // The second pass must start from the same state as the first, so the state is set up afresh and
  // not carried over.
  RPInitObfuscateBlock(state, true);
  RPObfuscateBlock(state, copy);
  EXPECT_EQ(copy, plain);
}

}  // namespace
}  // namespace admintool
