/*
 * Builds small database and log files with SampleFile, opens them with OpenDB and checks which
 * pages are read, refused or reported. An a_headpage_info carries the open file from OpenDB to the
 * page functions, and several tests open a second file into the same one. Messages gather in a
 * recorder, so the tests can compare their text and order. The tests of PageRunReader use ReadPage
 * as the measure, and the test of compressed pages builds its table of offsets by hand.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <zlib.h>

#include <cstring>
#include <numeric>

#include "crypto/algorithm_tables.h"
#include "storage/file/log_extent.h"
#include "storage/file/log_filenames.h"
#include "storage/file/page_io.h"
#include "storage/store/built_in_support.h"
#include "support/message_recorder.h"
#include "support/sample_file.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using test::SampleFile;
using ::testing::HasSubstr;

// The path is made from dir, so dir must be declared before it. Messages add up in errors until
// Clear is called, which is why a test can list all its failures in order at the end.
class DbFile : public test::LibraryTest {
 protected:
  test::TempDir dir;
  const std::string path = dir / "a.db";
  test::MessageRecorder errors;
};

TEST_F(DbFile, WhichFirstPagesOpen) {
  // Page number 7 in the place of the first page is accepted for kLogFile but not for file 5.
  const struct {
    a_page_id id;
    a_db_file_result expected;
  } cases[] = {{{0, 5}, FILE_OKAY},
               {{7, 5}, FILE_INTERNAL_ERROR},
               {{7, kLogFile}, FILE_OKAY},
               {{0, kMapFile}, FILE_NOT_DB},
               {{0, 15}, FILE_INTERNAL_ERROR}};
  for (const auto& c : cases) {
    SampleFile file({.file_no = c.id._file_no});
    file.definition().head._page_no = c.id._page_no;
    // The label fills its field without a closing zero, and the field after it holds text, so a
    // reader that looked for a terminator would run on into that text.
    std::memset(file.definition().char_charset_label, 'x', kLabelSize);
    std::strcpy(file.definition().nchar_collation_label, "the next field");
    file.Write(path);

    a_headpage_info hdi;
    EXPECT_EQ(OpenDB(path, hdi).get_code(), c.expected) << &c - cases;
    EXPECT_EQ(hdi.file && hdi.ts, c.expected == FILE_OKAY);
    // The label is expected in the failing cases as well, so it has to be filled in before the
    // page is refused.
    EXPECT_EQ(hdi.db_charset_label, std::string(kLabelSize, 'x'));
  }
}

TEST_F(DbFile, WritingLeavesTheCallersPageClearAndReadingNoticesDamage) {
  SampleFile({.algorithm = cipher_id::kAes128, .key = "key"}).Write(path);
  EXPECT_EQ(GetPageSizeFromDB(path, nullptr, "key"), 1024u);
  a_headpage_info hdi;
  ASSERT_TRUE(OpenDB(path, hdi, {.encryption_key = "key", .access = O_RDWR}).is_okay());

  PageBuffer page(1024), back(1024);
  FormatPage(page, {3, kMainFile}, BLOB_PAGE);
  std::memcpy(&page[500], "in the clear", 12);
  ASSERT_TRUE(WriteDBPage(hdi, page, 3, nullptr));
  EXPECT_THAT(test::ReadFile(path), Not(HasSubstr("in the clear")));
  ASSERT_TRUE(ReadDBPage(hdi, back, 3, nullptr));
  // The comparison also proves that WriteDBPage enciphered a copy: had it worked in place, page
  // would no longer hold the clear text. The last four of the 1024 bytes are left out.
  EXPECT_EQ(AsText(back).substr(0, 1020), AsText(page).substr(0, 1020));

  // Page 3 was written behind a gap, so page 2 reads as zeros, while page 4 lies behind the end of
  // the file.
  EXPECT_FALSE(ReadDBPage(hdi, back, 2, errors.callback())) << "a hole";
  EXPECT_FALSE(ReadDBPage(hdi, back, 4, errors.callback()));

  // Without the key nothing may reach the file, least of all in the clear.
  ASSERT_TRUE(OpenDB(path, hdi, {.encrypt_info = ENCRYPT_INIT_NONE, .access = O_RDWR}).is_okay());
  EXPECT_FALSE(WriteDBPage(hdi, page, 3, errors.callback()));
  EXPECT_THAT(errors.messages(), testing::ElementsAre(HasSubstr("Page 2"), HasSubstr("ends before"),
                                                      HasSubstr("not written")));
}

TEST_F(DbFile, TheEndOfALog) {
  constexpr a_redo_pos kBegin = 5'000'000'000;
  // Pages have 1024 bytes, and the first one counts in total. With 1020, 50, 20, 20 the last page
  // above 20 is page 2, so the end is kBegin + 2 * 1024 + 50. If no page is above 20, used is 0
  // and the end is kBegin + 20. Values below 20 or above 1020 make the search fail, with used
  // equal to total and an end of 0.
  const struct {
    std::vector<a_page_offset> free;
    a_physical_page recorded_size;
    bool found;
    a_physical_page total, used;
    a_redo_pos end;
  } cases[] = {
      {{1020, 50, 20, 20}, 0, true, 5, 2, kBegin + 2048 + 50},
      {{1020, 1020}, 0, true, 3, 2, kBegin + 2048 + 1020},
      {{20, 20}, 0, true, 3, 0, kBegin + 20},
      {{50, 1021}, 0, false, 3, 3, 0},
      {{50, 19}, 0, false, 3, 3, 0},
      {{50, 60, 19}, 2, true, 2, 1, kBegin + 1024 + 50},
      {{50}, 9, false, 9, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    SampleFile log({.file_no = kLogFile, .algorithm = kOlderCipher});
    log.definition().redo_begin = kBegin;
    log.definition().last_known_dbspace_size = c.recorded_size;
    // Zero in the table means that no size is recorded and the file's length decides. A recorded
    // size of 2 hides the pages behind it, so their 60 and 19 do no harm; a size of 9 fails on a
    // file of two pages.
    if (c.recorded_size != 0) log.definition().options |= file_option::kRecordedSize;
    for (const auto free : c.free)
      MutablePageHead(log.AddPage(TRANSACTION_LOG_PAGE))._avail2 = free;
    log.Write(path);

    a_headpage_info hdi;
    ASSERT_TRUE(OpenDB(path, hdi).is_okay());
    LogExtent extent;
    EXPECT_EQ(GetLogFileInfo(hdi, extent), c.found);
    EXPECT_EQ(extent.total_pages, c.total);
    EXPECT_EQ(extent.used_pages, c.used);
    EXPECT_EQ(extent.end_pos, c.end);
  }

  SampleFile log({.file_no = kLogFile});
  // The page lies at place 1 but calls itself 8, so it cannot belong here.
  MutablePageHead(log.AddPage(TRANSACTION_LOG_PAGE))._page_no = 8;
  log.Write(path);
  a_headpage_info hdi;
  LogExtent extent;
  EXPECT_TRUE(OpenDB(path, hdi).is_okay() && !GetLogFileInfo(hdi, extent)) << "a foreign page";
  EXPECT_FALSE(GetLogFilenamesFromDB(path, nullptr, /*allow_log=*/false));
}

