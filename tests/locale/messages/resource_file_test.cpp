/*
 * Looks up texts by id in resource images that ResourceImage builds in memory, over several index
 * shapes, and then in images that are damaged, cut short or altered byte by byte. Text does the
 * lookups and checks the terminator on the way. The last tests cover opening by path and the
 * choice of a file name.
 */
#include "locale/messages/resource_file.h"

#include <gtest/gtest.h>

#include "locale/charset/ut_locale.h"
#include "resource_image.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using namespace test;

// The ids reach up to 65535, the end of the 16-bit range. The texts of 5000 and 8643 supply the
// version 160 and the charset that the first test expects.
const Texts kTexts = {{1, "first"},
                      {4464, "middle"},
                      {5000, "160 or so"},
                      {8643, "charset=windows-1252;language=en"},
                      {65535, "last"}};

// The buffer starts full of '#', which shows that a found text gets its terminator and that a
// failed lookup leaves the first byte alone.
std::string Text(const UTResFile& file, uint32_t id, size_t size = 256) {
  std::vector<char> buffer(size, '#');
  const size_t length = file.GetString(id, buffer);
  EXPECT_EQ(buffer[length], length ? '\0' : '#');
  return {buffer.data(), length};
}

TEST(ResourceFile, FindsTextsThroughEveryShapeOfIndex) {
  for (const LevelBits levels : {LevelBits{4, 4, 4, 4}, {8, 8}, {16}, {1, 12, 3}}) {
    const auto image = ResourceImage(kTexts, levels);
    UTQDResFile file;
    ASSERT_TRUE(file.Open(image));
    for (const auto& [id, text] : kTexts) EXPECT_EQ(Text(file, id), text);
    EXPECT_EQ(Text(file, 2), "");
    EXPECT_EQ(Text(file, 30000), "");
    // 70000 is 65536 + 4464, so only the low 16 bits of the id count.
    EXPECT_EQ(Text(file, 70000), "middle");
    EXPECT_EQ(Text(file, 4464, 4), "mid");
    EXPECT_EQ(file.GetString(1, {}), 0u);
    EXPECT_EQ(file.GetVersion(), 160u);
    EXPECT_EQ(file.GetSrcCharset(), CharsetById(CharsetId::kWindows1252));
  }
}

TEST(ResourceFile, LevelsEndAtTheFirstZero) {
  // Only the first 8 bits index here, so 0x1200 and 0x12FF share slot 0x12.
  const auto image = ResourceImage({{0x1200, "page"}}, {8, 0, 8, 0});
  UTQDResFile file;
  ASSERT_TRUE(file.Open(image));
  EXPECT_EQ(Text(file, 0x12FF), "page");
  EXPECT_EQ(file.GetVersion(), 0u);
  EXPECT_EQ(file.GetSrcCharset(), nullptr);
}

TEST(ResourceFile, ABadHeaderLeavesItClosed) {
  const auto good = ResourceImage(kTexts);
  // Offsets and little-endian values that spoil one header field each, among them the two marks
  // with their bytes reversed, level bits that add up to 15 and 17, and a first index that starts
  // at the end of the image.
  const std::pair<size_t, uint32_t> kDamage[] = {{0, 0x5245534F},  {4, 0x78563412},
                                                 {8, 1},           {12, 0x03040404},
                                                 {12, 0x05040404}, {16, good.size()}};
  for (const auto& [offset, value] : kDamage) {
    auto bad = good;
    StoreLittle(&bad[offset], value);
    UTQDResFile file;
    // A good image is open first, so the failed Open must also drop what was there before.
    ASSERT_TRUE(file.Open(good));
    EXPECT_FALSE(file.Open(bad)) << offset;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Text(file, 1), "");
  }
}

// Each image is a heap block of its exact size, so the address sanitizer sees any stray read.
TEST(ResourceFile, CutOrChangedFilesAreReadWithinBounds) {
  const auto good = ResourceImage(kTexts);
  for (size_t position = 0; position < good.size(); ++position) {
    UTQDResFile file;
    const std::vector<uint8_t> cut(good.begin(), good.begin() + position);
    // The header alone, 20 bytes, is refused; 21 bytes open although the index is cut, and the
    // lookups must cope.
    EXPECT_EQ(file.Open(cut), position > kResourceHeaderSize);
    for (const auto& [id, text] : kTexts) {
      const std::string found = Text(file, id);
      EXPECT_TRUE(found.empty() || found == text) << position;
    }

    // A changed byte may lead to another text, so the texts found are not compared.
    for (const uint8_t bits : {0x01, 0x10, 0xFF}) {
      auto changed = good;
      changed[position] ^= bits;
      file.Open(changed);
      for (const auto& entry : kTexts) Text(file, entry.first);
    }
  }
}

TEST(ResourceFile, OpensOnlyRealFiles) {
  const TempDir dir;
  WriteFile(dir / "good", AsText(ResourceImage(kTexts)));
  WriteFile(dir / "empty", "");
  UTQDResFile file;
  ASSERT_TRUE(file.Open(dir / "good"));
  EXPECT_EQ(Text(file, 1), "first");
  for (const char* name : {"empty", "missing", "."}) {
    EXPECT_FALSE(file.Open(dir / name)) << name;
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST(ResourceFile, NameFollowsLanguageAndSystemCharset) {
  const struct {
    const char* language;
    const char* charset;
    bool vq;
    const char* name;
  } kCases[] = {
      {"ja", "EUC-JP", false, "ridoja16_eucjis.res"},
      {"ja", "Windows-31J", false, "ridoja16_sjis.res"},
      {"ja", "Shift_JIS", false, "ridoja16_sjis.res"},
      {"ja", "GBK", false, "ridoja16_utf8.res"},
      {"zh", "GBK", false, "ridozh16_cp936.res"},
      {"zh", "GB2312", false, "ridozh16_eucgb.res"},
      {"fr", "ISO-8859-1", false, "ridofr16_iso_1.res"},
      {"de", "UTF-8", true, "ridode_vq16_utf8.res"},
      {"es", "ISO-8859-1", false, "ridoes16.res"},
  };
  // GBK has a name of its own for zh but falls back to utf8 for ja.
  for (const auto& [language, charset, vq, name] : kCases) {
    const ScopedEnv system_charset("VQCHARSET", charset);
    EXPECT_EQ(UTQDResFile::GetResourceFileBaseName(language, vq), name);
  }
}

}  // namespace
}  // namespace admintool
