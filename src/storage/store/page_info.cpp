#include "storage/store/page_info.h"

#include "storage/page/header_fields.h"
#include "storage/page/table_page.h"

namespace admintool {
namespace {

struct ADMINTOOL_ON_DISK a_phys_checkpoint_log_info {
  uint32_t log_start;  // packed
  uint32_t log_end;
  uint64_t last_checkpoint_msn;
  uint64_t cur_checkpoint_msn;

  a_checkpoint_log_info_instance Unpacked() const {
    return {Unpack(log_start), Unpack(log_end), last_checkpoint_msn, cur_checkpoint_msn};
  }
};

struct ADMINTOOL_ON_DISK a_checkpoint_log_info_page {
  a_page_head head;
  uint32_t signature;
  a_phys_checkpoint_log_info primary_info;
  a_phys_checkpoint_log_info redundant_info;
  uint8_t write_count1;
  uint8_t filler1[3];
  uint32_t usage_history_count;
  uint32_t usage_history[kUsageHistorySize];
  uint8_t sector_fill1[364];
  uint32_t sector_checksum1;
  a_phys_checkpoint_log_info redundant_info2;
  uint8_t write_count2;
  uint8_t filler2[3];
  uint8_t sector_fill2[480];
  uint32_t sector_checksum2;
};
static_assert(offsetof(a_checkpoint_log_info_page, redundant_info2) == 512);
static_assert(sizeof(a_checkpoint_log_info_page) == 1024);

void DescribeHeader(const a_page_head& head, a_page_info& info) {
  info._common.usage = head._page_type;
  info._common.__OBSOLETE__page_no = Pack(head.id());
  info._common2.msn = head._msn;
  info._common2.page_no = head.id();
  info._common2.content_encrypted = head._bits.content_encrypted;
  info._common2.always_checksummed = head._bits.checksum;
  info._common2.is_checksummed = head._bits.is_checksum;
}

void DescribeDefinition(const a_definition_page& page, a_page_info& info) {
  auto& def = info._def;
  def.version = kFileVersion;
  def.creation_date = page.creation_date;
  def.options = page.options;
  def.last_checkpoint = page.last_checkpoint;
  def.dbspace_size_at_last_checkpoint = page.dbspace_size_at_last_checkpoint;
  def.last_known_dbspace_size = page.last_known_dbspace_size;
  def.redo_begin = page.redo_begin;
  def.redo_page = Unpack(page.redo_page)._page_no;
  def.redo_offset = page.redo_offset;
  for (size_t i = 0; i < DBCapabilities::kWords; ++i) {
    def.capabilities._cap[i] = page.capabilities[i];
  }
  for (size_t i = 0; i < kFileCount; ++i) def.dirty_flag[i] = page.active[i] != 0;
}

void DescribeRows(const a_table_page_head& page, a_page_info& info) {
  info._common.table_id = page.table_id;
  info._common.count = page.count;
  info._common.free = page.free;
  // An index page has its level in the header's last byte.
  info._index.is_leaf = page.head._page_type == INDEX_PAGE && page.head._avail2 >> 8 == 0;
}

}  // namespace

a_page_info GetPageInfo(ByteView page) {
  const a_page_head& head = PageHead(page);
  const uint8_t* body = PageBody(page).data();
  a_page_info info{};
  DescribeHeader(head, info);
  switch (head._page_type) {
    case DEFINE_PAGE:
      DescribeDefinition(DefinitionPage(page), info);
      break;
    case TABLE_PAGE:
    case INDEX_PAGE:
      DescribeRows(Overlay<a_table_page_head>(page), info);
      break;
    case MAP_PAGE:
      info._map.entry_size = LoadLittle<uint16_t>(body);
      break;
    case TRANSACTION_LOG_PAGE:
      info._common.free = head._avail2;
      break;
    case SERIALIZED_BITSTRING_PAGE:
      info._sbs = {.free = head._avail2,
                   .forward = LoadLittle<a_physical_page>(body),
                   .data_start_offset = kPageHeadSize + sizeof(a_physical_page)};
      break;
    default:
      break;
  }
  return info;
}

a_checkpoint_log_info GetCheckpointLogInfo(ByteView page) {
  const auto& stored = Overlay<a_checkpoint_log_info_page>(page);
  a_checkpoint_log_info info{
      ._signature = stored.signature,
      ._instances = {stored.primary_info.Unpacked(), stored.redundant_info.Unpacked(),
                     stored.redundant_info2.Unpacked()},
      ._usage_history_count = stored.usage_history_count};
  for (size_t i = 0; i < kUsageHistorySize; ++i) info._usage_history[i] = stored.usage_history[i];
  return info;
}

}  // namespace admintool