TEST_F(DbFile, TheOlderLibraryIsLoadedWhileAnyFileUsesIt) {
  // Looks for the library in the memory map of this process, which shows whether it is loaded at
  // this moment.
  const auto loaded = [] {
    return test::ReadFile("/proc/self/maps").find("libpagefmtold.so") != std::string::npos;
  };
  SampleFile file;
  file.definition().SetCapabilities({capability::kStore9});
  file.Write(path);

  a_headpage_info first, second;
  // A file older than the oldest accepted version must be refused without leaving the library
  // loaded.
  EXPECT_EQ(OpenDB(path, first, {.oldest = STORE_VER_10}).get_code(), FILE_NO_DB);
  EXPECT_FALSE(loaded());
  ASSERT_TRUE(OpenDB(path, first).is_okay() && OpenDB(path, second).is_okay());
  // The second file still needs the library, so only the last close may unload it.
  CloseDB(first);
  EXPECT_TRUE(loaded());
  EXPECT_FALSE(DBIsDBLog(second));
  CloseDB(second);
  EXPECT_FALSE(loaded());
}

// Every page that a PageRunReader gives, and every failure it reports, must be what ReadPage
// gives at the same moment, whatever happens to the file behind the run that was read.
class PagesInRuns : public DbFile {
 protected:
  static constexpr size_t kSize = SampleFile::kPageSize;
  // The log is 50 pages longer than one run, so reading it to the end takes a second run that the
  // file cannot fill.
  static constexpr a_physical_page kRun = PageRunReader::kRunBytes / kSize;
  static constexpr a_physical_page kPages = kRun + 50;

