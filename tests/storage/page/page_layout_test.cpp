#include <functional>

#include "crypto/algorithm_tables.h"
#include "storage/store/built_in_support.h"
#include "storage/store/recognition.h"
#include "support/sample_file.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using test::SampleFile;
using PageLayout = test::LibraryTest;

TEST_F(PageLayout, WhatIsWrongWithADefinitionPage) {
  using Page = a_definition_page;
  const struct {
    std::function<void(Page&)> edit;
    const char* key;
    a_db_file_result expected;
  } cases[] = {
      {[](Page&) {}, "key", FILE_OKAY},
      {[](Page&) {}, nullptr, FILE_MISSING_ENCRYPTION_KEY},
      {[](Page&) {}, "", FILE_WRONG_ENCRYPTION_KEY},
      {[](Page& p) { ++p.creation_date; }, "key", FILE_WRONG_ENCRYPTION_KEY},
      {[](Page& p) { p.signature = kNewDatabaseSignature; }, "key", FILE_WRONG_VERSION},
      {[](Page& p) { p.signature = 7; }, "key", FILE_NOT_DB},
      {[](Page& p) { p.store_dev_version = 66; }, "key", FILE_WRONG_VERSION},
      {[](Page& p) { p.options = 0; }, "key", FILE_WRONG_VERSION},
      {[](Page& p) { p.head._file_no = 1; }, "key", FILE_NOT_DB},
      {[](Page& p) { p.page_bits = 16; }, "key", FILE_BAD_DB},
      {[](Page& p) { p.encryption_info.qdci_impl_id = 1; }, "key",
       FILE_UNKNOWN_ENCRYPTION_ALGORITHM},
      {[](Page& p) { p.encryption_info.encryption_algorithm = 99; }, "key",
       FILE_UNKNOWN_ENCRYPTION_ALGORITHM},
      {[](Page& p) { p.encryption_info.encryption_algorithm = kOlderCipher; }, nullptr, FILE_OKAY},
  };
  for (const auto& c : cases) {
    SampleFile file({.algorithm = cipher_id::kAes256, .key = "key"});
    c.edit(file.definition());
    a_dezudid_vars vars;
    EXPECT_EQ(GetDBAttributesWithPageId(vars, file.definition(), {0, kMainFile}, c.key), c.expected)
        << &c - cases;
  }
}

TEST_F(PageLayout, WhetherALogBelongsToADatabase) {
  SampleFile database({.algorithm = cipher_id::kAes128, .key = "key"});
  database.vars.Redo_begin = 100;
  database.vars.Redo_end = 200;
  const auto verify = [&](a_redo_pos begin, const char* key = "key") {
    SampleFile log({.file_no = kLogFile, .algorithm = cipher_id::kAes128, .key = key});
    log.definition().redo_begin = begin;
    return DoVerifyDefPage(&database.vars, log.definition(), {0, kLogFile}, false);
  };
  EXPECT_EQ(verify(99), FILE_LOG_OLDER_THAN_DB);
  EXPECT_EQ(verify(100), FILE_OKAY);
  EXPECT_EQ(verify(150), FILE_LOG_OFFSETS_DONT_MATCH);
  EXPECT_EQ(verify(200), FILE_OKAY);
  EXPECT_EQ(verify(201), FILE_LOG_NEWER_THAN_DB);
  EXPECT_EQ(verify(100, "other"), FILE_WRONG_ENCRYPTION_KEY);
}

TEST_F(PageLayout, NamesMayFillTheirPageAndNeedTheirTerminators) {
  SampleFile file;
  PageBuffer& page = file.pages[1];
  const std::string longest(PageBody(ByteView(page)).size() - sizeof "a.log" - 1, 'm');
  EXPECT_EQ(DoGetAndChangeLogName(page, longest + 'm', REPLACE_MIRROR), FILE_LOG_NAME_TOO_LONG);
  EXPECT_EQ(DoGetAndChangeLogName(page, longest, REPLACE_MIRROR), FILE_OKAY);
  EXPECT_EQ(DoGetAndChangeLogName(page, "ab.log", REPLACE_LOG_NAME), FILE_LOG_NAME_TOO_LONG);
  EXPECT_EQ(DoGetLogNamesFromPage(page)->mirror, longest);

  PageBody(MutableByteView(page)).back() = 'm';
  EXPECT_FALSE(DoGetLogNamesFromPage(page));
  EXPECT_EQ(DoGetAndChangeLogName(page, "", REPLACE_LOG_NAME), FILE_LOG_NAME_NOT_FOUND);
}

