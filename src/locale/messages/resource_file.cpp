/*
 * Finds the text of a number by walking an index tree inside the bytes of a resource file, and
 * builds the file name under which a language's texts are looked up. Opening by language turns a
 * label into a path, opening by path maps the file, and opening an image checks the header and
 * sets the fields that every lookup reads. The version and the source charset are themselves texts
 * of the file, fetched by number like the others.
 */
#include "locale/messages/resource_file.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "locale/charset/ut_locale.h"
#include "locale/install/search.h"
#include "messages/locale.h"

namespace admintool {
namespace {

constexpr std::string_view kSignature = "RESO";
constexpr uint32_t kByteOrderMark = 0x12345678;
constexpr uint32_t kFormatVersion = 0;
constexpr size_t kMaxLevels = 4;
constexpr unsigned kNumberBits = 16;

// The header of a file.
struct QDResFileImage {
  explicit QDResFileImage(ByteView image) {
    ByteReader reader(image);
    signature = reader.ReadText(kSignature.size());
    endian_detect = reader.Read<uint32_t>();
    version = reader.Read<uint32_t>();
    level_bits = reader.ReadBytes(kMaxLevels);
    root_offset = reader.Read<uint32_t>();
    complete = reader.ok();
  }

  bool IsValid(size_t image_size) const {
    // The sum keeps the shift in FindText from falling below zero, and each level at 16 bits or
    // fewer.
    return complete && signature == kSignature && endian_detect == kByteOrderMark &&
           version == kFormatVersion && root_offset < image_size &&
           std::accumulate(level_bits.begin(), level_bits.end(), 0u) == kNumberBits;
  }

