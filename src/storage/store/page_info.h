// Descriptions of pages that do not depend on any store's layout, and how ours fills them.
#pragma once

#include <array>
#include <cstdint>

#include "storage/page/definition_page.h"

namespace admintool {

// A part that does not apply to the page's type stays zero.
struct a_page_info {
  struct {
    a_page_type usage;
    uint16_t count;
    a_page_offset free;
    bool rollback;
    bool is_free;
    uint32_t table_id;
    uint32_t __OBSOLETE__page_no;  // packed
  } _common;
  struct {
    uint16_t version;
    uint32_t creation_date;
    uint32_t last_checkpoint;
    a_physical_page dbspace_size_at_last_checkpoint;
    a_physical_page last_known_dbspace_size;
    uint32_t options;
    a_redo_pos redo_begin;
    a_physical_page redo_page;
    a_page_offset redo_offset;
    std::array<bool, kFileCount> dirty_flag;
    DBCapabilities capabilities;
  } _def;
  struct {
    bool is_leaf;
    bool is_root;
    bool equal_key_on_prev_page;
  } _index;
  struct {
    uint16_t entry_size;
  } _map;
  struct {
    a_page_offset free;
    a_physical_page forward;
    a_page_offset data_start_offset;
  } _sbs;  // a serialized bit string
  struct {
    uint64_t msn;
    a_page_id page_no;
    bool content_encrypted;
    bool always_checksummed;
    bool is_checksummed;
  } _common2;
};

struct a_checkpoint_log_info_instance {
  a_page_id _log_start;
  a_page_id _log_end;
  uint64_t _last_checkpoint_msn;
  uint64_t _cur_checkpoint_msn;
};

inline constexpr size_t kUsageHistorySize = 16;

struct a_checkpoint_log_info {
  uint32_t _signature;
  std::array<a_checkpoint_log_info_instance, 3> _instances;  // the primary one, then its copies
  uint32_t _usage_history_count;                             // as stored, and so not to be trusted
  std::array<uint32_t, kUsageHistorySize> _usage_history;
};

// Both take a page in working form.
a_page_info GetPageInfo(ByteView page);
a_checkpoint_log_info GetCheckpointLogInfo(ByteView page);

}  // namespace admintool
