// Settings files, plain and scrambled: a rewrite of any file must keep all the sections it had.

#include <sys/mman.h>

#include <cstdlib>

#include "base/bytes.h"
#include "base/files/file_utils.h"
#include "config/settings/ini_file.h"

using namespace admintool;

namespace {

void CheckRewrite(std::string image, bool scramble) {
  const UniqueFd memory(memfd_create("settings", 0));
  if (!memory.WriteAll(image)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(memory.get());

  decryptIniFile(image);
  std::vector<c_cfg_section> expected = ParseIniText(image);
  const c_cfg_section added(std::string(image.size() + 1, 'n'));  // a name that the file lacks
  expected.push_back(added);
  if (scramble && FormatIniText(expected).value().size() > kMaxScrambledText) return;

  c_cfg_inifile file(path, {.encrypt = scramble});
  if (!file.open() || !file.write_section(added) || !file.close()) std::abort();
  std::string rewritten = ReadFileStart(path, INT32_MAX).value();
  decryptIniFile(rewritten);
  if (ParseIniText(rewritten) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(AsText({data, size}));
  CheckRewrite(text, true);
  if (const auto image = encryptIniFile(text)) CheckRewrite(*image, false);
  return 0;
}
