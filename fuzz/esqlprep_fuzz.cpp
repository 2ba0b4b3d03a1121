// The input goes on from an EXEC SQL, and its first byte chooses the options. A run must either
// report errors or leave an output. The input can include itself as "part", without the head.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/bytes.h"
#include "esqlprep/diagnostics/diagnostics.h"
#include "esqlprep/driver/command_line.h"
#include "esqlprep/driver/preprocess.h"
#include "locale/messages/lang_string.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOptions[] = {"-n", "-d", "-r-", "-u", "-x2", "-h12", "-wE", "-z932JPN"};
constexpr const char* kHead =
    "EXEC SQL INCLUDE SQLCA; EXEC SQL BEGIN DECLARE SECTION; int a, b, n; short i, j; char s[9];"
    "EXEC SQL END DECLARE SECTION; EXEC SQL ";

// The directory for all files of a run, the temporary one included.
struct Workplace {
  Workplace() {
    admintool::OSLangString.Init();
    fs::create_directory(path);
    setenv("TMP", path.c_str(), 1);
    setenv("INCLUDE", path.c_str(), 1);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  }
  ~Workplace() { fs::remove_all(path); }

  fs::path path = fs::temp_directory_path() / ("esqlprep_fuzz." + std::to_string(getpid()));
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool::esqlprep;
  static const Workplace workplace;
  if (size == 0) return 0;

  const fs::path input = workplace.path / "in.sqc";
  const fs::path output = workplace.path / "out.c";
  const std::string_view text = admintool::AsText({data + 1, size - 1});
  std::ofstream(input) << kHead << text;
  std::ofstream(workplace.path / "part.sqc") << text;
  std::vector<const char*> arguments = {"-q", input.c_str(), output.c_str()};
  for (size_t bit = 0; bit < std::size(kOptions); ++bit) {
    if (data[0] >> bit & 1) arguments.push_back(kOptions[bit]);
  }

  const int status = Preprocess(*ParseCommandLine(arguments));
  if (status != kExitErrors && (status != kExitOkay || !fs::exists(output))) std::abort();
  for (const auto& entry : fs::directory_iterator(workplace.path)) fs::remove(entry);
  return 0;
}
