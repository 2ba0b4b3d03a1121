// The domain mappers without a database: values that must be refused, times and zones, the
// conflict check, long values that are skipped, and the verbose print.
#include "sync/download/domain_mapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "download_fixture.h"
#include "locale/decimal/conversions.h"
#include "locale/decimal/decimal.h"
#include "sync/download/domain_map.h"
#include "sync/download/sync_streams.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/rows/long_values.h"

namespace admintool::sync::test {
namespace {

// For the decimal domains `len` holds the precision, so {DOMAIN_NUMERIC, false, 5, 2} is a
// numeric(5,2); for text it is the greatest length in bytes.
struct SlotSpec {
  a_defined_domain type;
  bool nullable = false;
  int16_t len = 0;  // 0: the host length of the domain
  int16_t scale = 0;
};

// Slots over host variables of their own.
class Slots {
 public:
  // Both vectors get their final size before the loop takes pointers into them, and they are not
  // resized later, so the slots' pointers stay valid. Each buffer has 8192 * 8 = 65,536 bytes,
  // aligned for 64-bit values. Indicators start at 7, neither 0 nor -1, so one that a mapper never
  // wrote can be recognised.
  explicit Slots(std::vector<SlotSpec> specs) : array_(static_cast<uint32_t>(specs.size()), 1) {
    buffers_.resize(specs.size(), std::vector<uint64_t>(8192));
    indicators_.resize(specs.size(), 7);
    for (uint32_t i = 0; i < specs.size(); ++i) {
      const SlotSpec& spec = specs[i];
      const a_defined_domain host = defaultDomainMap[spec.type];
      a_value_hold& slot = array_.slot(i);
      slot = {.type = spec.type,
              .mappedType = host,
              .len = spec.len != 0 ? spec.len
                                   : static_cast<int16_t>(HostSqlLength(spec.type, host, 0, 0)),
              .scale = spec.scale,
              .val = buffers_[i].data(),
              .nulls = &indicators_[i],
              .is_nullable = spec.nullable,
              .is_mapped = 1};
    }
  }

  VariantDataArray& array() { return array_; }
  // Copies the raw bytes of the host variable, so T must be trivially copyable, have the layout of
  // the mapped host type and be no larger than the 65,536-byte buffer.
  template <typename T>
  T Get(size_t i) const {
    T value{};
    std::memcpy(static_cast<void*>(&value), buffers_[i].data(), sizeof value);
    return value;
  }
  // The text has no terminator to rely on: its length comes first, as an a_sql_len, and the
  // characters follow directly.
  std::string Text(size_t i) const {
    const auto length = Get<a_sql_len>(i);
    return {reinterpret_cast<const char*>(buffers_[i].data()) + sizeof(a_sql_len),
            static_cast<size_t>(length)};
  }
  // -1 stands for NULL and 0 for a value; 7 means that nothing was written.
  int16_t Indicator(size_t i) const { return indicators_[i]; }

