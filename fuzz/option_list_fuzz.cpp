// Option lists and the value parsers. Validating must agree with parsing, and writing must stay
// inside its buffer.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "config/options/option_list.h"
#include "config/options/value_parsers.h"

using namespace admintool;

namespace {

// Parses the input as an option list and compares the outcome with a second way to the same
// answer: validation without a list, and a write without room. The nodes are also read through the
// typed getters and value parsers, whatever their text holds, with the results dropped.
void ReadEveryWay(const OptionListNode& node) {
  uint32_t low;
  uint32_t high;
  uint64_t big;
  int32_t number;
  bool on;
  std::string_view base;
  std::string_view sub_list;
  node.GetValue(low, true);
  node.GetValue(low, high);
  node.GetValue(on);
  node.DetachSubList(base, sub_list);
  ParseMemoryValue(node.value(), low);
  ParseBigMemoryValue(node.value(), big);
  ParsePercentValue(node.value(), number);
  ParseTimeValue(node.value(), low);
  ParseTimeValue_MultiFormat(node.value(), number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = AsText({data, size});
  OptionList list;
  std::string_view error_loc;
  // A failed parse does not end the run: the list is used further as Parse left it.
  if (list.Parse(text) != OptionList::Validate(text, error_loc)) std::abort();
  if (list.GetParseErrorLocation() != error_loc) std::abort();

  constexpr std::string_view kPrefixes[] = {"a", "!b"};
  list.ProcessPrefixes(kPrefixes, "a_a");
  list.FindLast({"a", "c"}, OptionList::kMarkAll);
  for (const OptionListNode& node : list) ReadEveryWay(node);

  // Half the input plus one byte: 10 bytes give 6, and none still give 1, so there is room for a
  // terminator. The '?' filling means that a null found below was written by WriteToBuffer.
  std::vector<char> buffer(size / 2 + 1, '?');
  if (list.WriteToBuffer(buffer, ';') != list.WriteToBuffer({}, ';')) std::abort();
  if (!std::memchr(buffer.data(), '\0', buffer.size())) std::abort();
  return 0;
}