  void SetUp() override {
    SampleFile log({.file_no = kLogFile});
    while (log.pages.size() < kPages) {
      const MutableByteView page = log.AddPage(TRANSACTION_LOG_PAGE);
      // Part of the head and a running count go into the body, so that a page taken from the wrong
      // place in a run would differ there too.
      std::memcpy(&page[100], &page[0], 8);
      page[200] = static_cast<uint8_t>(log.pages.size());
    }
    stored = log.Stored();
    test::WriteFile(path, stored);
    ASSERT_TRUE(OpenDB(path, hdi).is_okay());
  }

  // Reads the pages with both, in the order given.
  void Compare(std::initializer_list<a_physical_page> pages, a_physical_page limit) {
    for (const a_physical_page page_no : pages) {
      SCOPED_TRACE(page_no);
      // Both buffers start with the same filler, so that what a failed read leaves behind is
      // compared as well.
      PageBuffer alone(kSize, 0xee), ahead(kSize, 0xee);
      test::MessageRecorder alone_errors;
      // Cleared for each page, so the messages compared belong to that page alone. After Compare,
      // errors holds only those of the last page.
      errors.Clear();
      EXPECT_EQ(reader.Read(ahead, page_no, limit, errors.callback()),
                ReadPage(hdi, alone, page_no, alone_errors.callback()));
      EXPECT_EQ(ahead, alone);
      EXPECT_EQ(errors.messages(), alone_errors.messages());
    }
  }

  std::string stored;
  a_headpage_info hdi;
  // Constructed before SetUp opens the file, so the reader must look at hdi when it reads and not
  // at the start. It must stay declared after hdi.
  PageRunReader reader{hdi};
};

TEST_F(PagesInRuns, AcrossRunsAndBack) {
  // Three numbers more than there are pages, so reads behind the end are compared too.
  std::vector<a_physical_page> order(kPages + 3);
  std::iota(order.begin(), order.end(), 0);
  for (const a_physical_page page_no : order) Compare({page_no}, kPages - 1);
  Compare({kRun + 1, 3, kRun - 1, kRun, kPages - 1, 2}, kPages - 1);
  SCOPED_TRACE("a run longer than the file");
  Compare({kPages - 3, kPages - 2, kPages - 1, kPages}, kPages + 20);
}

TEST_F(PagesInRuns, AFileCutShortOrTornBehindTheRunRead) {
  Compare({0, 1}, kPages - 1);
  // Half of page kRun + 10 remains and the pages after it are gone, though the file was whole when
  // pages 0 and 1 were read.
  const size_t torn = (kRun + 10) * kSize + kSize / 2;
  test::WriteFile(path, stored.substr(0, torn));
  for (a_physical_page page_no = 2; page_no < kPages; ++page_no) Compare({page_no}, kPages - 1);
}

TEST_F(PagesInRuns, PagesFromTheLimitOnAreReadEachTime) {
  Compare({kPages - 3, kPages - 2, kPages - 1}, kPages - 2);
  // Changes the last two pages after they have been read and adds one more. Bytes kept from the
  // first reading would now differ from what ReadPage gives.
  stored[(kPages - 2) * kSize + 300] = 'x';
  stored[(kPages - 1) * kSize + 300] = 'y';
  stored += std::string(kSize, 'z');
  test::WriteFile(path, stored);
  Compare({kPages - 2, kPages - 1, kPages}, kPages - 2);
}

