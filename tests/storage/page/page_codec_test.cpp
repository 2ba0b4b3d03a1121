/*
 * Takes pages through DoEncrypt and DoDecrypt, which work in place, for several stored forms,
 * ciphers and page sizes. Open supplies the variables of a file and TextPage a page full of known
 * text, so a test can see whether the text is hidden and comes back. Other tests settle when a bad
 * checksum is let through and which table pages are refused. The last one fixes the bytes that the
 * older cipher produces.
 */
#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

#include "crypto/algorithm_tables.h"
#include "crypto/error.h"
#include "storage/page/legacy_cipher.h"
#include "storage/page/table_page.h"
#include "support/sample_file.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using capability::kChecksums, capability::kStore10, capability::kStore11,
    capability::kTrailingHeader;

constexpr std::string_view kSecret = "attack at dawn, ";

class PageCodec : public test::LibraryTest {
 protected:
  // Formats a first page, clears vars and then reads them back from that page, so a test works
  // with what someone opening the file would get. The capabilities must be set between the two
  // steps. The key is "key" even when the file has no cipher.
  static a_dezudid_vars Open(const DBCapabilities& capabilities, NewFile file = {},
                             size_t page_size = 1024) {
    PageBuffer first(page_size);
    a_dezudid_vars vars;
    file.key = "key";
    EXPECT_EQ(FormatDefinitionPage(first, file, vars), FILE_OKAY);
    MutableDefinitionPage(first).SetCapabilities(capabilities);
    vars = {};
    EXPECT_EQ(GetDBAttributesWithPageId(vars, DefinitionPage(first), {0, file.file_no}, "key"),
              FILE_OKAY);
    return vars;
  }

  PageBuffer TextPage(a_page_id id, size_t page_size = 1024) {
    PageBuffer page(page_size);
    FormatPage(page, id, BLOB_PAGE);
    // Repeats the 16 bytes of kSecret between head and foot, so that any longer stretch left clear
    // contains them whole.
    for (size_t i = kPageHeadSize; i < page_size - kPageFootSize; ++i) {
      page[i] = kSecret[i % kSecret.size()];
    }
    MutablePageHead(page)._msn = random_();
    MutablePageHead(page)._avail2 = random_();
    return page;
  }

  static bool Shows(ByteView page) { return AsText(page).find(kSecret) != std::string_view::npos; }

  // The footer, and the bit that says that it is in use, belong to the stored form.
  static PageBuffer Contents(PageBuffer page) {
    MutablePageHead(page)._bits.is_checksum = 0;
    page.resize(page.size() - kPageFootSize);
    return page;
  }

 private:
  // The fixed seed gives the same pages on each run, so a failure can be repeated.
  std::mt19937 random_{1};
};

TEST_F(PageCodec, EveryFormAndCipherHidesAndRestoresAPage) {
  const DBCapabilities forms[] = {{kStore11, kChecksums},
                                  {kStore11},
                                  {kStore10, kChecksums},
                                  {kStore10},
                                  {kStore10, kTrailingHeader}};
  for (const DBCapabilities& form : forms) {
    for (const uint8_t algorithm :
         {kNoCipher, kOlderCipher, cipher_id::kAes128, cipher_id::kAes256}) {
      for (const size_t size : {1024, 32768}) {
        // This date takes the older cipher's key through the largest and the smallest number.
        const auto vars = Open(form, {.creation_date = 0x7FFFFFF8, .algorithm = algorithm}, size);
        for (a_physical_page number = 1; number <= 12; ++number) {
          SCOPED_TRACE(testing::Message() << &form - forms << ' ' << +algorithm << ' ' << number);
          const PageBuffer original = TextPage({number, 3}, size);
          PageBuffer page = original;
          ASSERT_TRUE(DoEncrypt(vars, page, number));
          ASSERT_EQ(Shows(page), algorithm == kNoCipher);
          // Without this option the codec may let a bad checksum pass on some pages, which would
          // hide an error here.
          ASSERT_TRUE(DoDecrypt(vars, page, number, {.verify_every_page = true}));
          ASSERT_TRUE(Contents(page) == Contents(original));
        }
      }
    }
  }
}

TEST_F(PageCodec, OutsideAnEncryptedFileOnlyMarkedPagesAreEnciphered) {
  const NewFile tables{.algorithm = cipher_id::kAes128, .scope = cipher_scope::kMarkedPages};
  // The third file uses the defaults of NewFile and not the scope of marked pages, yet a marked
  // page must be hidden there too.
  const a_dezudid_vars files[] = {Open({kStore11}, tables), Open({kStore10}, tables),
                                  Open({kStore11})};
  for (const a_dezudid_vars& vars : files) {
    for (const bool marked : {false, true}) {
      PageBuffer page = TextPage({7, 0});
      MutablePageHead(page)._bits.content_encrypted = marked;
      const PageBuffer original = page;
      ASSERT_TRUE(DoEncrypt(vars, page, 7));
      EXPECT_EQ(Shows(page), !marked);
      ASSERT_TRUE(DoDecrypt(vars, page, 7));
      EXPECT_TRUE(page == original);
    }
  }

  // None of these could be read back.
  const a_dezudid_vars unfit[] = {Open({kStore10}), Open({kStore10, kTrailingHeader}, tables),
                                  Open({kStore10}, {.algorithm = kOlderCipher})};
  for (const a_dezudid_vars& vars : unfit) {
    PageBuffer page = TextPage({7, 0});
    MutablePageHead(page)._bits.content_encrypted = 1;
    EXPECT_FALSE(DoEncrypt(vars, page, 7));
  }
}

