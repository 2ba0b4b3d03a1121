/*
 * Looks up the tables that turn bytes of one single-byte character set into bytes of another, and
 * the maps from such sets to UTF-16. A small conversion file is built in memory, put into a bare
 * installation as res/quen.cvf and reached through a UTLocale, which turns to ICU when the file
 * does not serve. The byte 0xE9 tells the two sources apart, since the file gives '#' for it. A
 * UTLocale remembers a failed lookup, so a changed installation needs a new one.
 */
#include "locale/charset/conversion_tables.h"

#include <gtest/gtest.h>

#include <thread>

#include "fixtures.h"
#include "locale/charset/conversion_file.h"
#include "support/faults.h"

namespace admintool::test {
namespace {

// Names three character sets and one stranger. Its only table, from windows-1252 to IBM850, turns
// every byte into '#'.
std::string ConversionFile(std::string_view header = "made=test;version=2;",
                           uint32_t valid_bits = 0x40000000) {
  std::vector<uint8_t> file;
  ByteWriter writer(file);
  // One byte holds the length, so a text can have at most 255 bytes.
  const auto write_text = [&](std::string_view text) {
    writer.Write<uint8_t>(text.size());
    writer.WriteText(text);
  };
  // Holds the place for the offset of the entries, which is filled in once the names are written.
  writer.Write<uint32_t>(0);
  write_text(header);
  writer.Write<uint32_t>(4);
  for (const char* name : {"stranger", "cp850", "Windows_1252", "latin1"}) write_text(name);

  writer.Overwrite<uint32_t>(0, writer.position());
  // The table starts right behind the 16 entries, 64 bytes further on.
  const uint32_t table_offset = writer.position() + 4 * 4 * sizeof(uint32_t);
  for (int entry = 0; entry < 4 * 4; ++entry) {
    // Entries go by source times 4 plus destination: 2 * 4 + 1 is Windows_1252 to cp850. The
    // others carry the same offset without a valid bit and must not be used.
    writer.Write<uint32_t>(table_offset | (entry == 2 * 4 + 1 ? valid_bits : 0));
  }
  // The 128 bytes stand for 0x80 to 0xFF; ASCII is not stored.
  writer.WriteText(std::string(128, '#'));
  return std::string(AsText(file));
}

int ImageOfEAcute(const UTLocale& locale, const char* dest, const char* src,
                  bool allow_cvf = true) {
  const ConversionTable* table = locale.GetConversionTable(Charset(dest), Charset(src), allow_cvf);
  // -1 is no byte value, so it cannot be mistaken for an image.
  return table ? table->map()[0xE9] : -1;
}

TEST(ConversionTables, TheFileComesBeforeIcu) {
  // Either valid bit will do. A refused file, such as one with version 21 or without a valid bit,
  // leaves the answer to ICU, which gives 0x82.
  const struct {
    std::string file;
    bool allow_cvf;
    int image;
  } cases[] = {
      {ConversionFile(), true, '#'},
      {ConversionFile("version=2;", 0x80000000), true, '#'},
      {ConversionFile(), false, 0x82},
      {ConversionFile("version=21;"), true, 0x82},
      {ConversionFile("version=2;", 0), true, 0x82},
      {"", true, 0x82},
  };
  for (const auto& [file, allow_cvf, image] : cases) {
    const UTLocale locale;
    BareInstallation installation;
    installation.Add("res/quen.cvf", file);
    EXPECT_EQ(ImageOfEAcute(locale, "cp850", "cp1252", allow_cvf), image);
    // The file does not serve these three pairs: two entries lack a valid bit, and it does not
    // name the Mac set.
    EXPECT_EQ(ImageOfEAcute(locale, "latin1", "cp1252"), 0xE9);
    EXPECT_EQ(ImageOfEAcute(locale, "cp1252", "cp850"), 0xDA);
    EXPECT_EQ(ImageOfEAcute(locale, "mac", "cp1252"), 0x8E);
  }
}

TEST(ConversionTables, AFailureIsRememberedAndTheFileServesWithoutIcu) {
  BareInstallation installation;
  const UTLocale early;
  EXPECT_EQ(ImageOfEAcute(early, "cp850", "cp1252"), -1);
  installation.Add("res/quen.cvf", ConversionFile());
  EXPECT_EQ(ImageOfEAcute(early, "cp850", "cp1252"), -1);

  const UTLocale late;
  CharsetConverter converter(&late, Charset("cp850"), Charset("cp1252"));
  std::string text;
  converter.Convert(text, "caf\xE9");
  EXPECT_TRUE(converter.is_supported());
  EXPECT_EQ(text, "caf#");
}

TEST(ConversionTables, ADamagedFileGivesAWholeTableOrNone) {
  const std::string file = ConversionFile();
  const auto table_size = [](ByteView bytes) {
    // An exact copy, so that a read past the end leaves the allocation, where a memory checker can
    // notice it.
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    return FindConversionFileTable(exact, Charset("cp850"), Charset("cp1252")).size();
  };
  for (size_t position = 0; position < file.size(); ++position) {
    EXPECT_EQ(table_size(AsBytes(file).first(position)), 0u);
    std::string damaged = file;
    damaged[position] ^= 0xFF;
    // A flipped byte inside the table itself goes unnoticed and leaves all 128 bytes; elsewhere it
    // may cost the whole table.
    EXPECT_EQ(table_size(AsBytes(damaged)) % 128, 0u);
  }
}

TEST(ConversionTables, EverySingleBytePairHasOneAndThreadsShareIt) {
  const UTLocale locale;
  const auto collect = [&](std::vector<const void*>& tables) {
    for (const CharsetInfo& src : AllCharsets()) {
      tables.push_back(locale.FindOrLoadSBCSToUTF16(&src));
      EXPECT_EQ(tables.back() == nullptr, src.is_mbcs());
      for (const CharsetInfo& dest : AllCharsets()) {
        tables.push_back(locale.GetConversionTable(&dest, &src));
        // A set paired with itself needs no table and gets none.
        EXPECT_EQ(tables.back() == nullptr, src.is_mbcs() || dest.is_mbcs() || &src == &dest)
            << src.orv_label() << " to " << dest.orv_label();
      }
    }
  };
  std::vector<const void*> ours, theirs;
  std::thread other(collect, std::ref(theirs));
  collect(ours);
  other.join();
  // The pointers are compared, not the contents, so both threads must have been given the same
  // objects.
  EXPECT_EQ(ours, theirs);
}

TEST(ConversionTables, AMapIsTriedAgainAfterMemoryRanOut) {
  const UTLocale locale;
  const CharsetInfo* charset = Charset("cp1252");
  {
    const AllocationFault fault(1);
    // Unlike a missing table, a failed allocation is not remembered, so the call after this block
    // succeeds.
    EXPECT_EQ(locale.FindOrLoadSBCSToUTF16(charset), nullptr);
  }
  const char16_t* map = locale.FindOrLoadSBCSToUTF16(charset);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[0x7F], 0x7F);
  EXPECT_EQ(map[0x80], u'€');

  std::array<char16_t, kAsciiValues> upper;
  EXPECT_FALSE(locale.icu_generate_unicode_map_upper128(upper, Charset("GBK")));
}

}  // namespace
}  // namespace admintool::test