TEST_F(PagesInRuns, AReadThatFails) {
  // A descriptor open only for writing makes every read fail, whatever the rights of the user.
  hdi.file.reset(_posix_open(path, O_WRONLY));
  ASSERT_TRUE(hdi.file);
  Compare({0, 1, kRun + 1}, kPages - 1);
  EXPECT_THAT(errors.messages(), testing::ElementsAre(HasSubstr("Cannot read")));
}

class DeflatedStore : public QDToolSupport {
  using QDToolSupport::QDToolSupport;

  bool decompress_page(const a_dezudid_vars&, MutableByteView page, uint32_t, uint16_t size,
                       uint32_t) override {
    // The packed bytes lie at the start of the buffer that receives the result, and uncompress
    // needs source and target apart, hence the copy. length goes in as the room available.
    const PageBuffer packed(page.begin(), page.begin() + size);
    uLongf length = page.size();
    return uncompress(page.data(), &length, packed.data(), size) == Z_OK;
  }
};

TEST_F(DbFile, CompressedPagesAreFoundThroughTheirTable) {
  const std::string plain = SampleFile().Stored();
  PageBuffer packed(1024);
  uLongf length = packed.size();
  ASSERT_EQ(compress(packed.data(), &length, AsBytes(plain).data() + 1024, 1024), Z_OK);

  // Page 1 is sound, 2 longer than a page, 3 of negative length, and 4 cut off.
  const uint32_t start = 1024 + 5 * sizeof start, end = start + length, size = end + 2000;
  PageBuffer contents(plain.begin(), plain.begin() + 1024);
  ByteWriter writer(contents);
  // Five offsets bound four pages: the table starts at 1024 and takes 20 bytes, so page 1 starts
  // at 1044. Page 2 spans 2000 bytes, page 3 runs from size back to size - 1, and page 4 ends 9
  // bytes behind the file.
  for (const uint32_t offset : {start, end, size, size - 1, size + 9}) writer.Write(offset);
  writer.WriteBytes(ByteView(packed).first(length));
  // Pads with zeros up to size, so that the 2000 bytes of page 2 really exist and only their
  // number is wrong.
  contents.resize(size);
  test::WriteFile(path, AsText(contents));

  a_headpage_info hdi;
  ASSERT_TRUE(OpenDB(path, hdi, {.access = O_RDWR}).is_okay());
  // Puts the new object in place first and then releases the one it replaces. Both this and the
  // flag below must follow OpenDB, which fills hdi.
  std::exchange(hdi.ts, new DeflatedStore(hdi.qdtools.get()))->release();
  hdi.DB.IsCompressed = true;
  StoredLogNames names;
  EXPECT_EQ(hdi.ts->GetLogNames(hdi.first_page, hdi.DB, names), FILE_OKAY);
  EXPECT_EQ(names.mirror, "a.mlg");
  EXPECT_EQ(DefinitionPage(hdi.qdtools->ReadDBPage(0)).signature, kSignature) << "not compressed";
  for (const uint32_t page_no : {2, 3, 4, 9999}) {
    EXPECT_TRUE(hdi.qdtools->ReadDBPage(page_no).empty()) << page_no;
  }

  // Written in place, a page would destroy the table or the pages behind it.
  EXPECT_FALSE(WriteDBPage(hdi, names.page, 1, errors.callback()));
  EXPECT_EQ(test::ReadFile(path), AsText(contents));
  PageBuffer page(1024);
  EXPECT_FALSE(ReadDBPage(hdi, page, 2, errors.callback()));
  EXPECT_THAT(errors.messages(),
              testing::ElementsAre(HasSubstr("compressed"), HasSubstr("Page 2 of the file")));
}

}  // namespace
}  // namespace admintool
