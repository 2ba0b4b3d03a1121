// Downloaded rows of every domain, with long values, decoded by the mappers into the operators'
// variables and applied to a real database.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "download_fixture.h"
#include "local_table.h"
#include "locale/decimal/conversions.h"
#include "sync/download/domain_mapper.h"
#include "sync/download/row_operator.h"
#include "sync/download/sync_streams.h"
#include "sync/rows/long_values.h"

namespace admintool::sync::test {
namespace {

// Each test starts from a freshly created table, builds wire bytes with Record and hands them to
// Apply, which decodes and inserts; Get and Value then read the outcome back through SQL, so the
// checks see what the database holds and not what the mappers claim.
class ApplyRowsTest : public LocalTableTest {
 protected:
  // The two key columns, id and name, deliberately stand away from the front, so table order and
  // wire order differ. The twenty other columns are nullable and take null bits 0 to 19 in this
  // order; Record has to be changed along with this list.
  TableSpec every{"DBA",
                  "every",
                  {{"ss", DOMAIN_S_SHORT, "smallint"},
                   {"id", DOMAIN_S_LONG, "integer", false, true},
                   {"sb", DOMAIN_S_BIG, "bigint"},
                   {"ti", DOMAIN_TINY, "tinyint"},
                   {"us", DOMAIN_SHORT, "unsigned smallint"},
                   {"ul", DOMAIN_LONG, "unsigned int"},
                   {"ub", DOMAIN_BIG, "unsigned bigint"},
                   {"b", DOMAIN_BIT, "bit"},
                   {"r", DOMAIN_REAL, "real"},
                   {"d", DOMAIN_DOUBLE, "double"},
                   {"n", DOMAIN_NUMERIC, "numeric(12,3)", true, false, 12, 3},
                   {"dt", DOMAIN_DATE, "date"},
                   {"ts", DOMAIN_TIMESTAMP, "timestamp"},
                   {"tm", DOMAIN_TIME, "time"},
                   {"tz", DOMAIN_TIMESTAMP_ZONE, "timestamp with time zone"},
                   {"vc", DOMAIN_VARCHAR, "varchar(30)", true, false, 30},
                   {"name", DOMAIN_VARCHAR, "varchar(20)", false, true, 20},
                   {"nv", DOMAIN_NVARCHAR, "nvarchar(10)", true, false, 40},
                   {"bn", DOMAIN_VARBINARY, "varbinary(16)", true, false, 16},
                   {"u", DOMAIN_UUID, "uniqueidentifier"},
                   {"lv", DOMAIN_LONGVARCHAR, "long varchar"},
                   {"lb", DOMAIN_LONGBINARY, "long binary"}}};

  void SetUp() override {
    LocalTableTest::SetUp();
    Create(every);
  }

  // `column` is pasted into the select list, so an SQL expression such as string(n) works as well
  // as a name. A missing row is recorded as a failure and the test goes on; NULL comes back as an
  // empty optional, which compares unequal to any plain value.
  template <typename T>
  std::optional<T> Get(const std::string& column, int id) {
    std::optional<T> value;
    const std::string sql = "select " + column + " from every where id = " + std::to_string(id);
    EXPECT_TRUE(db.GetConnection().Select({value}, sql.c_str()).has_row()) << sql;
    return value;
  }

