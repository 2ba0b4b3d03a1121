// A table of rows written with the packed-row writers, long enough that a download of them
// crosses several refills of the stream's buffer, and read back value by value through a stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sync/download/rp_input_stream.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync::test {

// Key columns first: id (signed) and key (text); then the others, all nullable but flag.
struct ModelRow {
  int32_t id = 0;
  std::string key;
  std::optional<double> amount;
  std::optional<std::string> note;
  uint8_t flag = 0;
  std::array<std::optional<uint32_t>, 12> counts;

  friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

// 1 sign bit, 3 null bits, 1 value bit, 12 null bits.
inline constexpr rp_length kModelBitBytes = 3;

inline ModelRow RandomRow(std::mt19937& random, int32_t id) {
  ModelRow row;
  row.id = id % 2 == 0 ? id : -id;
  row.key = std::string(random() % 90, static_cast<char>('a' + random() % 26));
  if (random() % 3 != 0) row.amount = static_cast<double>(random()) / 7.0;
  if (random() % 4 != 0) row.note = std::string(random() % 3000, static_cast<char>(random()));
  row.flag = random() % 2;
  for (auto& count : row.counts) {
    if (random() % 2 != 0) count = static_cast<uint32_t>(random());
  }
  return row;
}

// The row's bytes; `key_length` receives those of its bit area and key values.
inline std::vector<uint8_t> EncodeRow(const ModelRow& row, size_t* key_length = nullptr) {
  uint8_t nulls[3] = {};
  auto mark = [&](rp_bit_index rn, bool is_null) {
    if (is_null) nulls[rn / 8] |= static_cast<uint8_t>(1U << (rn % 8));
  };
  mark(0, !row.amount);
  mark(1, !row.note);
  for (size_t i = 0; i < row.counts.size(); ++i)
    mark(static_cast<rp_bit_index>(2 + i), !row.counts[i]);
  std::vector<uint8_t> out;
  for (const bool counting : {true, false}) {
    rp_store_info info;
    RPStoreInit(info, 0, counting ? MutableByteView{} : MutableByteView{out}, nulls,
                kModelBitBytes);
    RPStoreSLong(info, row.id);
    RPStoreBinary2(info, AsBytes(row.key));
    if (key_length != nullptr) *key_length = info.len;
    RPStoreDoubleNulls(info, row.amount.value_or(0), 0);
    RPStoreBinaryNulls2(info, AsBytes(row.note.value_or("")), 1);
    RPStoreBit(info, row.flag);
    for (size_t i = 0; i < row.counts.size(); ++i) {
      RPStoreLongNulls(info, row.counts[i].value_or(0), static_cast<rp_bit_index>(2 + i));
    }
    if (counting) out.resize(info.len);
  }
  return out;
}

// Opcode 1 and the row for each row, then the end of the table.
inline std::vector<uint8_t> ModelDownload(const std::vector<ModelRow>& rows) {
  std::vector<uint8_t> bytes;
  for (const ModelRow& row : rows) {
    bytes.push_back(1);
    const std::vector<uint8_t> packed = EncodeRow(row);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  bytes.push_back(0);
  return bytes;
}

inline std::vector<ModelRow> ModelRows(size_t count, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::vector<ModelRow> rows;
  for (size_t i = 0; i < count; ++i) rows.push_back(RandomRow(random, static_cast<int32_t>(i)));
  return rows;
}

// Reads one row as the domain mappers do: room checked before each value, the stream's state
// after it. Nothing when the stream fails.
inline std::optional<ModelRow> ReadModelRow(RPInputSyncStream& strm, std::vector<uint8_t>* pkey) {
  ModelRow row;
  if (!strm.ReadRowHeader(pkey != nullptr)) return {};
  rp_retrieve_info& info = strm.info();
  std::vector<uint8_t> room(MAX_RP_ORV_STRING);
  size_t length = 0;
  auto value = [&](auto read) {
    if (!strm.ensureBufferedData(RPInputSyncStream::kBeforeValue)) return false;
    const bool read_ok = read();
    return strm.CheckValue() && read_ok;
  };
  auto text = [&](std::string& into) {
    if (!RPRetrieveBinary(info, room, length)) return false;
    into.assign(reinterpret_cast<const char*>(room.data()), length);
    return true;
  };
  bool ok =
      value([&] { return RPRetrieveSLong(info, row.id); }) && value([&] { return text(row.key); });
  if (ok && pkey != nullptr) {
    const ByteView key = strm.GetPkey();
    pkey->assign(key.begin(), key.end());
  }
  bool is_null = false;
  ok = ok && RPRetrieveNullBit(info, is_null);
  if (ok && !is_null) ok = value([&] { return RPRetrieveDouble(info, row.amount.emplace()); });
  ok = ok && RPRetrieveNullBit(info, is_null);
  if (ok && !is_null) ok = value([&] { return text(row.note.emplace()); });
  ok = ok && value([&] { return RPRetrieveBit(info, row.flag); });
  for (auto& count : row.counts) {
    ok = ok && RPRetrieveNullBit(info, is_null);
    if (ok && !is_null) ok = value([&] { return RPRetrieveLong(info, count.emplace()); });
  }
  ok = strm.CheckValue() && ok;
  strm.EndRow();
  if (!ok || strm.is_error()) return {};
  return row;
}

// Reads the whole download; true when every row arrived as written and the table ended.
inline bool ReadModelDownload(RPInputSyncStream& strm, const std::vector<ModelRow>& rows,
                              bool check_keys = true) {
  strm.Reinit(kModelBitBytes);
  for (const ModelRow& expected : rows) {
    uint8_t opcode = 0;
    if (strm.ReadChunk(&opcode, 1) != 1 || opcode != 1) return false;
    std::vector<uint8_t> pkey;
    const std::optional<ModelRow> row = ReadModelRow(strm, check_keys ? &pkey : nullptr);
    if (!row || *row != expected) return false;
    if (check_keys) {
      size_t key_length = 0;
      const std::vector<uint8_t> packed = EncodeRow(expected, &key_length);
      if (pkey != std::vector<uint8_t>(packed.begin(), packed.begin() + key_length)) return false;
    }
  }
  uint8_t end = 1;
  return strm.ReadChunk(&end, 1) == 1 && end == 0 && !strm.is_error();
}

}  // namespace admintool::sync::test
