/*
 * Sends rows through the output chain to a file and back through DataFileReader, in plain,
 * compressed, encrypted and combined encodings, so that writer and reader are tested against each
 * other. Separate tests pin the bytes of the header record and the text that RowWriter gives for
 * fields. The last two tests hold RowWriter against itself: a value passed in one call must give
 * the same text as the same value passed in pieces. Both sides there write to strings, so no file
 * is involved.
 */
#include <gtest/gtest.h>

#include "base/streams/memory_streams.h"
#include "locale/charset/ut_locale.h"
#include "storage/data_file/extended_header.h"
#include "storage/data_file/input_chain.h"
#include "storage/data_file/output_chain.h"
#include "storage/data_file/row_writer.h"
#include "support/started_library.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using namespace std::string_literals;
using Outcome = DataFileReader::Outcome;

class DataFileTest : public test::LibraryTest {
 protected:
  // False if the chain reports a failure.
  static bool Write(const std::string& path, const DataFileEncoding& encoding,
                    std::string_view rows) {
    // Mode 0600 matters only when the file is new; O_TRUNC lets one path serve many writes without
    // leftovers of a longer file.
    auto file = std::make_unique<PosixOStream>();
    EXPECT_TRUE(file->open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    StreamHolder streams;
    DBQDCIError err;
    UTOStream* output = CreateOutputStream(std::move(file), encoding, streams, err);
    if (output != nullptr) output->put(rows);
    // close() stands first so that it runs even when no chain was built. The result of put is not
    // looked at, so a failed write has to show up here.
    return streams.close() && output != nullptr;
  }

  std::string Encoded(const DataFileEncoding& encoding, std::string_view rows) {
    EXPECT_TRUE(Write(path_, encoding, rows));
    return test::ReadFile(path_);
  }

  // When Open gives anything but kOk, that outcome is returned and nothing is appended to rows.
  static Outcome Read(std::string_view bytes, std::optional<std::string_view> key,
                      std::string& rows) {
    UTBufIStream file(bytes);
    DataFileReader reader(file);
    DBQDCIError err;
    const Outcome outcome = reader.Open(key, err);
    if (outcome != Outcome::kOk) return outcome;
    StringOStream output(rows);
    reader.rows().safe_append_to(output);
    // Asked only after the rows have been drained, because a cut behind the part that Open reads
    // shows up only while they are read.
    return reader.is_damaged() ? Outcome::kDamaged : Outcome::kOk;
  }

  test::TempDir directory_;
  const std::string path_ = directory_ / "rows.dat";
};

// The plain encoding must stay first, since the test of cut files skips it with subspan(1).
// Encodings with a key must use "key", which the tests pass when they read.
const DataFileEncoding kEncodings[] = {
    {},
    {.compress = true},
    {.key = "key", .chunk_size = 2048},
    {.compress = true, .key = "key", .algorithm = "AES256", .chunk_size = 4096},
};

TEST_F(DataFileTest, RowsComeBackInEveryEncoding) {
  std::string many;
  // The last row is '237562081' and all rows together take about 346,000 bytes, many times the
  // chunk sizes of 2048 and 4096, so chunk borders fall within the data.
  for (int i = 0; i < 30000; ++i) many += "'" + std::to_string(i * 7919) + "'\n";
  for (const DataFileEncoding& encoding : kEncodings) {
    for (const std::string& rows : {""s, "'1'\n"s, many}) {
      std::string read;
      // The key is passed for files without encryption too, where it must not disturb the reading.
      EXPECT_EQ(Read(Encoded(encoding, rows), "key", read), Outcome::kOk);
      EXPECT_EQ(read, rows);
    }
    // /dev/full can be opened, but every write to it fails for lack of space, so the failure has
    // to travel through the whole chain.
    EXPECT_FALSE(Write("/dev/full", encoding, "'1'\n"));
  }
}

TEST_F(DataFileTest, WrongKeysAndCutFilesAreNoticed) {
  for (const DataFileEncoding& encoding : std::span(kEncodings).subspan(1)) {
    const std::string bytes = Encoded(encoding, "'some row'\n");
    std::string rows;
    EXPECT_EQ(Read(bytes.substr(0, 20), "key", rows), Outcome::kDamaged);
    // The smallest possible loss, a single byte at the end, must be noticed as well as a cut near
    // the start.
    EXPECT_EQ(Read(bytes.substr(0, bytes.size() - 1), "key", rows), Outcome::kDamaged);
    if (!encoding.key) continue;
    EXPECT_EQ(Read(bytes, "kez", rows), Outcome::kWrongKey);
    EXPECT_EQ(Read(bytes, std::nullopt, rows), Outcome::kKeyMissing);
  }
  EXPECT_FALSE(Write(path_, {.key = "key", .algorithm = "unheard", .chunk_size = 2048}, ""));
}

TEST_F(DataFileTest, HeaderHasItsLayoutAndACloneIsIndependent) {
  std::string bytes;
  StringOStream output(bytes);
  ASSERT_TRUE(ExtUnloadHdr().writeToStream(output));
  // The s suffix keeps the zero bytes; as a C string the literal would end after \x25. The record
  // has 12 + 25 = 37 bytes.
  EXPECT_EQ(bytes, "\x25\0\0\0\x07\x30\x04\x28\x09\x06\x05\x31"s + std::string(25, '\0'));

  an_ext_unload_hdr record;
  std::memcpy(&record, bytes.data(), sizeof record);
  ExtUnloadHdr hdr(&record);
  // From here on hdr works on a copy of its own, so the next change must not reach record, whose
  // field is still zero.
  hdr.clone();
  hdr.setEncryptionAlgorithm(0xEE);
  EXPECT_EQ(record.encryption_algorithm, 0);
  DBQDCIError err;
  EXPECT_FALSE(hdr.setEncryptionKey("key", QDCIEnv, err));
  EXPECT_FALSE(hdr.isKeyValid());
}

TEST_F(DataFileTest, FieldsAreEscaped) {
  std::string text;
  StringOStream output(text);
  // Null writes nothing between the commas, while an empty text or binary value writes '', which
  // keeps the two apart. With '!' as escape character a quote is doubled, '!' becomes '!!', and
  // the backslash passes as it is. The second row has one null field and so is an empty line.
  RowWriter row(output, '!', UTLocale::UTF8());
  row.Null();
  row.Text("");
  row.Text("\n'!\\");
  row.Binary("");
  row.Binary("\x01\xAB");
  row.Text("\xE2\x82\xAC \xE2");
  row.EndRow();
  row.Null();
  row.EndRow();
  EXPECT_EQ(text, ",'','!x0A''!!\\','',0x01AB,'\xE2\x82\xAC !xE2'\n\n");
}

// Each byte that needs care, characters of two to four bytes, characters escaped whole for a byte
// in them, and characters that the end of the value cuts short.
TEST_F(DataFileTest, ALongValueIsTheSameWhereverItIsCut) {
  // In the first case \xE2 announces three bytes, but a quote and a b follow, so all three are
  // escaped, the harmless b as \x62. Within R"(...)" a sequence such as \x0A is four characters of
  // output; in the ordinary literals \xC3 is one byte.
  const struct {
    std::string value;
    std::string text;
  } kCases[] = {
      {"a\xE2\x82\xAC\xF0\x9F\x98\x80\xE2'b\xC3\xA9\xF0\x9F",
       "'a\xE2\x82\xAC\xF0\x9F\x98\x80\\xE2\\x27\\x62\xC3\xA9\\xF0\x9F'"},
      {"\\'\n\x01\x1F\x7F "s + '\0' + "x\xC3\\\xE2\x82\n\xF0\x9F\x98'",
       R"('\\''\x0A\x01\x1F)"
       "\x7F "
       R"(\x00x)"
       "\xC3"
       R"(\\\xE2\x82\x0A\xF0\x9F\x98\x27')"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xE2\x82\xAC",
       "'\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xE2\x82\xAC'"},
      {"\xE2\x82", "'\\xE2\x82'"},
  };
  for (const auto& [value, text] : kCases) {
    for (const bool binary : {false, true}) {
      std::string whole;
      StringOStream whole_output(whole);
      RowWriter reference(whole_output, '\\', UTLocale::UTF8());
      binary ? reference.Binary(value) : reference.Text(value);
      // The table holds texts only; binary values are compared just between whole and pieced.
      if (!binary) {
        EXPECT_EQ(whole, text);
      }

      // The first cut falls after size bytes, so over the loop every inner position is a cut. The
      // last piece may be shorter, as substr stops at the end.
      for (size_t size = 1; size < value.size(); ++size) {
        std::string pieced;
        StringOStream output(pieced);
        RowWriter row(output, '\\', UTLocale::UTF8());
        row.StartLongValue(value.substr(0, size), binary);
        for (size_t at = size; at < value.size(); at += size) {
          row.ContinueLongValue(value.substr(at, size));
        }
        row.EndLongValue();
        EXPECT_EQ(pieced, whole) << size;
      }
    }
  }
}

// Text is scanned in long runs, while a piece of one byte is judged byte by byte: both must write
// the same for every byte at every place in a word, alone or followed by a byte that a character
// could shield, in character sets of one, two and up to four bytes, with either escape character.
TEST_F(DataFileTest, EveryByteIsEscapedAsInPiecesOfOne) {
  // Letters and spaces need no escape. Up to seven of them in front move the tested byte through
  // all eight places of a word, and the whole sentence behind it leaves enough for a long scan.
  const std::string filler = "the quick brown fox jumps over the lazy dog";
  const std::string followers[] = {"a", "'", "\\", "\n", "!", "\x82"};
  for (const char* label : {"utf8", "windows-1252", "sjis"}) {
    const CharsetInfo* charset = UTLocale::GetCharsetInfoFromLabel(label);
    ASSERT_NE(charset, nullptr) << label;
    for (const char escape : {'\\', '!'}) {
      // An int, because a char could not reach 256 and the loop would not end.
      for (int byte = 0; byte < 256; ++byte) {
        for (const std::string& follower : followers) {
          for (size_t offset = 0; offset < sizeof(uint64_t); ++offset) {
            const std::string value =
                filler.substr(0, offset) + static_cast<char>(byte) + follower + filler;
            std::string whole, pieced;
            StringOStream whole_output(whole), pieced_output(pieced);
            RowWriter(whole_output, escape, charset).Text(value);
            RowWriter row(pieced_output, escape, charset);
            row.StartLongValue(value.substr(0, 1), /*binary=*/false);
            for (size_t at = 1; at < value.size(); ++at) row.ContinueLongValue(value.substr(at, 1));
            row.EndLongValue();
            // Stops at the first difference, since up to 3 * 2 * 256 * 6 * 8 = 73,728 combinations
            // could otherwise fail one by one.
            ASSERT_EQ(whole, pieced) << label << ' ' << escape << ' ' << byte << ' ' << offset;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace admintool