  // Decodes and applies each row of `bytes` (opcode 1 and the row) until opcode 0.
  bool Apply(const std::vector<uint8_t>& bytes, bool* sql_failed = nullptr,
             const std::function<void(RowOperator&)>& before_blobs = {}) {
    MemorySource source(bytes);
    DirectReadSyncStream strm(&source);
    if (strm.Init() != 0) return false;
    // The row's bit bytes have no length of their own on the wire, so this count must equal the
    // one Record passes to RPStoreInit, or the columns after them would be read from the wrong
    // place.
    strm.Reinit(every.article()._byteCnt);
    auto insert = InsertRowOperator(db, every.article(), 2, false);
    if (!insert) return false;
    // Has to match Record, which writes id and name before the other columns.
    insert->setInputColumnOrdering(COL_ORDER_PKEY_FIRST);
    for (;;) {
      uint8_t opcode = 0;
      // Running out of bytes where an opcode is due counts as failure: only an explicit opcode 0
      // ends the rows, and fini is reached on that path alone.
      if (strm.ReadChunk(&opcode, 1) != 1) return false;
      if (opcode == 0) return insert->fini() == 1;
      if (!strm.ReadRowHeader(true)) return false;
      RPDomainMapper mapper(insert->inputColumns(), strm);
      const int decoded = mapper.populate();
      // Called before the result is looked at, and before the long values are read, because those
      // lie on the stream behind the end of the row.
      strm.EndRow();
      if (decoded == 0) return false;
      // The hook runs when the plain columns are decoded but no long value has been handled, so a
      // test can disturb the connection exactly between the two steps.
      if (before_blobs) before_blobs(*insert);
      BlobDomainMapper blobs(insert->inputColumns(), strm, db);
      // `sql_failed` is written on this path only, so callers initialise it themselves. It tells a
      // failed statement from a damaged stream, since both make populate return 0.
      if (blobs.populate() == 0) {
        if (sql_failed != nullptr) *sql_failed = blobs.sqlFailed();
        return false;
      }
      // The insert runs last, once the row and its long values are both complete; an earlier
      // return leaves this row out of the table.
      if (insert->execute() == 0) return false;
    }
  }
};

// With `nulls` set, the keys are still sent, but lv and lb are ignored and no long value follows
// the row.
struct Values {
  int32_t id;
  std::string name;
  bool nulls = false;
  std::string lv;
  std::vector<uint8_t> lb;
};

const std::array<uint8_t, 16> kUuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Zero bytes at the front and in the middle would cut the value short if it were handled as a
// terminated string.
const std::array<uint8_t, 5> kBinary = {0, 0xFF, 0x10, 0, 7};

// The record of one row: keys first, then the others in table order, then its long values.
std::vector<uint8_t> Record(const TableSpec& table, const Values& v) {
  // A set bit means NULL. Four bytes give 32 bits, enough for the twenty nullable columns; the
  // keys have none.
  uint8_t nulls[4] = {};
  if (v.nulls) std::memset(nulls, 0xFF, sizeof nulls);
  // Nine whole digits and three places fill numeric(12,3) exactly.
  const ap number = s_to_num("-123456789.125", 60);
  const rp_dbt_datetime date{.date = jday(2, 29, 2024)};
  // `date` counts minutes and `seconds` counts microseconds: 23 * 60 + 59 = 1439 is the last
  // minute of the day, and 59'999'999 is its last microsecond.
  const rp_dbt_datetime stamp{.date = jday(12, 31, 7910) + 23 * 60 + 59, .seconds = 59'999'999};
  const rp_dbt_datetime time{.date = 23 * 60 + 59, .seconds = 59'500'000};
  // The instant is held in UTC with the offset in minutes: 12:00 at -330 reads as 06:30-05:30 when
  // the row is checked.
  const rp_dbt_datetimeoffset zoned{.date = jday(3, 1, 2024) + 12 * 60, .offset = -330};
  std::vector<uint8_t> out{1};
  std::vector<uint8_t> row;
  // The first pass has an empty view and only adds up the length; the second writes into a buffer
  // of that size. Both must make the same calls, or the length would not fit.
  for (const bool counting : {true, false}) {
    rp_store_info i;
    RPStoreInit(i, 0, counting ? MutableByteView{} : MutableByteView{row}, nulls,
                table.article()._byteCnt);
    // Restarts at 0 in each pass and advances once per nullable column, in table order with the
    // keys left out.
    rp_bit_index rn = 0;
    RPStoreSLong(i, v.id);
    RPStoreBinary2(i, AsBytes(v.name));
    RPStoreSLongNulls(i, -32768, rn++);
    RPStoreSBigNulls(i, std::numeric_limits<int64_t>::min(), rn++);
    RPStoreLongNulls(i, 255, rn++);
    RPStoreLongNulls(i, 65535, rn++);
    RPStoreLongNulls(i, UINT32_MAX, rn++);
    RPStoreBigNulls(i, UINT64_MAX, rn++);
    RPStoreBitNulls(i, 1, rn++);
    RPStoreRealNulls(i, 1.5F, rn++);
    RPStoreDoubleNulls(i, -0.125, rn++);
    RPStoreNumericNulls(i, number.bytes(), rn++);
    RPStoreDateNulls(i, date, rn++);
    RPStoreDatetimeNulls(i, stamp, rn++);
    RPStoreDatetimeNulls(i, time, rn++);
    RPStoreDateTimeOffsetNulls(i, zoned, rn++);
    RPStoreBinaryNulls2(i, AsBytes("it's"), rn++);
    // The literal is split after \xB1 because a hex escape takes in all hex digits that follow,
    // and the "a" of "and" is one.
    RPStoreBinaryNulls2(i,
                        AsBytes("\xC3\xB1"
                                "and\xC3\xBA"),
                        rn++);
    RPStoreBinaryNulls2(i, kBinary, rn++);
    RPStoreUUIDNulls_orv(i, kUuid, rn++);
    // Only a marker goes into the row for lv and lb; their bytes are appended after it.
    RPStoreBlobIDNulls(i, rn++);
    RPStoreBlobIDNulls(i, rn++);
    if (counting) row.resize(i.len);
  }
  out.insert(out.end(), row.begin(), row.end());
  // A NULL long value sends nothing after the row, while an empty one is still appended; the
  // reader tells them apart by the null bit.
  if (!v.nulls) {
    AppendLongValue(out, AsBytes(v.lv));
    AppendLongValue(out, v.lb, 1000);
  }
  return out;
}

TEST_F(ApplyRowsTest, EveryDomainArrivesAsSent) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(4);
  std::vector<uint8_t> big(70'000);
  for (uint8_t& byte : big) byte = static_cast<uint8_t>(random());
  // 32,767 and 32,768 lie on either side of the signed 16-bit limit, and 70,000 is beyond the
  // unsigned one. The NULL row sits between two filled ones, so values left over from row 1, or
  // null indicators left over from row 2, would show.
  const std::vector<Values> rows = {
      {.id = 1, .name = "first", .lv = std::string(32'767, 'x'), .lb = big},
      {.id = 2, .name = "nulls", .nulls = true},
      {.id = 3, .name = "third", .lv = "", .lb = std::vector<uint8_t>(32'768, 9)},
  };
  std::vector<uint8_t> bytes;
  for (const Values& v : rows) {
    const std::vector<uint8_t> record = Record(every, v);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.push_back(0);
  ASSERT_TRUE(Apply(bytes)) << errors.text();

  EXPECT_EQ(Get<int16_t>("ss", 1), -32768);
  EXPECT_EQ(Get<int64_t>("sb", 1), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Get<uint8_t>("ti", 1), 255);
  EXPECT_EQ(Get<uint16_t>("us", 1), 65535);
  EXPECT_EQ(Get<uint32_t>("ul", 1), UINT32_MAX);
  EXPECT_EQ(Get<uint64_t>("ub", 1), UINT64_MAX);
  EXPECT_EQ(Get<bool>("b", 1), true);
  EXPECT_EQ(Get<float>("r", 1), 1.5F);
  EXPECT_EQ(Get<double>("d", 1), -0.125);
  EXPECT_EQ(Get<std::string>("string(n)", 1), "-123456789.125");
  EXPECT_EQ(Get<std::string>("dateformat(dt, 'yyyy-mm-dd')", 1), "2024-02-29");
  EXPECT_EQ(Get<std::string>("dateformat(ts, 'yyyy-mm-dd hh:nn:ss.ssssss')", 1),
            "7910-12-31 23:59:59.999999");
  EXPECT_EQ(Get<std::string>("dateformat(tm, 'hh:nn:ss.ssssss')", 1), "23:59:59.500000");
  EXPECT_EQ(Get<std::string>("dateformat(tz, 'yyyy-mm-dd hh:nn+hh:nn')", 1),
            "2024-03-01 06:30-05:30");
  EXPECT_EQ(Get<std::string>("vc", 1), "it's");
  EXPECT_EQ(Get<std::string>("nv", 1),
            "\xC3\xB1"
            "and\xC3\xBA");
  EXPECT_EQ(Get<std::vector<uint8_t>>("bn", 1),
            std::vector<uint8_t>(kBinary.begin(), kBinary.end()));
  EXPECT_EQ(Get<std::vector<uint8_t>>("u", 1), std::vector<uint8_t>(kUuid.begin(), kUuid.end()));
  EXPECT_EQ(Get<std::string>("lv", 1), std::string(32'767, 'x'));
  EXPECT_EQ(Get<std::vector<uint8_t>>("lb", 1), big);

  EXPECT_EQ(Value("select string(count(*)) from every where id = 2 and ss is null and sb is null "
                  "and ti is null and n is null and tz is null and u is null and lv is null "
                  "and lb is null"),
            "1");
  // An empty long value must arrive as an empty string; NULL would give an empty optional and fail
  // here.
  EXPECT_EQ(Get<std::string>("lv", 3), "");
  EXPECT_EQ(Get<std::vector<uint8_t>>("lb", 3), std::vector<uint8_t>(32'768, 9));
  EXPECT_EQ(errors.text(), "");
}

// A long value whose statement fails is no value: the row fails and is not applied.
TEST_F(ApplyRowsTest, AFailedLongValueStatementFailsTheRow) {
  std::vector<uint8_t> bytes = Record(every, {.id = 7, .name = "x", .lv = "abc", .lb = {1, 2}});
  bytes.push_back(0);
  bool sql_failed = false;
  // Dropping a host variable makes the statement that handles a long value fail while the stream
  // itself stays sound. The cast is unchecked and relies on the insert operator being an
  // SQLDMLStatement.
  EXPECT_FALSE(Apply(bytes, &sql_failed, [&](RowOperator& insert) {
    const auto& names = static_cast<SQLDMLStatement&>(insert).variableNames();
    Run("drop variable " + names.front());
  }));
  EXPECT_TRUE(sql_failed);
  EXPECT_NE(errors.text().find("(1401)"), std::string::npos) << errors.text();
  EXPECT_EQ(Value("select string(count(*)) from every"), "0");
}

// Cut anywhere inside its record, a row is never applied.
TEST_F(ApplyRowsTest, ACutRecordIsNeverApplied) {
  const std::vector<uint8_t> record =
      Record(every, {.id = 9, .name = "cut", .lv = std::string(40'000, 'c'), .lb = {5}});
  // The first cut leaves only the opcode, and the 40,000 characters of lv make for more than forty
  // cuts, most of them inside that value.
  for (size_t cut = 1; cut < record.size(); cut += 997) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(Apply({record.begin(), record.begin() + cut}));
    // Apply would return false for want of a closing opcode in any case, so this count is what
    // proves that no partial row was inserted. The table is shared by all the cuts, so a row left
    // by an earlier one would show too.
    EXPECT_EQ(Value("select string(count(*)) from every"), "0");
  }
}

}  // namespace
}  // namespace admintool::sync::test