// In these pages each byte holds its own offset, so a value shows where it was read.
PageBuffer NumberedPage(a_page_type type) {
  PageBuffer page(1024);
  for (size_t i = 0; i < page.size(); ++i) page[i] = i % 251;
  MutablePageHead(page)._page_type = type;
  return page;
}

TEST_F(PageLayout, PagesAreDescribedByTheirType) {
  const a_page_info definition = GetPageInfo(NumberedPage(DEFINE_PAGE));
  EXPECT_EQ(definition._common2.msn, 0x0F0E0D0C0B0A0908u);
  EXPECT_TRUE(definition._common2.content_encrypted && !definition._common2.always_checksummed);
  EXPECT_EQ(definition._def.redo_page, 0x03222120u);
  EXPECT_EQ(definition._def.last_checkpoint, 0x99989796u);
  EXPECT_EQ(definition._def.last_known_dbspace_size, 0xCBCAC9C8u);

  const a_page_info index = GetPageInfo(NumberedPage(INDEX_PAGE));
  EXPECT_EQ(index._common.free, 0x1514);
  EXPECT_EQ(index._common.count, 0x1716);
  EXPECT_EQ(index._common.table_id, 0x1B1A1918u);
  EXPECT_FALSE(index._index.is_leaf);
  PageBuffer leaf = NumberedPage(INDEX_PAGE);
  leaf[19] = 0;
  EXPECT_TRUE(GetPageInfo(leaf)._index.is_leaf);

  EXPECT_EQ(GetPageInfo(NumberedPage(MAP_PAGE))._map.entry_size, 0x1514);
  EXPECT_EQ(GetPageInfo(NumberedPage(TRANSACTION_LOG_PAGE))._common.free, 0x1312);
  EXPECT_EQ(GetPageInfo(NumberedPage(SERIALIZED_BITSTRING_PAGE))._sbs.forward, 0x17161514u);

  const auto checkpoint = GetCheckpointLogInfo(NumberedPage(CHECKPOINT_LOG_INFO_PAGE));
  EXPECT_EQ(checkpoint._instances[1]._log_end, (a_page_id{0x07363534, 3}));
  EXPECT_EQ(checkpoint._instances[2]._log_start, (a_page_id{0x0D0C0B0A, 0}));
  EXPECT_EQ(checkpoint._usage_history[15], 0x8F8E8D8Cu);

  EXPECT_FALSE(GetInternalStoreVersion(DefinitionPage(NumberedPage(DEFINE_PAGE))).supported);
  EXPECT_TRUE(GetInternalStoreVersion(SampleFile().definition()).supported);
}

TEST_F(PageLayout, RowsAreFoundWithinTheirPage) {
  PageBuffer page(1024);
  const uint8_t rows[] = {8, 0, 0, 0, 0xE2, 3, 0xFF, 0xFF, 44, 1, 0b110, 9, 0, 0, 0, 2, 0};
  std::ranges::copy(rows, &page[28]);

  const std::optional<a_row_info> row = GetRowInfo(AccessRow(page, 0).row);
  ASSERT_TRUE(row && row->_continued && row->_shadow && !row->_deleted);
  EXPECT_EQ(row->_size, 300);
  EXPECT_EQ(row->_hdrsize, 9);
  EXPECT_EQ(row->_continue_page, (a_page_id{9, 0}));
  EXPECT_EQ(row->_continue_index, 2);

  EXPECT_TRUE(AccessRow(page, 1).row.empty());
  EXPECT_FALSE(GetRowInfo(AccessRow(page, 2).row)) << "two bytes before the end";
  EXPECT_TRUE(AccessRow(page, 3).row.empty());
  EXPECT_TRUE(AccessRow(page, 498).row.empty());
}

}  // namespace
}  // namespace admintool