  std::string_view signature;
  uint32_t endian_detect;
  uint32_t version;
  ByteView level_bits;
  uint32_t root_offset;
  bool complete;
};

struct NameSuffix {
  std::string_view language;
  const char* charset;  // null for any other
  std::string_view suffix;
};

// Searched from the top, so a language's row with a null charset must follow its other rows or it
// would hide them.
constexpr NameSuffix kNameSuffixes[] = {
    {"ja", "Shift-JIS", "_sjis"}, {"ja", "Windows-31J", "_sjis"}, {"ja", "EUC-JP", "_eucjis"},
    {"ja", nullptr, "_utf8"},     {"zh", "GB18030", "_cp936"},    {"zh", "GBK", "_cp936"},
    {"zh", "GB2312", "_eucgb"},   {"zh", nullptr, "_utf8"},       {"de", "iso_1", "_iso_1"},
    {"de", nullptr, "_utf8"},     {"fr", "iso_1", "_iso_1"},      {"fr", nullptr, "_utf8"},
};

std::string_view CharsetSuffix(std::string_view iso_label) {
  for (const auto& [language, charset, suffix] : kNameSuffixes) {
    if (language != iso_label) continue;
    if (!charset || UTLocale::GetCharsetInfoFromLabel(charset) == UTLocale::FindOSCharset()) {
      return suffix;
    }
  }
  return {};
}

// `description` reads "charset=LABEL;language=...".
const CharsetInfo* DescribedCharset(std::string_view description) {
  // For "charset=EUC-JP;language=ja" the end is 14 and the label is the 6 characters from 8 on. An
  // end below 8 would make the length wrap.
  constexpr size_t kLabelStart = std::string_view("charset=").size();
  const size_t end = description.find(";language=");
  if (end == std::string_view::npos || end < kLabelStart) return nullptr;
  return UTLocale::GetCharsetInfoFromLabel(description.substr(kLabelStart, end - kLabelStart));
}

}  // namespace

bool UTResFile::Open(std::string_view language_label, bool vq) {
  return Open(UTLocale::GetLanguageInfoFromLabel(language_label), vq);
}

bool UTResFile::Open(const LanguageInfo* language, bool vq) {
  Close();
  if (!language) return false;
  const std::string path = find_resource_file(language->iso_label(), vq);
  if (path.empty() || !Open(path)) return false;
  langinfo_ = language;
  return true;
}

std::string UTResFile::find_resource_file(std::string_view iso_label, bool vq) const {
  return LS_QualifyQuenFile(kResourceFile, get_resource_file_base_name(iso_label, vq));
}

uint32_t UTResFile::GetVersion() const {
  char text[256];
  if (GetString(msg::kResourceVersion, text) == 0) return 0;
  // Where unsigned long has 64 bits, a plain cast would turn 4294967296 into 0, which means that
  // no version is known; the limit prevents that.
  return static_cast<uint32_t>(std::min<uint64_t>(std::strtoul(text, nullptr, 10), UINT32_MAX));
}

// "ja" with vq under an EUC-JP system charset gives "ridoja_vq16_eucjis.res"; "en", which has no
// suffix row, gives "ridoen16.res" without vq.
std::string UTQDResFile::GetResourceFileBaseName(std::string_view iso_label, bool vq) {
  std::string name = "rido";
  name += iso_label;
  name += vq ? "_vq16" : "16";
  name += CharsetSuffix(iso_label);
  return name + ".res";
}

bool UTQDResFile::Open(ZString path) {
  Close();
  std::optional<MappedFile> mapping = MappedFile::Open(path);
  if (!mapping || !Open(mapping->bytes())) return false;
  // Stored only now, because opening the image calls Close, which would have unmapped the very
  // bytes being read. After a failure the local variable unmaps them.
  mapping_ = std::move(mapping);
  return true;
}

bool UTQDResFile::Open(ByteView image) {
  Close();
  const QDResFileImage header(image);
  if (!header.IsValid(image.size())) return false;

  const ByteView bits = header.level_bits;
  image_ = image;
  // Unused levels are zero: 8, 8, 0, 0 leaves two levels. The view points into the image, as the
  // returned texts do.
  level_bits_ = {bits.begin(), std::find(bits.begin(), bits.end(), 0)};
  root_offset_ = header.root_offset;
  is_open_ = true;
  // Has to come after the fields above, which FindText reads. A file without a usable description
  // still opens, with a null charset.
  src_csinfo_ = DescribedCharset(FindText(msg::kResourceCharset));
  return true;
}

void UTQDResFile::Close() {
  is_open_ = false;
  src_csinfo_ = nullptr;
  image_ = {};
  level_bits_ = {};
  root_offset_ = 0;
  mapping_.reset();
}

// Each level takes the next highest bits of the number as an index into a table of 4-byte offsets,
// counted from the start of the image. With levels of 8 and 8 bits, 0x1234 reads entry 0x12 of the
// root table and then entry 0x34 of the table found there. The last offset leads to a 16-bit
// length and the text, which has no terminator. The view is valid until Close.
std::string_view UTQDResFile::FindText(uint32_t id) const {
  // No levels means that no file is open.
  if (level_bits_.empty()) return {};
  ByteReader reader(image_);
  size_t offset = root_offset_;
  unsigned shift = kNumberBits;
  for (const unsigned bits : level_bits_) {
    shift -= bits;
    const size_t index = (id >> shift) & ((1u << bits) - 1);
    reader.Seek(offset + index * sizeof(uint32_t));
    offset = reader.Read<uint32_t>();
    if (offset == 0) return {};
  }
  reader.Seek(offset);
  return reader.ReadText(reader.Read<uint16_t>());
}

size_t UTQDResFile::GetString(uint32_t id, std::span<char> buffer) const {
  const std::string_view text = FindText(id);
  // An empty buffer must be caught here, or its size less one would wrap. A text of length 0
  // counts as missing.
  if (text.empty() || buffer.empty()) return 0;
  const size_t length = text.copy(buffer.data(), buffer.size() - 1);
  buffer[length] = '\0';
  return length;
}

size_t UTQDResFile::GetStringUTF16(uint32_t /*id*/, std::span<char16_t> buffer) const {
  if (!buffer.empty()) buffer[0] = 0;
  return 0;
}

}  // namespace admintool
