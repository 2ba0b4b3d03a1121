// Argument files, with their conditions, quotes and references, and the in-place splitter.

#include <sys/mman.h>

#include <cstdlib>

#include "base/bytes.h"
#include "base/files/unique_fd.h"
#include "config/arguments/argument_files.h"
#include "config/arguments/make_argv.h"

using namespace admintool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(AsText({data, size}));
  const UniqueFd memory(memfd_create("arguments", 0));
  if (!memory.WriteAll(text)) std::abort();

  // An absolute name could lead the expansion to a terminal or a pipe, where it would wait.
  if (text.find('/') == text.npos) {
    const Arguments in = {"@/proc/self/fd/" + std::to_string(memory.get())};
    setenv("SELF", in.front().c_str(), 1);
    Arguments out;
    std::string name;
    FilenameExpandForTool(in, out, name, "a");
    for (const std::string& argument : out) {
      if (argument.starts_with('@')) std::abort();
    }
  }

  StringToArgvForTool(text, "a");
  std::vector<char*> argv;
  const int argc = make_argv(text.data(), "a", argv);
  if (argv.at(argc) != nullptr) std::abort();
  return 0;
}