TEST_F(PageCodec, WhichPagesMayHaveABadChecksum) {
  // Neighbouring cases differ in little. In the main file of a kStore10 database page 5 passes
  // with date 2 but not with date 1, and with date 2 it fails again in file 1.
  const struct {
    unsigned store;
    a_file_id file;
    uint32_t creation_date;
    a_physical_page page_no;
    bool passes;
  } cases[] = {
      {kStore11, kMainFile, 1, 4, false}, {kStore11, kMainFile, 1, 5, true},
      {kStore11, kMainFile, 1, 0, true},  {kStore11, kLogFile, 2, 5, false},
      {kStore10, kMainFile, 2, 5, true},  {kStore10, kMainFile, 1, 5, false},
      {kStore10, 1, 2, 5, false},         {kStore10, kLogFile, 2, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const auto vars = Open({c.store, kChecksums}, {c.file, c.creation_date});
    PageBuffer damaged = TextPage({c.page_no, c.file});
    ASSERT_TRUE(DoEncrypt(vars, damaged, c.page_no));
    // One bit is flipped after the checksum has been formed, so the two no longer agree.
    damaged[900] ^= 1;

    PageBuffer page = damaged;
    EXPECT_EQ(DoDecrypt(vars, page, c.page_no), c.passes);
    // The first call changed page in place, so the second has to start again from the damaged
    // bytes.
    page = damaged;
    EXPECT_FALSE(
        DoDecrypt(vars, page, c.page_no, {.avoid_torn_page = true, .verify_every_page = true}));
    // TextPage draws _msn from a generator of 32 bits, so a larger value would mean that the page
    // was left in its stored layout after the failure.
    EXPECT_LE(PageHead(page)._msn, UINT32_MAX) << "not in working form";
  }
}

TEST_F(PageCodec, WithoutTheCapabilityAPageSaysWhetherItHasAChecksum) {
  // Only the writer changes its settings later. The reader keeps its own, so it must learn from
  // the page itself whether there is a checksum.
  a_dezudid_vars writer = Open({kStore11});
  const a_dezudid_vars reader = Open({kStore11});
  const auto damage_is_noticed = [&](bool always) {
    PageBuffer page = TextPage({2, 0});
    MutablePageHead(page)._bits.checksum = always;
    MutablePageHead(page)._bits.is_checksum = 1;  // left over from an earlier write
    EXPECT_TRUE(DoEncrypt(writer, page, 2));
    // The undamaged copy must pass first; otherwise a failure on the damaged page would prove
    // nothing.
    PageBuffer copy = page;
    EXPECT_TRUE(DoDecrypt(reader, copy, 2));
    page[100] ^= 1;
    return !DoDecrypt(reader, page, 2);
  };
  EXPECT_FALSE(damage_is_noticed(false));
  EXPECT_TRUE(damage_is_noticed(true));
  writer.SetTemporaryChecksums(true);
  EXPECT_TRUE(damage_is_noticed(false));
}

TEST_F(PageCodec, TheOlderFormNarrowsItsSequenceNumber) {
  const auto vars = Open({kStore10});
  PageBuffer page = TextPage({2, 0});
  // Only the lower 32 bits survive, which leaves 7.
  MutablePageHead(page)._msn = 0xFFFFFFFF00000007;
  ASSERT_TRUE(DoEncrypt(vars, page, 2) && DoDecrypt(vars, page, 2));
  EXPECT_EQ(PageHead(page)._msn, 7u);
}

TEST_F(PageCodec, InconsistentTablePagesAreNeitherWrittenNorRead) {
  const auto vars = Open({kStore11});
  // Twice 496 is 992, so the first case lies just on the limit and 497 is one too many. A free
  // value of 993 is refused even with one row. A first row at 1004 is not noticed on writing, only
  // on reading.
  const struct {
    uint16_t free, count, first_row;
    bool written, read;
  } cases[] = {{992, 496, 1003, true, true},
               {993, 1, 0, false, false},
               {992, 497, 0, false, false},
               {992, 1, 1004, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    PageBuffer page(1024);
    FormatPage(page, {2, 0}, TABLE_PAGE);
    StoreLittle(&page[20], c.free);
    StoreLittle(&page[22], c.count);
    StoreLittle(&page[28], c.first_row);
    PageBuffer copy = page;
    EXPECT_EQ(DoEncrypt(vars, copy, 2), c.written);
    // FixUp = false lets an inconsistent page through, which is the only way here to give
    // DoDecrypt one to refuse.
    ASSERT_TRUE(DoEncrypt(vars, page, 2, {.FixUp = false}));
    EXPECT_EQ(DoDecrypt(vars, page, 2), c.read);
  }
}

TEST(LegacyCipher, TheNegatedKeyUndoesItAndTheOutputIsFileFormat) {
  PageBuffer original(12);
  std::iota(original.begin(), original.end(), 0);
  for (const int32_t key : {0, 1, -5, INT32_MAX, INT32_MIN}) {
    PageBuffer bytes = original;
    do_legacy_encrypt(bytes, 2, 1, key);
    EXPECT_EQ(bytes == original, key == 0);
    // The negation is done unsigned because -INT32_MIN overflows. It wraps to INT32_MIN again,
    // which therefore has to undo itself.
    do_legacy_encrypt(bytes, 2, 1, static_cast<int32_t>(0 - static_cast<uint32_t>(key)));
    EXPECT_EQ(bytes, original);
  }
  do_legacy_encrypt(original, 2, 1, 12345);
  // Fixed bytes are needed because the round trip above would still succeed if both directions
  // changed alike, while existing files would become unreadable. The first two bytes and the last
  // come out unchanged.
  EXPECT_EQ(original, (PageBuffer{0, 1, 24, 248, 156, 173, 204, 229, 171, 175, 128, 11}));
}

}  // namespace
}  // namespace admintool