 private:
  // Holds raw pointers into the two vectors below, which own the memory.
  VariantDataArray array_;
  std::vector<std::vector<uint64_t>> buffers_;
  std::vector<int16_t> indicators_;
};

// One row written by `write` with `bit_bytes`, then `after`.
std::vector<uint8_t> Row(rp_length bit_bytes, const uint8_t* nulls,
                         const std::function<void(rp_store_info&)>& write,
                         const std::vector<uint8_t>& after = {}) {
  std::vector<uint8_t> out;
  // `write` runs twice, first to measure and then to fill, so it must store the same values each
  // time; anything it captures is assigned twice. `after` lies outside the measured row, and
  // unlike a full record the result has no opcode in front.
  for (const bool counting : {true, false}) {
    rp_store_info info;
    RPStoreInit(info, 0, counting ? MutableByteView{} : MutableByteView{out}, nulls, bit_bytes);
    write(info);
    if (counting) out.resize(info.len);
  }
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

class MapperTest : public DownloadTest {
 protected:
  // Decodes the row in `bytes` into `slots`; the result of populate.
  int Decode(Slots& slots, const std::vector<uint8_t>& bytes, rp_length bit_bytes,
             PendingUploadKeys* merger = nullptr, const DnLdPKInfo* key = nullptr) {
    // Source and stream are members so that a test can go on reading behind the row once Decode
    // has returned. The stream holds the address of the source, which is therefore replaced first.
    source_.emplace(bytes);
    strm_ = std::make_unique<DirectReadSyncStream>(&*source_);
    EXPECT_EQ(strm_->Init(), 0);
    strm_->Reinit(bit_bytes);
    EXPECT_TRUE(strm_->ReadRowHeader(merger != nullptr));
    RPDomainMapper mapper(slots.array(), *strm_);
    // Both have to be set before populate; left null, no pending key is looked up.
    mapper._merger = merger;
    mapper._pkInfo = key;
    const int result = mapper.populate();
    // Moves the stream behind the row even when decoding failed. The mapper is local, so its
    // conflict flag and long value count are copied out for the tests.
    strm_->EndRow();
    conflict_ = mapper._conflictDetected;
    blobs_ = mapper._blobCnt;
    return result;
  }

  std::optional<MemorySource> source_;
  std::unique_ptr<DirectReadSyncStream> strm_;
  bool conflict_ = false;
  uint32_t blobs_ = 0;
};

ap Number(const char* text) { return s_to_num(text, 60); }

// A value that does not fit its variable fails the row as a stream error; nothing is cut.
TEST_F(MapperTest, ValuesBeyondTheirVariableAreRefused) {
  struct Case {
    const char* name;
    SlotSpec spec;
    std::function<void(rp_store_info&)> write;
    bool fits;
  };
  // numeric(5,2) leaves three whole digits. 1234.5 has only five digits in all but four of them
  // whole, and 1.234 has three places, so neither a check of the total nor rounding may let them
  // through.
  const ap fits = Number("123.45"), whole = Number("1234.5"), places = Number("1.234");
  // The limits are tried from just outside: six bytes for a length of five, and 256 for an
  // unsigned byte; 40000 would fit 16 bits unsigned but not signed.
  const std::vector<Case> cases = {
      {"decimal that fits",
       {DOMAIN_NUMERIC, false, 5, 2},
       [&](auto& i) { RPStoreNumeric(i, fits); },
       true},
      {"too many whole digits",
       {DOMAIN_NUMERIC, false, 5, 2},
       [&](auto& i) { RPStoreNumeric(i, whole); },
       false},
      {"too many places",
       {DOMAIN_NUMERIC, false, 5, 2},
       [&](auto& i) { RPStoreNumeric(i, places); },
       false},
      {"text that fits",
       {DOMAIN_VARCHAR, false, 5},
       [](auto& i) { RPStoreBinary2(i, AsBytes("abcde")); },
       true},
      {"text too long",
       {DOMAIN_VARCHAR, false, 5},
       [](auto& i) { RPStoreBinary2(i, AsBytes("abcdef")); },
       false},
      {"short beyond 16 bits", {DOMAIN_S_SHORT}, [](auto& i) { RPStoreSLong(i, 40000); }, false},
      {"tiny beyond 8 bits", {DOMAIN_TINY}, [](auto& i) { RPStoreLong(i, 256); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slots slots({c.spec});
    // Some domains keep part of their value in the row's bit bytes. A single column needs one such
    // byte or none, and the writer and the reader must agree on it.
    const rp_length bits = RPBitsForDomain(c.spec.type, false) > 0 ? 1 : 0;
    EXPECT_EQ(Decode(slots, Row(bits, nullptr, c.write), bits), c.fits ? 1 : 0);
    // The stream's own error state has to agree with the result, so that a refused value also
    // stops whatever reads the stream next.
    EXPECT_EQ(strm_->is_error(), !c.fits);
  }
  Slots decimal({{DOMAIN_DECIMAL, false, 5, 2}});
  ASSERT_EQ(Decode(decimal, Row(0, nullptr, [&](auto& i) { RPStoreNumeric(i, fits); }), 0), 1);
  // Packed decimal puts two digits in a byte and the sign in the last half byte: five digits and a
  // sign make six halves, or three bytes.
  const auto packed = decimal.Get<std::array<uint8_t, 3>>(0);
  EXPECT_EQ(NumToString(pack_to_num(packed, 5, 2, 60)), "123.45");
}

// What a decimal column gets through the general conversion: the packed bytes, or nothing when
// the row is refused.
std::optional<std::vector<uint8_t>> PackedThroughAp(ByteView wire, unsigned prec, unsigned scale) {
  // Serves as the reference for the mapper's own decimal path: the number is read into an ap,
  // measured, then packed. `scale` must not exceed `prec`, because prec - scale is unsigned and
  // would wrap to a huge limit.
  ByteReader reader(wire);
  const std::optional<ap> number = ReadNum(reader);
  if (!number || number->is_null()) return std::nullopt;
  unsigned places = 0;
  const unsigned whole = ilenscale(*number, &places);
  // Whole digits and places are limited separately, so nothing is rounded to make a number fit:
  // 1.234 is refused at scale 2.
  if (places > scale || whole > prec - scale) return std::nullopt;
  std::vector<uint8_t> pack(PackedSize(prec));
  if (!numtopack(*number, pack, prec, scale)) return std::nullopt;
  return pack;
}

// Decimals of every shape, sound and damaged, give the bytes and refusals of the general
// conversion: zeros at either end, exponents at their limits, too many digits or places, digits
// above 99, and numbers cut short.
TEST_F(MapperTest, DecimalsMatchTheGeneralConversion) {
  int accepted = 0;
  // The wire bytes are used as the whole row, with no bit bytes. A failed ASSERT leaves only this
  // lambda, not the test, so the loop below has to look for it.
  auto check = [&](const std::vector<uint8_t>& wire, int16_t prec, int16_t scale) {
    SCOPED_TRACE(::testing::Message() << "prec " << prec << " scale " << scale);
    Slots slots({{DOMAIN_NUMERIC, false, prec, scale}});
    const std::optional<std::vector<uint8_t>> expected = PackedThroughAp(wire, prec, scale);
    ASSERT_EQ(Decode(slots, wire, 0), expected ? 1 : 0);
    ASSERT_EQ(strm_->is_error(), !expected);
    if (expected) {
      ++accepted;
      const auto held = slots.Get<std::array<uint8_t, 256>>(0);
      // Only the packed bytes are compared; the rest of the 256 read lies beyond the value.
      ASSERT_EQ(std::vector<uint8_t>(held.begin(), held.begin() + expected->size()), *expected);
    }
  };
  // At the largest exponent, and a lowest digit beyond it (damage), in a column wide enough.
  check({1, 0xFF, 7}, 300, 0);
  check({2, 0xFF, 0, 5}, 300, 0);
  // Agreement alone would also hold if both numbers were refused, so this makes sure that exactly
  // the sound one was taken.
  ASSERT_EQ(accepted, 1);

  // A fixed start value makes each run try the same numbers.
  uint64_t seed = 0x9E3779B97F4A7C15;
  // The result comes from the upper bits because the low bits of such a generator repeat after
  // short cycles. `below` must not be 0; the smallest bound used here is 2.
  auto next = [&](uint64_t below) {
    seed = seed * 6364136223846793005 + 1442695040888963407;
    return (seed >> 33) % below;
  };
  for (int round = 0; round < 5'000; ++round) {
    // Three rounds in four use at most seven base-100 digits and the rest up to 39; two exponents
    // in three fall between 56 and 71. Uniform choices would give mostly numbers that no column
    // here could hold.
    const auto count = static_cast<uint8_t>(next(4) == 0 ? next(40) : next(8));
    const auto exponent = static_cast<uint8_t>(next(3) == 0 ? next(128) : 56 + next(16));
    // The first byte counts the digits that follow; the second holds the exponent in its low seven
    // bits and the sign in the top one.
    std::vector<uint8_t> wire = {count, static_cast<uint8_t>(exponent | (next(2) << 7))};
    for (unsigned i = 0; i < count; ++i) {
      // One digit in five is 0, which puts zeros at the ends often; of the others, one in fifty is
      // damaged, from 100 to 255.
      wire.push_back(static_cast<uint8_t>(next(5) == 0    ? 0
                                          : next(50) == 0 ? 100 + next(156)
                                                          : next(100)));
    }
    // The new size is below the old one, so at least one byte is lost, and the wire may even end
    // up empty.
    if (next(20) == 0) wire.resize(next(wire.size()));  // cut short
    const auto prec = static_cast<int16_t>(1 + next(40));
    // From 0 to prec inclusive, which keeps to the precondition of PackedThroughAp and includes
    // columns with no whole digits.
    const auto scale = static_cast<int16_t>(next(prec + 1));
    SCOPED_TRACE(::testing::Message() << "round " << round);
    check(wire, prec, scale);
    if (HasFatalFailure()) return;
  }
  // Guards the comparison itself: a mapper and a reference that both refused everything would
  // agree in every round.
  EXPECT_GT(accepted, 1'000);  // sound numbers are not all refused
}

TEST_F(MapperTest, TimesAndZones) {
  // 14:25:07.5 as a minute of the day, and 12:00 UTC on 2024-03-01 seen at -05:30.
  const rp_dbt_datetime time{.date = 14 * 60 + 25, .seconds = 7'500'000};
  const a_date noon = jday(3, 1, 2024) + 12 * 60;
  const rp_dbt_datetimeoffset zoned{.date = noon, .seconds = 0, .offset = -330};
  Slots slots({{DOMAIN_TIME}, {DOMAIN_TIMESTAMP_ZONE}, {DOMAIN_DATE}});
  const std::vector<uint8_t> row = Row(1, nullptr, [&](auto& i) {
    RPStoreDatetime(i, time);
    RPStoreDateTimeOffset(i, zoned);
    RPStoreDate(i, {.date = noon, .seconds = 123});
  });
  ASSERT_EQ(Decode(slots, row, 1), 1);
  const auto t = slots.Get<datetime>(0);
  // A time has no day, so the date fields must be zeroed and not filled from the day that minute
  // 865 would fall on.
  EXPECT_EQ(std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond),
            std::tuple(0, 0, 0, 14, 25, 7, 500'000));
  // A timestamp with zone is bound as text, in local time: 12:00 UTC less 330 minutes is 06:30,
  // followed by the offset.
  EXPECT_EQ(slots.Text(1), "2024-03-01 06:30:00.0-05:30");
  const auto d = slots.Get<datetime>(2);
  // Months count from 0, so March is 2.
  EXPECT_EQ(std::tuple(d.year, d.month, d.day, d.hour), std::tuple(2024, 2, 1, 12));

  // Rows in turn, in the same minute and across minutes (within the hour too), days and years,
  // each get their own.
  Slots stamp({SlotSpec{DOMAIN_TIMESTAMP}});
  const a_date eve = jday(12, 31, 2023) + 23 * 60 + 59;
  // The fields are year, month from 0, weekday from Sunday as 0, day of the year from 0, day,
  // hour, minute, second and microsecond. 31 December 2023 is a Sunday, day 364; one minute later
  // everything turns over to Monday, day 0 of 2024. Going back to `eve` afterwards shows that
  // nothing of the new year sticks.
  for (const auto& [date, seconds, fields] :
       {std::tuple(eve, 1'000'000U, datetime{2023, 11, 0, 364, 31, 23, 59, 1, 0}),
        std::tuple(eve, 59'000'001U, datetime{2023, 11, 0, 364, 31, 23, 59, 59, 1}),
        std::tuple(eve + 1, 0U, datetime{2024, 0, 1, 0, 1, 0, 0, 0, 0}),
        std::tuple(eve, 2'000'000U, datetime{2023, 11, 0, 364, 31, 23, 59, 2, 0}),
        std::tuple(eve - 1, 3'000'000U, datetime{2023, 11, 0, 364, 31, 23, 58, 3, 0})}) {
    const rp_dbt_datetime value{.date = date, .seconds = seconds};
    ASSERT_EQ(Decode(stamp, Row(0, nullptr, [&](auto& i) { RPStoreDatetime(i, value); }), 0), 1);
    EXPECT_EQ(stamp.Get<datetime>(0), fields);
  }
}

// Stands in for the keys waiting to be uploaded. It copies the bytes it is given, so they can be
// compared after the row has left the stream.
class CountingMerger final : public PendingUploadKeys {
 public:
  bool RowExists(const DnLdPKInfo&, ByteView row) override {
    seen.assign(row.begin(), row.end());
    ++calls;
    return answer;
  }
  bool answer = true;
  int calls = 0;
  std::vector<uint8_t> seen;
};

TEST_F(MapperTest, KeyIsCheckedOnceAfterItsLastColumn) {
  Slots slots({{DOMAIN_S_LONG}, {DOMAIN_VARCHAR, false, 10}, {DOMAIN_VARCHAR, true, 10}});
  const uint8_t nulls[1] = {0};
  size_t key_length = 0;
  const std::vector<uint8_t> row = Row(1, nulls, [&](rp_store_info& i) {
    RPStoreSLong(i, -9);
    RPStoreBinary2(i, AsBytes("key"));
    // Taken right after the second key column, so it is the length of the row up to the end of the
    // key. Both passes of Row set it to the same number.
    key_length = i.len;
    RPStoreBinaryNulls2(i, AsBytes("other"), 0);
  });
  const DnLdPKInfo key{.pkColCnt = 2, .pkBitCnt = 1, .bitByteCnt = 1};
  // With either answer populate returns 1: a conflict is reported through its flag and does not
  // fail the row.
  for (const bool pending : {true, false}) {
    CountingMerger merger;
    merger.answer = pending;
    ASSERT_EQ(Decode(slots, row, 1, &merger, &key), 1);
    EXPECT_EQ(merger.calls, 1);
    EXPECT_EQ(conflict_, pending);
    // The lookup gets the row from its first byte up to the end of the key, without the column
    // that follows.
    EXPECT_EQ(merger.seen, std::vector<uint8_t>(row.begin(), row.begin() + key_length));
  }
}

TEST_F(MapperTest, LongValuesArePassedOverUnlessNull) {
  // Slots 1 and 3 use null bits 0 and 1. Slot 2 cannot be NULL, so it has no bit and the row below
  // stores nothing for it, yet it still has a value among the pieces.
  Slots slots({{DOMAIN_S_LONG},
               {DOMAIN_LONGBINARY, true},
               {DOMAIN_LONGVARCHAR, false},
               {DOMAIN_LONGBINARY, true}});
  const uint8_t nulls[1] = {0b01};  // the first long value is NULL
  std::vector<uint8_t> pieces;
  // The pieces follow in column order without the NULL one: 70,000 bytes for slot 2, then an empty
  // value for slot 3.
  AppendLongValue(pieces, AsBytes(std::string(70'000, 'x')), 30'000);
  AppendLongValue(pieces, AsBytes(std::string()));
  pieces.push_back(0x55);  // the next record
  const std::vector<uint8_t> row = Row(
      1, nulls,
      [](rp_store_info& i) {
        RPStoreSLong(i, 1);
        RPStoreBlobIDNulls(i, 0);
        RPStoreBlobIDNulls(i, 1);
      },
      pieces);
  ASSERT_EQ(Decode(slots, row, 1), 1);
  // The count includes the NULL long value, so it is not the number of values to be read from the
  // stream.
  EXPECT_EQ(blobs_, 3U);
  EXPECT_EQ(slots.Indicator(1), -1);
  EXPECT_EQ(slots.Indicator(3), 0);
  SkipBlobDomainMapper skip(slots.array(), *strm_);
  ASSERT_EQ(skip.populate(), 1);
  uint8_t next = 0;
  EXPECT_EQ(strm_->ReadChunk(&next, 1), 1);
  // Reading the marker next proves that exactly two values were passed over. Trying to skip one
  // for the NULL slot would have run into it.
  EXPECT_EQ(next, 0x55);

  // Cut inside the pieces, the skip fails.
  std::vector<uint8_t> cut(row.begin(), row.end() - 1000);
  ASSERT_EQ(Decode(slots, cut, 1), 1);
  SkipBlobDomainMapper cut_skip(slots.array(), *strm_);
  EXPECT_EQ(cut_skip.populate(), 0);
  EXPECT_TRUE(strm_->is_error());
}

TEST_F(MapperTest, PrintShowsEachBoundValue) {
  MessageRecorder logs;
  // The print goes to the message log, so the recorder has to be in place before populate runs.
  SyncOutput::AllocOutputObj(nullptr, nullptr, logs.callback(), nullptr, nullptr, nullptr, nullptr,
                             false);
  Slots slots({{DOMAIN_S_LONG},
               {DOMAIN_VARCHAR, true, 10},
               {DOMAIN_BINARY, false, 20},
               {DOMAIN_UUID},
               {DOMAIN_DOUBLE},
               {DOMAIN_LONGBINARY, true}});
  const uint8_t nulls[1] = {0b01};
  std::array<uint8_t, 20> binary;
  // The largest value is 19 * 13 = 247, so no byte wraps. Twenty bytes are more than the sixteen
  // printed on a line, which forces the continuation line that begins with D0 (16 * 13 = 208).
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 13);
  const std::array<uint8_t, 16> uuid = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  const std::vector<uint8_t> row = Row(1, nulls, [&](rp_store_info& i) {
    RPStoreSLong(i, -42);
    // The text is passed although its null bit is set; the print must show NULL and no trace of
    // it.
    RPStoreBinaryNulls2(i, AsBytes("x"), 0);
    RPStoreBinary2(i, binary);
    RPStoreUUID_orv(i, uuid);
    RPStoreDouble(i, 2.5);
    RPStoreBlobIDNulls(i, 1);
  });
  ASSERT_EQ(Decode(slots, row, 1), 1);
  Article table;
  std::vector<Column> columns(6);
  const char* names[] = {"id", "note", "bin", "uid", "dbl", "doc"};
  // Names are matched to slots by position, so this order must be that of the slots above.
  for (size_t i = 0; i < columns.size(); ++i) {
    columns[i]._columnName = names[i];
    columns[i]._primary = i == 0;
  }
  // The table only points at the vector's elements, so `columns` must stay alive and keep its size
  // until the print is done.
  table._columnList = columns.data();
  table._columnListCnt = 6;
  // The row carries no pieces for doc: the size and the first bytes to print come from this entry,
  // one for the single long value.
  BlobPrintInfo doc{.size = 3, .prefix = {0xAB, 0xCD, 0xEF}};
  PrintDomainMapper print(slots.array(), table, std::span(&doc, 1));
  ASSERT_EQ(print.populate(), 1);
  EXPECT_EQ(logs.text(),
            "    id: -42\n"
            "    note: NULL\n"
            "    bin: 000D1A2734414E5B6875828F9CA9B6C3\n"
            "      D0DDEAF7\n"
            "    uid: 12345678-9abc-def0-0123-456789abcdef\n"
            "    dbl: 2.5\n"
            "    doc: a long value of 3 bytes\n"
            "    ABCDEF\n");
}

}  // namespace
}  // namespace admintool::sync::test
