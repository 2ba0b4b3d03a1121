#include "base/files/rid_file.h"

#include <array>

#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"

namespace admintool {
namespace {

constexpr std::string_view kBeginMarker = "\xDA\x7A\xBA\x5ERID=";
constexpr std::string_view kEndMarker = "=DIR\x5E\xBA\x7A\xDA";
constexpr std::size_t kMaxIdLength = 128;
constexpr std::size_t kMaxFileSize = 2048;
constexpr mode_t kOwnerOnly = 0600;

}  // namespace

RidResult createRidFile(ZString path, std::optional<std::string_view> comment,
                        std::string_view rid) {
  if (rid.empty()) return RidResult::kNoId;
  if (rid.size() > kMaxIdLength) return RidResult::kIdTooLong;

  std::string contents;
  if (comment) contents.append(*comment).push_back('\n');
  contents.append(kBeginMarker).append(rid).append(kEndMarker);
  if (contents.size() > kMaxFileSize) return RidResult::kFileTooLong;

  UniqueFd file(_posix_open(path, O_WRONLY | O_CREAT | O_TRUNC, kOwnerOnly));
  if (!file) return RidResult::kCannotCreate;
  return file.WriteAll(contents) && file.Close() ? RidResult::kOk : RidResult::kCannotWrite;
}

RidResult extractRid(ZString path, std::string& rid) {
  const UniqueFd file(_posix_sopen(path, O_RDONLY, kShareDenyNone));
  if (!file) return RidResult::kCannotOpen;
  std::array<char, kMaxFileSize> buffer;
  const std::int64_t size = _posix_read(file.get(), buffer.data(), buffer.size());
  if (size < 0) return RidResult::kCannotRead;

  const std::string_view contents(buffer.data(), size);
  const std::size_t begin = contents.find(kBeginMarker);
  // A marker counts only with room behind it for more than the end marker.
  if (begin == std::string_view::npos ||
      contents.size() - begin <= kBeginMarker.size() + kEndMarker.size()) {
    return RidResult::kNoMarker;
  }
  const std::string_view rest = contents.substr(begin + kBeginMarker.size());
  const std::size_t length = rest.find(kEndMarker);
  if (length == std::string_view::npos) return RidResult::kFileTooLong;
  rid = rest.substr(0, length);
  return RidResult::kOk;
}

}  // namespace admintool
