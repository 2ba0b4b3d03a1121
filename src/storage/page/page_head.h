// What every page of a database or log file has: an id, a header and a footer
// (docs/page-format.md). A page is passed as a view of exactly its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/failure/db_init_error.h"

namespace admintool {

using a_db_file_result = a_db_init_error;

using a_physical_page = uint32_t;
using a_file_id = uint16_t;
using a_page_offset = uint16_t;
using PageBuffer = std::vector<uint8_t>;

inline constexpr int kMinPageBits = 10;
inline constexpr int kMaxPageBits = 15;
constexpr bool IsValidPageBits(int bits) { return bits >= kMinPageBits && bits <= kMaxPageBits; }

inline constexpr size_t kPageHeadSize = 20;
inline constexpr size_t kPageFootSize = 4;

// The numbers between the main file and the log are those of further database files.
inline constexpr a_file_id kMainFile = 0;
inline constexpr a_file_id kLogFile = 13;
inline constexpr a_file_id kMapFile = 14;  // only in the older stores

struct a_page_id {
  a_physical_page _page_no = 0;
  a_file_id _file_no = 0;

  constexpr bool operator==(const a_page_id&) const = default;
};

// The packed form of an id has the page in its low 28 bits and the file in its high 4.
inline constexpr int kPackedPageBits = 28;
inline constexpr uint32_t kPackedPageMask = (uint32_t{1} << kPackedPageBits) - 1;

constexpr uint32_t Pack(a_page_id id) {
  return (uint32_t{id._file_no} << kPackedPageBits) + id._page_no;
}
constexpr a_page_id Unpack(uint32_t packed) {
  return {packed & kPackedPageMask, static_cast<a_file_id>(packed >> kPackedPageBits)};
}

// The page number on the first page of a map file, which points to the real definition page.
inline constexpr uint32_t kMapFilePageNo = Pack({0, kMapFile});

enum a_page_type : uint8_t {
  UNKNOWN_PAGE = 0,
  NEW_EMPTY_PAGE = 1,
  ALLOCATION_MAP_PAGE = 2,
  DEFINE_PAGE = 3,
  TABLE_PAGE = 4,
  INDEX_PAGE = 5,
  MEM_PAGE = 6,
  MAP_PAGE = 7,
  HASH_PAGE = 8,
  TRANSACTION_LOG_PAGE = 9,
  COLDSTART_PAGE = 10,
  BLOB_INDEX_PAGE = 11,
  BIT_MAP_PAGE = 12,
  ROLLBACK_LOG_PAGE = 13,
  ROLLBACK_LOG_INFO_PAGE = 14,
  CHECKPOINT_LOG_INFO_PAGE = 15,
  COLLATION_PAGE = 16,
  BLOB_PAGE = 17,
  DB_PAGE = 18,
  LONG_VALUE_MAP_PAGE = 19,
  SERIALIZED_BITSTRING_PAGE = 20,
  CLEANER_MAP_PAGE = 21,
  TEMP_SUBFILE_PAGE = 22,
  LAST_PAGE_TYPE = 23,
};

// Marks a structure that is laid over the bytes of a page, wherever these lie in memory.
#define ADMINTOOL_ON_DISK [[gnu::packed, gnu::may_alias]]

// The structure at `offset`. The caller knows that the page is long enough.
template <typename Layout>
const Layout& Overlay(ByteView page, size_t offset = 0) {
  return *reinterpret_cast<const Layout*>(page.subspan(offset, sizeof(Layout)).data());
}
template <typename Layout>
Layout& MutableOverlay(MutableByteView page, size_t offset = 0) {
  return *reinterpret_cast<Layout*>(page.subspan(offset, sizeof(Layout)).data());
}

struct ADMINTOOL_ON_DISK a_page_head_bits {
  uint8_t version : 1;
  uint8_t undo : 1;
  uint8_t content_encrypted : 1;  // enciphered, though the file as a whole is not
  uint8_t checksum : 1;           // always has a checksum
  uint8_t is_big_endian : 1;
  uint8_t is_checksum : 1;  // has one at present
  uint8_t _future1 : 2;
  uint8_t _future2;
};

struct ADMINTOOL_ON_DISK a_page_head {
  a_physical_page _page_no;
  a_file_id _file_no;
  a_page_head_bits _bits;
  uint64_t _msn;  // the page's sequence number
  a_page_type _page_type;
  uint8_t _avail1;
  a_page_offset _avail2;  // on log and bit-string pages, the offset of the first free byte

  a_page_id id() const { return {_page_no, _file_no}; }
};
static_assert(sizeof(a_page_head) == kPageHeadSize && offsetof(a_page_head, _msn) == 8);

// The header of a page in working form. In stored form only the id is sure to be in place.
inline const a_page_head& PageHead(ByteView page) { return Overlay<a_page_head>(page); }
inline a_page_head& MutablePageHead(MutableByteView page) {
  return MutableOverlay<a_page_head>(page);
}

// The bytes between header and footer.
template <typename Byte>
std::span<Byte> PageBody(std::span<Byte> page) {
  return page.subspan(kPageHeadSize, page.size() - kPageHeadSize - kPageFootSize);
}

}  // namespace admintool
