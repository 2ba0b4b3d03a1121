// Reads any bytes as a file with a version record, from memory and from a file, and blanks it.
#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "base/bytes.h"
#include "base/files/file_utils.h"
#include "base/files/unique_fd.h"
#include "base/version/file_version.h"
#include "base/version/record.h"

namespace admintool {
namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckBlanking(const std::string& path, const tc& info, size_t file_size) {
  for (const ta& entry : {info.args.front(), info.args.back()}) {
    Require(__Zap_dbversion_info(path, info, entry.label, "A?1"));
    tc blanked;
    // A label may come twice, and a second extension list comes to light when the first is gone.
    if (__Get_dbversion_info(path, blanked, /*follow_link=*/true) == FOUND_DBVERSION) {
      Require(blanked.file_offset == info.file_offset && blanked.args.size() == info.args.size());
    } else {
      Require(__Find_arg_index(&info, "EXTENSIONS") >= 0);
    }
  }
  Require(ReadFileStart(path, SIZE_MAX).value().size() == file_size);
}

void Check(ByteView input) {
  const UniqueFd file(memfd_create("record", 0));
  Require(file.WriteAll(input));
  const std::string path = "/proc/self/fd/" + std::to_string(file.get());

  tc from_memory;
  tc from_file;
  const bool found = __Get_dbversion_info_mem(AsText(input), from_memory) >= 0;
  Require(found == (__Get_dbversion_info(path, from_file, true) == FOUND_DBVERSION));
  Require(from_memory == from_file);
  if (!found) return;

  Require(from_file.data_length <= from_file.buffer.size());
  QDFileVersion version;
  version.set_from_file(path);
  Require(!version.as_string().empty());
  CheckBlanking(path, from_file, input.size());
}

}  // namespace
}  // namespace admintool

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  admintool::Check({data, size});
  return 0;
}
