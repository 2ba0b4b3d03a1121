#include "base/version/record.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"
#include "base/text/ascii.h"

namespace admintool {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;
constexpr std::size_t kMarkerSize = 16;
constexpr std::size_t kChunkSize = 4096;
constexpr std::size_t kMaxRecordSize = 4096;
constexpr std::size_t kMaxEntries = 100;
constexpr std::size_t kMaxExtensions = 32;
constexpr char kBlankedByte = '\x01';
constexpr char kBlankedExtension = '?';

// Put together at run time. Were the marker a constant, the compiler could place it without a
// terminator, and this very code would pass for the record of the file that holds it.
std::string Marker() {
  static const volatile char at = '@';
  return at + std::string("@==Version==@1") + at;
}

// Where the first record's entries begin.
std::size_t FindEntries(std::string_view bytes, std::string_view marker) {
  for (std::size_t at = bytes.find(marker); at != kNotFound; at = bytes.find(marker, at + 1)) {
    const std::size_t entries = at + marker.size();
    if (entries < bytes.size() && bytes[entries] != '\0') return entries;
  }
  return kNotFound;
}

// False when the file has ended or cannot be read.
bool AppendChunk(const UniqueFd& file, std::string& window) {
  std::array<char, kChunkSize> chunk;
  const std::int64_t count = _posix_read(file.get(), chunk.data(), chunk.size());
  if (count <= 0) return false;
  window.append(chunk.data(), count);
  return true;
}

// Fills `buffer` and `file_offset`.
bool CopyRecord(const UniqueFd& file, tc& info) {
  const std::string marker = Marker();
  std::string window;
  std::uint64_t window_offset = 0;
  std::size_t entries = kNotFound;
  while (entries == kNotFound) {
    // What may be a marker, or its beginning, stays in front of the next chunk.
    const std::size_t searched = window.size() - std::min(window.size(), kMarkerSize);
    window.erase(0, searched);
    window_offset += searched;
    if (!AppendChunk(file, window)) return false;
    entries = FindEntries(window, marker);
  }
  while (window.size() - entries < kMaxRecordSize) {
    if (!AppendChunk(file, window)) break;
  }
  info.file_offset = window_offset + entries;
  info.buffer = window.substr(entries, kMaxRecordSize);
  return true;
}

bool SplitEntries(tc& info) {
  const std::string_view record = info.buffer;
  std::size_t start = 0;
  while (start < record.size() && record[start] != '\0') {
    const std::size_t end = record.find('\0', start);
    if (end == kNotFound || info.args.size() == kMaxEntries) return false;
    const std::string_view entry = record.substr(start, end - start);
    const std::size_t equal = entry.find('=');
    if (equal == kNotFound && entry.front() != kBlankedByte) return false;
    info.args.push_back({
        .label = std::string(entry.substr(0, equal)),
        .equal = equal != kNotFound,
        .value = equal != kNotFound ? std::string(entry.substr(equal + 1)) : "",
        .offset = start,
    });
    start = end + 1;
  }
  info.extensions = std::min(start + 1, record.size());
  info.data_length = info.extensions;
  return true;
}

bool IsPrintable(char c) { return c >= ' ' && c <= '~'; }

// The list looks like "A8,B120".
bool SplitExtensions(tc& info) {
  const int index = __Find_arg_index(&info, "EXTENSIONS");
  if (index < 0) return true;
  const ta& entry = info.args[index];
  const std::string_view list = entry.value;
  const std::size_t list_offset = entry.offset + entry.label.size() + 1;

  for (std::size_t at = 0; (at = list.find_first_not_of(",:", at)) != kNotFound;) {
    std::size_t length = 0;
    const auto number = std::from_chars(list.data() + at + 1, list.data() + list.size(), length);
    if (!IsPrintable(list[at]) || number.ec != std::errc() || info.exts.size() == kMaxExtensions ||
        length > info.buffer.size() - info.data_length) {
      return false;
    }
    info.exts.push_back({
        .label = list[at],
        .value = info.buffer.substr(info.data_length, length),
        .label_offset = list_offset + at,
        .value_offset = info.data_length,
    });
    info.data_length += length;
    at = number.ptr - list.data();
  }
  return true;
}

// Leaves `info` empty when the record is damaged.
bool Split(tc& info) {
  if (SplitEntries(info) && SplitExtensions(info)) return true;
  info = {};
  return false;
}

bool IsLinkOrMissing(ZString path) {
  a_posix_statbuf status{};
  return _posix_lstat(path, &status) != 0 || S_ISLNK(status.pst_mode);
}

template <typename Item, typename Matches>
int IndexOf(const std::vector<Item>& items, Matches matches) {
  const auto found = std::find_if(items.begin(), items.end(), matches);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

std::string Blanked(std::string record, const tc& info, std::string_view entry_label,
                    std::string_view extension_labels) {
  for (const tb& extension : info.exts) {
    if (extension_labels.find(extension.label) == kNotFound) continue;
    record[extension.label_offset] = kBlankedExtension;
    std::fill_n(record.begin() + extension.value_offset, extension.value.size(), '\0');
  }
  // After the extensions, since the entry may be the one that lists them.
  if (const int index = entry_label.empty() ? -1 : __Find_arg_index(&info, entry_label);
      index >= 0) {
    const ta& entry = info.args[index];
    const std::size_t size = entry.label.size() + (entry.equal ? 1 : 0) + entry.value.size();
    std::fill_n(record.begin() + entry.offset, size, kBlankedByte);
  }
  return record;
}

}  // namespace

an_info_found __Get_dbversion_info(ZString fname, tc& info, bool follow_link) {
  info = {};
  if (!follow_link && IsLinkOrMissing(fname)) return FOUND_NOTHING;
  const UniqueFd file(_posix_open(fname, O_RDONLY));
  return file && CopyRecord(file, info) && Split(info) ? FOUND_DBVERSION : FOUND_NOTHING;
}

std::int64_t __Get_dbversion_info_mem(std::string_view bytes, tc& info) {
  info = {};
  const std::size_t entries = FindEntries(bytes, Marker());
  if (entries == kNotFound) return -1;
  info.file_offset = entries;
  info.buffer = bytes.substr(entries, kMaxRecordSize);
  return Split(info) ? static_cast<std::int64_t>(entries) : -1;
}

int __Find_arg_index(const tc* info, std::string_view label) {
  if (info == nullptr) return -1;
  return IndexOf(info->args, [&](const ta& entry) { return EqualsIgnoreCase(entry.label, label); });
}

const char* __Find_arg(const tc* info, std::string_view label) {
  const int index = __Find_arg_index(info, label);
  return index < 0 ? nullptr : info->args[index].value.c_str();
}

const char* __Find_arg_safe(const tc* info, const char* label, const char* def) {
  if (info == nullptr) return def;
  if (const char* value = __Find_arg(info, label)) return value;
  return def != nullptr ? def : label;
}

int __Find_ext_index(const tc* info, std::string_view label) {
  if (info == nullptr) return -1;
  return IndexOf(info->exts,
                 [&](const tb& extension) { return label.starts_with(extension.label); });
}

bool __Zap_dbversion_info(ZString fname, const tc& info, std::string_view zap,
                          std::string_view xap) {
  UniqueFd file(_posix_open(fname, O_RDWR));
  const auto rewind = [&] { return _posix_lseek(file.get(), info.file_offset, SEEK_SET) >= 0; };
  std::string record(info.buffer.size(), '\0');
  if (!file || !rewind() || !file.ReadExactly(record.data(), record.size())) return false;

  const std::string blanked = Blanked(record, info, zap, xap);
  return blanked == record || (rewind() && file.WriteAll(blanked) && file.Close());
}

}  // namespace admintool
