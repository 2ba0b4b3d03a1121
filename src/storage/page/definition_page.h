// The layout of the first page of a database or log file (docs/page-format.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text/redo_pos.h"
#include "storage/page/capabilities.h"
#include "storage/page/page_head.h"

namespace admintool {

inline constexpr uint32_t kSignature = 0xDA7ABA5E;
inline constexpr uint32_t kNewDatabaseSignature = 0xDA7ABD55;  // while it is being created
inline constexpr uint16_t kStoreDevVersion = 201;

// The bits of `options`.
namespace file_option {
inline constexpr uint32_t kLogNamePage = 0x40;   // the log names have a page of their own
inline constexpr uint32_t kRecordedSize = 0x80;  // `last_known_dbspace_size` holds over the file's
inline constexpr uint32_t kAnalyticStore = 0x100;
inline constexpr uint32_t kAuditing = 0x200;
inline constexpr uint32_t kCapabilities = 0x400;  // `capabilities` is valid
}  // namespace file_option

// Any other algorithm is a block cipher of the crypto environment (`cipher_id`).
inline constexpr uint8_t kNoCipher = 0;
inline constexpr uint8_t kOlderCipher = 1;

// Which pages are enciphered. The first page never is.
namespace cipher_scope {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kEveryPage = 1;
inline constexpr uint8_t kMarkedPages = 2;  // those with `content_encrypted`
}  // namespace cipher_scope

inline constexpr size_t kFileCount = 16;
inline constexpr size_t kKeyCheckSize = 16;
inline constexpr size_t kLabelSize = 48;

struct ADMINTOOL_ON_DISK an_encryption_info {
  uint8_t encryption_algorithm;
  uint8_t reserved_bits;
  uint8_t encryption_scope;
  uint8_t qdci_impl_ver : 4;
  uint8_t qdci_impl_id : 4;
};

struct ADMINTOOL_ON_DISK a_definition_page {
  a_page_head head;
  uint32_t signature;
  uint16_t store_dev_version;
  uint16_t page_bits;
  a_physical_page dbspace_size_at_last_checkpoint;
  uint32_t redo_page;  // with `redo_offset`, the present position within the log file
  a_page_offset redo_offset;
  uint32_t old_redo_begin;  // the low half of `redo_begin`
  uint32_t creation_date;   // also keys the older cipher and salts the key check
  union ADMINTOOL_ON_DISK {
    char name[40];
    uint32_t page;  // packed; in place of the name with file_option::kLogNamePage
  } log;
  uint8_t active[kFileCount];  // that of the log means that the database needs recovery
  a_physical_page cleaner_map;
  uint32_t reserved1[11];
  uint32_t last_checkpoint;
  uint32_t options;
  uint8_t write_count1;
  uint8_t cloud_admin;
  uint32_t sector_checksum1;
  uint32_t icu_version;
  a_physical_page syscol_pkey_root;
  a_redo_pos ltm_trunc;
  uint16_t generation;
  uint16_t reserved2;
  a_redo_pos redo_begin;
  a_redo_pos remote_trunc;
  a_physical_page last_known_dbspace_size;
  a_redo_pos last_checkpoint_pos;  // 0 when there is none
  a_redo_pos dbsync_trunc;
  uint32_t capabilities[DBCapabilities::kWords];
  an_encryption_info encryption_info;
  uint64_t analytic_block;
  a_physical_page free_map[kFileCount];
  uint8_t encryption_key_check[kKeyCheckSize];
  uint64_t analytic_catalog_cookie;
  a_redo_pos redo_oldest_incomplete_start;
  a_redo_pos redo_last_incomplete_end;
  a_redo_pos ltm_sent;
  a_physical_page coldstart_page;
  char char_collation_label[kLabelSize];
  char char_charset_label[kLabelSize];
  char nchar_collation_label[kLabelSize];
  char nchar_charset_label[kLabelSize];
  struct ADMINTOOL_ON_DISK {
    uint8_t prefix[8];
    uint8_t data[128];
    uint8_t suffix[8];
  } oem;
  uint32_t sector_checksum2;
  uint8_t write_count2;
  uint8_t reserved3[3];

  // None unless `options` says that they are valid.
  DBCapabilities GetCapabilities() const {
    DBCapabilities result;
    if ((options & file_option::kCapabilities) == 0) return result;
    for (size_t i = 0; i < DBCapabilities::kWords; ++i) result._cap[i] = capabilities[i];
    return result;
  }

  void SetCapabilities(const DBCapabilities& value) {
    options |= file_option::kCapabilities;
    for (size_t i = 0; i < DBCapabilities::kWords; ++i) capabilities[i] = value._cap[i];
  }
};
static_assert(offsetof(a_definition_page, log) == 46);
static_assert(offsetof(a_definition_page, options) == 154);
static_assert(offsetof(a_definition_page, redo_begin) == 184);
static_assert(offsetof(a_definition_page, capabilities) == 220);
static_assert(offsetof(a_definition_page, encryption_key_check) == 312);
static_assert(offsetof(a_definition_page, char_collation_label) == 364);
static_assert(offsetof(a_definition_page, sector_checksum2) == 700);
static_assert(sizeof(a_definition_page) == 708);

// How many leading bytes of a file to read while its page size is not known. They hold all of
// a_definition_page.
constexpr size_t MaxDefPageSize() { return size_t{1} << kMinPageBits; }

inline const a_definition_page& DefinitionPage(ByteView page) {
  return Overlay<a_definition_page>(page);
}
inline a_definition_page& MutableDefinitionPage(MutableByteView page) {
  return MutableOverlay<a_definition_page>(page);
}

// A text field, which lacks its terminator when it is full.
template <size_t kSize>
std::string_view FieldText(const char (&field)[kSize]) {
  return {field, strnlen(field, kSize)};
}

}  // namespace admintool
