/*
 * Looks up the table for a pair of single-byte sets in the conversion file. The matrix offset and
 * a version text come first, then the list of set labels, and the matrix entry for the pair gives
 * the offset of its table. One ByteReader goes through these in order, and the installed-file form
 * copies the result out while the file is still mapped.
 */
#include "locale/charset/conversion_file.h"

#include <algorithm>
#include <optional>

#include "base/files/memory_map.h"
#include "locale/charset/ut_locale.h"
#include "locale/install/search.h"

namespace admintool {
namespace {

constexpr uint32_t kValidEntryBits = 0xC0000000;

std::string_view ReadCountedText(ByteReader& reader) {
  return reader.ReadText(reader.Read<uint8_t>());
}

// Reads the list of character sets and gives the pair's place in the matrix.
std::optional<uint32_t> ReadMatrixIndex(ByteReader& reader, const CharsetInfo* dest,
                                        const CharsetInfo* src) {
  const uint32_t count = reader.Read<uint32_t>();
  std::optional<uint32_t> row, column;
  for (uint32_t index = 0; index < count && reader.ok(); ++index) {
    const CharsetInfo* charset = UTLocale::GetCharsetInfoFromLabel(ReadCountedText(reader));
    // An unknown label still takes up its index, or later rows and columns would shift.
    if (!charset) continue;
    if (charset == src) row = index;
    if (charset == dest) column = index;
    // Rows are sources, columns destinations: with 100 sets, source 3 and destination 5 give 3 *
    // 100 + 5 = 305, an entry 1220 bytes into the matrix.
    if (row && column) return *row * count + *column;
  }
  return std::nullopt;
}

}  // namespace

ByteView FindConversionFileTable(ByteView file, const CharsetInfo* dest, const CharsetInfo* src) {
  ByteReader reader(file);
  const uint32_t matrix_offset = reader.Read<uint32_t>();
  if (ReadCountedText(reader).find("version=2;") == std::string_view::npos) return {};
  const std::optional<uint32_t> index = ReadMatrixIndex(reader, dest, src);
  if (!index) return {};

  reader.Seek(matrix_offset + *index * sizeof(uint32_t));
  const uint32_t entry = reader.Read<uint32_t>();
  // Either of the top two bits marks a table as present, and the other 30 are its offset:
  // 0x40001000 leads to 0x1000.
  if (!(entry & kValidEntryBits)) return {};
  reader.Seek(entry & ~kValidEntryBits);
  return reader.ReadBytes(kAsciiValues);
}

bool read_cvf_conversion_table(std::span<uint8_t, kAsciiValues> upper128, const CharsetInfo* dest,
                               const CharsetInfo* src) {
  const std::string path = LS_QualifyQuenFile(kResourceFile, "quen.cvf");
  if (path.empty()) return false;
  const std::optional<MappedFile> file = MappedFile::Open(path);
  if (!file) return false;
  const ByteView table = FindConversionFileTable(file->bytes(), dest, src);
  // An empty table copies nothing, so `upper128` keeps its contents on failure.
  std::ranges::copy(table, upper128.begin());
  return !table.empty();
}

}  // namespace admintool
